/*
 * Builds the SOA file in memory, packing the blocks first because the header and offset table
 * ahead of them need their sizes and positions. A sector is known only by its place in the input,
 * so that order must match the index file. Nothing is written to disk until the whole image has
 * been built without error.
 */
#include "databuild/soa_writer.h"

#include <limits>
#include <utility>

#include "databuild/build_report.h"
#include "runtime/index_format.h"

namespace qen::build {

namespace ix = qen::index_format;
namespace bf = qen::block_format;

Bytes BuildSoaFile(const SoaFileInput& input, SoaLayout* layout) {
  const BlockPacker packer(input.alphabet);
  const std::size_t sectors = input.sectorTexts.size();
  if (sectors > ix::kMaxSectors) {
    throw BuildError(std::to_string(sectors) + " sectors in the SOA file: at most " +
                     std::to_string(ix::kMaxSectors));
  }

  SoaLayout where;
  Bytes blocks;
  for (std::size_t k = 0; k < sectors; ++k) {
    where.blockOffsets.push_back(static_cast<std::uint32_t>(blocks.size()));
    try {
      packer.AppendBlock(blocks, input.sectorTexts[k], bf::kMaxBlockBytes);
    } catch (const BuildError& e) {
      throw BuildError("SOA block of sector " + std::to_string(k) + ": " + e.what());
    }
    // Tested after each append, so the next block's offset is sure to fit its 32-bit cast.
    if (blocks.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      throw BuildError("the SOA blocks exceed the 2 GiB the SOA file header can describe");
    }
  }
  // Three sectors give a 12-byte table, so blocks start at 26, after the 14-byte header; the first
  // stored offset is still 0.
  const std::uint32_t tableSize = static_cast<std::uint32_t>(sectors * ix::kSoaOffsetEntrySize);
  where.dataStart = ix::kSoaOffsetsStart + tableSize;
  where.dataSize = static_cast<std::uint32_t>(blocks.size());

  Bytes out;
  out.reserve(where.dataStart + blocks.size() + bf::kAlphabetTrailerBytes);
  AppendLe32(out, tableSize);
  AppendLe32(out, where.dataSize);
  AppendLe16(out, static_cast<std::uint16_t>(input.dataRevision));
  AppendLe16(out, static_cast<std::uint16_t>(input.indexRevision));
  AppendLe16(out, static_cast<std::uint16_t>(input.buildNo));
  for (std::uint32_t offset : where.blockOffsets) AppendLe32(out, offset);
  AppendBytes(out, blocks);
  for (char c : input.alphabet) out.push_back(static_cast<std::uint8_t>(c));
  // Reached only on success: a throw leaves the caller's layout untouched.
  if (layout != nullptr) *layout = std::move(where);
  return out;
}

void WriteSoaFile(const std::string& path, const SoaFileInput& input) {
  WriteFileBytes(path, BuildSoaFile(input));
}

}  // namespace qen::build
