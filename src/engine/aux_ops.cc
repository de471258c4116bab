// The operations of an engine on the side data: alias localities and alias
// data, the one-metre grid, terminated postcodes.
#include <cstdint>
#include <cstring>

#include "auxdata/alias.h"
#include "auxdata/alias_format.h"
#include "auxdata/changes.h"
#include "auxdata/grid1m.h"
#include "engine/engine.h"
#include "engine/engine_dataset.h"
#include "engine/preamble.h"
#include "runtime/dataset.h"
#include "runtime/engine_state.h"

namespace qen {

// Alias locality recNo (from 1, with flags) of the current sector; see
// readAliasLocality.
Answer Engine::getAliasLocality(char* dest, std::int32_t recNo) {
  EngineDataset* dst = nullptr;
  if (const Status s = preamble(recNo, dst); !s) return s;
  if (dst == nullptr) return Result::invalidRecord;
  return readAliasLocality(dest, recNo, *dst);
}

// Entry `item` of alias list `aliasType` of the current address; see
// readAliasData. An alias type out of range is refused before anything else.
Answer Engine::getAliasData(char* aliasData, std::int32_t aliasType, std::int32_t item) {
  if (aliasType < 1 || aliasType > alias_format::kTypeCount) return Result::invalidRecord;
  std::int32_t recNo = 0;
  EngineDataset* dst = nullptr;
  if (const Status s = preamble(recNo, dst); !s) return s;
  // The current address may be one of the Welsh companion (its GetAddress
  // carried the Welsh flag, which this call has no record number for).
  if (dst != nullptr && dst->addressRecordNo < 1 && dst->welsh && dst->welsh->addressRecordNo >= 1)
    dst = engineDataset(dst->welsh.get());
  if (dst == nullptr) return Result::invalidRecord;
  return readAliasData(aliasData, aliasType, item, *dst);
}

// The grid references of gRec.Postcode from the one-metre grid file; see
// lookupDatasetGrid1m.
Status Engine::lookupGrid1m(Grid1mRec* gRec) {
  std::int32_t recNo = 0;
  EngineDataset* dst = nullptr;
  if (const Status s = preamble(recNo, dst); !s) return s;
  if (gRec == nullptr || dst == nullptr) return Result::invalidPostcode;
  return lookupDatasetGrid1m(*gRec, *dst);
}

Status Engine::getChange(char* oldPostcode, char* newPostcode) {
  std::int32_t recNo = 0;
  EngineDataset* dst = nullptr;
  if (const Status s = preamble(recNo, dst, false); !s) return s;
  if (!dst || !dst->ds) return Result::openFailed;
  return GetChangedPostcode(dst->changes, oldPostcode, newPostcode, dst->ds->dataPath.data());
}

Status Engine::lookupChange(const char* oldPostcode, char* newPostcode) {
  if (!oldPostcode || !newPostcode) return Result::invalidPostcode;
  // The lookup rewrites the postcode it is given: it works on a copy.
  char old[9] = "        ";
  std::memcpy(old, oldPostcode, strnlen(oldPostcode, 8));
  char replacement[9] = "        ";
  const Status changed = getChange(old, replacement);
  if (changed) std::memcpy(newPostcode, replacement, sizeof replacement);
  return changed;
}

}  // namespace qen
