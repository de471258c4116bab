// Display lines of a result and the filter of a postcode lookup.
//
// getFormattedQENAddress condenses a location record and an address record
// into four lines: organisation, property, street and locality (the post town
// and the postcode are shown apart). The fields arrive already in display
// case; no case is changed here.
//
// isFilterMatch decides whether one address of a postcode passes the free
// filter text typed with the postcode (a house number, a range, a flat, a
// building or organisation name), optionally restricted by a directive letter
// to property ("P") or organisation ("O") fields.
#ifndef QEN_FORMATTING_FORMAT_RECORD_H_
#define QEN_FORMATTING_FORMAT_RECORD_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "formatting/fixed_text.h"
#include "qen/records.h"

namespace qen {

// Room of one formatted line; every line built here is far shorter.
inline constexpr std::size_t kMaxLineText = 255;
using LineText = FixedText<kMaxLineText>;

struct FormattedLines {
  LineText org;
  LineText property;
  LineText street;
  LineText locality;
};

// Builds the four lines of a result.
FormattedLines FormatAddressLines(const PcLocRec& PcLoc, const PcAddrRec& PcAddr) noexcept;

// The same into four terminated caller buffers; each line is cut to fit its
// buffer (a buffer of size 0 is left alone). The binding's buffers are
// formattedOrg, formattedProp, formattedStreet and formattedLocality.
void getFormattedQENAddress(const PcLocRec& PcLoc, const PcAddrRec& PcAddr, std::span<char> org,
                            std::span<char> property, std::span<char> street,
                            std::span<char> locality) noexcept;

// Moves a house number hidden in a property line to where a number belongs:
// test is changed in place, propNum receives the number (or is emptied).
//   12 -> "" and 12;  1 2 -> "" and 1-2;  123-125 -> "" and 123-125
//   Rose Court 12A -> Rose Court and 12A;  Rose Court 12 -> unchanged
//   Flat A 12 -> Flat A and 12;  Suite 4 B -> unchanged
void PropFix(LineText& test, LineText& propNum) noexcept;
void PropFix(std::string& test, std::string& propNum);

// The filter directive letters; 0 means none.
inline constexpr char kDirectiveProperty = 'P';
inline constexpr char kDirectiveOrganisation = 'O';

// 1 when the address passes the filter, else 0. The filter is trimmed; with a
// directive (any non-zero character) a leading "=" (the one that followed the
// directive letter in the lookup text) is dropped and the rest trimmed again.
// A directive other than 'P' or 'O' fails every address. The records are not
// changed; the location record is not consulted.
int isFilterMatch(const PcLocRec& PcLoc, const PcAddrRec& PcAddr, std::string_view filter,
                  char directive) noexcept;
// The same on the terminated filter text in a buffer of filterSize bytes,
// which is trimmed in place (the "=" is dropped only from the working copy).
int isFilterMatch(const PcLocRec& PcLoc, const PcAddrRec& PcAddr, char* filter, std::size_t filterSize,
                  char directive) noexcept;

}  // namespace qen

#endif  // QEN_FORMATTING_FORMAT_RECORD_H_
