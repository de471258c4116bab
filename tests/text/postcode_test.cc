/*
 * Checks how postcodes are validated, completed and moved between a spaced form, an
 * eight-character expanded form and numbers. CheckPostcode splits and normalises a text; its
 * padded parts then feed GetSectorCode, its normalised text feeds ExpandPostcode, and
 * ContractPostcode reverses the expansion. Several functions write fixed fields in place without a
 * terminator, so the tests fill buffers with '#' and look for those bytes afterwards. Partial
 * codes get a status and are completed to a low or high end.
 */
#include "text/postcode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qen {
namespace {

// An 8-character input field followed by sentinel bytes that must never be
// read or written.
struct Field8 {
  char buf[12];
  // Text past eight characters is cut and shorter text is followed by NULs. Eight full characters
  // therefore leave no terminator before the sentinels, so the function under test has to stop by
  // count.
  explicit Field8(std::string_view text) {
    std::memset(buf, '\0', sizeof buf);
    std::memcpy(buf, text.data(), std::min<std::size_t>(text.size(), 8));
    std::memset(buf + 8, '#', 4);
  }
  std::string field() const { return std::string(buf, 8); }
  bool sentinelsIntact() const { return std::string(buf + 8, 4) == "####"; }
};

struct CheckCase {
  const char* in;
  int valid;
  const char* normalised;  // the 8 bytes of `in` afterwards (valid only)
  const char* oc;
  const char* ic;
};

TEST(CheckPostcode, AcceptsAndNormalises) {
  // The last three characters form the inward part: "ab12de" gives AB1 and 2DE, and the space is
  // put back. Rows of two to four characters are taken as an outward part alone, with an empty
  // inward output.
  const CheckCase cases[] = {
      {"ab12de", 1, "AB1 2DE ", "AB1 ", "2DE"},   {"AB1  2DE", 1, "AB1 2DE ", "AB1 ", "2DE"},
      {" AB12DE", 1, "AB1 2DE ", "AB1 ", "2DE"},  {"AB1 2de", 1, "AB1 2DE ", "AB1 ", "2DE"},
      {"A1 2BD", 1, "A1 2BD  ", "A1  ", "2BD"},   {"A12 3BD", 1, "A12 3BD ", "A12 ", "3BD"},
      {"AB12 3DE", 1, "AB12 3DE", "AB12", "3DE"}, {"EC1A 1BB", 1, "EC1A 1BB", "EC1A", "1BB"},
      {"W1A 1AA", 1, "W1A 1AA ", "W1A ", "1AA"},  {"ec1a1bb", 1, "EC1A 1BB", "EC1A", "1BB"},
      {"AB1", 1, "AB1     ", "AB1 ", ""},         {"ab1 ", 1, "AB1     ", "AB1 ", ""},
      {"A0", 1, "A0      ", "A0  ", ""},          {"AB0", 1, "AB0     ", "AB0 ", ""},
      {"EC1A", 1, "EC1A    ", "EC1A", ""},        {"AB10 0ZZ", 1, "AB10 0ZZ", "AB10", "0ZZ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Field8 in(c.in);
    char oc[kOutFieldSize] = "xxxxx";
    char ic[kInCodeSize] = "xxx";
    EXPECT_EQ(CheckPostcode(in.buf, oc, ic), c.valid);
    // field() returns eight bytes, NULs included, so this equality also proves that the tail is
    // filled with spaces and not left as NULs.
    EXPECT_EQ(in.field(), c.normalised);
    EXPECT_STREQ(oc, c.oc);
    EXPECT_STREQ(ic, c.ic);
    EXPECT_TRUE(in.sentinelsIntact());
  }
}

TEST(CheckPostcode, RejectsBadShapesAndUnits) {
  const CheckCase cases[] = {
      {"AB01 2DE", 0, nullptr, "AB01", "2DE"},  // leading zero in a two-digit district
      {"A01", 0, nullptr, "A01 ", ""},
      {"GIR 0AA", 0, nullptr, "GIR ", "0AA"},  // shape AAA
      {"AB1 2CI", 0, nullptr, "AB1 ", "2CI"},
      {"AB1 2CD", 0, nullptr, "AB1 ", "2CD"},  // C is no unit letter
      {"DT9H 2CA", 0, nullptr, "DT9H", "2CA"},
      {"CB1 2DE", 1, nullptr, "CB1 ", "2DE"},  // but a fine area letter
      {"AB1 2KD", 0, nullptr, "AB1 ", "2KD"},
      {"AB1 2MA", 0, nullptr, "AB1 ", "2MA"},
      {"AB1 2OA", 0, nullptr, "AB1 ", "2OA"},
      {"AB1 2AV", 0, nullptr, "AB1 ", "2AV"},
      {"AB1 ACD", 0, nullptr, "AB1 ", "ACD"},  // letter as sector digit
      {"ABC12AA", 0, nullptr, "ABC1", "2AA"},
      {"ABCDE1AA", 0, nullptr, "ABCDE", "1AA"},  // 5-character outward part
      {"A-1 2AA", 0, nullptr, "A-1 ", "2AA"},
      {"1A 2AA", 0, nullptr, "1A  ", "2AA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Field8 in(c.in);
    const std::string before = in.field();
    char oc[kOutFieldSize] = "xxxxx";
    char ic[kInCodeSize] = "xxx";
    const int got = CheckPostcode(in.buf, oc, ic);
    EXPECT_EQ(got, c.valid);
    if (got == 0) {
      EXPECT_EQ(in.field(), before) << "an invalid text is not rewritten";
    }
    // Both parts are handed back for these rejected texts too, so filled outputs do not mean that
    // the postcode was accepted.
    EXPECT_STREQ(oc, c.oc);
    EXPECT_STREQ(ic, c.ic);
  }
}

TEST(CheckPostcode, SplitsOnTheLastThreeCharacters) {
  // "AB1 2A": the inward part is " 2A" before trimming of the outward part;
  // the outputs still come back.
  Field8 in("AB1 2A");
  char oc[kOutFieldSize] = "xxxxx";
  char ic[kInCodeSize] = "xxx";
  EXPECT_EQ(CheckPostcode(in.buf, oc, ic), 0);
  EXPECT_STREQ(oc, "AB1 ");
  EXPECT_STREQ(ic, " 2A");
}

// After trimming, these texts hold at most one character, too few to split. The outputs keep what
// they held before, so a caller must look at the result before reading them.
TEST(CheckPostcode, ShortTextLeavesOutputsUntouched) {
  for (const char* text : {"", "A", " A ", "        "}) {
    SCOPED_TRACE(text);
    Field8 in(text);
    char oc[kOutFieldSize] = "xxxxx";
    char ic[kInCodeSize] = "yyy";
    EXPECT_EQ(CheckPostcode(in.buf, oc, ic), 0);
    EXPECT_STREQ(oc, "xxxxx");
    EXPECT_STREQ(ic, "yyy");
  }
}

TEST(CheckPostcode, ReadsOnlyEightCharactersAndAcceptsNullOutputs) {
  char buf[16];
  std::memcpy(buf, "AB12 3DEZZZZZZZ", 16);
  EXPECT_EQ(CheckPostcode(buf, nullptr, nullptr), 1);
  EXPECT_EQ(std::string(buf, 16), std::string("AB12 3DEZZZZZZZ\0", 16));
  EXPECT_EQ(CheckPostcode(nullptr, nullptr, nullptr), 0);
}

TEST(CheckPostcode, StringForm) {
  auto parts = CheckPostcode("ab12de");
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->normalised, "AB1 2DE ");
  EXPECT_EQ(parts->outward, "AB1 ");
  EXPECT_EQ(parts->inward, "2DE");
  EXPECT_FALSE(CheckPostcode("GIR 0AA").has_value());
  EXPECT_FALSE(CheckPostcode("").has_value());
}

// Results from 0 to 3 count the characters missing at the end: "AB1 2D" lacks one unit letter,
// "AB1" the whole inward part. A wrong letter gives -1 even in an incomplete code, as with the C
// in "AB1 2C".
TEST(PartialPostcode, Status) {
  const std::pair<const char*, int> cases[] = {
      {"AB1 2DE", 0}, {"AB1", 3},  {"AB1 2D", 1}, {"AB1 2", 2},    {"AB1 2C", -1},
      {"ab1 2d", 1},  {"EC1A", 3}, {"EC1A1", 2},  {"", -1},        {"A", -1},
      {"AB", -1},     {"GIR", -1}, {" AB1  ", 3}, {"AB12 3DE", 0}, {"AB1 2DEX", -1},
  };
  for (const auto& [text, status] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(isPartialPostcode(text), status);
  }
}

// The fill letter picks the end of the range: 'A' or 'a' adds sector 0 and 'Z' adds sector 9, then
// the letter fills the missing unit places in the case given. No space is inserted, so "AB1"
// becomes "AB10AA", which splits from the right as AB1 and 0AA. The status describes the input,
// not the completed text.
TEST(PartialPostcode, MakeValidCompletesBothEnds) {
  struct Case {
    const char* in;
    char fill;
    const char* out;
    int status;
  };
  const Case cases[] = {
      {"AB1", 'A', "AB10AA", 3},       {"AB1", 'Z', "AB19ZZ", 3},    {"AB1", 'a', "AB10aa", 3},
      {"AB1 2", 'A', "AB1 2AA", 2},    {"AB1 2", 'Z', "AB1 2ZZ", 2}, {"AB1 2D", 'Z', "AB1 2DZ", 1},
      {"AB1 2DE ", 'Z', "AB1 2DE", 0}, {" AB1", 'A', " AB10AA", 3},  {"XYZ  ", 'A', "XYZ", -1},
      {"EC1A", 'Z', "EC1A9ZZ", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    char pc[kRangeBufSize];
    std::memset(pc, '#', sizeof pc);
    EXPECT_EQ(makeValidPostcode(pc, c.in, c.fill), c.status);
    EXPECT_STREQ(pc, c.out);
  }
}

// The result adds 1 for a usable first end and 2 for a usable second one. A single partial end
// supplies both limits, so "AB1 2" alone yields "AB1 2AA" to "AB1 2ZZ"; a single full postcode
// goes to the first buffer and leaves the second empty. Both buffers are input and output, and are
// emptied when neither end is usable.
TEST(PartialPostcode, RangeFromOneOrTwoEnds) {
  struct Case {
    const char* p1;
    const char* p2;
    int result;
    const char* low;
    const char* high;
  };
  const Case cases[] = {
      {"AB1", "", 1, "AB10AA", "AB19ZZ"},
      {"AB1 2DE", "", 1, "AB1 2DE", ""},
      {"AB1", "zzzzzz", 1, "AB10AA", "AB19ZZ"},
      {"", "AB1 2", 2, "AB1 2AA", "AB1 2ZZ"},
      {"", "AB1 2DE", 2, "AB1 2DE", ""},
      {"AB1", "AB3", 3, "AB10AA", "AB39ZZ"},
      {"AB1 2", "AB1 4D", 3, "AB1 2AA", "AB1 4DZ"},
      {"AB1 2DE", "AB1 2EF", 3, "AB1 2DE", "AB1 2EF"},
      {"HELLO", "WORLD", 0, "", ""},
      {"", "", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.p1) + " / " + c.p2);
    char p1[kRangeBufSize] = {};
    char p2[kRangeBufSize] = {};
    std::strcpy(p1, c.p1);
    std::strcpy(p2, c.p2);
    EXPECT_EQ(GetPostcodeRange(p1, p2), c.result);
    EXPECT_STREQ(p1, c.low);
    EXPECT_STREQ(p2, c.high);
  }
}

TEST(PartialPostcode, RangeCopiesAnOverlongSecondEndWithinTheBuffer) {
  // A full postcode in the second buffer with trailing text and no terminator
  // within the 12 bytes: the copy into the first buffer stays inside it.
  char p1[kRangeBufSize + 4];
  std::memset(p1, '#', sizeof p1);
  p1[0] = '\0';
  char p2[kRangeBufSize + 4];
  std::memcpy(p2, "AB1 2DE     XXXX", sizeof p2);
  EXPECT_EQ(GetPostcodeRange(p1, p2), 2);
  EXPECT_EQ(std::strlen(p1), kRangeBufSize - 1);
  EXPECT_EQ(std::string(p1 + kRangeBufSize, 4), "####");
  EXPECT_STREQ(p2, "");
}

struct FormCase {
  const char* contracted;
  const char* expanded;
};
// In the expanded form the area takes bytes 0-1, the district number 2-3, a district letter or
// space byte 4, and the inward part 5-7. "W1A 1AA" becomes W, space, 01, A, 1AA; a one-letter area
// is padded to keep the later positions fixed.
constexpr FormCase kForms[] = {
    {"AB1 2CD", "AB01 2CD"},  {"A1 2BC", "A 01 2BC"},  {"AB12 3CD", "AB12 3CD"},
    {"EC1A 1BB", "EC01A1BB"}, {"W1A 1AA", "W 01A1AA"}, {"A12 3BD", "A 12 3BD"},
    {"A0 1AA", "A 00 1AA"},   {"AB0 1AA", "AB00 1AA"}, {"A9 9ZZ", "A 09 9ZZ"},
};

TEST(ExpandPostcode, FixedPositions) {
  for (const auto& f : kForms) {
    SCOPED_TRACE(f.contracted);
    expandedPostcode p;
    std::memset(&p, '#', sizeof p);
    ExpandPostcode(f.contracted, &p);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p), 8), f.expanded);
    EXPECT_EQ(p.null, '\0');
    EXPECT_EQ(ExpandPostcode(f.contracted), f.expanded);
  }
  // Unspaced and padded input.
  EXPECT_EQ(ExpandPostcode("AB12CD"), "AB01 2CD");
  EXPECT_EQ(ExpandPostcode("EC1A1BB "), "EC01A1BB");
  EXPECT_EQ(ExpandPostcode(" A12BC  "), "A 01 2BC");
}

