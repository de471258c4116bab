// Writes the index file "qenmari.orv": the sector index and its index, the
// census code table, the sector centres, the search regions and the 86-byte
// header (layout in runtime/index_format.h).
#ifndef QEN_DATABUILD_INDEX_WRITER_H_
#define QEN_DATABUILD_INDEX_WRITER_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "databuild/le_bytes.h"
#include "runtime/index_format.h"

namespace qen::build {

// One sector of the main data file, in sector-number order.
struct IndexSector {
  std::string code;          // 6-character sector code (the expanded form)
  std::uint32_t offset = 0;  // offset of the sector's first block in the main data file
  std::int32_t centreE = 0;  // centre easting, northing and radius, in the unit
  std::int32_t centreN = 0;  // of the grid references
  std::int32_t radius = 0;
};

// One row of the census code table. The code is at most 4 characters (held
// padded with spaces to 4); the descriptions are read back cut to 30, 100,
// 200 and 50 characters.
struct CensusDescription {
  std::string code, affluence, lifeStage, additional, label;
};

// The search regions, each already laid out as the search index reader
// expects (records of the sizes in index_format.h). All empty until the
// search index is built; the index writer only places them.
struct SearchIndexRegions {
  Bytes std;   // STD index
  Bytes stdi;  // STD index-index
  Bytes i;     // metaphone index entries
  Bytes ii;    // metaphone index-index
  Bytes iii;   // metaphone top index
  Bytes iiii;  // not read by the engine
  Bytes id;    // index data text lines
  Bytes idi;   // index-data index
  Bytes idii;  // index-data index-index
};

// Default first line of the census table.
inline constexpr std::string_view kDefaultCensusHeading = "CODE~AFFLUENCE~LIFESTAGE~ADDITIONAL~LABEL";

struct IndexFileInput {
  std::array<char, 2> build{'Q', '1'};      // identifies the data build
  std::array<std::uint8_t, 16> reserved{};  // the header's uninterpreted bytes
  bool extraAddressBlocks = false;          // every sector has an extra-address block
  std::vector<IndexSector> sectors;         // ascending sector code
  std::uint32_t sectorDataEnd = 0;          // main data file offset just past the last sector
  bool sectorCentres = true;                // write the sector-centre table
  std::vector<CensusDescription> census;    // empty: no census table
  // First line of the census table; it is never selected by line number.
  std::string censusHeading{kDefaultCensusHeading};
  SearchIndexRegions search;
};

// Start and length of every region of a written index file, by
// index_format::Region.
struct IndexLayout {
  std::array<std::uint32_t, qen::index_format::kRegionCount> start{}, size{};
  std::uint32_t headerStart = 0;
};

// Code of the trailing sector-index record that follows the last sector (its
// offset is IndexFileInput::sectorDataEnd). The reader does not load it.
inline constexpr std::string_view kTrailingSectorCode = "ZZZZZZ";

// Key of the one index-data index-index record written when the search index
// is empty: the reader loads the census table and the sector centres only
// from an index whose index-data index-index is not empty. No search term can
// start with this byte, so the record matches nothing.
inline constexpr std::array<char, 2> kPlaceholderIdiiKey{'\xFF', '\xFF'};

// The census table text: the heading, then one line per row (code padded to
// 4, fields joined by "~", the label left out when empty; a line that would
// end in "~" ends in "~ " so that it still splits into four fields), lines
// separated by line feeds, no final line feed. Fields lose their leading and
// trailing spaces, as the reader's line splitter would drop them.
// Row k is line number k + 1 (CensusLineNumber). Throws BuildError for a code
// longer than 4 characters, a duplicate code, a field holding "~", a line
// break or NUL or starting with a double quote, and for a row whose key
// (code and "~") would first be found elsewhere in the table.
std::string CensusTableText(const std::vector<CensusDescription>& rows,
                            std::string_view heading = kDefaultCensusHeading);

// The line number of census row k, as an address's census code number.
constexpr std::uint32_t CensusLineNumber(std::size_t row) { return static_cast<std::uint32_t>(row + 1); }

// The whole index file. Throws BuildError when the input breaks the layout
// (codes not 6 characters or not ascending, offsets not ascending or past
// sectorDataEnd, too many sectors, search regions not whole records, a file
// over 4 GiB). When `layout` is given it receives the region starts.
Bytes BuildIndexFile(const IndexFileInput& input, IndexLayout* layout = nullptr);

// BuildIndexFile, written to `path`.
void WriteIndexFile(const std::string& path, const IndexFileInput& input);

}  // namespace qen::build

#endif  // QEN_DATABUILD_INDEX_WRITER_H_
