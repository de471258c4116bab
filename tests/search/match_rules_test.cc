/*
 * Tests the rules that decide whether an address satisfies a search. The verdict tests queue terms
 * with InitSC in a SearchFixture, set typesGot by hand in place of an index lookup, fill
 * space-padded location and address records, and pass it all to checkAddressMatch. The later tests
 * call the comparisons for one field, for building noise, for BFPO numbers and for house numbers
 * directly, so a wrong verdict can be narrowed down to one of them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "search/match_rules.h"
#include "search/search_setup.h"
#include "search/search_state_fixture.h"
#include "text/fields.h"
#include "text/strutil.h"

namespace qen {
namespace {

using setuptest::SearchFixture;

// One search field's term: the criterion as typed, the kinds of field it
// is looked for in, and the kinds the index found it under (what the lookup
// would leave in typesGot).
struct Term {
  const char* criterion;
  std::uint32_t types;
  CleanupFunction cleanup;
  std::uint32_t typesGot;
};

// The address half of a row. A member left out is blank, so a row names just the fields its rule
// looks at.
struct Address {
  const char* number = "";
  const char* sub = "";
  const char* building = "";
  const char* org = "";
  const char* dept = "";
  const char* justBuilt = "";
};

// The location half of a row. Unlike Address, the defaults describe a filled-in place: {} means
// High Street in Leeds, and a row that needs a blank field has to say so, as {.town = ""} does.
struct Location {
  const char* street = "HIGH STREET";
  const char* depStreet = "";
  const char* depLoc = "HEADINGLEY";
  const char* dblDepLoc = "FAR HEADINGLEY";
  const char* town = "LEEDS";
  const char* county = "WEST YORKSHIRE";
  const char* countyAbbr = "W YORKS";
};

struct RuleCase {
  const char* what;
  std::vector<Term> terms;  // one search field each, created in this order
  Address addr;
  Location loc;
  bool verdict;
  // Placed last so that rows without a date criterion can leave it out.
  const char* justBuilt = "";  // the just-built criterion
};

// Single bits of the masks in Term. types may hold several, as 0x18 is 0x10 and kStreet, or 0x6 is
// 0x4 and kBuilding; where typesGot isn't 0 it is one bit out of types. The locality and county
// rows write their bits as numbers: 0x460 with 0x20 or 0x40 got, 0x300 with 0x200 got.
constexpr std::uint32_t kStreet = 0x8, kOrg = 0x1, kBuilding = 0x2, kTown = 0x80;

// The width comes from the array type, so it can't drift from the record's layout; a plain pointer
// would not compile here.
template <std::size_t N>
void capitalise(char (&f)[N]) {
  Capitalise(f, N);
}

// The verdict on the address as the index stores it (upper case) and as it
// is displayed: both must be the same.
void expectVerdict(const RuleCase& c) {
  for (bool display : {false, true}) {
    // A new fixture for each pass, so the terms of the first pass don't pile up in the second.
    SearchFixture f;
    // Counting up gives each term a field number of its own, which makes them separate conditions
    // that must hold together. Terms sharing a number are alternatives; see
    // BuildingReadingsAreAlternatives.
    std::int16_t fieldNo = 1;
    for (const Term& t : c.terms) {
      const matchType r = InitSC(t.criterion, fieldNo++, 60, t.types, t.cleanup, true, false, f.dst);
      // A failed ASSERT leaves this function only, so the remaining rows of the table still run.
      ASSERT_NE(r, NOMATCH) << c.what;
      // head() is read only once a term exists. A term flagged nonblank, or one reported as BLANK,
      // keeps the typesGot that InitSC left, since the row's value describes a text lookup.
      if (f.terms() > 0 && !f.head().nonblank && r != BLANK) f.head().typesGot = t.typesGot;
    }
    SetField(f.criteria().JustBuilt, c.justBuilt);

    PcLocRecInternal r;
    // The records hold fixed-width fields padded with spaces, so the fill has to come before the
    // SetField calls; a field no row sets then reads as blank.
    std::memset(&r, ' ', sizeof r);
    SetField(r.Street, c.loc.street);
    SetField(r.DepStreet, c.loc.depStreet);
    SetField(r.DepLoc, c.loc.depLoc);
    SetField(r.DblDepLoc, c.loc.dblDepLoc);
    SetField(r.Town, c.loc.town);
    SetField(r.County, c.loc.county);
    SetField(r.CountyAbbr, c.loc.countyAbbr);
    PcAddrRecInternal a;
    std::memset(&a, ' ', sizeof a);
    SetField(a.Number, c.addr.number);
    SetField(a.SubBuilding, c.addr.sub);
    SetField(a.Building, c.addr.building);
    SetField(a.Organisation, c.addr.org);
    SetField(a.Department, c.addr.dept);
    SetField(a.JustBuilt, c.addr.justBuilt);
    // Only the text fields change case. Number, JustBuilt and CountyAbbr are the same in both
    // passes.
    if (display) {
      capitalise(r.Street);
      capitalise(r.DepStreet);
      capitalise(r.DepLoc);
      capitalise(r.DblDepLoc);
      capitalise(r.Town);
      capitalise(r.County);
      capitalise(a.SubBuilding);
      capitalise(a.Building);
      capitalise(a.Organisation);
      capitalise(a.Department);
    }
    EXPECT_EQ(checkAddressMatch(r, a, f.dst), c.verdict)
        << c.what << (display ? " (display case)" : " (stored case)");
  }
}

// A row reads: name, terms, address, location, verdict and, for dates, the just-built criterion.
// For example, "number 14 on High Street" pairs the term "12 HIGH ST" with house number 14 on the
// default street: the street agrees, the number doesn't, so the verdict is false.
TEST(MatchRules, Verdicts) {
  const Term street12{"12 HIGH ST", 0x18, CleanupStrFn, kStreet};
  const Term range12to14{"12-14 HIGH ST", 0x18, CleanupStrFn, kStreet};
  // typesGot 0 stands for a lookup that found the text under no kind of field, so these rows turn
  // on the numbers.
  const Term building12a{"12A", 0x6, CleanupBuildingFn, 0};
  // A range names its two ends, not the numbers between them: 12 and 14 match, 13 does not.
  const Term range{"12-14", 0x6, CleanupBuildingFn, 0};
  // Just the street differs from the default. The numbers in the rows that use it do fit their
  // terms, so a false verdict there shows that the street was checked too.
  const Location lowRoad{.street = "LOW ROAD"};
  // Some rows are worth tracing. In "BFPO" the town term YORK fails against LEEDS, yet the verdict
  // is true because the BFPO number in the street decides. A month range runs to the end of its
  // last month: "201902-201903" takes in 20190331, while 20190401 is outside. A criterion too
  // short to be a year, "201", matches no address. A leading + looks at the field with its spaces
  // and a leading * without them, which is why "*adway" finds "MILL BROAD WAY".
  const RuleCase cases[] = {
      {"no terms", {}, {}, {}, true},
      // House numbers with a street.
      {"number 12 on High Street", {street12}, {.number = "12"}, {}, true},
      {"number 14 on High Street", {street12}, {.number = "14"}, {}, false},
      {"number 12 in the building text", {street12}, {.building = "12"}, {}, true},
      {"number 12 on another street", {street12}, {.number = "12"}, lowRoad, false},
      // A number with a letter uses up the building text.
      {"building 12A", {building12a}, {.building = "12A"}, {}, true},
      {"building 12", {building12a}, {.building = "12"}, {}, false},
      {"building 12A ROSE COURT", {building12a}, {.building = "12A ROSE COURT"}, {}, true},
      {"sub-building 12A", {building12a}, {.sub = "12A", .building = "ROSE COURT"}, {}, true},
      // A range finds the addresses numbered at either end.
      {"range, number 12", {range}, {.number = "12"}, {}, true},
      {"range, number 13", {range}, {.number = "13"}, {}, false},
      {"range, number 14", {range}, {.number = "14"}, {}, true},
      {"range, building 12-14", {range}, {.building = "12-14"}, {}, true},
      {"range, flat 14", {range}, {.sub = "FLAT 14"}, {}, true},
      {"range with street, 12", {range12to14}, {.number = "12"}, {}, true},
      {"range with street, 13", {range12to14}, {.number = "13"}, {}, false},
      {"range with street, 14 elsewhere", {range12to14}, {.number = "14"}, lowRoad, false},
      // Organisations: prefix, department, sound.
      {"SMITH prefix", {{"SMITH", 0x1, CleanupOrgFn, kOrg}}, {.org = "SMITH AND SONS LTD"}, {}, true},
      {"SMITH not JONES", {{"SMITH", 0x1, CleanupOrgFn, kOrg}}, {.org = "JONES"}, {}, false},
      {"SMITH department", {{"SMITH", 0x1, CleanupOrgFn, kOrg}}, {.org = "JONES", .dept = "SMITH"}, {}, true},
      {"$SMYTH sounds like SMITH", {{"$SMYTH", 0x1, CleanupOrgFn, kOrg}}, {.org = "SMITH"}, {}, true},
      {"SMYTH is no prefix of SMITH", {{"SMYTH", 0x1, CleanupOrgFn, kOrg}}, {.org = "SMITH"}, {}, false},
      // A leading THE is dropped when the field does not start with it.
      {"THE OLD town", {{"THE OLD", 0x80, CleanupAllFn, kTown}}, {}, {.town = "OLD MILL"}, true},
      // Non-blank, exact, substring terms.
      {"non-blank town", {{"*", 0x80, CleanupAllFn, kTown}}, {}, {}, true},
      {"non-blank town, blank", {{"*", 0x80, CleanupAllFn, kTown}}, {}, {.town = ""}, false},
      {"exact town", {{"Leeds^", 0x80, CleanupAllFn, kTown}}, {}, {}, true},
      {"exact town, longer", {{"Leeds^", 0x80, CleanupAllFn, kTown}}, {}, {.town = "LEEDS NORTH"}, false},
      {"contains, spaces ignored",
       {{"*adway*", 0x18, CleanupStrFn, kStreet}},
       {},
       {.street = "MILL BROADWAY"},
       true},
      {"contains, not there", {{"*adway*", 0x18, CleanupStrFn, kStreet}}, {}, {}, false},
      {"contains", {{"+BROAD+", 0x18, CleanupStrFn, kStreet}}, {}, {.street = "THE BROADWAY"}, true},
      {"ends with", {{"+WAY", 0x18, CleanupStrFn, kStreet}}, {}, {.street = "BROADWAY"}, true},
      {"ends with, starts only", {{"+WAY", 0x18, CleanupStrFn, kStreet}}, {}, {.street = "WAYSIDE"}, false},
      {"ends with, in the middle",
       {{"+BROAD", 0x18, CleanupStrFn, kStreet}},
       {},
       {.street = "THE BROAD WAY"},
       false},
      {"ends with, last word",
       {{"+WAY", 0x18, CleanupStrFn, kStreet}},
       {},
       {.street = "THE BROAD WAY"},
       true},
      {"ends with, spaces ignored",
       {{"*adway", 0x18, CleanupStrFn, kStreet}},
       {},
       {.street = "MILL BROAD WAY"},
       true},
      {"ends with, spaces ignored, in the middle",
       {{"*broad", 0x18, CleanupStrFn, kStreet}},
       {},
       {.street = "MILL BROADWAY"},
       false},
      // Building noise alone.
      {"noise FLAT 2", {{"FLAT 2", 0x6, CleanupBuildingFn, 0}}, {.sub = "FLAT 2"}, {}, true},
      {"noise FLAT 2, flat 3", {{"FLAT 2", 0x6, CleanupBuildingFn, 0}}, {.sub = "FLAT 3"}, {}, false},
      // Building texts.
      {"building", {{"Rose Court", 0x6, CleanupBuildingFn, kBuilding}}, {.building = "ROSE COURT"}, {}, true},
      {"building after flat words",
       {{"Rose Court", 0x6, CleanupBuildingFn, kBuilding}},
       {.building = "FLAT 2 ROSE COURT"},
       {},
       true},
      {"building in the sub-building",
       {{"Rose Court", 0x6, CleanupBuildingFn, kBuilding}},
       {.sub = "ROSE COURT"},
       {},
       true},
      {"other building",
       {{"Rose Court", 0x6, CleanupBuildingFn, kBuilding}},
       {.building = "MILL HOUSE"},
       {},
       false},
      // Localities and counties.
      {"dependent locality", {{"HEAD", 0x460, CleanupAllFn, 0x20}}, {}, {}, true},
      {"double dependent locality", {{"FAR", 0x460, CleanupAllFn, 0x40}}, {}, {}, true},
      {"county abbreviation", {{"W YORKS", 0x300, CleanupAllFn, 0x200}}, {}, {}, true},
      // Every field must be satisfied.
      {"street and town",
       {{"HIGH ST", 0x18, CleanupStrFn, kStreet}, {"LEEDS", 0x80, CleanupAllFn, kTown}},
       {},
       {},
       true},
      {"street and other town",
       {{"HIGH ST", 0x18, CleanupStrFn, kStreet}, {"YORK", 0x80, CleanupAllFn, kTown}},
       {},
       {},
       false},
      // A BFPO number decides by the street alone.
      {"BFPO",
       {{"YORK", 0x80, CleanupAllFn, kTown}, {"BFPO 123", 0x18, CleanupStrFn, kStreet}},
       {},
       {.street = "BFPO 123"},
       true},
      {"BFPO other number", {{"BFPO 123", 0x18, CleanupStrFn, kStreet}}, {}, {.street = "BFPO 124"}, false},
      // Just-built dates.
      {"built in 2019", {}, {.justBuilt = "20190615"}, {}, true, "2019"},
      {"built in 2020", {}, {.justBuilt = "20200101"}, {}, false, "2019"},
      {"not newly built", {}, {}, {}, false, "2019"},
      {"built at all", {}, {.justBuilt = "20000101"}, {}, true, "*"},
      {"not built at all", {}, {}, {}, false, "*"},
      {"built by month range", {}, {.justBuilt = "20190331"}, {}, true, "201902-201903"},
      {"built after month range", {}, {.justBuilt = "20190401"}, {}, false, "201902 - 201903"},
      {"day range", {}, {.justBuilt = "20190305"}, {}, true, "20190301-20190305"},
      {"bad date", {}, {.justBuilt = "20190305"}, {}, false, "201"},
  };
  for (const RuleCase& c : cases) expectVerdict(c);
}

// The two readings of a building criterion are alternatives of one field.
TEST(MatchRules, BuildingReadingsAreAlternatives) {
  // HOUSE fits the first reading but is too short for FIRSTHOUSE, so its true verdict shows that
  // one reading is enough. BARN fits neither, which shows that the field still has to be
  // satisfied.
  for (const auto& [building, verdict] :
       {std::pair{"FIRST HOUSE", true}, std::pair{"HOUSE", true}, std::pair{"BARN", false}}) {
    SearchFixture f;
    // The field number 8, the same in both calls, is what makes the two terms alternatives; with
    // different numbers both would have to hold.
    InitSC("FIRST HOUSE", 8, 60, 0x6, CleanupBuildingFn, true, false, f.dst);  // HOUSE
    // Set straight after each InitSC, because head() then gives the term just added; after the
    // second call it no longer gives this one.
    f.head().typesGot = kBuilding;
    InitSC("FIRST HOUSE", 8, 60, 0x6, CleanupBuilding2Fn, false, false, f.dst);  // FIRSTHOUSE
    f.head().typesGot = kBuilding;
    PcLocRecInternal r;
    std::memset(&r, ' ', sizeof r);
    PcAddrRecInternal a;
    std::memset(&a, ' ', sizeof a);
    SetField(a.Building, building);
    EXPECT_EQ(checkAddressMatch(r, a, f.dst), verdict) << building;
  }
}

// The field is given as stored and the term as already cleaned, without spaces or apostrophes.
// checkMatch cleans the field with the same function before comparing, so "BISHOP'S STORTFORD" can
// equal "BISHOPSSTORTFORD".
TEST(MatchRules, FieldComparisons) {
  struct Case {
    const char* field;
    const char* term;
    CleanupFunction cleanup;
    // metaphoneOnly compares by sound; exact wants the whole field instead of a beginning.
    bool metaphoneOnly, exact;
    bool result;
  };
  // THEOLD matches "THE OLD MILL" as it stands, and "OLD MILL" after losing its THE. BISHOPS is a
  // beginning of BISHOPSSTORTFORD, so it passes without exact and fails with it. PHILIP and FILIP
  // sound alike, but P and F differ as first letters. A field that is blank or empty matches no
  // term.
  const Case cases[] = {
      {"SMITH AND SONS LTD", "SMITH", CleanupOrgFn, false, false, true},
      {"OLD MILL", "THEOLD", CleanupAllFn, false, false, true},
      {"THE OLD MILL", "THEOLD", CleanupAllFn, false, false, true},
      {"BISHOP'S STORTFORD", "BISHOPSSTORTFORD", CleanupAllFn, false, true, true},
      {"BISHOP'S STORTFORD", "BISHOPS", CleanupAllFn, false, true, false},
      {"BISHOP'S STORTFORD", "BISHOPS", CleanupAllFn, false, false, true},
      // Sounds alike, but the first letters must agree.
      {"PHILIP HOUSE", "FILIP", CleanupAllFn, true, false, false},
      {"         ", "A", CleanupAllFn, false, false, false},
      {"", "A", CleanupAllFn, false, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(checkMatch(c.field, 60, c.term, c.cleanup, c.metaphoneOnly, false, 0, c.exact), c.result)
        << c.field << " / " << c.term;
  // With the non-blank flag the term is empty and the field alone decides. Its first character
  // settles it: a field that starts with a space counts as blank, even with an X after it.
  EXPECT_TRUE(checkMatch("X", 60, "", CleanupAllFn, false, true, 0, false));
  EXPECT_FALSE(checkMatch(" X", 60, "", CleanupAllFn, false, true, 0, false));
}

// The substring kinds of a term: 1 contains, 2 contains with the field's
// spaces removed, 3 ends with, 4 ends with with the field's spaces removed.
// Kinds 1 and 3 see the field between two spaces, so a term can hold whole
// words; the field is read to its width (less one for kinds 1 and 3).
TEST(MatchRules, SubstringKinds) {
  struct Case {
    const char* field;
    std::size_t width;
    const char* term;
    int kind;
    bool result;
  };
  // For kind 3 the field reads " MILL LANE FARM ", so "FARM " is at its end but "FARM" is not. For
  // kinds 2 and 4 it reads MILLLANEFARM, and a term that keeps a space of its own, such as "LANE
  // FARM", can't be found in it. With width 9, kinds 1 and 3 read eight characters, "MILL LAN", so
  // "LAN " ends the padded field; kind 4 reads all nine and finds LANE at the end.
  const Case cases[] = {
      {"MILL LANE FARM", 60, "LANE", 1, true},
      {"MILL LANE FARM", 60, " MILL ", 1, true},
      {"MILL LANE FARM", 60, " FARM ", 1, true},
      {"MILL LANE FARM", 60, " LAN ", 1, false},
      {"MILL LANE FARM", 60, "LANEFARM", 1, false},
      {"MILL LANE FARM", 60, "LANEFARM", 2, true},
      {"MILL LANE FARM", 60, "MILLLANE", 2, true},
      {"MILL LANE FARM", 60, "LANE FARM", 2, false},
      {"MILL LANE FARM", 60, "BARN", 2, false},
      {"MILL LANE FARM", 60, "FARM ", 3, true},
      {"MILL LANE FARM", 60, " LANE FARM ", 3, true},
      {"MILL LANE FARM", 60, "LANE ", 3, false},
      {"MILL LANE FARM", 60, " MILL ", 3, false},
      {"MILL LANE FARM", 60, "FARM", 3, false},
      {"MILL LANE FARM", 60, "LANEFARM", 3, false},
      {"FARM", 60, " FARM ", 3, true},
      {"OLD FARMHOUSE", 60, "FARM ", 3, false},
      {"MILL LANE FARM", 60, "LANEFARM", 4, true},
      {"MILL LANE FARM", 60, "FARM", 4, true},
      {"MILL LANE FARM", 60, "MILLLANE", 4, false},
      {"MILL LANE FARM", 60, "LANE", 4, false},
      {"MILL LANE FARM", 60, "FARM ", 4, false},
      // Either case, in the field and in the term.
      {"Mill Lane Farm", 60, "FARM ", 3, true},
      {"MILL LANE FARM", 60, "lane", 1, true},
      {"Mill Lane Farm", 60, "lanefarm", 4, true},
      // The width: kinds 1 and 3 read width - 1 characters, 2 and 4 width.
      {"MILL LANE FARM", 9, "LAN ", 3, true},
      {"MILL LANE FARM", 9, "LANE ", 3, false},
      {"MILL LANE FARM", 9, "LANE ", 1, false},
      {"MILL LANE FARM", 9, "LANE", 4, true},
      {"MILL LANE FARM", 9, "FARM", 4, false},
      {"MILL LANE FARM", 9, "LLLANE", 2, true},
      // A blank field satisfies no term.
      {"          ", 60, " ", 1, false},
      {"          ", 60, "", 2, false},
      {"          ", 60, " ", 3, false},
      {"          ", 60, "", 4, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(checkMatch(c.field, c.width, c.term, CleanupAllFn, false, false, c.kind, false), c.result)
        << c.field << " (" << c.width << ") / '" << c.term << "' kind " << c.kind;
}

// The result is zero for equal, as with strcmp. A length of -1 compares to the end, while 6 stops
// after six characters: "FLAT 2A" then equals "FLAT 2", but "FLAT 3" still differs in its sixth.
// FLAT, APT and APARTMENT count as the same word, and that word may be missing altogether, so
// "APARTMENT 4" equals "4". An empty text does not equal a noise term.
TEST(MatchRules, BuildingNoise) {
  EXPECT_EQ(compareBuildingNoise("FLAT 2", "Flat 2", -1), 0);
  EXPECT_EQ(compareBuildingNoise("FLAT 2", "FLAT 2A", 6), 0);
  EXPECT_NE(compareBuildingNoise("FLAT 2", "FLAT 2A", -1), 0);
  EXPECT_EQ(compareBuildingNoise("APT 4", "Flat 4", -1), 0);
  EXPECT_EQ(compareBuildingNoise("APARTMENT 4", "4", -1), 0);
  EXPECT_NE(compareBuildingNoise("FLAT 2", "", -1), 0);
  EXPECT_NE(compareBuildingNoise("FLAT 2", "FLAT 3", 6), 0);
}

// The field comes first and the cleaned term second. Spaces and letter case in the field don't
// count, but the number has to agree as a whole: "BFPO 1234" begins with BFPO123 and is still
// refused. Neither a field without a number nor a term cut short to BFP matches.
TEST(MatchRules, BfpoNumbers) {
  EXPECT_TRUE(compareBFPO("BFPO 123", "BFPO123", 60));
  EXPECT_TRUE(compareBFPO("bfpo 123   ", "BFPO123", 60));
  EXPECT_FALSE(compareBFPO("BFPO 1234", "BFPO123", 60));
  EXPECT_FALSE(compareBFPO("BFPO", "BFPO123", 60));
  EXPECT_FALSE(compareBFPO("BFPO 123", "BFP", 60));
}

// The arguments are the number field, four characters wide and padded, then two texts that may
// hold a number too, then the context with the number looked for.
TEST(MatchRules, HouseNumberComparisons) {
  // A term without a house number matches any address.
  searchContext none;
  EXPECT_TRUE(compareHouseNumber("12  ", "", "", none));

  searchContext twelve;
  char t[32] = "12 HIGH";
  // This has to be an ASSERT: a context without a number matches any address, so the positive
  // checks below would pass without proving anything.
  ASSERT_TRUE(getHouseNumber(t, std::strlen(t), twelve));
  EXPECT_TRUE(compareHouseNumber("12  ", "", "", twelve));
  // 12 has to stand as a whole number. It is not found at the start of 120, here or in "FLAT 120",
  // though it is found as the last word of "UNIT 5 AND 12".
  EXPECT_FALSE(compareHouseNumber("120 ", "", "", twelve));
  EXPECT_FALSE(compareHouseNumber("    ", "FLAT 120", "", twelve));
  EXPECT_TRUE(compareHouseNumber("    ", "", "UNIT 5 AND 12", twelve));
  // A run that does not fit skips the character after it.
  EXPECT_FALSE(compareHouseNumber("    ", "1112", "", twelve));
  // With a space between them 11 and 12 are two numbers, and the second one fits; in 1112 the 12
  // is just the tail of a longer number.
  EXPECT_TRUE(compareHouseNumber("    ", "11 12", "", twelve));
}

}  // namespace
}  // namespace qen