TEST(ExpandPostcode, ShortOrOddTextStaysInsideTheRecord) {
  EXPECT_EQ(ExpandPostcode(""), "        ");
  EXPECT_EQ(ExpandPostcode("  AB  "), "        ");
  const std::string noOutward = ExpandPostcode("2CD");
  ASSERT_EQ(noOutward.size(), 8u);
  EXPECT_EQ(noOutward.substr(5), "2CD");
  // With no district digit the tens place still gets a '0' and the next byte stays a space.
  EXPECT_EQ(ExpandPostcode("A2CD"), "A 0  2CD");
  const std::string sector = ExpandPostcode("AB1 2CD").substr(0, kSectorCodeLen);
  EXPECT_EQ(sector, "AB01 2");
}

TEST(ContractPostcode, FromExpandedAndSectorForms) {
  for (const auto& f : kForms) {
    SCOPED_TRACE(f.expanded);
    EXPECT_EQ(ContractPostcode(f.expanded), f.contracted);
  }
  // Outward field padded to 4 followed by the inward code.
  const FormCase sectorForms[] = {
      {"AB1 2CD", "AB1 2CD"},
      {"A1 2BC", "A1  2BC"},
      {"AB12 3CD", "AB123CD"},
      {"EC1A 1BB", "EC1A1BB"},
  };
  for (const auto& f : sectorForms) {
    SCOPED_TRACE(f.expanded);
    EXPECT_EQ(ContractPostcode(f.expanded), f.contracted);
  }
}

