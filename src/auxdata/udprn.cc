#include "auxdata/udprn.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "auxdata/auxdata_state.h"
#include "decode/item_stream.h"
#include "decode/sector.h"
#include "runtime/dataset.h"
#include "runtime/endian.h"
#include "runtime/files.h"

namespace qen {
namespace {

namespace fmt = qen::udprn_format;

// Location codes of the slot-4 calls.
enum : int {
  // The codes count up from 5101, so one inserted in the middle renumbers all that follow it.
  kLocHeader = 5101,
  kLocOffsets,
  kLocSkipData,
  kLocIndexIndex,
  kLocClose,
  kLocSectorSeek,
  kLocSectorRead,
  kLocIndexSeek,
  kLocIndexRead,
  kLocSize,
};

// Reads n bytes from slot 4 at its position, in pieces the slot layer accepts.
bool ReadBytes(std::uint8_t* dest, std::size_t n, int lineno, OpenedRecord& dst) {
  while (n > 0) {
    const std::size_t piece = std::min<std::size_t>(n, block_format::kMaxReadBytes);
    if (!fileRead(kUdprnSlot, dest, piece, lineno, dst)) return false;
    dest += piece;
    n -= piece;
  }
  return true;
}

// Reads the n bytes at `offset` of slot 4 with positioned reads, in pieces
// the slot layer accepts.
bool ReadBytesAt(std::uint8_t* dest, std::size_t n, std::int64_t offset, int lineno, OpenedRecord& dst) {
  while (n > 0) {
    const std::size_t piece = std::min<std::size_t>(n, block_format::kMaxReadBytes);
    if (!fileReadAt(kUdprnSlot, dest, piece, offset, lineno, dst)) return false;
    dest += piece;
    offset += static_cast<std::int64_t>(piece);
    n -= piece;
  }
  return true;
}

void ClearTables(udprnFileData& u) {
  u.loaded = false;
  u.header = {};
  u.indexIndex.clear();
  u.sectorOffsets.clear();
  u.udprnSectorNo = -1;
  u.udprnData.clear();
  u.dpsCount = 0;
  u.listText = {};
  u.indexHeld = false;
  u.index.clear();
  u.sectorRanges.clear();
}

// Number of the sector whose addresses are current.
std::int32_t CurrentSectorNo(const dsThread& dst) { return dst.sector ? dst.sector->sectorNo : dst.sectorNo; }

// Records the span [low, high] of the UDPRNs just decoded for sector s (an
// empty list: low above high).
void NoteRange(udprnFileData& u, std::int32_t s, std::uint32_t low, std::uint32_t high) {
  if (u.sectorRanges.size() != u.sectorOffsets.size()) u.sectorRanges.assign(u.sectorOffsets.size(), {});
  udprnFileData::udprnRange& r = u.sectorRanges[static_cast<std::size_t>(s)];
  r.known = true;
  r.low = low;
  r.high = high;
}

// False when sector s's list is known, from an earlier decode, not to hold
// udprnNo.
bool MayHold(const udprnFileData& u, std::int32_t s, std::uint32_t udprnNo) {
  // Anything not yet known answers true, so a sector is skipped only on evidence. With a known
  // list of 98, 105 and 240, the number 300 is ruled out, while 150 lies in the span and still
  // needs the search.
  if (static_cast<std::size_t>(s) >= u.sectorRanges.size()) return true;
  const udprnFileData::udprnRange& r = u.sectorRanges[static_cast<std::size_t>(s)];
  return !r.known || (udprnNo >= r.low && udprnNo <= r.high);
}

// Reads the whole index into memory once; false (records then read one at
// a time) when it cannot be read or held.
bool HoldIndex(udprnFileData& u, OpenedRecord& dst) {
  if (u.indexHeld) return true;
  const std::uint64_t start =
      fmt::IndexStart(u.header.sectorOffsetsSize, u.header.dataSize, u.header.indexIndexSize);
  try {
    std::vector<std::uint8_t> bytes(u.header.indexSize);
    if (!fileSeek(kUdprnSlot, static_cast<std::int64_t>(start), kSeekStart, kLocIndexSeek, dst) ||
        !ReadBytes(bytes.data(), bytes.size(), kLocIndexRead, dst))
      return false;
    u.index = std::move(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  u.indexHeld = true;
  return true;
}

// The index record at byte offset pos within the index.
bool IndexRecord(udprnFileData& u, std::uint64_t pos, std::uint8_t (&rec)[fmt::kIndexRecordSize],
                 OpenedRecord& dst) {
  if (u.indexHeld) {
    if (pos + fmt::kIndexRecordSize > u.index.size()) return false;
    std::copy_n(u.index.begin() + static_cast<std::ptrdiff_t>(pos), fmt::kIndexRecordSize, rec);
    return true;
  }
  const std::uint64_t start =
      fmt::IndexStart(u.header.sectorOffsetsSize, u.header.dataSize, u.header.indexIndexSize);
  return fileReadAt(kUdprnSlot, rec, sizeof rec, static_cast<std::int64_t>(start + pos), kLocIndexRead, dst)
      .ok();
}

bool RangeKnown(const udprnFileData& u, std::int32_t s) {
  return static_cast<std::size_t>(s) < u.sectorRanges.size() &&
         u.sectorRanges[static_cast<std::size_t>(s)].known;
}

// Reads the UDPRN list of sector s into u, its entries left to DecodeUpTo.
bool DecodeSector(udprnFileData& u, std::int32_t s, OpenedRecord& dst) {
  if (!u.loaded || s < 0 || static_cast<std::size_t>(s) >= u.sectorOffsets.size()) return false;
  if (!fileIsOpen(kUdprnSlot, kLocSectorSeek, dst)) return false;
  const std::uint32_t start = u.sectorOffsets[static_cast<std::size_t>(s)];
  const std::uint32_t end = static_cast<std::size_t>(s) + 1 < u.sectorOffsets.size()
                                ? u.sectorOffsets[static_cast<std::size_t>(s) + 1]
                                : u.header.dataSize;
  if (start > end || end > u.header.dataSize) return false;
  std::string& text = u.textBuffer;
  text.assign(end - start + 2, '\0');
  if (end > start &&
      !ReadBytesAt(reinterpret_cast<std::uint8_t*>(text.data()), end - start,
                   static_cast<std::int64_t>(fmt::DataStart(u.header.sectorOffsetsSize) + start),
                   kLocSectorRead, dst))
    return false;
  text[end - start] = item_format::kSepOne;  // the last item's separator, then the terminator

  ItemCursor cur = ItemCursor::Over(text);
  const std::int32_t d = ReadNum(cur);
  const auto count = static_cast<std::uint32_t>(std::clamp<std::int64_t>(d, 0, kMaxSectorUdprns));
  // The list item as an array read takes it: where it stands when it is one
  // run of characters, else put together in the area.
  constexpr std::size_t kItemChars = item_format::kArrayItemChars;
  if (u.itemArea.size() != kItemChars + 1) u.itemArea.assign(kItemChars + 1, '\0');
  u.listText = ReadItemText(std::span<char>(u.itemArea), kItemChars, cur);
  u.listState = StartNumArray(u.listText);
  u.udprnData.clear();
  u.dpsCount = count;
  u.udprnSectorNo = s;
  ++u.sectorDecodes;
  return true;
}

// The list of sector s, read when another one is held.
bool HoldSector(udprnFileData& u, std::int32_t s, OpenedRecord& dst) {
  if (u.udprnSectorNo == s && s >= 0) return true;
  u.udprnSectorNo = -1;
  u.udprnData.clear();
  u.dpsCount = 0;
  u.listText = {};
  return DecodeSector(u, s, dst);
}

// Makes the first upTo entries (at most the count) of the held list hold
// their values, decoding on from where the last call stopped. The coding is
// sequential; a prefix holds what decoding the whole list gives there.
void DecodeUpTo(udprnFileData& u, std::uint32_t upTo) {
  upTo = std::min(upTo, u.dpsCount);
  auto from = static_cast<std::uint32_t>(u.udprnData.size());
  if (upTo <= from) return;
  u.udprnData.resize(upTo);
  if (from == 0) u.udprnData[from++] = u.listState.v;  // entry 0 as it stands
  // The entries are read as 32-bit numbers and kept as unsigned ones.
  DecodeNumArrayFrom(u.listText, baseType::relative, u.listState,
                     std::span(reinterpret_cast<std::int32_t*>(u.udprnData.data() + from), upTo - from));
}

// Entries decoded at a time while the list is searched, and at least as
// many ahead of the one asked for (the next addresses usually follow).
constexpr std::uint32_t kDecodeStep = 32;

// The span of the held list of sector s noted, once it is decoded in full.
void NoteFullRange(udprnFileData& u, std::int32_t s) {
  if (RangeKnown(u, s) || u.udprnData.size() < u.dpsCount) return;
  const auto held = std::span(u.udprnData).first(u.dpsCount);
  std::uint32_t low = held.empty() ? 1 : std::numeric_limits<std::uint32_t>::max();
  std::uint32_t high = 0;
  for (const std::uint32_t v : held) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  NoteRange(u, s, low, high);
}

// The position of the first entry of `list` equal to v (list.size() when
// none), looked for 8 entries at a time where the processor compares 4 at
// once.
std::size_t FirstEqual(std::span<const std::uint32_t> list, std::uint32_t v) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi32(static_cast<int>(v));
  for (; i + 8 <= list.size(); i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(list.data() + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(list.data() + i + 4));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(a, want), _mm_cmpeq_epi32(b, want))) != 0) break;
  }
#endif
  while (i < list.size() && list[i] != v) ++i;
  return i;
}

