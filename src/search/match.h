// Match iteration of a field search (the rules an address must satisfy are
// in search/match_rules.h).
//
// After the set-up (search/search_setup.h) each GetMatch walks the candidate
// sectors in sector order. Entering a sector, the search index names the
// postcodes of the sector that hold each restricting search field (the
// postcode mask); the candidate postcodes are then decoded one by one and
// their addresses tested against the terms until one matches. GetMatch
// returns that postcode (one location record of it); the caller reads its
// addresses with GetAddress, which answers with the verdict of the same
// rules for each address. In the delivery-point counting mode (a lookup by
// UDPRN) the walk counts addresses instead and stops at the wanted one.
#ifndef QEN_SEARCH_MATCH_H_
#define QEN_SEARCH_MATCH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decode/contexts.h"
#include "qen/records.h"
#include "runtime/working_records.h"
#include "search/cleanup.h"
#include "search/search_index.h"
#include "text/result.h"

namespace qen {

struct SearchState;

// ---- Iteration ----------------------------------------------------------------

// The work of the GetMatch operation on `dst` (the flags taken off
// skipSector already). skipSector non-zero leaves the rest of the current
// sector. A positive number: r holds the next matching location and the
// number is its location record number within its postcode; 0: nothing in
// this step, call again; searchComplete: the search is complete; or another
// failure (readFailed, openFailed without search state).
Answer _doGetMatch(PcLocRec* r, std::int32_t skipSector, SearchState& dst);

// Moves to the next candidate sector and builds its postcode mask:
// searchComplete when none is left, 1 when it has candidate postcodes, 0 when
// it has none.
Answer GetNextSector(SearchState& dst);

// Adds the postcodes of the current sector that hold the term to the
// field's postcode mask: ok when some postcode was marked, noMatch when none
// was, readFailed (with why) when the term's index entries could not be
// read (what was marked before stays marked).
Status LookupPostcodes(searchContext& sc, SearchState& dst);
// Reads the sector records of the index entry at dst.indexCurrent and marks
// the postcodes of the current sector they name. True when one was marked.
bool GetPostcodeMask(searchContext& sc, SearchState& dst);
// Marks the postcodes whose locality item of `context` begins with the
// term's text (any item for a phonetic-only term).
bool GetPostcodeMatches(const PcContext& context, const searchContext& sc, SearchState& dst);

// Makes dst.sir the sector index record of sector n (none when n is not a
// sector). Always true.
bool GetSectorIndexRec(std::int32_t n, SearchState& dst);
// Fills the fields of the candidate postcode (dst.pcWanted of the loaded
// sector) that the match rules read, its delivery points and its address
// slices. Returns 0.
std::int32_t GetSearchLocationInfo(SearchState& dst);
// True when the postcode lies within the search radius (always, without one).
bool checkDistance(const PcLocRecInternal& r, SearchState& dst);

}  // namespace qen

#endif  // QEN_SEARCH_MATCH_H_
