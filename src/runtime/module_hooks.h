// Hook points of the data-set open and close sequence (runtime/dataset.cc)
// for the modules whose state lives in a dsThread.
//
// The runtime calls these at fixed points; each module adds its own call in
// module_hooks.cc, in the function named for the step, with a comment naming
// the module. Nothing else of the open/close sequence needs to change.
#ifndef QEN_RUNTIME_MODULE_HOOKS_H_
#define QEN_RUNTIME_MODULE_HOOKS_H_

namespace qen {

struct dsThread;

// Opening a record, after its files and index are initialised (so
// `dst.indexMaskSize` is known): create per-record state such as the search
// state `ct` with its sector mask of indexMaskSize bytes. False (allocation
// failure) closes the record and fails the open with -4.
bool createModuleState(dsThread& dst);

// Opening a record, last step: open the UDPRN index and the one-metre grid
// file. Their failures leave the features absent and do not fail the open.
void openAuxFiles(dsThread& dst);

// Closing a record whose files were opened: release the alias data, close
// the UDPRN index and the grid file. Runs before the index, main and add-on
// slots are closed; slot 4 is closed by the runtime afterwards in any case.
void closeAuxFiles(dsThread& dst);

// Closing a record, first step (whether or not its files were opened):
// release the search state and the cached sector.
void releaseModuleState(dsThread& dst);

}  // namespace qen

#endif  // QEN_RUNTIME_MODULE_HOOKS_H_
