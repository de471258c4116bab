/*
 * Collects the searchable texts, dialling codes and letter triples of one sector after another and
 * lays them out as the byte regions of the search index. SearchSectorFrom turns a sector of the
 * main-file input into what AddSector takes; AddSector wants rising sector numbers, and Finish
 * closes the index. AddSector holds each distinct text once in a shared table and keeps small
 * records that refer to it by id. Finish sorts the texts twice: by text, to write the text list
 * and learn the text positions, then by key, to write the entries that carry those positions.
 * Triple masks wait in compressed form until the frequencies over the whole index are known.
 */
#include "databuild/search_index_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <utility>

#include "databuild/build_report.h"
#include "databuild/item_writer.h"
#include "databuild/sector_writer.h"
#include "search/cleanup.h"
#include "search/metaphone.h"
#include "search/search_index.h"
#include "text/strutil.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace qen::build {
namespace {

namespace sf = qen::search_format;
namespace ixf = qen::index_format;
using qen::recType;

// Indexed by the numeric value of recType, so the order must follow that enumeration.
constexpr std::array<std::string_view, qen::kRecTypeCount> kTypeNames = {
    "organisation", "building", "sub-building", "street", "dependent street", "dependent locality",
    "double dependent locality", "town", "county", "county abbreviation", "alias locality"};

// Records of these types carry the postcode position as their number; street types carry the
// street number, and the remaining types carry 0.
bool IsPostcodeType(recType t) { return t == qen::orgType || t == qen::buildingType || t == qen::subBuildingType; }
bool IsStreetType(recType t) { return t == qen::streetType || t == qen::depStreetType; }

std::string Where(const std::string& where) { return where.empty() ? std::string("a sector") : where; }

// Used for the numbers in the compressed masks. Zero takes the single byte 0x80, which the lists
// below use as their terminator.
void Vln(Bytes& out, std::uint32_t v) { AppendVlNumberLastMarked(out, v); }

// Only letters and digits, upper case.
std::string Stripped(std::string s) {
  qen::RemovePunctuation(s);
  qen::RemoveSpaces(s);
  qen::ToUpper(s);
  return s;
}

std::string AllCleaned(std::string_view s) {
  std::string t(s);
  qen::CleanupAll(t);
  return t;
}

// The texts that the match rules compare for a field of `type`.
std::vector<std::string> FieldForms(recType type, const std::string& raw) {
  // The forms may repeat one another; that does no harm, because FieldTriples sorts the triples of
  // all forms together and drops duplicates.
  switch (type) {
    case qen::orgType:
      return {qen::CleanOrg(raw), AllCleaned(raw)};
    case qen::buildingType:
    case qen::subBuildingType:
      return {qen::CleanBuilding(raw), qen::CleanBuilding(raw, true), AllCleaned(raw)};
    case qen::streetType:
    case qen::depStreetType:
      return {qen::CleanStreet(raw), AllCleaned(raw)};
    default:
      return {AllCleaned(raw)};
  }
}

// ---- Compressed masks ----------------------------------------------------------

// Each set bit as a command of its own.
Bytes EncodeSingles(const std::vector<std::uint32_t>& bits) {
  Bytes out;
  // Bit b becomes the number b + kMaskFirstSingleBit, a complete command that needs neither list
  // nor terminator. The cost is one number per bit, so this form suits masks with few bits.
  for (std::uint32_t b : bits) Vln(out, b + sf::kMaskFirstSingleBit);
  Vln(out, sf::kMaskEnd);
  return out;
}

// One bit command.
Bytes EncodeBits(const std::vector<std::uint32_t>& bits) {
  Bytes out;
  Vln(out, sf::kMaskBits);
  std::uint32_t prev = 0;
  for (std::uint32_t b : bits) {
    // Each bit is written as its distance from the one before, plus 1 so that 0 stays free to end
    // the list. Bits 3, 4 and 10 become 4, 2, 7 and then 0. The bits must be ascending, or the
    // unsigned difference would wrap.
    Vln(out, b - prev + 1);
    prev = b;
  }
  Vln(out, 0);
  Vln(out, sf::kMaskEnd);
  return out;
}

// Runs of non-zero bytes: 0xFF runs of at least `ffMin` bytes (0: none) as
// command 1, other runs as literals (command 3), single bytes as command 4.
Bytes EncodeRuns(std::span<const std::uint8_t> bm, std::size_t ffMin) {
  struct Seg {
    std::uint32_t start, len;
  };
  std::vector<Seg> ff, literal, single;
  // Files the bytes a to b - 1 by length: one byte goes to the single list, more go to the literal
  // list. An empty range adds nothing, which happens where a 0xFF run touches the start or end of
  // a non-zero stretch.
  auto flush = [&](std::size_t a, std::size_t b) {
    if (b == a + 1) single.push_back({static_cast<std::uint32_t>(a), 1});
    if (b > a + 1) literal.push_back({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b - a)});
  };
  std::size_t i = 0;
  while (i < bm.size()) {
    if (bm[i] == 0) {
      ++i;
      continue;
    }
    std::size_t e = i;
    while (e < bm.size() && bm[e] != 0) ++e;
    // The stretch i to e - 1 holds no zero byte; ls marks the first of its bytes not yet filed.
    // With ffMin 3, the bytes 12 FF FF FF 34 56 give a single at 0, a 0xFF run of 3 at 1 and a
    // literal of 2 at 4.
    std::size_t ls = i;
    std::size_t j = i;
    while (j < e) {
      if (ffMin != 0 && bm[j] == 0xFF) {
        std::size_t k = j;
        while (k < e && bm[k] == 0xFF) ++k;
        if (k - j >= ffMin) {
          flush(ls, j);
          ff.push_back({static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(k - j)});
          ls = k;
        }
        // A 0xFF run shorter than ffMin leaves ls alone, so its bytes stay in the surrounding
        // literal instead of splitting it.
        j = k;
      } else {
        ++j;
      }
    }
    flush(ls, e);
    i = e;
  }
  Bytes out;
  if (!ff.empty()) {
    Vln(out, sf::kMaskFfRuns);
    std::uint32_t prev = 0;
    for (const Seg& s : ff) {
      // The length comes first, and no run has length 0, so a 0 there ends the list and the
      // distance needs no + 1. Distances count from the start of the previous run, not its end:
      // runs of 4 at byte 5 and 3 at byte 20 give 4, 5, 3, 15, 0.
      Vln(out, s.len);
      Vln(out, s.start - prev);
      prev = s.start;
    }
    Vln(out, 0);
  }
  if (!literal.empty()) {
    Vln(out, sf::kMaskLiterals);
    std::uint32_t prev = 0;
    for (const Seg& s : literal) {
      // Here the distance comes first, so it is raised by 1 to keep 0 as the end of the list. The
      // bytes themselves end at a plain zero byte, which works only because a literal never
      // contains one.
      Vln(out, s.start - prev + 1);
      out.insert(out.end(), bm.begin() + s.start, bm.begin() + s.start + s.len);
      out.push_back(0);
      prev = s.start;
    }
    Vln(out, 0);
  }
  if (!single.empty()) {
    Vln(out, sf::kMaskBytes);
    std::uint32_t prev = 0;
    for (const Seg& s : single) {
      Vln(out, s.start - prev + 1);
      out.push_back(bm[s.start]);
      prev = s.start;
    }
    Vln(out, 0);
  }
  Vln(out, sf::kMaskEnd);
  return out;
}

