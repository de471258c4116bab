// On-disk layout of the UDPRN index file ("qenudprn.orv", or "udprn.orv").
//
// All integers are little-endian. The file is, from offset 0:
//
//   header         24 bytes (below)
//   sector offsets sectorOffsetsSize bytes: one u32 per sector of the main
//                  data file, in sector-number order, each the offset of the
//                  sector's text within the data area
//   data area      dataSize bytes: per sector, plain (not block-packed) item
//                  text: a number item D (the sector's delivery points), then
//                  a relative array item of the D UDPRNs in address order.
//                  A sector's text runs from its offset to the next sector's
//                  offset (the last one to the end of the data area).
//   index-index    indexIndexSize bytes of 6-byte records: u16 high part
//                  (UDPRN / 65,536), u32 byte offset of the high part's first
//                  record within the index
//   index          indexSize bytes of 4-byte records: u16 high part, u16
//                  sector number; the records of one high part are
//                  consecutive and name every sector holding a UDPRN of that
//                  high part
//
// The addresses of a sector are numbered from 0 in the order of the sector's
// postcode occurrences and, within one, of its address record numbers; an
// occurrence with 0 delivery points (a large user) takes one number.
//
// Only layout lives here; the reader is auxdata/udprn, the writer
// databuild/udprn_writer.
#ifndef QEN_AUXDATA_UDPRN_FORMAT_H_
#define QEN_AUXDATA_UDPRN_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace qen::udprn_format {

// Header field offsets.
inline constexpr std::size_t kSectorOffsetsSizeAt = 0;  // u32
inline constexpr std::size_t kDataSizeAt = 4;           // u32
inline constexpr std::size_t kIndexIndexSizeAt = 8;     // u32
inline constexpr std::size_t kIndexSizeAt = 12;         // u32
inline constexpr std::size_t kMaxUdprnsAt = 16;         // u16, not interpreted
inline constexpr std::size_t kDataRevisionAt = 18;      // u16, not interpreted
inline constexpr std::size_t kIndexRevisionAt = 20;     // u16, not interpreted
inline constexpr std::size_t kBuildNoAt = 22;           // u16, not interpreted
inline constexpr std::size_t kHeaderSize = 24;

inline constexpr std::size_t kSectorOffsetSize = 4;

// Index-index record: high part, then the offset of its first index record.
inline constexpr std::size_t kIndexIndexRecordSize = 6;
inline constexpr std::size_t kIndexIndexHighAt = 0;    // u16
inline constexpr std::size_t kIndexIndexOffsetAt = 2;  // u32

// Index record: high part, then a sector number.
inline constexpr std::size_t kIndexRecordSize = 4;
inline constexpr std::size_t kIndexHighAt = 0;    // u16
inline constexpr std::size_t kIndexSectorAt = 2;  // u16

// The high part of a UDPRN is UDPRN >> kHighShift (UDPRN / 65,536).
inline constexpr unsigned kHighShift = 16;

// A UDPRN is written as 8 decimal digits with leading zeros.
inline constexpr std::size_t kUdprnDigits = 8;
inline constexpr std::uint32_t kMaxUdprn = 99999999;

constexpr std::uint32_t HighPart(std::uint32_t udprn) { return udprn >> kHighShift; }

// Position of the data area, the index-index and the index in the file.
constexpr std::uint64_t DataStart(std::uint32_t sectorOffsetsSize) {
  return kHeaderSize + static_cast<std::uint64_t>(sectorOffsetsSize);
}
constexpr std::uint64_t IndexIndexStart(std::uint32_t sectorOffsetsSize, std::uint32_t dataSize) {
  return DataStart(sectorOffsetsSize) + dataSize;
}
constexpr std::uint64_t IndexStart(std::uint32_t sectorOffsetsSize, std::uint32_t dataSize,
                                   std::uint32_t indexIndexSize) {
  return IndexIndexStart(sectorOffsetsSize, dataSize) + indexIndexSize;
}

static_assert(HighPart(20381001) == 310);

}  // namespace qen::udprn_format

#endif  // QEN_AUXDATA_UDPRN_FORMAT_H_
