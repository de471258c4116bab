/*
 * Turns a search term into a bitmap of the sectors that may hold it. A substring term is tested
 * against the letter-triple bitmap of each sector in the add-on file. Other terms become phonetic
 * keys, and the index entries under those keys are scanned; unless the term is phonetic only, a
 * range of text positions filters them. Both ways collect sectors in dst.indexMask. The entry scan
 * shares dst.indexCurrent: a lookup must place it and set sc.indexEnd first, and each entry is
 * then read in order, text position before sector records. Dialling codes take a separate path
 * through their own sorted table.
 */
#include "search/search_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "decode/item_stream.h"
#include "runtime/endian.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/index_file.h"
#include "search/search_setup.h"
#include "text/strutil.h"

namespace qen {

// ---- Masks -------------------------------------------------------------------

bool MaskRef::test(std::size_t bit) const noexcept {
  // Bit 0 is the lowest bit of byte 0, so bit 10 is tested as 0x04 in byte 1. A bit past the end
  // of the mask reads as clear.
  return bit / 8 < bytes_.size() && (bytes_[bit / 8] & (1u << (bit % 8))) != 0;
}

void MaskRef::set(std::size_t bit) noexcept {
  if (bit / 8 < bytes_.size()) bytes_[bit / 8] = static_cast<std::uint8_t>(bytes_[bit / 8] | (1u << (bit % 8)));
}

void MaskRef::reset(std::size_t bit) noexcept {
  if (bit / 8 < bytes_.size()) bytes_[bit / 8] = static_cast<std::uint8_t>(bytes_[bit / 8] & ~(1u << (bit % 8)));
}

void MaskRef::fill(std::uint8_t value) noexcept { std::fill(bytes_.begin(), bytes_.end(), value); }

// A shorter other mask counts as padded with zeros, so the bytes of this mask beyond its end are
// cleared rather than kept.
void MaskRef::andWith(std::span<const std::uint8_t> other) noexcept {
  for (std::size_t k = 0; k < bytes_.size(); ++k) {
    bytes_[k] = k < other.size() ? static_cast<std::uint8_t>(bytes_[k] & other[k]) : 0;
  }
}

// Bytes beyond the shorter of the two masks stay as they are.
void MaskRef::orWith(std::span<const std::uint8_t> other) noexcept {
  const std::size_t n = std::min(bytes_.size(), other.size());
  for (std::size_t k = 0; k < n; ++k) bytes_[k] = static_cast<std::uint8_t>(bytes_[k] | other[k]);
}

bool MaskRef::any() const noexcept {
  return std::any_of(bytes_.begin(), bytes_.end(), [](std::uint8_t b) { return b != 0; });
}

// Whole bytes are counted at once and the remaining bits one by one, so that bits at or past limit
// in the last byte do not count. A limit of 20 takes bytes 0 and 1, then bits 16 to 19.
std::size_t MaskRef::count(std::size_t limit) const noexcept {
  limit = std::min(limit, bitCount());
  std::size_t n = 0;
  const std::size_t whole = limit / 8;
  for (std::size_t k = 0; k < whole; ++k) n += static_cast<std::size_t>(std::popcount(bytes_[k]));
  for (std::size_t bit = whole * 8; bit < limit; ++bit) n += test(bit) ? 1 : 0;
  return n;
}

// The search includes from itself, so a caller that walks the set bits must go on from the last
// result plus one. The result is -1 when no set bit lies below limit.
std::int64_t MaskRef::findNext(std::size_t from, std::size_t limit) const noexcept {
  limit = std::min(limit, bitCount());
  for (std::size_t bit = from; bit < limit; ++bit) {
    if (bit % 8 == 0 && bytes_[bit / 8] == 0) {
      // Together with the loop's own increment this lands on the first bit of the next byte: from
      // 16 to 23, then 24.
      bit += 7;
      continue;
    }
    if (test(bit)) return static_cast<std::int64_t>(bit);
  }
  return -1;
}

bool SectorMask::test(std::size_t bit) const noexcept {
  return bit / 8 < bytes_.size() && (bytes_[bit / 8] & (1u << (bit % 8))) != 0;
}

bool SectorMask::any() const noexcept {
  return std::any_of(bytes_.begin(), bytes_.end(), [](std::uint8_t b) { return b != 0; });
}

std::size_t SectorMask::count(std::size_t limit) const noexcept {
  std::size_t n = 0;
  limit = std::min(limit, bytes_.size() * 8);
  for (std::size_t bit = 0; bit < limit; ++bit) n += test(bit) ? 1 : 0;
  return n;
}

namespace {

namespace sf = search_format;
namespace ixf = index_format;

// Location codes of this module.
enum : int {
  kLocEntrySeek = 4201,
  kLocEntryRead = 4202,
  kLocKeyBlock = 4203,
  kLocDataIndex = 4204,
  kLocDataLines = 4205,
  kLocSkip = 4206,
  kLocTriples = 4207,
  kLocTripleMasks = 4208,
  kLocStd = 4209,
};

// Outcome of one step of an entry scan.
enum class Step { kFound, kNotFound, kError };

// Gives null unless the current data set is initialised; the functions below test for this before
// they touch the index.
const fileData* loadedIndex(const dsThread& dst) {
  return dst.fdCurrent != nullptr && dst.fdCurrent->init ? dst.fdCurrent : nullptr;
}

std::uint32_t sectorCount(const dsThread& dst) {
  const fileData* fd = loadedIndex(dst);
  return fd ? fd->noOfSectors : 0;
}

// Sets sector `s` in `mask` when it is a sector of the data set.
void setSector(MaskRef mask, std::uint32_t s, const dsThread& dst) {
  // MaskRef::set checks only the number of bytes, so without this test a number past the last
  // sector could set a spare bit in the last byte.
  if (s < sectorCount(dst)) mask.set(s);
}

// Reads `len` bytes at offset `off` of a region of slot `fno` that starts at
// `regionStart` and is `regionSize` bytes long; nothing outside the region.
bool readRegion(int fno, std::uint64_t regionStart, std::uint64_t regionSize, std::uint64_t off,
                void* dest, std::size_t len, int lineno, dsThread& dst) {
  if (len == 0) return true;
  // The offset is tested first so that the subtraction cannot wrap, and comparing with what is
  // left avoids a sum that could overflow.
  if (off > regionSize || len > regionSize - off) return false;
  if (!fileSeek(fno, static_cast<std::int64_t>(regionStart + off), kSeekStart, lineno, dst)) return false;
  return fileRead(fno, dest, len, lineno, dst);
}

// Compares the n characters of `s` (which holds no NUL among them) with the
// zero-padded key `key` of `keyLen` bytes, as strncmp would.
int compareKey(const char* s, std::size_t n, const char* key, std::size_t keyLen) {
  // The length of s decides how much is compared, so s acts as a prefix: "TM" equals the key
  // "TMS", while "TMS" sorts above the key "TM", whose padding reads as 0. Bytes compare as
  // unsigned, which lets the 0xFF sentinel of the text index sort above every text.
  for (std::size_t j = 0; j < n; ++j) {
    const auto a = static_cast<unsigned char>(s[j]);
    const auto b = j < keyLen ? static_cast<unsigned char>(key[j]) : 0u;
    if (a != b) return a < b ? -1 : 1;
    if (b == 0) return 0;
  }
  return 0;
}

// Copies `len` bytes at offset `at` of region i (the caller has checked
// that they lie within it), through the search state's read-ahead when
// there is one.
bool readEntryRegion(const fileData& fd, std::uint64_t at, void* dest, std::size_t len, int lineno,
                     dsThread& dst) {
  if (len == 0) return true;
  const auto fileAt = static_cast<std::int64_t>(std::uint64_t{fd.ip.i} + at);
  if (dst.ct) {
    clientThread::entryReadAhead& ra = dst.ct->readAhead;
    // The window must belong to this data set and cover the whole request. The start is tested
    // before the subtraction, which would wrap for an earlier offset.
    const auto holds = [&] { return ra.fd == &fd && at >= ra.start && at - ra.start + len <= ra.size; };
    if (!holds()) {
      // The window is given up before its bytes are overwritten, so a failed read cannot leave it
      // claiming contents it no longer has.
      ra.fd = nullptr;
      ra.size = 0;
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(ra.bytes.size(), fd.ih.iSize - at));
      // When the window is smaller than the request, or filling it fails, control falls through to
      // the direct read at the end.
      if (n >= len && fileSeek(kIndexSlot, fileAt, kSeekStart, lineno, dst) &&
          fileRead(kIndexSlot, ra.bytes.data(), n, lineno, dst)) {
        ra.fd = &fd;
        ra.start = at;
        ra.size = n;
      }
    }
    // A hit does not move the file position, so the entry readers go by dst.indexCurrent and not
    // by where the file stands.
    if (holds()) {
      std::memcpy(dest, ra.bytes.data() + (at - ra.start), len);
      return true;
    }
  }
  return fileSeek(kIndexSlot, fileAt, kSeekStart, lineno, dst) && fileRead(kIndexSlot, dest, len, lineno, dst);
}

// Reads `len` bytes of region i at dst.indexCurrent.
bool readEntryBytes(void* dest, std::size_t len, dsThread& dst) {
  const fileData* fd = loadedIndex(dst);
  if (!fd || dst.indexCurrent < 0) return false;
  const auto at = static_cast<std::uint64_t>(dst.indexCurrent);
  if (at > fd->ih.iSize || len > fd->ih.iSize - at) return false;
  if (!readEntryRegion(*fd, at, dest, len, kLocEntryRead, dst)) return false;
  // The position moves only after a complete read; a failed one leaves it at the start of the same
  // bytes.
  dst.indexCurrent += static_cast<std::int32_t>(len);
  return true;
}

// The sector records of one entry into `mask`, or, with `pending`, into
// that list (so that an entry cut short by a read failure adds nothing).
Step readEntrySectors(searchContext& sc, MaskRef mask, dsThread& dst,
                      std::vector<std::uint32_t>* pending = nullptr) {
  bool found = false;
  for (;;) {
    indexSectorRec rec;
    if (!ReadIndexSectorRec(rec, dst)) return Step::kError;
    const std::uint32_t type = static_cast<std::uint32_t>(rec.type());
    // The type is tested against 32 before it is used as a shift count, since a larger shift would
    // be undefined. Records of unwanted types or with a sector number outside the data set are
    // read past.
    if (type < 32 && (sc.typesWanted & (std::uint32_t{1} << type)) != 0 && rec.sectorNo() < sectorCount(dst)) {
      sc.typesGot |= std::uint32_t{1} << type;
      if (pending) {
        pending->push_back(rec.sectorNo());
      } else {
        mask.set(rec.sectorNo());
      }
      found = true;
    }
    // The indexEnd test keeps an entry without a last flag from running on into later entries. It
    // comes after the record, so at least one record is read per call.
    if (rec.isLast() || dst.indexCurrent >= sc.indexEnd) break;
  }
  return found ? Step::kFound : Step::kNotFound;
}

// Skips the records of one entry: kFound when its last record was reached,
// kNotFound when indexEnd came first.
Step skipEntry(searchContext& sc, dsThread& dst) {
  // Only the record lengths matter here. Records are stepped over in a local buffer:
  // dst.indexCurrent moves by the records taken, while fileOff stays ahead of it at the end of
  // what has been buffered.
  const fileData* fd = loadedIndex(dst);
  if (!fd || dst.indexCurrent < 0) return Step::kError;
  constexpr std::size_t kBuf = 128;
  constexpr std::size_t kRefillAt = 118;
  std::uint8_t buf[kBuf];
  std::size_t have = 0;  // bytes in buf
  std::size_t at = 0;    // next record in buf
  std::uint64_t fileOff = static_cast<std::uint64_t>(dst.indexCurrent);  // region offset after buf
  const std::uint64_t iSize = fd->ih.iSize;
  auto refill = [&]() -> bool {
    // The unread tail moves to the front, so a record split between two reads becomes whole. With
    // at = 120 and have = 128, 8 bytes move down and up to 120 new ones follow.
    std::memmove(buf, buf + at, have - at);
    have -= at;
    at = 0;
    const std::uint64_t room = kBuf - have;
    const std::uint64_t left = fileOff < iSize ? iSize - fileOff : 0;
    const auto n = static_cast<std::size_t>(std::min(room, left));
    // Having nothing more to read is no error at this point; the length tests in the loop decide
    // whether the record at hand is complete.
    if (n == 0) return true;
    if (!readEntryRegion(*fd, fileOff, buf + have, n, kLocSkip, dst)) return false;
    have += n;
    fileOff += n;
    return true;
  };
  if (!refill()) return Step::kError;
  // Starts as an error, so that both exits for a record cut off by the end of the region report
  // failure.
  Step result = Step::kError;
  for (;;) {
    if (at > kRefillAt || have - at < sf::kMaxSectorRecBytes) {
      if (!refill()) return Step::kError;
    }
    if (have - at < sf::kSectorRecSize) break;  // the region ends inside a record
    const std::uint16_t typeAndNo = readLittleEndianShort(buf + at);
    const std::uint16_t sector = readLittleEndianShort(buf + at + 2);
    const std::size_t e = (typeAndNo >> sf::kExtraWordsShift) & sf::kExtraWordsMask;
    const std::size_t len = sf::kSectorRecSize + e * sf::kSectorRecExtraWord;
    if (have - at < len) break;
    at += len;
    dst.indexCurrent += static_cast<std::int32_t>(len);
    // The flag is tested before indexEnd, so the last entry of the range still gives kFound
    // although it ends exactly there.
    if (sector & sf::kLastSectorRec) {
      result = Step::kFound;
      break;
    }
    if (dst.indexCurrent >= sc.indexEnd) {
      result = Step::kNotFound;
      break;
    }
  }
  // Bring the file position back to the record after the last one taken.
  if (!fileSeek(kIndexSlot, static_cast<std::int64_t>(fd->ip.i) + dst.indexCurrent, kSeekStart, kLocSkip,
                dst)) {
    return Step::kError;
  }
  return result;
}

// Copies slot `slot` of a key set (9 bytes, at most 8 characters) into `key`.
std::size_t keySlot(const MetaphoneKeySet& set, std::size_t slot, char (&key)[sf::kKeyChars + 1]) {
  // Slots are 9 bytes apart, so slot 2 starts at byte 18. A length of 0 tells the caller that the
  // slot is empty.
  const char* p = set.data() + slot * (kSearchKeyLength + 1);
  std::size_t n = 0;
  while (n < sf::kKeyChars && p[n] != '\0') {
    key[n] = p[n];
    ++n;
  }
  key[n] = '\0';
  return n;
}

// A line reader over region id, from a starting offset; lines are taken only
// when they end in a newline within kMaxIdLine bytes and lie in the region.
class DataLineReader {
 public:
  DataLineReader(const fileData& fd, std::uint32_t start, dsThread& dst)
      : fd_(fd), dst_(dst), next_(start), bufStart_(start) {}