// A mask that sets every bit: used when the exact mask does not fit.
Bytes AllSetMask() {
  Bytes out;
  Vln(out, sf::kMaskFfRuns);
  // One run of the full bitmap length. The first 0 below is its distance from the start, the
  // second ends the run list.
  Vln(out, sf::kTripleBitmapBytes);
  Vln(out, 0);
  Vln(out, 0);
  Vln(out, sf::kMaskEnd);
  return out;
}

// ---- Compact storage ----------------------------------------------------------------

// A vector in fixed chunks: growing never copies, and nothing is held twice.
template <class T, std::size_t kChunk = 65536>
class ChunkedVector {
 public:
  void push_back(const T& v) {
    // A new chunk is due exactly when the size is a multiple of kChunk, so the last chunk is the
    // one with room.
    if (size_ % kChunk == 0) chunks_.push_back(std::make_unique<T[]>(kChunk));
    chunks_.back()[size_ % kChunk] = v;
    ++size_;
  }
  T& operator[](std::size_t k) { return chunks_[k / kChunk][k % kChunk]; }
  const T& operator[](std::size_t k) const { return chunks_[k / kChunk][k % kChunk]; }
  std::size_t size() const { return size_; }
  // Releases the chunks that hold only elements before `k`.
  void ReleaseBefore(std::size_t k) {
    // The chunk slots stay in place, so later indexes keep their meaning, but the released
    // elements must not be read again. With the default kChunk, k = 65535 frees nothing and k =
    // 65536 frees chunk 0. released_ remembers the progress, so repeated calls do not start over.
    for (; released_ < k / kChunk && released_ < chunks_.size(); ++released_) chunks_[released_].reset();
  }
  void Clear() {
    chunks_.clear();
    chunks_.shrink_to_fit();
    size_ = 0;
    released_ = 0;
  }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  std::size_t size_ = 0;
  std::size_t released_ = 0;
};

// ---- Text table -----------------------------------------------------------------

// Distinct texts, each held once in a chunked arena (no text spans chunks),
// with an open-addressing hash table of their ids and each text's key.
class TextTable {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 22;

  // The id of `s`, added with `key` when new.
  std::uint32_t Intern(std::string_view s, std::string_view key) {
    // Growing at half load guarantees empty slots, without which the probe loop below could run
    // for ever. The slot count starts at 1024 and doubles, so it stays a power of two and size - 1
    // serves as a mask.
    if (slots_.empty() || (size() + 1) * 2 > slots_.size()) Grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t h = std::hash<std::string_view>{}(s) & mask;
    while (slots_[h] != 0) {
      const std::uint32_t id = slots_[h] - 1;
      // A text already present keeps the key it was first stored with; the key passed now is
      // ignored. Equal texts must therefore come with equal keys, as they do when the key is
      // computed from the text.
      if (Text(id) == s) return id;
      h = (h + 1) & mask;
    }
    const auto id = static_cast<std::uint32_t>(size());
    // Slots hold id + 1 and text offsets have 32 bits, so both are bounded here. The test counts
    // the chunk this text might open: once 1023 chunks of 4 MiB exist, no new text is taken.
    if (id == 0xFFFFFFFEu || (chunks_.size() + 1) * std::uint64_t{kChunkBytes} > 0xFFFFFFFFull) {
      throw BuildError("the search index holds too many distinct texts");
    }
    Store(s);
    // The key is cut to kKeyChars or filled up with zero bytes; Key() finds its length again by
    // looking for the first zero.
    std::array<char, sf::kKeyChars> k{};
    std::memcpy(k.data(), key.data(), std::min(key.size(), k.size()));
    keys_.push_back(k);
    slots_[h] = id + 1;
    return id;
  }

  std::string_view Text(std::uint32_t id) const {
    const std::uint32_t at = where_[id];
    return std::string_view(chunks_[at / kChunkBytes].get() + at % kChunkBytes, lengths_[id]);
  }
  std::string_view Key(std::uint32_t id) const {
    const auto& k = keys_[id];
    return std::string_view(k.data(), strnlen(k.data(), k.size()));
  }
  std::size_t size() const { return lengths_.size(); }

