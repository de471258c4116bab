// The record of an opened data set that an engine works on: the records of
// the layers below put together (runtime/engine_state.h lists them), so
// that every operation reaches the state of each module.
#ifndef QEN_ENGINE_ENGINE_DATASET_H_
#define QEN_ENGINE_ENGINE_DATASET_H_

#include "runtime/engine_state.h"
#include "search/search_state.h"

namespace qen {

struct EngineDataset final : SearchState {};

// Every record an engine opens (engine/dataset_modules.h: newRecord) is an
// EngineDataset: the one behind `record`, or none for none.
inline EngineDataset& engineDataset(OpenedRecord& record) noexcept {
  return static_cast<EngineDataset&>(record);
}
inline EngineDataset* engineDataset(OpenedRecord* record) noexcept {
  return record ? &engineDataset(*record) : nullptr;
}

// The current data set of `tm`, or none.
inline EngineDataset* currentDataset(threadMemory& tm) noexcept { return engineDataset(tm.currentDataset); }

}  // namespace qen

#endif  // QEN_ENGINE_ENGINE_DATASET_H_
