/*
 * Checks text helpers for zero-terminated buffers and std::string: trimming, padding, clean-up,
 * splitting a house number off an address line, and display casing. Tables pair an input with its
 * expected output, and where a helper has a buffer form and a string form, both are tested, often
 * over the same rows. Bounds are checked by filling buffers with '#' or known text and looking at
 * the bytes beyond the stated size. Display casing is tested through Capitalise, and the fix-up of
 * special words through adjustForSpecials.
 */
#include "text/strutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qen {
namespace {

// A zero-terminated work string in a buffer with room to spare.
struct Buf {
  char s[300];
  explicit Buf(std::string_view text) {
    // The text must be shorter than 300 bytes to leave room for the terminator. Bytes after it
    // stay '#', so reading past the end brings in visible junk.
    std::memset(s, '#', sizeof s);
    std::memcpy(s, text.data(), text.size());
    s[text.size()] = '\0';
  }
};

TEST(Trim, OnlySpacesAtTheEnds) {
  struct Case {
    const char* in;
    const char* r;
    const char* l;
    const char* both;
  };
  const Case cases[] = {
      {"  a b  ", "  a b", "a b  ", "a b"},   {"   ", "", "", ""},  {"", "", "", ""},
      {"\ta\t ", "\ta\t", "\ta\t ", "\ta\t"}, {"x", "x", "x", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Buf r(c.in), l(c.in), b(c.in);
    EXPECT_STREQ(RTrim(r.s), c.r);
    EXPECT_STREQ(LTrim(l.s), c.l);
    EXPECT_STREQ(Trim(b.s), c.both);
    std::string sr = c.in, sl = c.in, sb = c.in;
    EXPECT_EQ(RTrim(sr), c.r);
    EXPECT_EQ(LTrim(sl), c.l);
    EXPECT_EQ(Trim(sb), c.both);
    EXPECT_EQ(TrimView(c.in), c.both);
    EXPECT_EQ(RTrimView(c.in), c.r);
  }
  EXPECT_EQ(Trim(static_cast<char*>(nullptr)), nullptr);
}

TEST(Pad, FillsTheFieldWithoutTerminator) {
  struct Case {
    std::string in;  // buffer content before the call (may hold NULs)
    std::size_t sz;
    std::string out;  // the first sz + 2 bytes afterwards
  };
  // Text up to the first NUL is kept and spaces fill the rest of the field: "ab" in a field of
  // five gains three, covering the old "xx" behind the NUL. A field with no NUL is already full
  // and stays as it is. Two extra bytes are compared to catch writing past the field.
  const Case cases[] = {
      {std::string("\0###", 4), 4, std::string("    ##", 6)},
      {std::string("ab\0#####", 8), 5, std::string("ab   ##", 7)},
      {"abcd######", 4, "abcd##"},
      {"abcdef####", 4, "abcdef"},
      {std::string("ab\0xx####", 9), 5, std::string("ab   ##", 7)},
  };
  for (const auto& c : cases) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    std::memcpy(buf, c.in.data(), c.in.size());
    EXPECT_EQ(Pad(buf, c.sz), buf);
    EXPECT_EQ(std::string(buf, c.sz + 2), c.out);
  }
  EXPECT_EQ(PadCopy("ab", 4), "ab  ");
  EXPECT_EQ(PadCopy("abcdef", 4), "abcd");
}

TEST(CaseAndCleanup, HighBytesAndPunctuation) {
  Buf up("abc Zy9\xe9\x80-");
  EXPECT_STREQ(ToUpper(up.s), "ABC ZY9\xe9\x80-");
  EXPECT_EQ(ToUpper(static_cast<char*>(nullptr)), nullptr);

  Buf sp(" a b  c ");
  EXPECT_STREQ(RemoveSpaces(sp.s), "abc");

  // Punctuation turns into a space one for one, which keeps the length; CleanupAll below deletes
  // it instead, so "John's" ends as JOHNS.
  Buf punct("St. John's-Rd\xe9!");
  EXPECT_STREQ(RemovePunctuation(punct.s), "St  John s Rd  ");
  EXPECT_EQ(std::strlen(punct.s), std::strlen("St. John's-Rd\xe9!"));

  // Dropping the hyphen from "A - B" leaves two spaces, which collapse to one, so spaces have to
  // be merged across removed characters. Spaces at the ends are merged as well but not trimmed.
  const std::pair<const char*, const char*> cleanups[] = {
      {"St. John's  Road", "ST JOHNS ROAD"},
      {"A - B", "A B"},
      {" a  b ", " A B "},
      {"caf\xe9 au lait", "CAF AU LAIT"},
      {"A\t B", "A B"},
      {"12a-14b", "12A14B"},
      {"   ", " "},
      {"", ""},
      {"-,.", ""},
  };
  for (const auto& [in, out] : cleanups) {
    SCOPED_TRACE(in);
    Buf b(in);
    EXPECT_STREQ(CleanupAll(b.s), out);
    std::string s = in;
    EXPECT_EQ(CleanupAll(s), out);
  }
  std::string s = "ab c\xff";
  EXPECT_EQ(ToUpper(s), "AB C\xff");
  EXPECT_EQ(RemoveSpaces(s), "ABC\xff");
  EXPECT_EQ(RemovePunctuation(s), "ABC ");
}

TEST(LeadingNumber, SplitsNumberAndRest) {
  struct Case {
    const char* in;
    const char* num;
    const char* rest;
    houseNumberType type;
  };
  // The number takes the leading digits and at most one letter directly after them; with two
  // letters, as in "7AB HOUSE", they go to the rest although the type is still alpha. A '-', '/',
  // ',' or ':' followed by more digits makes a range. A leading space means no number, so input
  // has to be trimmed beforehand for one to be found.
  const Case cases[] = {
      {"12 HIGH ST", "12", "HIGH ST", houseNumberIsDigit},
      {"12A HIGH ST", "12A", "HIGH ST", houseNumberIsAlpha},
      {"12-14 HIGH ST", "12-14", "HIGH ST", houseNumberIsRange},
      {"12A-12B", "12A-12B", "", houseNumberIsRange},
      {"7AB HOUSE", "7", "AB HOUSE", houseNumberIsAlpha},
      {"12/14 HIGH", "12/14", "HIGH", houseNumberIsRange},
      {"2B/4", "2B/4", "", houseNumberIsRange},
      {"3,5 THE ROW", "3,5", "THE ROW", houseNumberIsRange},
      {"10:12", "10:12", "", houseNumberIsRange},
      {"5A", "5A", "", houseNumberIsAlpha},
      {"5 A", "5", "A", houseNumberIsDigit},
      {"42", "42", "", houseNumberIsDigit},
      {"HIGH ST", "", "HIGH ST", noHouseNumber},
      {" 12 HIGH ST", "", " 12 HIGH ST", noHouseNumber},
      {"", "", "", noHouseNumber},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    char num[256] = "junk";
    char rest[256] = "junk";
    houseNumberType type = houseNumberIsRange;
    EXPECT_EQ(GetLeadingNumber(num, rest, c.in, &type), num);
    EXPECT_STREQ(num, c.num);
    EXPECT_STREQ(rest, c.rest);
    EXPECT_EQ(type, c.type);

    const LeadingNumber ln = GetLeadingNumber(std::string_view(c.in));
    EXPECT_FALSE(ln.ordinal);
    EXPECT_EQ(ln.num, c.num);
    EXPECT_EQ(ln.rest, c.rest);
    EXPECT_EQ(ln.type, c.type);
  }
}

// An ordinal such as 1ST is not split as a house number. The buffer form signals it by null, with
// num emptied and rest not written, so rest must not be used then; the other form sets a flag.
TEST(LeadingNumber, OrdinalsReturnNull) {
  for (const char* in : {"1ST FLOOR", "22ND AVENUE", "3RD", "14TH STREET", "1-3RD"}) {
    SCOPED_TRACE(in);
    char num[256] = "junk";
    char rest[256] = "untouched";
    houseNumberType type = noHouseNumber;
    EXPECT_EQ(GetLeadingNumber(num, rest, in, &type), nullptr);
    EXPECT_STREQ(num, "");
    EXPECT_STREQ(rest, "untouched");
    EXPECT_TRUE(GetLeadingNumber(std::string_view(in)).ordinal);
  }
}

TEST(LeadingNumber, RestMayShareTheInputAndOutputsAreBounded) {
  char buf[256] = "12A-14 ROSE COURT";
  char num[256];
  houseNumberType type = noHouseNumber;
  // Here rest is written over the input, which works only if the number has been read before rest
  // is stored.
  ASSERT_NE(GetLeadingNumber(num, buf, buf, &type), nullptr);
  EXPECT_STREQ(num, "12A-14");
  EXPECT_STREQ(buf, "ROSE COURT");
  EXPECT_EQ(type, houseNumberIsRange);

  // Small output buffers are cut, never overrun.
  char smallNum[4];
  char smallRest[5];
  std::memset(smallNum, '#', sizeof smallNum);
  // Cutting num to three digits does not shift the split: rest still begins after the full 123456.
  // Null is accepted for the type.
  ASSERT_NE(
      GetLeadingNumber(smallNum, sizeof smallNum, smallRest, sizeof smallRest, "123456 LONG STREET", nullptr),
      nullptr);
  EXPECT_STREQ(smallNum, "123");
  EXPECT_STREQ(smallRest, "LONG");

  // Input is read as at most 255 characters.
  const std::string digits(400, '7');
  char bigNum[300];
  char bigRest[300];
  ASSERT_NE(GetLeadingNumber(bigNum, sizeof bigNum, bigRest, sizeof bigRest, digits.c_str(), &type), nullptr);
  EXPECT_EQ(std::strlen(bigNum), kMaxWorkText);
  EXPECT_STREQ(bigRest, "");
  EXPECT_EQ(GetLeadingNumber(std::string_view(digits)).num.size(), kMaxWorkText);

  // A null input is an empty text.
  EXPECT_EQ(GetLeadingNumber(bigNum, sizeof bigNum, bigRest, sizeof bigRest, nullptr, &type), bigNum);
  EXPECT_EQ(type, noHouseNumber);
}

std::string Cap(std::string s) {
  Capitalise(s.data(), s.size());
  return s;
}

TEST(Capitalise, DisplayCase) {
  // Casing depends on neighbours: a letter after a digit stays lower (2A gives 2a), the letter
  // after an apostrophe is raised in O'NEILL but not in JOHN'S, and small words such as OF and IN
  // are lowered between spaces or hyphens. Special words need their own limits, so BBC matches but
  // BBCX does not.
  const std::pair<const char*, const char*> cases[] = {
      {"CHURCH OF ENGLAND", "Church of England"},
      {"NEWCASTLE UPON TYNE", "Newcastle upon Tyne"},
      {"STRATFORD UPON AVON", "Stratford upon Avon"},
      {"BARROW-IN-FURNESS", "Barrow-in-Furness"},
      {"STOCKTON-ON-TEES", "Stockton-on-Tees"},
      {"SMITH-JONES", "Smith-Jones"},
      {"PO BOX 12", "PO Box 12"},
      {"BFPO 105", "BFPO 105"},
      {"ACME (UK) PLC", "Acme (UK) PLC"},
      {"KING HENRY VIII", "King Henry VIII"},
      {"FLAT 2A", "Flat 2a"},
      {"1 THE GREEN", "1 The Green"},
      {"MCDONALD", "McDonald"},
      {"MCDONALD'S", "McDonald's"},
      {"ST JOHN'S", "St John's"},
      {"O'NEILL", "O'Neill"},
      {"high street", "High Street"},
      {"ST. ALBANS", "St. Albans"},
      {"A/B,C.D", "A/B,C.D"},
      {"DIY STORE", "DIY Store"},
      {"TSB BANK", "TSB Bank"},
      {"BBC", "BBC"},
      {"BBC NEWS", "BBC News"},
      {"BBCX", "Bbcx"},
      {"ACME UK LTD", "Acme UK Ltd"},
      {"ACME (GB)", "Acme (GB)"},
      {"SMITH LLP", "Smith LLP"},
      {"HENRY VI HOUSE", "Henry VI House"},
      {"GEORGE IV COURT", "George IV Court"},
      {"POPE PIUS IX HALL", "Pope Pius IX Hall"},
      {"HENRY VII", "Henry VII"},
      {"HENRY III", "Henry III"},
      {"HENRY II", "Henry II"},
      {"ANGLIA TV", "Anglia TV"},
      {"TV HOUSE", "TV House"},
      {"ROSE & CROWN", "Rose & Crown"},
      {"LORD OF THE MANOR TERRACE", "Lord of the Manor Terrace"},
      {"KINGSTON UPON HULL", "Kingston upon Hull"},
      {"SOUTH-WEST END", "South-West End"},
      {"1ST AVENUE", "1st Avenue"},
      {"NORTHERN GAS (GB) LTD", "Northern Gas (GB) Ltd"},
      {"TSB BANK PLC", "TSB Bank PLC"},
      {"PO BOX SERVICES LTD", "PO Box Services Ltd"},
      {"THE TV CENTRE", "The TV Centre"},
      {"CHARLES II COURT", "Charles II Court"},
      {"SMITH & JONES LLP", "Smith & Jones LLP"},
      {"APARTMENT 12B", "Apartment 12b"},
      {"MCKENZIE HOUSE", "McKenzie House"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(Cap(in), out);
    std::string s = in;
    EXPECT_EQ(Capitalise(s), out);
  }
}

TEST(Capitalise, SmallWordsNearTheEndOfTheField) {
  // The small-word rule needs the leading space before position size - 5.
  EXPECT_EQ(Cap("A OF B"), "A Of B");
  // With seven characters the limit is 2 and the space before OF, at position 1, lies below it. In
  // the six-character field above the limit is 1, so the word keeps its capital.
  EXPECT_EQ(Cap("A OF B "), "A of B ");
  EXPECT_EQ(Cap("X THE "), "X The ");
  EXPECT_EQ(Cap("X THE Y"), "X the Y");
  // A field padded with spaces: padding is kept, so is the small word.
  EXPECT_EQ(Cap("ISLE OF MAN    "), "Isle of Man    ");
  // Small words inside a GB / UK fix-up need the trailing space of the field.
  EXPECT_EQ(Cap("ACME GB"), "Acme Gb");
  EXPECT_EQ(Cap("ACME GB   "), "Acme GB   ");
}

TEST(Capitalise, FieldBoundsAndNuls) {
  // Stops at a NUL and NUL-fills the rest of the field; bytes past the field stay.
  char f[10];
  std::memcpy(f, "ABC\0XYZ###", 10);
  // The size covers "ABC", the NUL and "XYZ"; the last four of these bytes are cleared, so text
  // behind the first NUL does not survive.
  Capitalise(f, 7);
  EXPECT_EQ(std::string(f, 10), std::string("Abc\0\0\0\0###", 10));

  // An unterminated field is read only up to its size.
  char g[8];
  std::memcpy(g, "HIGH STZ", 8);
  Capitalise(g, 7);
  EXPECT_EQ(std::string(g, 8), "High StZ");

  // Only the first 255 characters of a longer field are rewritten.
  std::string big(300, 'A');
  Capitalise(big.data(), big.size());
  EXPECT_EQ(big, "A" + std::string(254, 'a') + std::string(45, 'A'));

  // Apostrophe at the very end.
  EXPECT_EQ(Cap("JOHN'"), "John'");
  EXPECT_EQ(Capitalise(static_cast<char*>(nullptr), 4), nullptr);
}

TEST(Capitalise, SpecialsTableReplacesFirstOccurrences) {
  // Input is already in mixed case here, the form the rules look for. The second Plc in its row
  // stays, while both Iii in the Henry row change. Uk has to stand between spaces or in brackets,
  // hence the lone word is left.
  const std::pair<const char*, const char*> cases[] = {
      {"Po Box 5", "PO Box 5"},
      {"Bfpo 1 Diy ", "BFPO 1 Diy "},  // only the first prefix rule
      {"A (Uk) B (Uk)", "A (UK) B (Uk)"},
      {"A Uk B (Uk)", "A UK B (Uk)"},  // " Uk " found, so "(Uk)" stays
      {"Uk", "Uk"},
      {"X Plc Y Plc", "X PLC Y Plc"},
      {"Henry Iii And Iii", "Henry III And III"},
      {"A Tv B Tv", "A TV B Tv"},
      {"Tv B", "TV B"},
      {"Bbc", "BBC"},
      {"Bbcx", "Bbcx"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    Buf b(in);
    adjustForSpecials(b.s);
    EXPECT_STREQ(b.s, out);
  }
}

TEST(CopyText, BoundedAndTerminated) {
  char d[4];
  // The count excludes the terminator: a four-byte target keeps three characters, and copying also
  // ends at a NUL inside the source.
  EXPECT_EQ(CopyText(d, "abcdef"), 3u);
  EXPECT_STREQ(d, "abc");
  EXPECT_EQ(CopyText(d, std::string_view("a\0b", 3)), 1u);
  EXPECT_STREQ(d, "a");
  EXPECT_EQ(CopyText(d, 0, "x"), 0u);
  EXPECT_EQ(BoundedLength("abcdef", 4), 4u);
  EXPECT_EQ(BoundedLength(nullptr, 4), 0u);
}

}  // namespace
}  // namespace qen