  // Releases the texts (the keys stay).
  void DropTexts() {
    // Afterwards Text() and Intern() must not be called, since the characters and their offsets
    // are gone. Key() and size() still work, and Finish relies on them while it writes the
    // entries.
    chunks_.clear();
    chunks_.shrink_to_fit();
    where_.Clear();
    slots_ = {};
    used_ = kChunkBytes;
  }

 private:
  void Store(std::string_view s) {
    // used_ starts out as a full chunk, so the first text opens one. A text that does not fit in
    // the rest of a chunk moves whole to the next, which lets Text() return one contiguous view.
    if (used_ + s.size() > kChunkBytes) {
      chunks_.push_back(std::make_unique<char[]>(kChunkBytes));
      used_ = 0;
    }
    const auto at = static_cast<std::uint32_t>((chunks_.size() - 1) * kChunkBytes + used_);
    std::memcpy(chunks_.back().get() + used_, s.data(), s.size());
    used_ += s.size();
    where_.push_back(at);
    // The length is held in one byte, so a text may have at most 255 characters; IndexForms has
    // already cut it to kMaxIndexedTextChars.
    lengths_.push_back(static_cast<std::uint8_t>(s.size()));
  }

  void Grow() {
    std::vector<std::uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    const std::size_t mask = slots.size() - 1;
    // Ids do not change; only their slots are worked out again from the texts. The stored texts
    // are distinct, so a free slot is all that is searched for and nothing is compared.
    for (std::uint32_t id = 0; id < size(); ++id) {
      std::size_t h = std::hash<std::string_view>{}(Text(id)) & mask;
      while (slots[h] != 0) h = (h + 1) & mask;
      slots[h] = id + 1;
    }
    slots_ = std::move(slots);
  }

  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t used_ = kChunkBytes;
  ChunkedVector<std::uint32_t> where_;
  ChunkedVector<std::uint8_t> lengths_;
  ChunkedVector<std::array<char, sf::kKeyChars>> keys_;
  std::vector<std::uint32_t> slots_;  // id + 1, 0 empty
};

// A sector record as collected (its sector from the sector's first record).
struct Rec {
  std::uint32_t text;
  std::uint16_t typeAndNo;
  std::uint16_t extra;
};
static_assert(sizeof(Rec) == 8);

// A sector record as written, in entry order.
struct OutRec {
  std::uint16_t sector;
  std::uint16_t typeAndNo;
  std::uint16_t extra;
};

