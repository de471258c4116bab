// An opened data set with the state of the search: the record of the side
// files (auxdata/auxdata_state.h) with the search iteration.
#ifndef QEN_SEARCH_SEARCH_STATE_H_
#define QEN_SEARCH_SEARCH_STATE_H_

#include <memory>

#include "auxdata/auxdata_state.h"
#include "search/search_setup.h"

namespace qen {

struct SearchState : AuxdataState {
  // The search iteration state with the search's own settings and its sector
  // mask, created with the data set (createSearchState).
  std::unique_ptr<clientThread> ct;
};

}  // namespace qen

#endif  // QEN_SEARCH_SEARCH_STATE_H_
