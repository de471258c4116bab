// The one-metre grid file "grids1m.orv" (layout: auxdata/grid1m_format.h):
// a grid reference to the metre and a 9-character latitude and longitude per
// postcode.
//
// The file is opened with the data set (openGrid1mFile), read with a stream
// of its own and closed with the data set (closeGrid1mFile). Only its sector
// table is held permanently; the columns of one sector are loaded at a time.
#ifndef QEN_AUXDATA_GRID1M_H_
#define QEN_AUXDATA_GRID1M_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "auxdata/grid1m_format.h"
#include "qen/records.h"
#include "runtime/files.h"
#include "text/result.h"

namespace qen {

struct AuxdataState;

struct grid1mHeader {
  std::uint32_t sectorsSize = 0;
  std::uint32_t dataSize = 0;  // not interpreted
  std::uint16_t sectors = 0;
  std::uint16_t dataRevision = 0;
  std::uint16_t indexRevision = 0;
  std::uint16_t buildNo = 0;
};

// One line of the sector table.
struct grid1mSectorRec {
  std::array<char, 8> sector{};  // the code (at most 7 characters) and its terminator
  std::uint64_t offset = 0;      // absolute file position of the sector text
  std::uint32_t sz = 0;          // length of the sector text
};

// The grid file of one opened data set.
struct Grid1mData {
  FileHandle fileHandle;  // none when the data set has no grid file
  std::int64_t fileSize = 0;
  grid1mHeader header;
  std::string currentSector;    // code of the sector whose columns are loaded; empty when none
  std::uint16_t postcodes = 0;  // N of that sector
  std::vector<grid1mSectorRec> sectorTable;
  std::vector<std::array<char, 3>> postcode;  // unit letters, N entries
  std::vector<std::array<char, 8>> GridE, GridN;
  std::vector<std::array<char, 10>> Latitude, Longitude;
  std::uint32_t sectorReads = 0;  // sector texts read so far (diagnostics)
};

// Opens the data set's grid file when it has one, reads the header and loads
// the sector table into dst.grid1m. False (the feature absent, dst.grid1m
// holding no stream) when there is no file or it cannot be read.
bool openGrid1mFile(AuxdataState& dst);

// Opens the grid file at `path` into `grid`; the work of openGrid1mFile. A
// failure says why: openFailed for a file that cannot be opened, readFailed
// with what is wrong with its header or sector table.
Status openGrid1mPath(const char* path, Grid1mData& grid);

// Closes the stream and frees the tables.
void closeGrid1mFile(Grid1mData& grid1mData);

// lookupGrid1m on the grid file of `dst` (the work of the LookupGrid1m
// operation): ok found; invalidPostcode; noMatch sector or postcode not in
// the file; readFailed a value that is not a number; openFailed no grid file
// or no memory (the loaded grid sector is then dropped).
Result lookupDatasetGrid1m(Grid1mRec& gRec, AuxdataState& dst);

// Looks gRec.Postcode up: fills GridE, GridN, Latitude and Longitude
// (left-aligned, padded with spaces; all spaces when not found) and, when
// found, writes the contracted postcode into Postcode. `grid1mData` may be
// null (no grid file: openFailed).
Result lookupGrid1m(Grid1mRec& gRec, Grid1mData* grid1mData);

// The steps of lookupGrid1m.
const grid1mSectorRec* findGridSector(std::string_view sector, const Grid1mData& grid);
bool loadGridSector(const grid1mSectorRec& sector, Grid1mData& grid1mData);
Status loadSectorTable(Grid1mData& grid1mData);

// Decodes `items` items of one column from `source` (trailing-characters
// coding, running value of 31 spaces), calling store(entry) with the last
// itemSize characters after each item. Returns the position after the last
// "~" read (never beyond source's end).
template <class Store>
std::size_t loadTable(std::string_view source, std::size_t items, std::size_t itemSize, Store&& store) {
  std::array<char, grid1m_format::kRunningWidth> running;
  running.fill(' ');
  if (itemSize > running.size()) itemSize = running.size();
  std::size_t pos = 0;
  for (std::size_t n = 0; n < items; ++n) {
    std::size_t w = running.size();
    while (pos < source.size() && source[pos] != grid1m_format::kItemEnd && source[pos] != '\0') {
      if (w > 0) running[--w] = source[pos];  // characters beyond the running width are dropped
      ++pos;
    }
    if (pos < source.size() && source[pos] == grid1m_format::kItemEnd) ++pos;
    store(std::string_view(running.data() + running.size() - itemSize, itemSize));
  }
  return pos;
}

}  // namespace qen

#endif  // QEN_AUXDATA_GRID1M_H_
