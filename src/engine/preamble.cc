/*
 * Picks the record an operation works on and strips the flag bits from its number. entryPointInit
 * runs first and may swap in the Welsh companion; checkFlags follows on the record chosen, as it
 * stores the grid choice there.
 */
#include "engine/preamble.h"

#include "engine/dataset_modules.h"
#include "engine/engine_dataset.h"
#include "runtime/dataset.h"

namespace qen {

void takeWelshFlag(std::int32_t& value, OpenedRecord*& dst) {
  if (!(value & kFlagWelsh)) return;
  value &= ~kFlagWelsh;
  dst = switchToWelshData(dst);
}

void takeWelshFlag(std::int32_t& value, EngineDataset*& dst) {
  // An EngineDataset pointer cannot bind to a reference to a base pointer, hence the copy.
  OpenedRecord* work = dst;
  takeWelshFlag(value, work);
  dst = engineDataset(work);
}

void clearReservedFlags(std::int32_t& value) { value &= ~(kFlagReserved1 | kFlagReserved2); }

Status entryPointInit(threadMemory& tm, std::int32_t& recNo, bool isOperation, EngineDataset*& dst) {
  dst = nullptr;
  if (!tm.currentDataset) {
    if (const Status opened = loadDatasetLocal({}, {}, tm, engineModules()); !opened) return opened;
    if (!tm.currentDataset) return Status::unopenable("no data set is current");
  }
  OpenedRecord* work = tm.currentDataset;
  (void)isOperation;
  takeWelshFlag(recNo, work);
  // Reset on each call, so one request's choice does not carry over.
  tm.dontUseTheDX = false;
  if (recNo & kFlagNoDX) {
    recNo &= ~kFlagNoDX;
    tm.dontUseTheDX = true;
  }
  clearReservedFlags(recNo);
  dst = engineDataset(work);
  return {};
}

void forgetCurrentAddress(OpenedRecord& dst) {
  dst.addressRecordNo = -1;
  // A data set and its Welsh companion share one current address.
  if (OpenedRecord* standard = dst.tMem ? dst.tMem->currentDataset : nullptr) {
    standard->addressRecordNo = -1;
    if (standard->welsh) standard->welsh->addressRecordNo = -1;
  }
}

// For example, 0x11000002 leaves the preamble as 0x01000002 and this function as 2, with alternate
// grid references on.
void checkFlags(std::int32_t& recNo, OpenedRecord& dst) {
  forgetCurrentAddress(dst);
  dst.useAlternateGridRefs = (recNo & kFlagAltGrid) != 0;
  recNo &= ~kFlagAltGrid;
}

}  // namespace qen
