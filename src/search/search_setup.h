// Field search set-up: turns the criteria of a search record into search
// terms and a mask of candidate sectors, and `WhatIs`.
//
// Every non-blank text criterion becomes one or more terms (`searchContext`,
// search/search_index.h): the criterion's markers are read ("$" by sound
// alone, "*...*" / "*..." / "+...+" / "+..." substring searches, "*" or "+"
// alone non-blank, a trailing "^" exact), a leading house number is split
// off building and street criteria, the rest is cleaned for its kind of
// field, keyed phonetically and looked up in the search index. The postcode
// range, the dialling code and the search radius narrow the candidate
// sectors further. Terms and mask stay in the data set's search state
// (`clientThread`) for the match iteration (search/match.h).
#ifndef QEN_SEARCH_SEARCH_SETUP_H_
#define QEN_SEARCH_SEARCH_SETUP_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qen/records.h"
#include "runtime/working_records.h"
#include "search/cleanup.h"
#include "search/search_index.h"
#include "text/result.h"

namespace qen {

struct SearchState;

// House-number kinds of a term (text/strutil.h's houseNumberType, plus the
// range whose first number carries a letter, as in "12A -14").
inline constexpr std::int16_t kHouseNumberIsAlphaRange = 4;

// Terms one search can hold.
inline constexpr std::size_t kMaxSearchTerms = 64;
// Bytes of a postcode mask: one bit per postcode position of a sector.
inline constexpr std::size_t kPostcodeMaskBytes = 50;
// dpsWanted / addrWanted of an ordinary search.
inline constexpr std::uint32_t kAllDeliveryPoints = 999999;

// Search type bits of InitiateSearch.
inline constexpr std::int32_t kSearchModeMask = 0x3;
inline constexpr std::int32_t kSearchStandard = 0;
inline constexpr std::int32_t kSearchWide = 1;
inline constexpr std::int32_t kSearchStreetLed = 2;
inline constexpr std::int32_t kSearchFreeText = 0x4;
inline constexpr std::int32_t kSearchNoAliasLocalities = 0x8;
inline constexpr std::int32_t kSearchIrishGrid = 0x10;

// The search state of one opened data set (SearchState::ct).
struct clientThread {
  bool sectorDone = false;              // the current sector has been finished
  bool searchComplete = true;           // no more matches can come (true until a search is set up)
  searchContext* searchList = nullptr;  // the terms, most recently created first
  std::array<searchContext, kMaxSearchTerms> searchRecs{};
  std::int16_t scNo = 0;                                        // entries of searchRecs in use
  std::vector<std::uint8_t> sectorMask;                         // candidate sectors, indexMaskSize bytes
  std::array<std::uint8_t, kPostcodeMaskBytes> postcodeMask{};  // candidates of the current sector
  // Postcodes of the current sector found for the terms of one search field
  // (kept here with the rest of the iteration state).
  std::array<std::uint8_t, kPostcodeMaskBytes> indexPostcodeMask{};
  // Sector numbers are held in 32 bits: a data set may have more sectors
  // than a signed 16-bit number counts.
  std::int32_t currentSector = -1;
  std::int32_t endSector = -1;    // last sector of the postcode range
  std::int32_t startSector = -1;  // first sector of the postcode range
  std::uint16_t currentPostcode = 0;
  char SectorFrom[7] = {};  // sector codes of the ends of the postcode range
  char SectorTo[7] = {};
  char IncodeFrom[5] = {};  // inward codes of the ends, "0AA" / "9ZZ" when none given
  char IncodeTo[5] = {};
  std::uint32_t dpsWanted = kAllDeliveryPoints;
  std::uint32_t addrWanted = kAllDeliveryPoints;
  // The choices of the search set up: alias localities searched (search
  // types without 0x8), grid references of Northern Ireland (0x10), and the
  // radius around a grid reference (refDistance 0: none).
  bool searchAliasLocalities = false;
  bool NIGridSearch = false;
  std::int32_t refGridE = 0, refGridN = 0, refDistance = 0;
  // Bytes of the index's entry region read ahead (search/search_index), so
  // that an entry's small records are not each a read of the file.
  struct entryReadAhead {
    const void* fd = nullptr;  // the data set they were read from; nullptr: none held
    std::uint64_t start = 0;   // region offset of bytes[0]
    std::size_t size = 0;
    std::array<std::uint8_t, 4096> bytes{};
  } readAhead;

  // The first failure of the search's index lookups (ok: none): a term whose
  // index could not be read is answered as a read failure, not as a term
  // that finds nothing. Cleared with the term list.
  Status lookupFailure;

