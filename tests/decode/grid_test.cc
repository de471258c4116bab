// Grid references and coordinates: decoding hand-written sections.
#include "decode/grid.h"

#include <gtest/gtest.h>

#include <string>

namespace qen {
namespace {

ItemCursor At(const std::string& text) { return ItemCursor::Over(text); }

struct Entry {
  std::string e, n, lat, lon;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> Entries(const SectorGrid& g) {
  std::vector<Entry> out;
  for (const GridData& d : g.gridData) out.push_back({d.gridE, d.gridN, d.lat, d.lon});
  return out;
}

TEST(TrailingCoding, AppliesFromTheLastCharacter) {
  // Four postcodes: eastings EDCBA, G, (empty), JH; northings 1 then repeats.
  const std::string plain = "EDCBA~1~G~~~~JH~~";
  // The same items with runs of empty items in the separators.
  const std::string runs = "EDCBA~1~G>~JH<";
  for (const std::string& text : {plain, runs}) {
    GridLocations locs;
    locs.defaultGridLoc = At(text);
    SectorGrid g;
    getGridData(g, 4, locs, false, false);
    ASSERT_EQ(g.gridData.size(), 4u);
    const std::vector<Entry> want = {{"ABCDE", "00001", "", ""},
                                     {"ABCDG", "00001", "", ""},
                                     {"ABCDG", "00001", "", ""},
                                     {"ABCHJ", "00001", "", ""}};
    EXPECT_EQ(Entries(g), want) << text;
  }
}

TEST(TrailingCoding, LongItemsStayInsideTheValue) {
  std::array<char, 5> running{'0', '0', '0', '0', '0'};
  ApplyTrailing(running, "1234567");
  EXPECT_EQ(std::string(running.data(), 5), "54321");
  ApplyTrailing(running, "");
  EXPECT_EQ(std::string(running.data(), 5), "54321");

  // A grid item longer than 5 keeps its first 5 characters.
  const std::string text = "1234567~9~";
  GridLocations locs;
  locs.defaultGridLoc = At(text);
  SectorGrid g;
  getGridData(g, 1, locs, false, false);
  EXPECT_EQ(std::string(g.gridData[0].gridE), "54321");
  EXPECT_EQ(std::string(g.gridData[0].gridN), "00009");
}

TEST(GridSections, CoordinatesAndAbsentSections) {
  const std::string grid = "51823~44666~";
  const std::string coords = "8688.55~1448.2-~9~3~";
  GridLocations locs;
  locs.defaultGridLoc = At(grid);
  locs.defaultLatLongLoc = At(coords);
  SectorGrid g;
  getGridData(g, 2, locs, false, false);
  EXPECT_EQ(Entries(g), (std::vector<Entry>{{"32815", "66644", "55.8868", "-2.8441"},
                                            {"32815", "66644", "55.8869", "-2.8443"}}));

  // No coordinate section: coordinates empty.
  locs.defaultLatLongLoc = {};
  getGridData(g, 2, locs, false, false);
  EXPECT_EQ(std::string(g.gridData[1].gridE), "32815");
  EXPECT_EQ(std::string(g.gridData[1].lat), "");

  // No grid section: every entry empty, coordinates included.
  locs.defaultGridLoc = {};
  locs.defaultLatLongLoc = At(coords);
  getGridData(g, 2, locs, false, false);
  EXPECT_EQ(Entries(g), (std::vector<Entry>(2)));

  // A section owes no empty items from the cursor that found it.
  ItemCursor owing = At(grid);
  owing.seps = 3;
  locs.defaultGridLoc = owing;
  getGridData(g, 1, locs, false, false);
  EXPECT_EQ(std::string(g.gridData[0].gridE), "32815");
}

TEST(GridSets, AlternateChoiceAndSixthDigits) {
  const std::string text = "1~2~", lat = "3~4~";
  const std::string alt = "9~8~", altLat = "7~6~";
  GridLocations locs;
  locs.defaultGridLoc = At(text);
  locs.defaultLatLongLoc = At(lat);

  // Alternate asked for, none in the sector: the default set, sixth digits kept.
  SectorGrid g;
  EXPECT_TRUE(getGridData(g, 1, locs, true, true));
  EXPECT_TRUE(g.alternateGridRefUsed);
  EXPECT_EQ(Entries(g), (std::vector<Entry>{{"00001", "00002", "0000003", "0000004"}}));

  // With an alternate set: its values and no sixth digits.
  locs.alternateGridLoc = At(alt);
  locs.alternateLatLongLoc = At(altLat);
  EXPECT_FALSE(getGridData(g, 1, locs, true, true));
  EXPECT_EQ(Entries(g), (std::vector<Entry>{{"00009", "00008", "0000007", "0000006"}}));

  const GridSetChoice def = getGridDataToUse(locs, false, true);
  EXPECT_EQ(def.gridLoc.pos, locs.defaultGridLoc.pos);
  EXPECT_TRUE(def.use6thDigit);

  // Keeping in step: the same choice decodes nothing, a new one decodes again.
  bool use6th = false;
  g.gridData[0].gridE[0] = 'X';
  EXPECT_FALSE(checkCorrectGridDataLoaded(g, 1, locs, true, true, use6th));
  EXPECT_EQ(g.gridData[0].gridE[0], 'X');
  EXPECT_TRUE(checkCorrectGridDataLoaded(g, 1, locs, false, true, use6th));
  EXPECT_TRUE(use6th);
  EXPECT_FALSE(g.alternateGridRefUsed);
  EXPECT_EQ(std::string(g.gridData[0].gridE), "00001");
}

TEST(NorthingLetters, ExpandToDigits) {
  EXPECT_EQ(ExpandNorthingLetter("Y44850"), "1044850");
  EXPECT_EQ(ExpandNorthingLetter("Z4609"), "104609");
  EXPECT_EQ(ExpandNorthingLetter("T12345"), "1112345");
  EXPECT_EQ(ExpandNorthingLetter("U123456"), "11123456");
  EXPECT_EQ(ExpandNorthingLetter("O00001"), "1200001");
  EXPECT_EQ(ExpandNorthingLetter("P9999"), "129999");
  EXPECT_EQ(ExpandNorthingLetter("66644"), "66644");
  EXPECT_EQ(ExpandNorthingLetter("A1234"), "A1234");
  EXPECT_EQ(ExpandNorthingLetter(""), "");

  EXPECT_EQ(GridValue("Y4485"), 104485);
  EXPECT_EQ(GridValue("P9999"), 129999);
  EXPECT_EQ(GridValue("07000"), 7000);
  EXPECT_EQ(GridValue("     "), std::nullopt);
  EXPECT_EQ(GridValue("12A45"), std::nullopt);
}

}  // namespace
}  // namespace qen
