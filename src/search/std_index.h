// The STD index of the index file (slot 1): the sectors of each dialling
// code (regions std and stdi). Layout: search/search_format.h.
#ifndef QEN_SEARCH_STD_INDEX_H_
#define QEN_SEARCH_STD_INDEX_H_

#include <cstdint>

#include "search/sector_mask.h"
#include "text/result.h"

namespace qen {

struct OpenedRecord;

// Sets in `mask` the sectors of the dialling code `code` (as a
// number, leading 0 dropped), reading from the block before the first
// stdTop entry not below it. Answers the number of records with the code
// (0: not in the index), readFailed (with why) when the index cannot be
// read, openFailed without a loaded index. Stays inside region std.
Answer ReadSTDSectors(std::uint32_t code, MaskRef mask, OpenedRecord& dst);

}  // namespace qen

#endif  // QEN_SEARCH_STD_INDEX_H_
