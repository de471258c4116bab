/*
 * Collects the sectors of a dialling code by scanning fixed-size records from a start that the
 * loaded top table gives. The scan relies on both the table and the records being in ascending
 * code order. Nothing here clears the mask, so the caller decides what it holds beforehand.
 */
#include "search/std_index.h"

#include <algorithm>
#include <vector>

#include "runtime/endian.h"
#include "runtime/engine_state.h"
#include "runtime/index_file.h"
#include "search/index_region.h"
#include "search/search_format.h"

namespace qen {
namespace {

namespace ixf = index_format;
using namespace index_region;

}  // namespace

Answer ReadSTDSectors(std::uint32_t code, MaskRef mask, OpenedRecord& dst) {
  const fileData* fd = loadedIndex(dst);
  if (!fd) return Result::openFailed;
  if (fd->stdTop.empty()) return Answer::of(0);
  std::size_t k = 0;
  while (k < fd->stdTop.size() && fd->stdTop[k].STDCode < code) ++k;
  // Steps back one block because records of the code may begin before the entry that names it.
  // With top codes 100, 200 and 300, code 200 starts at block 0 and code 250 at block 1.
  const std::size_t block = k == 0 ? 0 : k - 1;
  constexpr std::uint32_t kRec = ixf::RecordSize(ixf::Region::kStd);
  const std::uint32_t stdSize = fd->ih.stdSize;
  std::uint64_t at = fd->stdTop[block].Loc;
  std::int32_t found = 0;
  constexpr std::uint32_t kChunkRecords = 512;
  std::vector<std::uint8_t> chunk;
  while (at + kRec <= stdSize) {
    const auto records =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkRecords, (stdSize - at) / kRec));
    chunk.resize(std::size_t{records} * kRec);
    if (const Status read =
            readRegion(kIndexSlot, fd->ip.std, stdSize, at, chunk.data(), chunk.size(), kLocStd, dst);
        !read)
      return read;
    for (std::uint32_t r = 0; r < records; ++r, at += kRec) {
      const std::uint8_t* rec = chunk.data() + std::size_t{r} * kRec;
      const std::uint32_t c = readLittleEndianLong(rec + ixf::kStdCode.offset);
      // A larger code ends the search, since no later record can match.
      if (c > code) return Answer::of(found);
      if (c == code) {
        ++found;
        setSector(mask, readLittleEndianShort(rec + ixf::kStdSector.offset), dst);
      }
    }
  }
  return Answer::of(found);
}

}  // namespace qen
