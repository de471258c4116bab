// The Queries of the service over an engine instance, answered with app/'s
// lookups and the JSON of the command line.
#ifndef QEN_SERVE_ENGINE_QUERIES_H_
#define QEN_SERVE_ENGINE_QUERIES_H_

#include <string>

#include "serve/queries.h"

namespace qen::serve {

// Makes one Queries over its own engine instance on the data folder per
// call. A folder that cannot be opened throws ApiError naming the problem.
QueriesFactory EngineQueriesFactory(const std::string& dataFolder);

}  // namespace qen::serve

#endif  // QEN_SERVE_ENGINE_QUERIES_H_
