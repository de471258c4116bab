// The text list of the index file (slot 1): the front-coded lines of every
// indexed text (region id), found through the index-data index (idi) and its
// index-index by first character (idii). Layout: search/search_format.h.
#ifndef QEN_SEARCH_TEXT_LIST_H_
#define QEN_SEARCH_TEXT_LIST_H_

#include "search/search_term.h"
#include "text/result.h"

namespace qen {

struct OpenedRecord;

// The text positions of the texts that begin with sc.text: ok when one
// does, noMatch when none does, readFailed (with why) when the text list
// cannot be read or breaks its layout where the texts are looked for.
Status GetDataStartEnd(searchContext& sc, OpenedRecord& dst);

}  // namespace qen

#endif  // QEN_SEARCH_TEXT_LIST_H_
