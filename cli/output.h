// Printing results: readable text for people, or the JSON of docs/json.md.
#ifndef QEN_CLI_OUTPUT_H_
#define QEN_CLI_OUTPUT_H_

#include <string>
#include <string_view>

#include "app/data_folder.h"
#include "app/json_output.h"
#include "app/outcome.h"

namespace qen::cli {

struct ReadableOptions {
  bool attributes = false;  // every attribute of each postcode
  bool keys = false;        // UDPRN and record key after each address
};

// One JSON document on standard output.
void PrintJson(const app::Json& json);

// Prints the outcome (as JSON or readable) and returns the exit status: 0,
// or 1 when it failed or found nothing.
int PrintOutcome(const app::Outcome& outcome, std::string_view command, bool json,
                 const ReadableOptions& options);

// Reports a failure: the JSON error object on standard output, or
// "qen COMMAND: message" on standard error. Returns 1.
int ReportFailure(const app::Failure& failure, std::string_view command, bool json);

// Opens the engine of the data folder given (see app::ResolveDataFolder) and
// prints the outcome of query(engine), or reports why it could not be opened.
template <class Query>
int PrintOnEngine(const std::string& data, std::string_view command, bool json,
                  const ReadableOptions& options, Query&& query) {
  app::Failure failure;
  app::EngineHandle engine = app::OpenEngine(app::ResolveDataFolder(data), failure);
  if (!engine) return ReportFailure(failure, command, json);
  return PrintOutcome(query(engine.get()), command, json, options);
}

// Usage errors that CLI11 cannot see: thrown from a command, they end it
// with status 2 and the message.
[[noreturn]] void UsageError(const std::string& option, const std::string& message);

}  // namespace qen::cli

#endif  // QEN_CLI_OUTPUT_H_
