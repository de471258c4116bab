// Grid references and coordinates of a sector.
//
// Choices for input that well-formed data never holds: an item longer than
// the value's width keeps only the characters that fit (its first width
// characters, which replace the whole value); each section is read with a
// cursor of its own, so nothing the caller holds moves.
#include "decode/grid.h"

#include <algorithm>
#include <array>

#include "text/strutil.h"

namespace qen {
namespace {

// Reads one item (at most `width` characters kept) and applies it to the
// running value.
template <size_t Width>
void NextValue(std::array<char, Width + 1>& running, ItemCursor& cur) {
  // Items are stored as differences: each gives only the trailing characters that changed since
  // the previous entry, so the running value must be carried from entry to entry in order.
  std::array<char, Width + 1> item{};
  const std::string_view s = ReadString(item, Width, cur);
  ApplyTrailing(std::span<char>(running.data(), Width), s);
}

template <size_t Width>
std::array<char, Width + 1> StartValue() {
  // The extra last element stays zero, so the value is always terminated.
  std::array<char, Width + 1> v{};
  std::fill_n(v.begin(), Width, kTrailingStartChar);
  return v;
}

template <size_t N, size_t M>
void CopyValue(char (&dst)[N], const std::array<char, M>& src) {
  // Both sizes include the terminating zero, so a mismatch in width stops the build instead of
  // cutting a value short.
  static_assert(N == M);
  std::copy(src.begin(), src.end(), dst);
}

}  // namespace

// The item is stored back to front, its first character replacing the last one of the value. "98"
// applied to "12345" gives "12389", and an empty item repeats the previous value.
void ApplyTrailing(std::span<char> running, std::string_view item) {
  const size_t n = std::min(item.size(), running.size());
  for (size_t i = 0; i < n; ++i) running[running.size() - 1 - i] = item[i];
}

GridSetChoice getGridDataToUse(const GridLocations& locs, bool useAlternateGridRefs, bool got6thDigit) {
  GridSetChoice choice{locs.defaultGridLoc, locs.defaultLatLongLoc, got6thDigit};
  if (HasSection(locs.alternateGridLoc) && useAlternateGridRefs) {
    choice.gridLoc = locs.alternateGridLoc;
    choice.latLongLoc = locs.alternateLatLongLoc;
    choice.use6thDigit = false;
  }
  return choice;
}

// The cursor comes by value and one item of latitude alternates with one of longitude. Without a
// section the entries stay as they are.
void getLatLongData(std::span<GridData> entries, ItemCursor latLongLoc) {
  if (!HasSection(latLongLoc)) return;
  ItemCursor cur = latLongLoc;
  cur.seps = 0;
  auto lat = StartValue<kLatLongWidth>();
  auto lon = StartValue<kLatLongWidth>();
  for (GridData& e : entries) {
    NextValue<kLatLongWidth>(lat, cur);
    NextValue<kLatLongWidth>(lon, cur);
    CopyValue(e.lat, lat);
    CopyValue(e.lon, lon);
  }
}

namespace {

// Starts the lazily chosen set from the starts of its sections.
void startLazySet(SectorGrid& grid) {
  grid.first = 0;
  grid.decoded = 0;
  grid.gridCur = grid.gridStart;
  grid.latLongCur = grid.latLongStart;
  std::fill_n(grid.east, kGridWidth, kTrailingStartChar);
  std::fill_n(grid.north, kGridWidth, kTrailingStartChar);
  std::fill_n(grid.lat, kLatLongWidth, kTrailingStartChar);
  std::fill_n(grid.lon, kLatLongWidth, kTrailingStartChar);
  grid.east[kGridWidth] = grid.north[kGridWidth] = '\0';
  grid.lat[kLatLongWidth] = grid.lon[kLatLongWidth] = '\0';
}

}  // namespace

bool getGridDataLazy(SectorGrid& grid, size_t n, const GridLocations& locs, bool useAlternateGridRefs,
                     bool got6thDigit) {
  grid.gridData.assign(n, GridData{});
  grid.alternateGridRefUsed = useAlternateGridRefs;
  const GridSetChoice choice = getGridDataToUse(locs, useAlternateGridRefs, got6thDigit);
  grid.lazy = true;
  // As getGridData: without a grid section no entry gets coordinates either.
  grid.gridStart = HasSection(choice.gridLoc) ? choice.gridLoc : ItemCursor{};
  grid.latLongStart =
      HasSection(choice.gridLoc) && HasSection(choice.latLongLoc) ? choice.latLongLoc : ItemCursor{};
  grid.gridStart.seps = 0;
  grid.latLongStart.seps = 0;
  startLazySet(grid);
  return choice.use6thDigit;
}

namespace {

// Offset of `cur` from the start of its section (0 when absent).
uint32_t offsetIn(const ItemCursor& cur, const ItemCursor& start) {
  return HasSection(start) ? static_cast<uint32_t>(cur.pos - start.pos) : 0;
}

// `start` moved on by `at` characters, owing `seps`; false when that
// leaves the section's text.
bool placeAt(ItemCursor& out, const ItemCursor& start, uint32_t at, uint16_t seps) {
  out = start;
  if (!HasSection(start)) return at == 0 && seps == 0;
  if (at > static_cast<size_t>(start.end - start.pos)) return false;
  out.pos += at;
  out.seps = seps;
  return true;
}

}  // namespace

GridResumeState gridResumeState(const SectorGrid& grid) {
  GridResumeState st;
  st.gridAt = offsetIn(grid.gridCur, grid.gridStart);
  st.gridSeps = grid.gridCur.seps;
  st.latLongAt = offsetIn(grid.latLongCur, grid.latLongStart);
  st.latLongSeps = grid.latLongCur.seps;
  std::copy_n(grid.east, kGridWidth, st.east);
  std::copy_n(grid.north, kGridWidth, st.north);
  std::copy_n(grid.lat, kLatLongWidth, st.lat);
  std::copy_n(grid.lon, kLatLongWidth, st.lon);
  return st;
}

bool resumeGridAt(SectorGrid& grid, size_t q, const GridResumeState& st) {
  if (!grid.lazy || grid.decoded != 0 || q >= grid.gridData.size()) return false;
  ItemCursor gridCur, latLongCur;
  if (!placeAt(gridCur, grid.gridStart, st.gridAt, st.gridSeps) ||
      !placeAt(latLongCur, grid.latLongStart, st.latLongAt, st.latLongSeps)) {
    return false;
  }
  grid.gridCur = gridCur;
  grid.latLongCur = latLongCur;
  std::copy_n(st.east, kGridWidth, grid.east);
  std::copy_n(st.north, kGridWidth, grid.north);
  std::copy_n(st.lat, kLatLongWidth, grid.lat);
  std::copy_n(st.lon, kLatLongWidth, grid.lon);
  grid.first = q;
  grid.decoded = q;
  return true;
}

namespace {

// Reads one item (at most `width` characters kept) and applies it to the
// running value `running` of `width` characters.
// Applies an item (its first Width characters) to a running value.
template <size_t Width>
void ApplyItem(char* running, std::string_view s) {
  const size_t n = std::min(s.size(), Width);
  for (size_t i = 0; i < n; ++i) running[Width - 1 - i] = s[i];
}

// Decodes entries from .. to - 1 of one section, two values an entry (the
// running values `a` and `b`, Width characters each, stored into the
// entries' fields `fa` and `fb`). Items are a few characters (the changed
// trailing ones): they are found several at a time where they stand
// together in the text.
template <size_t Width>
void decodeSection(std::vector<GridData>& entries, size_t from, size_t to, ItemCursor& cur, char* a, char* b,
                   char (GridData::*fa)[Width + 1], char (GridData::*fb)[Width + 1]) {
  std::array<ItemSpan, 64> spans;
  size_t item = 2 * from;  // even items go to `a`, odd ones to `b`
  const size_t last = 2 * to;
  const auto take = [&](std::string_view s) {
    if (item % 2 == 0) {
      ApplyItem<Width>(a, s);
    } else {
      GridData& e = entries[item / 2];
      ApplyItem<Width>(b, s);
      std::copy_n(a, Width + 1, e.*fa);
      std::copy_n(b, Width + 1, e.*fb);
    }
    ++item;
  };
  while (item < last) {
    const size_t n = ScanItems(cur, std::span<ItemSpan>(spans.data(), std::min(spans.size(), last - item)));
    if (n == 0) {
      char area[Width + 1];
      take(ReadItemText(std::span<char>(area, Width + 1), Width, cur));
      continue;
    }
    for (size_t k = 0; k < n; ++k) take(std::string_view(spans[k].first, spans[k].length));
  }
}

}  // namespace

const GridData* gridEntryAt(SectorGrid& grid, size_t p) {
  if (p >= grid.gridData.size()) return nullptr;
  if (grid.lazy) {
    if (p < grid.first) startLazySet(grid);  // resumed past p: decode from the start
    if (grid.decoded <= p) {
      if (HasSection(grid.gridCur)) {
        decodeSection<kGridWidth>(grid.gridData, grid.decoded, p + 1, grid.gridCur, grid.east, grid.north,
                                  &GridData::gridE, &GridData::gridN);
      }
      if (HasSection(grid.latLongCur)) {
        decodeSection<kLatLongWidth>(grid.gridData, grid.decoded, p + 1, grid.latLongCur, grid.lat, grid.lon,
                                     &GridData::lat, &GridData::lon);
      }
      grid.decoded = p + 1;
    }
  }
  return &grid.gridData[p];
}

void clearGrid(SectorGrid& grid) {
  grid.gridData.clear();
  grid.alternateGridRefUsed = false;
  grid.lazy = false;
  grid.first = 0;
  grid.decoded = 0;
  grid.gridCur = {};
  grid.latLongCur = {};
  grid.gridStart = {};
  grid.latLongStart = {};
}

bool getGridData(SectorGrid& grid, size_t n, const GridLocations& locs, bool useAlternateGridRefs,
                 bool got6thDigit) {
  grid.lazy = false;
  grid.gridData.assign(n, GridData{});
  grid.alternateGridRefUsed = useAlternateGridRefs;
  const GridSetChoice choice = getGridDataToUse(locs, useAlternateGridRefs, got6thDigit);
  // Without a grid section the entries stay blank, coordinates included, even if a latitude and
  // longitude section exists.
  if (!HasSection(choice.gridLoc)) return choice.use6thDigit;
  ItemCursor cur = choice.gridLoc;
  cur.seps = 0;
  auto e = StartValue<kGridWidth>();
  auto north = StartValue<kGridWidth>();
  for (GridData& entry : grid.gridData) {
    NextValue<kGridWidth>(e, cur);
    NextValue<kGridWidth>(north, cur);
    CopyValue(entry.gridE, e);
    CopyValue(entry.gridN, north);
  }
  getLatLongData(grid.gridData, choice.latLongLoc);
  return choice.use6thDigit;
}

bool checkCorrectGridDataLoaded(SectorGrid& grid, size_t n, const GridLocations& locs,
                                bool useAlternateGridRefs, bool got6thDigit, bool& use6thDigit) {
  // When the loaded grid already matches the request, nothing is decoded and use6thDigit keeps its
  // value. Otherwise the grid is rebuilt in the mode it was in, lazy or complete.
  if (grid.alternateGridRefUsed == useAlternateGridRefs) return false;
  use6thDigit = grid.lazy ? getGridDataLazy(grid, n, locs, useAlternateGridRefs, got6thDigit)
                          : getGridData(grid, n, locs, useAlternateGridRefs, got6thDigit);
  return true;
}

std::string ExpandNorthingLetter(std::string_view text) {
  if (!text.empty()) {
    for (const NorthingLetter& l : kNorthingLetters) {
      // Only the first character is looked at. Either form of a listed letter is replaced by its
      // digits and the rest follows unchanged; other text is returned as it came.
      if (text.front() == l.first || text.front() == l.second) {
        std::string out(l.digits);
        out.append(text.substr(1));
        return out;
      }
    }
  }
  return std::string(text);
}

std::optional<int32_t> GridValue(std::string_view text) {
  const std::string expanded = ExpandNorthingLetter(TrimView(text));
  // The length is checked after the letter has been expanded. Nine digits give at most 999999999,
  // which fits in 32 bits, so the sum below cannot overflow.
  if (expanded.empty() || expanded.size() > 9) return std::nullopt;
  int32_t v = 0;
  for (char ch : expanded) {
    if (!IsDigit(ch)) return std::nullopt;
    v = v * 10 + (ch - '0');
  }
  return v;
}

}  // namespace qen
