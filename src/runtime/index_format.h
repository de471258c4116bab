// On-disk layout of the index file ("qenmari.orv"), the SOA file ("soa.orv")
// and the add-on file of letter-triple tables ("qenmaro.orv").
//
// Only layout lives here (offsets, widths, record sizes, region order); the
// reader (runtime, search) and the writers (data build) share it. All
// integers are little-endian.
#ifndef QEN_RUNTIME_INDEX_FORMAT_H_
#define QEN_RUNTIME_INDEX_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace qen::index_format {

// A fixed-width field of a record or header: its byte offset and width.
struct Field {
  std::uint32_t offset;
  std::uint32_t width;
  constexpr std::uint32_t end() const { return offset + width; }
};

// ---------------------------------------------------------------------------
// Index file regions.
//
// The file is the regions below, from offset 0, in this order, with no gaps;
// each region's length is a field of the header and its start is the sum of
// the lengths before it. The 86-byte header follows the last region and ends
// the file.
enum class Region : int {
  kStd = 0,       // STD index
  kStdi,          // STD index-index
  kSi,            // sector index (one record more than there are sectors)
  kSii,           // sector index-index
  kI,             // metaphone index (index entries)
  kIi,            // metaphone index-index
  kIii,           // metaphone top index
  kIiii,          // not read by the engine
  kId,            // index data (front-coded text lines)
  kIdi,           // index-data index
  kIdii,          // index-data index-index
  kCensusTable,   // census code table (text)
  kGridRefIndex,  // sector centres and radii
};
inline constexpr std::size_t kRegionCount = 13;

// Regions in file order (the enumeration's own order).
inline constexpr std::array<Region, kRegionCount> kFileOrder = {
    Region::kStd,  Region::kStdi,        Region::kSi,          Region::kSii, Region::kI,
    Region::kIi,   Region::kIii,         Region::kIiii,        Region::kId,  Region::kIdi,
    Region::kIdii, Region::kCensusTable, Region::kGridRefIndex};

constexpr std::size_t RegionIndex(Region r) { return static_cast<std::size_t>(r); }

// Size of one fixed record of each region, 0 for a region of variable-size
// entries or text (kI, kIiii, kId, kCensusTable).
inline constexpr std::array<std::uint32_t, kRegionCount> kRecordSize = {
    6,   // kStd
    8,   // kStdi
    10,  // kSi
    6,   // kSii
    0,   // kI
    9,   // kIi
    7,   // kIii
    0,   // kIiii
    0,   // kId
    8,   // kIdi
    6,   // kIdii
    0,   // kCensusTable
    12,  // kGridRefIndex
};

constexpr std::uint32_t RecordSize(Region r) { return kRecordSize[RegionIndex(r)]; }

// ---------------------------------------------------------------------------
// Index header: the last 86 bytes of the index file.
inline constexpr std::uint32_t kHeaderSize = 86;

inline constexpr Field kHeaderBuild{0, 2};                 // identifies the data build; not interpreted
inline constexpr Field kHeaderUninterpreted{2, 16};        // not interpreted
inline constexpr Field kHeaderBuildFlag{18, 1};            // see kBuildFlagExtraAddress
inline constexpr Field kHeaderNotUsed{19, 15};             // reserved
inline constexpr std::uint32_t kHeaderLengthsOffset = 34;  // first of 13 unsigned 32-bit lengths
inline constexpr std::uint32_t kHeaderLengthWidth = 4;

// buildflag bit 0: every sector of the main data file carries an
// extra-address block.
inline constexpr std::uint8_t kBuildFlagExtraAddress = 0x01;

// The thirteen region lengths in header order (which is NOT file order):
// gridSize, censusTableSize, stdSize, stdiSize, siSize, siiSize, iSize,
// iiSize, iiiSize, iiiiSize, idSize, idiSize, idiiSize.
inline constexpr std::array<Region, kRegionCount> kHeaderLengthOrder = {
    Region::kGridRefIndex, Region::kCensusTable, Region::kStd, Region::kStdi, Region::kSi,
    Region::kSii,          Region::kI,           Region::kIi,  Region::kIii,  Region::kIiii,
    Region::kId,           Region::kIdi,         Region::kIdii};

