/*
 * Checks the text folding behind name comparison: abbreviations replaced in place, text split into
 * words, a comparison key and an expanded form made from a name, and small tests on numbers and
 * street endings. The tables give each row a fresh text or result, so no row depends on the one
 * before it. Other checks pass short, unterminated, null or empty buffers and overlong texts,
 * where the result must be cut to the room given. Rows fix the exact output, so a change in the
 * order of the folding rules shows up here.
 */
#include "formatting/compare_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qen {
namespace {

// One row layout serves both expAbbr and expAbbr2; an empty exp deletes the abbreviation instead
// of replacing it.
struct ExpCase {
  const char* in;
  const char* abbr;
  const char* exp;
  int pos;
  const char* out;
  // The expected return value is a flag, not a count: "A ST B ST C" has two replacements and still
  // expects 1.
  int replaced;
};

// A word may end at a space, a dot or the end of the text, and the dot goes with it. "X ST.JOHN"
// gains a space where the dot stood, while "X ST. JOHN" keeps the one it has, so both give "X
// STREET JOHN".
TEST(ExpAbbr, ReplacesWholeWordsInTheAllowedPositions) {
  const ExpCase cases[] = {
      {"ST JOHNS ST", "ST", "STREET", EXP_ANY, "STREET JOHNS STREET", 1},
      {"HIGH ST.", "ST", "STREET", EXP_ANY, "HIGH STREET", 1},
      {"FIRST AVENUE", "ST", "STREET", EXP_ANY, "FIRST AVENUE", 0},
      {"A ST B ST C", "ST", "STREET", EXP_ANY, "A STREET B STREET C", 1},
      {"X ST.JOHN", "ST", "STREET", EXP_ANY, "X STREET JOHN", 1},
      {"X ST. JOHN", "ST", "STREET", EXP_ANY, "X STREET JOHN", 1},
      {"ST.JOHN", "ST", "STREET", EXP_ANY, "STREET JOHN", 1},
      {"High St", "st", "STREET", EXP_ANY, "High STREET", 1},  // letter case ignored
      {"MILL RD", "RD", "ROAD", EXP_END, "MILL ROAD", 1},
      {"MILL RD.", "RD", "ROAD", EXP_END, "MILL ROAD", 1},
      {"RD END", "RD", "ROAD", EXP_END, "RD END", 0},
      {"RD", "RD", "ROAD", EXP_END, "RD", 0},  // needs a space before it
      {"A RD B", "RD", "ROAD", EXP_END, "A RD B", 0},
      {"THE GREEN", "THE", "", EXP_START, "GREEN", 1},
      {"THEALE", "THE", "", EXP_START, "THEALE", 0},
      {"GREEN THE", "THE", "", EXP_START, "GREEN THE", 0},
      {"N.", "N", "NORTH", EXP_START, "NORTH", 1},
      {"N.HIGH", "N", "NORTH", EXP_START, "NORTH HIGH", 1},
      {"A THE B", "THE", "", EXP_ANY, "A  B", 1},  // both spaces stay
      {"GREEN THE", "THE", "", EXP_ANY, "GREEN", 1},
      {"", "ST", "STREET", EXP_ANY, "", 0},
      {"ST", "", "X", EXP_ANY, "ST", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // The call rewrites t itself, so the flag and the remaining text are checked separately.
    CompareText t(c.in);
    EXPECT_EQ(expAbbr(t, c.abbr, c.exp, c.pos), c.replaced);
    EXPECT_EQ(t.view(), c.out);
  }
}

// Unlike expAbbr, this form ignores word boundaries, so "THEALE" loses its THE. The end is matched
// ahead of the inside: in "HENRY VIII" the last two of the three I's become 2ND and leave "VI2ND",
// not "V2NDI".
TEST(ExpAbbr2, ReplacesBareSequences) {
  const ExpCase cases[] = {
      {"THEALE", "THE", "", EXP_START, "ALE", 1},
      {"THE GREEN", "THE", "", EXP_START, "GREEN", 1},
      {"ACME LIMITED", "LIMITED", "", EXP_END, "ACME", 1},
      {"HENRY V", "V", "5TH", EXP_ANY, "HENRY 5TH", 1},
      {"II", "II", "2ND", EXP_ANY, "2ND", 1},
      {"A&B&C", "&", "AND", EXP_ANY, "AANDBANDC", 1},
      // At the start a space follows the replacement; at the end and inside none.
      {"SAS", "S", "X", EXP_ANY, "X AX", 1},
      {"HENRY VIII", "II", "2ND", EXP_ANY, "HENRY VI2ND", 1},
      {"NORTH", "NO", "", EXP_START, "RTH", 1},
      {"ROAD", "ROAD", "RD", EXP_END, "RD", 1},
      {"ABC", "X", "Y", EXP_ANY, "ABC", 0},
      {"", "THE", "", EXP_START, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    CompareText t(c.in);
    EXPECT_EQ(expAbbr2(t, c.abbr, c.exp, c.pos), c.replaced);
    EXPECT_EQ(t.view(), c.out);
  }
}

TEST(ExpAbbr, BufferFormsStayInsideTheBuffer) {
  char buf[12];
  std::memset(buf, '#', sizeof buf);
  // Eight bytes copy the seven characters and their terminator; the '#' bytes beyond the stated
  // size of 10 serve as guards.
  std::memcpy(buf, "HIGH ST", 8);
  EXPECT_EQ(expAbbr(buf, 10, "ST", "STREET", EXP_ANY), 1);
  EXPECT_STREQ(buf, "HIGH STRE");  // cut to the 10-byte buffer
  EXPECT_EQ(buf[10], '#');
  EXPECT_EQ(buf[11], '#');

  char full[4] = {'A', '&', 'B', 'C'};  // not terminated: read as "A&BC"
  // "A&BC" would become "AANDBC"; four bytes hold only "AAN" and the terminator, which must
  // overwrite the last character.
  EXPECT_EQ(expAbbr2(full, sizeof full, "&", "AND", EXP_ANY), 1);
  EXPECT_EQ(std::string(full, 3), "AAN");
  EXPECT_EQ(full[3], '\0');

  // A null buffer or a size of zero counts as nothing replaced and returns 0.
  EXPECT_EQ(expAbbr(nullptr, 10, "ST", "X", EXP_ANY), 0);
  EXPECT_EQ(expAbbr2(buf, 0, "ST", "X", EXP_ANY), 0);
}

TEST(ExpAbbr, GrowthIsCutAndSelfFeedingRewritesEnd) {
  std::string many;
  // Builds 161 characters with 81 ampersands. Each replacement adds at least two characters, so
  // the full result would pass 320 and has to be cut at kMaxCompareText.
  for (int i = 0; i < 80; ++i) many += "& ";
  many += "&";
  CompareText t(many);
  EXPECT_EQ(expAbbr2(t, "&", "AND", EXP_ANY), 1);
  EXPECT_LE(t.size(), kMaxCompareText);
  EXPECT_GE(t.size(), kMaxCompareText - 3);
  // No ampersand may survive the cut, whether it was replaced or pushed off the end.
  EXPECT_EQ(t.view().find('&'), std::string_view::npos);

  // A replacement that contains the abbreviation would never run out.
  CompareText loop("X A Y");
  // Only the flag and the size limit are checked, since the text depends on where the rewriting
  // stops; returning at all is part of the test.
  EXPECT_EQ(expAbbr(loop, "A", "A A", EXP_ANY), 1);
  EXPECT_LE(loop.size(), kMaxCompareText);
  CompareText loop2("XAY");
  EXPECT_EQ(expAbbr2(loop2, "A", "AA", EXP_ANY), 1);
  EXPECT_LE(loop2.size(), kMaxCompareText);
}

// Each space separates two words, so "A  B" has an empty word in the middle and an empty text is
// one empty word. Words beyond the room are dropped: "X Y Z" with room for 2 returns 2.
TEST(SplitWords, SplitsAtEverySpace) {
  struct Case {
    const char* in;
    std::size_t room;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"A  B", 10, {"A", "", "B"}}, {"X Y Z", 2, {"X", "Y"}}, {"X Y Z", 3, {"X", "Y", "Z"}}, {"", 10, {""}},
      {" A", 10, {"", "A"}},        {"ONE", 1, {"ONE"}},      {"ONE TWO", 1, {"ONE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::vector<WordType> words(c.room);
    const int n = SplitWords(c.in, words);
    ASSERT_EQ(n, static_cast<int>(c.words.size()));
    for (int i = 0; i < n; ++i) EXPECT_EQ(words[i].view(), c.words[i]);
  }
  // With no room at all the count is 0, even though the text has words.
  EXPECT_EQ(SplitWords("A B", std::span<WordType>()), 0);

  // A word longer than a WordType holds is cut, never overrun.
  std::vector<WordType> one(1);
  const std::string longWord(700, 'W');
  EXPECT_EQ(SplitWords(longWord, one), 1);
  EXPECT_EQ(one[0].view().size(), kWordTypeSize - 1);
}

// Names that should compare equal get the same key, without spaces. The folding is not complete:
// "HENRY VIII" and "HENRY 8TH" keep different keys. Nor does an empty key mean an empty name, as
// "THE" gives one too.
TEST(MakeCompareStr, EquivalentNamesShareTheKey) {
  struct Case {
    const char* in;
    const char* key;
  };
  const Case cases[] = {
      {"ST MARYS CHURCH", "STMARYCHURCH"},
      {"SAINT MARY'S CHURCH", "STMARYCHURCH"},
      {"st marys church", "STMARYCHURCH"},
      {"FLAT 2", "APT2"},
      {"APARTMENT 2", "APT2"},
      {"HENRY II", "HENRY2ND"},
      {"HENRY 2ND", "HENRY2ND"},
      {"HENRY VIII", "HENRY5THI2ND"},  // II folds first, then the V
      {"HENRY 8TH", "HENRY8TH"},
      {"ACME LIMITED", "ACM"},
      {"ACME LTD", "ACM"},
      {"ACME PLC", "ACM"},
      {"SMITH & CO", "SMITHAND"},
      {"HILL", "HIL"},    // the second of two equal letters goes
      {"HILLL", "HILL"},  // the third comes back
      {"OAKS LANE", "OAKLN"},
      {"OAK LANE", "OAKLN"},
      {"JONES", "JON"},  // late E dropped, final S dropped
      {"MORTENSEN", "MORTISON"},
      {"MORTISON", "MORTISON"},
      {"RESIDENTIAL HOME", "RESTHOM"},
      {"REST HOME", "RESTHOM"},
      {"THE", ""},
      {"  ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(MakeCompareStr(std::string_view(c.in)), c.key);
  }
}

TEST(MakeCompareStr, DestinationIsCutToItsSize) {
  char dest[6];
  std::memset(dest, '#', sizeof dest);
  // The size includes the terminator, so 5 leaves room for four characters and dest[5] must stay
  // untouched.
  MakeCompareStr("ST MARYS CHURCH", dest, 5);
  EXPECT_STREQ(dest, "STMA");
  EXPECT_EQ(dest[5], '#');
  char small[1] = {'#'};
  // Here the size comes from the array itself; one byte holds only the terminator.
  MakeCompareStr("ABC", small);
  EXPECT_EQ(small[0], '\0');
  MakeCompareStr("ABC", nullptr, 4);  // nothing to write to
}

// This form keeps the spaces and lengthens abbreviations, where the key shortens them. SAINT comes
// out as STREET, the same as ST does, so the two cannot be told apart afterwards.
TEST(MakeAbbrStr, ExpandsAbbreviationsToWords) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"IND. EST.", "INDUSTRIAL ESTATE"}, {"N. HIGH ST", "NORTH HIGH STREET"},
      {"'THE OLD MILL'", "OLD MILL"},     {"ST JOHNS RD", "STREET JOHNS ROAD"},
      {"SAINT JOHN", "STREET JOHN"},      {"saint john", "STREET JOHN"},
      {"APARTMENT 3", "FLAT 3"},          {"UNIT 4 MILL LANE", "FLAT 4 MILL LANE"},
      {"ACME LIMITED", "ACME "},  // LIMITED -> LTD, then the three letters are cut
      {"ROSE CT", "ROSE COURT"},          {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(MakeAbbrStr(std::string_view(c.in)), c.out);
  }
  char dest[8];
  MakeAbbrStr("IND. EST.", dest);
  EXPECT_STREQ(dest, "INDUSTR");
}

// LTD is tried before PLC, and neither is tried again. "ACMEPLCLTD" loses both, but "ACMELTDPLC"
// loses only PLC, because LTD was not at the end when its turn came. Cutting CO also takes the
// space before it; cutting LTD or PLC leaves that space.
TEST(CutTradeSuffixes, EachSuffixOnWhatThePreviousLeft) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"ACME LTD", "ACME "},
      {"ACME LTD.", "ACME "},
      {"ACME PLC", "ACME "},
      {"ACME PLC.", "ACME "},
      {"ACME CO.", "ACME"},
      {"ACME CO", "ACME"},
      {"LTD", ""},
      {"ACMELTDPLC", "ACMELTD"},
      {"ACMEPLCLTD", "ACME"},
      {"ACME COTTAGE", "ACME COTTAGE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    CompareText t(c.in);
    CutTradeSuffixes(t);
    EXPECT_EQ(t.view(), c.out);
  }
}

// An empty text is not numeric, and a space counts as a non-digit. A street ending must be the
// whole text, in either letter case, with at most one dot after it; ST alone is not accepted.
TEST(SmallTests, IsNumericAndStreetEndings) {
  EXPECT_EQ(isNumeric(""), 0);
  EXPECT_EQ(isNumeric("12A"), 0);
  EXPECT_EQ(isNumeric("007"), 1);
  EXPECT_EQ(isNumeric(" 7"), 0);

  struct Case {
    const char* in;
    int out;
  };
  const Case cases[] = {
      {"Rd.", 1},     {"RD", 1},   {"ROAD", 1},    {"STREET", 1},   {"crescent", 1},
      {"TERRACE", 1}, {"ST", 0},   {"STREETS", 0}, {"ROAD END", 0}, {".", 0},
      {"", 0},        {"RD..", 0}, {"AVENUES", 0}, {"CNTR.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(isStreetEndingOnly(c.in), c.out);
  }
}

// Reading stops at the first non-digit, so 0 can mean "no leading digits" as well as zero. Sixty
// nines exceed the built-in integer types, and the result must still be positive.
TEST(LeadingValue, DigitsOnlyAndSaturating) {
  EXPECT_EQ(LeadingValue("12A"), 12);
  EXPECT_EQ(LeadingValue("A12"), 0);
  EXPECT_EQ(LeadingValue(""), 0);
  EXPECT_EQ(LeadingValue("-5"), 0);
  EXPECT_GT(LeadingValue(std::string(60, '9')), 0);  // no overflow
}

}  // namespace
}  // namespace qen
