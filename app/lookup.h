// The lookups and searches behind the qen command and the HTTP server, on an
// engine instance: a postcode (with a filter), an outward code or a sector
// listing its postcodes, a free-text address, a search by fields or round a
// point (nearest first, with distances), a UDPRN, a one-metre grid reference.
#ifndef QEN_APP_LOOKUP_H_
#define QEN_APP_LOOKUP_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/outcome.h"
#include "qen/engine.h"

namespace qen::app {

struct RunOptions {
  std::size_t limit = 0;  // most addresses (postcodes for a listing) kept; 0: all
  bool welsh = false;     // the Welsh companion data
  bool noAlias = false;   // do not search alias localities
};

// Any lookup text: classified (ClassifyLookup) and run.
Outcome Lookup(qen_engine* engine, std::string_view input, const RunOptions& options);

// The addresses of a postcode, those passing the query's filter when it has
// one; a terminated postcode is followed to its replacement.
Outcome PostcodeLookup(qen_engine* engine, const Query& query, const RunOptions& options);
// The postcodes of an outward code or a sector with their address counts.
Outcome AreaListing(qen_engine* engine, const Query& query, const RunOptions& options);
// A free-text line; without commas it is split the way a person means it,
// and a partly typed last word matches as the start of a word.
Outcome FreeText(qen_engine* engine, std::string_view input, const RunOptions& options);
// The address of a UDPRN ("10000208", or "W10000208" in the Welsh data).
Outcome UdprnLookup(qen_engine* engine, std::string_view udprn, const RunOptions& options);

// Criteria of a field search, by name: organisation, property, street,
// dependent_street, locality, double_locality, town, county, postcode_from,
// postcode_to, std_code, just_built.
struct SearchRequest {
  std::vector<std::pair<std::string, std::string>> criteria;
  int mode = 0;  // 0 standard, 1 wide, 2 street-led
  bool irishGrid = false;
  std::optional<Centre> centre;  // a radius round this point: nearest first
};
// Width of a criterion's field, 0 for an unknown name.
std::size_t CriterionWidth(std::string_view name) noexcept;
Outcome Search(qen_engine* engine, const SearchRequest& request, const RunOptions& options);

// The one-metre grid reference of a postcode.
struct GridAnswer {
  std::string postcode;
  std::optional<std::int64_t> gridE, gridN;
  std::optional<double> latitude, longitude;
};
struct GridOutcome {
  Query query;
  std::optional<GridAnswer> answer;
  std::optional<Failure> error;
};
GridOutcome GridLookup(qen_engine* engine, std::string_view postcode);

// The replacement of a terminated postcode (normalised), or none.
std::optional<std::string> ReplacementPostcode(qen_engine* engine, const std::string& postcode,
                                               const RunOptions& options);

// Straight-line distance in metres.
double DistanceMetres(std::int64_t e1, std::int64_t n1, std::int64_t e2, std::int64_t n2) noexcept;

}  // namespace qen::app

#endif  // QEN_APP_LOOKUP_H_
