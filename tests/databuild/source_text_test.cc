/*
 * Table-driven checks of the text helpers: FoldToStored turns source text into plain upper case,
 * NormaliseDate brings dates to YYYYMMDD or refuses them, and IsGssCode and IsPseudoCode test the
 * form of a code. The functions are called directly, with no files or shared state.
 */
#include "databuild/source_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qen::build {
namespace {

TEST(FoldToStored, FoldsAccentedLettersOfUtf8AndWindows1252Text) {
  // The folded flag marks replaced characters, not mere upper-casing, so "High Street" gives
  // false. Some literals are split because a hex escape takes in every hex digit after it: "\x9F"
  // followed directly by "e" would be read as one escape.
  struct Case {
    const char* in;
    const char* out;
    bool folded;
  } cases[] = {
      {"High Street", "HIGH STREET", false},
      {"L\xC3\x94N GOCH", "LON GOCH", true},                   // UTF-8 Ô
      {"Eilean \xC3\xA1 Ch\xC3\xA8o", "EILEAN A CHEO", true},  // á, è
      {"Eilean \xE1 Ch\xE8o", "EILEAN A CHEO", true},          // the same in Windows-1252
      {"T\xC5\xB7 Gwyn", "TY GWYN", true},                     // ŷ (U+0177)
      {"T\xC5\xB5r", "TWR", true},                             // ŵ (U+0175)
      {"\xE1\xBA\x83yn", "WYN", true},                         // ẃ (U+1E83)
      {"\xC3\x86thelred Stra\xC3\x9F"
       "e",
       "AETHELRED STRASSE", true},
      {"\xC5\x92uvre \xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "OEUVRE LODZ", true},
      {"St John\xE2\x80\x99s", "ST JOHN'S", true},  // ’
      {"St John\x92s", "ST JOHN'S", true},          // ’ in Windows-1252
      {"A\xE2\x80\x93"
       "B",
       "A-B", true},  // en dash
      {"A\xC2\xA0"
       "B",
       "A B", true},  // no-break space
      {"\xE2\x82\xAC"
       "5",
       "\xE2\x82\xAC"
       "5",
       false},  // € has no plain form
      {"caf\xC3", "CAFA", true},
      {"\xE2\x82", "A'",
       true},  // a sequence cut short at the end                                 // a lone byte: Windows-1252 Ã
  };
  for (const auto& c : cases) {
    // Reset for each case so a true left by the previous one cannot pass for a result.
    bool folded = false;
    EXPECT_EQ(FoldToStored(c.in, &folded), c.out) << c.in;
    EXPECT_EQ(folded, c.folded) << c.in;
  }
}

TEST(FoldToStored, ALoneWindows1252ByteBecomesItsLetter) {
  // In UTF-8, E9 opens a three-byte sequence; with nothing after it, the byte is read as
  // Windows-1252.
  EXPECT_EQ(FoldToStored("caf\xE9"), "CAFE");
  EXPECT_EQ(FoldToStored("\xC3\x28"), "A(");  // not UTF-8: Ã then "("
}

// Blank input is accepted and gives an empty string, which differs from a refusal. Day comes
// before month when the year is last, so 9/2/2026 gives 20260209. Both separators must match, the
// year needs four digits, and the day must exist: 29 February passes in 2024 but not in 2026.
TEST(NormaliseDate, TakesTheCommonFormsAndRefusesOthers) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"", ""},
      {"  ", ""},
      {"20260219", "20260219"},
      {"2026-02-19", "20260219"},
      {"2026/02/19", "20260219"},
      {"19/02/2026", "20260219"},
      {"19-02-2026", "20260219"},
      {"19.02.2026", "20260219"},
      {"9/2/2026", "20260209"},
      {"2026-02-19T10:30:00", "20260219"},
      {"19/02/2026 00:00", "20260219"},
      {"29/02/2024", "20240229"},
      {"29/02/2026", nullptr},
      {"31/04/2026", nullptr},
      {"2026-13-01", nullptr},
      {"19/02/26", nullptr},
      {"2026-02", nullptr},
      {"2026-02/19", nullptr},
      {"20261319", nullptr},
      {"yesterday", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = NormaliseDate(c.in);
    if (c.out) {
      // An ASSERT, because the next line dereferences the optional.
      ASSERT_TRUE(got.has_value()) << c.in;
      EXPECT_EQ(*got, c.out) << c.in;
    } else {
      EXPECT_FALSE(got.has_value()) << c.in << " gave " << got.value_or("");
    }
  }
}

TEST(GssCode, NineCharactersALetterAndDigits) {
  EXPECT_TRUE(IsGssCode("E05011111"));
  EXPECT_FALSE(IsGssCode("e05011111"));
  EXPECT_FALSE(IsGssCode("00QAAG"));
  EXPECT_FALSE(IsGssCode("E0501111X"));
  // Eight nines must follow the letter; a last digit of 8 is enough to fail.
  EXPECT_TRUE(IsPseudoCode("E99999999"));
  EXPECT_TRUE(IsPseudoCode("L99999999"));
  EXPECT_FALSE(IsPseudoCode("E99999998"));
}

}  // namespace
}  // namespace qen::build