// The position of udprnNo in the held list of sector s (its first
// occurrence), decoding the list as far as it, or in full (its span then
// noted) when it is not there.
std::optional<std::uint32_t> FindInList(udprnFileData& u, std::int32_t s, std::uint32_t udprnNo) {
  std::uint32_t searched = 0;
  for (;;) {
    const auto held = std::span<const std::uint32_t>(u.udprnData).subspan(searched);
    if (const std::size_t at = FirstEqual(held, udprnNo); at < held.size())
      return searched + static_cast<std::uint32_t>(at);
    searched = static_cast<std::uint32_t>(u.udprnData.size());
    if (searched >= u.dpsCount) break;
    DecodeUpTo(u, searched + std::max(kDecodeStep, searched));
  }
  NoteFullRange(u, s);
  return std::nullopt;
}

}  // namespace

Status initUdprnFile(udprnFileData& u, OpenedRecord& dst) {
  ClearTables(u);
  if (dst.ds == nullptr || !dst.ds->gotUDPRN) return Status::unopenable("no UDPRN file");
  auto fail = [&](const char* reason) {
    ClearTables(u);
    fileClose(kUdprnSlot, kLocClose, dst);
    return Status::corrupt(reason);
  };
  std::uint8_t h[fmt::kHeaderSize];
  if (!fileSeek(kUdprnSlot, 0, kSeekStart, kLocHeader, dst) ||
      !fileRead(kUdprnSlot, h, sizeof h, kLocHeader, dst))
    return fail("UDPRN file shorter than its header");
  udprnFileHeader& hd = u.header;
  hd.sectorOffsetsSize = readLittleEndianLong(h + fmt::kSectorOffsetsSizeAt);
  hd.dataSize = readLittleEndianLong(h + fmt::kDataSizeAt);
  hd.indexIndexSize = readLittleEndianLong(h + fmt::kIndexIndexSizeAt);
  hd.indexSize = readLittleEndianLong(h + fmt::kIndexSizeAt);
  hd.maxUdprns = readLittleEndianShort(h + fmt::kMaxUdprnsAt);
  hd.dataRevision = readLittleEndianShort(h + fmt::kDataRevisionAt);
  hd.indexRevision = readLittleEndianShort(h + fmt::kIndexRevisionAt);
  hd.buildNo = readLittleEndianShort(h + fmt::kBuildNoAt);

  // Every region must lie within the file before anything is allocated.
  const std::int64_t size = fileSize(kUdprnSlot, kLocSize, dst);
  const std::uint64_t end =
      fmt::IndexStart(hd.sectorOffsetsSize, hd.dataSize, hd.indexIndexSize) + hd.indexSize;
  if (size < 0 || end > static_cast<std::uint64_t>(size))
    return fail("UDPRN file: regions longer than the file");

  const std::size_t sectors = hd.sectorOffsetsSize / fmt::kSectorOffsetSize;
  std::vector<std::uint8_t> bytes(sectors * fmt::kSectorOffsetSize);
  if (!ReadBytes(bytes.data(), bytes.size(), kLocOffsets, dst))
    return fail("UDPRN file: sector offsets cannot be read");
  u.sectorOffsets.resize(sectors);
  for (std::size_t i = 0; i < sectors; ++i)
    u.sectorOffsets[i] = readLittleEndianLong(bytes.data() + i * fmt::kSectorOffsetSize);

  if (!fileSeek(kUdprnSlot,
                static_cast<std::int64_t>(fmt::IndexIndexStart(hd.sectorOffsetsSize, hd.dataSize)),
                kSeekStart, kLocSkipData, dst))
    return fail("UDPRN file: index-index cannot be reached");
  const std::size_t records = hd.indexIndexSize / fmt::kIndexIndexRecordSize;
  bytes.assign(records * fmt::kIndexIndexRecordSize, 0);
  if (!ReadBytes(bytes.data(), bytes.size(), kLocIndexIndex, dst))
    return fail("UDPRN file: index-index cannot be read");
  u.indexIndex.resize(records);
  for (std::size_t i = 0; i < records; ++i) {
    const std::uint8_t* r = bytes.data() + i * fmt::kIndexIndexRecordSize;
    u.indexIndex[i].high = readLittleEndianShort(r + fmt::kIndexIndexHighAt);
    u.indexIndex[i].offset = readLittleEndianLong(r + fmt::kIndexIndexOffsetAt);
  }
  u.loaded = true;
  return {};
}

