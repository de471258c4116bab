/*
 * Turns the sectors, census rows and ready-made search regions of one input into the bytes of a
 * single index file. BuildIndexFile checks the sectors and the record-based search regions first,
 * then fills one buffer per region in an array indexed by region. The sector index, its index by
 * code start, the sector centres and the census text are made here, while the search regions are
 * copied in as given. The buffers are then joined in file order and followed by a header that
 * holds their lengths.
 */
#include "databuild/index_writer.h"

#include <set>

#include "databuild/block_packer.h"
#include "databuild/build_report.h"

namespace qen::build {

namespace ix = qen::index_format;
using ix::Region;

namespace {

constexpr std::size_t kCensusCodeWidth = 4;
constexpr char kCensusSeparator = '~';

void CheckCensusField(std::string_view field, std::string_view what, const std::string& code) {
  for (char c : field) {
    // The engine refuses a census table holding any control character.
    if (c == kCensusSeparator || static_cast<unsigned char>(c) < 0x20 || c == '\x7f') {
      throw BuildError("census code \"" + code + "\": " + std::string(what) + " holds " + DescribeChar(c));
    }
  }
  // CensusTableText writes the field without its leading spaces, so a quote behind spaces would
  // still end up first in the table.
  const auto first = field.find_first_not_of(' ');
  if (first != std::string_view::npos && field[first] == '"') {
    throw BuildError("census code \"" + code + "\": " + std::string(what) + " starts with a double quote");
  }
}

// The field as the reader's line splitter gives it back: without leading and
// trailing spaces.
std::string_view Trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

void CheckSectors(const IndexFileInput& input) {
  const auto& sectors = input.sectors;
  if (sectors.size() > ix::kMaxSectors) {
    throw BuildError(std::to_string(sectors.size()) + " sectors: the index holds at most " +
                     std::to_string(ix::kMaxSectors));
  }
  for (std::size_t k = 0; k < sectors.size(); ++k) {
    const IndexSector& s = sectors[k];
    if (s.code.size() != ix::kSiSector.width) {
      throw BuildError("sector code \"" + s.code + "\" is not " + std::to_string(ix::kSiSector.width) +
                       " characters");
    }
    for (char c : s.code) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
        throw BuildError("sector code \"" + s.code + "\" holds " + DescribeChar(c));
      }
    }
    if (k > 0) {
      const IndexSector& prev = sectors[k - 1];
      // The strict order refuses duplicates too, and SectorIndexIndex depends on it: codes with
      // the same start must stand next to each other.
      if (!(prev.code < s.code)) {
        throw BuildError("sector \"" + s.code + "\" does not follow \"" + prev.code +
                         "\" in ascending order");
      }
      // Strictly rising offsets leave every sector at least one byte before the next one starts;
      // the check against sectorDataEnd does the same for the last.
      if (!(prev.offset < s.offset)) {
        throw BuildError("sector \"" + s.code + "\" starts at offset " + std::to_string(s.offset) +
                         ", not after sector \"" + prev.code + "\" at " + std::to_string(prev.offset));
      }
    }
    if (s.offset >= input.sectorDataEnd) {
      throw BuildError("sector \"" + s.code + "\" starts at offset " + std::to_string(s.offset) +
                       ", not before the end of the sector data " + std::to_string(input.sectorDataEnd));
    }
  }
}

void CheckRecords(const Bytes& region, Region r, std::string_view name) {
  const std::uint32_t size = ix::RecordSize(r);
  if (size != 0 && region.size() % size != 0) {
    throw BuildError("search region " + std::string(name) + " of " + std::to_string(region.size()) +
                     " bytes is not a whole number of " + std::to_string(size) + "-byte records");
  }
}

Bytes SectorIndex(const IndexFileInput& input) {
  Bytes out;
  for (const IndexSector& s : input.sectors) {
    AppendFixed(out, s.code, ix::kSiSector.width);
    AppendLe32(out, s.offset);
  }
  // For n sectors the region holds n + 1 records. The extra one gives the end of the last sector
  // in the place where the others find the next sector's offset.
  AppendFixed(out, kTrailingSectorCode, ix::kSiSector.width);
  AppendLe32(out, input.sectorDataEnd);
  return out;
}

