#include <gtest/gtest.h>

#include <string>

#include "formatting/compare_strings.h"

namespace qen {
namespace {

struct Case {
  const char* a;
  const char* b;
  int result;
};

void Check(const Case& c) {
  SCOPED_TRACE(std::string(c.a) + " | " + c.b);
  EXPECT_EQ(matchField(c.a, c.b), c.result);
  EXPECT_EQ(matchField(c.b, c.a), c.result) << "reversed";
}

TEST(MatchField, ShortAndEmptyTexts) {
  const Case cases[] = {
      {"ABC", " abc ", 1}, {"", "X", 0},     {"   ", "", 0},   {"AB", "AB", 1},
      {"ab", "AB ", 1},    {"AB", "ABC", 0}, {"12", "12A", 0},
  };
  for (const auto& c : cases) Check(c);
}

TEST(MatchField, HouseNumbersMustBeWrittenAlike) {
  const Case cases[] = {
      {"FLAT 2", "FLAT 12", 0},
      {"FLAT 2", "FLAT 2A", 0},
      {"FLAT 12", "FLAT 12", 1},
      {"12 HIGH ST", "12A HIGH ST", 0},
      {"12 HIGH ST", "13 HIGH ST", 0},
      {"2 ROSE COURT", "2 ROSE CT", 1},
      // A number inside the other text's range stands for the range.
      {"12 HIGH ST", "10-14 HIGH ST", 1},
      {"14 HIGH ST", "10-14 HIGH ST", 1},
      {"10 HIGH ST", "10-14 HIGH ST", 1},
      {"13 HIGH ST", "10-14 HIGH ST", 0},  // odd number, even range
      {"11 HIGH ST", "9-14 HIGH ST", 1},   // parity of either end
      {"16 HIGH ST", "10-14 HIGH ST", 0},
      // Two ranges get the same separator.
      {"10/12 HIGH ST", "10-12 HIGH ST", 1},
      {"10\\12 HIGH ST", "10-12 HIGH ST", 1},
  };
  for (const auto& c : cases) Check(c);
}

TEST(MatchField, AbbreviationsAndSpellings) {
  const Case cases[] = {
      {"ST JOHNS", "St. John's", 1},   {"ST JOHNS", "Saint Johns", 1}, {"ACME", "ACME LTD", 1},
      {"ACME LIMITED", "ACME PLC", 1}, {"WOODLAND", "WOODLANDS", 1},  // plural S
      {"ACME WORK", "ACME WORKS", 1},  {"HARLAND", "HARLEND", 1},     // A and E from the fourth character on
      {"HARLAND", "HERLAND", 0},                                      // ... but not before it
      {"FLAT 3", "APARTMENT 3", 1},    {"HENRY II", "HENRY 2ND", 1},   {"MORTENSEN", "MORTISON", 1},
  };
  for (const auto& c : cases) Check(c);
}

TEST(MatchField, BareStreetWordsNeverMatchLongerNames) {
  const Case cases[] = {
      {"ROAD", "ROAD", 1}, {"ROAD", "road", 1},          {"ROAD", "ROAD END", 0},
      {"ROAD", "RD.", 0},  {"STREET", "STREET FARM", 0}, {"CLOSE", "CLOSE HOUSE", 0},
  };
  for (const auto& c : cases) Check(c);
}

TEST(MatchField, BracketsAndPartialNames) {
  const Case cases[] = {
      // The addition in brackets is set aside when the name comes first.
      {"ROSE COTTAGE", "Rose Cottage (Annex)", 1},
      {"ABCDEF", "ABCDEF (X)", 1},
      // A bracket that is most of the text is not set aside; the prefix rule
      // still finds the name at a word boundary.
      {"ABC", "ABC (DEFGHIJKL)", -3},
      {"ROSE COTTAGE", "Rose Cottage 2", 0},
      {"ACME", "Acme Engineering Ltd", -3},
      {"ABCDEF", "ABCDEFGH", -3},  // a short tail needs no boundary
      {"ACME", "ACMEWORKS", 0},    // a long tail does
      {"ROSE", "ROSEMARY", 0},
      {"ABC", "ABC-DEFGHIJKLMNOPQRST", -3},    // tail 18
      {"ABC", "ABC-DEFGHIJKLMNOPQRSTU", -3},   // tail 19
      {"ABC", "ABC-DEFGHIJKLMNOPQRSTUV", 0},   // tail 20
      {"ABC", "ABC DEFGHIJKLMNOPQRSTUV", -3},  // tail 20, 19 once the spaces are gone
  };
  for (const auto& c : cases) Check(c);
}

TEST(MatchField, NoiseWordsAloneDoNotMatchEachOther) {
  // EAST, WEST, THE and NEAR all leave nothing of their comparison keys.
  const Case cases[] = {
      {"EAST", "WEST", 0},
      {"THE", "NEAR", 0},
      {"EAST", "EAST", 1},
  };
  for (const auto& c : cases) Check(c);
}

TEST(MatchField, LevelsAndOutParameter) {
  int advanced = 7;
  EXPECT_EQ(matchField("ST JOHNS", "Saint Johns", SAFE_MATCH, &advanced, false), 1);
  EXPECT_EQ(advanced, 0);
  advanced = 7;
  EXPECT_EQ(matchField("FLAT 2", "FLAT 12", ADVANCED_MATCH, &advanced, true), 0);
  EXPECT_EQ(advanced, 0);
}

TEST(MatchField, OverlongAndOddInputStayInBounds) {
  const std::string longA(400, 'A');
  const std::string longB = std::string(300, 'A') + "B";
  EXPECT_EQ(matchField(longA, longA), 1);
  EXPECT_EQ(matchField(longA, longB), 1);  // both cut to the first 255 characters
  const std::string digits(300, '9');
  EXPECT_EQ(matchField(digits, digits + "-1"), 1);
  EXPECT_EQ(matchField("1-", "1-2-3"), 0);
  EXPECT_EQ(matchField("9-9", "99999999999999999999999 9"), 0);
  EXPECT_EQ(matchField("(((", ")))"), 0);
  EXPECT_EQ(matchField(std::string_view("AB\0CD", 5), "AB"), 1);  // stops at the NUL
}

}  // namespace
}  // namespace qen
