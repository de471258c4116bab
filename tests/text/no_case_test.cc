/*
 * Checks case-blind comparison and search of text where ASCII letters fold and other bytes match
 * just themselves. The first test compares whole strings, by hand-picked rows and then by all
 * pairs of single bytes; the second covers prefix, suffix, substring and offset searches, with
 * empty and overlong arguments.
 */
#include "text/no_case.h"

#include <gtest/gtest.h>

#include <string_view>

namespace qen {
namespace {

constexpr std::size_t npos = std::string_view::npos;

TEST(NoCase, OnlyAsciiLettersFold) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"High Street", "HIGH STREET", true},
      {"abcxyz", "ABCXYZ", true},
      {"a", "b", false},
      {"ab", "abc", false},
      {"@[`{", "@[`{", true},  // the bytes beside the letter ranges
      {"@", "`", false},
      {"[", "{", false},
      {"1-9", "1-9", true},
      {"\xE9", "\xC9", false},  // bytes of 128 and above have no case
      {"\xE9", "\xE9", true},
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
  };
  for (const Case& c : cases) EXPECT_EQ(EqualNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  for (int x = 0; x < 256; ++x) {
    for (int y = 0; y < 256; ++y) {
      const char cx = static_cast<char>(x), cy = static_cast<char>(y);
      // Setting bit 0x20 maps 'A' (0x41) to 'a' (0x61). The range check is needed because '@'
      // (0x40) lands on '`' (0x60) in the same way, yet those two must differ.
      const bool sameLetter = (x | 0x20) == (y | 0x20) && (x | 0x20) >= 'a' && (x | 0x20) <= 'z';
      EXPECT_EQ(EqualNoCase({&cx, 1}, {&cy, 1}), x == y || sameLetter) << x << " " << y;
    }
  }
}

TEST(NoCase, PartsOfAText) {
  EXPECT_TRUE(StartsWithNoCase("BFPO 123", "bfpo "));
  EXPECT_FALSE(StartsWithNoCase("BFP", "bfpo"));
  EXPECT_TRUE(StartsWithNoCase("x", ""));
  EXPECT_TRUE(EndsWithNoCase("Oak Road", "ROAD"));
  EXPECT_FALSE(EndsWithNoCase("Road", "oak road"));
  EXPECT_FALSE(EndsWithNoCase("Roads", "road"));
  EXPECT_TRUE(ContainsNoCase("the old mill", "OLD"));
  EXPECT_TRUE(ContainsNoCase("mill", ""));
  EXPECT_FALSE(ContainsNoCase("mil", "mill"));
  EXPECT_EQ(FindNoCase("St St st", "ST"), 0u);
  EXPECT_EQ(FindNoCase("St St st", "ST", 1), 3u);
  EXPECT_EQ(FindNoCase("St St st", "ST", 4), 6u);
  EXPECT_EQ(FindNoCase("St St st", "ST", 7), npos);
  EXPECT_EQ(FindNoCase("St", "ST", 50), npos);
  // An empty needle is not found here, although ContainsNoCase answers true for it, so one can't
  // be written through the other without a special case.
  EXPECT_EQ(FindNoCase("abc", ""), npos);
  static_assert(EqualNoCase("Qen", "qEN") && !EqualNoCase("Qen", "Qem"));
}

}  // namespace
}  // namespace qen
