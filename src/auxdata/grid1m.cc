#include "auxdata/grid1m.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "auxdata/auxdata_state.h"
#include "qen/qen.h"
#include "runtime/dataset.h"
#include "runtime/endian.h"
#include "text/csv.h"
#include "text/fields.h"
#include "text/postcode.h"
#include "text/strutil.h"

namespace qen {
namespace {

namespace fmt = qen::grid1m_format;

// The leading decimal digits of s (0 when none), saturating at 2^32 - 1.
std::uint64_t LeadingDecimal(std::string_view s) {
  // The cap is applied after each digit, so v * 10 + 9 always fits in 64 bits. "4294967296"
  // reaches 429496729, would become 4294967296 with the last digit and is held at 4294967295.
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    v = std::min<std::uint64_t>(v * 10 + static_cast<unsigned>(c - '0'), 0xFFFFFFFFu);
  }
  return v;
}

// A decimal number and nothing else, below 2^32; none otherwise.
std::optional<std::uint64_t> WholeDecimal(std::string_view s) {
  if (s.empty() || s.size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return std::nullopt;
  return v;
}

// The characters a grid value can hold: a signed decimal number, padded
// with spaces.
bool SoundValue(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == ' ';
  });
}

template <std::size_t N>
std::string_view ValueOf(const std::array<char, N>& value) {
  std::string_view v(value.data(), strnlen(value.data(), N));
  v.remove_prefix(std::min(v.find_first_not_of(' '), v.size()));
  return v;
}

// Reads n bytes at pos into out (fewer at the end of the file).
bool ReadAt(std::FILE* f, std::uint64_t pos, std::size_t n, std::string& out) {
  // Only a failed seek gives false. A short read still gives true and shows in out.size() alone,
  // so callers must go by the size of out and not by n.
  out.assign(n, '\0');
  if (n == 0) return true;
  if (fseeko(f, static_cast<off_t>(pos), SEEK_SET) != 0) return false;
  out.resize(std::fread(out.data(), 1, n, f));
  // A short read leaves the end-of-file or error flag set on the stream, which stays open for
  // later sectors.
  std::clearerr(f);
  return true;
}

template <std::size_t N>
void StoreEntry(std::vector<std::array<char, N>>& column, std::string_view value) {
  std::array<char, N> e{};
  // At most N - 1 characters are copied into the zeroed array, so an entry always ends in a zero,
  // which the strnlen in PutValue relies on. The column widths 2, 7 and 9 exactly fill arrays of
  // 3, 8 and 10.
  std::copy_n(value.data(), std::min(value.size(), N - 1), e.data());
  column.push_back(e);
}

// Copies `value` without its leading spaces into a 10-character field.
template <std::size_t N, std::size_t M>
void PutValue(char (&field)[M], const std::array<char, N>& value) {
  std::string_view v(value.data(), strnlen(value.data(), N));
  // For an entry of spaces alone find_first_not_of gives npos; the min turns that into the full
  // length, which leaves an empty value.
  v.remove_prefix(std::min(v.find_first_not_of(' '), v.size()));
  SetField(field, v);
}

}  // namespace

Status openGrid1mPath(const char* path, Grid1mData& grid) {
  closeGrid1mFile(grid);
  if (path == nullptr || path[0] == '\0') return Status::unopenable("no grid file");
  grid.fileHandle.reset(openFile(path, "rb"));
  std::FILE* f = grid.fileHandle.get();
  if (f == nullptr) return Status::unopenable("grid file cannot be opened");
  std::uint8_t h[fmt::kHeaderSize];
  if (fseeko(f, 0, SEEK_END) != 0 || (grid.fileSize = ftello(f)) < 0 || fseeko(f, 0, SEEK_SET) != 0 ||
      std::fread(h, 1, sizeof h, f) != sizeof h) {
    closeGrid1mFile(grid);
    return Status::corrupt("grid file shorter than its header");
  }
  grid.header.sectorsSize = readLittleEndianLong(h + fmt::kSectorsSizeAt);
  grid.header.dataSize = readLittleEndianLong(h + fmt::kDataSizeAt);
  grid.header.sectors = readLittleEndianShort(h + fmt::kSectorsAt);
  grid.header.dataRevision = readLittleEndianShort(h + fmt::kDataRevisionAt);
  grid.header.indexRevision = readLittleEndianShort(h + fmt::kIndexRevisionAt);
  grid.header.buildNo = readLittleEndianShort(h + fmt::kBuildNoAt);
  grid.currentSector.clear();
  // The file is its header, its sector table and its data area, as long as
  // the header declares them.
  if (fmt::DataStart(grid.header.sectorsSize) + grid.header.dataSize !=
      static_cast<std::uint64_t>(grid.fileSize)) {
    closeGrid1mFile(grid);
    return Status::corrupt("grid file: length other than its header declares");
  }
  if (const Status s = loadSectorTable(grid); !s) {
    closeGrid1mFile(grid);
    return s;
  }
  return {};
}

