// The JSON of results, in the one schema of every command and of the HTTP
// server (docs/json.md, docs/qen.schema.json).
#ifndef QEN_APP_JSON_OUTPUT_H_
#define QEN_APP_JSON_OUTPUT_H_

#include <string_view>

#include <nlohmann/json.hpp>

#include "app/lookup.h"
#include "app/outcome.h"

namespace qen::app {

using Json = nlohmann::ordered_json;

Json AddressJson(const Address& a);
Json LocationJson(const PcLocRec& rec, std::int32_t number);
Json QueryJson(const Query& q);
Json ErrorJson(const Failure& f);  // the inner object: code, name, message
Json ReplacedJson(const std::optional<Replacement>& r);

// The whole object of a command: the results, or {"command", "query", "error"}.
Json OutcomeJson(const Outcome& outcome, std::string_view command);
// The object of a one-metre grid lookup (command "grid"), or its error.
Json GridJson(const GridOutcome& grid);
// {"command": ..., "error": {...}} without a query.
Json FailureJson(const Failure& f, std::string_view command);

// Text for JSON output: invalid UTF-8 bytes (the data are single-byte text)
// are taken as Latin-1.
std::string Utf8(std::string_view text);

}  // namespace qen::app

#endif  // QEN_APP_JSON_OUTPUT_H_
