// The set-up of the modules on an opened data set: what an engine has the
// data-set opening and closing of the runtime (runtime/dataset.h) do for the
// data updates, the decoder, the side files and the search.
#ifndef QEN_ENGINE_DATASET_MODULES_H_
#define QEN_ENGINE_DATASET_MODULES_H_

#include <memory>

#include "runtime/dataset.h"

namespace qen {

// The modules' set-up, in the order of the opening:
//   prepareFolder  an interrupted data update of the folder finished or
//                  undone (engine/update_install.h: recoverDataFolder);
//   create         the search state with its sector mask of indexMaskSize
//                  bytes;
//   openFiles      the UDPRN index, the one-metre grid file and the changes
//                  file (each only when the data set has it; a missing
//                  changes file is looked for again at the first lookup);
// and of the closing:
//   release        the search state and the cached sector;
//   closeFiles     the current address's alias lists, the UDPRN index and
//                  the grid file (the runtime closes slot 4 afterwards in
//                  any case).
// It holds no state: one set serves every engine.
const DatasetModules& engineModules() noexcept;

struct EngineDataset;  // engine/engine_dataset.h

// A record of `ds` opened with the engine's set-up (loadDatasetFDLocal of
// runtime/dataset.h), for tools and tests that work on one record; none
// when it cannot be opened.
std::unique_ptr<EngineDataset> openEngineDataset(dataset& ds, threadMemory& tm);

}  // namespace qen

#endif  // QEN_ENGINE_DATASET_MODULES_H_
