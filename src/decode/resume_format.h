// Layout of the resume-point file, a derived file beside a main data file
// (qenmar.orv -> qenmar.resume, wqenmar.orv -> wqenmar.resume).
//
// For every sector of the main file it holds where the decoding of the
// per-postcode arrays, the address-slice offsets, the default grid set and
// the two small-area code lists stands before every `spacing`-th postcode,
// with the running facts a lookup needs from before it (the largest unit
// number, the number of addresses), so that a lookup can start decoding
// near its postcode. It is optional: the engine uses it only when its header matches
// the main file it was made from, and works without it otherwise.
//
// All numbers little-endian. Header (kHeaderBytes):
//    0  magic, 8 characters (kMagic)
//    8  u32 version (kVersion)
//   12  u32 spacing: postcodes from one resume point to the next
//   16  u64 size in bytes of the main data file
//   24  u32 CRC-32 of the sector index (see kSectorIndexEntryBytes)
//   28  u32 S, the number of sectors
//   32  u32 CRC-32 of the offset table
//   36  u32 CRC-32 of bytes 0 to 35
//   40  offset table: S + 1 u32, the offset from the start of the file of
//       each sector's record; entry S is the size of the file. Offsets never
//       decrease; a sector whose record is empty has no resume points.
// Record of a sector: u32 CRC-32 of the body, then the body:
//   varint N (postcodes of the sector), varint P (resume points, point j
//   standing before postcode q = (j + 1) * spacing), varint array mask
//   (bit i: the states of lazily decoded array i, in its order, are held;
//   an array of at most kShortItemChars characters has none), varint grid
//   flags (kGridSection, kCoordinateSection), varint more flags
//   (kAddressOffsets, kExtraOffsets, kSoaLowerContext, kSoaMiddleContext);
//   then for each point, for each array of the mask in ascending order:
//     varint (offset step << 1 | extra), where the offset step is the
//       item offset less the offset at the point before (0 at the first);
//     when extra: varint run entries still owed, varint (difference XOR
//       value);
//     varint value (the last entry's value);
//     for the unit numbers: varint zigzag of (the largest unit number
//       before q less the unit number before q, as 16-bit numbers);
//     for the delivery points: varint step of the number of addresses
//       before q (from the point before, 0 at the first);
//   then, with kGridSection: varint grid offset step, varint owed empty
//   items, the running easting and northing (kGridWidth characters each);
//   with kCoordinateSection as well: varint coordinate offset step, varint
//   owed empty items, the running latitude and longitude (kLatLongWidth
//   characters each);
//   then with kAddressOffsets, and after it with kExtraOffsets, the state of
//   that item of slice lengths (as an array's, above) and varint step of
//   the slice offset at q (blocks 3 and 5);
//   then with kSoaLowerContext, and after it with kSoaMiddleContext, where
//   that context's decoding stands before value q: varint (offset step of
//   the value's item from the first value's << 1 | escape space removed
//   from the value before), varint owed empty items, and value q - 1 in its
//   stored form as a prefixed text of at most kMaxContextChars characters.
// A prefixed text is coded against the same text at the point before (none
// at the first point): varint S, the number of its first characters that
// are the same, then (for a fixed width w) the other w - S characters, or
// (for a text of its own length) varint R and the other R characters.
// A zigzag number is 2v for v >= 0 and -2v - 1 for v < 0.
// A varint is 7 bits a byte, least significant group first, the top bit set
// on every byte but the last; at most 5 bytes, 32 bits.
#ifndef QEN_DECODE_RESUME_FORMAT_H_
#define QEN_DECODE_RESUME_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decode/grid_format.h"

namespace qen::resume_format {

inline constexpr std::array<char, 8> kMagic = {'Q', 'E', 'N', 'R', 'E', 'S', 'U', 'M'};
inline constexpr std::uint32_t kVersion = 4;

// The main data files, standard and Welsh, that resume points are made for.
inline constexpr std::array<std::string_view, 2> kMainFileNames = {"qenmar.orv", "wqenmar.orv"};

// The main file's extension and the derived file's, which replaces it.
inline constexpr std::string_view kMainExtension = ".orv";
inline constexpr std::string_view kExtension = ".resume";

inline constexpr std::size_t kMagicAt = 0;
inline constexpr std::size_t kVersionAt = 8;
inline constexpr std::size_t kSpacingAt = 12;
inline constexpr std::size_t kMainSizeAt = 16;
inline constexpr std::size_t kSectorIndexCrcAt = 24;
inline constexpr std::size_t kSectorCountAt = 28;
inline constexpr std::size_t kTableCrcAt = 32;
inline constexpr std::size_t kHeaderCrcAt = 36;
inline constexpr std::size_t kHeaderBytes = 40;
inline constexpr std::size_t kOffsetBytes = 4;
inline constexpr std::size_t kRecordCrcBytes = 4;

// Each sector index entry enters the checksum as its 6 code characters
// followed by its offset as u32.
inline constexpr std::size_t kSectorIndexEntryBytes = 10;

// Spacing: at least 1; the default, chosen by measurement on country-sized
// data (size against speed).
inline constexpr std::uint32_t kMinSpacing = 1;
inline constexpr std::uint32_t kMaxSpacing = 400;
inline constexpr std::uint32_t kDefaultSpacing = 48;

// Grid flags of a record.
inline constexpr std::uint32_t kGridSection = 1;
inline constexpr std::uint32_t kCoordinateSection = 2;

// More flags of a record.
inline constexpr std::uint32_t kAddressOffsets = 1;
inline constexpr std::uint32_t kExtraOffsets = 2;
inline constexpr std::uint32_t kSoaLowerContext = 4;
inline constexpr std::uint32_t kSoaMiddleContext = 8;
inline constexpr std::uint32_t kMoreFlags = 15;

// The longest stored value of a context a record holds.
inline constexpr std::uint32_t kMaxContextChars = 255;

// Items of at most this many characters get no states: decoding them from
// their start costs about as much as resuming.
inline constexpr std::size_t kShortItemChars = 16;

inline constexpr unsigned kVarintGroupBits = 7;
inline constexpr std::uint8_t kVarintMore = 0x80;
inline constexpr std::size_t kVarintMaxBytes = 5;

}  // namespace qen::resume_format

#endif  // QEN_DECODE_RESUME_FORMAT_H_
