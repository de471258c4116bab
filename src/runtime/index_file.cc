/*
 * Opens the files of a data set into their slots and turns the index file, the alphabets, the SOA
 * header and the add-on file into the tables of a FolderTables. initialize opens the slots and
 * then calls initIndex, which prefers tables already attached to the data set, then tables found
 * under a shared key, and reads the files through loadFolderTables only when neither exists. The
 * index file keeps its header at its end, so loadTables starts from the file size and derives the
 * region starts from the stored lengths. Damage in the add-on file only leaves the triple tables
 * off; in the other files read here it fails the load.
 */
#include "runtime/index_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "runtime/block_format.h"
#include "runtime/dataset.h"
#include "runtime/endian.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/index_format.h"
#include "runtime/shared_tables.h"

namespace qen {
namespace {

namespace ixf = index_format;
namespace bf = block_format;
using Region = ixf::Region;

// Location codes of this module.
enum : int {
  // These codes travel as `lineno` into errInfo.errLine. Several layout checks share
  // kLocIndexRegions, so there only the reason text of the Status tells them apart.
  kLocOpenMain = 2301,
  kLocOpenIndex = 2302,
  kLocOpenAddon = 2303,
  kLocOpenSoa = 2304,
  kLocOpenUdprn = 2305,
  kLocMainAlphabet = 2306,
  kLocSoaAlphabet = 2307,
  kLocIndexSize = 2310,
  kLocIndexHeader = 2311,
  kLocIndexRegions = 2312,
  kLocSectorIndexIndex = 2313,
  kLocSectorIndex = 2314,
  kLocTopIndex = 2315,
  kLocStdIndexIndex = 2316,
  kLocIdIndexIndex = 2317,
  kLocCensusTable = 2318,
  kLocSectorCentres = 2319,
  kLocSoaHeader = 2320,
  kLocSoaOffsets = 2321,
  kLocTriples = 2330,
};

using Bytes = std::vector<std::uint8_t>;

// Reads `len` bytes at `offset` of slot `fno`, in pieces the file layer
// accepts.
Status readAt(int fno, std::uint64_t offset, std::uint64_t len, Bytes& out, int lineno, OpenedRecord& dst) {
  // Cleared before the seek, so a failed seek leaves `out` empty. A failed read leaves it at full
  // size with only part of it filled, so the contents count only when the Status is good.
  out.clear();
  if (const Status s = fileSeek(fno, static_cast<std::int64_t>(offset), kSeekStart, lineno, dst); !s)
    return s;
  // The memory is claimed before a byte is read, so the caller must have bounded `len` first, by
  // the file size or by a checked count.
  out.resize(static_cast<std::size_t>(len));
  std::size_t done = 0;
  // A length of 0 skips the loop and succeeds. Passing it on to fileRead would record an error
  // instead, and an index without sectors or index-index records does ask for 0 bytes.
  while (done < out.size()) {
    const std::size_t piece = std::min<std::size_t>(out.size() - done, bf::kMaxReadBytes);
    if (const Status s = fileRead(fno, out.data() + done, piece, lineno, dst); !s) return s;
    done += piece;
  }
  return {};
}

// Copies N raw bytes without adding a terminator and without a bounds check: the caller must have
// read at least `offset` + N bytes.
template <std::size_t N>
std::array<char, N> charsAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::array<char, N> a{};
  std::memcpy(a.data(), bytes.data() + offset, N);
  return a;
}

// Keeps the bit pattern: stored bytes FF FF FF FF give -1. A SOA size above 2,147,483,647
// therefore arrives negative, which loadSoaHeader refuses.
std::int32_t signedAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::int32_t>(readLittleEndianLong(bytes, offset));
}

