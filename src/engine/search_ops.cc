// The search operations of an engine: setting a search up, reading its
// results, the field types of a text and the lookup by UDPRN (a search of
// one delivery point).
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/engine.h"
#include "qen/qen.h"
#include "runtime/engine_state.h"
#include "runtime/preamble.h"
#include "search/match.h"
#include "search/search_setup.h"
#include "search/udprn_lookup.h"
#include "text/strutil.h"

namespace qen {

// The search of record s (searchType with flags): the number of candidate
// sectors, 0 none, or the errors of startSearch and the preamble.
std::int32_t Engine::initiateSearch(PcSearchRec* s, std::int32_t searchType) {
  dsThread* dst = nullptr;
  const std::int32_t init = preamble(searchType, dst);
  if (init < 0) return init;
  if (dst == nullptr || !dst->ct) return QEN_ERR_OPEN;
  dst->addressRecordNo = -1;
  return startSearch(s, searchType, *dst);
}

// The next result of the search into r. The flag bits of skipSector choose
// the Welsh companion and the alternate grid references; the rest as
// _doGetMatch.
std::int32_t Engine::getMatch(PcLocRec* r, std::int32_t skipSector) {
  std::int32_t recNo = 0;
  dsThread* dst = nullptr;
  const std::int32_t init = preamble(recNo, dst);
  if (init < 0) return init;
  if (dst == nullptr) return QEN_ERR_OPEN;
  takeWelshFlag(skipSector, dst);
  clearReservedFlags(skipSector);
  dst->useAlternateGridRefs = (skipSector & kFlagAltGrid) != 0;
  skipSector &= ~(kFlagAltGrid | kFlagNoDX);
  dst->addressRecordNo = -1;
  if (r == nullptr) {
    dst->pcRec = nullptr;
    return QEN_ERR_INVALID_RECORD;
  }
  const std::int32_t result = _doGetMatch(r, skipSector, *dst);
  if (result <= 0) dst->pcRec = nullptr;
  return result;
}

// The field types (recType bits) under which the text (up to 60 characters)
// is found: a wide search on it, whose terms tell.
std::int32_t Engine::whatIs(const char* text) {
  std::int32_t recNo = 0;
  dsThread* dst = nullptr;
  const std::int32_t init = preamble(recNo, dst);
  if (init < 0) return init;
  if (dst == nullptr || !dst->ct) return QEN_ERR_OPEN;
  freeSearchList(*dst);
  if (text == nullptr) return 0;

  PcSearchRec rec;
  std::memset(&rec, ' ', sizeof rec);
  std::memcpy(rec.VLI, "0546", sizeof rec.VLI);
  const std::size_t n = BoundedLength(text, sizeof rec.Org);
  std::memcpy(rec.Org, text, n);
  const std::int32_t result = initiateSearch(&rec, kSearchWide);
  if (result < 0) return 0;
  return static_cast<std::int32_t>(foundTermTypes(*dst));
}

// The location and address record of a delivery point, by its UDPRN text
// (see search/udprn_lookup.h; -2 also for a text without digits, -3 without
// a text).
std::int32_t Engine::lookupUdprn(PcLocRec* r, PcAddrRec* ar, const char* udprnStr) {
  std::int32_t recNo = 0;
  dsThread* dst = nullptr;
  const std::int32_t init = preamble(recNo, dst);
  if (init < 0) return init;
  if (dst == nullptr || !dst->ct) return QEN_ERR_OPEN;
  dst->addressRecordNo = -1;
  if (udprnStr == nullptr) {
    discardSearch(*dst);
    return QEN_ERR_INVALID_RECORD;
  }
  const std::optional<UdprnText> text =
      parseUdprnText(std::string_view(udprnStr, BoundedLength(udprnStr, 1 + kUdprnDigits)));
  if (text && text->welsh) {
    std::int32_t flag = kFlagWelsh;
    takeWelshFlag(flag, dst);
    if (dst == nullptr || !dst->ct) return QEN_ERR_OPEN;
  }
  if (!text) {
    discardSearch(*dst);
    return QEN_ERR_NO_MATCH;
  }
  // The request has no grid choice: the default grid set, whatever an
  // earlier request chose.
  dst->useAlternateGridRefs = false;
  return _doLookupUdprn(r, ar, text->udprn, *dst);
}

}  // namespace qen
