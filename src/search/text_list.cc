/*
 * Finds the range of text positions whose cleaned text begins with the search text. The search
 * narrows in three steps: the in-memory table by first character gives a place in the text index,
 * the text index gives the offset of a text group, and the line reader walks the lines from there.
 * Since a front-coded line holds only its difference from the line before, reading must start at a
 * full text and rebuild every line in turn, even those that do not match.
 */
#include "search/text_list.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/endian.h"
#include "runtime/engine_state.h"
#include "runtime/index_file.h"
#include "search/cleanup.h"
#include "search/index_region.h"
#include "search/search_format.h"
#include "text/strutil.h"

namespace qen {
namespace {

namespace sf = search_format;
namespace ixf = index_format;
using namespace index_region;

// A line reader over region id, from a starting offset; lines are taken only
// when they end in a newline within kMaxIdLine bytes and lie in the region.
class DataLineReader {
 public:
  DataLineReader(const fileData& fd, std::uint32_t start, OpenedRecord& dst)
      : fd_(fd), dst_(dst), next_(start), bufStart_(start) {}

  // The next line (without its newline) and its offset; false at the end of
  // the region, on a read failure or a line that does not end within its
  // longest length (failure() then tells why).
  bool next(std::string_view& line, std::uint32_t& offset) {
    const std::uint32_t size = fd_.ih.idSize;
    if (next_ >= size) return false;
    // Refills while a longest line might not fit in what is left of the buffer, unless the buffer
    // already reaches the end of the region. A missing newline below therefore means bad data and
    // not a line cut by the chunk. A refill also overwrites the bytes that an earlier returned
    // line points to.
    if (next_ - bufStart_ + sf::kMaxIdLine > buf_.size() && bufStart_ + buf_.size() < size) {
      if (!fill()) return false;
    }
    const std::size_t from = next_ - bufStart_;
    const std::size_t avail = buf_.size() - from;
    const std::size_t look = std::min<std::size_t>(avail, sf::kMaxIdLine);
    const char* p = buf_.data() + from;
    const void* nl = std::memchr(p, sf::kLineEnd, look);
    if (nl == nullptr) {
      failure_ = Status::corrupt("search index: a text line without its end");
      return false;
    }
    const auto len = static_cast<std::size_t>(static_cast<const char*>(nl) - p);
    line = std::string_view(p, len);
    offset = next_;
    next_ += static_cast<std::uint32_t>(len + 1);
    return true;
  }
  Status failure() const { return failure_; }

 private:
  bool fill() {
    constexpr std::uint32_t kChunk = 16384;
    const std::uint32_t size = fd_.ih.idSize;
    const std::uint32_t n = std::min<std::uint32_t>(kChunk, size - next_);
    buf_.resize(n);
    // The new chunk starts at the next unread line, so a line cut by the end of the old chunk is
    // read again whole.
    bufStart_ = next_;
    if (const Status read =
            readRegion(kIndexSlot, fd_.ip.id, size, next_, buf_.data(), n, kLocDataLines, dst_);
        !read) {
      buf_.clear();
      failure_ = read;
      return false;
    }
    return true;
  }

