// Search index lookup: turns one search term into a mask of candidate
// sectors.
//
// A term (`searchContext`) is looked up under its metaphone key set in the
// index file (slot 1): the key blocks give a range of index entries, the
// text list gives the range of text positions of the texts that begin with
// the term, and the entries in that range name the sectors (and, for the
// match iteration, the postcodes) where a text of a wanted field type lies. A substring term is looked up in the letter-triple tables of the
// add-on file (slot 2) instead. Layout: search/search_format.h.
//
// Every offset read from the files is checked against the region it points
// into: bad or hostile index data ends the lookup of the term (NOMATCH /
// false) and never makes the reader leave its buffers or the index regions.
// Sector numbers at or above the data set's number of sectors are ignored.
#ifndef QEN_SEARCH_SEARCH_INDEX_H_
#define QEN_SEARCH_SEARCH_INDEX_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "search/metaphone.h"
#include "search/search_format.h"

namespace qen {

struct dsThread;

// Results of the search set-up and lookup steps.
enum matchType : int { MATCH = 0, NOMATCH = 1, HOUSENUMBER = 2, BLANK = 3 };

// ---------------------------------------------------------------------------
// Bit masks: bit n is bit (n mod 8) of byte n / 8. Used for sector masks (one
// bit per sector number) and postcode masks (one bit per postcode position).

// Number of bytes of a sector mask for `sectors` sectors.
constexpr std::uint32_t SectorMaskBytes(std::uint32_t sectors) { return (sectors + 16) / 8; }

// A view of a mask held elsewhere (dsThread::indexMask, a search's sector
// mask, a 50-byte postcode mask). Bits past the end read as 0 and are never
// written.
class MaskRef {
 public:
  MaskRef() = default;
  MaskRef(std::span<std::uint8_t> bytes) noexcept : bytes_(bytes) {}  // NOLINT: implicit by design
  MaskRef(std::vector<std::uint8_t>& bytes) noexcept : bytes_(bytes) {}  // NOLINT

  std::span<std::uint8_t> bytes() const noexcept { return bytes_; }
  std::size_t byteCount() const noexcept { return bytes_.size(); }
  std::size_t bitCount() const noexcept { return bytes_.size() * 8; }

  bool test(std::size_t bit) const noexcept;
  void set(std::size_t bit) noexcept;
  void reset(std::size_t bit) noexcept;
  void fill(std::uint8_t value) noexcept;  // every byte
  void clear() noexcept { fill(0); }
  void setAll() noexcept { fill(0xFF); }
  // Byte-wise AND / OR with `other`; bytes of this mask past the end of
  // `other` are cleared by andWith and kept by orWith.
  void andWith(std::span<const std::uint8_t> other) noexcept;
  void orWith(std::span<const std::uint8_t> other) noexcept;
  bool any() const noexcept;
  // Number of set bits below `limit`.
  std::size_t count(std::size_t limit) const noexcept;
  // First set bit at or after `from` and below `limit`; -1 when none.
  std::int64_t findNext(std::size_t from, std::size_t limit) const noexcept;

 private:
  std::span<std::uint8_t> bytes_;
};

// A mask that owns its bytes (scratch masks, a search's sector mask).
class SectorMask {
 public:
  SectorMask() = default;
  explicit SectorMask(std::size_t bytes) : bytes_(bytes, 0) {}
  void resize(std::size_t bytes) { bytes_.assign(bytes, 0); }

  MaskRef ref() noexcept { return MaskRef(bytes_); }
  operator MaskRef() noexcept { return ref(); }  // NOLINT: implicit by design
  std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
  std::span<std::uint8_t> bytes() noexcept { return bytes_; }
  std::size_t byteCount() const noexcept { return bytes_.size(); }

  bool test(std::size_t bit) const noexcept;
  void set(std::size_t bit) noexcept { ref().set(bit); }
  void reset(std::size_t bit) noexcept { ref().reset(bit); }
  void clear() noexcept { ref().clear(); }
  void setAll() noexcept { ref().setAll(); }
  bool any() const noexcept;
  std::size_t count(std::size_t limit) const noexcept;