  // The next line (without its newline) and its offset; false at the end of
  // the region, on a read failure (error() then true) or an over-long line.
  bool next(std::string_view& line, std::uint32_t& offset) {
    const std::uint32_t size = fd_.ih.idSize;
    if (next_ >= size) return false;
    // Refills as soon as a line of the greatest length might not fit in the buffered rest, unless
    // the buffer already reaches the end of the region. The buffer starts empty, so the first call
    // fills it. The line handed out points into buf_ and must be used or copied before the next
    // call, which may refill.
    if (next_ - bufStart_ + sf::kMaxIdLine > buf_.size() && bufStart_ + buf_.size() < size) {
      if (!fill()) return false;
    }
    const std::size_t from = next_ - bufStart_;
    const std::size_t avail = buf_.size() - from;
    const std::size_t look = std::min<std::size_t>(avail, sf::kMaxIdLine);
    const char* p = buf_.data() + from;
    const void* nl = std::memchr(p, sf::kLineEnd, look);
    if (nl == nullptr) return false;
    const auto len = static_cast<std::size_t>(static_cast<const char*>(nl) - p);
    line = std::string_view(p, len);
    offset = next_;
    next_ += static_cast<std::uint32_t>(len + 1);
    return true;
  }
  bool error() const { return error_; }

