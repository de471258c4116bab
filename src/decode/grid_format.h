// Layout of the grid references and coordinates of a sector's postcode text.
//
// Each value is stored as its changed trailing characters only, last
// character first: an item's first character replaces the last character of
// a running value, its second the one before, and so on. The running values
// start as all '0' characters. Shared by the engine's reader (decode/grid.h)
// and the data build's writer (databuild/grid_writer.h).
#ifndef QEN_DECODE_GRID_FORMAT_H_
#define QEN_DECODE_GRID_FORMAT_H_

#include <array>
#include <cstddef>
#include <string_view>

namespace qen {

// Widths of the stored values.
inline constexpr size_t kGridWidth = 5;          // easting, northing: tens of metres
inline constexpr size_t kLatLongWidth = 7;       // latitude, longitude: decimal degrees
inline constexpr char kTrailingStartChar = '0';  // every running value starts as these

// Sixth digits: one number 0 to 99 per postcode, the easting's metre digit
// times ten plus the northing's.
inline constexpr int kMaxSixthDigits = 99;

// A northing of 1000 km or more holds a letter in place of its first two
// digits (in tens of metres: the first two of six digits). Either letter of a
// pair may be stored; the writer picks the first for eastings below 400 km
// and the second from 400 km on.
struct NorthingLetter {
  char first;
  char second;
  std::string_view digits;  // what the letter stands for
};
inline constexpr std::array<NorthingLetter, 3> kNorthingLetters = {{
    {'Y', 'Z', "10"},
    {'T', 'U', "11"},
    {'O', 'P', "12"},
}};
// Eastings (in tens of metres) from which the second letter of a pair is used.
inline constexpr long kNorthingSecondLetterFromE = 40000;

}  // namespace qen

#endif  // QEN_DECODE_GRID_FORMAT_H_
