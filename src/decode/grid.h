// Grid references and coordinates of a sector: decoding the default or the
// alternate set of the postcode text into one GridData per postcode, and the
// northing letter rule of the grid reference texts.
#ifndef QEN_DECODE_GRID_H_
#define QEN_DECODE_GRID_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decode/grid_format.h"
#include "decode/item_stream.h"

namespace qen {

// One postcode's grid reference and coordinates; empty texts when its set is
// absent.
struct GridData {
  char gridE[kGridWidth + 1] = {};
  char gridN[kGridWidth + 1] = {};
  char lat[kLatLongWidth + 1] = {};
  char lon[kLatLongWidth + 1] = {};
};

// Where the grid and coordinate sections of a sector's postcode text start.
// A cursor whose pos is null marks a section that is absent. Each cursor's
// end is the end of the postcode text. Only the positions count: a section
// is read owing no empty items (the item before it must end with a plain
// separator).
struct GridLocations {
  ItemCursor defaultGridLoc;
  ItemCursor defaultLatLongLoc;
  ItemCursor alternateGridLoc;
  ItemCursor alternateLatLongLoc;
};

constexpr bool HasSection(const ItemCursor& c) { return c.pos != nullptr; }

// The set a request gets.
struct GridSetChoice {
  ItemCursor gridLoc;
  ItemCursor latLongLoc;
  bool use6thDigit = false;  // sixth digits belong to the default set only
};

// The alternate set when one is asked for and the sector has one, otherwise
// the default set (with sixth digits when the data set has them).
GridSetChoice getGridDataToUse(const GridLocations& locs, bool useAlternateGridRefs, bool got6thDigit);

// Grid state of one sector: the decoded entries and which set they hold.
// A set chosen with getGridDataLazy is decoded entry by entry as entries are
// asked for (gridEntryAt): entries from `decoded` on are still empty.
struct SectorGrid {
  std::vector<GridData> gridData;
  bool alternateGridRefUsed = false;

  // Lazy decoding state.
  bool lazy = false;
  size_t first = 0;       // entries first .. decoded - 1 hold their values
  size_t decoded = 0;
  ItemCursor gridStart;     // the chosen set's sections, for a new start
  ItemCursor latLongStart;
  ItemCursor gridCur;     // the next grid item; pos null: no grid section
  ItemCursor latLongCur;  // the next coordinate item; pos null: none
  char east[kGridWidth + 1] = {}, north[kGridWidth + 1] = {};  // running values
  char lat[kLatLongWidth + 1] = {}, lon[kLatLongWidth + 1] = {};
};

// Decodes the chosen set for `n` postcodes into grid.gridData (n entries,
// empty when the set has no grid section) and records the choice. Returns
// use6thDigit for the decoded set. The cursors of `locs` are copied; no
// caller cursor moves.
bool getGridData(SectorGrid& grid, size_t n, const GridLocations& locs, bool useAlternateGridRefs,
                 bool got6thDigit);

// As getGridData, leaving the entries to be decoded when gridEntryAt first
// asks for them. The text the locations point into must stay in place until
// the grid is chosen again or cleared.
bool getGridDataLazy(SectorGrid& grid, size_t n, const GridLocations& locs, bool useAlternateGridRefs,
                     bool got6thDigit);

// Entry p of the chosen set (decoding up to it when the set is decoded
// lazily); none when p is not an entry.
const GridData* gridEntryAt(SectorGrid& grid, size_t p);

// Where the decoding of a lazily chosen set stands before one entry: the
// offsets of the next items from the starts of the grid and coordinate
// sections, the empty items owed there, and the running values.
struct GridResumeState {
  uint32_t gridAt = 0, latLongAt = 0;
  uint16_t gridSeps = 0, latLongSeps = 0;
  char east[kGridWidth] = {}, north[kGridWidth] = {};
  char lat[kLatLongWidth] = {}, lon[kLatLongWidth] = {};
};

// The state of a lazily chosen set before entry grid.decoded.
GridResumeState gridResumeState(const SectorGrid& grid);

// Makes a lazily chosen set, nothing of it decoded yet, continue from `st`
// as the state before entry q (entries before q are decoded from the start
// when they are asked for). False, and nothing changed, when the set is not
// lazy, something is decoded, q is not an entry or an offset leaves its
// section's text.
bool resumeGridAt(SectorGrid& grid, size_t q, const GridResumeState& st);

// Empties the grid state (no entries, no set chosen), keeping its storage.
void clearGrid(SectorGrid& grid);

// Decodes a coordinate section into the lat/lon of every entry; an absent
// section (null pos) leaves them as they are.
void getLatLongData(std::span<GridData> entries, ItemCursor latLongLoc);

// Decodes again when the request's choice differs from the set held (lazily
// when the set held was chosen lazily). Returns true when it decoded;
// `use6thDigit` is then updated.
bool checkCorrectGridDataLoaded(SectorGrid& grid, size_t n, const GridLocations& locs,
                                bool useAlternateGridRefs, bool got6thDigit, bool& use6thDigit);

// Applies one stored item to a running value (trailing-characters coding):
// the item's first character replaces the value's last, its second the one
// before, and so on. Characters beyond the value's width are dropped.
void ApplyTrailing(std::span<char> running, std::string_view item);

// ---- Northing letter rule -----------------------------------------------------

// A northing text with a letter in place of its first two digits given with
// them: "Y4485" -> "104485", "U123456" -> "11123456". Any other text is
// returned as it is.
std::string ExpandNorthingLetter(std::string_view text);

// The value of a 5-character grid text (easting or northing) in tens of
// metres, letters expanded; nullopt when it is blank or not a number.
std::optional<int32_t> GridValue(std::string_view text);

}  // namespace qen

#endif  // QEN_DECODE_GRID_H_