// `h` must hold the whole header. The lengths are taken as stored; computePositions and
// wholeRecords have to accept them before a region is read.
void parseHeader(std::span<const std::uint8_t> h, indexHeadRec& ih) {
  ih.build = charsAt<2>(h, ixf::kHeaderBuild.offset);
  ih.buildflag = static_cast<char>(h[ixf::kHeaderBuildFlag.offset]);
  ih.notUsed = charsAt<15>(h, ixf::kHeaderNotUsed.offset);
  auto len = [&](Region r) { return readLittleEndianLong(h, ixf::HeaderLengthOffset(r)); };
  ih.gridSize = len(Region::kGridRefIndex);
  ih.censusTableSize = len(Region::kCensusTable);
  ih.stdSize = len(Region::kStd);
  ih.stdiSize = len(Region::kStdi);
  ih.siSize = len(Region::kSi);
  ih.siiSize = len(Region::kSii);
  ih.iSize = len(Region::kI);
  ih.iiSize = len(Region::kIi);
  ih.iiiSize = len(Region::kIii);
  ih.iiiiSize = len(Region::kIiii);
  ih.idSize = len(Region::kId);
  ih.idiSize = len(Region::kIdi);
  ih.idiiSize = len(Region::kIdii);
}

// Region starts in file order. False when the regions and the header do not
// fit in a file of `fileBytes` bytes.
bool computePositions(const indexHeadRec& ih, std::uint64_t fileBytes, indexPosRec& ip) {
  // The sum is kept in 64 bits because thirteen 32-bit lengths can add up to more than 32 bits
  // hold; a wrapped total could pass the size test below. Lengths 100, 20 and 300 give starts 0,
  // 100 and 120 and leave `pos` at 420.
  std::uint64_t pos = 0;
  auto next = [&pos](std::uint32_t& start, std::uint32_t length) {
    start = static_cast<std::uint32_t>(pos);
    pos += length;
  };
  // The order of these calls is the layout of the file, since only lengths are stored. Swapping
  // two of them, or leaving out a region that is not loaded here, would shift the starts that
  // follow.
  next(ip.std, ih.stdSize);
  next(ip.stdi, ih.stdiSize);
  next(ip.si, ih.siSize);
  next(ip.sii, ih.siiSize);
  next(ip.i, ih.iSize);
  next(ip.ii, ih.iiSize);
  next(ip.iii, ih.iiiSize);
  next(ip.iiii, ih.iiiiSize);
  next(ip.id, ih.idSize);
  next(ip.idi, ih.idiSize);
  next(ip.idii, ih.idiiSize);
  next(ip.censusTable, ih.censusTableSize);
  next(ip.gridRefIndex, ih.gridSize);
  // The header sits behind the last region, so its size counts too. The starts have been written
  // even when the answer is false.
  return pos + ixf::kHeaderSize <= fileBytes;
}

// Records a damaged file of slot `fno`: not a file error of the system.
Status fail(int fno, int lineno, int err, const char* reason, OpenedRecord& dst) {
  // miscError sets only the number and the location code. Type, text and slot are set here, or
  // they would still describe an earlier error; type 0 keeps the record apart from kFileErrorType.
  miscError(lineno, err, dst);
  dst.errInfo.errType = 0;
  dst.errInfo.errMess.fill(0);
  dst.errInfo.fileNo = static_cast<std::uint32_t>(fno);
  return Status::corrupt(reason);
}

// An alphabet expands to text: 64 different printable characters. Anything
// else is not an alphabet (a file cut short or damaged at its end).
bool soundAlphabet(const bf::Alphabet& table) {
  std::array<bool, 256> seen{};
  for (const char c : table) {
    // Converted to unsigned first: where char is signed, a byte of 0x80 or more would be a
    // negative index into `seen`. The range runs from the space to the tilde, so a tail of zero
    // bytes fails at its first character.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E || seen[u]) return false;
    seen[u] = true;
  }
  return true;
}

// Reads from the start of the trailer that ends the file. The bytes land in `table` before they
// are checked, so after a failure the table must not be used.
Status readAlphabet(int fno, bf::Alphabet& table, int lineno, OpenedRecord& dst) {
  if (const Status s =
          fileSeek(fno, -static_cast<std::int64_t>(bf::kAlphabetTrailerBytes), kSeekEnd, lineno, dst);
      !s)
    return s.orBecause("no alphabet at the end of the file");
  if (const Status s = fileRead(fno, table.data(), table.size(), lineno, dst); !s) return s;
  if (!soundAlphabet(table))
    return fail(fno, lineno, EINVAL, "alphabet: not 64 different printable characters", dst);
  return {};
}

