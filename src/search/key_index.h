// The metaphone key index of the index file (slot 1): the key blocks (top
// index iii and index-index ii) give a term's range of index entries, and
// the entries (region i) hold each text's position in the text list and the
// sector records where a text of a field type lies. Layout:
// search/search_format.h.
#ifndef QEN_SEARCH_KEY_INDEX_H_
#define QEN_SEARCH_KEY_INDEX_H_

#include <array>
#include <cstdint>
#include <vector>

#include "search/search_format.h"
#include "search/search_term.h"
#include "search/sector_mask.h"
#include "text/result.h"

namespace qen {

struct SearchState;

// The readers of the key index answer a Status of three kinds: ok (found),
// noMatch (the index holds nothing for the term) and readFailed, with why,
// when the index cannot be read or breaks its layout. A failure is never
// taken for "nothing found".

// True for a Status that is neither found nor not found.
constexpr bool lookupFailed(Status s) noexcept { return !s.ok() && s.result() != Result::noMatch; }

// Sets dataStart/dataEnd (unless phonetic-only) and indexStart/indexEnd from
// every key of the term's key set; positions slot 1 at indexStart.
Status LookupMetaphones(searchContext& sc, SearchState& dst);

// The entries of the keys that begin with `searchMetaphone` (1 to 8
// characters, NUL-terminated): [indexStart, indexEnd) in region i. Both outs
// are -1 when the key is not found.
Status LookupMetaphone(const char* searchMetaphone, std::int32_t& indexStart, std::int32_t& indexEnd,
                       SearchState& dst);

// Reads the sector records of the entry at dst.indexCurrent into `mask` (the
// records of a wanted type; their types go to typesGot). True when one was.
bool GetIndexSectors(searchContext& sc, MaskRef mask, SearchState& dst);

// Skips the sector records of the entry at dst.indexCurrent. True when the
// entry's last record was reached before indexEnd.
bool SkipToNextIndexData(searchContext& sc, SearchState& dst);

// The sector records of one entry into `mask`, or, with `pending`, into
// that list (so that an entry cut short by a read failure adds nothing): ok
// when a record of a wanted type was read, noMatch when none was.
Status ReadEntrySectors(searchContext& sc, MaskRef mask, SearchState& dst,
                        std::vector<std::uint32_t>* pending = nullptr);

// Skips the records of one entry: ok when its last record was reached,
// noMatch when indexEnd came first.
Status SkipEntry(searchContext& sc, SearchState& dst);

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
Status SeekIndexEntries(std::int32_t offset, SearchState& dst);
// Reads an entry's text position at dst.indexCurrent (+4).
Status ReadIndexTextPos(std::int32_t& textpos, SearchState& dst);
// Reads one sector record with its extra words at dst.indexCurrent
// (+4 + 2e).
Status ReadIndexSectorRec(indexSectorRec& rec, SearchState& dst);

}  // namespace qen

#endif  // QEN_SEARCH_KEY_INDEX_H_
