// Lookup text as people type it.
#include "app/query.h"

#include <gtest/gtest.h>

namespace {

using qen::app::ClassifyLookup;
using qen::app::QueryKind;

// The filter may stand on either side of the comma, but a comma alone does not make one: "GROVE
// WAY, BIRMINGHAM" has no postcode and stays free text.
TEST(ClassifyLookup, PostcodesOutwardCodesSectorsFiltersAndAddresses) {
  const struct {
    const char* text;
    QueryKind kind;
    const char* postcode;
    const char* filter;
    // The directive is the upper-case letter before '=', or 0 without one. The filter keeps its
    // prefix as typed: "p=rose court" gives 'P' and the filter "p=rose court".
    char directive;
  } cases[] = {
      {"B1 7GD", QueryKind::kPostcode, "B1 7GD", "", 0},
      {"  b1   7gd ", QueryKind::kPostcode, "B1 7GD", "", 0},
      {"b17gd", QueryKind::kPostcode, "B1 7GD", "", 0},
      {"ec1a5zb", QueryKind::kPostcode, "EC1A 5ZB", "", 0},
      {"B1", QueryKind::kOutward, "B1", "", 0},
      {" ab10 ", QueryKind::kOutward, "AB10", "", 0},
      {"B1 7", QueryKind::kSector, "B1 7", "", 0},
      {"ec1a  5", QueryKind::kSector, "EC1A 5", "", 0},
      {"9, B1 7GD", QueryKind::kPostcodeFilter, "B1 7GD", "9", 0},
      {"b1 7gd , flat 2", QueryKind::kPostcodeFilter, "B1 7GD", "flat 2", 0},
      {"O=ACME, B1 7GD", QueryKind::kPostcodeFilter, "B1 7GD", "O=ACME", 'O'},
      {"p=rose court, B1 7GD", QueryKind::kPostcodeFilter, "B1 7GD", "p=rose court", 'P'},
      {"GROVE WAY BIRMINGHAM", QueryKind::kFreeText, "", "", 0},
      {"GROVE WAY, BIRMINGHAM", QueryKind::kFreeText, "", "", 0},
      {"LEEDS", QueryKind::kFreeText, "", "", 0},
      {"10000208", QueryKind::kFreeText, "", "", 0},
  };
  for (const auto& c : cases) {
    const auto q = ClassifyLookup(c.text);
    EXPECT_EQ(q.kind, c.kind) << c.text;
    EXPECT_EQ(q.postcode, c.postcode) << c.text;
    EXPECT_EQ(q.filter, c.filter) << c.text;
    EXPECT_EQ(q.directive, c.directive) << c.text;
    // The input is kept exactly as typed, so "  b1   7gd " keeps its spaces here although its
    // postcode becomes "B1 7GD".
    EXPECT_EQ(q.input, c.text);
  }
}

TEST(NormaliseSpaces, LeadingTrailingAndRepeatedSpaces) {
  // A tab counts as a space, and a run of mixed blanks becomes one space.
  EXPECT_EQ(qen::app::NormaliseSpaces("  a \t b  c "), "a b c");
  EXPECT_EQ(qen::app::NormaliseSpaces("   "), "");
}

}  // namespace
