/*
 * Maps the HTTP routes to calls on a pooled Queries object. AddRoutes walks the kJsonRoutes table
 * and registers each entry under the pattern PatternOf makes, wrapped by JsonRoute, which sends
 * the value or the error. Inside the wrapper the query parameters are checked first, then the
 * answer function reads its input, borrows an object from the pool and returns its JSON. Most
 * input checks come before the borrowing, so a bad request seldom occupies an object. Web assets
 * are registered last and bypass the JSON wrapper.
 */
#include "serve/routes.h"

#include <cctype>
#include <new>
#include <string>
#include <utility>

#include "serve/http_util.h"
#include "serve/web_assets.h"

namespace qen::serve {
namespace {

using httplib::Request;
using httplib::Response;

// Longest path segment taken as a postcode or outward code.
constexpr std::size_t kMaxPostcodeChars = 16;

// A JSON route: the handler's value is sent with 200, its ApiError as the
// error object of `command`; nothing it throws leaves the route.
template <class F>
httplib::Server::Handler JsonRoute(const char* command, F f) {
  return [command, f = std::move(f)](const Request& req, Response& res) {
    try {
      // f(req) finishes before SendJson starts, so a handler that throws has not yet written
      // anything to the response.
      SendJson(res, 200, f(req));
    } catch (const ApiError& e) {
      SendError(res, e, command);
    } catch (const std::bad_alloc&) {
      // This handler and the one for ApiError must stay above std::exception, their common base,
      // which would otherwise catch both and answer 500.
      SendError(res, ApiError(503, "unavailable", "the service is out of memory"), command);
    } catch (const std::exception&) {
      // The exception's own text is left out of the answer; the client gets the general message
      // for 500.
      SendError(res, StatusError(500), command);
    }
  };
}

ApiError InvalidPostcode(const std::string& text) {
  return EngineError(-1, "invalid_postcode", "not a valid postcode: " + text.substr(0, 40));
}

std::string PathPostcode(const Request& req) {
  std::string pc = req.matches[1];
  if (pc.size() > kMaxPostcodeChars) throw InvalidPostcode(pc);
  // A plus sign is taken as a space, so "AB1+2CD" and "AB1 2CD" ask for the same postcode.
  for (char& c : pc)
    if (c == '+') c = ' ';
  return pc;
}

Json Postcode(QueriesPool& pool, const Request& req, const Limits& limits) {
  const std::string filter = TextParam(req, "filter", limits.maxTextChars);
  // The lease is a temporary that lives until the end of the full statement. The object therefore
  // goes back to the pool after the lookup, and also when PathPostcode or the lookup throws.
  return pool.acquire()->postcode(PathPostcode(req), filter);
}

Json Batch(QueriesPool& pool, const Request& req, const Limits& limits) {
  // With exceptions turned off, a syntax error comes back as a discarded value, which the next
  // line turns into a 400.
  const Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded()) throw ApiError(400, "malformed_json", "the body is not valid JSON");
  if (!body.is_array()) throw ApiError(400, "bad_body", "the body must be a JSON array of postcodes");
  if (body.size() > limits.maxBatch)
    throw ApiError(400, "too_many",
                   "at most " + std::to_string(limits.maxBatch) + " postcodes in one request");
  // All items are checked before an object is borrowed, so one wrong item refuses the whole batch
  // without any lookup being made.
  for (const Json& item : body)
    if (!item.is_string()) throw ApiError(400, "bad_body", "every item must be a postcode string");
  // The clock starts before acquire, so time spent waiting for a free object counts against the
  // budget.
  const Deadline deadline(limits.requestTime);
  // One lease serves the whole batch and is held until the function returns or throws.
  auto q = pool.acquire();
  Json results = Json::array();
  for (const Json& item : body) {
    // The time is tested between lookups; one already running is not interrupted. This stands
    // outside the try, so a timeout ends the batch with 503 and the results gathered so far are
    // dropped.
    deadline.check();
    const std::string& pc = item.get_ref<const std::string&>();
    try {
      if (pc.size() > kMaxPostcodeChars) throw InvalidPostcode(pc);
      results.push_back(q->postcode(pc, ""));
    } catch (const ApiError& e) {
      // A 4xx concerns this one postcode and takes its place in the list, so results stay in the
      // order of the input, one per item. A 5xx concerns the service and fails the whole request.
      if (e.status() >= 500) throw;
      results.push_back(ErrorJson(e, "lookup"));
    }
  }
  // Elements of a braced list are evaluated left to right, so result_count is read before results
  // is moved from. Swapping the two would report the wrong count.
  return {{"command", "lookup_batch"}, {"result_count", results.size()}, {"results", std::move(results)}};
}

Json Udprn(QueriesPool& pool, const Request& req) {
  const std::string udprn = req.matches[1];
  bool digits = !udprn.empty() && udprn.size() <= 8;
  // Once false, digits stays false. The unsigned type is needed because isdigit is undefined for
  // negative values other than EOF.
  for (unsigned char c : udprn) digits = digits && std::isdigit(c);
  if (!digits) throw ApiError(400, "invalid_udprn", "a UDPRN is 1 to 8 digits");
  return pool.acquire()->udprn(udprn);
}

Json Find(QueriesPool& pool, const Request& req, const Limits& limits) {
  const std::string q = TextParam(req, "q", limits.maxTextChars, true);
  // The page is read before acquire, so a bad limit or offset is refused without taking an object.
  const Page page = PageParams(req, limits);
  return pool.acquire()->find(q, page);
}

Json Search(QueriesPool& pool, const Request& req, const Limits& limits) {
  SearchFields f;
  const std::size_t n = limits.maxTextChars;
  f.street = TextParam(req, "street", n);
  f.town = TextParam(req, "town", n);
  f.organisation = TextParam(req, "organisation", n);
  f.property = TextParam(req, "property", n);
  f.locality = TextParam(req, "locality", n);
  f.county = TextParam(req, "county", n);
  f.postcodeFrom = TextParam(req, "postcode_from", kMaxPostcodeChars);
  f.postcodeTo = TextParam(req, "postcode_to", kMaxPostcodeChars);
  // The fields arrive trimmed, so one holding only spaces counts as not given. limit and offset
  // alone do not make a search.
  if (f.street.empty() && f.town.empty() && f.organisation.empty() && f.property.empty() &&
      f.locality.empty() && f.county.empty() && f.postcodeFrom.empty() && f.postcodeTo.empty())
    throw ApiError(400, "bad_parameter", "give at least one search field");
  const Page page = PageParams(req, limits);
  return pool.acquire()->search(f, page);
}

Json Autocomplete(QueriesPool& pool, const Request& req, const Limits& limits) {
  const std::string q = TextParam(req, "q", limits.maxTextChars, true);
  const std::size_t limit = CountParam(req, "limit", limits.defaultSuggestions, 1, limits.maxSuggestions);
  return pool.acquire()->autocomplete(q, limit);
}

Json Nearest(QueriesPool& pool, const Request& req, const Limits& limits) {
  Place place;
  const auto lat = NumberParam(req, "lat", 49.0, 61.0);
  const auto lon = NumberParam(req, "lon", -9.0, 3.0);
  const auto e = NumberParam(req, "easting", 0, 700000);
  const auto n = NumberParam(req, "northing", 0, 1300000);
  // Exactly one complete pair is accepted: lat alone, or lat and lon together with easting, ends
  // in the 400 below. Each number has passed its own range check by now, so an out-of-range value
  // is reported before a wrong combination.
  if (lat && lon && !e && !n) {
    place.latLon = true;
    place.latitude = *lat;
    place.longitude = *lon;
  } else if (e && n && !lat && !lon) {
    place.latLon = false;
    place.easting = *e;
    place.northing = *n;
  } else {
    throw ApiError(400, "bad_parameter", "give lat and lon, or easting and northing");
  }
  // The default applies only when radius is absent; a malformed or out-of-range one has already
  // thrown.
  const double radius = NumberParam(req, "radius", 1, limits.maxRadius).value_or(limits.defaultRadius);
  const Page page = PageParams(req, limits);
  return pool.acquire()->nearest(place, radius, page);
}

Json Outcode(QueriesPool& pool, const Request& req, const Limits& limits) {
  const std::string oc = req.matches[1];
  bool ok = !oc.empty() && oc.size() <= 4;
  for (unsigned char c : oc) ok = ok && std::isalnum(c);
  if (!ok) throw ApiError(400, "invalid_outcode", "not a valid outward code");
  Page page;
  // Postcode lists have their own, larger limits, so PageParams, which uses the address page
  // limits, does not fit here. The offset bound is the same.
  page.limit = CountParam(req, "limit", limits.defaultPostcodes, 1, limits.maxPostcodes);
  page.offset = CountParam(req, "offset", 0, 0, limits.maxOffset);
  return pool.acquire()->outcode(oc, page);
}

Json Grid(QueriesPool& pool, const Request& req) { return pool.acquire()->grid(PathPostcode(req)); }

// A path template ("/v1/udprn/{udprn}") as the library's pattern: each
// {name} one path segment, other characters literal.
std::string PatternOf(std::string_view path) {
  std::string pattern;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '{') {
      pattern += "([^/]+)";
      // Jumps to the closing brace, and the loop's increment steps past it, so "/v1/udprn/{udprn}"
      // becomes "/v1/udprn/([^/]+)". Every opening brace in a template needs its closing one:
      // without it, i would become npos and wrap round to 0.
      i = path.find('}', i);
      continue;
    }
    // Regex characters are escaped to match literally; a dot in a path would otherwise match any
    // character.
    if (std::string_view(".+*?()[]^$|\\").find(path[i]) != std::string_view::npos) pattern += '\\';
    pattern += path[i];
  }
  return pattern;
}

