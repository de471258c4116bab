// On-disk layout of the one-metre grid file ("grids1m.orv").
//
// Integers are little-endian. The file is, from offset 0:
//
//   header        16 bytes (below)
//   sector table  sectorsSize bytes: `sectors` text lines, each at most 30
//                 characters with its line feed:
//                   <6-character expanded sector code>~<offset>~<length>\n
//                 offset and length in decimal; the offset counts from the
//                 start of the data area
//   data area     the sector texts
//
// Sector text: N (the number of postcodes) in decimal, "~", then five columns
// of N items each, every item ended by "~", in this order and width:
//   unit letters 2, eastings 7, northings 7, latitudes 9, longitudes 9.
// Each column uses the trailing-characters coding: a running value of
// kRunningWidth spaces; an item's characters overwrite the running value from
// its last position backwards (first character last), and the entry is the
// running value's last <width> characters. Entries are right-aligned values;
// the reader strips their leading spaces.
//
// Only layout lives here; the reader is auxdata/grid1m, the writer
// databuild/grid1m_writer.
#ifndef QEN_AUXDATA_GRID1M_FORMAT_H_
#define QEN_AUXDATA_GRID1M_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace qen::grid1m_format {

inline constexpr char kFileName[] = "grids1m.orv";

// Header field offsets.
inline constexpr std::size_t kSectorsSizeAt = 0;     // u32
inline constexpr std::size_t kDataSizeAt = 4;        // u32, not interpreted
inline constexpr std::size_t kSectorsAt = 8;         // u16: number of sector lines
inline constexpr std::size_t kDataRevisionAt = 10;   // u16, not interpreted
inline constexpr std::size_t kIndexRevisionAt = 12;  // u16, not interpreted
inline constexpr std::size_t kBuildNoAt = 14;        // u16, not interpreted
inline constexpr std::size_t kHeaderSize = 16;

// Sector table lines.
inline constexpr std::size_t kMaxLineChars = 30;  // line feed included
inline constexpr char kSeparator = '~';
inline constexpr std::size_t kSectorCodeChars = 6;

// Item separator of the sector text.
inline constexpr char kItemEnd = '~';

// The five columns of a sector text, in stored order.
enum Column : int { kUnit = 0, kEasting, kNorthing, kLatitude, kLongitude };
inline constexpr std::size_t kColumnCount = 5;
inline constexpr std::array<std::size_t, kColumnCount> kColumnWidth = {2, 7, 7, 9, 9};

// Width of the running value of the trailing-characters coding; an item
// writes at most this many characters.
inline constexpr std::size_t kRunningWidth = 31;

// Width of the value fields of the caller's record.
inline constexpr std::size_t kValueFieldWidth = 10;

// Position of the data area.
constexpr std::uint64_t DataStart(std::uint32_t sectorsSize) {
  return kHeaderSize + static_cast<std::uint64_t>(sectorsSize);
}

}  // namespace qen::grid1m_format

#endif  // QEN_AUXDATA_GRID1M_FORMAT_H_
