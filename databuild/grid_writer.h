// Writer of the grid references and coordinates of a sector's postcode text:
// stored texts from the source values, and the items of a grid section and a
// coordinate section in the trailing-characters coding (decode/grid_format.h).
// The same functions write the default and the alternate set; the sector
// writer places the sections (and the sixth-digit array) in the text.
#ifndef QEN_DATABUILD_GRID_WRITER_H_
#define QEN_DATABUILD_GRID_WRITER_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decode/grid_format.h"

namespace qen::build {

// One postcode's stored values: gridE and gridN of kGridWidth characters
// (tens of metres, a northing of 1000 km or more with its letter), lat and
// lon of kLatLongWidth characters. A value that is not known is all spaces.
struct GridText {
  std::string gridE = std::string(kGridWidth, ' ');
  std::string gridN = std::string(kGridWidth, ' ');
  std::string lat = std::string(kLatLongWidth, ' ');
  std::string lon = std::string(kLatLongWidth, ' ');
};

// A grid reference in metres as stored: the texts and the sixth digits.
struct StoredGrid {
  std::string gridE = std::string(kGridWidth, ' ');
  std::string gridN = std::string(kGridWidth, ' ');
  int sixthDigits = 0;  // easting metre digit * 10 + northing metre digit
  bool present = false;
};

// From a source easting and northing in metres (decimal integers; both empty
// when not known). Eastings 0 to 999,999 m and northings 0 to 1,299,999 m
// are stored; a northing of 1000 km or more gets its letter (kNorthingLetters;
// the first of the pair for eastings below 400 km). Throws BuildError for
// any other text or value, or when only one of the two is given.
StoredGrid GridFromMetres(std::string_view eastingM, std::string_view northingM);

// A latitude or longitude in decimal degrees as a kLatLongWidth-character
// text: rounded to 4 decimal places (fewer when the integer part needs the
// room), left-aligned and space-padded ("55.8868", "-2.8441", "0.2810 ").
// Empty text gives spaces. Throws BuildError for text that is not a decimal
// number or whose integer part does not fit. `width` and `decimals` give
// other fields (the one-metre grid file's 9 characters and 6 places).
std::string FormatCoordinate(std::string_view degrees, std::size_t width = kLatLongWidth, int decimals = 4);

// The item that turns the running value `previous` into `value` (both of the
// same width): the changed trailing characters, last first; empty when they
// are equal.
std::string TrailingItem(std::string_view previous, std::string_view value);

// Items of a grid section: the easting item and the northing item of each
// postcode in order. Throws BuildError when a text is not kGridWidth
// characters or holds a character an item cannot carry or a lower-case
// letter (which could form a marker of the postcode text).
std::vector<std::string> WriteGridSection(std::span<const GridText> postcodes);

// Items of a coordinate section: the latitude item and the longitude item of
// each postcode in order (texts of kLatLongWidth characters; errors as above).
std::vector<std::string> WriteLatLongSection(std::span<const GridText> postcodes);

}  // namespace qen::build

#endif  // QEN_DATABUILD_GRID_WRITER_H_
