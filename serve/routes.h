// The routes of the service.
#ifndef QEN_SERVE_ROUTES_H_
#define QEN_SERVE_ROUTES_H_

#include <httplib.h>

#include "serve/queries_pool.h"
#include "serve/serve.h"

namespace qen::serve {

// Registers every route on the server; the handlers borrow their Queries
// from the pool.
void AddRoutes(httplib::Server& server, QueriesPool& pool, const Limits& limits);

}  // namespace qen::serve

#endif  // QEN_SERVE_ROUTES_H_