Status loadSectorTable(Grid1mData& grid) {
  std::FILE* f = grid.fileHandle.get();
  if (f == nullptr) return Status::unopenable("grid file not open");
  // The table is read from its own region only: lines that the header
  // counts beyond it are not read from the data area.
  const std::uint64_t available = static_cast<std::uint64_t>(grid.fileSize) - fmt::kHeaderSize;
  const std::size_t tableBytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(grid.header.sectorsSize, available));
  std::string table;
  if (!ReadAt(f, fmt::kHeaderSize, tableBytes, table))
    return Status::corrupt("grid file: sector table cannot be read");
  const std::uint64_t dataStart = fmt::DataStart(grid.header.sectorsSize);
  grid.sectorTable.clear();
  grid.sectorTable.reserve(grid.header.sectors);
  std::size_t pos = 0;
  csvSplitter csv;
  while (grid.sectorTable.size() < grid.header.sectors && pos < table.size()) {
    std::size_t eol = table.find('\n', pos);
    if (eol == std::string::npos) {
      // Every line ends in its line feed: a table cut short is damaged.
      grid.sectorTable.clear();
      return Status::corrupt("grid file: sector table cut short");
    }
    const std::string_view line(table.data() + pos, eol - pos);
    pos = eol + 1;
    csvSplitLine(csv, line, fmt::kSeparator, '"');
    grid1mSectorRec rec;
    CopyText(rec.sector.data(), rec.sector.size(), csvField(csv, 0));
    // Every sector's text lies inside the data area the header declares.
    const auto offset = WholeDecimal(csvField(csv, 1));
    const auto length = WholeDecimal(csvField(csv, 2));
    if (!offset || !length || *offset + *length > grid.header.dataSize) {
      csvClear(csv);
      grid.sectorTable.clear();
      return Status::corrupt("grid file: a sector outside the data area");
    }
    rec.offset = dataStart + *offset;
    rec.sz = static_cast<std::uint32_t>(*length);
    grid.sectorTable.push_back(rec);
  }
  csvClear(csv);
  // As many lines as the header counts.
  if (grid.sectorTable.size() != grid.header.sectors) {
    grid.sectorTable.clear();
    return Status::corrupt("grid file: fewer sectors than its header counts");
  }
  return {};
}

bool openGrid1mFile(AuxdataState& dst) {
  if (dst.ds == nullptr || !dst.ds->gotGrid1m || dst.ds->grid1mSpec == nullptr) return false;
  auto* grid = new (std::nothrow) Grid1mData;
  if (grid == nullptr) return false;
  dst.grid1m.reset(grid);
  try {
    return openGrid1mPath(dst.ds->grid1mSpec, *grid).ok();
  } catch (const std::bad_alloc&) {
    closeGrid1mFile(*grid);
    return false;
  }
}

// Works on an object in any state, so openGrid1mPath uses it both to start afresh and to undo a
// partial open. The sectorReads counter is kept.
void closeGrid1mFile(Grid1mData& g) {
  g.fileHandle.reset();
  g.fileSize = 0;
  g.header = {};
  g.currentSector.clear();
  g.postcodes = 0;
  g.sectorTable.clear();
  g.postcode.clear();
  g.GridE.clear();
  g.GridN.clear();
  g.Latitude.clear();
  g.Longitude.clear();
}

const grid1mSectorRec* findGridSector(std::string_view sector, const Grid1mData& grid) {
  for (const grid1mSectorRec& rec : grid.sectorTable) {
    if (std::string_view(rec.sector.data(), strnlen(rec.sector.data(), rec.sector.size())) == sector)
      return &rec;
  }
  return nullptr;
}