 private:
  bool fill() {
    constexpr std::uint32_t kChunk = 16384;
    const std::uint32_t size = fd_.ih.idSize;
    const std::uint32_t n = std::min<std::uint32_t>(kChunk, size - next_);
    buf_.resize(n);
    // The chunk starts at the first line not yet taken, so a line cut off by the end of the old
    // chunk is read again whole.
    bufStart_ = next_;
    if (!readRegion(kIndexSlot, fd_.ip.id, size, next_, buf_.data(), n, kLocDataLines, dst_)) {
      buf_.clear();
      error_ = true;
      return false;
    }
    return true;
  }

  const fileData& fd_;
  dsThread& dst_;
  std::uint32_t next_;
  std::uint32_t bufStart_;
  std::string buf_;
  bool error_ = false;
};

// Rebuilds the text of one line of region id from the previous text. False
// for a line that breaks the format.
bool rebuildText(std::string_view line, std::string& text, bool& fullText) {
  if (!line.empty() && line[0] == sf::kFullTextMark) {
    text.assign(line.substr(1));
    fullText = true;
  } else if (!line.empty() && IsDigit(line[0])) {
    // A front-coded line. After "HIGHBURY", the line "4+GATE" gives n = 4, keeps "HIGH" and
    // appends "GATE" to make "HIGHGATE". The text passed in must be the result for the line just
    // before, so no line of a group can be left out.
    std::size_t j = 0;
    std::size_t n = 0;
    while (j < line.size() && IsDigit(line[j])) {
      n = n * 10 + static_cast<std::size_t>(line[j] - '0');
      // Testing inside the loop stops a long run of digits before n can overflow.
      if (n > sf::kMaxTextChars) return false;
      ++j;
    }
    // The separator matters when the tail itself begins with a digit: "4+2" keeps 4 characters and
    // adds "2", whereas "42" would keep 42 characters.
    if (j < line.size() && line[j] == sf::kFrontCodeSeparator) ++j;
    if (n > text.size()) return false;
    text.resize(n);
    text.append(line.substr(j));
    fullText = false;
  } else {
    text.assign(line);
    fullText = true;
  }
  return text.size() < sf::kMaxTextChars + 1;
}

// The first k triple bits of a substring text: the transform entries of each
// run of three letters of `text` with its spaces removed.
std::vector<std::uint32_t> tripleBits(const std::string& text, std::span<const std::uint8_t> transform) {
  std::string t;
  // Spaces go before the triples are cut, so triples run across word borders: "ST ANN" becomes
  // STANN and gives STA, TAN and ANN.
  for (char c : text) {
    if (c != ' ') t.push_back(UpperChar(c));
  }
  std::vector<std::uint32_t> bits;
  for (std::size_t k = 0; k + 2 < t.size(); ++k) {
    // A run that touches a digit or other character is passed over: "A1BCD" gives only BCD.
    if (!IsUpperLetter(t[k]) || !IsUpperLetter(t[k + 1]) || !IsUpperLetter(t[k + 2])) continue;
    const std::uint32_t idx = ixf::TransformIndex(t[k], t[k + 1], t[k + 2]);
    bits.push_back(readLittleEndianShort(transform, std::size_t{idx} * ixf::kTransformEntrySize));
  }
  std::sort(bits.begin(), bits.end());
  bits.erase(std::unique(bits.begin(), bits.end()), bits.end());
  return bits;
}

// Looks one field group up in its triple table: the matching sectors go to
// `groupMask`. False on a read failure or a table that does not fit its file.
bool tripleTableLookup(const tripleIndex& ti, const std::string& text, MaskRef groupMask, bool& anyMatch, dsThread& dst) {
  anyMatch = false;
  std::vector<std::uint8_t> transform(ixf::kTransformSize);
  if (!fileSeek(kAddonSlot, ti.transform, kSeekStart, kLocTriples, dst) ||
      !fileRead(kAddonSlot, transform.data(), transform.size(), kLocTriples, dst)) {
    return false;
  }
  const std::uint32_t sectors = ti.sectors;
  const std::size_t offsetBytes = ixf::TripleOffsetTableSize(sectors);
  if (offsetBytes > ti.offsetSize) return false;
  std::vector<std::uint8_t> offsets(offsetBytes);
  if (!fileSeek(kAddonSlot, ti.offset, kSeekStart, kLocTriples, dst) ||
      !fileRead(kAddonSlot, offsets.data(), offsets.size(), kLocTriples, dst)) {
    return false;
  }
  const std::vector<std::uint32_t> bits = tripleBits(text, transform);
  const bool anyOutOfRange =
      std::any_of(bits.begin(), bits.end(), [](std::uint32_t b) { return b >= sf::kTripleCount; });
  auto offsetAt = [&](std::uint32_t k) {
    return readLittleEndianLong(offsets, std::size_t{k} * ixf::kTripleOffsetEntrySize);
  };
  // The mask of sector s runs from entry s up to entry s + 1, so the table has one entry more than
  // there are sectors, and that last entry is the end of the whole area.
  const std::uint32_t areaEnd = offsetAt(sectors);
  if (bits.empty()) {  // no triple to test: every sector of the table matches
    for (std::uint32_t s = 0; s < sectors; ++s) setSector(groupMask, s, dst);
    anyMatch = sectors > 0;
    return true;
  }
  if (anyOutOfRange) return true;  // a triple no bitmap can hold: no sector matches
  std::vector<std::uint8_t> compressed(sf::kMaxCompressedMask);
  std::vector<std::uint8_t> bitmap(ixf::kTripleBitmapBytes);
  std::int64_t filePos = -1;
  for (std::uint32_t s = 0; s < sectors && s < sectorCount(dst); ++s) {
    const std::uint32_t a = offsetAt(s);
    const std::uint32_t b = offsetAt(s + 1);
    // The order test keeps b - a from wrapping, and the size test keeps the read inside the
    // compressed buffer. A sector passed over here stays out of groupMask.
    if (b < a || b > areaEnd || b - a > sf::kMaxCompressedMask) continue;  // not read
    const std::int64_t pos = std::int64_t{ti.compressedMasks} + a;
    // Masks that follow one another in the file need no seek. After a sector was passed over, the
    // position usually differs and the seek is made.
    if (pos != filePos && !fileSeek(kAddonSlot, pos, kSeekStart, kLocTripleMasks, dst)) return false;
    if (b > a && !fileRead(kAddonSlot, compressed.data(), b - a, kLocTripleMasks, dst)) return false;
    filePos = pos + (b - a);
    // uncompress writes only what the mask names, so the bits of the previous sector have to be
    // cleared first.
    std::fill(bitmap.begin(), bitmap.end(), std::uint8_t{0});
    uncompress(bitmap, std::span<const std::uint8_t>(compressed.data(), b - a));
    const MaskRef bm(bitmap);
    // All triples must be present, which makes the sector a candidate and not a proven match: the
    // bitmap does not say where triples stand, so ABC and BCD may come from two different texts
    // and not from "ABCD".
    if (std::all_of(bits.begin(), bits.end(), [&](std::uint32_t bit) { return bm.test(bit); })) {
      groupMask.set(s);
      anyMatch = true;
    }
  }
  return true;
}

}  // namespace

