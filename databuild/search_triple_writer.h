// The letter-triple tables of the add-on file: per field group, the sectors
// whose texts hold each triple of letters, as one compressed mask per
// sector, the common triples numbered first. Layout: search/search_format.h.
#ifndef QEN_DATABUILD_SEARCH_TRIPLE_WRITER_H_
#define QEN_DATABUILD_SEARCH_TRIPLE_WRITER_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "databuild/addon_writer.h"
#include "databuild/le_bytes.h"
#include "search/search_format.h"

namespace qen::build {

// The shortest compressed form of a triple bitmap (kTripleBitmapBytes
// bytes) among the command kinds of the format; it may be longer than the
// format allows (EncodeTripleMask does not cut).
Bytes EncodeTripleMask(std::span<const std::uint8_t> bitmap);

// The triples of one sector: a bitmap per table, in the natural triple order.
struct SectorTriples {
  std::array<std::array<std::uint8_t, search_format::kTripleBitmapBytes>, search_format::kTripleTables>
      bitmaps{};
  std::array<bool, search_format::kTripleTables> used{};

  void Add(std::size_t table, std::uint32_t triple) {
    bitmaps[table][triple / 8] = static_cast<std::uint8_t>(bitmaps[table][triple / 8] | (1u << (triple % 8)));
    used[table] = true;
  }
};

// Collects the triples sector by sector (kept compressed in the natural
// order until the frequencies, and so the transforms, are known).
class TripleTablesBuilder {
 public:
  TripleTablesBuilder();

  void AddSector(std::uint32_t sectorNumber, const SectorTriples& triples);

  // One table per field group for `sectorCount` sectors; a sector whose mask
  // does not fit gets every triple set, with a warning. The builder is empty
  // afterwards.
  std::vector<TripleTableInput> Finish(std::uint32_t sectorCount, std::vector<std::string>& warnings);

 private:
  std::array<std::vector<Bytes>, search_format::kTripleTables> canonical_;  // per table, per sector
  std::array<std::vector<std::uint32_t>, search_format::kTripleTables> frequency_;
};

}  // namespace qen::build

#endif  // QEN_DATABUILD_SEARCH_TRIPLE_WRITER_H_