// Offset within the header of the length field of region r.
constexpr std::uint32_t HeaderLengthOffset(Region r) {
  for (std::size_t k = 0; k < kRegionCount; ++k) {
    if (kHeaderLengthOrder[k] == r) {
      return kHeaderLengthsOffset + static_cast<std::uint32_t>(k) * kHeaderLengthWidth;
    }
  }
  return 0;  // not reached: every region has a length field
}

static_assert(HeaderLengthOffset(Region::kGridRefIndex) == 34);
static_assert(HeaderLengthOffset(Region::kCensusTable) == 38);
static_assert(HeaderLengthOffset(Region::kStd) == 42);
static_assert(HeaderLengthOffset(Region::kSi) == 50);
static_assert(HeaderLengthOffset(Region::kIdii) == 82);
static_assert(HeaderLengthOffset(Region::kIdii) + kHeaderLengthWidth == kHeaderSize);

// ---------------------------------------------------------------------------
// Records of the fixed-record regions.

// STD index: dialling code as a number, sector number.
inline constexpr Field kStdCode{0, 4};
inline constexpr Field kStdSector{4, 2};
// STD index-index: dialling code, offset of its first record in the STD index.
inline constexpr Field kStdiCode{0, 4};
inline constexpr Field kStdiOffset{4, 4};
// Sector index: 6-character sector code, offset of the sector's first block in
// the main data file. The region holds one record more than there are
// sectors; that last record is not loaded.
inline constexpr Field kSiSector{0, 6};
inline constexpr Field kSiLoc{6, 4};
// Sector index-index: 2-character key, offset within the sector index. Only
// the first record's offset is used, to find the first sector record.
inline constexpr Field kSiiKey{0, 2};
inline constexpr Field kSiiLoc{2, 4};
// Metaphone index-index: characters 4-8 of the key (NUL-padded), offset of the
// key's first entry in the metaphone index.
inline constexpr Field kIiEndMetaphone{0, 5};
inline constexpr Field kIiFileloc{5, 4};
// Metaphone top index: first 3 characters of a block's keys, offset of the
// block's first record in the metaphone index-index.
inline constexpr Field kIiiStartMetaphone{0, 3};
inline constexpr Field kIiiFileloc{3, 4};
// Index-data index: first 4 characters of a text (NUL-padded), offset in the
// index data of a line from which such texts are read.
inline constexpr Field kIdiIndex{0, 4};
inline constexpr Field kIdiPos{4, 4};
// Index-data index-index: 2-character key (first character used), offset in
// the index-data index.
inline constexpr Field kIdiiIndex{0, 2};
inline constexpr Field kIdiiPos{2, 4};
// Sector centres: signed centre easting, northing and radius, one record per
// sector in sector-index order.
inline constexpr Field kGridCentreE{0, 4};
inline constexpr Field kGridCentreN{4, 4};
inline constexpr Field kGridRadius{8, 4};

// The census table and the sector centres are loaded only from an index whose
// index-data index-index (kIdii) is not empty.

// Sector numbers are held in 16 bits.
inline constexpr std::uint32_t kMaxSectors = 0xFFFF;

// ---------------------------------------------------------------------------
// Metaphone index entries (region kI): a signed 32-bit text position followed
// by one or more sector records, the last one flagged.
inline constexpr std::uint32_t kEntryTextPosSize = 4;
inline constexpr std::uint32_t kSectorRecSize = 4;       // without its extra words
inline constexpr std::uint32_t kSectorRecExtraWord = 2;  // each extra word
inline constexpr Field kSectorRecTypeAndPostcodeNo{0, 2};
inline constexpr Field kSectorRecSector{2, 2};
// Bits of typeAndPostcodeNo.
inline constexpr unsigned kTypeShift = 11;  // bits 11-15: field type
inline constexpr std::uint16_t kTypeMask = 0x1F;
inline constexpr unsigned kExtraWordsShift = 9;  // bits 9-10: number of extra words (0-3)
inline constexpr std::uint16_t kExtraWordsMask = 0x03;
inline constexpr std::uint16_t kPostcodeNoMask = 0x01FF;  // bits 0-8
// Bits of the sector field.
inline constexpr std::uint16_t kSectorNoMask = 0x7FFF;   // bits 0-14
inline constexpr std::uint16_t kLastSectorRec = 0x8000;  // bit 15

