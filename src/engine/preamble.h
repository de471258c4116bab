// The common preamble of the operations: the data set to work on (opened
// with the engine's module set-up when none is current) and the flags of
// the record number.
#ifndef QEN_ENGINE_PREAMBLE_H_
#define QEN_ENGINE_PREAMBLE_H_

#include <cstdint>

#include "runtime/engine_state.h"
#include "text/result.h"

namespace qen {

struct EngineDataset;  // engine/engine_dataset.h

// The preamble of an operation on the instance state `tm`: opens its data
// folder as the current data set with the engine's set-up
// (engine/dataset_modules.h) when none is (openFailed, with why, when that
// fails), stamps it as used when `isOperation`, takes the flags off `recNo`
// (Welsh companion, document exchange, the reserved bits; 0x01000000 stays)
// and stores the opened data set to work on in `dst`; `dst` is none on
// failure.
Status entryPointInit(threadMemory& tm, std::int32_t& recNo, bool isOperation, EngineDataset*& dst);

// When bit 0x10000000 is set in `value`, clears it and switches `dst` to its
// Welsh companion if it has one. (The preamble does this; GetMatch applies it
// to its own skipSector.)
void takeWelshFlag(std::int32_t& value, OpenedRecord*& dst);
void takeWelshFlag(std::int32_t& value, EngineDataset*& dst);
// Clears the reserved bits 0x20000000 and 0x40000000.
void clearReservedFlags(std::int32_t& value);

// No current address: neither in `dst` nor in the other record of its pair
// of standard data set and Welsh companion.
void forgetCurrentAddress(OpenedRecord& dst);

// Used by GetPostcode: no current address, and the alternate-grid flag
// 0x01000000 of `recNo` taken into `dst.useAlternateGridRefs` (and cleared).
void checkFlags(std::int32_t& recNo, OpenedRecord& dst);

}  // namespace qen

#endif  // QEN_ENGINE_PREAMBLE_H_
