#include "search/key_index.h"

#include <algorithm>
#include <cstring>

#include "runtime/endian.h"
#include "runtime/files.h"
#include "runtime/index_file.h"
#include "search/index_region.h"
#include "search/search_setup.h"
#include "search/search_state.h"
#include "search/text_list.h"

namespace qen {
namespace {

namespace sf = search_format;
namespace ixf = index_format;
using namespace index_region;

constexpr Status kNoIndex = Status::unopenable("search index: no index file loaded");
constexpr Status kPastEntries = Status::corrupt("search index: an entry runs past the entry region");

// Copies `len` bytes at offset `at` of region i (the caller has checked
// that they lie within it), through the search state's read-ahead when
// there is one.
Status readEntryRegion(const fileData& fd, std::uint64_t at, void* dest, std::size_t len, int lineno,
                       SearchState& dst) {
  if (len == 0) return {};
  const auto fileAt = static_cast<std::int64_t>(std::uint64_t{fd.ip.i} + at);
  if (dst.ct) {
    clientThread::entryReadAhead& ra = dst.ct->readAhead;
    const auto holds = [&] { return ra.fd == &fd && at >= ra.start && at - ra.start + len <= ra.size; };
    if (!holds()) {
      ra.fd = nullptr;
      ra.size = 0;
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(ra.bytes.size(), fd.ih.iSize - at));
      if (n >= len && fileSeek(kIndexSlot, fileAt, kSeekStart, lineno, dst) &&
          fileRead(kIndexSlot, ra.bytes.data(), n, lineno, dst)) {
        ra.fd = &fd;
        ra.start = at;
        ra.size = n;
      }
    }
    if (holds()) {
      std::memcpy(dest, ra.bytes.data() + (at - ra.start), len);
      return {};
    }
  }
  if (const Status s = fileSeek(kIndexSlot, fileAt, kSeekStart, lineno, dst); !s) return s;
  return fileRead(kIndexSlot, dest, len, lineno, dst);
}

// Reads `len` bytes of region i at dst.indexCurrent.
Status readEntryBytes(void* dest, std::size_t len, SearchState& dst) {
  const fileData* fd = loadedIndex(dst);
  if (!fd) return kNoIndex;
  if (dst.indexCurrent < 0) return kPastEntries;
  const auto at = static_cast<std::uint64_t>(dst.indexCurrent);
  if (at > fd->ih.iSize || len > fd->ih.iSize - at) return kPastEntries;
  if (const Status s = readEntryRegion(*fd, at, dest, len, kLocEntryRead, dst); !s) return s;
  dst.indexCurrent += static_cast<std::int32_t>(len);
  return {};
}

// Copies slot `slot` of a key set (9 bytes, at most 8 characters) into `key`.
std::size_t keySlot(const MetaphoneKeySet& set, std::size_t slot, char (&key)[sf::kKeyChars + 1]) {
  const char* p = set.data() + slot * (kSearchKeyLength + 1);
  std::size_t n = 0;
  while (n < sf::kKeyChars && p[n] != '\0') {
    key[n] = p[n];
    ++n;
  }
  key[n] = '\0';
  return n;
}

}  // namespace

// ---- Key blocks ------------------------------------------------------------------

Status LookupMetaphones(searchContext& sc, SearchState& dst) {
  if (sc.metaphoneOnly) {
    sc.dataStart = 0;
    sc.dataEnd = sf::kNoDataLimit;
  } else if (const Status texts = GetDataStartEnd(sc, dst); !texts) {
    return texts;
  }
  sc.indexStart = sf::kNoDataLimit;
  sc.indexEnd = -1;
  bool found = false;
  for (std::size_t slot = 0; slot < static_cast<std::size_t>(kKeySetSlots); ++slot) {
    char key[sf::kKeyChars + 1];
    if (keySlot(sc.metaphone, slot, key) == 0) break;
    std::int32_t start = -1;
    std::int32_t end = -1;
    const Status keyFound = LookupMetaphone(key, start, end, dst);
    if (keyFound) {
      sc.indexStart = std::min(sc.indexStart, start);
      sc.indexEnd = std::max(sc.indexEnd, end);
      found = true;
    } else if (keyFound.result() != Result::noMatch) {
      return keyFound;
    }
  }
  if (!found) return Result::noMatch;
  return SeekIndexEntries(sc.indexStart, dst);
}