TEST(ContractPostcode, FieldIsNulPaddedOrUnterminated) {
  char dest[10];
  std::memset(dest, '#', sizeof dest);
  ContractPostcode(dest, "AB01 2CD");
  EXPECT_EQ(std::string(dest, 10), std::string("AB1 2CD\0##", 10));

  std::memset(dest, '#', sizeof dest);
  ContractPostcode(dest, "A 01 2BC");
  EXPECT_EQ(std::string(dest, 10), std::string("A1 2BC\0\0##", 10));

  // In place, exactly 8 characters: no terminator is written.
  char same[10];
  std::memcpy(same, "EC01A1BB##", 10);
  // Source and target are the same bytes, so clearing the target before the source has been read
  // would lose the postcode.
  ContractPostcode(same, same);
  EXPECT_EQ(std::string(same, 10), "EC1A 1BB##");

  // Six characters or fewer are not accepted.
  std::memset(dest, '#', sizeof dest);
  ContractPostcode(dest, "A1 2BC");
  EXPECT_EQ(std::string(dest, 10), std::string("\0\0\0\0\0\0\0\0##", 10));
  EXPECT_EQ(ContractPostcode("AB1 2C  "), "");
}

TEST(ExpandContract, RoundTripOverEveryShape) {
  const char* areas[] = {"A", "W", "AB", "EC", "ZE"};
  const char* districts[] = {"0", "1", "9", "10", "99", "1A", "9W"};
  const char* inwards[] = {"0AA", "5BD", "9ZZ"};
  int checked = 0;
  for (const char* a : areas)
    for (const char* d : districts)
      for (const char* in : inwards) {
        const std::string pc = std::string(a) + d + " " + in;
        SCOPED_TRACE(pc);
        auto parts = CheckPostcode(pc);
        ASSERT_TRUE(parts.has_value());
        const std::string expanded = ExpandPostcode(parts->normalised);
        ASSERT_EQ(expanded.size(), 8u);
        EXPECT_EQ(expanded.substr(0, 2), std::string(a).size() == 1 ? std::string(a) + " " : a);
        EXPECT_EQ(ContractPostcode(expanded), pc);
        EXPECT_EQ(GetSectorCode(parts->outward, parts->inward), expanded.substr(0, 6));
        ++checked;
      }
  // Confirms that the loops ran over all 105 combinations, since an empty list would otherwise
  // pass unnoticed.
  EXPECT_EQ(checked, 5 * 7 * 3);
}

