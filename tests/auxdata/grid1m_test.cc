#include "auxdata/grid1m.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aux_util.h"
#include "conformance_fixture.h"
#include "databuild/grid1m_writer.h"
#include "qen/qen.h"
#include "result_print.h"
#include "text/result_code.h"

namespace qen {
namespace {

using auxtest::Le16;
using auxtest::Le32;
using auxtest::TempDir;
using auxtest::WriteFile;

// A grid file from its sector table lines and data area, header worked out.
std::string GridFile(const std::string& table, const std::string& data, std::uint16_t sectors) {
  return Le32(static_cast<std::uint32_t>(table.size())) + Le32(static_cast<std::uint32_t>(data.size())) +
         Le16(sectors) + Le16(1) + Le16(2) + Le16(3) + table + data;
}

struct Looked {
  Result ret;
  std::string postcode, e, n, lat, lon;
};

Looked Lookup(Grid1mData* grid, const std::string& pc) {
  Grid1mRec rec;
  std::memset(&rec, '#', sizeof rec);
  std::memcpy(rec.Postcode, pc.data(), std::min<std::size_t>(pc.size(), 8));
  if (pc.size() < 8) std::memset(rec.Postcode + pc.size(), ' ', 8 - pc.size());
  const Result ret = lookupGrid1m(rec, grid);
  auto f = [](const char* p, std::size_t n) { return std::string(p, n); };
  return {
      ret, f(rec.Postcode, 8), f(rec.GridE, 10), f(rec.GridN, 10), f(rec.Latitude, 10), f(rec.Longitude, 10)};
}

const std::string kSpaces10(10, ' ');

TEST(Grid1mLoadTable, TrailingCharactersCoding) {
  struct Case {
    std::string source;
    std::size_t items, width;
    std::vector<std::string> entries;
    std::size_t end;
  };
  const std::vector<Case> cases = {
      {"AA~B~", 2, 2, {"AA", "AB"}, 5},                               // 2~ AA~ B~
      {"GFEDCBA~H~", 2, 7, {"ABCDEFG", "ABCDEFH"}, 10},               // only the changed tail
      {"321~~4~", 3, 7, {"    123", "    123", "    124"}, 7},        // an empty item repeats
      {"12~", 3, 2, {"21", "21", "21"}, 3},                           // the text ends early
      {std::string(40, 'X') + "~", 1, 9, {std::string(9, 'X')}, 41},  // longer than 31
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    const std::size_t end =
        loadTable(c.source, c.items, c.width, [&](std::string_view v) { got.emplace_back(v); });
    EXPECT_EQ(got, c.entries) << c.source;
    EXPECT_EQ(end, c.end) << c.source;
  }
}

class Grid1mFileTest : public ::testing::Test {
 protected:
  // Two sectors, by hand. AB01 2: AA and AB; A 01 2: BD with a northing
  // that has a leading space and a 7-character easting.
  void SetUp() override {
    const std::string s1 = "2~AA~B~432193~04~543218~~54321.75~05~54321.2-~1.2-    ~";
    const std::string s2 = "1~DB~7654321~ 21~9~8~";
    const std::string table = "AB01 2~0~" + std::to_string(s1.size()) + "\n" + "A 01 2~" +
                              std::to_string(s1.size()) + "~" + std::to_string(s2.size()) + "\n";
    WriteFile(dir.file("grids1m.orv"), GridFile(table, s1 + s2, 2));
    ASSERT_TRUE(openGrid1mPath(dir.file("grids1m.orv").c_str(), grid));
  }
  TempDir dir;
  Grid1mData grid;
};

TEST_F(Grid1mFileTest, HeaderAndSectorTable) {
  EXPECT_EQ(grid.header.sectors, 2);
  EXPECT_EQ(grid.header.dataRevision, 1);
  EXPECT_EQ(grid.header.buildNo, 3);
  ASSERT_EQ(grid.sectorTable.size(), 2u);
  EXPECT_STREQ(grid.sectorTable[0].sector.data(), "AB01 2");
  EXPECT_EQ(grid.sectorTable[0].offset, 16 + grid.header.sectorsSize);
  EXPECT_STREQ(grid.sectorTable[1].sector.data(), "A 01 2");
  EXPECT_EQ(grid.sectorTable[1].offset, 16 + grid.header.sectorsSize + 55);
  EXPECT_TRUE(grid.currentSector.empty());
}

TEST_F(Grid1mFileTest, ValuesLeftAlignedAndPadded) {
  Looked r = Lookup(&grid, "ab12ab");
  EXPECT_EQ(r.ret, Result::ok);
  EXPECT_EQ(r.postcode, "AB1 2AB ");
  EXPECT_EQ(r.e, "391240    ");
  EXPECT_EQ(r.n, "812345    ");
  EXPECT_EQ(r.lat, "57.12350  ");
  EXPECT_EQ(r.lon, "-2.1      ");  // stored with leading spaces, returned left-aligned

  r = Lookup(&grid, "A1 2BD");
  EXPECT_EQ(r.ret, Result::ok);
  EXPECT_EQ(r.postcode, "A1 2BD  ");
  EXPECT_EQ(r.e, "1234567   ");  // a 7-character easting and three spaces
  EXPECT_EQ(r.n, "12        ");  // " 21" reversed: a leading space, dropped
}

TEST_F(Grid1mFileTest, NotFoundAndInvalid) {
  const std::vector<std::pair<std::string, Result>> cases = {
      {"AB1 2AD", Result::noMatch},                                    // unit not in the sector
      {"AB1 3AA", Result::noMatch},                                    // sector missing from the table
      {"ZZ9 9ZZ", Result::noMatch},         {"AB1", Result::noMatch},  // an outward code names no postcode
      {"GIR 0AA", Result::invalidPostcode}, {"AB1 2CA", Result::invalidPostcode},  // C is no unit letter
      {"", Result::invalidPostcode},
  };
  for (const auto& [pc, ret] : cases) {
    const Looked r = Lookup(&grid, pc);
    EXPECT_EQ(r.ret, ret) << pc;
    EXPECT_EQ(r.e + r.n + r.lat + r.lon, kSpaces10 + kSpaces10 + kSpaces10 + kSpaces10) << pc;
    std::string given = pc.substr(0, 8);
    given.resize(8, ' ');
    EXPECT_EQ(r.postcode, given) << pc;  // left as given
  }
  const Looked none = Lookup(nullptr, "AB1 2AA");
  EXPECT_EQ(none.ret, Result::openFailed);
  EXPECT_EQ(none.e, kSpaces10);
}

TEST_F(Grid1mFileTest, OneReadPerSector) {
  EXPECT_EQ(Lookup(&grid, "AB1 2AA").ret, Result::ok);
  EXPECT_EQ(Lookup(&grid, "AB1 2AB").ret, Result::ok);
  EXPECT_EQ(Lookup(&grid, "AB1 2AD").ret, Result::noMatch);
  EXPECT_EQ(grid.sectorReads, 1u);
  EXPECT_EQ(grid.currentSector, "AB01 2");
  EXPECT_EQ(Lookup(&grid, "A1 2BD").ret, Result::ok);
  EXPECT_EQ(Lookup(&grid, "AB1 2AA").ret, Result::ok);
  EXPECT_EQ(grid.sectorReads, 3u);
}

TEST(Grid1mBadFiles, NeverReadsOutsideTheFile) {
  TempDir dir;
  const std::string path = dir.file("grids1m.orv");
  Grid1mData grid;
  // Too short for the header.
  WriteFile(path, std::string("\x05\0\0\0", 4));
  const Status shortFile = openGrid1mPath(path.c_str(), grid);
  EXPECT_EQ(shortFile.result(), Result::readFailed);
  EXPECT_EQ(shortFile.reason(), "grid file shorter than its header");
  EXPECT_FALSE(grid.fileHandle);
  EXPECT_EQ(openGrid1mPath((dir.file("missing")).c_str(), grid).result(), Result::openFailed);

  // Files whose header or sector table declares what the file cannot hold
  // are refused at opening.
  const std::string s = "1~AA~1~2~3~4~";
  constexpr std::string_view kLength = "grid file: length other than its header declares";
  constexpr std::string_view kOutside = "grid file: a sector outside the data area";
  const std::vector<std::pair<std::string, std::string_view>> refused = {
      // a table size beyond the end of the file
      {Le32(1000) + Le32(0) + Le16(40) + std::string(6, '\0') + "AB01 2~0~13\n" + s, kLength},
      // a data size beyond the end of the file
      {Le32(12) + Le32(14) + Le16(1) + std::string(6, '\0') + "AB01 2~0~13\n" + s, kLength},
      // a sector text past the end of the data area
      {GridFile("AB01 2~5000~13\n", s, 1), kOutside},
      // a length running past the end of the data area
      {GridFile("AB01 2~0~99999999\n", s, 1), kOutside},
      {GridFile("AB01 2~1~13\n", s, 1), kOutside},
      // fields missing or not numbers
      {GridFile("AB01 2~0~13\nAB01 3\n~~\n", "X~AA~", 3), kOutside},
      {GridFile("AB01 3\n", "", 1), kOutside},
      {GridFile("AB01 2~0x~13\n", s, 1), kOutside},
      // an offset that overflows 32 bits
      {GridFile("AB01 2~99999999999999999999~13\n", s, 1), kOutside},
      // fewer lines than the header counts
      {GridFile("AB01 2~0~13\n", s, 2), "grid file: fewer sectors than its header counts"},
  };
  for (const auto& [file, reason] : refused) {
    WriteFile(path, file);
    const Status opened = openGrid1mPath(path.c_str(), grid);
    EXPECT_EQ(opened.result(), Result::readFailed) << file;
    EXPECT_EQ(opened.reason(), reason) << file;
    EXPECT_FALSE(grid.fileHandle);
  }

  struct Case {
    std::string file;
    std::string pc;
    Result ret;
  };
  const std::vector<Case> cases = {
      {GridFile("AB01 2~0~13\n", s, 1), "AB1 2AA", Result::ok},
      // a count of postcodes far above what the text holds
      {GridFile("AB01 2~0~15\n", "65535~AA~1~2~3~", 1), "AB1 2AA", Result::ok},
      // a zero byte inside the sector text
      {GridFile("AB01 2~0~15\n", std::string("1~A\0A~1~2~3~4~", 15), 1), "AB1 2AA", Result::noMatch},
      // a damaged byte in a value: a read error, not a success
      {GridFile("AB01 2~0~13\n", "1~AA~1~2~\x89~4~", 1), "AB1 2AA", Result::readFailed},
      {GridFile("AB01 2~0~13\n", "1~AA~1~2~3~A~", 1), "AB1 2AA", Result::readFailed},
      {GridFile("AB01 2~0~13\n", "1~AA~ ~2~3~4~", 1), "AB1 2AA", Result::ok},  // a blank value
  };
  for (const Case& c : cases) {
    WriteFile(path, c.file);
    ASSERT_TRUE(openGrid1mPath(path.c_str(), grid)) << c.file;
    EXPECT_EQ(Lookup(&grid, c.pc).ret, c.ret) << c.file;
  }
}

TEST(Grid1mRoundTrip, WriterThenReader) {
  std::vector<build::Grid1mPostcode> pcs;
  const std::string units = "ABDEFGHJLNPQRSTUWXYZ";
  for (int i = 0; i < 60; ++i) {
    build::Grid1mPostcode p;
    p.postcode = std::string(i % 3 == 0 ? "EC1A " : "W1A ") + std::to_string(1 + i % 2) +
                 units[static_cast<std::size_t>(i) % 20] + units[static_cast<std::size_t>(i * 7) % 20];
    p.easting = std::to_string(500000 + i * 37);
    p.northing = std::to_string(1000000 + i * 1001);
    p.latitude = "51." + std::to_string(100000 + i * 13);
    p.longitude = i % 5 == 0 ? "" : "-0.12" + std::to_string(i);
    pcs.push_back(p);
  }
  // Keep the first of any repeated postcode.
  std::vector<build::Grid1mPostcode> unique;
  for (const auto& p : pcs) {
    bool seen = false;
    for (const auto& u : unique) seen = seen || u.postcode == p.postcode;
    if (!seen) unique.push_back(p);
  }
  TempDir dir;
  build::WriteGrid1mFile(dir.file("grids1m.orv"), unique);
  Grid1mData grid;
  ASSERT_TRUE(openGrid1mPath(dir.file("grids1m.orv").c_str(), grid));
  for (const auto& p : unique) {
    const Looked r = Lookup(&grid, p.postcode);
    ASSERT_EQ(r.ret, Result::ok) << p.postcode;
    EXPECT_EQ(r.e, (p.easting + kSpaces10).substr(0, 10));
    EXPECT_EQ(r.n, (p.northing + kSpaces10).substr(0, 10));
    EXPECT_EQ(r.lat, (p.latitude + kSpaces10).substr(0, 10));
    EXPECT_EQ(r.lon, (p.longitude + kSpaces10).substr(0, 10));
  }
}

// The independent fixture: its grid file against the expected results.
TEST(Grid1mConformance, Seed1) {
  const std::string dir = auxtest::FixtureDir();
  QEN_NEED_FIXTURE(dir, "expected.json", "grids1m.orv");
  Grid1mData grid;
  ASSERT_TRUE(openGrid1mPath((dir + "/grids1m.orv").c_str(), grid));
  const auto ops = auxtest::FixtureOps(dir, "grid1m");
  ASSERT_GT(ops.size(), 50u);
  for (const auto& op : ops) {
    const Looked r = Lookup(&grid, op.key);
    EXPECT_EQ(publicCode(r.ret), op.ret) << op.key;
    auto pad = [](std::string s, std::size_t w) {
      s.resize(w, ' ');
      return s;
    };
    if (op.fields.count("Postcode")) {
      EXPECT_EQ(r.postcode, pad(op.fields.at("Postcode"), 8));
    }
    EXPECT_EQ(r.e, pad(op.fields.at("GridE"), 10)) << op.key;
    EXPECT_EQ(r.n, pad(op.fields.at("GridN"), 10)) << op.key;
    EXPECT_EQ(r.lat, pad(op.fields.at("Latitude"), 10)) << op.key;
    EXPECT_EQ(r.lon, pad(op.fields.at("Longitude"), 10)) << op.key;
  }
}

}  // namespace
}  // namespace qen
