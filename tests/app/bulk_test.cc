// The CSV reader and writer of bulk lookups.
#include "app/bulk.h"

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
