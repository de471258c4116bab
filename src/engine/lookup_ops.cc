// The lookup operations of an engine: a postcode's location record and the
// address records of the current postcode occurrence.
#include <cstdint>

#include "auxdata/alias.h"
#include "decode/get_postcode.h"
#include "engine/engine.h"
#include "qen/qen.h"
#include "runtime/engine_state.h"
#include "runtime/preamble.h"
#include "search/match.h"

namespace qen {

// Occurrence recNo (from 1, with flags) of the postcode in r->Postcode into
// r, as far as its length prefix asks: the number of occurrences, or -1
// invalid postcode, -2 not found, -3 record number out of range, -5 read
// failure, or the preamble's error.
std::int32_t Engine::getPostcode(PcLocRec* r, std::int32_t recNo) {
  dsThread* dst = nullptr;
  const std::int32_t init = preamble(recNo, dst);
  if (init < 0) return init;
  if (dst == nullptr) return QEN_ERR_OPEN;
  checkFlags(recNo, *dst);
  if (r == nullptr) {
    dst->pcRec = nullptr;
    return QEN_ERR_INVALID_POSTCODE;
  }
  const std::int32_t result = lookupPostcode(r, recNo, *dst);
  if (result < 0) dst->pcRec = nullptr;
  return result;
}

// Address recNo (from 1) of the current postcode occurrence into ar, as far
// as its length prefix asks. 0 on success (while a search reads its results:
// the search's verdict), -3 no current postcode or record number out of
// range, -5 the sector's extra-address block could not be read, or the
// preamble's error.
std::int32_t Engine::getAddress(PcAddrRec* ar, std::int32_t recNo) {
  dsThread* dst = nullptr;
  const std::int32_t init = preamble(recNo, dst);
  if (init < 0) return init;
  if (dst == nullptr) return QEN_ERR_OPEN;
  forgetCurrentAddress(*dst);
  deleteAliasData(*dst);
  if (ar == nullptr) return QEN_ERR_INVALID_RECORD;
  const std::int32_t result = readAddressWithVerdict(ar, recNo, *dst);
  if (result >= 0) dst->addressRecordNo = recNo;
  return result;
}

}  // namespace qen
