/*
 * Packs postcodes and their coordinates into one binary image: a fixed header, a text table of
 * sectors, then the sectors' compressed text. Input postcodes are checked and grouped by sector
 * and unit in ordered maps, so the output does not depend on input order. Each sector is then
 * written column by column, every entry as its difference from the one above it. The table records
 * where each sector's text lies, and the header is filled in last, once both sizes are known.
 * Input that does not fit the format throws BuildError before the output file is opened.
 */
#include "databuild/grid1m_writer.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "auxdata/grid1m_format.h"
#include "databuild/build_report.h"
#include "text/postcode.h"

namespace qen::build {
namespace {

namespace fmt = qen::grid1m_format;

using Values = std::array<std::string, fmt::kColumnCount>;  // right-aligned entries

// Stores the low byte first, over bytes that must already exist: the string is not grown.
void PutU16(std::string& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}

void PutU32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string_view Trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

// The value right-aligned in its column, after checking it.
std::string ColumnValue(std::string_view text, std::size_t width, const char* what,
                        const std::string& postcode) {
  // A blank value passes and becomes a column of spaces.
  const std::string_view v = Trimmed(text);
  if (v.size() > width)
    throw BuildError("grid file: " + std::string(what) + " \"" + std::string(v) + "\" of " + postcode +
                     " is longer than " + std::to_string(width) + " characters");
  for (char c : v) {
    // kItemEnd inside a value would end its item early. The cast keeps bytes from 0x80 up from
    // counting as negative, and so as control characters, where char is signed.
    if (c == fmt::kItemEnd || static_cast<unsigned char>(c) < 0x20)
      throw BuildError("grid file: " + std::string(what) + " of " + postcode +
                       " holds a character that cannot be stored");
  }
  return std::string(width - v.size(), ' ') + std::string(v);
}

// Writes the number of postcodes, then all units' entries for one column before the next column
// starts, so that similar values follow each other.
std::string SectorText(const std::map<int, Values>& postcodes) {
  std::string text = std::to_string(postcodes.size());
  text += fmt::kItemEnd;
  for (std::size_t col = 0; col < fmt::kColumnCount; ++col) {
    const std::size_t width = fmt::kColumnWidth[col];
    // Each column starts against blanks, so its first item loses just its padding.
    std::string previous(width, ' ');
    for (const auto& [unit, values] : postcodes) {
      text += Grid1mItem(previous, values[col], width);
      text += fmt::kItemEnd;
      previous = values[col];
    }
  }
  return text;
}

}  // namespace

// Drops the leading characters shared with the previous entry and returns the rest reversed. With
// width 6, "529177" after "529090" shares "529" and gives "771"; an equal value gives an empty
// item. The item's length tells how many trailing characters change.
std::string Grid1mItem(std::string_view previous, std::string_view value, std::size_t width) {
  std::string target(width > value.size() ? width - value.size() : 0, ' ');
  target.append(value.substr(value.size() > width ? value.size() - width : 0));
  std::string prev(previous.substr(0, width));
  prev.insert(0, width - prev.size(), ' ');
  std::size_t i = 0;
  while (i < width && prev[i] == target[i]) ++i;
  std::string item(target.begin() + static_cast<std::ptrdiff_t>(i), target.end());
  std::reverse(item.begin(), item.end());
  return item;
}

std::string BuildGrid1mFile(std::span<const Grid1mPostcode> postcodes, const Grid1mFileOptions& options) {
  // sector code -> unit number -> the five right-aligned entries
  std::map<std::string, std::map<int, Values>> sectors;
  for (const Grid1mPostcode& p : postcodes) {
    const auto parts = CheckPostcode(p.postcode);
    if (!parts || parts->inward.empty())
      throw BuildError("grid file: \"" + p.postcode + "\" is not a full postcode");
    const std::string expanded = ExpandPostcode(parts->normalised);
    const std::string pc = ContractPostcode(expanded);
    const std::string code = expanded.substr(0, fmt::kSectorCodeChars);
    const int unit = GetUnitInt(parts->inward);
    Values v;
    v[fmt::kUnit] = expanded.substr(fmt::kSectorCodeChars, 2);
    v[fmt::kEasting] = ColumnValue(p.easting, fmt::kColumnWidth[fmt::kEasting], "easting", pc);
    v[fmt::kNorthing] = ColumnValue(p.northing, fmt::kColumnWidth[fmt::kNorthing], "northing", pc);
    v[fmt::kLatitude] = ColumnValue(p.latitude, fmt::kColumnWidth[fmt::kLatitude], "latitude", pc);
    v[fmt::kLongitude] = ColumnValue(p.longitude, fmt::kColumnWidth[fmt::kLongitude], "longitude", pc);
    // emplace leaves an existing unit in place and returns false, which exposes a duplicate.
    if (!sectors[code].emplace(unit, std::move(v)).second)
      throw BuildError("grid file: postcode " + pc + " is given twice");
  }
  if (sectors.size() > std::numeric_limits<std::uint16_t>::max())
    throw BuildError("grid file: " + std::to_string(sectors.size()) +
                     " sectors do not fit the file's 16-bit sector count");

  std::string table, data;
  for (const auto& [code, units] : sectors) {
    const std::string text = SectorText(units);
    std::string line = code;
    line += fmt::kSeparator;
    // The offset counts from the start of the data part, not of the file, so it must be taken
    // before this sector's text is appended.
    line += std::to_string(data.size());
    line += fmt::kSeparator;
    line += std::to_string(text.size());
    line += '\n';
    if (line.size() > fmt::kMaxLineChars)
      throw BuildError("grid file: the sector table line of " + code + " is too long");
    table += line;
    data += text;
  }
  // Must come before the casts below, which would silently cut off larger sizes.
  if (table.size() > std::numeric_limits<std::uint32_t>::max() ||
      data.size() > std::numeric_limits<std::uint32_t>::max())
    throw BuildError("grid file: the file is larger than its 32-bit sizes allow");

  std::string out(fmt::kHeaderSize, '\0');
  PutU32(out, fmt::kSectorsSizeAt, static_cast<std::uint32_t>(table.size()));
  PutU32(out, fmt::kDataSizeAt, static_cast<std::uint32_t>(data.size()));
  PutU16(out, fmt::kSectorsAt, static_cast<std::uint16_t>(sectors.size()));
  PutU16(out, fmt::kDataRevisionAt, options.dataRevision);
  PutU16(out, fmt::kIndexRevisionAt, options.indexRevision);
  PutU16(out, fmt::kBuildNoAt, options.buildNo);
  out += table;
  out += data;
  return out;
}

void WriteGrid1mFile(const std::string& path, std::span<const Grid1mPostcode> postcodes,
                     const Grid1mFileOptions& options) {
  // Built before the file is opened, so bad input leaves an existing file untouched.
  const std::string image = BuildGrid1mFile(postcodes, options);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  // Closing flushes the buffer, so the check after it also catches late write errors, as well as a
  // failed open.
  out.close();
  if (!out) throw BuildError("grid file: cannot write " + path);
}

}  // namespace qen::build