// ---- Term lookup -------------------------------------------------------------

matchType GetSC(searchContext& sc, bool maskInResults, MaskRef sectorMask, dsThread& dst) {
  // The AND that follows runs whatever the result, so a term that sets no bit empties sectorMask.
  // After a substring lookup that has already done the same AND, repeating it changes nothing.
  const matchType r = GetSearchContext(sc, maskInResults, sectorMask, dst);
  if (maskInResults) sectorMask.andWith(dst.indexMask);
  return r;
}

matchType GetSearchContext(searchContext& sc, bool maskInResults, MaskRef sectorMask, dsThread& dst) {
  MaskRef indexMask(dst.indexMask);
  // Without maskInResults the bits already in dst.indexMask stay, so the sectors of several calls
  // add up.
  if (maskInResults) indexMask.clear();
  if (sc.instring != 0) return instringLookup(sc, maskInResults, sectorMask, dst);
  if (!LookupMetaphones(sc, dst)) return NOMATCH;
  bool found = false;
  if (sc.metaphoneOnly) {
    // With no text to compare, the sectors of each entry go straight into the mask. The text
    // position is still read, because it stands before the sector records.
    while (dst.indexCurrent < sc.indexEnd) {
      std::int32_t textpos = 0;
      if (!ReadIndexTextPos(textpos, dst)) return NOMATCH;
      const Step s = readEntrySectors(sc, indexMask, dst);
      if (s == Step::kError) return NOMATCH;
      found = found || s == Step::kFound;
    }
    return found ? MATCH : NOMATCH;
  }
  // Each entry's sectors are collected first and added once the entry has
  // been read whole.
  std::vector<std::uint32_t> entrySectors;
  while (dst.indexCurrent < sc.indexEnd) {
    entrySectors.clear();
    std::int32_t textpos = 0;
    if (!ReadIndexTextPos(textpos, dst)) return NOMATCH;
    if (textpos < sc.dataStart || textpos > sc.dataEnd) {
      if (skipEntry(sc, dst) == Step::kError) return NOMATCH;
      continue;
    }
    const Step s = readEntrySectors(sc, indexMask, dst, &entrySectors);
    if (s == Step::kError) return NOMATCH;
    found = found || s == Step::kFound;
    for (std::uint32_t sector : entrySectors) indexMask.set(sector);
  }
  return found ? MATCH : NOMATCH;
}