// Index data (region kId): text lines ending in a newline, at most
// kMaxIdLine bytes each. A text position is (offset of the group's full-text
// line within kId) * kTextPosGroupScale + (front-coded lines since it).
inline constexpr std::uint32_t kMaxIdLine = 99;
inline constexpr std::int32_t kTextPosGroupScale = 16;

// ---------------------------------------------------------------------------
// SOA file header, at the start of the SOA file. The offset table follows at
// kSoaOffsetsStart, one entry per sector in sector-number order: the offset
// of the sector's SOA block from the end of the table. The SOA alphabet is the
// file's last 64 bytes (see block_format.h).
inline constexpr Field kSoaSectorOffsetsSize{0, 4};  // signed: length of the offset table
inline constexpr Field kSoaDataSize{4, 4};           // signed: length of the block area
inline constexpr Field kSoaDataRevision{8, 2};       // signed 16-bit
inline constexpr Field kSoaIndexRevision{10, 2};     // signed 16-bit
inline constexpr Field kSoaBuildNo{12, 2};           // signed 16-bit
inline constexpr std::uint32_t kSoaHeaderSize = 14;
inline constexpr std::uint32_t kSoaOffsetsStart = kSoaHeaderSize;
inline constexpr std::uint32_t kSoaOffsetEntrySize = 4;

// ---------------------------------------------------------------------------
// Add-on file of letter-triple tables.
//
//   offset 0: unsigned 32-bit number of tables T (at most kMaxTripleTables)
//   then per table: unsigned 32-bit M (sectors covered), the transform
//     (kTransformSize bytes), the mask offset table ((M + 2) * 4 bytes)
//   then per table: its compressed masks; mask k runs from offset entry k to
//     entry k + 1, measured from the start of the table's mask area; entry M
//     is the end of the area.
inline constexpr std::uint32_t kTripleCountSize = 4;
inline constexpr std::uint32_t kMaxTripleTables = 10;
inline constexpr std::uint32_t kTripleSectorsSize = 4;
inline constexpr std::uint32_t kTransformSize = 35156;
inline constexpr std::uint32_t kTransformEntrySize = 2;  // unsigned 16-bit bit numbers
inline constexpr std::uint32_t kTripleOffsetEntrySize = 4;
constexpr std::uint32_t TripleOffsetTableSize(std::uint32_t sectors) {
  return (sectors + 2) * kTripleOffsetEntrySize;
}
// The reader keeps the offset table's size in 16 bits, so a table covers at
// most this many sectors.
inline constexpr std::uint32_t kMaxTripleSectors = 0xFFFF / kTripleOffsetEntrySize - 2;  // 16,381
static_assert(TripleOffsetTableSize(kMaxTripleSectors) <= 0xFFFF);
// Transform index of the upper-case letter triple a b c.
constexpr std::uint32_t TransformIndex(char a, char b, char c) {
  return static_cast<std::uint32_t>(a - 'A') * 676 + static_cast<std::uint32_t>(b - 'A') * 26 +
         static_cast<std::uint32_t>(c - 'A');
}
// A sector's triple bitmap: one bit per possible letter triple.
inline constexpr std::uint32_t kTripleBitmapBytes = 2197;  // 17,576 bits
// Table numbers by field group.
enum class TripleTable : std::uint32_t {
  kStreet = 0,    // street and dependent street
  kLocality = 1,  // dependent locality, double dependent locality, alias locality
  kTown = 2,
  kCounty = 3,  // county and county abbreviation
  kOrganisation = 4,
  kBuilding = 5,  // building and sub-building
};

}  // namespace qen::index_format

#endif  // QEN_RUNTIME_INDEX_FORMAT_H_
