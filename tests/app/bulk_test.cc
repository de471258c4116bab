// The CSV reader and writer of bulk lookups.
#include "app/bulk.h"
#include "app/json_output.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using qen::app::CsvField;
using qen::app::CsvReader;

std::vector<std::vector<std::string>> ReadAll(const std::string& text) {
  std::istringstream in(text);
  CsvReader reader(in);
  std::vector<std::vector<std::string>> rows;
  for (std::vector<std::string> fields; reader.Next(fields);) rows.push_back(fields);
  return rows;
}

TEST(CsvReader, RecordsAsWritten) {
  using Rows = std::vector<std::vector<std::string>>;
  const struct {
    const char* text;
    Rows rows;
  } cases[] = {
      {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"\"x, y\",\"say \"\"hi\"\"\"\n", {{"x, y", "say \"hi\""}}},
      {"\"two\nlines\",z\n", {{"two\nlines", "z"}}},
      {",,\n", {{"", "", ""}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAll(c.text), c.rows) << c.text;
}

TEST(CsvReader, FieldsAreQuotedWhenTheyNeedIt) {
  EXPECT_EQ(CsvField("plain"), "plain");
  EXPECT_EQ(CsvField("a, b"), "\"a, b\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(ReadAll(CsvField("x,\"y\"\nz") + "\n").at(0).at(0), "x,\"y\"\nz");
}

}  // namespace

namespace {

// Text for JSON is valid UTF-8 whatever the bytes: single-byte data text is
// taken as Latin-1, well-formed UTF-8 kept.
TEST(Utf8, AnyBytesGiveValidJsonText) {
  using qen::app::Utf8;
  EXPECT_EQ(Utf8("plain"), "plain");
  EXPECT_EQ(Utf8("caf\xe9"), "caf\xc3\xa9");                                // Latin-1 e acute
  EXPECT_EQ(Utf8("caf\xc3\xa9"), "caf\xc3\xa9");                            // already UTF-8
  EXPECT_EQ(Utf8("\xf6\x84\x84\x84"), "\xc3\xb6\xc2\x84\xc2\x84\xc2\x84");  // beyond U+10FFFF
  EXPECT_EQ(Utf8("\xed\xa0\x80"), "\xc3\xad\xc2\xa0\xc2\x80");              // a surrogate
  EXPECT_EQ(Utf8("\xe0\x80\xaf"), "\xc3\xa0\xc2\x80\xc2\xaf");              // an overlong form
  for (const char* bytes : {"\xf6\x84\x84\x84", "\xed\xa0\x80", "\xe0\x80\xaf", "\xc0\xaf", "\xff\xfe"})
    EXPECT_NO_THROW((void)qen::app::Json(Utf8(bytes)).dump()) << bytes;
}

}  // namespace
