// The letter-triple tables of the add-on file (slot 2): per field group,
// one compressed mask per sector of the letter triples its texts hold; a
// substring term is looked up there. Layout: search/search_format.h.
#ifndef QEN_SEARCH_TRIPLE_INDEX_H_
#define QEN_SEARCH_TRIPLE_INDEX_H_

#include <cstdint>
#include <span>

#include "search/search_term.h"
#include "search/sector_mask.h"
#include "text/result.h"

namespace qen {

struct OpenedRecord;

// Substring term: the sectors whose triple bitmaps hold every letter triple
// of the text, per wanted field group. Always ok (what was found shows in
// typesGot and the mask) unless the add-on file cannot be read or its table
// does not fit it: readFailed with why.
Status instringLookup(searchContext& sc, bool maskInResults, MaskRef sectorMask, OpenedRecord& dst);

// Decodes a compressed triple mask into `bitmap` (which the caller has
// cleared). Nothing is written outside `bitmap`; decoding stops at the end
// of `compressed`.
void uncompress(std::span<std::uint8_t> bitmap, std::span<const std::uint8_t> compressed) noexcept;

// Variable-length numbers are read with vlNumberToLong (decode/item_stream.h).

}  // namespace qen

#endif  // QEN_SEARCH_TRIPLE_INDEX_H_
