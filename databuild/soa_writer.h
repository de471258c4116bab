// Writes the SOA file "soa.orv": one block per sector holding the super output
// area codes of its postcodes, reached through a table of offsets (layout in
// runtime/index_format.h and runtime/block_format.h).
//
// File: the 14-byte header; the offset table, one unsigned 32-bit entry per
// sector in sector-number order, giving the offset of the sector's block from
// the end of the table; the blocks, one after another; the SOA alphabet (the
// last 64 bytes).
#ifndef QEN_DATABUILD_SOA_WRITER_H_
#define QEN_DATABUILD_SOA_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "databuild/block_packer.h"
#include "databuild/le_bytes.h"

namespace qen::build {

struct SoaFileInput {
  std::int16_t dataRevision = 1;
  std::int16_t indexRevision = 1;
  std::int16_t buildNo = 1;
  Alphabet alphabet = kDefaultAlphabet;  // the SOA file's own alphabet
  // The text of each sector's SOA block, one per sector of the index file, in
  // sector-number order: the lower-layer and then the middle-layer context,
  // one value per postcode of the sector (the SOALower and SOAMiddle
  // contexts). Every sector needs a non-empty text: an empty block cannot be
  // read, and a sector whose block cannot be read cannot be loaded.
  std::vector<std::string> sectorTexts;
};

// Where each sector's block lies in a written SOA file.
struct SoaLayout {
  std::uint32_t dataStart = 0;              // file offset just after the offset table
  std::vector<std::uint32_t> blockOffsets;  // per sector, from dataStart
  std::uint32_t dataSize = 0;               // length of the block area
};

// The whole SOA file. Throws BuildError for an empty sector text, a character
// the alphabet lacks, a block over the 65,536-byte limit of the SOA block
// reader, and a file too large for its signed 32-bit sizes.
Bytes BuildSoaFile(const SoaFileInput& input, SoaLayout* layout = nullptr);

// BuildSoaFile, written to `path`.
void WriteSoaFile(const std::string& path, const SoaFileInput& input);

}  // namespace qen::build

#endif  // QEN_DATABUILD_SOA_WRITER_H_