  const fileData& fd_;
  OpenedRecord& dst_;
  std::uint32_t next_;
  std::uint32_t bufStart_;
  std::string buf_;
  Status failure_;
};

// Rebuilds the text of one line of region id from the previous text. False
// for a line that breaks the format.
bool rebuildText(std::string_view line, std::string& text, bool& fullText) {
  // A marked line is a full text without its mark, which lets a full text begin with a digit. A
  // leading number is otherwise the count of characters kept from the previous text: after "HIGH
  // STREET", the line "5ROAD" gives "HIGH ROAD".
  if (!line.empty() && line[0] == sf::kFullTextMark) {
    text.assign(line.substr(1));
    fullText = true;
  } else if (!line.empty() && IsDigit(line[0])) {
    std::size_t j = 0;
    std::size_t n = 0;
    while (j < line.size() && IsDigit(line[j])) {
      n = n * 10 + static_cast<std::size_t>(line[j] - '0');
      // Checked at each digit, so a long run of digits cannot overflow the count.
      if (n > sf::kMaxTextChars) return false;
      ++j;
    }
    // The separator lets the new ending begin with a digit without its being read as part of the
    // count.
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

}  // namespace

Status GetDataStartEnd(searchContext& sc, OpenedRecord& dst) {
  // Starts with an empty range, the start above the end. The minimum and maximum taken below
  // depend on this, as does the final test for a match; the early noMatch returns leave the range
  // empty too.
  sc.dataStart = sf::kNoDataLimit;
  sc.dataEnd = 0;
  const fileData* fd = loadedIndex(dst);
  if (!fd) return Status::unopenable("search index: no index file loaded");
  const char* T = sc.text.data();
  const std::size_t n = strnlen(T, sc.text.size());
  if (n == 0) return Result::noMatch;

  // The index-data index-index: the first entry for T's first character.
  const indexDataIndexIndexRec* top = nullptr;
  for (const indexDataIndexIndexRec& r : fd->idTop) {
    if (r.index[0] == T[0]) {
      top = &r;
      break;
    }
  }
  if (top == nullptr) return Result::noMatch;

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
    const auto records =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkRecords, (idiSize - at) / kRec));
    chunk.resize(std::size_t{records} * kRec);
    if (const Status read =
            readRegion(kIndexSlot, fd->ip.idi, idiSize, at, chunk.data(), chunk.size(), kLocDataIndex, dst);
        !read)
      return read;
    for (std::uint32_t r = 0; r < records; ++r, at += kRec) {
      const std::uint8_t* rec = chunk.data() + std::size_t{r} * kRec;
      const char* index = reinterpret_cast<const char*>(rec + ixf::kIdiIndex.offset);
      const std::uint32_t pos = readLittleEndianLong(rec + ixf::kIdiPos.offset);
      const int c = compareKey(T, m, index, sf::kIdiKeyChars);
      if (c < 0) {
        stop = true;
        break;
      }
      // Keeps the latest entry that does not sort after T. The scan ends at an equal key, at the
      // first key beyond T or at the last record; if the first key is already beyond T, start
      // stays at -1 and there is no match.
      start = pos;
      if (c == 0 || at + kRec + kRec > idiSize) {
        stop = true;
        break;
      }
    }
  }
  if (start < 0) return Result::noMatch;
  if (start >= fd->ih.idSize) return Status::corrupt("search index: a text index entry past the text lines");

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
    // The first line has no previous text to build on, so it must be a full one.
    if (!haveText && !line.empty() && IsDigit(line[0]))
      return Status::corrupt("search index: a text group that begins front-coded");
    if (!rebuildText(line, text, full))
      return Status::corrupt("search index: a text line that cannot be rebuilt");
    haveText = true;
    if (full) {
      groupPos = offset;
      lineInGroup = 0;
    } else {
      ++lineInGroup;
    }
    // A position combines the offset of the group's full text with the line's number in the group.
    // For a full text at offset 40, the second front-coded line after it gets 40 *
    // kTextPosGroupScale + 2.
    const std::int64_t textpos = groupPos * sf::kTextPosGroupScale + lineInGroup;
    if (textpos > INT32_MAX) break;
    // Cleans a copy, because the next line's count refers to the text as stored.
    cleaned = text;
    CleanupAll(cleaned);
    const int c = std::strncmp(cleaned.c_str(), T, n);
    if (c == 0) {
      sc.dataStart = std::min(sc.dataStart, static_cast<std::int32_t>(textpos));
      sc.dataEnd = std::max(sc.dataEnd, static_cast<std::int32_t>(textpos));
    } else if (c > 0 && std::strncmp(text.c_str(), T, n) > 0) {
      break;
    }
  }
  // The reader returns false both at the end of the region and on a failure, so the two are told
  // apart here before the range is judged.
  if (!lines.failure()) return lines.failure();
  return sc.dataStart <= sc.dataEnd ? Status{} : Status{Result::noMatch};
}

}  // namespace qen
