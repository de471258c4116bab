// What a lookup, a search or a find gives back, before it is printed as text
// or written as JSON: the query as it was understood, the addresses found
// (each with its location record), the location records and postcodes they
// belong to, and the failure, when there is one.
#ifndef QEN_APP_OUTCOME_H_
#define QEN_APP_OUTCOME_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qen/records.h"

namespace qen::app {

enum class QueryKind { kPostcode, kPostcodeFilter, kOutward, kSector, kFreeText, kFields, kRadius, kUdprn };
std::string_view KindName(QueryKind kind) noexcept;

// The point of a radius search, in metres of the national grid.
struct Centre {
  std::int64_t gridE = 0;
  std::int64_t gridN = 0;
  std::optional<double> latitude;  // when the point was given by coordinates
  std::optional<double> longitude;
  double radiusMetres = 0;
};

struct Query {
  std::optional<std::string> input;  // the text as given; none for searches by option
  QueryKind kind = QueryKind::kFreeText;
  std::string postcode;  // normalised postcode, outward code or sector, or empty
  std::string filter;    // the filter of a postcode-and-filter lookup
  char directive = 0;    // its directive letter (O or P), 0 when none
  std::string line;      // the free-text line as searched
  std::vector<std::pair<std::string, std::string>> criteria;  // field search criteria by name
  std::optional<Centre> centre;
};

// A failure: the engine's code (or the command's), a short name (docs/json.md)
// and a sentence for a person.
struct Failure {
  std::int32_t code = 0;
  std::string name;
  std::string message;
};

struct Address {
  PcLocRec loc{};
  PcAddrRec addr{};
  std::int32_t location = 0;       // location record number within the postcode
  std::int32_t address = 0;        // address record number within the location record
  std::optional<double> distance;  // metres from the centre of a radius search
};

struct Location {
  PcLocRec rec{};
  std::int32_t number = 0;
};

struct PostcodeCount {
  std::string postcode;
  std::size_t addresses = 0;
  std::optional<double> distance;
};

struct Replacement {
  std::string from;
  std::string to;
};

struct Outcome {
  Query query;
  std::optional<Replacement> replaced;
  std::vector<Address> addresses;
  std::vector<Location> locations;
  std::vector<PostcodeCount> postcodes;
  bool limited = false;
  std::optional<Failure> error;

  bool ok() const noexcept { return !error.has_value(); }
};

// Fills locations and postcodes from the addresses (each location record and
// each postcode once, in the order of the addresses), unless the postcodes
// were listed already (an outward code or a sector).
void CollectLocations(Outcome& outcome);

// The failure of an engine code, worded for the query (an unknown postcode,
// a filter that matched nothing, a search that found nothing...).
Failure EngineFailure(std::int32_t code, const Query& query);

}  // namespace qen::app

#endif  // QEN_APP_OUTCOME_H_