  MaskRef sectors() noexcept { return MaskRef(sectorMask); }
};

// Keeps `failure` as the search's lookup failure unless one is kept already.
inline void noteLookupFailure(clientThread& ct, Status failure) noexcept {
  if (ct.lookupFailure.ok()) ct.lookupFailure = failure;
}

// What a step of the set-up that found nothing answers: the lookup failure
// when one came, otherwise noMatch.
inline Result noMatchOrFailure(const clientThread& ct) noexcept {
  return ct.lookupFailure.ok() ? Result::noMatch : ct.lookupFailure.result();
}

// Creates the search state of a data set whose index is loaded (its sector
// mask has dst.indexMaskSize bytes). False when there is no memory.
bool createSearchState(SearchState& dst);

// The work of the InitiateSearch operation on `dst` (the flags taken off
// searchType already): invalidRecord and the search discarded without a
// record, else _doInitiateSearch; the search is complete at once when the
// answer is 0 or a failure. openFailed when `dst` has no search state.
Answer startSearch(PcSearchRec* s, std::int32_t searchType, SearchState& dst);

// Sets a search up on `dst`: the number of candidate sectors (0: none),
// invalidPostcode (postcode range), noMatch (nothing found); for search type
// 0x4 the answer of Find on the lookup line at `s`.
Answer _doInitiateSearch(char* s, std::int32_t searchType, SearchState& dst);

// Creates one term from `size` characters of `s` for search field fieldNo.
// With doGet the term is looked up at once and its sectors intersected into
// the search's sector mask. MATCH, NOMATCH (the lookup found nothing, or no
// term could be created), HOUSENUMBER (a house number and no text) or BLANK
// (no text).
matchType InitSC(const char* s, std::int16_t fieldNo, std::size_t size, std::uint32_t typesWanted,
                 CleanupFunction cleanup, bool first, bool doGet, SearchState& dst);

// Splits a leading house number off s (zero-terminated, `size` characters
// read) into the term's house-number fields and rewrites s with the rest
// (upper case). True when a number was split off.
bool getHouseNumber(char* s, std::size_t size, searchContext& sc);

// A building criterion as two alternative terms of field 8 (the two
// building clean-ups).
matchType matchBuilding(const char* building, std::size_t size, SearchState& dst);
matchType matchBuildingAndMerge(const char* building, std::size_t size, SearchState& dst);

// Wide search: every non-blank field tried as every kind of field. Returns
// the number of candidate sectors.
std::int32_t wideSearch(PcSearchRecInternal& s, SearchState& dst);
// The terms of one field value in every interpretation, their sectors in
// dst.indexMask. MATCH, NOMATCH or HOUSENUMBER.
matchType wideSearchField(const char* value, std::int16_t fieldNo, SearchState& dst);

// The sectors of the postcode range (PcFrom, PcTo) into the sector mask: ok,
// invalidPostcode (an end is not a postcode or outward code) or noMatch (no
// sector in range).
Result GetSectorRange(PcSearchRecInternal& s, SearchState& dst);

// Restricts the sector mask to the sectors of the dialling code (8
// characters, "0" first). False when the code is not one or is not indexed.
bool getSTDCode(const char* code, SearchState& dst);

// The search radius from the record (refGridE, refGridN, refDistance), and
// the sectors whose centre circle lies outside it taken off the mask.
void GetDistanceParams(SearchState& dst);
void MatchDistanceParams(SearchState& dst);

// Straight-line distance, truncated towards zero (clamped to 32 bits).
std::int32_t calculateDistance(double e1, double n1, double e2, double n2);

// Forgets the terms; unlinks the terms marked deleted.
void freeSearchList(SearchState& dst);
// Forgets the terms and marks the search complete.
void discardSearch(SearchState& dst);
void removeDeletedEntries(SearchState& dst);

// Number of sectors of the data set whose bit is set in the sector mask.
std::int32_t countSearchSectors(SearchState& dst);

// The field types (recType bits) of the search's terms that are not
// deleted: after a wide search on a text, the types under which it is found
// (the WhatIs operation).
std::uint32_t foundTermTypes(const SearchState& dst);

// The free-text find on a lookup line (at least 16 characters of room), in
// the free-text module (search/find): answers as _doInitiateSearch.
Answer Find(char* line, SearchState& dst);

// The clean-ups terms and fields are put through, in the form terms hold.
char* CleanupAllFn(char* s, std::size_t capacity) noexcept;
char* CleanupStrFn(char* s, std::size_t capacity) noexcept;
char* CleanupOrgFn(char* s, std::size_t capacity) noexcept;
char* CleanupBuildingFn(char* s, std::size_t capacity) noexcept;
char* CleanupBuilding2Fn(char* s, std::size_t capacity) noexcept;

}  // namespace qen

#endif  // QEN_SEARCH_SEARCH_SETUP_H_