// Expansion happens in place and can lengthen the text, as "A1" grows to "A 01 ", so the buffer
// needs room for five characters and a terminator. Expanding an expanded outcode changes nothing,
// and a single letter is left alone.
TEST(ExpandOutcode, Forms) {
  const std::pair<const char*, const char*> cases[] = {
      {"AB1", "AB01 "},   {"AB1 ", "AB01 "},  {"A1", "A 01 "},    {"A1  ", "A 01 "},
      {"A12", "A 12 "},   {"A1A", "A 01A"},   {"EC1A", "EC01A"},  {"AB12", "AB12 "},
      {"AB01 ", "AB01 "}, {"A 01 ", "A 01 "}, {"EC01A", "EC01A"},  // already expanded
      {"W1A", "W 01A"},   {"A", "A"},         {"", ""},           {" AB1", "AB01 "},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    char s[kExpandedOutcodeSize + 2];
    std::memset(s, '#', sizeof s);
    std::memcpy(s, in, std::strlen(in) + 1);
    EXPECT_STREQ(ExpandOutcode(s), out);
    EXPECT_EQ(s[kExpandedOutcodeSize], '#');
    EXPECT_EQ(ExpandOutcode(std::string_view(in)), out);
  }
}

// The outward part may be bare, padded or already expanded, and only the first inward character is
// used. An empty inward part leaves the five outward characters.
TEST(SectorCode, FromOutwardAndInward) {
  struct Case {
    const char* out;
    const char* in;
    const char* sector;
  };
  const Case cases[] = {
      {"AB1 ", "2CD", "AB01 2"}, {"AB1", "2CD", "AB01 2"},  {"A1  ", "2BC", "A 01 2"},
      {"EC1A", "1BB", "EC01A1"}, {"AB12", "3CD", "AB12 3"}, {"AB01 ", "2", "AB01 2"},
      {"AB1", "", "AB01 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    char sector[kSectorCodeSize];
    std::memset(sector, '#', sizeof sector);
    GetSectorCode(sector, c.out, c.in);
    EXPECT_STREQ(sector, c.sector);
  }
}

// The two letters after the sector character are digits in base 20, over the alphabet without C,
// I, K, M, O and V: D is 2 and E is 3, so "9DE" gives 43. The first character is not checked, as
// "XAA" shows, and lower case is refused, unlike in CheckPostcode.
TEST(UnitNumber, LettersToNumber) {
  const std::pair<const char*, int> cases[] = {
      {"2AA", 0},  {"2AB", 1}, {"2BA", 20}, {"2ZZ", 399}, {"2CA", -1}, {"2AC", -1},
      {"2aa", -1}, {"XAA", 0}, {"2", -1},   {"", -1},     {"2A", -1},  {"9DE", 2 * 20 + 3},
  };
  for (const auto& [in, unit] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(GetUnitInt(in), unit);
    EXPECT_EQ(GetUnitInt(std::string_view(in)), unit);
  }
  EXPECT_EQ(GetUnitInt(static_cast<const char*>(nullptr)), -1);
}

TEST(UnitNumber, NumberToLettersIsTheInverseAndSorts) {
  std::vector<std::string> pairs;
  for (int u = 0; u < kUnitsPerSector; ++u) {
    char in[5] = {'7', '#', '#', '#', '\0'};
    ASSERT_TRUE(GetUnitFromInt(in, u));
    EXPECT_EQ(in[0], '7');
    EXPECT_EQ(in[3], '#');
    EXPECT_EQ(GetUnitInt(in), u);
    // Sorted pairs mean that unit numbers order the same way as their letters, so a range of
    // letters is also a range of numbers.
    pairs.emplace_back(in + 1, 2);
  }
  EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end()));
  EXPECT_EQ(pairs.front(), "AA");
  EXPECT_EQ(pairs.back(), "ZZ");

  char in[4] = "2AB";
  EXPECT_FALSE(GetUnitFromInt(in, 400));
  EXPECT_FALSE(GetUnitFromInt(in, -1));
  EXPECT_STREQ(in, "2AB");
}

// The first character is '1' plus n / 20 and the second the letter for n % 20. For 255 that is '1'
// + 12, which is '=', and letter 15, U. Numbers outside 0 to 255 come back as two spaces, and no
// terminator is written to the buffer.
TEST(Mailcode, FromNumber) {
  const std::pair<int, const char*> cases[] = {
      {0, "1A"},   {19, "1Z"},  {20, "2A"}, {21, "2B"},  {179, "9Z"},
      {180, ":A"}, {255, "=U"}, {-1, "  "}, {256, "  "},
  };
  for (const auto& [n, code] : cases) {
    SCOPED_TRACE(n);
    char m[3] = {'#', '#', '#'};
    mailcodeFromInt(m, n);
    EXPECT_EQ(std::string(m, 2), code);
    EXPECT_EQ(m[2], '#');
    EXPECT_EQ(mailcodeFromInt(n), code);
  }
}

}  // namespace
}  // namespace qen