bool openUdprnFile(AuxdataState& dst) {
  if (dst.ds == nullptr || !dst.ds->gotUDPRN) return false;
  auto* u = new (std::nothrow) udprnFileData;
  if (u == nullptr) return false;
  dst.udprn.reset(u);
  try {
    return initUdprnFile(*u, dst).ok();
  } catch (const std::bad_alloc&) {
    ClearTables(*u);
    fileClose(kUdprnSlot, kLocClose, dst);
    return false;
  }
}

void closeUdprnFile(udprnFileData& u, OpenedRecord& dst) {
  fileClose(kUdprnSlot, kLocClose, dst);
  ClearTables(u);
  u.udprnData.shrink_to_fit();
  u.indexIndex.shrink_to_fit();
  u.sectorOffsets.shrink_to_fit();
  u.index.shrink_to_fit();
  u.sectorRanges.shrink_to_fit();
  u.textBuffer.clear();
  u.textBuffer.shrink_to_fit();
  u.itemArea.clear();
  u.itemArea.shrink_to_fit();
}

bool loadUdprnData(AuxdataState& dst) {
  if (!dst.udprn) return false;
  dst.udprn->udprnSectorNo = -1;
  const std::int32_t s = CurrentSectorNo(dst);
  if (!HoldSector(*dst.udprn, s, dst)) return false;
  DecodeUpTo(*dst.udprn, dst.udprn->dpsCount);
  NoteFullRange(*dst.udprn, s);
  return true;
}