// The text range comes first, so a term whose text is not in the index fails before any key is
// looked up.
bool LookupMetaphones(searchContext& sc, dsThread& dst) {
  if (sc.metaphoneOnly) {
    sc.dataStart = 0;
    sc.dataEnd = sf::kNoDataLimit;
  } else if (!GetDataStartEnd(sc, dst)) {
    return false;
  }
  // An inverted range, so that the first key found sets both ends through min and max.
  sc.indexStart = sf::kNoDataLimit;
  sc.indexEnd = -1;
  bool found = false;
  for (std::size_t slot = 0; slot < static_cast<std::size_t>(kKeySetSlots); ++slot) {
    char key[sf::kKeyChars + 1];
    // Slots are taken as filled from the front: the first empty one ends the set, and a key after
    // a gap would not be seen.
    if (keySlot(sc.metaphone, slot, key) == 0) break;
    std::int32_t start = -1;
    std::int32_t end = -1;
    if (LookupMetaphone(key, start, end, dst)) {
      // The keys are merged into one span. Entries at 100 to 180 for one key and 400 to 460 for
      // another give 100 to 460, so entries of the keys in between are scanned as well; for a term
      // with text, the text range filters them.
      sc.indexStart = std::min(sc.indexStart, start);
      sc.indexEnd = std::max(sc.indexEnd, end);
      found = true;
    }
  }
  // Each successful LookupMetaphone has moved the read position to its own start, so it has to be
  // put back to the lowest one.
  return found && SeekIndexEntries(sc.indexStart, dst);
}

