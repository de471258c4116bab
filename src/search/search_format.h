// On-disk layout of the search index: the metaphone key blocks, the index
// entries with their sector records, the front-coded text list, the STD
// (dialling code) index and the letter-triple tables of the add-on file.
//
// The regions themselves, their order in the index file and the sizes of
// their fixed records are in runtime/index_format.h; this header adds what
// the search reader (search/search_index) and the data build's writer
// (databuild/search_index_writer) must agree on inside those regions. All
// integers are little-endian.
#ifndef QEN_SEARCH_SEARCH_FORMAT_H_
#define QEN_SEARCH_SEARCH_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "runtime/index_format.h"

namespace qen {

// Field types of search terms and index sector records. Sets of types are
// 32-bit masks with bit (1 << type).
enum recType : int {
  orgType = 0,
  buildingType = 1,
  subBuildingType = 2,
  streetType = 3,
  depStreetType = 4,
  depLocType = 5,
  dblDepLocType = 6,
  townType = 7,
  countyType = 8,
  countyAbbrType = 9,
  aliasLocalityType = 10,
};
inline constexpr int kRecTypeCount = 11;

constexpr std::uint32_t TypeBit(recType t) { return std::uint32_t{1} << static_cast<int>(t); }

// Common type sets.
inline constexpr std::uint32_t kOrgTypes = 0x1;
inline constexpr std::uint32_t kBuildingTypes = 0x6;    // building, sub-building
inline constexpr std::uint32_t kStreetTypes = 0x18;     // street, dependent street
inline constexpr std::uint32_t kLocalityTypes = 0x460;  // dep. locality, dbl. dep. locality, alias
inline constexpr std::uint32_t kTownTypes = 0x80;
inline constexpr std::uint32_t kCountyTypes = 0x300;  // county, county abbreviation
inline constexpr std::uint32_t kAllTypes = 0x7FF;

namespace search_format {

namespace ixf = qen::index_format;

// ---------------------------------------------------------------------------
// Metaphone key blocks.
//
// Top index (region kIii, 7-byte records): the first kTopKeyChars characters
// of the keys of a block (NUL-padded) and the offset in region kIi of the
// block's first record. In key order; several blocks may share a prefix.
//
// Index-index (region kIi, 9-byte records, one per distinct key, in key
// order): characters 4 to 8 of the key (NUL-padded) and the offset in region
// kI of the key's first entry. A key's entries end where the next record's
// entries begin; the last key's at the end of region kI.
inline constexpr std::size_t kKeyChars = 8;     // longest key
inline constexpr std::size_t kTopKeyChars = 3;  // held by the top index
inline constexpr std::size_t kIiKeyChars = 5;   // held by the index-index
static_assert(kTopKeyChars + kIiKeyChars == kKeyChars);
static_assert(ixf::RecordSize(ixf::Region::kIii) == kTopKeyChars + 4);
static_assert(ixf::RecordSize(ixf::Region::kIi) == kIiKeyChars + 4);

// The writer ends both tables with a record whose key sorts above every key
// (keys hold only B F H J K L M N P R S T W X Y, the vowels and 0): top key
// "ZZZ", index-index key "ZZZZZ", its offset the size of region kI.
inline constexpr char kSentinelKeyChar = 'Z';

// Highest number of index-index records the writer puts in one block.
inline constexpr std::size_t kWriterBlockRecords = 32;

// ---------------------------------------------------------------------------
// Index entries (region kI): for each key in turn, its entries; an entry is a
// signed 32-bit text position (see the text list) and one or more sector
// records, the last one flagged.
using ixf::kEntryTextPosSize;
using ixf::kExtraWordsMask;
using ixf::kExtraWordsShift;
using ixf::kLastSectorRec;
using ixf::kPostcodeNoMask;
using ixf::kSectorNoMask;
using ixf::kSectorRecExtraWord;
using ixf::kSectorRecSize;
using ixf::kTypeMask;
using ixf::kTypeShift;
inline constexpr std::uint32_t kMaxExtraWords = 3;
// Longest sector record with its extra words.
inline constexpr std::uint32_t kMaxSectorRecBytes = kSectorRecSize + kMaxExtraWords * kSectorRecExtraWord;

constexpr std::uint16_t TypeAndPostcodeNo(recType type, std::uint32_t extraWords, std::uint32_t no) {
  return static_cast<std::uint16_t>((static_cast<std::uint32_t>(type) << kTypeShift) |
                                    ((extraWords & kExtraWordsMask) << kExtraWordsShift) |
                                    (no & kPostcodeNoMask));
}

// Bits 0-8 of a record: for organisation, building and sub-building records
// the postcode's position in the sector's postcode list (0 to 399); for
// street and dependent-street records the street item number within the
// sector; 0 for the other types.
inline constexpr std::uint32_t kMaxPostcodePositions = 400;
inline constexpr std::uint32_t kMaxStreetNumber = kPostcodeNoMask;  // 511
// Highest sector number a record can hold (15 bits).
inline constexpr std::uint32_t kMaxRecordSector = kSectorNoMask;

// Street and dependent-street records carry one extra word: the range of
// postcode positions that can hold the street, in units of two: positions
// from 2 x (low byte) up to, not including, 2 x (high byte).
inline constexpr std::uint32_t kStreetRangeUnit = 2;
constexpr std::uint16_t StreetRangeWord(std::uint32_t firstPosition, std::uint32_t lastPosition) {
  const std::uint32_t low = firstPosition / kStreetRangeUnit;
  const std::uint32_t high = lastPosition / kStreetRangeUnit + 1;
  return static_cast<std::uint16_t>((high << 8) | (low & 0xFF));
}
constexpr std::uint32_t StreetRangeFirst(std::uint16_t word) { return (word & 0xFFu) * kStreetRangeUnit; }
constexpr std::uint32_t StreetRangeEnd(std::uint16_t word) { return (word >> 8) * kStreetRangeUnit; }
static_assert(StreetRangeWord(0, 399) == 0xC800);
static_assert(StreetRangeEnd(StreetRangeWord(7, 7)) == 8 && StreetRangeFirst(StreetRangeWord(7, 7)) == 6);

// ---------------------------------------------------------------------------
// Text list.
//
// Index data (region kId): text lines in ascending byte order of the texts,
// each ending in a newline and at most kMaxIdLine bytes long, the newline
// included. A line that begins with a space holds a full text after the
// space; a line that begins with a decimal digit holds n, an optional "+"
// and a tail: the first n characters of the previous line's text followed by
// the tail; any other line holds a full text. A full-text line starts a
// group. A text's position is (offset of its group's full-text line in
// kId) x kTextPosGroupScale + (number of lines of the group before it).
//
// Index-data index (region kIdi, 8-byte records, in text order): the first 4
// characters of a group's full text (NUL-padded) and the offset of the
// group's line in kId.
// Index-data index-index (region kIdii, 6-byte records): a first character
// (then NUL) and the offset in kIdi of the first record whose text begins
// with it.
using ixf::kMaxIdLine;
using ixf::kTextPosGroupScale;
inline constexpr std::size_t kMaxTextChars = 99;  // a rebuilt text is shorter than 100
inline constexpr std::size_t kIdiKeyChars = 4;
inline constexpr char kLineEnd = '\n';
inline constexpr char kFullTextMark = ' ';
inline constexpr char kFrontCodeSeparator = '+';
// Lines of a group (so that the line number fits the position's low 4 bits).
inline constexpr std::size_t kMaxGroupLines = 16;
static_assert(kMaxGroupLines == static_cast<std::size_t>(kTextPosGroupScale));
// Section kId must stay below this many bytes for text positions to fit in a
// signed 32-bit number.
inline constexpr std::uint64_t kMaxIdBytes = (std::uint64_t{1} << 31) / kTextPosGroupScale;
// The writer ends region kIdi with a record whose key sorts above every text
// (texts hold only A-Z and 0-9) and whose offset is the size of region kId.
inline constexpr char kIdiSentinelChar = '\xFF';

// Text-position range of a search that has no text (phonetic-only terms).
inline constexpr std::int32_t kNoDataLimit = 999999999;

// ---------------------------------------------------------------------------
// STD index (region kStd, 6-byte records sorted by code then sector): the
// dialling code as a number (its leading 0 dropped) and a sector number.
// STD index-index (region kStdi, 8-byte records): the code of a block's first
// record and the offset of the block in kStd. The writer ends kStd with a
// record of code kStdSentinelCode (sector 0), which stops every scan.
inline constexpr std::uint32_t kStdSentinelCode = 0x7FFFFFFF;
inline constexpr std::size_t kStdBlockRecords = 64;

// ---------------------------------------------------------------------------
// Letter-triple tables (add-on file; file layout in runtime/index_format.h).
//
// Transform: kTransformEntries unsigned 16-bit entries; entry
// index_format::TransformIndex(a, b, c) is the bit that stands for the
// upper-case triple abc in a sector's triple bitmap. The entries past the
// last triple are written as 0.
inline constexpr std::uint32_t kTripleCount = 26 * 26 * 26;  // 17,576
inline constexpr std::uint32_t kTransformEntries = ixf::kTransformSize / ixf::kTransformEntrySize;
static_assert(kTransformEntries >= kTripleCount);
using ixf::kTripleBitmapBytes;
static_assert(kTripleBitmapBytes * 8 == kTripleCount);
// A compressed mask is at most one bitmap long.
inline constexpr std::uint32_t kMaxCompressedMask = kTripleBitmapBytes;

// Compressed mask: a sequence of commands, each a variable-length number
// (last-marked, as decode/item_stream's vlNumberToLong reads them), with
// their operands. The position starts at 0 for each command 1 to 4 and
// moves only by the deltas.
enum MaskCommand : std::uint32_t {
  kMaskEnd = 0,             // end of the mask
  kMaskFfRuns = 1,          // (count, delta)..., count 0: position += delta; count bytes of 0xFF
  kMaskBits = 2,            // delta..., 0: position += delta - 1; set that bit
  kMaskLiterals = 3,        // (delta, bytes, NUL)..., delta 0: position += delta - 1; copy bytes
  kMaskBytes = 4,           // (delta, byte)..., delta 0: position += delta - 1; store the byte
  kMaskFirstSingleBit = 5,  // n >= 5: set bit n - 5
};

// Field types of each table, by table number (index_format::TripleTable).
inline constexpr std::size_t kTripleTables = 6;
inline constexpr std::array<std::uint32_t, kTripleTables> kTripleTableTypes = {
    kStreetTypes,    // 0: street, dependent street
    kLocalityTypes,  // 1: dependent locality, double dependent locality, alias locality
    kTownTypes,      // 2: town
    kCountyTypes,    // 3: county, county abbreviation
    kOrgTypes,       // 4: organisation
    kBuildingTypes,  // 5: building, sub-building
};
// The order in which a substring search takes the tables.
inline constexpr std::array<std::size_t, kTripleTables> kTripleLookupOrder = {4, 5, 0, 1, 2, 3};

// Table number of a field type.
constexpr std::size_t TripleTableOf(recType t) {
  for (std::size_t k = 0; k < kTripleTables; ++k) {
    if (kTripleTableTypes[k] & TypeBit(t)) return k;
  }
  return 0;  // not reached: every type belongs to a table
}

}  // namespace search_format
}  // namespace qen

#endif  // QEN_SEARCH_SEARCH_FORMAT_H_
