// The search operations of an engine: setting a search up, reading its
// results, the field types of a text and the lookup by UDPRN (a search of
// one delivery point).
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/engine.h"
#include "engine/engine_dataset.h"
#include "engine/preamble.h"
#include "runtime/engine_state.h"
#include "search/match.h"
#include "search/search_setup.h"
#include "search/udprn_lookup.h"
#include "text/strutil.h"

namespace qen {

// The search of record s (searchType with flags): the number of candidate
// sectors, 0 none, or the failures of startSearch and the preamble.
Answer Engine::initiateSearch(PcSearchRec* s, std::int32_t searchType) {
  EngineDataset* dst = nullptr;
  if (const Status init = preamble(searchType, dst); !init) return init;
  if (dst == nullptr || !dst->ct) return Result::openFailed;
  dst->addressRecordNo = -1;
  return startSearch(s, searchType, *dst);
}

// The next result of the search into r. The flag bits of skipSector choose
// the Welsh companion and the alternate grid references; the rest as
// _doGetMatch.
Answer Engine::getMatch(PcLocRec* r, std::int32_t skipSector) {
  std::int32_t recNo = 0;
  EngineDataset* dst = nullptr;
  if (const Status init = preamble(recNo, dst); !init) return init;
  if (dst == nullptr) return Result::openFailed;
  takeWelshFlag(skipSector, dst);
  clearReservedFlags(skipSector);
  dst->useAlternateGridRefs = (skipSector & kFlagAltGrid) != 0;
  skipSector &= ~(kFlagAltGrid | kFlagNoDX);
  dst->addressRecordNo = -1;
  if (r == nullptr) {
    dst->pcRec = nullptr;
    return Result::invalidRecord;
  }
  const Answer result = _doGetMatch(r, skipSector, *dst);
  if (!result.ok() || result.value() == 0) dst->pcRec = nullptr;
  return result;
}

// The field types (recType bits) under which the text (up to 60 characters)
// is found: a wide search on it, whose terms tell.
Answer Engine::whatIs(const char* text) {
  std::int32_t recNo = 0;
  EngineDataset* dst = nullptr;
  if (const Status init = preamble(recNo, dst); !init) return init;
  if (dst == nullptr || !dst->ct) return Result::openFailed;
  freeSearchList(*dst);
  if (text == nullptr) return Answer::of(0);

  PcSearchRec rec;
  std::memset(&rec, ' ', sizeof rec);
  std::memcpy(rec.VLI, "0546", sizeof rec.VLI);
  const std::size_t n = BoundedLength(text, sizeof rec.Org);
  std::memcpy(rec.Org, text, n);
  if (!initiateSearch(&rec, kSearchWide).ok()) return Answer::of(0);
  return Answer::of(static_cast<std::int32_t>(foundTermTypes(*dst)));
}

// The location and address record of a delivery point, by its UDPRN text
// (see search/udprn_lookup.h; noMatch also for a text without digits,
// invalidRecord without a text).
Answer Engine::lookupUdprn(PcLocRec* r, PcAddrRec* ar, const char* udprnStr) {
  std::int32_t recNo = 0;
  EngineDataset* dst = nullptr;
  if (const Status init = preamble(recNo, dst); !init) return init;
  if (dst == nullptr || !dst->ct) return Result::openFailed;
  dst->addressRecordNo = -1;
  if (udprnStr == nullptr) {
    discardSearch(*dst);
    return Result::invalidRecord;
  }
  const std::optional<UdprnText> text =
      parseUdprnText(std::string_view(udprnStr, BoundedLength(udprnStr, 1 + kUdprnDigits)));
  if (text && text->welsh) {
    std::int32_t flag = kFlagWelsh;
    takeWelshFlag(flag, dst);
    if (dst == nullptr || !dst->ct) return Result::openFailed;
  }
  if (!text) {
    discardSearch(*dst);
    return Result::noMatch;
  }
  // The request has no grid choice: the default grid set, whatever an
  // earlier request chose.
  dst->useAlternateGridRefs = false;
  return _doLookupUdprn(r, ar, text->udprn, *dst);
}

}  // namespace qen
