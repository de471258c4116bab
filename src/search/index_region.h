// What the readers of the search index's parts share: the opened index
// file, reads that stay inside one region, key comparison, and the location
// codes their file errors are recorded under.
#ifndef QEN_SEARCH_INDEX_REGION_H_
#define QEN_SEARCH_INDEX_REGION_H_

#include <cstddef>
#include <cstdint>

#include "search/sector_mask.h"
#include "text/result.h"

namespace qen {

struct OpenedRecord;
struct fileData;

namespace index_region {

// Location codes of the search index readers.
enum : int {
  kLocEntrySeek = 4201,
  kLocEntryRead = 4202,
  kLocKeyBlock = 4203,
  kLocDataIndex = 4204,
  kLocDataLines = 4205,
  kLocSkip = 4206,
  kLocTriples = 4207,
  kLocTripleMasks = 4208,
  kLocStd = 4209,
};

// The data set's index file when it is loaded, else null.
const fileData* loadedIndex(const OpenedRecord& dst);

// Number of sectors of the data set (0 without a loaded index file).
std::uint32_t sectorCount(const OpenedRecord& dst);

// Sets sector `s` in `mask` when it is a sector of the data set.
void setSector(MaskRef mask, std::uint32_t s, const OpenedRecord& dst);

// Reads `len` bytes at offset `off` of a region of slot `fno` that starts at
// `regionStart` and is `regionSize` bytes long; nothing outside the region.
// A failure is readFailed with why (a read past the region, or the file's).
Status readRegion(int fno, std::uint64_t regionStart, std::uint64_t regionSize, std::uint64_t off, void* dest,
                  std::size_t len, int lineno, OpenedRecord& dst);

// Compares the n characters of `s` (which holds no NUL among them) with the
// zero-padded key `key` of `keyLen` bytes, as strncmp would.
int compareKey(const char* s, std::size_t n, const char* key, std::size_t keyLen);

}  // namespace index_region
}  // namespace qen

#endif  // QEN_SEARCH_INDEX_REGION_H_
