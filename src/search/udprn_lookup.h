// Lookup by UDPRN: the location record of a delivery point's postcode and
// the delivery point's address record, in one call.
//
// The UDPRN index (auxdata/udprn.h) names the sector and the delivery
// point's position within it; the match iteration (search/match.h) then
// walks that one sector in its delivery-point counting mode up to the
// wanted point. Any search in progress on the data set is discarded.
#ifndef QEN_SEARCH_UDPRN_LOOKUP_H_
#define QEN_SEARCH_UDPRN_LOOKUP_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "qen/records.h"
#include "text/result.h"

namespace qen {

struct SearchState;

// A UDPRN text: an optional "W" or "w" (the Welsh companion data set), then
// the number formed by the next 8 characters (leading spaces skipped, the
// digits up to the first other character). nullopt when no digit follows.
inline constexpr std::size_t kUdprnDigits = 8;
struct UdprnText {
  bool welsh = false;
  std::uint32_t udprn = 0;
};
std::optional<UdprnText> parseUdprnText(std::string_view text) noexcept;

// Sets the search of `dst` up to walk exactly delivery point dpsNo (from 0,
// in UDPRN order) of sector sectorNo, whose bit the sector mask must hold:
// the sector is entered (its postcode mask built from the search's terms),
// only the delivery point's own postcode is left to walk, and the counting
// mode is aimed at its address within that postcode. So no postcode that
// the terms, the postcode range or bad data skip can shift the count. False
// (nothing to walk) when the sector cannot be loaded or has no such
// delivery point.
bool aimAtDeliveryPoint(std::int32_t sectorNo, std::int32_t dpsNo, SearchState& dst);

// The work of the LookupUdprn operation on `dst`: on success the location
// record number x 256 + the address record number (both from 1), with r and
// ar filled as far as their length prefixes ask; noMatch no such UDPRN (a
// data set without a usable UDPRN file, or UDPRN data that disagree with the
// main file); invalidRecord a record is missing, or a record number does not
// fit the packed result; openFailed no search state; readFailed a main data
// read failure. Any search in progress is discarded.
Answer _doLookupUdprn(PcLocRec* r, PcAddrRec* ar, std::uint32_t udprn, SearchState& dst);

}  // namespace qen

#endif  // QEN_SEARCH_UDPRN_LOOKUP_H_
