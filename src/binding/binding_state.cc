/*
 * Holds the binding's one shared state and blanks it for a new input, so getters find no earlier
 * result.
 */
#include "binding/binding_state.h"

#include <cstring>

namespace qen {

BindingState gBinding;

void clear(BindingState& state) noexcept {
  // Trimmed getters turn an all-space field into empty text.
  std::memset(&state.internalSearchRec, ' ', sizeof state.internalSearchRec);
  std::memset(&state.internalLocRec, ' ', sizeof state.internalLocRec);
  std::memset(&state.internalAddrRec, ' ', sizeof state.internalAddrRec);
  // Only the first byte is reset; older characters remain behind the terminator.
  state.internalSearchLookup[0] = '\0';
  state.formattedOrg[0] = '\0';
  state.formattedProp[0] = '\0';
  state.formattedStreet[0] = '\0';
  state.formattedLocality[0] = '\0';
  state.filterStr[0] = '\0';
  state.postcodeFrom[0] = '\0';
  state.directive = 0;
  state.maxAddress = 0;
  state.curAddress = 0;
  state.searchMode = kSearchModeSearch;
}

}  // namespace qen
