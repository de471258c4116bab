// The metaphone key index of the search index: the index entries (region
// i: each text's position in the text list and its sector records), the
// index-index of the keys (ii) and the top index of the key blocks (iii).
// Layout: search/search_format.h.
#ifndef QEN_DATABUILD_SEARCH_KEY_WRITER_H_
#define QEN_DATABUILD_SEARCH_KEY_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "databuild/le_bytes.h"
#include "databuild/search_text_table.h"

namespace qen::build {

// A sector record as collected (its sector from the sector's first record).
struct SearchSectorRec {
  std::uint32_t text;
  std::uint16_t typeAndNo;
  std::uint16_t extra;
};
static_assert(sizeof(SearchSectorRec) == 8);

// The records of every sector in sector order, and where each sector's
// records begin (first record, sector number).
struct CollectedSectorRecs {
  ChunkedVector<SearchSectorRec> recs;
  std::vector<std::pair<std::size_t, std::uint16_t>> sectorStarts;
};

// Writes the entries, texts ordered by key and then text position (`order`
// holds every text id; textPos the text-list position of each), with the key
// blocks. Releases the records as it goes. Throws BuildError when the
// entries would pass what their offsets can address.
void WriteKeyIndex(const TextTable& texts, std::vector<std::uint32_t> order,
                   std::vector<std::int32_t> textPos, CollectedSectorRecs& collected, Bytes& i, Bytes& ii,
                   Bytes& iii);

}  // namespace qen::build

#endif  // QEN_DATABUILD_SEARCH_KEY_WRITER_H_