// A census table is text lines: no control character but the line feed.
bool soundCensusTable(std::string_view table) {
  for (const char c : table) {
    // Tab and carriage return are refused along with the other control characters and 0x7F; bytes
    // from 0x80 up pass.
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n') || u == 0x7F) return false;
  }
  return true;
}

// Every fixed-record region holds whole records.
bool wholeRecords(const indexHeadRec& ih) {
  // loadTables divides region sizes by record sizes, and a part record at the end would be dropped
  // without notice if it were not refused here. Regions kI, kId and the census table are not in
  // the list, so their sizes are not tested. An empty region passes.
  const std::pair<Region, std::uint32_t> sizes[] = {
      {Region::kStd, ih.stdSize}, {Region::kStdi, ih.stdiSize}, {Region::kSi, ih.siSize},
      {Region::kSii, ih.siiSize}, {Region::kIi, ih.iiSize},     {Region::kIii, ih.iiiSize},
      {Region::kIdi, ih.idiSize}, {Region::kIdii, ih.idiiSize}, {Region::kGridRefIndex, ih.gridSize}};
  for (const auto& [region, size] : sizes)
    if (size % ixf::RecordSize(region) != 0) return false;
  return true;
}

// Fills `fd` step by step, so a failure can leave it half filled and the caller has to discard it.
// One `bytes` buffer serves all the reads: each region must be unpacked before the next readAt.
Status loadTables(OpenedRecord& dst, fileData& fd) {
  const std::int64_t fileBytes = fileSize(kIndexSlot, kLocIndexSize, dst);
  if (fileBytes < 0) return Status::corrupt("index file: size unknown");
  // Has to come before the header read, whose offset is an unsigned subtraction: a file shorter
  // than the header would wrap to a huge offset.
  if (fileBytes < static_cast<std::int64_t>(ixf::kHeaderSize)) {
    return fail(kIndexSlot, kLocIndexHeader, EINVAL, "index file shorter than its header", dst);
  }
  Bytes bytes;
  if (const Status s = readAt(kIndexSlot, static_cast<std::uint64_t>(fileBytes) - ixf::kHeaderSize,
                              ixf::kHeaderSize, bytes, kLocIndexHeader, dst);
      !s) {
    return s;
  }
  indexHeadRec& ih = fd.ih;
  parseHeader(bytes, ih);
  if (!computePositions(ih, static_cast<std::uint64_t>(fileBytes), fd.ip)) {
    return fail(kIndexSlot, kLocIndexRegions, EINVAL, "index regions longer than the file", dst);
  }
  if (!wholeRecords(ih)) {
    return fail(kIndexSlot, kLocIndexRegions, EINVAL, "index region of part records", dst);
  }
  const indexPosRec& ip = fd.ip;

  // Sector index: one record more than there are sectors.
  const std::uint32_t siRec = ixf::RecordSize(Region::kSi);
  // The first test keeps the subtraction in the second from wrapping when the region is empty.
  // Four records mean three sectors.
  if (ih.siSize < siRec || ih.siSize / siRec - 1 > ixf::kMaxSectors) {
    return fail(kIndexSlot, kLocIndexRegions, EINVAL, "sector index: no sectors or too many", dst);
  }
  fd.noOfSectors = static_cast<std::uint16_t>(ih.siSize / siRec - 1);
  const std::uint32_t siiRec = ixf::RecordSize(Region::kSii);
  // sectorTops has 16 bits; 65,536 records would be stored as 0.
  if (ih.siiSize / siiRec > 0xFFFF) {
    return fail(kIndexSlot, kLocIndexRegions, EINVAL, "sector index-index too long", dst);
  }
  fd.sectorTops = static_cast<std::uint16_t>(ih.siiSize / siiRec);

  if (const Status s =
          readAt(kIndexSlot, ip.sii, std::uint64_t{fd.sectorTops} * siiRec, bytes, kLocSectorIndexIndex, dst);
      !s) {
    return s;
  }
  fd.sectorTop.resize(fd.sectorTops);
  for (std::size_t k = 0; k < fd.sectorTop.size(); ++k) {
    const std::size_t at = k * siiRec;
    fd.sectorTop[k].Posttown = charsAt<2>(bytes, at + ixf::kSiiKey.offset);
    fd.sectorTop[k].Loc = readLittleEndianLong(bytes, at + ixf::kSiiLoc.offset);
  }

  // The sector records start where the first index-index record says; they
  // must lie inside the sector index.
  const std::uint64_t first = fd.sectorTop.empty() ? 0 : fd.sectorTop[0].Loc;
  // Worked out in 64 bits so that a large stored Loc cannot wrap past the test. As the region is
  // one record longer than the sectors need, `first` can be at most one record: with four records
  // and three sectors, reading starts at the first or at latest the second.
  const std::uint64_t sectorBytes = std::uint64_t{fd.noOfSectors} * siRec;
  if (first + sectorBytes > ih.siSize) {
    return fail(kIndexSlot, kLocSectorIndex, EINVAL, "sector records outside the sector index", dst);
  }
  if (const Status s = readAt(kIndexSlot, ip.si + first, sectorBytes, bytes, kLocSectorIndex, dst); !s)
    return s;
  fd.sirs.resize(fd.noOfSectors);
  for (std::size_t k = 0; k < fd.sirs.size(); ++k) {
    const std::size_t at = k * siRec;
    fd.sirs[k].Sector = charsAt<6>(bytes, at + ixf::kSiSector.offset);
    fd.sirs[k].Loc = readLittleEndianLong(bytes, at + ixf::kSiLoc.offset);
  }

  // An empty region is skipped without an error, leaving topRecs and indexTop as they came in. The
  // count is set only after the read has succeeded.
  if (ih.iiiSize != 0) {
    const std::uint32_t rec = ixf::RecordSize(Region::kIii);
    const std::uint32_t n = ih.iiiSize / rec;
    if (const Status s = readAt(kIndexSlot, ip.iii, std::uint64_t{n} * rec, bytes, kLocTopIndex, dst); !s) {
      return s;
    }
    fd.topRecs = static_cast<std::int32_t>(n);
    fd.indexTop.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      fd.indexTop[k].startMetaphone = charsAt<3>(bytes, k * rec + ixf::kIiiStartMetaphone.offset);
      fd.indexTop[k].fileloc = readLittleEndianLong(bytes, k * rec + ixf::kIiiFileloc.offset);
    }
  }

  // Handled like the region above: wholeRecords has ruled out a remainder, so n * rec is the full
  // stored size.
  if (ih.stdiSize != 0) {
    const std::uint32_t rec = ixf::RecordSize(Region::kStdi);
    const std::uint32_t n = ih.stdiSize / rec;
    if (const Status s = readAt(kIndexSlot, ip.stdi, std::uint64_t{n} * rec, bytes, kLocStdIndexIndex, dst);
        !s) {
      return s;
    }
    fd.stdTops = n;
    fd.stdTop.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      fd.stdTop[k].STDCode = readLittleEndianLong(bytes, k * rec + ixf::kStdiCode.offset);
      fd.stdTop[k].Loc = readLittleEndianLong(bytes, k * rec + ixf::kStdiOffset.offset);
    }
  }

  // The census table and the sector centres belong to an index that has the
  // index-data index-index.
  if (ih.idiiSize != 0) {
    // When this region is empty, stored census and grid sizes are ignored, although
    // computePositions has still counted them in the layout.
    const std::uint32_t rec = ixf::RecordSize(Region::kIdii);
    const std::uint32_t n = ih.idiiSize / rec;
    if (const Status s = readAt(kIndexSlot, ip.idii, std::uint64_t{n} * rec, bytes, kLocIdIndexIndex, dst);
        !s) {
      return s;
    }
    fd.idTops = n;
    fd.idTop.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      fd.idTop[k].index = charsAt<2>(bytes, k * rec + ixf::kIdiiIndex.offset);
      fd.idTop[k].pos = readLittleEndianLong(bytes, k * rec + ixf::kIdiiPos.offset);
    }
    if (ih.censusTableSize != 0) {
      if (const Status s =
              readAt(kIndexSlot, ip.censusTable, ih.censusTableSize, bytes, kLocCensusTable, dst);
          !s) {
        return s;
      }
      // Copied out because `bytes` is overwritten by the grid read that may follow.
      fd.censusCodes.assign(bytes.begin(), bytes.end());
      if (!soundCensusTable(fd.censusCodes)) {
        return fail(kIndexSlot, kLocCensusTable, EINVAL, "census table holds control characters", dst);
      }
    }
    if (ih.gridSize != 0) {
      const std::uint32_t grec = ixf::RecordSize(Region::kGridRefIndex);
      // The count comes from the size of the region alone and is not compared with noOfSectors, so
      // gridRecs and sirs can differ in length.
      const std::uint32_t g = ih.gridSize / grec;
      if (const Status s =
              readAt(kIndexSlot, ip.gridRefIndex, std::uint64_t{g} * grec, bytes, kLocSectorCentres, dst);
          !s) {
        return s;
      }
      fd.gridRecs.resize(g);
      for (std::size_t k = 0; k < g; ++k) {
        fd.gridRecs[k].centreE = signedAt(bytes, k * grec + ixf::kGridCentreE.offset);
        fd.gridRecs[k].centreN = signedAt(bytes, k * grec + ixf::kGridCentreN.offset);
        fd.gridRecs[k].radius = signedAt(bytes, k * grec + ixf::kGridRadius.offset);
      }
    }
  }
  return {};
}