// One record per distinct two-character start of the sector codes, with the
// offset of its first sector record. An index without sectors still gets one
// record, whose offset leads to the trailing record.
Bytes SectorIndexIndex(const IndexFileInput& input) {
  Bytes out;
  std::string last;
  for (std::size_t k = 0; k < input.sectors.size(); ++k) {
    const std::string key = input.sectors[k].code.substr(0, ix::kSiiKey.width);
    // Comparing with the previous key alone finds every repeat, since the codes are ascending.
    // Codes starting AB, AB, AL give two records: AB at offset 0 and AL at twice the size of a
    // sector record.
    if (k > 0 && key == last) continue;
    AppendFixed(out, key, ix::kSiiKey.width);
    AppendLe32(out, static_cast<std::uint32_t>(k * ix::RecordSize(Region::kSi)));
    last = key;
  }
  if (out.empty()) {
    AppendFixed(out, kTrailingSectorCode.substr(0, ix::kSiiKey.width), ix::kSiiKey.width);
    AppendLe32(out, 0);
  }
  return out;
}

Bytes SectorCentres(const IndexFileInput& input) {
  Bytes out;
  if (!input.sectorCentres) return out;
  for (const IndexSector& s : input.sectors) {
    // The casts keep the bits of a negative value, so -1 is stored as four FF bytes. Records
    // follow sector order and have no trailing entry, unlike the sector index.
    AppendLe32(out, static_cast<std::uint32_t>(s.centreE));
    AppendLe32(out, static_cast<std::uint32_t>(s.centreN));
    AppendLe32(out, static_cast<std::uint32_t>(s.radius));
  }
  return out;
}

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace

// The rows are written in one pass that notes where each line starts, and the keys are searched in
// a second, once the whole text exists. A row with code 1A, affluence Rich and nothing else
// becomes "1A  ~Rich~~ ", with the closing space.
std::string CensusTableText(const std::vector<CensusDescription>& rows, std::string_view heading) {
  // No rows means no text at all, not a lone heading, which leaves the region empty for the
  // placeholder test in BuildIndexFile.
  if (rows.empty()) return {};
  for (char c : heading) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') {
      throw BuildError("census table heading holds " + DescribeChar(c));
    }
  }
  std::string text(heading);
  std::vector<std::size_t> lineStarts;
  std::set<std::string> codes;
  for (const CensusDescription& row : rows) {
    if (row.code.size() > kCensusCodeWidth) {
      throw BuildError("census code \"" + row.code + "\" is longer than " + std::to_string(kCensusCodeWidth) +
                       " characters");
    }
    if (Trimmed(row.code).empty()) {
      throw BuildError("a census table row has an empty code");
    }
    CheckCensusField(row.code, "the code", row.code);
    CheckCensusField(row.affluence, "the affluence description", row.code);
    CheckCensusField(row.lifeStage, "the life-stage description", row.code);
    CheckCensusField(row.additional, "the additional information", row.code);
    CheckCensusField(row.label, "the label", row.code);
    // Padding comes before the duplicate test, so 1A with and without a trailing space count as
    // the same code. The length check above keeps resize from cutting a code.
    std::string code = row.code;
    code.resize(kCensusCodeWidth, ' ');
    if (!codes.insert(code).second) {
      throw BuildError("census code \"" + row.code + "\" is given twice");
    }
    text += '\n';
    lineStarts.push_back(text.size());
    text += code;
    for (std::string_view field : {std::string_view(row.affluence), std::string_view(row.lifeStage),
                                   std::string_view(row.additional)}) {
      text += kCensusSeparator;
      text += Trimmed(field);
    }
    // The label is the optional fifth field. The reader's line splitter adds
    // no field for a separator at the very end of a line, but does for one
    // followed by a space: so a line that would end in its separator gets a
    // space, and always splits into at least four fields.
    if (const std::string_view label = Trimmed(row.label); !label.empty()) {
      text += kCensusSeparator;
      text += label;
    } else if (text.back() == kCensusSeparator) {
      text += ' ';
    }
  }
  // A code is found by the first occurrence of its key anywhere in the
  // table; that must be the start of its own line.
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::string key = text.substr(lineStarts[k], kCensusCodeWidth) + kCensusSeparator;
    const std::size_t found = text.find(key);
    // The key stands at least on its own line, so find succeeds and a different position is an
    // earlier one. With the default heading, code ENCE is refused: ENCE~ already occurs at
    // character 10, the end of AFFLUENCE.
    if (found != lineStarts[k]) {
      throw BuildError("census code \"" + rows[k].code +
                       "\": its key also occurs earlier in the census table, at character " +
                       std::to_string(found));
    }
  }
  return text;
}