bool loadGridSector(const grid1mSectorRec& sector, Grid1mData& g) {
  g.currentSector.clear();
  g.postcodes = 0;
  g.postcode.clear();
  g.GridE.clear();
  g.GridN.clear();
  g.Latitude.clear();
  g.Longitude.clear();
  std::FILE* f = g.fileHandle.get();
  if (f == nullptr) return false;
  // A length beyond the end of the file reads what is there.
  const std::uint64_t left =
      sector.offset < static_cast<std::uint64_t>(g.fileSize) ? g.fileSize - sector.offset : 0;
  std::string text;
  if (!ReadAt(f, sector.offset, static_cast<std::size_t>(std::min<std::uint64_t>(sector.sz, left)), text))
    text.clear();
  ++g.sectorReads;

  std::string_view rest(text);
  const std::size_t tilde = rest.find(fmt::kItemEnd);
  const std::uint64_t n = LeadingDecimal(rest.substr(0, tilde));
  rest.remove_prefix(tilde == std::string_view::npos ? rest.size() : tilde + 1);
  // Every entry takes at least its "~"; a count beyond that is malformed and
  // would only repeat values, so it is cut to what the text can hold.
  const std::size_t items =
      static_cast<std::size_t>(std::min<std::uint64_t>({n, 0xFFFF, rest.size() / fmt::kColumnCount}));
  g.postcodes = static_cast<std::uint16_t>(items);
  auto column = [&](auto& entries, std::size_t width) {
    entries.reserve(items);
    rest.remove_prefix(loadTable(rest, items, width, [&](std::string_view v) { StoreEntry(entries, v); }));
  };
  column(g.postcode, fmt::kColumnWidth[fmt::kUnit]);
  column(g.GridE, fmt::kColumnWidth[fmt::kEasting]);
  column(g.GridN, fmt::kColumnWidth[fmt::kNorthing]);
  column(g.Latitude, fmt::kColumnWidth[fmt::kLatitude]);
  column(g.Longitude, fmt::kColumnWidth[fmt::kLongitude]);
  g.currentSector.assign(sector.sector.data(), strnlen(sector.sector.data(), sector.sector.size()));
  return true;
}

Result lookupGrid1m(Grid1mRec& gRec, Grid1mData* grid) {
  // 1. The postcode, and the value fields emptied.
  char pc[kPostcodeLen + 1] = {};
  std::memcpy(pc, gRec.Postcode, kPostcodeLen);
  ClearField(gRec.GridE);
  ClearField(gRec.GridN);
  ClearField(gRec.Latitude);
  ClearField(gRec.Longitude);

  // 2. No grid file; an invalid postcode.
  if (grid == nullptr || !grid->fileHandle) return Result::openFailed;
  char ic[kInCodeSize] = {};
  if (!CheckPostcode(pc, nullptr, ic)) return Result::invalidPostcode;
  if (ic[0] == '\0') return Result::noMatch;  // an outward code alone names no postcode

  // 3.-5. The sector, with its columns loaded.
  expandedPostcode e;
  ExpandPostcode(pc, &e);
  const std::string_view code(e.Area, kSectorCodeLen);
  const grid1mSectorRec* sector = findGridSector(code, *grid);
  if (sector == nullptr) return Result::noMatch;
  if (grid->currentSector != code && !loadGridSector(*sector, *grid)) return Result::noMatch;

  // 6. The postcode's unit letters.
  std::size_t i = 0;
  while (i < grid->postcode.size() &&
         std::memcmp(grid->postcode[i].data(), e.UnitPostcode, sizeof e.UnitPostcode) != 0)
    ++i;
  if (i == grid->postcode.size()) return Result::noMatch;

  // A value holding other than a number comes from a damaged file.
  if (!SoundValue(ValueOf(grid->GridE[i])) || !SoundValue(ValueOf(grid->GridN[i])) ||
      !SoundValue(ValueOf(grid->Latitude[i])) || !SoundValue(ValueOf(grid->Longitude[i])))
    return Result::readFailed;

  // 7. The four values, left-aligned.
  PutValue(gRec.GridE, grid->GridE[i]);
  PutValue(gRec.GridN, grid->GridN[i]);
  PutValue(gRec.Latitude, grid->Latitude[i]);
  PutValue(gRec.Longitude, grid->Longitude[i]);

  // 8. The postcode in contracted form.
  char contracted[kPostcodeLen + 1] = {};
  ContractPostcode(contracted, &e.Area[0]);
  SetField(gRec.Postcode, contracted);
  return Result::ok;
}

Result lookupDatasetGrid1m(Grid1mRec& gRec, AuxdataState& dst) {
  try {
    return lookupGrid1m(gRec, dst.grid1m.get());
  } catch (const std::bad_alloc&) {
    if (dst.grid1m) dst.grid1m->currentSector.clear();
    return Result::openFailed;
  }
}

}  // namespace qen
