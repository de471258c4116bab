// The routes of the service.
#ifndef QEN_SERVE_ROUTES_H_
#define QEN_SERVE_ROUTES_H_

#include <httplib.h>

#include <vector>

#include "serve/queries_pool.h"
#include "serve/serve.h"

namespace qen::serve {

// A JSON route: its method, its path template ("/v1/udprn/{udprn}") and the
// command its answers and errors name.
struct RouteInfo {
  const char* method;
  const char* path;
  const char* command;
};
std::vector<RouteInfo> JsonRoutes();

// Registers every route on the server; the handlers borrow their Queries
// from the pool.
void AddRoutes(httplib::Server& server, QueriesPool& pool, const Limits& limits);

}  // namespace qen::serve

#endif  // QEN_SERVE_ROUTES_H_