bool getUdprn(std::int32_t dpsNo, AuxdataState& dst) {
  char* field = dst.PcAddr.Udprn;
  std::fill_n(field, fmt::kUdprnDigits, ' ');
  if (!dst.udprn || !HoldSector(*dst.udprn, CurrentSectorNo(dst), dst)) return false;
  udprnFileData& u = *dst.udprn;
  if (dpsNo < 0 || static_cast<std::uint32_t>(dpsNo) >= u.dpsCount) return false;
  if (static_cast<std::size_t>(dpsNo) >= u.udprnData.size()) {
    const auto p = static_cast<std::uint32_t>(dpsNo);
    DecodeUpTo(u, std::max(p + 1, static_cast<std::uint32_t>(u.udprnData.size()) + kDecodeStep));
  }
  std::uint32_t v = u.udprnData[static_cast<std::size_t>(dpsNo)] % (fmt::kMaxUdprn + 1u);
  static_assert(fmt::kUdprnDigits % 2 == 0);
  for (std::size_t i = fmt::kUdprnDigits; i > 0; i -= 2) {  // two digits at a time
    const std::uint32_t pair = v % 100;
    v /= 100;
    field[i - 1] = static_cast<char>('0' + pair % 10);
    field[i - 2] = static_cast<char>('0' + pair / 10);
  }
  return true;
}