 private:
  std::vector<std::uint8_t> bytes_;
};

// ---------------------------------------------------------------------------
// Search term. Filled by the search set-up; the lookup fills the index and
// data ranges and typesGot. Text fields are zero-terminated.
inline constexpr std::size_t kTermTextChars = 64;
inline constexpr std::size_t kTermNoiseChars = 32;
inline constexpr std::size_t kHouseNumberTextChars = 32;
inline constexpr std::uint32_t kTypesGotDeleted = 0xFFFFFFFF;  // typesGot of a merged-away term

struct searchContext {
  MetaphoneKeySet metaphone{};  // 8 slots of 9; the first empty slot ends the set
  std::int8_t instring = 0;       // 0 prefix search; 1-4 substring search kinds
  std::int8_t nonblank = 0;       // 1: the field need only be non-blank
  std::int8_t metaphoneOnly = 0;  // 1: match by sound alone
  std::array<char, kTermTextChars> text{};    // cleaned term text, upper case
  std::array<char, kTermNoiseChars> noise{};  // building words set aside by the clean-up
  std::int16_t fieldNo = 0;
  std::uint32_t typesWanted = 0;  // bits of recType
  bool exact = false;
  bool bfpo = false;
  std::int32_t indexStart = 0;  // offset in region i of the first entry to scan
  std::int32_t indexEnd = 0;    // offset in region i where the scan ends (exclusive)
  std::int32_t dataStart = 0;   // lowest text position of a text beginning with `text`
  std::int32_t dataEnd = 0;     // highest such text position
  std::uint32_t typesGot = 0;   // types found; kTypesGotDeleted: merged away
  std::array<char, kHouseNumberTextChars> houseNumberText{};
  char houseLetter = 0;
  std::int32_t _houseNumber = -1;
  char houseLetter2 = 0;
  std::int32_t _houseNumber2 = -1;
  std::int16_t houseNumberType = 0;
  searchContext* next = nullptr;
  bool last = false;  // last term of its search field
};

// ---------------------------------------------------------------------------
// Term lookup. Every function reads the data set's index file (slot 1; the
// add-on file, slot 2, for substring terms) and records file errors in
// dst.errInfo.

// Looks the term up (GetSearchContext); with maskInResults, ANDs
// `sectorMask` (the search's candidate sectors) with the term's mask.
matchType GetSC(searchContext& sc, bool maskInResults, MaskRef sectorMask, dsThread& dst);

// Leaves the term's sectors in dst.indexMask: with maskInResults the mask is
// cleared first, otherwise the sectors are added to it. MATCH when a sector
// record of a wanted type was found (substring terms: always MATCH).
matchType GetSearchContext(searchContext& sc, bool maskInResults, MaskRef sectorMask,
                           dsThread& dst);

// Sets dataStart/dataEnd (unless phonetic-only) and indexStart/indexEnd from
// every key of the term's key set; positions slot 1 at indexStart.
bool LookupMetaphones(searchContext& sc, dsThread& dst);

// The entries of the keys that begin with `searchMetaphone` (1 to 8
// characters, NUL-terminated): [indexStart, indexEnd) in region i. Both outs
// are -1 when the key is not found.
bool LookupMetaphone(const char* searchMetaphone, std::int32_t& indexStart, std::int32_t& indexEnd,
                     dsThread& dst);

// The text positions of the texts that begin with sc.text.
bool GetDataStartEnd(searchContext& sc, dsThread& dst);

// Reads the sector records of the entry at dst.indexCurrent into `mask` (the
// records of a wanted type; their types go to typesGot). True when one was.
bool GetIndexSectors(searchContext& sc, MaskRef mask, dsThread& dst);

// Skips the sector records of the entry at dst.indexCurrent. True when the
// entry's last record was reached before indexEnd.
bool SkipToNextIndexData(searchContext& sc, dsThread& dst);

// Substring term: the sectors whose triple bitmaps hold every letter triple
// of the text, per wanted field group. Always MATCH unless the add-on file
// cannot be read.
matchType instringLookup(searchContext& sc, bool maskInResults, MaskRef sectorMask, dsThread& dst);

// Decodes a compressed triple mask into `bitmap` (which the caller has
// cleared). Nothing is written outside `bitmap`; decoding stops at the end
// of `compressed`.
void uncompress(std::span<std::uint8_t> bitmap, std::span<const std::uint8_t> compressed) noexcept;

// Variable-length numbers are read with vlNumberToLong (decode/item_stream.h).

// ---------------------------------------------------------------------------
// Index entry primitives for the match iteration, which reads the entries of
// a term's range again for each candidate sector. They keep dst.indexCurrent
// (an offset in region i) and the position of slot 1 in step and never read
// outside region i.

// One sector record of an index entry.
struct indexSectorRec {
  std::uint16_t typeAndPostcodeNo = 0;
  std::uint16_t Sector = 0;
  std::array<std::uint16_t, search_format::kMaxExtraWords> extraInfo{};

  recType type() const noexcept {
    return static_cast<recType>((typeAndPostcodeNo >> search_format::kTypeShift) & search_format::kTypeMask);
  }
  std::uint32_t extraWords() const noexcept {
    return (typeAndPostcodeNo >> search_format::kExtraWordsShift) & search_format::kExtraWordsMask;
  }
  // Postcode position (organisation, building, sub-building) or street
  // number (street, dependent street).
  std::uint32_t postcodeNo() const noexcept { return typeAndPostcodeNo & search_format::kPostcodeNoMask; }
  std::uint32_t sectorNo() const noexcept { return Sector & search_format::kSectorNoMask; }
  bool isLast() const noexcept { return (Sector & search_format::kLastSectorRec) != 0; }
};

// Positions slot 1 at `offset` of region i (0 to its size) and sets
// dst.indexCurrent.
bool SeekIndexEntries(std::int32_t offset, dsThread& dst);
// Reads an entry's text position at dst.indexCurrent (+4).
bool ReadIndexTextPos(std::int32_t& textpos, dsThread& dst);
// Reads one sector record with its extra words at dst.indexCurrent
// (+4 + 2e).
bool ReadIndexSectorRec(indexSectorRec& rec, dsThread& dst);

// ---------------------------------------------------------------------------
// STD index: sets in `mask` the sectors of the dialling code `code` (as a
// number, leading 0 dropped), reading from the block before the first
// stdTop entry not below it. Returns the number of records with the code
// (0: not in the index), or -1 on a read failure. Stays inside region std.
std::int32_t ReadSTDSectors(std::uint32_t code, MaskRef mask, dsThread& dst);

}  // namespace qen

#endif  // QEN_SEARCH_SEARCH_INDEX_H_
