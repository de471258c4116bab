/*
 * Turns query parameters into checked values and turns results or failures into JSON responses.
 * The readers (TextParam, NumberParam, CountParam, PageParams) throw ApiError with status 400 on
 * bad input, so a handler can use what they return without further range checks. On the way out,
 * SendError builds the error object through ErrorJson and hands it to SendJson, which also writes
 * successful answers. EngineError and StatusError make the ApiError for an engine code or for a
 * bare HTTP status.
 */
#include "serve/http_util.h"

#include <charconv>
#include <cmath>
#include <set>
#include <system_error>

#include "app/json_output.h"
#include "qen/qen.h"

namespace qen::serve {

namespace {

// The result is a view into the caller's text, so that text must outlive it. For " a b " the first
// kept index is 1 and the last is 3, giving the three characters "a b"; blank input gives an empty
// view.
std::string_view Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

ApiError BadParam(const char* name, const std::string& why) {
  return ApiError(400, "bad_parameter", std::string("parameter ") + name + ": " + why);
}

}  // namespace

// The switch picks only the HTTP status; the engine's code travels on as the fourth argument, so
// the error object reports it instead of the status. Codes not listed here become 500.
ApiError EngineError(int code, std::string name, const std::string& message) {
  switch (code) {
    case QEN_ERR_INVALID_POSTCODE: return ApiError(400, std::move(name), message, code);
    case QEN_ERR_NO_MATCH:
    case QEN_ERR_INVALID_RECORD:
    case QEN_ERR_SEARCH_COMPLETE: return ApiError(404, std::move(name), message, code);
    case QEN_ERR_OPEN: return ApiError(503, std::move(name), message, code);
    default: return ApiError(500, std::move(name), message, code);
  }
}

void Deadline::check() const {
  if (passed()) throw ApiError(503, "timeout", "the request took longer than allowed");
}

Json ErrorJson(const ApiError& e, std::string_view command) {
  const Json failure = app::FailureJson({e.code(), e.name(), e.what()}, command);
  if (e.query.is_null()) return failure;
  // Json keeps insertion order, so the object is rebuilt to place the query between command and
  // error; appending it to failure would put it last.
  Json j;
  j["command"] = failure["command"];
  j["query"] = e.query;
  j["error"] = failure["error"];
  return j;
}

std::string JsonText(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

void SendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(JsonText(body) + "\n", "application/json");
}

void SendError(httplib::Response& res, const ApiError& e, std::string_view command) {
  SendJson(res, e.status(), ErrorJson(e, command));
}

ApiError StatusError(int status) {
  switch (status) {
    case 400: return ApiError(400, "bad_request", "the request is malformed");
    case 404: return ApiError(404, "not_found", "no such route");
    case 405: return ApiError(405, "method_not_allowed", "the route does not take this method");
    case 408: return ApiError(408, "timeout", "the request was not received in time");
    case 413: return ApiError(413, "body_too_large", "the request body is too large");
    case 414: return ApiError(414, "uri_too_long", "the request target is too long");
    case 503: return ApiError(503, "unavailable", "the service cannot answer now");
    default:
      // Unlisted statuses keep their number and share a name by class: 502 is sent as "internal",
      // 416 as "bad_request".
      if (status >= 500) return ApiError(status, "internal", "the request could not be answered");
      return ApiError(status, "bad_request", "the request cannot be answered");
  }
}

void CheckParams(const httplib::Request& req, std::string_view known) {
  // The views point at the keys inside req.params, which stay put while the loop runs.
  std::set<std::string_view> seen;
  for (const auto& [name, value] : req.params) {
    bool ok = false;
    for (std::size_t at = 0; at < known.size() && !ok;) {
      std::size_t end = known.find(' ', at);
      if (end == std::string_view::npos) end = known.size();
      // Whole names are compared, so "lim" does not pass for "limit". With known "q limit", the
      // first round compares "q" and moves to 2; the second finds no space and compares "limit" up
      // to the end.
      ok = known.substr(at, end - at) == name;
      at = end + 1;
    }
    if (!ok) throw ApiError(400, "unknown_parameter", "unknown parameter: " + name.substr(0, 40));
    if (!seen.insert(name).second)
      throw ApiError(400, "bad_parameter", "parameter " + name + " is given more than once");
  }
}

std::string TextParam(const httplib::Request& req, const char* name, std::size_t maxChars, bool required) {
  if (!req.has_param(name)) {
    if (required) throw BadParam(name, "required");
    return {};
  }
  const std::string value = req.get_param_value(name);
  // The length is measured in bytes and before trimming, so surrounding spaces count towards the
  // limit.
  if (value.size() > maxChars)
    throw BadParam(name, "longer than " + std::to_string(maxChars) + " characters");
  // The unsigned type matters: as a signed char, UTF-8 bytes from 0x80 up would be negative and be
  // refused as control characters.
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7f) throw BadParam(name, "contains control characters");
  std::string trimmed(Trim(value));
  if (required && trimmed.empty()) throw BadParam(name, "required");
  return trimmed;
}

std::optional<double> NumberParam(const httplib::Request& req, const char* name, double min, double max) {
  if (!req.has_param(name)) return std::nullopt;
  const std::string value = req.get_param_value(name);
  const std::string_view text = Trim(value);
  double v = 0;
  // from_chars ignores the locale and stops at the first character it cannot use, so the end must
  // be compared too: "12x" parses 12 but is refused. It also accepts "inf" and "nan", which the
  // isfinite test turns away.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    throw BadParam(name, "not a number");
  if (v < min || v > max) {
    char range[96];
    std::snprintf(range, sizeof range, "out of range (%g to %g)", min, max);
    throw BadParam(name, range);
  }
  return v;
}

std::size_t CountParam(const httplib::Request& req, const char* name, std::size_t fallback, std::size_t min,
                       std::size_t max) {
  if (!req.has_param(name)) return fallback;
  const std::string value = req.get_param_value(name);
  const std::string_view text = Trim(value);
  std::size_t v = 0;
  // For an unsigned type from_chars takes no minus sign, so "-1" fails as not a whole number and
  // does not wrap to a huge count.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec == std::errc::result_out_of_range)
    throw BadParam(name, ec == std::errc::result_out_of_range ? "out of range" : "not a whole number");
  if (ec != std::errc() || end != text.data() + text.size()) throw BadParam(name, "not a whole number");
  if (v < min || v > max)
    throw BadParam(name, "out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")");
  return v;
}

Page PageParams(const httplib::Request& req, const Limits& limits) {
  Page p;
  p.limit = CountParam(req, "limit", limits.defaultPageLimit, 1, limits.maxPageLimit);
  p.offset = CountParam(req, "offset", 0, 0, limits.maxOffset);
  return p;
}

}  // namespace qen::serve