Bytes BuildIndexFile(const IndexFileInput& input, IndexLayout* layout) {
  CheckSectors(input);
  const SearchIndexRegions& search = input.search;
  CheckRecords(search.std, Region::kStd, "std");
  CheckRecords(search.stdi, Region::kStdi, "stdi");
  CheckRecords(search.ii, Region::kIi, "ii");
  CheckRecords(search.iii, Region::kIii, "iii");
  CheckRecords(search.idi, Region::kIdi, "idi");
  CheckRecords(search.idii, Region::kIdii, "idii");

  std::array<Bytes, ix::kRegionCount> regions;
  auto region = [&regions](Region r) -> Bytes& { return regions[ix::RegionIndex(r)]; };
  region(Region::kStd) = search.std;
  region(Region::kStdi) = search.stdi;
  region(Region::kSi) = SectorIndex(input);
  region(Region::kSii) = SectorIndexIndex(input);
  region(Region::kI) = search.i;
  region(Region::kIi) = search.ii;
  region(Region::kIii) = search.iii;
  region(Region::kIiii) = search.iiii;
  region(Region::kId) = search.id;
  region(Region::kIdi) = search.idi;
  region(Region::kIdii) = search.idii;
  region(Region::kCensusTable) = ToBytes(CensusTableText(input.census, input.censusHeading));
  region(Region::kGridRefIndex) = SectorCentres(input);
  // Runs after the census and centre regions are filled, as it looks at both, and before the sizes
  // are added up, so that the record is counted. An input with neither gets no placeholder.
  if (region(Region::kIdii).empty() &&
      (!region(Region::kCensusTable).empty() || !region(Region::kGridRefIndex).empty())) {
    Bytes& idii = region(Region::kIdii);
    AppendFixed(idii, std::string_view(kPlaceholderIdiiKey.data(), kPlaceholderIdiiKey.size()),
                ix::kIdiiIndex.width);
    AppendLe32(idii, 0);
  }

  // Summed in 64 bits so that it cannot wrap before the test. Passing the test is what makes the
  // 32-bit casts of starts and sizes below lossless.
  std::uint64_t total = ix::kHeaderSize;
  for (const Bytes& r : regions) total += r.size();
  if (total > 0xFFFFFFFFull) {
    throw BuildError("the index file would be " + std::to_string(total) +
                     " bytes, over the 4 GiB its offsets can address");
  }

  IndexLayout where;
  Bytes out;
  out.reserve(static_cast<std::size_t>(total));
  for (Region r : ix::kFileOrder) {
    const Bytes& bytes = regions[ix::RegionIndex(r)];
    where.start[ix::RegionIndex(r)] = static_cast<std::uint32_t>(out.size());
    where.size[ix::RegionIndex(r)] = static_cast<std::uint32_t>(bytes.size());
    AppendBytes(out, bytes);
  }
  where.headerStart = static_cast<std::uint32_t>(out.size());

  // Header.
  out.push_back(static_cast<std::uint8_t>(input.build[0]));
  out.push_back(static_cast<std::uint8_t>(input.build[1]));
  AppendBytes(out, input.reserved);
  out.push_back(input.extraAddressBlocks ? ix::kBuildFlagExtraAddress : 0);
  out.insert(out.end(), ix::kHeaderNotUsed.width, 0);
  // The header stores lengths and no starts, so a reader has to add the lengths up in kFileOrder
  // to place a region. A change to either order changes the file format.
  for (Region r : ix::kHeaderLengthOrder) AppendLe32(out, where.size[ix::RegionIndex(r)]);
  if (out.size() - where.headerStart != ix::kHeaderSize) {
    throw BuildError("internal: index header of " + std::to_string(out.size() - where.headerStart) +
                     " bytes");
  }
  // Set last, so a throw leaves the caller's layout untouched.
  if (layout != nullptr) *layout = where;
  return out;
}

// The bytes are complete before the file is touched, so a BuildError from the build leaves a file
// already at path as it was.
void WriteIndexFile(const std::string& path, const IndexFileInput& input) {
  WriteFileBytes(path, BuildIndexFile(input));
}

}  // namespace qen::build