using Answer = Json (*)(QueriesPool&, const Request&, const Limits&);

// Answer is a plain function pointer, so the lambdas in the table must not capture anything.
struct JsonRouteDef {
  RouteInfo info;
  Answer answer;
};

// A handler that reads a new query parameter also needs its name listed in the entry, or
// CheckParams refuses the request first. The command names the answer's kind and is not unique:
// autocomplete reports its errors as "find".
const JsonRouteDef kJsonRoutes[] = {
    {{"GET", "/health", "health", ""},
     [](QueriesPool& p, const Request&, const Limits&) {
       // Uses the pool's size without borrowing an object, so this route still answers while all
       // of them are lent out.
       return Json{{"command", "health"}, {"status", "ok"}, {"workers", p.size()}};
     }},
    {{"GET", "/v1/release", "release", ""},
     [](QueriesPool& p, const Request&, const Limits&) { return p.acquire()->release(); }},
    {{"GET", "/v1/postcodes/{postcode}", "lookup", "filter"}, Postcode},
    {{"POST", "/v1/postcodes", "lookup_batch", ""}, Batch},
    {{"GET", "/v1/udprn/{udprn}", "udprn", ""},
     [](QueriesPool& p, const Request& req, const Limits&) { return Udprn(p, req); }},
    {{"GET", "/v1/find", "find", "q limit offset"}, Find},
    {{"GET", "/v1/search", "search",
      "street town organisation property locality county postcode_from postcode_to limit offset"},
     Search},
    {{"GET", "/v1/autocomplete", "find", "q limit"}, Autocomplete},
    {{"GET", "/v1/nearest", "search", "lat lon easting northing radius limit offset"}, Nearest},
    {{"GET", "/v1/outcodes/{outcode}", "lookup", "limit offset"}, Outcode},
    {{"GET", "/v1/grid/{postcode}", "grid", ""},
     [](QueriesPool& p, const Request& req, const Limits&) { return Grid(p, req); }},
};

}  // namespace

