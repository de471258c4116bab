// Reading request parameters and writing JSON answers and error objects.
#ifndef QEN_SERVE_HTTP_UTIL_H_
#define QEN_SERVE_HTTP_UTIL_H_

#include <httplib.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "serve/queries.h"
#include "serve/serve.h"

namespace qen::serve {

// {"command": ..., "query": ..., "error": {"code", "name", "message"}}.
Json ErrorJson(const ApiError& e, std::string_view command);
// The JSON text of a value: invalid UTF-8 in it is replaced, never thrown on.
std::string JsonText(const Json& j);
void SendJson(httplib::Response& res, int status, const Json& body);
void SendError(httplib::Response& res, const ApiError& e, std::string_view command);
// The error object a bare HTTP status stands for (404 unknown route, 413
// body too large, ...).
ApiError StatusError(int status);

// 400 when the request has a parameter not in `known` (names separated by
// spaces), or one given twice.
void CheckParams(const httplib::Request& req, std::string_view known);
// A text parameter, trimmed of spaces; "" when absent. 400 when longer than
// maxChars, or absent and required.
std::string TextParam(const httplib::Request& req, const char* name, std::size_t maxChars,
                      bool required = false);
// A decimal number parameter within [min, max]; nullopt when absent. 400
// when malformed, not finite or out of range.
std::optional<double> NumberParam(const httplib::Request& req, const char* name, double min, double max);
// A whole number parameter within [min, max]; fallback when absent.
std::size_t CountParam(const httplib::Request& req, const char* name, std::size_t fallback, std::size_t min,
                       std::size_t max);
// limit and offset.
Page PageParams(const httplib::Request& req, const Limits& limits);

}  // namespace qen::serve

#endif  // QEN_SERVE_HTTP_UTIL_H_
