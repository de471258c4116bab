/*
 * Answers address and postcode queries as JSON by running the app lookups on an opened engine.
 * Each query method builds or classifies its input, runs one lookup and passes the outcome to a
 * shared step that either throws an ApiError or renders it. Paged queries ask for one result more
 * than the page needs, to learn whether others follow. An engine belongs to one EngineQueries
 * object, and the factory at the end opens a new one at each call.
 */
#include "serve/engine_queries.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "app/data_folder.h"
#include "app/geo.h"
#include "app/json_output.h"
#include "app/lookup.h"
#include "app/query.h"
#include "engine/update_install.h"
#include "qen/qen.h"
#include "serve/serve.h"

namespace qen::serve {
namespace {

// Codes without a case of their own, such as QEN_ERR_READ, become 500.
int StatusOf(const app::Failure& f) {
  switch (f.code) {
    case QEN_ERR_INVALID_POSTCODE: return 400;
    case QEN_ERR_NO_MATCH:
    case QEN_ERR_INVALID_RECORD:
    case QEN_ERR_SEARCH_COMPLETE: return 404;
    case QEN_ERR_OPEN: return 503;
    default: return 500;
  }
}

// Builds the error without throwing it, so callers write the throw. The query is rendered to JSON
// here, so the pointer need only be valid during the call.
ApiError FailureError(const app::Failure& f, const app::Query* query = nullptr) {
  ApiError e(StatusOf(f), f.name, f.message, f.code);
  if (query) e.query = app::QueryJson(*query);
  return e;
}

// The JSON of an outcome, or its failure thrown.
Json Answer(const app::Outcome& o, const char* command) {
  if (!o.ok()) throw FailureError(*o.error, &o.query);
  return app::OutcomeJson(o, command);
}

// Runs a lookup for offset + limit + 1 addresses and keeps the page. With
// emptyIsAnswer, finding nothing is an empty page rather than no_match.
template <class Run>
Json Paged(const Page& page, const char* command, Run run, bool emptyIsAnswer = false) {
  app::RunOptions options;
  // The extra address shows that another page exists: offset 20 and limit 10 ask for 31, and a
  // 31st address sets more.
  options.limit = page.offset + page.limit + 1;
  app::Outcome o = run(options);
  // Only no_match is forgiven; other failures still throw below.
  if (emptyIsAnswer && !o.ok() && o.error->name == "no_match") o.error.reset();
  if (!o.ok()) throw FailureError(*o.error, &o.query);
  // Must be worked out before the list is cut down to the page.
  const bool more = o.addresses.size() > page.offset + page.limit || o.limited;
  std::vector<app::Address> kept;
  // An offset past the end keeps nothing and gives an empty page.
  for (std::size_t i = page.offset; i < o.addresses.size() && i < page.offset + page.limit; ++i)
    kept.push_back(std::move(o.addresses[i]));
  o.addresses = std::move(kept);
  // These lists came with the untrimmed result, so they are emptied before CollectLocations runs
  // on the kept addresses.
  o.locations.clear();
  o.postcodes.clear();
  app::CollectLocations(o);
  o.limited = more;
  Json j = app::OutcomeJson(o, command);
  j["page"] = {{"offset", page.offset}, {"limit", page.limit}, {"more", more}};
  return j;
}

// Uses a single engine instance, so one object serves one thread at a time.
class EngineQueries : public Queries {
 public:
  explicit EngineQueries(const std::string& folder) : folder_(folder) {
    app::Failure failure;
    engine_ = app::OpenEngine(folder, failure);
    // Throwing here means that a constructed object has an engine.
    if (!engine_) throw FailureError(failure);
  }

  Json postcode(std::string_view postcode, std::string_view filter) override {
    std::string input(postcode);
    if (!filter.empty()) {
      if (filter.find(',') != std::string_view::npos)
        throw ApiError(400, "bad_parameter", "parameter filter: no commas in a filter");
      // Filter "12" with postcode "SW1A 1AA" becomes "12, SW1A 1AA"; a comma inside the filter
      // would blur that boundary.
      input = std::string(filter) + ", " + input;
    }
    const app::Query q = app::ClassifyLookup(input);
    switch (q.kind) {
      case app::QueryKind::kPostcode:
      case app::QueryKind::kPostcodeFilter: return Answer(app::PostcodeLookup(engine(), q, {}), "lookup");
      case app::QueryKind::kOutward:
      case app::QueryKind::kSector:
        // Areas are listed only without a filter; with one, control falls through to the invalid
        // postcode error.
        if (filter.empty()) return Answer(app::AreaListing(engine(), q, {}), "lookup");
        break;
      default: break;
    }
    // The failure is worded from the postcode alone, while the attached query is the combined
    // input.
    throw FailureError(app::EngineFailure(QEN_ERR_INVALID_POSTCODE, app::ClassifyLookup(postcode)), &q);
  }