// Must run after loadTables, because the length of the offset table follows from fd.noOfSectors.
// Everything is gathered in locals and stored in `ds` only once the checks have passed, so a
// refused file leaves the SOA fields untouched.
Status loadSoaHeader(OpenedRecord& dst, const fileData& fd, FolderTables& ds) {
  const std::int64_t fileBytes = fileSize(kSoaSlot, kLocSoaHeader, dst);
  if (fileBytes < 0) return Status::corrupt("SOA file: size unknown");
  Bytes bytes;
  if (const Status s = readAt(kSoaSlot, 0, ixf::kSoaHeaderSize, bytes, kLocSoaHeader, dst); !s) return s;
  soaFileHeader h;
  h.sectorOffsetsSize = signedAt(bytes, ixf::kSoaSectorOffsetsSize.offset);
  h.dataSize = signedAt(bytes, ixf::kSoaDataSize.offset);
  h.dataRevision = static_cast<std::int16_t>(readLittleEndianShort(bytes, ixf::kSoaDataRevision.offset));
  h.indexRevision = static_cast<std::int16_t>(readLittleEndianShort(bytes, ixf::kSoaIndexRevision.offset));
  h.buildNo = static_cast<std::int16_t>(readLittleEndianShort(bytes, ixf::kSoaBuildNo.offset));
  const std::uint64_t offsetBytes = std::uint64_t{fd.noOfSectors} * ixf::kSoaOffsetEntrySize;
  if (const Status s = readAt(kSoaSlot, ixf::kSoaOffsetsStart, offsetBytes, bytes, kLocSoaOffsets, dst); !s) {
    return s;
  }
  // The header's sizes and the sector offsets must fit the file: the
  // offsets, the blocks and the alphabet at its end.
  const std::uint64_t dataStart = ixf::kSoaOffsetsStart + offsetBytes;
  const std::uint64_t end = static_cast<std::uint64_t>(fileBytes);
  // The negative tests come first, since a negative size turned unsigned would be huge and could
  // wrap the sum. The larger of the stored and the computed offset size counts: with 400 bytes
  // computed, 300 stored and a dataSize of 1,000, the file must hold 1,400 bytes besides the
  // header and the alphabet.
  if (h.sectorOffsetsSize < 0 || h.dataSize < 0 || dataStart + bf::kAlphabetTrailerBytes > end ||
      ixf::kSoaOffsetsStart +
              std::max<std::uint64_t>(static_cast<std::uint64_t>(h.sectorOffsetsSize), offsetBytes) +
              static_cast<std::uint64_t>(h.dataSize) + bf::kAlphabetTrailerBytes >
          end)
    return fail(kSoaSlot, kLocSoaHeader, EINVAL, "SOA header: sizes do not fit the file", dst);
  std::vector<std::uint32_t> offsets(fd.noOfSectors);
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    offsets[k] = readLittleEndianLong(bytes, k * ixf::kSoaOffsetEntrySize);
  }
  ds.SOAfh = h;
  ds.soaOffsets = std::move(offsets);
  // Follows from the sector count of the index, not from the stored sectorOffsetsSize.
  ds.SOADataStart = static_cast<std::uint32_t>(ixf::kSoaOffsetsStart + offsetBytes);
  ds.soaLoaded = true;
  return {};
}

