/*
 * Checks how alternative names become stored text. Entries are trimmed, put in capitals and
 * joined, with bars for names and commas for localities, and empty ones are dropped. Input that
 * would break the separators or pass a length limit raises BuildError.
 */
#include "databuild/alias_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "databuild/build_report.h"

namespace qen::build {
namespace {

TEST(AliasWriter, ListsJoinedInCapitals) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"  |  ", ""},  // only empty entries
      {"The Acme Co", "THE ACME CO"},
      {" the acme co | Acme Holdings plc|ACME (UK) ", "THE ACME CO|ACME HOLDINGS PLC|ACME (UK)"},
      {"a||b", "A|B"},                      // empty entries dropped
      {"3M UK|Three M", " 3M UK|THREE M"},  // a leading digit is protected
      {"Mill House|12 The Street", "MILL HOUSE|12 THE STREET"},
  };
  // The string_view form splits its text at the bars; the vector form used below takes entries
  // already separated.
  for (const auto& [in, out] : cases) EXPECT_EQ(EncodeAliasList(std::string_view(in)), out) << in;
  const std::vector<std::string> entries = {"1st Floor", "St John's"};
  EXPECT_EQ(EncodeAliasList(entries), " 1ST FLOOR|ST JOHN'S");
}

TEST(AliasWriter, RefusesWhatAListCannotHold) {
  EXPECT_THROW(EncodeAliasList(std::string_view("A~B")), BuildError);
  EXPECT_THROW(EncodeAliasList(std::string_view("A<B")), BuildError);
  const std::vector<std::string> bar = {"A|B"};
  // Inside a ready-made entry a bar is refused, since it would read back as two entries.
  EXPECT_THROW(EncodeAliasList(bar), BuildError);
  std::vector<std::string> many(257, "X");
  EXPECT_THROW(EncodeAliasList(many), BuildError);
  // 256 entries are the most a list takes; the 257 above are one too many.
  many.resize(256);
  EXPECT_NO_THROW(EncodeAliasList(many));
  const std::vector<std::string> longOnes(2, std::string(5200, 'A'));
  EXPECT_THROW(EncodeAliasList(longOnes), BuildError);  // 10,401 characters
}

TEST(AliasWriter, LargeUserItemsOnlyWhenThereIsAlias) {
  EXPECT_FALSE(LargeUserAliasItems("", " | ", "").has_value());
  // Once one item has an alias all three are returned, and the empty first one keeps its place.
  const auto items = LargeUserAliasItems("", "Accounts|Payroll", "2 Mill Lane");
  ASSERT_TRUE(items.has_value());
  EXPECT_EQ((*items)[0], "");
  EXPECT_EQ((*items)[1], "ACCOUNTS|PAYROLL");
  EXPECT_EQ((*items)[2], " 2 MILL LANE");
}

TEST(AliasWriter, Localities) {
  const std::vector<std::string> names = {"McKinley", " little sutton ", ""};
  EXPECT_EQ(EncodeAliasLocalities(names), "MCKINLEY,LITTLE SUTTON");
  const std::vector<std::string> comma = {"A, B"};
  // A comma within a name would split it in two.
  EXPECT_THROW(EncodeAliasLocalities(comma), BuildError);
  const std::vector<std::string> tooLong(2, std::string(1024, 'A'));
  EXPECT_THROW(EncodeAliasLocalities(tooLong), BuildError);  // 2,049 characters
}

}  // namespace
}  // namespace qen::build
