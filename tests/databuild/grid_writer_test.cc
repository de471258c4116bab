// Grid writer: stored texts from source values, the trailing-characters
// items, and round trips through the engine's grid reader.
#include "databuild/grid_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "databuild/build_report.h"
#include "databuild/context_writer.h"
#include "decode/grid.h"

namespace qen::build {
namespace {

TEST(GridWriter, StoredGridFromMetres) {
  // A stored text drops the last metre digit, and sixth holds the two dropped digits as easting *
  // 10 + northing: 328156 and 666448 leave 6 and 8, hence 68. From 1000 km north, the first two
  // digits of the northing become one letter, chosen also by whether the easting is below 400000:
  // 1150004 at 399999 gives T5000, while 1100000 at 400000 gives U0000.
  const struct {
    std::string e, n, gridE, gridN;
    int sixth;
  } cases[] = {
      {"328156", "666448", "32815", "66644", 68},
      {"95000", "7001", "09500", "00700", 1},
      {"0", "0", "00000", "00000", 0},
      {"999999", "999999", "99999", "99999", 99},
      {"350000", "1044850", "35000", "Y4485", 0},  // 1000 km: first letter below 400 km
      {"442410", "1046093", "44241", "Z4609", 3},  // second letter from 400 km
      {"399999", "1150004", "39999", "T5000", 94},
      {"400000", "1100000", "40000", "U0000", 0},
      {"300000", "1200000", "30000", "O0000", 0},
      {"460000", "1299999", "46000", "P9999", 9},
      {" 328156 ", "666448", "32815", "66644", 68},
  };
  for (const auto& tc : cases) {
    const StoredGrid g = GridFromMetres(tc.e, tc.n);
    EXPECT_TRUE(g.present);
    EXPECT_EQ(g.gridE, tc.gridE) << tc.e;
    EXPECT_EQ(g.gridN, tc.gridN) << tc.n;
    EXPECT_EQ(g.sixthDigits, tc.sixth) << tc.e << " " << tc.n;
  }
  // Two empty values mean no grid reference and are stored as five blanks each. Just one empty
  // value is refused, as the list below shows.
  const StoredGrid none = GridFromMetres("", "");
  EXPECT_FALSE(none.present);
  EXPECT_EQ(none.gridE, "     ");
  EXPECT_EQ(none.gridN, "     ");
  // The limits are exclusive: 999999 and 1299999 are accepted above, 1000000 east and 1300000
  // north are not.
  for (const auto& [e, n] : std::vector<std::pair<std::string, std::string>>{{"1300000", "1"},
                                                                             {"1", "1300000"},
                                                                             {"1000000", "1"},
                                                                             {"-5", "1"},
                                                                             {"12a", "1"},
                                                                             {"1", ""},
                                                                             {"", "1"},
                                                                             {"1.5", "2"}}) {
    EXPECT_THROW(GridFromMetres(e, n), BuildError) << e << "," << n;
  }
  // The stored northing reads back through the letter rule.
  EXPECT_EQ(GridValue(GridFromMetres("442410", "1046093").gridN), 104609);
}

TEST(GridWriter, CoordinateTexts) {
  // Each result is exactly seven characters, with at most four decimals and fewer when the whole
  // part needs the room. The width is settled after rounding: -9.99996 becomes -10.0000, one
  // character too long, so it is stored as -10.000. A value that rounds to zero loses its minus
  // sign.
  const struct {
    std::string in, out;
  } cases[] = {
      {"55.886777", "55.8868"}, {"-2.844116", "-2.8441"}, {"0.281", "0.2810 "},    {"54.32165", "54.3217"},
      {"-0.00004", "0.0000 "},  {"-10.12345", "-10.123"}, {"123.45", "123.450"},   {"123456", "123456 "},
      {"5.", "5.0000 "},        {".5", "0.5000 "},        {"+1.99999", "2.0000 "}, {"", "       "},
      {"007.1", "7.1000 "},     {"-9.99996", "-10.000"},
  };
  for (const auto& tc : cases) EXPECT_EQ(FormatCoordinate(tc.in), tc.out) << tc.in;
  for (const std::string bad : {"abc", "1.2.3", "-", ".", "1234567", "1e5", "12 3"}) {
    EXPECT_THROW(FormatCoordinate(bad), BuildError) << bad;
  }
}

TEST(GridWriter, TrailingItems) {
  // An item runs from the last character back to the first one that differs from the previous
  // text. ABCDG to ABCHJ first differs at the fourth character, so J and H are written and ABC is
  // carried over.
  EXPECT_EQ(TrailingItem("00000", "ABCDE"), "EDCBA");
  EXPECT_EQ(TrailingItem("ABCDE", "ABCDG"), "G");
  EXPECT_EQ(TrailingItem("ABCDG", "ABCDG"), "");
  EXPECT_EQ(TrailingItem("ABCDG", "ABCHJ"), "JH");
  EXPECT_EQ(TrailingItem("00000", "00001"), "1");
  EXPECT_EQ(TrailingItem("32815", "     "), "     ");

  // Items alternate between easting and northing, each compared with the same field of the
  // postcode before. The first postcode is compared with 00000, which is why its northing 00001
  // costs just "1".
  std::vector<GridText> pcs(4);
  pcs[0].gridE = "ABCDE";
  pcs[1].gridE = pcs[2].gridE = "ABCDG";
  pcs[3].gridE = "ABCHJ";
  for (auto& p : pcs) p.gridN = "00001";
  EXPECT_EQ(WriteGridSection(pcs), (std::vector<std::string>{"EDCBA", "1", "G", "", "", "", "JH", ""}));
  pcs[0].lat = "55.8868";
  pcs[0].lon = "-2.8441";
  // Only the first postcode has coordinates set here, so the span leaves out the other three.
  const auto coords = WriteLatLongSection(std::span(pcs).first(1));
  EXPECT_EQ(coords, (std::vector<std::string>{"8688.55", "1448.2-"}));
}

TEST(GridWriter, RefusesBadTexts) {
  std::vector<GridText> pcs(1);
  pcs[0].gridE = "1234";
  EXPECT_THROW(WriteGridSection(pcs), BuildError);
  pcs[0].gridE = "12~45";
  EXPECT_THROW(WriteGridSection(pcs), BuildError);
  // The length is right this time, so the refusal has to come from the characters.
  pcs[0].gridE = "12zz5";  // could be taken for a marker of the postcode text
  EXPECT_THROW(WriteGridSection(pcs), BuildError);
  pcs[0].gridE = "12345";
  // Coordinates must arrive already padded to seven characters; FormatCoordinate would have made
  // this "1.5000 ".
  pcs[0].lat = "1.5";
  EXPECT_THROW(WriteLatLongSection(pcs), BuildError);
}

// Writes both sections, reads them back with the engine's reader.
std::vector<GridText> RoundTrip(const std::vector<GridText>& pcs) {
  // An extra item follows each section, so the text does not end where the last postcode's items
  // do.
  const std::string grid = JoinItems(WriteGridSection(pcs)) + "zz~";
  const std::string coords = JoinItems(WriteLatLongSection(pcs)) + "zz~";
  GridLocations locs;
  locs.defaultGridLoc = ItemCursor::Over(grid);
  locs.defaultLatLongLoc = ItemCursor::Over(coords);
  SectorGrid g;
  getGridData(g, pcs.size(), locs, false, false);
  std::vector<GridText> out;
  // One row is returned for each postcode the reader produced, so a wrong count shows up in the
  // comparison too.
  for (const GridData& d : g.gridData) out.push_back({d.gridE, d.gridN, d.lat, d.lon});
  return out;
}

std::vector<std::string> Flat(const std::vector<GridText>& pcs) {
  std::vector<std::string> out;
  // Plain strings can be compared and printed by EXPECT_EQ directly, and the bars make padding
  // blanks visible in a failure.
  for (const GridText& p : pcs) out.push_back(p.gridE + "|" + p.gridN + "|" + p.lat + "|" + p.lon);
  return out;
}

TEST(GridWriter, RoundTripsThroughTheReader) {
  // Repeats, large differences both ways, letters, blanks, a blank first.
  const std::vector<std::pair<std::string, std::string>> metres = {
      {"", ""},        {"328156", "666448"},  {"328156", "666448"},  {"328157", "666449"},  {"12", "999999"},
      {"999999", "3"}, {"442410", "1046093"}, {"350000", "1299999"}, {"442410", "1046093"}, {"", ""},
      {"1", "1"}};
  // This list needs as many entries as metres, eleven, because the loop below indexes both with i.
  const std::vector<std::string> lats = {"",          "55.886777", "55.886777", "55.8869",  "-0.5", "59.3",
                                         "59.286049", "",          "1.1",       "-10.1234", "0"};
  std::vector<GridText> pcs;
  for (size_t i = 0; i < metres.size(); ++i) {
    const StoredGrid g = GridFromMetres(metres[i].first, metres[i].second);
    // The sixth digits are left out, since the grid section holds only the five-character texts.
    GridText t;
    t.gridE = g.gridE;
    t.gridN = g.gridN;
    t.lat = FormatCoordinate(lats[i]);
    // Longitudes take the same list backwards, so blanks fall at different places in the two
    // fields: the first postcode has a blank latitude and longitude 0.
    t.lon = FormatCoordinate(lats[lats.size() - 1 - i]);
    pcs.push_back(t);
  }
  EXPECT_EQ(Flat(RoundTrip(pcs)), Flat(pcs));

  // Random values over a full sector of 400 postcodes.
  std::mt19937 rng(7);
  pcs.clear();
  for (int i = 0; i < 400; ++i) {
    // The moduli match the ranges GridFromMetres accepts, so no random pair is refused.
    const StoredGrid g = GridFromMetres(std::to_string(rng() % 1'000'000), std::to_string(rng() % 1'300'000));
    GridText t;
    t.gridE = g.gridE;
    t.gridN = g.gridN;
    // The cast comes before the subtraction because the generator's type is unsigned, where 5 -
    // 100 would wrap round. Up to five decimals are drawn, so some values get rounded; the
    // comparison is not upset, as it starts from the formatted text.
    t.lat = FormatCoordinate(std::to_string(static_cast<int>(rng() % 200) - 100) + "." +
                             std::to_string(rng() % 100000));
    t.lon = FormatCoordinate(std::to_string(static_cast<int>(rng() % 20) - 10) + "." +
                             std::to_string(rng() % 10000));
    pcs.push_back(t);
  }
  EXPECT_EQ(Flat(RoundTrip(pcs)), Flat(pcs));
}

}  // namespace
}  // namespace qen::build