Status openSlot(const char* spec, int fno, int lineno, OpenedRecord& dst) {
  return fileOpen(spec ? spec : "", fno, lineno, dst);
}

}  // namespace

// Leaves errType, fileNo and errMess as they were; a caller that needs them to match the new error
// sets them itself, as `fail` does.
void miscError(int lineNo, int errNo, OpenedRecord& dst) {
  dst.errInfo.errNo = static_cast<std::uint32_t>(errNo);
  dst.errInfo.errLine = static_cast<std::uint32_t>(lineNo);
}

namespace {

// Loads the triple-table descriptors into `t`. A missing, truncated or
// malformed add-on file gives no triple tables.
void loadTriples(OpenedRecord& dst, FolderTables& t) {
  // Reset first, so that each early return below means no triple tables. The descriptors are built
  // in a local array and handed over at the end: damage in the third table also drops the first
  // two. The caller gets no Status, though a failed read still leaves its record in errInfo.
  t.tripleFiles = 0;
  t.tripleSize = 0;
  t.ti = {};
  // The slot is asked first because a read would re-open a closed one from its saved path.
  if (!dst.ds || !dst.ds->gotAddon || !fileIsOpen(kAddonSlot, kLocTriples, dst)) return;
  const std::int64_t fileBytes = fileSize(kAddonSlot, kLocTriples, dst);
  if (fileBytes < 0) return;
  const auto size = static_cast<std::uint64_t>(fileBytes);
  Bytes bytes;
  if (!readAt(kAddonSlot, 0, ixf::kTripleCountSize, bytes, kLocTriples, dst)) return;
  const std::uint32_t count = readLittleEndianLong(bytes, 0);
  if (count > ixf::kMaxTripleTables) return;  // more tables than can be held: none used

  // Indexed up to `count` - 1, so the limit tested above, ixf::kMaxTripleTables, must not exceed
  // this array's kMaxTripleTables.
  std::array<tripleIndex, kMaxTripleTables> ti{};
  std::uint64_t pos = ixf::kTripleCountSize;
  // First pass: the descriptors lie back to back, each a sector count, a transform and an offset
  // table. The offset table grows with the sector count, so the place of the next descriptor is
  // known only after this one has been read.
  for (std::uint32_t k = 0; k < count; ++k) {
    if (!readAt(kAddonSlot, pos, ixf::kTripleSectorsSize, bytes, kLocTriples, dst)) return;
    const std::uint32_t sectors = readLittleEndianLong(bytes, 0);
    if (sectors > ixf::kMaxTripleSectors) return;
    tripleIndex& d = ti[k];
    d.sectors = sectors;
    const std::uint64_t transform = pos + ixf::kTripleSectorsSize;
    const std::uint64_t offset = transform + ixf::kTransformSize;
    d.transformSize = kTripleTransformSize;
    // Cut to 16 bits, and `pos` moves on by the cut value, so kMaxTripleSectors must keep the
    // table size within 65,535.
    d.offsetSize = static_cast<std::uint16_t>(ixf::TripleOffsetTableSize(sectors));
    pos = offset + d.offsetSize;
    if (pos > size) return;
    d.transform = static_cast<std::uint32_t>(transform);
    d.offset = static_cast<std::uint32_t>(offset);
  }
  // Second pass: the mask areas follow the last descriptor, in the same order. The length of an
  // area is the entry after the last sector's in its offset table. If the first pass ends at 1,000
  // and the lengths are 400 and 250, the areas start at 1,000 and 1,400 and `pos` ends at 1,650.
  for (std::uint32_t k = 0; k < count; ++k) {
    tripleIndex& d = ti[k];
    d.compressedMasks = static_cast<std::uint32_t>(pos);
    if (!readAt(kAddonSlot, d.offset, d.offsetSize, bytes, kLocTriples, dst)) return;
    const std::uint32_t areaEnd =
        readLittleEndianLong(bytes, std::size_t{d.sectors} * ixf::kTripleOffsetEntrySize);
    pos += areaEnd;
    if (pos > size) return;
  }
  t.ti = ti;
  // The end of the last mask area, which may lie before the end of the file.
  t.tripleSize = static_cast<std::uint32_t>(pos);
  t.tripleFiles = count;
}

// Reads everything FolderTables holds from the streams open in `dst`.
Status loadFolderTables(OpenedRecord& dst, FolderTables& t) {
  // The caller has checked that dst.ds is set, and gotSOA and gotAddon must already reflect which
  // optional files opened.
  const dataset& ds = *dst.ds;
  if (const Status s = readAlphabet(kMainSlot, t.rTable, kLocMainAlphabet, dst); !s) return s;
  if (ds.gotSOA) {
    if (const Status s = readAlphabet(kSoaSlot, t.SOArTable, kLocSoaAlphabet, dst); !s) return s;
  }
  if (const Status s = loadTables(dst, t.fd); !s) return s;
  if (ds.gotSOA) {
    if (const Status s = loadSoaHeader(dst, t.fd, t); !s) return s;
  }
  t.fd.init = true;
  // Comes last and cannot fail the load: a bad add-on file costs only its own tables.
  loadTriples(dst, t);
  return {};
}

}  // namespace

