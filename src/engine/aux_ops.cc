// The operations of an engine on the side data: alias localities and alias
// data, the one-metre grid, terminated postcodes.
#include <cstdint>

#include "auxdata/alias.h"
#include "auxdata/alias_format.h"
#include "auxdata/changes.h"
#include "auxdata/grid1m.h"
#include "engine/engine.h"
#include "qen/qen.h"
#include "runtime/dataset.h"
#include "runtime/engine_state.h"
#include "runtime/preamble.h"

namespace qen {

// Alias locality recNo (from 1, with flags) of the current sector; see
// readAliasLocality.
std::int32_t Engine::getAliasLocality(char* dest, std::int32_t recNo) {
  dsThread* dst = nullptr;
  const std::int32_t rc = preamble(recNo, dst);
  if (rc < 0) return rc;
  if (dst == nullptr) return QEN_ERR_INVALID_RECORD;
  return readAliasLocality(dest, recNo, *dst);
}

// Entry `item` of alias list `aliasType` of the current address; see
// readAliasData. An alias type out of range is refused before anything else.
std::int32_t Engine::getAliasData(char* aliasData, std::int32_t aliasType, std::int32_t item) {
  if (aliasType < 1 || aliasType > alias_format::kTypeCount) return QEN_ERR_INVALID_RECORD;
  std::int32_t recNo = 0;
  dsThread* dst = nullptr;
  const std::int32_t rc = preamble(recNo, dst);
  if (rc < 0) return rc;
  // The current address may be one of the Welsh companion (its GetAddress
  // carried the Welsh flag, which this call has no record number for).
  if (dst != nullptr && dst->addressRecordNo < 1 && dst->welsh && dst->welsh->addressRecordNo >= 1)
    dst = dst->welsh.get();
  if (dst == nullptr) return QEN_ERR_INVALID_RECORD;
  return readAliasData(aliasData, aliasType, item, *dst);
}

// The grid references of gRec.Postcode from the one-metre grid file; see
// lookupDatasetGrid1m.
std::int32_t Engine::lookupGrid1m(Grid1mRec* gRec) {
  std::int32_t recNo = 0;
  dsThread* dst = nullptr;
  const std::int32_t rc = preamble(recNo, dst);
  if (rc < 0) return rc;
  if (gRec == nullptr || dst == nullptr) return QEN_ERR_INVALID_POSTCODE;
  return lookupDatasetGrid1m(*gRec, *dst);
}

std::int32_t Engine::getChange(char* oldPostcode, char* newPostcode) {
  std::int32_t recNo = 0;
  dsThread* dst = nullptr;
  if (preamble(recNo, dst, false) < 0 || !dst || !dst->ds) return QEN_ERR_OPEN;
  return GetChangedPostcode(dst->changes, oldPostcode, newPostcode, dst->ds->dataPath.data());
}

}  // namespace qen