// Finds the entries of all keys that begin with the given one, which lie side by side because keys
// are sorted. With TKS at 500, TM at 540, TMS at 610 and TN at 700, a search for "TM" gives 540 to
// 700.
bool LookupMetaphone(const char* searchMetaphone, std::int32_t& indexStart, std::int32_t& indexEnd,
                     dsThread& dst) {
  indexStart = -1;
  indexEnd = -1;
  const fileData* fd = loadedIndex(dst);
  if (!fd || searchMetaphone == nullptr) return false;
  const std::size_t n = strnlen(searchMetaphone, sf::kKeyChars);
  if (n == 0) return false;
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
    // Blocks below the wanted prefix are passed over, and the first one above it ends the search.
    // Several blocks can compare equal; they are scanned in turn until a higher key turns up.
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
    if (!readRegion(kIndexSlot, fd->ip.ii, iiSize, from, block.data(), block.size(), kLocKeyBlock, dst)) {
      return false;
    }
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
        // Only the first matching key sets the start. Later matches change nothing, since the end
        // comes from the first key above them.
        start = fileloc;
      }
    }
    if (!passed) {
      // Scanned to its last record: the end is where the next record's
      // entries begin, or the end of region i.
      const std::uint64_t nextRec = std::uint64_t{from} + std::uint64_t{records} * kRec;
      // One record beyond the block is consulted because this may be the last block with the
      // prefix. If the next block is scanned too, the end found there replaces this one.
      if (k + 1 >= tops || nextRec + kRec > iiSize) {
        end = iSize;
      } else {
        std::uint8_t rec[kRec];
        if (!readRegion(kIndexSlot, fd->ip.ii, iiSize, nextRec, rec, kRec, kLocKeyBlock, dst)) return false;
        end = readLittleEndianLong(rec + ixf::kIiFileloc.offset);
      }
    }
  }
  // No start means that no key begins with the wanted characters.
  if (start < 0) return false;
  if (end < 0 || end > iSize) end = iSize;
  if (start > end) return false;
  indexStart = static_cast<std::int32_t>(start);
  indexEnd = static_cast<std::int32_t>(end);
  return SeekIndexEntries(indexStart, dst);
}

// Finds the span of text positions whose cleaned text begins with sc.text: the first character
// picks a place in the group index, the first four pick a group, and the lines from there on are
// compared in full. The span starts inverted, so it remains invalid and the result is false when
// nothing matches.
bool GetDataStartEnd(searchContext& sc, dsThread& dst) {
  sc.dataStart = sf::kNoDataLimit;
  sc.dataEnd = 0;
  const fileData* fd = loadedIndex(dst);
  if (!fd) return false;
  const char* T = sc.text.data();
  const std::size_t n = strnlen(T, sc.text.size());
  if (n == 0) return false;

  // The index-data index-index: the first entry for T's first character.
  const indexDataIndexIndexRec* top = nullptr;
  for (const indexDataIndexIndexRec& r : fd->idTop) {
    if (r.index[0] == T[0]) {
      top = &r;
      break;
    }
  }
  if (top == nullptr) return false;

  // The index-data index: the group from which texts beginning with T can be
  // read.
  const std::size_t m = std::min(n, sf::kIdiKeyChars);
  constexpr std::uint32_t kRec = ixf::RecordSize(ixf::Region::kIdi);
  const std::uint32_t idiSize = fd->ih.idiSize;
  std::int64_t start = -1;
  constexpr std::uint32_t kChunkRecords = 512;
  std::vector<std::uint8_t> chunk;
  bool stop = false;
  for (std::uint64_t at = top->pos; !stop && at + kRec <= idiSize;) {
    const auto records = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkRecords, (idiSize - at) / kRec));
    chunk.resize(std::size_t{records} * kRec);
    if (!readRegion(kIndexSlot, fd->ip.idi, idiSize, at, chunk.data(), chunk.size(), kLocDataIndex, dst)) {
      return false;
    }
    for (std::uint32_t r = 0; r < records; ++r, at += kRec) {
      const std::uint8_t* rec = chunk.data() + std::size_t{r} * kRec;
      const char* index = reinterpret_cast<const char*>(rec + ixf::kIdiIndex.offset);
      const std::uint32_t pos = readLittleEndianLong(rec + ixf::kIdiPos.offset);
      const int c = compareKey(T, m, index, sf::kIdiKeyChars);
      if (c < 0) {
        stop = true;
        break;
      }
      // Keeps the latest group that does not sort above T. For "BRIGHTON", compared as "BRIG",
      // with records "BRAD" at 200, "BRIG" at 900 and "BRIS" at 1700, start becomes 200, then 900,
      // and the scan stops. Without the "BRIG" record, "BRIS" would stop it with start at 200.
      start = pos;
      if (c == 0 || at + kRec + kRec > idiSize) {
        stop = true;
        break;
      }
    }
  }
  if (start < 0 || start >= fd->ih.idSize) return false;

  // The text lines, from that group on.
  DataLineReader lines(*fd, static_cast<std::uint32_t>(start), dst);
  std::string text;
  std::string cleaned;
  bool haveText = false;
  std::int64_t groupPos = 0;
  std::int64_t lineInGroup = 0;
  std::string_view line;
  std::uint32_t offset = 0;
  while (lines.next(line, offset)) {
    bool full = false;
    if (!haveText && !line.empty() && IsDigit(line[0])) break;  // no text to build on
    // A line that breaks the format ends the scan, but matches found before it still count.
    if (!rebuildText(line, text, full)) break;
    haveText = true;
    if (full) {
      groupPos = offset;
      lineInGroup = 0;
    } else {
      ++lineInGroup;
    }
    const std::int64_t textpos = groupPos * sf::kTextPosGroupScale + lineInGroup;
    // Positions are kept as signed 32-bit numbers, so a larger one must not reach the casts below.
    if (textpos > INT32_MAX) break;
    cleaned = text;
    CleanupAll(cleaned);
    // Comparing n characters makes this a prefix test: "BRIGHT" also matches "BRIGHTON".
    const int c = std::strncmp(cleaned.c_str(), T, n);
    if (c == 0) {
      sc.dataStart = std::min(sc.dataStart, static_cast<std::int32_t>(textpos));
      sc.dataEnd = std::max(sc.dataEnd, static_cast<std::int32_t>(textpos));
    } else if (c > 0 && std::strncmp(text.c_str(), T, n) > 0) {
      // Lines are sorted by their raw text, and cleaning may change that order. A cleaned text
      // above T is therefore not enough to stop; the raw text has to be above T as well.
      break;
    }
  }
  return sc.dataStart <= sc.dataEnd;
}