// On a failed load nothing is attached to dst.ds, so a later call tries again.
Status initIndex(OpenedRecord& dst) {
  if (!dst.ds) return Status::unopenable("no data set");
  std::shared_ptr<const FolderTables> tables = dst.ds->tables;
  if (!tables) {
    TablesKey key;
    const bool keyed = tablesKeyOf(dst, key);
    if (keyed) tables = findSharedTables(key);
    if (!tables) {
      auto loaded = std::make_unique<FolderTables>();
      if (const Status s = loadFolderTables(dst, *loaded); !s) return s;
      // `loaded` is given away in both branches, so only the pointer returned here may be used
      // from now on. Without a key the tables are not offered for sharing.
      tables = keyed ? shareTables(key, std::move(loaded))
                     : std::shared_ptr<const FolderTables>(std::move(loaded));
    }
    dst.ds->tables = tables;
  }
  // A plain pointer into the shared tables, valid only as long as dst.tables holds them. The other
  // fields are copies.
  dst.fdCurrent = &tables->fd;
  dst.rTable = tables->rTable;
  dst.SOArTable = tables->SOArTable;
  dst.ti = tables->ti;
  dst.tripleFiles = tables->tripleFiles;
  dst.tripleSize = tables->tripleSize;
  // Must stay last, because the move empties the local `tables` that the lines above read from.
  dst.tables = std::move(tables);
  return {};
}

