// Search index lookup: turns one search term into a mask of candidate
// sectors.
//
// A term (`searchContext`) is looked up under its metaphone key set in the
// index file (slot 1): the key blocks give a range of index entries, the
// text list gives the range of text positions of the texts that begin with
// the term, and the entries in that range name the sectors (and, for the
// match iteration, the postcodes) where a text of a wanted field type lies. A
// substring term is looked up in the letter-triple tables of the add-on file
// (slot 2) instead. Layout: search/search_format.h. Each part has its reader:
// search/key_index.h (key blocks and entries), search/text_list.h,
// search/triple_index.h and search/std_index.h; this header brings them
// together with the masks (search/sector_mask.h) and the term
// (search/search_term.h).
//
// Every offset read from the files is checked against the region it points
// into: bad or hostile index data ends the lookup of the term as a read
// failure (readFailed, with why), never as "nothing found", and never makes
// the reader leave its buffers or the index regions. Sector numbers at or
// above the data set's number of sectors are ignored.
#ifndef QEN_SEARCH_SEARCH_INDEX_H_
#define QEN_SEARCH_SEARCH_INDEX_H_

#include "search/key_index.h"
#include "search/search_format.h"
#include "search/search_term.h"
#include "search/sector_mask.h"
#include "search/std_index.h"
#include "search/text_list.h"
#include "search/triple_index.h"

namespace qen {

struct SearchState;

// ---------------------------------------------------------------------------
// Term lookup. Every function reads the data set's index file (slot 1; the
// add-on file, slot 2, for substring terms) and records file errors in
// dst.errInfo.

// Looks the term up (GetSearchContext); with maskInResults, ANDs
// `sectorMask` (the search's candidate sectors) with the term's mask.
// MATCH or NOMATCH; a lookup that failed is NOMATCH for the set-up's steps,
// and its failure is kept in the search state (clientThread::lookupFailure,
// the first of the search) for the set-up and iteration to answer.
matchType GetSC(searchContext& sc, bool maskInResults, MaskRef sectorMask, SearchState& dst);

// Leaves the term's sectors in dst.indexMask: with maskInResults the mask is
// cleared first, otherwise the sectors are added to it. ok when a sector
// record of a wanted type was found (substring terms: always ok), noMatch
// when none was, readFailed (with why) when the index could not be read.
Status GetSearchContext(searchContext& sc, bool maskInResults, MaskRef sectorMask, SearchState& dst);

}  // namespace qen

#endif  // QEN_SEARCH_SEARCH_INDEX_H_