bool GetIndexSectors(searchContext& sc, MaskRef mask, dsThread& dst) {
  // dst.indexCurrent must stand on the first sector record, just after ReadIndexTextPos. False
  // covers both a read failure and an entry without a wanted record.
  return readEntrySectors(sc, mask, dst) == Step::kFound;
}

// False means either that indexEnd came before a last flag or that a read failed.
bool SkipToNextIndexData(searchContext& sc, dsThread& dst) { return skipEntry(sc, dst) == Step::kFound; }

// MATCH says that the lookup ran, not that a sector was found: with no matching sector it is still
// returned, and sc.typesGot and the mask show the outcome.
matchType instringLookup(searchContext& sc, bool maskInResults, MaskRef sectorMask, dsThread& dst) {
  MaskRef indexMask(dst.indexMask);
  const std::string text(sc.text.data(), strnlen(sc.text.data(), sc.text.size()));
  std::uint32_t groupsWanted = 0;
  for (std::uint32_t types : sf::kTripleTableTypes) groupsWanted |= sc.typesWanted & types;
  if (text.size() <= 2) {
    // Too short for a triple: every sector is a candidate, and the match
    // rules test the fields.
    sc.typesGot |= groupsWanted;
    indexMask.setAll();
    if (maskInResults) sectorMask.andWith(dst.indexMask);
    return MATCH;
  }
  SectorMask groupMask(dst.indexMask.size());
  for (std::size_t tf : sf::kTripleLookupOrder) {
    const std::uint32_t types = sc.typesWanted & sf::kTripleTableTypes[tf];
    if (types == 0) continue;
    // Without a table a field group cannot be ruled out, so every sector becomes a candidate and
    // the types count as found. The loop goes on so that the other groups can still report their
    // types.
    if (tf >= dst.tripleFiles || tf >= dst.ti.size() || dst.ti[tf].compressedMasks == 0) {
      sc.typesGot |= types;
      indexMask.setAll();
      continue;
    }
    groupMask.clear();
    bool anyMatch = false;
    if (!tripleTableLookup(dst.ti[tf], text, groupMask, anyMatch, dst)) return NOMATCH;
    if (anyMatch) sc.typesGot |= types;
    // One matching field group is enough for a sector, so the groups are joined with OR.
    indexMask.orWith(groupMask.bytes());
  }
  if (maskInResults) sectorMask.andWith(dst.indexMask);
  return MATCH;
}

// Expands a mask on top of what the bitmap holds, so the caller has to clear it first. A stream
// that ends early keeps what has been written so far, and writes past the end of the bitmap are
// dropped.
void uncompress(std::span<std::uint8_t> bitmap, std::span<const std::uint8_t> compressed) noexcept {
  std::size_t i = 0;
  auto next = [&](std::uint32_t& v) -> bool {
    if (i >= compressed.size()) return false;
    i += vlNumberToLong(v, compressed.subspan(i));
    return true;
  };
  auto setBit = [&](std::uint64_t bit) {
    if (bit / 8 < bitmap.size()) bitmap[bit / 8] = static_cast<std::uint8_t>(bitmap[bit / 8] | (1u << (bit % 8)));
  };
  auto store = [&](std::uint64_t at, std::uint8_t byte) {
    if (at < bitmap.size()) bitmap[at] = byte;
  };
  std::uint32_t cmd = 0;
  while (next(cmd)) {
    std::uint64_t pos = 0;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    switch (cmd) {
      case sf::kMaskEnd:
        return;
      case sf::kMaskFfRuns:
        for (;;) {
          if (!next(a)) return;
          if (a == 0) break;
          if (!next(b)) return;
          // pos stays at the start of a run, and the next delta counts from there: the pairs (3,
          // 2) and (1, 4) fill bytes 2 to 4 and then byte 6.
          pos += b;
          if (pos < bitmap.size()) {
            const std::uint64_t n = std::min<std::uint64_t>(a, bitmap.size() - pos);
            std::fill_n(bitmap.begin() + static_cast<std::ptrdiff_t>(pos), n, std::uint8_t{0xFF});
          }
        }
        break;
      case sf::kMaskBits:
        for (;;) {
          if (!next(a)) return;
          if (a == 0) break;
          // Deltas are stored one higher than the step, which leaves 0 free to end the list: 5, 3,
          // 0 sets bits 4 and 6.
          pos += a - 1;
          setBit(pos);
        }
        break;
      case sf::kMaskLiterals:
        for (;;) {
          if (!next(a)) return;
          if (a == 0) break;
          pos += a - 1;
          // q walks along the run while pos stays at its start, from which the next delta counts.
          // A run cannot contain a zero byte, because that ends it.
          std::uint64_t q = pos;
          while (i < compressed.size() && compressed[i] != 0) store(q++, compressed[i++]);
          if (i >= compressed.size()) return;
          ++i;  // the NUL
        }
        break;
      case sf::kMaskBytes:
        for (;;) {
          if (!next(a)) return;
          if (a == 0) break;
          pos += a - 1;
          if (i >= compressed.size()) return;
          // The operand is a plain byte and not a variable-length number, so it may be 0. It
          // replaces the whole byte, unlike setBit, which adds to it.
          store(pos, compressed[i++]);
        }
        break;
      default:
        // A single bit needs just one number: command 12 sets bit 7.
        setBit(std::uint64_t{cmd} - sf::kMaskFirstSingleBit);
        break;
    }
  }
}

