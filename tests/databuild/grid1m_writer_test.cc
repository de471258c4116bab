#include "databuild/grid1m_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "databuild/build_report.h"

namespace qen::build {
namespace {

using namespace std::string_literals;

TEST(Grid1mItem, TrailingCharactersLastFirst) {
  struct Case {
    std::string previous, value;
    std::size_t width;
    std::string item;
  };
  const std::vector<Case> cases = {
      {"  ", "AA", 2, "AA"},                 // first unit from spaces
      {"AA", "AB", 2, "B"},                  // only the changed last letter
      {"       ", "ABCDEFG", 7, "GFEDCBA"},  // a whole value, last character first
      {"ABCDEFG", "ABCDEFH", 7, "H"},
      {" 391234", "391234", 7, ""},  // unchanged: an empty item
      {" 391234", "391240", 7, "04"},
      {"       ", "391234", 7, "432193"},    // right-aligned: the leading space is kept
      {" -2.12345", "-2.1", 9, "1.2-    "},  // a shorter value overwrites with spaces
      {"1234567", "", 7, "       "},         // an empty value is all spaces
  };
  for (const Case& c : cases)
    EXPECT_EQ(Grid1mItem(c.previous, c.value, c.width), c.item) << c.previous << " -> " << c.value;
}

TEST(Grid1mFile, ByteExactSmallFile) {
  const std::vector<Grid1mPostcode> pcs = {
      // out of order on purpose: the file lists units in ascending order
      {"ab12ab", "391240", "812345", "57.12350", "-2.1"},
      {"AB1 2AA", "391234", "812345", "57.12345", "-2.12345"},
  };
  Grid1mFileOptions opt;
  opt.dataRevision = 0x0102;
  opt.indexRevision = 0x0304;
  opt.buildNo = 0x0506;
  const std::string text = "2~AA~B~432193~04~543218~~54321.75~05~54321.2-~1.2-    ~";
  const std::string line = "AB01 2~0~55\n";
  const std::string expected =
      "\x0C\0\0\0"s  // sectorsSize 12
      "\x37\0\0\0"s  // dataSize 55
      "\x01\0"s      // one sector
      "\x02\x01\x04\x03\x06\x05"s +
      line + text;
  EXPECT_EQ(BuildGrid1mFile(pcs, opt), expected);
}

TEST(Grid1mFile, SectorsInCodeOrderWithRunningOffsets) {
  const std::vector<Grid1mPostcode> pcs = {
      {"W1A 1AA", "1", "2", "3", "4"},
      {"A1 2BD", "5", "6", "7", "8"},
      {"AB1 2AA", "9", "9", "9", "9"},
  };
  const std::string file = BuildGrid1mFile(pcs);
  // Codes sort as expanded sector codes: "A 01 2" < "AB01 2" < "W 01A1".
  const std::string table = file.substr(16, static_cast<unsigned char>(file[0]));
  EXPECT_EQ(table,
            "A 01 2~0~13\n"
            "AB01 2~13~13\n"
            "W 01A1~26~13\n");
  EXPECT_EQ(file.substr(16 + table.size()), "1~DB~5~6~7~8~1~AA~9~9~9~9~1~AA~1~2~3~4~");
}

TEST(Grid1mFile, RefusesWhatTheFileCannotHold) {
  auto build = [](Grid1mPostcode p) {
    std::vector<Grid1mPostcode> v = {p};
    return BuildGrid1mFile(v);
  };
  EXPECT_THROW(build({"AB1", "1", "2", "3", "4"}), BuildError);             // outward code only
  EXPECT_THROW(build({"AB1 2CA", "1", "2", "3", "4"}), BuildError);         // C is no unit letter
  EXPECT_THROW(build({"AB1 2AA", "12345678", "2", "3", "4"}), BuildError);  // 8 > 7
  EXPECT_THROW(build({"AB1 2AA", "1", "2", "1234567890", "4"}), BuildError);
  EXPECT_THROW(build({"AB1 2AA", "1~2", "2", "3", "4"}), BuildError);
  EXPECT_THROW(build({"AB1 2AA", "1", "2\n", "3", "4"}), BuildError);
  const std::vector<Grid1mPostcode> twice = {{"AB1 2AA", "1", "2", "3", "4"}, {"ab12aa", "1", "2", "3", "4"}};
  EXPECT_THROW(BuildGrid1mFile(twice), BuildError);
  // Spaces around a value are not part of it.
  EXPECT_NO_THROW(build({"AB1 2AA", "  1234567 ", "2", "3", "4"}));
}

}  // namespace
}  // namespace qen::build
