// Writer of the one-metre grid file "grids1m.orv" (layout:
// auxdata/grid1m_format.h).
//
//   std::vector<Grid1mPostcode> pcs = {{"AB1 2CD", "391234", "812345",
//                                       "57.123456", "-2.123456"}, ...};
//   WriteGrid1mFile(folder + "/grids1m.orv", pcs);
//
// The postcodes may come in any order; the file lists the sectors in
// sector-code order and each sector's postcodes in unit-number order.
#ifndef QEN_DATABUILD_GRID1M_WRITER_H_
#define QEN_DATABUILD_GRID1M_WRITER_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qen::build {

// One postcode of the grid file. The values are text as it is to be shown:
// easting and northing in metres (at most 7 characters), latitude and
// longitude (at most 9 characters). A value may be empty; it may not hold a
// "~" or a control character, and leading or trailing spaces are dropped.
struct Grid1mPostcode {
  std::string postcode;  // a full postcode in any spacing or case
  std::string easting, northing;
  std::string latitude, longitude;
};

// Header words that the engine stores and does not interpret.
struct Grid1mFileOptions {
  std::uint16_t dataRevision = 0;
  std::uint16_t indexRevision = 0;
  std::uint16_t buildNo = 0;
};

// The whole file. Throws BuildError for an invalid or repeated postcode, a
// value that is too long or holds a forbidden character, or more sectors than
// the 16-bit sector count holds.
std::string BuildGrid1mFile(std::span<const Grid1mPostcode> postcodes, const Grid1mFileOptions& options = {});

// BuildGrid1mFile written to path (replaced when it exists). Throws
// BuildError when the file cannot be written.
void WriteGrid1mFile(const std::string& path, std::span<const Grid1mPostcode> postcodes,
                     const Grid1mFileOptions& options = {});

// The item that turns the running value `previous` (the column's last entry,
// `width` characters) into `value` (right-aligned to `width`) in the
// trailing-characters coding: the changed trailing characters, last one
// first, without the "~". An unchanged value gives "".
std::string Grid1mItem(std::string_view previous, std::string_view value, std::size_t width);

}  // namespace qen::build

#endif  // QEN_DATABUILD_GRID1M_WRITER_H_