// Hands memory freed by the build's large tables back to the system, so
// that the next phase does not add to it.
void ReleaseFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// Common prefix length.
std::size_t Lcp(std::string_view a, std::string_view b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// The group key of a text: its first 4 characters, or all of a shorter text.
std::string_view GroupKey(std::string_view t) { return t.substr(0, std::min(t.size(), sf::kIdiKeyChars)); }

// Writes the sorted texts as groups of lines: the first line of a group is the full text, each
// later one the number of characters shared with the previous text and then the rest. BAKER,
// BAKERS, BAKES become "BAKER", "5S", "4S". textAt is asked for every text in both passes and must
// give the same answer each time; its views must stay valid until the following text has been
// handled.
TextList BuildTextListImpl(std::size_t n, const std::function<std::string_view(std::size_t)>& textAt) {
  TextList out;
  out.positions.resize(n);
  // Two passes: the first only measures, so that the text lines are held
  // once, in a buffer of their exact size.
  for (const bool write : {false, true}) {
    std::uint64_t idBytes = 0;
    std::size_t groups = 0, firsts = 0;
    std::string_view prev;
    std::string_view groupKey;
    std::size_t groupLines = 0;
    std::uint64_t groupOffset = 0;
    char lastFirst = 0;
    std::string line;
    for (std::size_t k = 0; k < n; ++k) {
      const std::string_view t = textAt(k);
      if (t.empty() || t.size() > kMaxIndexedTextChars) {
        throw BuildError("a text of the text list is empty or too long");
      }
      if (k > 0 && t <= prev) throw BuildError("the texts of the text list are not sorted and distinct");
      // A full group closes even if the key goes on, so neighbouring idi records may carry the
      // same key.
      const bool newGroup = k == 0 || GroupKey(t) != groupKey || groupKey.size() < sf::kIdiKeyChars ||
                            groupLines == sf::kMaxGroupLines;
      line.clear();
      if (newGroup) {
        // A line that starts with a digit would read as a front-coded one with a shared count, so
        // such a full text gets a mark in front.
        if (qen::IsDigit(t[0])) line.push_back(sf::kFullTextMark);
        line.append(t);
        groupOffset = idBytes;
        groupKey = GroupKey(t);
        groupLines = 0;
        ++groups;
        // Index-data index (and index-index at a new first character).
        if (k == 0 || t[0] != lastFirst) {
          ++firsts;
          if (write) {
            AppendFixed(out.idii, std::string_view(&t[0], 1), ixf::kIdiiIndex.width, '\0');
            // The offset is taken before the idi record of this group is appended, so it points at
            // the first group with this initial character.
            AppendLe32(out.idii, static_cast<std::uint32_t>(out.idi.size()));
          }
          lastFirst = t[0];
        }
        if (write) {
          AppendFixed(out.idi, t.substr(0, sf::kIdiKeyChars), ixf::kIdiIndex.width, '\0');
          AppendLe32(out.idi, static_cast<std::uint32_t>(groupOffset));
        }
      } else {
        const std::size_t shared = Lcp(prev, t);
        const std::string_view tail = t.substr(shared);
        line.append(std::to_string(shared));
        // Without the separator a tail digit would run into the count: "MILL1" after "MILL" shares
        // 4 characters, and "41" would read as 41.
        if (!tail.empty() && qen::IsDigit(tail[0])) line.push_back(sf::kFrontCodeSeparator);
        line.append(tail);
      }
      line.push_back(sf::kLineEnd);
      if (line.size() > sf::kMaxIdLine) throw BuildError("a line of the text list is too long");
      idBytes += line.size();
      if (idBytes >= sf::kMaxIdBytes) {
        throw BuildError("the text list would exceed " + std::to_string(sf::kMaxIdBytes) +
                         " bytes, over what its text positions can address");
      }
      if (write) {
        out.id.insert(out.id.end(), line.begin(), line.end());
        // A text position combines the byte offset of the group with the line number inside it, so
        // a reader can go to the group and decode forward from its full text. The line number must
        // stay below kTextPosGroupScale for the two to be separable.
        out.positions[k] = static_cast<std::int32_t>(groupOffset * sf::kTextPosGroupScale + groupLines);
      }
      ++groupLines;
      prev = t;
    }
    // After the measuring pass the sizes are known; idi gets room for one more record, the
    // sentinel added at the end.
    if (!write) {
      out.id.reserve(static_cast<std::size_t>(idBytes));
      out.idi.reserve((groups + 1) * ixf::RecordSize(ixf::Region::kIdi));
      out.idii.reserve(firsts * ixf::RecordSize(ixf::Region::kIdii));
    }
  }
  if (n > 0) {
    // A last record above every text, so that no real record is the last.
    const std::string sentinel(sf::kIdiKeyChars, sf::kIdiSentinelChar);
    AppendFixed(out.idi, sentinel, ixf::kIdiIndex.width, '\0');
    AppendLe32(out.idi, static_cast<std::uint32_t>(out.id.size()));
  }
  return out;
}

// Parses a dialling code: "0" followed by digits, non-zero. 0 when malformed.
std::uint32_t ParseStdCode(std::string_view code) {
  code = qen::TrimView(code);
  if (code.size() < 2 || code[0] != '0') return 0;
  std::uint64_t v = 0;
  for (char c : code) {
    if (!qen::IsDigit(c)) return 0;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing inside the loop keeps v from overflowing on long input and keeps real codes below
    // the sentinel. The leading zero vanishes in the number, so "0123" gives 123; "00" gives 0 and
    // thus counts as malformed.
    if (v >= sf::kStdSentinelCode) return 0;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// ---- Pieces --------------------------------------------------------------------

std::vector<std::string> IndexForms(recType type, std::string_view text, bool* cut) {
  // Reset before the early return, so that a blank text also reports that nothing was cut.
  if (cut) *cut = false;
  std::vector<std::string> out;
  const std::string raw(qen::TrimView(text));
  if (raw.empty()) return out;
  std::vector<std::string> forms;
  if (IsPostcodeType(type)) {
    forms = {AllCleaned(raw), qen::CleanOrg(raw), qen::CleanBuilding(raw), qen::CleanBuilding(raw, true)};
  } else if (IsStreetType(type)) {
    forms = {qen::CleanStreet(raw)};
  } else {
    forms = {AllCleaned(raw)};
  }
  for (std::string& f : forms) {
    f = Stripped(std::move(f));
    // Cutting comes before the duplicate check, so two long forms that agree in their first
    // kMaxIndexedTextChars characters are indexed once. A form left empty by Stripped is dropped.
    if (f.size() > kMaxIndexedTextChars) {
      f.resize(kMaxIndexedTextChars);
      if (cut) *cut = true;
    }
    if (!f.empty() && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(std::move(f));
  }
  return out;
}

std::vector<std::uint32_t> FieldTriples(recType type, std::string_view text) {
  std::vector<std::uint32_t> out;
  const std::string raw(qen::TrimView(text));
  if (raw.empty()) return out;
  for (std::string f : FieldForms(type, raw)) {
    // With the spaces gone, triples also run across word boundaries: a form "OLD MILL" gives OLD,
    // LDM, DMI, MIL and ILL. A triple touching a digit is skipped, so "MILL 2A" gives just MIL and
    // ILL.
    qen::RemoveSpaces(f);
    qen::ToUpper(f);
    // Writing the bound as k + 2 < size avoids the unsigned wrap that size - 2 would cause for
    // forms shorter than 2 characters.
    for (std::size_t k = 0; k + 2 < f.size(); ++k) {
      if (qen::IsUpperLetter(f[k]) && qen::IsUpperLetter(f[k + 1]) && qen::IsUpperLetter(f[k + 2])) {
        out.push_back(ixf::TransformIndex(f[k], f[k + 1], f[k + 2]));
      }
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Lists the set bits in ascending order, as EncodeBits needs; bit 3 of byte 2 is number 19. It
// then tries four encodings of the same bitmap and keeps the shortest, the earlier one on a tie.
Bytes EncodeTripleMask(std::span<const std::uint8_t> bitmap) {
  std::vector<std::uint32_t> bits;
  for (std::size_t k = 0; k < bitmap.size(); ++k) {
    if (bitmap[k] == 0) continue;
    for (unsigned b = 0; b < 8; ++b) {
      if (bitmap[k] & (1u << b)) bits.push_back(static_cast<std::uint32_t>(k * 8 + b));
    }
  }
  // An empty bitmap is the end command alone, written directly as one byte with its mark bit set.
  if (bits.empty()) return Bytes{static_cast<std::uint8_t>(0x80 | sf::kMaskEnd)};
  Bytes best = EncodeSingles(bits);
  for (Bytes c : {EncodeBits(bits), EncodeRuns(bitmap, 3), EncodeRuns(bitmap, 0)}) {
    if (c.size() < best.size()) best = std::move(c);
  }
  return best;
}

TextList BuildTextList(std::span<const std::string_view> sortedTexts) {
  return BuildTextListImpl(sortedTexts.size(), [&](std::size_t k) { return sortedTexts[k]; });
}

// ---- Builder -------------------------------------------------------------------

struct SearchIndexBuilder::Impl {
  TextTable texts;
  ChunkedVector<Rec> recs;  // in sector order
  std::vector<std::pair<std::size_t, std::uint16_t>> sectorStarts;  // first record of each sector
  std::vector<std::pair<std::uint32_t, std::uint16_t>> std;  // (code, sector)
  // Masks in natural triple numbering. A sector without triples for a table has an empty entry, or
  // none if it lies past the end of the vector.
  std::array<std::vector<Bytes>, sf::kTripleTables> canonical;  // per table, per sector
  // For each triple, the number of sectors that contain it, not the number of times it occurs.
  std::array<std::vector<std::uint32_t>, sf::kTripleTables> frequency;
  // Starts at -1 so that sector 0 is accepted first; the signed 64-bit type lets it be compared
  // with any 32-bit sector number.
  std::int64_t lastSector = -1;
  std::vector<std::string> warnings;

  Impl() {
    for (auto& f : frequency) f.assign(sf::kTripleCount, 0);
  }
};

SearchIndexBuilder::SearchIndexBuilder() : impl_(std::make_unique<Impl>()) {}
SearchIndexBuilder::~SearchIndexBuilder() = default;

const std::vector<std::string>& SearchIndexBuilder::warnings() const { return impl_->warnings; }

void SearchIndexBuilder::AddSector(const SearchSectorInput& in) {
  Impl& m = *impl_;
  const std::string where = Where(in.where);
  if (in.sectorNumber > sf::kMaxRecordSector) {
    throw BuildError(where + ": sector number " + std::to_string(in.sectorNumber) +
                     " is above the search index's limit of " + std::to_string(sf::kMaxRecordSector));
  }
  // Numbers may leave gaps but not repeat or go back. Finish depends on records arriving in sector
  // order, and gives skipped sectors empty masks.
  if (static_cast<std::int64_t>(in.sectorNumber) <= m.lastSector) {
    throw BuildError(where + ": sector number " + std::to_string(in.sectorNumber) +
                     " does not follow sector " + std::to_string(m.lastSector));
  }
  const auto sector = static_cast<std::uint16_t>(in.sectorNumber);

  struct Temp {
    std::uint32_t text;
    std::uint16_t typeAndNo;
    std::uint16_t lo, hi;
  };
  std::vector<Temp> temp;
  std::array<std::array<std::uint8_t, sf::kTripleBitmapBytes>, sf::kTripleTables> bitmaps{};
  std::array<bool, sf::kTripleTables> used{};

  for (const SearchText& t : in.texts) {
    // This test must come before the type is used as an index into kTypeNames.
    if (static_cast<int>(t.type) < 0 || static_cast<int>(t.type) >= qen::kRecTypeCount) {
      throw BuildError(where + ": field type " + std::to_string(static_cast<int>(t.type)) +
                       " is not a search field type");
    }
    // Blank texts are passed over before the range checks, so a blank field may carry any position
    // or street number.
    if (qen::TrimView(t.text).empty()) continue;
    const std::string_view typeName = kTypeNames[static_cast<std::size_t>(t.type)];
    const bool postcodeType = IsPostcodeType(t.type);
    const bool streetType = IsStreetType(t.type);
    if ((postcodeType || streetType) &&
        (t.position < 0 || static_cast<std::uint32_t>(t.position) >= sf::kMaxPostcodePositions)) {
      throw BuildError(where + ": " + std::string(typeName) + " \"" + t.text + "\" has postcode position " +
                       std::to_string(t.position) + " (0 to 399 expected)");
    }
    if (streetType && (t.streetNumber < 0 || static_cast<std::uint32_t>(t.streetNumber) > sf::kMaxStreetNumber)) {
      throw BuildError(where + ": " + std::string(typeName) + " \"" + t.text + "\" has street number " +
                       std::to_string(t.streetNumber) + " (0 to 511 expected)");
    }
    bool cut = false;
    const std::vector<std::string> forms = IndexForms(t.type, t.text, &cut);
    if (cut) {
      m.warnings.push_back(where + ": " + std::string(typeName) + " \"" + t.text + "\" indexed under its first " +
                           std::to_string(kMaxIndexedTextChars) + " characters");
    }
    const std::uint32_t no = postcodeType ? static_cast<std::uint32_t>(t.position)
                             : streetType ? static_cast<std::uint32_t>(t.streetNumber)
                                          : 0;
    // Locality types may come with position -1, which becomes 0 here. The value matters only for
    // streets, whose position has been checked above.
    const auto pos = static_cast<std::uint16_t>(std::max(t.position, 0));
    for (const std::string& f : forms) {
      const std::string key = qen::MetaphoneKey(f);
      if (key.empty()) continue;  // no letter: no term can find it
      const std::uint32_t id = m.texts.Intern(f, key);
      temp.push_back({id, sf::TypeAndPostcodeNo(t.type, streetType ? 1 : 0, no), pos, pos});
    }
    const std::size_t table = sf::TripleTableOf(t.type);
    for (std::uint32_t tr : FieldTriples(t.type, t.text)) {
      bitmaps[table][tr / 8] = static_cast<std::uint8_t>(bitmaps[table][tr / 8] | (1u << (tr % 8)));
      used[table] = true;
    }
  }

  // Records: one per text, type and number, streets with their position range.
  m.sectorStarts.emplace_back(m.recs.size(), sector);
  std::sort(temp.begin(), temp.end(), [](const Temp& a, const Temp& b) {
    return a.text != b.text ? a.text < b.text : a.typeAndNo < b.typeAndNo;
  });
  // Sorting has put equal texts with equal type and number side by side, and each such group
  // becomes one record. A street with one number at positions 4, 9 and 6 gives a single record
  // with the range 4 to 9.
  for (std::size_t k = 0; k < temp.size();) {
    Temp r = temp[k];
    std::size_t j = k + 1;
    for (; j < temp.size() && temp[j].text == r.text && temp[j].typeAndNo == r.typeAndNo; ++j) {
      r.lo = std::min(r.lo, temp[j].lo);
      r.hi = std::max(r.hi, temp[j].hi);
    }
    const bool hasRange = ((r.typeAndNo >> sf::kExtraWordsShift) & sf::kExtraWordsMask) != 0;
    // Without a range the extra word is 0 and Finish does not write it; for postcode types the
    // position is already part of typeAndNo.
    m.recs.push_back({r.text, r.typeAndNo, hasRange ? sf::StreetRangeWord(r.lo, r.hi) : std::uint16_t{0}});
    k = j;
  }

  // Dialling codes.
  for (const std::string& code : in.stdCodes) {
    if (qen::TrimView(code).empty()) continue;
    const std::uint32_t v = ParseStdCode(code);
    if (v == 0) {
      m.warnings.push_back(where + ": dialling code \"" + code + "\" is not a 0 followed by digits; not indexed");
      continue;
    }
    m.std.emplace_back(v, sector);
  }

  // Triple sets, kept compressed in the natural triple order until the
  // transforms are known.
  for (std::size_t tf = 0; tf < sf::kTripleTables; ++tf) {
    if (!used[tf]) continue;
    const auto& bm = bitmaps[tf];
    for (std::size_t k = 0; k < bm.size(); ++k) {
      if (bm[k] == 0) continue;
      for (unsigned b = 0; b < 8; ++b) {
        // The bitmap holds a triple once however many fields contain it, so this adds at most 1
        // per sector.
        if (bm[k] & (1u << b)) ++m.frequency[tf][k * 8 + b];
      }
    }
    // Grown only when a sector uses this table. The gaps are filled with empty vectors, which
    // cannot be mistaken for a stored mask, as that has at least its end command.
    if (m.canonical[tf].size() <= in.sectorNumber) m.canonical[tf].resize(in.sectorNumber + 1);
    m.canonical[tf][in.sectorNumber] = EncodeTripleMask(bm);
  }
  m.lastSector = in.sectorNumber;
}

SearchIndexOutput SearchIndexBuilder::Finish(std::uint32_t sectorCount) {
  Impl& m = *impl_;
  SearchIndexOutput out;
  // Sector numbers count from 0, so a last sector of 9 needs a declared count of at least 10.
  if (static_cast<std::int64_t>(sectorCount) <= m.lastSector) {
    throw BuildError("the search index has sector " + std::to_string(m.lastSector) + " but only " +
                     std::to_string(sectorCount) + " sectors were declared");
  }
  if (sectorCount > ixf::kMaxTripleSectors) {
    throw BuildError(std::to_string(sectorCount) + " sectors are more than a letter-triple table can hold (" +
                     std::to_string(ixf::kMaxTripleSectors) + ")");
  }

  // ---- Text list ----
  const std::size_t nTexts = m.texts.size();
  std::vector<std::uint32_t> order(nTexts);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return m.texts.Text(a) < m.texts.Text(b); });
  TextList list = BuildTextListImpl(nTexts, [&](std::size_t k) { return m.texts.Text(order[k]); });
  // The list returns positions in text order, while the entries look them up by text id: if
  // order[0] is 7, positions[0] goes to textPos[7].
  std::vector<std::int32_t> textPos(nTexts);
  for (std::size_t k = 0; k < nTexts; ++k) textPos[order[k]] = list.positions[k];
  list.positions = {};
  out.regions.id = std::move(list.id);
  out.regions.idi = std::move(list.idi);
  out.regions.idii = std::move(list.idii);
  // Nothing below needs the characters, only the keys and text positions, so the arena can go
  // before the record tables are built.
  m.texts.DropTexts();
  ReleaseFreedMemory();

  // ---- Entries: texts by key, then text position ----
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    // Equal keys must end up side by side, because the entry loop starts a new ii record whenever
    // the key differs from the one before.
    const std::string_view ka = m.texts.Key(a);
    const std::string_view kb = m.texts.Key(b);
    return ka != kb ? ka < kb : textPos[a] < textPos[b];
  });
  // The inverse of order: from a text id to its place among the entries.
  std::vector<std::uint32_t> rankOf(nTexts);
  for (std::size_t r = 0; r < nTexts; ++r) rankOf[order[r]] = static_cast<std::uint32_t>(r);
  std::vector<std::uint32_t> first(nTexts + 1, 0);  // first record of each rank
  const std::size_t recCount = m.recs.size();
  std::uint64_t iBytes = std::uint64_t{nTexts} * sf::kEntryTextPosSize;
  for (std::size_t k = 0; k < recCount; ++k) {
    const Rec& r = m.recs[k];
    // Counting sort: the count of rank r goes into slot r + 1, so that the running sum below turns
    // the counts into start indexes.
    ++first[rankOf[r.text] + 1];
    iBytes += sf::kSectorRecSize +
              ((r.typeAndNo >> sf::kExtraWordsShift) & sf::kExtraWordsMask) * sf::kSectorRecExtraWord;
  }
  if (iBytes > static_cast<std::uint64_t>(INT32_MAX)) {
    throw BuildError("the metaphone index would exceed 2 GiB, over what its offsets can address");
  }
  // Counts of 2, 1 and 3 records become 0, 2, 3, 6: the records of rank r are first[r] to first[r
  // + 1] - 1.
  for (std::size_t r = 0; r < nTexts; ++r) first[r + 1] += first[r];
  std::vector<OutRec> placed(recCount);
  {
    // A moving copy of the starts, since the entry loop still needs first unchanged. Records are
    // taken in sector order, so within each text they stay in ascending sector order.
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    // Follows the sector whose records include k. Sectors without records share their start with
    // the next one, and the loop below steps over them.
    std::size_t sectorAt = 0;
    for (std::size_t k = 0; k < recCount; ++k) {
      while (sectorAt + 1 < m.sectorStarts.size() && m.sectorStarts[sectorAt + 1].first <= k) ++sectorAt;
      const Rec& r = m.recs[k];
      placed[next[rankOf[r.text]]++] = {m.sectorStarts[sectorAt].second, r.typeAndNo, r.extra};
      // The chunk holding record k itself is kept, so r stays valid; only chunks wholly before it
      // are freed.
      m.recs.ReleaseBefore(k);
    }
    m.recs.Clear();
    m.sectorStarts = {};
  }
  rankOf = {};
  ReleaseFreedMemory();

  // Entries, key by key, with the key blocks: records by 3-character
  // prefix, at most kWriterBlockRecords each, then the sentinel block.
  Bytes& i = out.regions.i;
  Bytes& ii = out.regions.ii;
  Bytes& iii = out.regions.iii;
  i.reserve(static_cast<std::size_t>(iBytes));
  std::size_t distinctKeys = 0;
  for (std::size_t r = 0; r < nTexts; ++r) {
    distinctKeys += r == 0 || m.texts.Key(order[r]) != m.texts.Key(order[r - 1]) ? 1 : 0;
  }
  ii.reserve((distinctKeys + 1) * ixf::RecordSize(ixf::Region::kIi));
  std::string_view prevKey;
  std::array<char, sf::kKeyChars> key{};
  std::size_t inBlock = 0;
  for (std::size_t r = 0; r < nTexts; ++r) {
    const std::uint32_t id = order[r];
    const std::string_view k = m.texts.Key(id);
    if (r == 0 || k != prevKey) {
      const std::array<char, sf::kKeyChars> last = key;
      key = {};
      std::memcpy(key.data(), k.data(), k.size());
      if (r == 0 || std::memcmp(key.data(), last.data(), sf::kTopKeyChars) != 0 ||
          inBlock == sf::kWriterBlockRecords) {
        // A block starts when the prefix changes or the current block is full, so one prefix can
        // have several iii records. This one is written before the ii record it covers, while
        // ii.size() is still that record's offset.
        iii.insert(iii.end(), key.begin(), key.begin() + sf::kTopKeyChars);
        AppendLe32(iii, static_cast<std::uint32_t>(ii.size()));
        inBlock = 0;
      }
      // The prefix is held in iii, so ii stores only the remaining key characters, with zero bytes
      // after a short key.
      ii.insert(ii.end(), key.begin() + sf::kTopKeyChars, key.end());
      AppendLe32(ii, static_cast<std::uint32_t>(i.size()));
      ++inBlock;
      prevKey = k;
    }
    // An entry is the text position followed by its sector records. Texts sharing a key follow one
    // another here, and a single ii record points at the first.
    AppendLe32(i, static_cast<std::uint32_t>(textPos[id]));
    for (std::uint32_t j = first[r]; j < first[r + 1]; ++j) {
      const OutRec& o = placed[j];
      AppendLe16(i, o.typeAndNo);
      // No count is stored: the last record of an entry is flagged in its sector word instead, so
      // the sector number must leave that bit free.
      AppendLe16(i, static_cast<std::uint16_t>(o.sector | (j + 1 == first[r + 1] ? sf::kLastSectorRec : 0)));
      const std::uint32_t e = (o.typeAndNo >> sf::kExtraWordsShift) & sf::kExtraWordsMask;
      if (e != 0) AppendLe16(i, o.extra);
    }
  }
  if (nTexts > 0) {
    // The sentinel offsets mark where the real data ends, giving the last real block and key an
    // upper bound. The iii record goes first, so that it points at the ii sentinel appended next.
    // With no texts all three regions stay empty.
    AppendFixed(iii, std::string(sf::kTopKeyChars, sf::kSentinelKeyChar), sf::kTopKeyChars);
    AppendLe32(iii, static_cast<std::uint32_t>(ii.size()));
    AppendFixed(ii, std::string(sf::kIiKeyChars, sf::kSentinelKeyChar), sf::kIiKeyChars);
    AppendLe32(ii, static_cast<std::uint32_t>(i.size()));
  }
  placed = {};
  first = {};
  ReleaseFreedMemory();
  order = {};
  textPos = {};

  // ---- STD index ----
  std::sort(m.std.begin(), m.std.end());
  m.std.erase(std::unique(m.std.begin(), m.std.end()), m.std.end());
  // Appended after sorting; ParseStdCode refuses codes that reach this value, so it stays above
  // the real ones. The STD index therefore holds one record even when no sector has a code.
  m.std.emplace_back(sf::kStdSentinelCode, 0);
  for (std::size_t k = 0; k < m.std.size(); ++k) {
    if (k % sf::kStdBlockRecords == 0) {
      // Every kStdBlockRecords-th record, the first included, is also noted in stdi with its code
      // and its offset, which is taken before the record is appended.
      AppendLe32(out.regions.stdi, m.std[k].first);
      AppendLe32(out.regions.stdi, static_cast<std::uint32_t>(out.regions.std.size()));
    }
    AppendLe32(out.regions.std, m.std[k].first);
    AppendLe16(out.regions.std, m.std[k].second);
  }
  m.std = {};

  // ---- Letter-triple tables: common triples get the low bit numbers ----
  std::vector<std::uint8_t> canonicalBm(sf::kTripleBitmapBytes);
  std::vector<std::uint8_t> bm(sf::kTripleBitmapBytes);
  for (std::size_t tf = 0; tf < sf::kTripleTables; ++tf) {
    std::vector<std::uint32_t> byFrequency(sf::kTripleCount);
    std::iota(byFrequency.begin(), byFrequency.end(), 0u);
    const auto& freq = m.frequency[tf];
    // Low numbers for common triples bring the set bits together near the start, which shortens
    // distances and bit numbers in the masks. The stable sort leaves equally frequent triples in
    // natural order, so the numbering depends only on the input.
    std::stable_sort(byFrequency.begin(), byFrequency.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return freq[a] > freq[b]; });
    std::vector<std::uint16_t> transform(sf::kTransformEntries, 0);
    for (std::uint32_t rank = 0; rank < sf::kTripleCount; ++rank) {
      transform[byFrequency[rank]] = static_cast<std::uint16_t>(rank);
    }
    TripleTableInput table;
    for (std::uint16_t v : transform) AppendLe16(table.transform, v);
    table.masks.reserve(sectorCount);
    for (std::uint32_t s = 0; s < sectorCount; ++s) {
      // Every sector up to sectorCount gets a mask, so a mask's index is its sector number,
      // including sectors that AddSector never saw.
      const Bytes* c = s < m.canonical[tf].size() ? &m.canonical[tf][s] : nullptr;
      if (c == nullptr || c->empty()) {
        table.masks.push_back(Bytes{static_cast<std::uint8_t>(0x80 | sf::kMaskEnd)});
        continue;
      }
      std::fill(canonicalBm.begin(), canonicalBm.end(), std::uint8_t{0});
      qen::uncompress(canonicalBm, *c);
      std::fill(bm.begin(), bm.end(), std::uint8_t{0});
      for (std::size_t k = 0; k < canonicalBm.size(); ++k) {
        if (canonicalBm[k] == 0) continue;
        for (unsigned b = 0; b < 8; ++b) {
          if (!(canonicalBm[k] & (1u << b))) continue;
          // Moves each bit from its natural number to its rank: number 19 is bit 3 of byte 2, and
          // with rank 5 it becomes bit 5 of byte 0.
          const std::uint16_t bit = transform[k * 8 + b];
          bm[bit / 8] = static_cast<std::uint8_t>(bm[bit / 8] | (1u << (bit % 8)));
        }
      }
      Bytes mask = EncodeTripleMask(bm);
      if (mask.size() > sf::kMaxCompressedMask) {
        out.warnings.push_back("sector " + std::to_string(s) + ": the letter triples of table " +
                               std::to_string(tf) + " do not fit a compressed mask; every triple is set");
        // The replacement claims triples the sector does not have but loses none that it has.
        mask = AllSetMask();
      }
      table.masks.push_back(std::move(mask));
    }
    m.canonical[tf] = {};
    out.tripleTables.push_back(std::move(table));
  }

  // Warnings from AddSector come first, then those of the masks.
  std::vector<std::string> warnings = std::move(m.warnings);
  warnings.insert(warnings.end(), out.warnings.begin(), out.warnings.end());
  out.warnings = std::move(warnings);
  // Leaves the builder empty, with lastSector back at -1, so a new index can start from sector 0.
  impl_ = std::make_unique<Impl>();
  return out;
}

// ---- Mapping from the main-file writer's input -----------------------------------

SearchSectorInput SearchSectorFrom(const SectorInput& sector, std::uint32_t sectorNumber,
                                   std::span<const int> streetNumbers) {
  SearchSectorInput out;
  out.sectorNumber = sectorNumber;
  out.where = "sector \"" + sector.code + "\"";
  std::size_t records = 0;
  for (const SectorPostcode& pc : sector.postcodes) records += pc.records.size();
  // The street numbers form one flat list over the location records of all postcodes, indexed by
  // position below, so the two counts must agree.
  if (records != streetNumbers.size()) {
    throw BuildError(out.where + ": " + std::to_string(streetNumbers.size()) + " street numbers for " +
                     std::to_string(records) + " location records");
  }
  // Counts location records across the whole sector, not postcodes: two postcodes with 2 and 1
  // records give the positions 0, 1 and 2.
  int position = 0;
  for (const SectorPostcode& pc : sector.postcodes) {
    for (const SectorLocation& loc : pc.records) {
      const int street = streetNumbers[static_cast<std::size_t>(position)];
      // The default of -1 stands for no street number; AddSector checks that value only for the
      // two street types.
      auto add = [&](recType type, const std::string& text, int streetNumber = -1) {
        if (!qen::TrimView(text).empty()) out.texts.push_back({type, text, position, streetNumber});
      };
      add(qen::streetType, loc.street, street);
      add(qen::depStreetType, loc.depStreet, street);
      add(qen::depLocType, loc.depLoc);
      add(qen::dblDepLocType, loc.dblDepLoc);
      add(qen::townType, loc.town);
      add(qen::countyType, loc.county);
      add(qen::countyAbbrType, loc.countyAbbr);
      for (const SectorAddress& a : loc.addresses) {
        add(qen::orgType, a.organisation);
        add(qen::orgType, a.department);
        add(qen::buildingType, a.building);
        add(qen::subBuildingType, a.subBuilding);
        const std::string_view sub = qen::TrimView(a.subBuilding);
        const std::string_view building = qen::TrimView(a.building);
        if (!sub.empty() && !building.empty()) {
          // The pair is also added as one text, so "FLAT 2" in "MILL HOUSE" can be found as "FLAT
          // 2 MILL HOUSE" as well as by either part.
          add(qen::subBuildingType, std::string(sub) + " " + std::string(building));
        }
      }
      if (!qen::TrimView(loc.stdCode).empty()) out.stdCodes.push_back(loc.stdCode);
      ++position;
    }
  }
  for (const std::string& alias : sector.aliasLocalities) {
    // An alias belongs to the sector as a whole, hence no position and no street number.
    if (!qen::TrimView(alias).empty()) out.texts.push_back({qen::aliasLocalityType, alias, -1, -1});
  }
  // Locations of a sector often repeat a code; dropping equal strings here also keeps AddSector
  // from warning several times about one malformed code.
  std::sort(out.stdCodes.begin(), out.stdCodes.end());
  out.stdCodes.erase(std::unique(out.stdCodes.begin(), out.stdCodes.end()), out.stdCodes.end());
  return out;
}

}  // namespace qen::build
