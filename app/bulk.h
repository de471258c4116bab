// Bulk lookups: a CSV file with a column of postcodes or written addresses
// in, every row with its result out (CSV or JSON Lines), and a summary.
#ifndef QEN_APP_BULK_H_
#define QEN_APP_BULK_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/json_output.h"
#include "app/lookup.h"
#include "app/outcome.h"
#include "qen/engine.h"

namespace qen::app {

// One CSV record (RFC 4180: commas, double quotes doubled inside quoted
// fields, line breaks inside quotes) at a time from a stream.
class CsvReader {
 public:
  explicit CsvReader(std::istream& in) : in_(in) {}
  // False at the end of the input.
  bool Next(std::vector<std::string>& fields);
  std::uint64_t bytesRead() const noexcept { return bytes_; }

 private:
  std::istream& in_;
  std::uint64_t bytes_ = 0;
};

// A field quoted for CSV when it needs it.
std::string CsvField(std::string_view text);

// The result of one row.
struct RowResult {
  std::optional<QueryKind> kind;  // none for an empty cell
  std::string postcode;           // of the result, empty when none
  std::optional<Replacement> replaced;
  std::size_t addressCount = 0;
  std::optional<Address> address;    // the address the row named
  std::optional<Location> location;  // the postcode's attributes
  std::optional<Failure> error;
};

// Looks one row's text up: a bare postcode gives its attributes and its
// number of addresses (no address is decoded); a postcode with a filter or a
// written address gives the first address matched and the number matched; an
// outward code or a sector gives its number of addresses.
RowResult LookupRow(qen_engine* engine, std::string_view text, const RunOptions& options);

enum class BulkFormat { kCsv, kJsonLines };

struct BulkOptions {
  std::string column;  // the column to look up; empty: found by its name
  BulkFormat format = BulkFormat::kCsv;
  RunOptions run;
};

struct BulkSummary {
  std::size_t rows = 0;
  std::size_t matched = 0;
  std::size_t errors = 0;
  std::map<std::string, std::size_t> errorsByName;
  std::string column;  // the column that was looked up
};

// rows done, bytes of input read.
using BulkProgress = std::function<void(std::size_t rows, std::uint64_t bytes)>;

// Reads the CSV (its first record is the header), writes one output row per
// input row. Fails (with failure set and nothing written) when the header
// has no column to look up.
std::optional<BulkSummary> RunBulk(qen_engine* engine, std::istream& in, std::ostream& out,
                                   const BulkOptions& options, const BulkProgress& progress,
                                   Failure& failure);

Json RowJson(std::size_t row, std::string_view input, const RowResult& r);

}  // namespace qen::app

#endif  // QEN_APP_BULK_H_
