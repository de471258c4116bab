// Calls of other modules in the data-set open and close sequence. Each module
// adds its call to the step it belongs to.
#include "runtime/module_hooks.h"

#include "auxdata/alias.h"
#include "auxdata/changes.h"
#include "auxdata/grid1m.h"
#include "auxdata/udprn.h"
#include "runtime/dataset.h"
#include "runtime/engine_state.h"
#include "search/search_setup.h"

namespace qen {

bool createModuleState(dsThread& dst) {
  // search: the search state with its sector mask of indexMaskSize bytes.
  return createSearchState(dst);
}

void openAuxFiles(dsThread& dst) {
  openUdprnFile(dst);   // auxdata/udprn: initUdprnFile, when dst.ds->gotUDPRN
  openGrid1mFile(dst);  // auxdata/grid1m: when dst.ds->gotGrid1m
  // auxdata/changes: the changes file of this opening (a missing one is
  // looked for again at the first lookup).
  if (dst.ds) openChangesFile(dst.changes, dst.ds->dataPath.data());
}

void closeAuxFiles(dsThread& dst) {
  deleteAliasData(dst);                            // auxdata/alias
  if (dst.udprn) closeUdprnFile(*dst.udprn, dst);  // auxdata/udprn
  if (dst.grid1m) closeGrid1mFile(*dst.grid1m);    // auxdata/grid1m
  dst.udprn.reset();
  dst.grid1m.reset();
}

void releaseModuleState(dsThread& dst) {
  dst.ct.reset();      // search state with its sector mask
  dst.sector.reset();  // decode/sector: freeSector
}

}  // namespace qen