  Json udprn(std::string_view udprn) override {
    return Answer(app::UdprnLookup(engine(), udprn, {}), "udprn");
  }

  Json find(std::string_view text, const Page& page) override {
    return Paged(page, "find", [&](const app::RunOptions& o) { return app::FreeText(engine(), text, o); });
  }

  Json search(const SearchFields& f, const Page& page) override {
    app::SearchRequest request;
    // The first entry spells out std::pair so that the type of the braced ones can be deduced.
    // Empty fields add no criterion.
    for (const auto& [name, value] : {std::pair{"organisation", &f.organisation},
                                      {"property", &f.property},
                                      {"street", &f.street},
                                      {"locality", &f.locality},
                                      {"town", &f.town},
                                      {"county", &f.county},
                                      {"postcode_from", &f.postcodeFrom},
                                      {"postcode_to", &f.postcodeTo}})
      if (!value->empty()) request.criteria.emplace_back(name, *value);
    return Paged(page, "search", [&](const app::RunOptions& o) { return app::Search(engine(), request, o); });
  }

  Json autocomplete(std::string_view text, std::size_t limit) override {
    app::RunOptions options;
    // No extra result is requested, since this answer carries no page object.
    options.limit = limit;
    app::Outcome o = app::FreeText(engine(), text, options);
    // Nothing matching yet is an empty list while typing, not an error.
    if (!o.ok() && o.error->name == "no_match") o.error.reset();
    return Answer(o, "find");
  }

  Json nearest(const Place& place, double radius, const Page& page) override {
    app::Centre centre;
    centre.radiusMetres = radius;
    if (place.latLon) {
      const auto grid = app::LatLonToGrid(place.latitude, place.longitude);
      if (!grid) throw ApiError(400, "bad_parameter", "the point is outside the national grid");
      centre.gridE = grid->easting;
      centre.gridN = grid->northing;
      centre.latitude = place.latitude;
      centre.longitude = place.longitude;
    } else {
      // Adding 0.5 before the truncating cast rounds non-negative values to the nearest metre:
      // 530000.6 becomes 530001.
      centre.gridE = std::int64_t(place.easting + 0.5);
      centre.gridN = std::int64_t(place.northing + 0.5);
    }
    app::SearchRequest request;
    request.centre = centre;
    // Nothing within the radius is an answer: an empty list.
    return Paged(
        page, "search", [&](const app::RunOptions& o) { return app::Search(engine(), request, o); }, true);
  }

  Json outcode(std::string_view outcode, const Page& page) override {
    const app::Query q = app::ClassifyLookup(outcode);
    // A sector or full postcode is refused too. The message quotes at most eight characters of the
    // input.
    if (q.kind != app::QueryKind::kOutward)
      throw ApiError(400, "invalid_outcode",
                     "not a valid outward code: " + std::string(outcode.substr(0, 8)));
    app::RunOptions options;
    options.limit = page.offset + page.limit + 1;
    app::Outcome o = app::AreaListing(engine(), q, options);
    if (!o.ok()) throw FailureError(*o.error, &o.query);
    // Here the page counts postcodes, not addresses, with the same extra result as in Paged.
    const bool more = o.postcodes.size() > page.offset + page.limit || o.limited;
    std::vector<app::PostcodeCount> kept;
    for (std::size_t i = page.offset; i < o.postcodes.size() && i < page.offset + page.limit; ++i)
      kept.push_back(std::move(o.postcodes[i]));
    o.postcodes = std::move(kept);
    o.limited = more;
    Json j = app::OutcomeJson(o, "lookup");
    j["page"] = {{"offset", page.offset}, {"limit", page.limit}, {"more", more}};
    return j;
  }

  Json grid(std::string_view postcode) override {
    const app::GridOutcome g = app::GridLookup(engine(), postcode);
    if (g.error) throw FailureError(*g.error, &g.query);
    return app::GridJson(g);
  }

  Json release() override {
    std::int32_t release = 0;
    Json j;
    j["command"] = "release";
    // Read from the data folder at each call, not from the engine; null when no release can be
    // read.
    j["release"] = readInstalledRelease(folder_, release) ? Json(release) : Json(nullptr);
    return j;
  }

 private:
  qen_engine* engine() const { return engine_.get(); }

  std::string folder_;
  app::EngineHandle engine_;
};

}  // namespace

QueriesFactory EngineQueriesFactory(const std::string& dataFolder) {
  // Captures the folder by value because the factory may outlive the argument. Opening happens
  // when the factory is called, so that call can throw.
  return [dataFolder] { return std::make_unique<EngineQueries>(dataFolder); };
}

int runServe(const ServeOptions& options) {
  return runServe(options, EngineQueriesFactory(options.dataFolder));
}

}  // namespace qen::serve
