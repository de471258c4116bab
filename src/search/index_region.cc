#include "search/index_region.h"

#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/index_file.h"

namespace qen {
namespace index_region {

const fileData* loadedIndex(const OpenedRecord& dst) {
  return dst.fdCurrent != nullptr && dst.fdCurrent->init ? dst.fdCurrent : nullptr;
}

std::uint32_t sectorCount(const OpenedRecord& dst) {
  const fileData* fd = loadedIndex(dst);
  return fd ? fd->noOfSectors : 0;
}

void setSector(MaskRef mask, std::uint32_t s, const OpenedRecord& dst) {
  if (s < sectorCount(dst)) mask.set(s);
}

Status readRegion(int fno, std::uint64_t regionStart, std::uint64_t regionSize, std::uint64_t off, void* dest,
                  std::size_t len, int lineno, OpenedRecord& dst) {
  if (len == 0) return {};
  if (off > regionSize || len > regionSize - off)
    return Status::corrupt("search index: a read outside its region");
  if (const Status s = fileSeek(fno, static_cast<std::int64_t>(regionStart + off), kSeekStart, lineno, dst);
      !s)
    return s;
  return fileRead(fno, dest, len, lineno, dst);
}

int compareKey(const char* s, std::size_t n, const char* key, std::size_t keyLen) {
  for (std::size_t j = 0; j < n; ++j) {
    const auto a = static_cast<unsigned char>(s[j]);
    const auto b = j < keyLen ? static_cast<unsigned char>(key[j]) : 0u;
    if (a != b) return a < b ? -1 : 1;
    if (b == 0) return 0;
  }
  return 0;
}

}  // namespace index_region
}  // namespace qen