// The main and the index file are required. `init` is set only at the very end, and slots opened
// before a failure are not closed here.
Status initialize(OpenedRecord& dst) {
  if (!dst.ds) return Status::unopenable("no data set");
  dataset& ds = *dst.ds;
  if (!openSlot(ds.mainSpec, kMainSlot, kLocOpenMain, dst)) {
    return Status::unopenable("main data file cannot be opened");
  }
  if (!openSlot(ds.indexSpec, kIndexSlot, kLocOpenIndex, dst))
    return Status::unopenable("index file cannot be opened");
  // An optional file that cannot be opened is treated as a missing one: its
  // feature is off (the failure stays in errInfo, naming its slot).
  if (ds.gotAddon && !openSlot(ds.addonSpec, kAddonSlot, kLocOpenAddon, dst)) ds.gotAddon = false;
  if (ds.gotSOA && !openSlot(ds.soaSpec, kSoaSlot, kLocOpenSoa, dst)) ds.gotSOA = false;
  if (ds.gotUDPRN && !openSlot(ds.udprnSpec, kUdprnSlot, kLocOpenUdprn, dst)) ds.gotUDPRN = false;
  // Runs after the optional files have been tried, because the loading steps go by the flags
  // cleared above. Whatever went wrong, the result is turned into openFailed.
  if (const Status s = initIndex(dst); !s) return s.as(Result::openFailed);
  // Rounds up with room to spare: in bits, the mask holds at least nine more than there are
  // sectors. 100 sectors give 116 / 8 = 14 bytes, or 112 bits; no sectors still give 2 bytes.
  dst.indexMaskSize = (std::uint32_t{dst.fdCurrent->noOfSectors} + 16) / 8;
  dst.indexMask.assign(dst.indexMaskSize, 0);
  dst.init = true;
  return {};
}

}  // namespace qen