// ---- Entry primitives ----------------------------------------------------------

bool SeekIndexEntries(std::int32_t offset, dsThread& dst) {
  // An offset equal to the region's size is accepted, as the start of an empty range.
  // dst.indexCurrent changes only when the seek succeeds.
  const fileData* fd = loadedIndex(dst);
  if (!fd || offset < 0 || static_cast<std::uint32_t>(offset) > fd->ih.iSize) return false;
  if (!fileSeek(kIndexSlot, std::int64_t{fd->ip.i} + offset, kSeekStart, kLocEntrySeek, dst)) return false;
  dst.indexCurrent = offset;
  return true;
}

bool ReadIndexTextPos(std::int32_t& textpos, dsThread& dst) {
  std::uint8_t b[sf::kEntryTextPosSize];
  if (!readEntryBytes(b, sizeof b, dst)) return false;
  textpos = static_cast<std::int32_t>(readLittleEndianLong(b));
  return true;
}

bool ReadIndexSectorRec(indexSectorRec& rec, dsThread& dst) {
  std::uint8_t b[sf::kMaxSectorRecBytes];
  // The fixed part is read first because it holds the number of extra words. If reading those
  // words fails, dst.indexCurrent already stands past the fixed part, so the caller must give up
  // the scan and not try the record again.
  if (!readEntryBytes(b, sf::kSectorRecSize, dst)) return false;
  rec = indexSectorRec{};
  rec.typeAndPostcodeNo = readLittleEndianShort(b);
  rec.Sector = readLittleEndianShort(b + 2);
  const std::uint32_t e = rec.extraWords();
  if (e != 0) {
    if (!readEntryBytes(b + sf::kSectorRecSize, e * sf::kSectorRecExtraWord, dst)) return false;
    for (std::uint32_t k = 0; k < e; ++k) {
      rec.extraInfo[k] = readLittleEndianShort(b + sf::kSectorRecSize + k * sf::kSectorRecExtraWord);
    }
  }
  return true;
}

// ---- STD index ------------------------------------------------------------------

std::int32_t ReadSTDSectors(std::uint32_t code, MaskRef mask, dsThread& dst) {
  // The result is the number of records with this code, or -1 when no index is loaded or a read
  // fails. Sectors are added to mask without clearing it.
  const fileData* fd = loadedIndex(dst);
  if (!fd) return -1;
  if (fd->stdTop.empty()) return 0;
  std::size_t k = 0;
  while (k < fd->stdTop.size() && fd->stdTop[k].STDCode < code) ++k;
  // Steps back one block, because records of the code can begin in the block before the first one
  // that starts with it. With blocks starting at 1200, 1224 and 1300, code 1224 gives k = 1 and
  // the scan starts in block 0.
  const std::size_t block = k == 0 ? 0 : k - 1;
  constexpr std::uint32_t kRec = ixf::RecordSize(ixf::Region::kStd);
  const std::uint32_t stdSize = fd->ih.stdSize;
  std::uint64_t at = fd->stdTop[block].Loc;
  std::int32_t found = 0;
  constexpr std::uint32_t kChunkRecords = 512;
  std::vector<std::uint8_t> chunk;
  while (at + kRec <= stdSize) {
    const auto records = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkRecords, (stdSize - at) / kRec));
    chunk.resize(std::size_t{records} * kRec);
    if (!readRegion(kIndexSlot, fd->ip.std, stdSize, at, chunk.data(), chunk.size(), kLocStd, dst)) return -1;
    for (std::uint32_t r = 0; r < records; ++r, at += kRec) {
      const std::uint8_t* rec = chunk.data() + std::size_t{r} * kRec;
      const std::uint32_t c = readLittleEndianLong(rec + ixf::kStdCode.offset);
      // Records are sorted by code, so the first higher one ends the search. Block borders play no
      // part here: the scan runs across them.
      if (c > code) return found;
      if (c == code) {
        // Every record of the code counts, even one whose sector number setSector leaves out of
        // the mask.
        ++found;
        setSector(mask, readLittleEndianShort(rec + ixf::kStdSector.offset), dst);
      }
    }
  }
  return found;
}

}  // namespace qen
