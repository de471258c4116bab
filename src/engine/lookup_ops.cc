// The lookup operations of an engine: a postcode's location record and the
// address records of the current postcode occurrence.
#include <cstdint>

#include "auxdata/alias.h"
#include "decode/get_postcode.h"
#include "engine/engine.h"
#include "engine/engine_dataset.h"
#include "engine/preamble.h"
#include "runtime/engine_state.h"
#include "search/match_rules.h"

namespace qen {

// Occurrence recNo (from 1, with flags) of the postcode in r->Postcode into
// r, as far as its length prefix asks: the number of occurrences, or
// invalidPostcode, noMatch (not found), invalidRecord (record number out of
// range), readFailed, or the preamble's failure.
Answer Engine::getPostcode(PcLocRec* r, std::int32_t recNo) {
  EngineDataset* dst = nullptr;
  if (const Status s = preamble(recNo, dst); !s) return s;
  if (dst == nullptr) return Result::openFailed;
  checkFlags(recNo, *dst);
  if (r == nullptr) {
    dst->pcRec = nullptr;
    return Result::invalidPostcode;
  }
  const Answer result = lookupPostcode(r, recNo, *dst);
  if (!result.ok()) dst->pcRec = nullptr;
  return result;
}

// Address recNo (from 1) of the current postcode occurrence into ar, as far
// as its length prefix asks. 0 on success (while a search reads its results:
// the search's verdict), invalidRecord (no current postcode or record number
// out of range), readFailed (the sector's extra-address block could not be
// read), or the preamble's failure.
Answer Engine::getAddress(PcAddrRec* ar, std::int32_t recNo) {
  EngineDataset* dst = nullptr;
  if (const Status s = preamble(recNo, dst); !s) return s;
  if (dst == nullptr) return Result::openFailed;
  forgetCurrentAddress(*dst);
  deleteAliasData(*dst);
  if (ar == nullptr) return Result::invalidRecord;
  const Answer result = readAddressWithVerdict(ar, recNo, *dst);
  if (result.ok()) dst->addressRecordNo = recNo;
  return result;
}

}  // namespace qen