std::vector<RouteInfo> JsonRoutes() {
  std::vector<RouteInfo> routes;
  for (const JsonRouteDef& r : kJsonRoutes) routes.push_back(r.info);
  return routes;
}

void AddRoutes(httplib::Server& s, QueriesPool& pool, const Limits& limits) {
  QueriesPool* p = &pool;
  for (const JsonRouteDef& r : kJsonRoutes) {
    // The handler keeps copies of the limits and the table entry but only a pointer to the pool,
    // so the pool must outlive the server's handlers.
    auto handler = JsonRoute(r.info.command, [p, limits, r](const Request& req) {
      // A POST body sent as a form is read into the parameters too: for a
      // POST only the query string counts, and no POST route takes one.
      if (req.method == "POST") {
        if (req.target.find('?') != std::string::npos)
          throw ApiError(400, "unknown_parameter", "this route takes no query parameters");
      } else {
        CheckParams(req, r.info.params);
      }
      return r.answer(*p, req, limits);
    });
    const std::string pattern = PatternOf(r.info.path);
    // Any method other than POST is registered as GET, so a table entry with another method needs
    // a branch here.
    if (std::string_view(r.info.method) == "POST") s.Post(pattern, handler);
    else s.Get(pattern, handler);
  }
  // The collection path takes POST; this GET handler tells the client how to call it, with a 405
  // in the usual JSON error form.
  s.Get("/v1/postcodes", JsonRoute("lookup_batch", [](const Request&) -> Json {
          throw ApiError(405, "method_not_allowed",
                         "POST a JSON array of postcodes, or GET /v1/postcodes/{postcode}");
        }));
  for (const WebAsset& asset : WebAssets()) {
    s.Get(PatternOf(asset.path), [asset](const Request&, Response& res) {
      // The body is passed with its length, so it may contain zero bytes; the type is copied to a
      // string because the call takes a null-terminated one.
      res.set_content(asset.body.data(), asset.body.size(), std::string(asset.type).c_str());
      // Under this policy the page loads resources from its own origin, plus data: images. Inline
      // scripts and styles are blocked, so assets must keep them in separate files.
      res.set_header("Content-Security-Policy",
                     "default-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'self'");
      // no-cache lets a browser store the asset but makes it ask the server again before reusing
      // it.
      res.set_header("Cache-Control", "no-cache");
    });
  }
}

}  // namespace qen::serve
