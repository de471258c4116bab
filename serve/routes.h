// The routes of the service.
#ifndef QEN_SERVE_ROUTES_H_
#define QEN_SERVE_ROUTES_H_

#include <httplib.h>

#include <vector>

#include "serve/queries_pool.h"
#include "serve/serve.h"

namespace qen::serve {

// A JSON route: its method, its path template ("/v1/udprn/{udprn}"), the
// command its answers and errors name and its query parameters, separated by
// spaces.
struct RouteInfo {
  const char* method;
  const char* path;
  const char* command;
  const char* params;
};
std::vector<RouteInfo> JsonRoutes();

// Registers every route on the server; the handlers borrow their Queries
// from the pool.
void AddRoutes(httplib::Server& server, QueriesPool& pool, const Limits& limits);

}  // namespace qen::serve

#endif  // QEN_SERVE_ROUTES_H_
