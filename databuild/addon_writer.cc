/*
 * Assembles the add-on file in memory and writes it in one go. The image is the table count, then
 * for each table its sector count, transform and offsets, and after all of these the masks of all
 * tables. BuildAddonFile checks the input as it goes, so bad input throws before the file is
 * written.
 */
#include "databuild/addon_writer.h"

#include "databuild/build_report.h"
#include "runtime/index_format.h"

namespace qen::build {

namespace ix = qen::index_format;

Bytes BuildAddonFile(const std::vector<TripleTableInput>& tables) {
  if (tables.size() > ix::kMaxTripleTables) {
    throw BuildError(std::to_string(tables.size()) + " letter-triple tables: at most " +
                     std::to_string(ix::kMaxTripleTables));
  }
  Bytes out;
  AppendLe32(out, static_cast<std::uint32_t>(tables.size()));
  std::uint64_t areaTotal = 0;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const TripleTableInput& table = tables[t];
    const std::string name = "letter-triple table " + std::to_string(t);
    if (table.transform.size() != ix::kTransformSize) {
      throw BuildError(name + ": transform of " + std::to_string(table.transform.size()) + " bytes, not " +
                       std::to_string(ix::kTransformSize));
    }
    if (table.masks.size() > ix::kMaxTripleSectors) {
      throw BuildError(name + ": " + std::to_string(table.masks.size()) + " sectors, at most " +
                       std::to_string(ix::kMaxTripleSectors));
    }
    const auto sectors = static_cast<std::uint32_t>(table.masks.size());
    AppendLe32(out, sectors);
    AppendBytes(out, table.transform);
    // Offset k is where mask k starts within the table's mask area; offset M
    // (and the spare last entry) is the end of the area.
    std::uint32_t at = 0;
    // Each mask ends where the next offset begins, so masks of 5, 3 and 7 bytes give the offsets
    // 0, 5, 8, 15, 15.
    for (std::size_t k = 0; k < table.masks.size(); ++k) {
      const std::size_t size = table.masks[k].size();
      if (size == 0 || size > ix::kTripleBitmapBytes) {
        throw BuildError(name + ": the mask of sector " + std::to_string(k) + " is " + std::to_string(size) +
                         " bytes, not 1 to " + std::to_string(ix::kTripleBitmapBytes));
      }
      AppendLe32(out, at);
      at += static_cast<std::uint32_t>(size);
    }
    AppendLe32(out, at);
    AppendLe32(out, at);
    // Offsets restart at 0 in each table, so the sum over all tables is kept apart, in 64 bits so
    // that the check below sees the true size.
    areaTotal += at;
  }
  // So far the output holds everything but the masks, so this sum is the size of the finished
  // file.
  if (out.size() + areaTotal > 0xFFFFFFFFull) {
    throw BuildError("the add-on file would exceed the 4 GiB its offsets can address");
  }
  // The masks must follow in the same table and sector order in which their offsets were written.
  for (const TripleTableInput& table : tables) {
    for (const Bytes& mask : table.masks) AppendBytes(out, mask);
  }
  return out;
}

void WriteAddonFile(const std::string& path, const std::vector<TripleTableInput>& tables) {
  WriteFileBytes(path, BuildAddonFile(tables));
}

}  // namespace qen::build