Result _lookupUdprn(udprnFileData* udprnData, std::int32_t& sectorNo, std::int32_t& dpsNo,
                    std::uint32_t udprnNo, dsThread& dst, UdprnSectorLoad load) {
  if (udprnData == nullptr || !udprnData->loaded || dst.fdCurrent == nullptr) return Result::noMatch;
  udprnFileData& u = *udprnData;
  const std::uint32_t h = fmt::HighPart(udprnNo);
  const auto first = std::find_if(u.indexIndex.begin(), u.indexIndex.end(),
                                  [h](const udprnIndexIndexRec& r) { return r.high == h; });
  if (first == u.indexIndex.end()) return Result::noMatch;
  HoldIndex(u, dst);

  // The main file's sector is loaded only for the sector that answers (or,
  // when none does, the last one named), so the sector left current is the
  // one a walk over every named sector would leave. It is loaded as for a
  // postcode lookup: what only a location record reads is decoded when the
  // record is filled.
  std::int32_t last = -1;
  const auto settle = [&](std::int32_t s, Result result) {
    if (s < 0) return result;
    dst.sectorNo = s;
    const SectorIndexRec& sir = dst.fdCurrent->sirs[static_cast<std::size_t>(s)];
    const Status loaded = load == UdprnSectorLoad::forPostcode ? doGetSectorForPostcode(sir, dst)
                                                               : doGetSectorForLookup(sir, dst);
    return loaded ? result : Result::readFailed;
  };
  for (std::uint64_t pos = first->offset; pos + fmt::kIndexRecordSize <= u.header.indexSize;
       pos += fmt::kIndexRecordSize) {
    std::uint8_t rec[fmt::kIndexRecordSize];
    if (!IndexRecord(u, pos, rec, dst)) return settle(last, Result::noMatch);
    if (readLittleEndianShort(rec + fmt::kIndexHighAt) != h) return settle(last, Result::noMatch);
    const std::uint16_t s = readLittleEndianShort(rec + fmt::kIndexSectorAt);
    if (s >= dst.fdCurrent->noOfSectors || s >= dst.fdCurrent->sirs.size())
      continue;  // names no sector of the main file

    last = s;
    dst.sectorNo = s;
    if (!MayHold(u, s, udprnNo)) continue;
    if (!HoldSector(u, s, dst)) return settle(s, Result::noMatch);
    if (const std::optional<std::uint32_t> found = FindInList(u, s, udprnNo)) {
      if (const Result result = settle(s, Result::ok); result != Result::ok) return result;
      sectorNo = s;
      dpsNo = static_cast<std::int32_t>(*found);
      return Result::ok;
    }
  }
  return settle(last, Result::noMatch);
}

}  // namespace qen