Status LookupMetaphone(const char* searchMetaphone, std::int32_t& indexStart, std::int32_t& indexEnd,
                       SearchState& dst) {
  indexStart = -1;
  indexEnd = -1;
  const fileData* fd = loadedIndex(dst);
  if (!fd) return kNoIndex;
  if (searchMetaphone == nullptr) return Result::noMatch;
  const std::size_t n = strnlen(searchMetaphone, sf::kKeyChars);
  if (n == 0) return Result::noMatch;
  const std::size_t m = std::min(n, sf::kTopKeyChars);
  const std::uint32_t iiSize = fd->ih.iiSize;
  const std::uint32_t iSize = fd->ih.iSize;
  constexpr std::uint32_t kRec = ixf::RecordSize(ixf::Region::kIi);
  const std::size_t tops = fd->indexTop.size();

  std::int64_t start = -1;
  std::int64_t end = -1;
  bool passed = false;  // a key above S has been seen
  std::vector<std::uint8_t> block;
  for (std::size_t k = 0; k < tops && !passed; ++k) {
    const indexTopRec& top = fd->indexTop[k];
    const int c = compareKey(searchMetaphone, m, top.startMetaphone.data(), sf::kTopKeyChars);
    if (c > 0) continue;
    if (c < 0) break;
    // Scan block k.
    const std::uint32_t from = top.fileloc;
    std::uint32_t to = k + 1 < tops ? fd->indexTop[k + 1].fileloc : iiSize;
    to = std::min(to, iiSize);
    if (from >= to) continue;
    const std::uint32_t records = (to - from) / kRec;
    if (records == 0) continue;
    block.resize(std::size_t{records} * kRec);
    if (const Status read =
            readRegion(kIndexSlot, fd->ip.ii, iiSize, from, block.data(), block.size(), kLocKeyBlock, dst);
        !read)
      return read;
    for (std::uint32_t r = 0; r < records && !passed; ++r) {
      const std::uint8_t* rec = block.data() + std::size_t{r} * kRec;
      char key[sf::kKeyChars + 1]{};
      std::memcpy(key, top.startMetaphone.data(), sf::kTopKeyChars);
      std::memcpy(key + sf::kTopKeyChars, rec + ixf::kIiEndMetaphone.offset, sf::kIiKeyChars);
      const std::uint32_t fileloc = readLittleEndianLong(rec + ixf::kIiFileloc.offset);
      const int kc = compareKey(searchMetaphone, n, key, sf::kKeyChars);
      if (kc < 0) {
        end = fileloc;
        passed = true;
      } else if (kc == 0 && start < 0) {
        start = fileloc;
      }
    }
    if (!passed) {
      // Scanned to its last record: the end is where the next record's
      // entries begin, or the end of region i.
      const std::uint64_t nextRec = std::uint64_t{from} + std::uint64_t{records} * kRec;
      if (k + 1 >= tops || nextRec + kRec > iiSize) {
        end = iSize;
      } else {
        std::uint8_t rec[kRec];
        if (const Status read =
                readRegion(kIndexSlot, fd->ip.ii, iiSize, nextRec, rec, kRec, kLocKeyBlock, dst);
            !read)
          return read;
        end = readLittleEndianLong(rec + ixf::kIiFileloc.offset);
      }
    }
  }
  if (start < 0) return Result::noMatch;
  if (end < 0 || end > iSize) end = iSize;
  if (start > end) return Status::corrupt("search index: a key's entries end before they begin");
  indexStart = static_cast<std::int32_t>(start);
  indexEnd = static_cast<std::int32_t>(end);
  return SeekIndexEntries(indexStart, dst);
}

// ---- Entries -----------------------------------------------------------------------

Status ReadEntrySectors(searchContext& sc, MaskRef mask, SearchState& dst,
                        std::vector<std::uint32_t>* pending) {
  bool found = false;
  for (;;) {
    indexSectorRec rec;
    if (const Status read = ReadIndexSectorRec(rec, dst); !read) return read;
    const std::uint32_t type = static_cast<std::uint32_t>(rec.type());
    if (type < 32 && (sc.typesWanted & (std::uint32_t{1} << type)) != 0 &&
        rec.sectorNo() < sectorCount(dst)) {
      sc.typesGot |= std::uint32_t{1} << type;
      if (pending) {
        pending->push_back(rec.sectorNo());
      } else {
        mask.set(rec.sectorNo());
      }
      found = true;
    }
    if (rec.isLast() || dst.indexCurrent >= sc.indexEnd) break;
  }
  return found ? Status{} : Status{Result::noMatch};
}

