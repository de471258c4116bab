/*
 * Splits short literal lines into fields and compares them with the expected lists, then checks
 * the splitter's own state: its growth, its reuse, the cutting of long fields and input without a
 * terminator. All tests share one splitter, whose fields and capacity last from call to call.
 * Tests therefore end with csvClear, and Split does so after each line, so that one test does not
 * see the capacity left by another.
 */
#include "text/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qen {
namespace {

// The splitter the tests work on.
csvSplitter csvLine;

// Copies the fields into strings, so the result outlives the next split or clear.
std::vector<std::string> Fields() {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < csvLine.m_Fields; ++i) out.emplace_back(csvField(csvLine, i));
  return out;
}

// The fields are copied before csvClear, which drops them.
std::vector<std::string> Split(const char* line, char sep = ',') {
  csvSplitLine(csvLine, line, sep, '"');
  std::vector<std::string> out = Fields();
  csvClear(csvLine);
  return out;
}

using V = std::vector<std::string>;

// A separator at the very end adds no field, but a blank after it does: "a,b," has two fields and
// "a, " has an empty second one. Unquoted fields lose blanks on both sides, quoted ones only at
// the end. A closing quote ends its field, so "x"y,z gives three. A newline outside quotes ends
// the line.
TEST(CsvSplitLine, FieldsQuotesAndSeparators) {
  const std::pair<const char*, V> cases[] = {
      {"a,,b", {"a", "", "b"}},
      {"a,b,", {"a", "b"}},
      {"a, ", {"a", ""}},
      {",", {""}},
      {"\"x,y\",z", {"x,y", "z"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"\"\"\"", {"\""}},
      {"\"abc", {"abc"}},
      {"\"abc\"\"", {"abc\""}},
      {"\"x\"y,z", {"x", "y", "z"}},
      {"  a  ,  b  ", {"a", "b"}},
      {"\" x \",y", {" x", "y"}},
      {"a\r\n", {"a"}},
      {"a\nb,c", {"a"}},
      {"a\rb", {"a", "b"}},
      {"\"l1\nl2\",z", {"l1\nl2", "z"}},
      {"", {}},
      {"\n", {}},
      {"   ", {""}},
  };
  for (const auto& [line, want] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Split(line), want);
  }
}

TEST(CsvSplitLine, TildeTables) {
  EXPECT_EQ(Split("AB01 2~123~45\n", '~'), (V{"AB01 2", "123", "45"}));
  // With ~ as separator a comma is plain text, and quotes still protect a ~ inside them.
  EXPECT_EQ(Split("K1~A, B~\"C~D\"~", '~'), (V{"K1", "A, B", "C~D"}));
}

TEST(CsvSplitLine, StateGrowsInStepsAndIsReused) {
  std::string line;
  // The last comma adds no field, so there are 100. Capacity grows by 32, and four steps give 128.
  for (int i = 0; i < 100; ++i) line += std::to_string(i) + ",";
  csvSplitLine(csvLine, line.c_str(), ',', '"');
  EXPECT_EQ(csvLine.m_Fields, 100u);
  EXPECT_EQ(csvLine.allocatedFields, 128u);
  EXPECT_STREQ(csvField(csvLine, 0), "0");
  EXPECT_STREQ(csvField(csvLine, 99), "99");
  // Both an index within the capacity and one far beyond it read as an empty string.
  EXPECT_STREQ(csvField(csvLine, 100), "");
  EXPECT_STREQ(csvField(csvLine, 5000), "");

  // The next line replaces the fields and keeps the capacity.
  csvSplitLine(csvLine, "x,y", ',', '"');
  EXPECT_EQ(csvLine.m_Fields, 2u);
  EXPECT_EQ(csvLine.allocatedFields, 128u);
  EXPECT_EQ(Fields(), (V{"x", "y"}));
  // Field 2 held "2" in the line before, and this old text must not show through.
  EXPECT_STREQ(csvField(csvLine, 2), "");

  csvClear(csvLine);
  EXPECT_EQ(csvLine.m_Fields, 0u);
  EXPECT_EQ(csvLine.allocatedFields, 0u);
  EXPECT_TRUE(csvLine.csvFields.empty());
  EXPECT_STREQ(csvField(csvLine, 0), "");
  csvClear(csvLine);  // twice is harmless
}

TEST(CsvSplitLine, LongFieldsAreCutAndTheLineGoesOn) {
  const std::string longField(20000, 'q');
  const std::string line = longField + ",b,\"" + longField + "\",c";
  // The rest of a cut field is skipped rather than taken as further fields, so "b" and "c" keep
  // their positions, after both a plain and a quoted long field.
  csvSplitLine(csvLine, line, ',', '"');
  ASSERT_EQ(csvLine.m_Fields, 4u);
  EXPECT_EQ(std::string(csvField(csvLine, 0)), std::string(kCsvMaxField, 'q'));
  EXPECT_STREQ(csvField(csvLine, 1), "b");
  EXPECT_EQ(std::string(csvField(csvLine, 2)), std::string(kCsvMaxField, 'q'));
  EXPECT_STREQ(csvField(csvLine, 3), "c");
  csvClear(csvLine);
}

TEST(CsvSplitLine, UnterminatedViewsAndNull) {
  const char text[] = {'a', ',', 'b', ',', 'c'};
  // The view ends after "a,b" in an array with no terminator, so only its length can stop the
  // splitter before ",c".
  csvSplitLine(csvLine, std::string_view(text, 3), ',', '"');
  EXPECT_EQ(Fields(), (V{"a", "b"}));
  csvSplitLine(csvLine, std::string_view("\"open", 3), ',', '"');  // quote open at the end of the view
  EXPECT_EQ(Fields(), (V{"op"}));
  // A null pointer counts as an empty line and replaces the fields of the line before.
  csvSplitLine(csvLine, static_cast<const char*>(nullptr), ',', '"');
  EXPECT_EQ(csvLine.m_Fields, 0u);
  csvClear(csvLine);
}

}  // namespace
}  // namespace qen
