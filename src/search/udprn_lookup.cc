// Lookup by UDPRN through the match iteration's delivery-point counting mode.
#include "search/udprn_lookup.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "auxdata/udprn.h"
#include "decode/get_address.h"
#include "decode/get_postcode.h"
#include "decode/sector.h"
#include "decode/sector_format.h"
#include "qen/qen.h"
#include "search/match.h"
#include "search/match_rules.h"
#include "search/search_setup.h"
#include "search/search_state.h"
#include "text/strutil.h"

namespace qen {

namespace {

// Both numbers of the packed result must fit 8 bits.
constexpr std::int32_t kMaxPackedNumber = 255;

}  // namespace

std::optional<UdprnText> parseUdprnText(std::string_view text) noexcept {
  UdprnText out;
  if (!text.empty() && (text[0] == 'W' || text[0] == 'w')) {
    out.welsh = true;
    text.remove_prefix(1);
  }
  text = text.substr(0, std::min(text.size(), kUdprnDigits));
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size() || !IsDigit(text[i])) return std::nullopt;
  for (; i < text.size() && IsDigit(text[i]); ++i)
    out.udprn = out.udprn * 10 + static_cast<std::uint32_t>(text[i] - '0');
  return out;
}

bool aimAtDeliveryPoint(std::int32_t sectorNo, std::int32_t dpsNo, SearchState& dst) {
  if (!dst.ct || dst.fdCurrent == nullptr || sectorNo < 0 || dpsNo < 0) return false;
  clientThread& ct = *dst.ct;
  const auto nothingToWalk = [&] {
    ct.postcodeMask.fill(0);
    ct.currentPostcode = 0;
    ct.sectorDone = false;
    return false;
  };

  // The delivery point's postcode position and address number.
  GetSectorIndexRec(sectorNo, dst);
  if (dst.sir == nullptr) return nothingToWalk();
  dst.sectorNo = sectorNo;
  if (!GetPostcodesForPostcode(*dst.sir, dst) || !dst.sector) return nothingToWalk();
  std::uint32_t before = 0;
  const std::int32_t position = postcodeOfAddress(*dst.sector, static_cast<std::uint32_t>(dpsNo), before);
  if (position < 0) return nothingToWalk();
  const std::uint32_t remaining = static_cast<std::uint32_t>(dpsNo) - before;

  // Enter the sector as the match iteration does, then keep only that
  // postcode (when the terms leave it a candidate).
  ct.currentSector = sectorNo;
  const Answer entered = GetNextSector(dst);
  if (!entered.ok() || ct.currentSector != sectorNo) return nothingToWalk();
  MaskRef mask{std::span<std::uint8_t>(ct.postcodeMask)};
  const bool candidate = mask.test(static_cast<std::size_t>(position));
  mask.clear();
  if (candidate) mask.set(static_cast<std::size_t>(position));
  ct.dpsWanted = remaining;
  ct.addrWanted = kAllDeliveryPoints;
  ct.currentPostcode = 0;
  ct.sectorDone = false;
  ct.searchComplete = false;
  return candidate;
}

Answer _doLookupUdprn(PcLocRec* r, PcAddrRec* ar, std::uint32_t udprn, SearchState& dst) {
  if (!dst.ct || dst.fdCurrent == nullptr) return Result::openFailed;
  clientThread& ct = *dst.ct;
  discardSearch(dst);
  if (r == nullptr || ar == nullptr) return Result::invalidRecord;

  std::int32_t sectorNo = -1;
  std::int32_t dpsNo = -1;
  if (!dst.udprn || _lookupUdprn(dst.udprn.get(), sectorNo, dpsNo, udprn, dst,
                                 UdprnSectorLoad::forPostcode) != Result::ok) {
    return Result::noMatch;
  }
  if (sectorNo < 0 || static_cast<std::size_t>(sectorNo) >= dst.fdCurrent->noOfSectors || dpsNo < 0)
    return Result::noMatch;

  // A search of exactly that sector, counting its delivery points from its
  // first postcode; no criteria, no inward-code range, no radius.
  std::memset(&dst.PcSearch, ' ', sizeof dst.PcSearch);
  MaskRef(dst.indexMask).clear();
  MaskRef mask = ct.sectors();
  mask.clear();
  mask.set(static_cast<std::size_t>(sectorNo));
  ct.startSector = ct.endSector = ct.currentSector = sectorNo;
  std::strcpy(ct.IncodeFrom, "0AA");
  std::strcpy(ct.IncodeTo, "9ZZ");
  ct.currentPostcode = 0;
  ct.sectorDone = true;
  ct.searchComplete = false;
  ct.dpsWanted = static_cast<std::uint32_t>(dpsNo);
  ct.addrWanted = kAllDeliveryPoints;
  dst.indexSector = -1;
  dst.ct->refDistance = dst.ct->refGridE = dst.ct->refGridN = 0;
  if (!aimAtDeliveryPoint(sectorNo, dpsNo, dst)) {
    ct.searchComplete = true;
    return Result::noMatch;
  }

  const Answer location = _doGetMatch(r, 0, dst);
  const std::uint32_t addressNo = ct.addrWanted;
  // The walk is over: nothing further comes from this search.
  ct.searchComplete = true;
  if (!location.ok() && location.result() != Result::searchComplete) return location;
  // The sector holds fewer delivery points than the UDPRN file says.
  const std::int32_t locationNo = location.value();
  if (locationNo <= 0 || addressNo == kAllDeliveryPoints || addressNo == 0) return Result::noMatch;

  if (const Answer got = readAddressWithVerdict(ar, static_cast<std::int32_t>(addressNo), dst); !got.ok()) {
    return got;
  }
  if (locationNo > kMaxPackedNumber || addressNo > static_cast<std::uint32_t>(kMaxPackedNumber))
    return Result::invalidRecord;
  return Answer::of(locationNo * 256 + static_cast<std::int32_t>(addressNo));
}

}  // namespace qen