Status SkipEntry(searchContext& sc, SearchState& dst) {
  const fileData* fd = loadedIndex(dst);
  if (!fd) return kNoIndex;
  if (dst.indexCurrent < 0) return kPastEntries;
  constexpr std::size_t kBuf = 128;
  constexpr std::size_t kRefillAt = 118;
  std::uint8_t buf[kBuf];
  std::size_t have = 0;                                                  // bytes in buf
  std::size_t at = 0;                                                    // next record in buf
  std::uint64_t fileOff = static_cast<std::uint64_t>(dst.indexCurrent);  // region offset after buf
  const std::uint64_t iSize = fd->ih.iSize;
  auto refill = [&]() -> Status {
    std::memmove(buf, buf + at, have - at);
    have -= at;
    at = 0;
    const std::uint64_t room = kBuf - have;
    const std::uint64_t left = fileOff < iSize ? iSize - fileOff : 0;
    const auto n = static_cast<std::size_t>(std::min(room, left));
    if (n == 0) return {};
    if (const Status read = readEntryRegion(*fd, fileOff, buf + have, n, kLocSkip, dst); !read) return read;
    have += n;
    fileOff += n;
    return {};
  };
  if (const Status read = refill(); !read) return read;
  Status result = kPastEntries;  // the region ends inside a record
  for (;;) {
    if (at > kRefillAt || have - at < sf::kMaxSectorRecBytes) {
      if (const Status read = refill(); !read) return read;
    }
    if (have - at < sf::kSectorRecSize) break;  // the region ends inside a record
    const std::uint16_t typeAndNo = readLittleEndianShort(buf + at);
    const std::uint16_t sector = readLittleEndianShort(buf + at + 2);
    const std::size_t e = (typeAndNo >> sf::kExtraWordsShift) & sf::kExtraWordsMask;
    const std::size_t len = sf::kSectorRecSize + e * sf::kSectorRecExtraWord;
    if (have - at < len) break;
    at += len;
    dst.indexCurrent += static_cast<std::int32_t>(len);
    if (sector & sf::kLastSectorRec) {
      result = {};
      break;
    }
    if (dst.indexCurrent >= sc.indexEnd) {
      result = Result::noMatch;
      break;
    }
  }
  // Bring the file position back to the record after the last one taken.
  if (const Status seek = fileSeek(kIndexSlot, static_cast<std::int64_t>(fd->ip.i) + dst.indexCurrent,
                                   kSeekStart, kLocSkip, dst);
      !seek)
    return seek;
  return result;
}

bool GetIndexSectors(searchContext& sc, MaskRef mask, SearchState& dst) {
  return ReadEntrySectors(sc, mask, dst).ok();
}

bool SkipToNextIndexData(searchContext& sc, SearchState& dst) { return SkipEntry(sc, dst).ok(); }

Status SeekIndexEntries(std::int32_t offset, SearchState& dst) {
  const fileData* fd = loadedIndex(dst);
  if (!fd) return kNoIndex;
  if (offset < 0 || static_cast<std::uint32_t>(offset) > fd->ih.iSize) return kPastEntries;
  if (const Status seek =
          fileSeek(kIndexSlot, std::int64_t{fd->ip.i} + offset, kSeekStart, kLocEntrySeek, dst);
      !seek)
    return seek;
  dst.indexCurrent = offset;
  return {};
}

Status ReadIndexTextPos(std::int32_t& textpos, SearchState& dst) {
  std::uint8_t b[sf::kEntryTextPosSize];
  if (const Status read = readEntryBytes(b, sizeof b, dst); !read) return read;
  textpos = static_cast<std::int32_t>(readLittleEndianLong(b));
  return {};
}

Status ReadIndexSectorRec(indexSectorRec& rec, SearchState& dst) {
  std::uint8_t b[sf::kMaxSectorRecBytes];
  if (const Status read = readEntryBytes(b, sf::kSectorRecSize, dst); !read) return read;
  rec = indexSectorRec{};
  rec.typeAndPostcodeNo = readLittleEndianShort(b);
  rec.Sector = readLittleEndianShort(b + 2);
  const std::uint32_t e = rec.extraWords();
  if (e != 0) {
    if (const Status read = readEntryBytes(b + sf::kSectorRecSize, e * sf::kSectorRecExtraWord, dst); !read)
      return read;
    for (std::uint32_t k = 0; k < e; ++k) {
      rec.extraInfo[k] = readLittleEndianShort(b + sf::kSectorRecSize + k * sf::kSectorRecExtraWord);
    }
  }
  return {};
}

}  // namespace qen
