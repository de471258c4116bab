/*
 * Pins down how criteria text becomes search state: house numbers are split off in place, criteria
 * become terms on a linked list, and postcode ranges, radii and dialling codes become bits in a
 * sector mask. Most tests build a SearchFixture, whose constructor fills a sector table in memory,
 * call a set-up function on its EngineDataset and read the outcome from the client state. New
 * terms go to the head of the list, so head() gives the newest one. The mask is set in full before
 * a radius or dialling-code call, because those calls are judged by the bits they clear.
 */
#include "search/search_setup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "result_print.h"
#include "runtime/files.h"
#include "search/search_state_fixture.h"
#include "text/fields.h"

namespace qen {
namespace {

using setuptest::noiseOf;
using setuptest::SearchFixture;
using setuptest::textOf;

// ---- House numbers -------------------------------------------------------------

struct HouseCase {
  const char* in;
  bool split;
  // In the table 0 means nothing was split off, 1 a plain number, 2 a number with a letter, 3 a
  // range and 4 a lettered number followed by a second number.
  int kind;
  // -1 stands for no number. A refused input can still leave the first number set: "12A-14" gives
  // kind 0 with number 12, while the ordinal "2ND FLOOR" leaves -1.
  int number, number2;
  // Letters come back in lower case whatever the input had, and 0 means none. The text in
  // numberText is upper case instead, so "12a, High St" gives 'a' here and "12A" there.
  char letter, letter2;
  const char* numberText;
  const char* rest;  // the text left (only when split)
};

TEST(SearchSetup, HouseNumbers) {
  const HouseCase cases[] = {
      {"12 HIGH ST", true, 1, 12, -1, 0, 0, "12", "HIGH ST "},
      {"12A HIGH ST", true, 2, 12, -1, 'a', 0, "12A", "HIGH ST "},
      {"12a, High St", true, 2, 12, -1, 'a', 0, "12A", "HIGH ST "},
      {"12, HIGH ST", true, 1, 12, -1, 0, 0, "12", "HIGH ST "},
      {"12-14", true, 3, 12, 14, 0, 0, "12-14", ""},
      {"12/14 HIGH", true, 3, 12, 14, 0, 0, "12/14", "HIGH "},
      {"12A -14 HIGH", true, 4, 12, 14, 'a', 0, "12A -14", "HIGH "},
      {"12-14A HIGH", true, 3, 12, -1, 0, 'a', "12-14A ", "HIGH "},
      // Spaces round the dash: the second number is still the range's end.
      {"12 - 14 HIGH ST", true, 3, 12, 14, 0, 0, "12 - 14", "HIGH ST "},
      // A letter counts only when a space or comma follows it.
      {"12A-14", false, 0, 12, -1, 0, 0, "", nullptr},
      {"12ABBEY ROAD", false, 0, 12, -1, 0, 0, "", nullptr},
      // Ordinals are no house numbers.
      {"2ND FLOOR", false, 0, -1, -1, 0, 0, "", nullptr},
      {"21st Century House", false, 0, -1, -1, 0, 0, "", nullptr},
      {"HIGH ST", false, 0, -1, -1, 0, 0, "", nullptr},
  };
  for (const HouseCase& c : cases) {
    searchContext sc;
    // getHouseNumber edits its text in place, so each literal is copied into a writable buffer; an
    // input must stay shorter than 80 characters.
    char s[80] = {};
    std::strcpy(s, c.in);
    EXPECT_EQ(getHouseNumber(s, std::strlen(s), sc), c.split) << c.in;
    EXPECT_EQ(sc.houseNumberType, c.kind) << c.in;
    EXPECT_EQ(sc._houseNumber, c.number) << c.in;
    EXPECT_EQ(sc._houseNumber2, c.number2) << c.in;
    EXPECT_EQ(sc.houseLetter, c.letter) << c.in;
    EXPECT_EQ(sc.houseLetter2, c.letter2) << c.in;
    EXPECT_STREQ(sc.houseNumberText.data(), c.numberText) << c.in;
    // A refused input must come back untouched, case included: "21st Century House" is compared
    // with itself. A split leaves the upper-case remainder, so "12a, High St" becomes "HIGH ST "
    // with its closing space.
    EXPECT_STREQ(s, c.split ? c.rest : c.in) << c.in;
  }
}

// ---- Terms ----------------------------------------------------------------------------

struct TermCase {
  const char* in;
  std::uint32_t types;
  CleanupFunction cleanup;
  // Even the BLANK row creates a term, because its noise "2ND FLOOR" is worth keeping; criteria
  // that leave neither text nor noise are tested further down.
  matchType result;
  const char* text;
  // What counts as noise depends on the clean-up. The organisation clean-up moves THE here from
  // "The Acme Ltd", while the building clean-up keeps it in the text of "12 The Old Mill".
  const char* noise;
  // 0 is an ordinary term. Markers on both sides give 1 for "+" and 2 for "*"; a leading marker
  // alone gives 3 for "+" and 4 for "*".
  int instring;
  // A lone "*" or "+" sets nonblank, "$" sets metaphoneOnly and a closing "^" sets exact. bfpo
  // needs a number made of digits: "BFPO 123" sets it, "BFPO 12A" does not.
  bool nonblank, metaphoneOnly, exact, bfpo;
  int kind;
  // Terms with an instring value carry no phonetic key, and neither do terms whose text is empty.
  bool hasKey;
};

TEST(SearchSetup, TermsFromCriteria) {
  const TermCase cases[] = {
      // Markers.
      {"$Smyth", 0x1, CleanupOrgFn, MATCH, "SMYTH", "", 0, false, true, false, false, 0, true},
      {"*farm*", 0x6, CleanupBuildingFn, MATCH, "FARM", "", 2, false, false, false, false, 0, false},
      {"*MILL FARM", 0x6, CleanupBuildingFn, MATCH, "MILLFARM", "", 4, false, false, false, false, 0, false},
      {"+acme+", 0x1, CleanupOrgFn, MATCH, "ACME", "", 1, false, false, false, false, 0, false},
      // Ends-with keeps its space after the street clean-up.
      {"+HIGH", 0x18, CleanupStrFn, MATCH, "HIGH ", "", 3, false, false, false, false, 0, false},
      {"*", 0x80, CleanupAllFn, MATCH, "", "", 0, true, false, false, false, 0, false},
      {"+", 0x1, CleanupOrgFn, MATCH, "", "", 0, true, false, false, false, 0, false},
      {"Leeds^", 0x80, CleanupAllFn, MATCH, "LEEDS", "", 0, false, false, true, false, 0, true},
      // Clean-ups, noise, keys.
      {"The Acme Ltd", 0x1, CleanupOrgFn, MATCH, "ACME", "THE", 0, false, false, false, false, 0, true},
      {"Flat 2 Rose Court", 0x6, CleanupBuildingFn, MATCH, "ROSECOURT", "FLAT 2", 0, false, false, false,
       false, 0, true},
      {"Bishop's Stortford", 0x80, CleanupAllFn, MATCH, "BISHOPSSTORTFORD", "", 0, false, false, false, false,
       0, true},
      {"High St", 0x18, CleanupStrFn, MATCH, "HIGHSTREET", "", 0, false, false, false, false, 0, true},
      // House numbers.
      {"12A High St", 0x18, CleanupStrFn, MATCH, "HIGHSTREET", "", 0, false, false, false, false, 2, true},
      {"12-14", 0x6, CleanupBuildingFn, HOUSENUMBER, "", "", 0, false, false, false, false, 3, false},
      {"12 The Old Mill", 0x6, CleanupBuildingFn, MATCH, "THEOLDMILL", "", 0, false, false, false, false, 1,
       true},
      {"125 Business Park", 0x6, CleanupBuildingFn, MATCH, "125BUSINESSPARK", "", 0, false, false, false,
       false, 0, true},
      // Noise alone.
      {"2ND FLOOR", 0x6, CleanupBuildingFn, BLANK, "", "2ND FLOOR", 0, false, false, false, false, 0, false},
      // BFPO numbers.
      {"BFPO 123", 0x18, CleanupStrFn, MATCH, "BFPO123", "", 0, false, false, false, true, 0, true},
      {"BFPO 12A", 0x18, CleanupStrFn, MATCH, "BFPO12A", "", 0, false, false, false, false, 0, true},
  };
  for (const TermCase& c : cases) {
    // A new fixture for each row keeps the list at one term, so head() is certain to be the term
    // under test.
    SearchFixture f;
    // The 5 must come back as fieldNo and the first true as the term's last flag; both are checked
    // below for each row.
    EXPECT_EQ(InitSC(c.in, 5, 60, c.types, c.cleanup, true, false, f.dst), c.result) << c.in;
    // This has to stop the test on failure, since head() dereferences the start of the list and
    // that is null when no term was created.
    ASSERT_EQ(f.terms(), 1) << c.in;
    const searchContext& sc = f.head();
    EXPECT_EQ(textOf(sc), c.text) << c.in;
    EXPECT_EQ(noiseOf(sc), c.noise) << c.in;
    EXPECT_EQ(sc.instring, c.instring) << c.in;
    EXPECT_EQ(sc.nonblank != 0, c.nonblank) << c.in;
    EXPECT_EQ(sc.metaphoneOnly != 0, c.metaphoneOnly) << c.in;
    EXPECT_EQ(sc.exact, c.exact) << c.in;
    EXPECT_EQ(sc.bfpo, c.bfpo) << c.in;
    EXPECT_EQ(sc.houseNumberType, c.kind) << c.in;
    EXPECT_EQ(sc.metaphone[0] != '\0', c.hasKey) << c.in;
    EXPECT_EQ(sc.fieldNo, 5) << c.in;
    EXPECT_TRUE(sc.last) << c.in;
    // A criterion that is a house number and nothing else asks for no text types: "12-14" is
    // passed 0x6 but ends with typesWanted 0.
    if (c.result == HOUSENUMBER) {
      EXPECT_EQ(sc.typesWanted, 0u) << c.in;
    }
    // A lone marker has no text to compare, so its term starts with the types it was asked for
    // already recorded as found.
    if (c.nonblank) {
      EXPECT_EQ(sc.typesGot, c.types) << c.in;
    }
  }
}

TEST(SearchSetup, BlankCriteriaCreateNoTerm) {
  SearchFixture f;
  // These have nothing left once markers, blanks and punctuation are gone. "**" belongs here
  // because nothing stands between its markers, unlike the single "*", which makes a nonblank
  // term.
  for (const char* in : {"", "     ", "$", "**", ",,,"}) {
    EXPECT_EQ(InitSC(in, 1, 60, 0x80, CleanupAllFn, true, false, f.dst), BLANK) << '"' << in << '"';
    EXPECT_EQ(f.terms(), 0) << in;
    // The term counter must stay at 0 too, so that blank criteria use up none of the limited
    // number of terms.
    EXPECT_EQ(f.ct().scNo, 0) << in;
  }
}

TEST(SearchSetup, AliasLocalityBitFollowsTheSearchType) {
  SearchFixture f;
  // The fixture's constructor switches alias localities on, so the test has to switch them off
  // first.
  f.dst.ct->searchAliasLocalities = false;
  InitSC("HAY ON WYE", 3, 60, 0x460, CleanupAllFn, true, false, f.dst);
  // 0x460 is 0x400 plus 0x60. With alias localities off the 0x400 bit is dropped from typesWanted
  // and the other bits stay.
  EXPECT_EQ(f.head().typesWanted, 0x60u);
  f.dst.ct->searchAliasLocalities = true;
  InitSC("HAY ON WYE", 3, 60, 0x460, CleanupAllFn, true, false, f.dst);
  // The second term was put in front of the first, so head() now shows the one created with the
  // setting on, and 0x400 survives.
  EXPECT_EQ(f.head().typesWanted, 0x460u);
}

TEST(SearchSetup, SixtyFourTermsAtMost) {
  SearchFixture f;
  for (int i = 0; i < 64; ++i)
    ASSERT_EQ(InitSC("LEEDS", 1, 60, 0x80, CleanupAllFn, true, false, f.dst), MATCH) << i;
  // The 65th term is refused with NOMATCH and must leave the list as it was, at 64 terms.
  EXPECT_EQ(InitSC("LEEDS", 1, 60, 0x80, CleanupAllFn, true, false, f.dst), NOMATCH);
  EXPECT_EQ(f.terms(), 64);
  freeSearchList(f.dst);
  EXPECT_EQ(f.terms(), 0);
  // Freeing the list must also release the term limit, not just unlink the terms; otherwise this
  // creation would still be refused.
  EXPECT_EQ(InitSC("LEEDS", 1, 60, 0x80, CleanupAllFn, true, false, f.dst), MATCH);
}

TEST(SearchSetup, DeletedTermsAreUnlinkedAndGroupsKeepTheirEnd) {
  SearchFixture f;
  // Field 1: one term; field 2: three alternatives (created last-marked first).
  InitSC("LEEDS", 1, 60, 0x80, CleanupAllFn, true, false, f.dst);
  // The first term created for a field is the one marked last, because later ones are put in front
  // of it and it ends up closing the group.
  InitSC("HIGH", 2, 60, 0x18, CleanupStrFn, true, false, f.dst);
  InitSC("LOW", 2, 60, 0x18, CleanupStrFn, false, false, f.dst);
  InitSC("MID", 2, 60, 0x18, CleanupStrFn, false, false, f.dst);
  // List: MID, LOW, HIGH(last), LEEDS(last). Delete the head and the end of
  // field 2's group.
  searchContext* mid = f.ct().searchList;
  // The three pointers are taken while the list is whole. After the removal the test goes on
  // through low alone, since mid and high are no longer linked.
  searchContext* low = mid->next;
  searchContext* high = low->next;
  mid->typesGot = kTypesGotDeleted;
  high->typesGot = kTypesGotDeleted;
  removeDeletedEntries(f.dst);
  ASSERT_EQ(f.terms(), 2);
  EXPECT_EQ(f.ct().searchList, low);
  // low was created with its last flag false and takes the flag over from the deleted high.
  // Without that, field 2's group would have no end and would run on into LEEDS.
  EXPECT_TRUE(low->last);
  EXPECT_EQ(textOf(*low->next), "LEEDS");
  EXPECT_TRUE(low->next->last);
}

// ---- Postcode range ---------------------------------------------------------------------

TEST(SearchSetup, PostcodeRanges) {
  struct Case {
    const char* from;
    const char* to;
    Result result;
    // Positions in the fixture's sector list, counted from 0 and both inclusive.
    std::int32_t start, end;
    // A bare outcode is widened to its full extent: "AB1" starts at sector "AB01 0" and "AB2" ends
    // at "AB02 9", even though the index holds no "AB01 0".
    const char* sectorFrom;
    const char* sectorTo;
    const char* incodeFrom;
    const char* incodeTo;
  };
  const Case cases[] = {
      {"AB1", "AB2", Result::ok, 0, 3, "AB01 0", "AB02 9", "0AA", "9ZZ"},
      {"ab1 2de", "AB1 2ZZ", Result::ok, 1, 1, "AB01 2", "AB01 2", "2DE", "2ZZ"},
      {"AB1 1AA", "AB1 9ZZ", Result::ok, 0, 2, "AB01 1", "AB01 9", "1AA", "9ZZ"},
      // A blank end is no postcode; neither is a bad one.
      {"AB1", "", Result::invalidPostcode, -1, -1, nullptr, nullptr, nullptr, nullptr},
      {"AB1", "1AB", Result::invalidPostcode, -1, -1, nullptr, nullptr, nullptr, nullptr},
      // No sector in range.
      {"QQ9", "QQ9", Result::noMatch, -1, -1, nullptr, nullptr, nullptr, nullptr},
      {"AB3", "AB2", Result::noMatch, -1, -1, nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // The sectors must be in code order. "AB1" to "AB2" then covers positions 0 to 3 and leaves
    // out "CD03 1" at 4, while "ab1 2de" to "AB1 2ZZ" gives position 1 alone.
    SearchFixture f({"AB01 1", "AB01 2", "AB01 3", "AB02 9", "CD03 1"});
    SetField(f.criteria().PcFrom, c.from);
    SetField(f.criteria().PcTo, c.to);
    EXPECT_EQ(GetSectorRange(f.criteria(), f.dst), c.result) << c.from << " " << c.to;
    // Failing rows have no expected values for the rest, and their null texts are not meant to be
    // compared.
    if (c.result != Result::ok) continue;
    EXPECT_EQ(f.ct().startSector, c.start) << c.from;
    EXPECT_EQ(f.ct().endSector, c.end) << c.from;
    // The walk through the sectors has to begin at the first one in range.
    EXPECT_EQ(f.ct().currentSector, c.start) << c.from;
    EXPECT_STREQ(f.ct().SectorFrom, c.sectorFrom) << c.from;
    EXPECT_STREQ(f.ct().SectorTo, c.sectorTo) << c.from;
    EXPECT_STREQ(f.ct().IncodeFrom, c.incodeFrom) << c.from;
    EXPECT_STREQ(f.ct().IncodeTo, c.incodeTo) << c.from;
    // Checks both sides of the mask: bits within the range are set and those outside it are clear.
    for (int s = 0; s < 5; ++s)
      EXPECT_EQ(f.ct().sectors().test(s), s >= c.start && s <= c.end) << c.from << " sector " << s;
  }
}

TEST(SearchSetup, NoPostcodeRangeTakesEverySector) {
  SearchFixture f({"AB01 1", "AB01 2", "AB01 3"});
  EXPECT_EQ(GetSectorRange(f.criteria(), f.dst), Result::ok);
  EXPECT_EQ(countSearchSectors(f.dst), 3);
  // -1 tells this case apart from a range that starts at sector 0: no range was given, yet all
  // three sectors are set and the incodes span 0AA to 9ZZ.
  EXPECT_EQ(f.ct().startSector, -1);
  EXPECT_STREQ(f.ct().IncodeFrom, "0AA");
  EXPECT_STREQ(f.ct().IncodeTo, "9ZZ");
}

// ---- Radius ------------------------------------------------------------------------------

TEST(SearchSetup, Distances) {
  // Distances are whole numbers; a 3 by 4 offset gives exactly 5.
  EXPECT_EQ(calculateDistance(0, 0, 3, 4), 5);
  EXPECT_EQ(calculateDistance(10, 10, 11, 11), 1);  // 1.41 truncated
  EXPECT_EQ(calculateDistance(0, 0, 0, 0), 0);
}

TEST(SearchSetup, RadiusRemovesSectorsOutsideIt) {
  SearchFixture f({"AB01 1", "AB01 2", "AB01 3", "AB01 4"});
  f.fd.gridRecs = {{1000, 1000, 50},   // centre 10 away: kept
                   {1300, 1000, 100},  // 290 away, its edge 190 away: kept
                   {1400, 1000, 100},  // 390 away, its edge 290 away: removed
                   {1000, 1000, 0}};   // radius 0: removed
  SetField(f.criteria().GridE, "1010");
  SetField(f.criteria().GridN, "1000");
  SetField(f.criteria().Distance, "20");  // 200 grid units
  f.ct().sectors().setAll();
  // Turns the criteria text into the reference point and distance that MatchDistanceParams reads,
  // so it has to run first.
  GetDistanceParams(f.dst);
  EXPECT_EQ(f.dst.ct->refDistance, 200);
  EXPECT_EQ(f.dst.ct->refGridE, 1010);
  EXPECT_EQ(f.dst.ct->refGridN, 1000);
  MatchDistanceParams(f.dst);
  EXPECT_TRUE(f.ct().sectors().test(0));
  EXPECT_TRUE(f.ct().sectors().test(1));
  EXPECT_FALSE(f.ct().sectors().test(2));
  EXPECT_FALSE(f.ct().sectors().test(3));
}

TEST(SearchSetup, GridNorthZeroSwitchesTheRadiusOff) {
  SearchFixture f({"AB01 1"});
  f.fd.gridRecs = {{1000, 1000, 0}};
  SetField(f.criteria().GridE, "40000");
  // A grid north of 0 is enough to disable the radius, although the grid east and the distance are
  // both filled in.
  SetField(f.criteria().GridN, "0");
  SetField(f.criteria().Distance, "5");
  f.ct().sectors().setAll();
  GetDistanceParams(f.dst);
  EXPECT_EQ(f.dst.ct->refDistance, 0);
  EXPECT_EQ(f.dst.ct->refGridE, 0);
  MatchDistanceParams(f.dst);
  // This sector has radius 0 and would be removed by an active radius, as in the test above; it
  // stays because the radius is off.
  EXPECT_TRUE(f.ct().sectors().test(0));
}

TEST(SearchSetup, DiallingCodesNeedALeadingZero) {
  SearchFixture f;
  // "2890" lacks the zero, "0" and "00000000" have no code after it, "0ABC" has a letter where a
  // digit is needed, and the last is blank.
  for (const char* code : {"2890", "0", "00000000", "0ABC", "        "})
    EXPECT_FALSE(getSTDCode(code, f.dst)) << code;
}

// The dialling-code records end with the STD index: what follows it in the
// index file is never read as records, even when it looks like them.
TEST(SearchSetup, DiallingCodesStopAtTheEndOfTheirIndex) {
  // A record is a 4-byte code followed by a 2-byte sector number, both low byte first, so 6 bytes
  // in all.
  const auto le32 = [](std::string& b, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  };
  const auto le16 = [](std::string& b, std::uint16_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>(v >> 8));
  };
  std::string file;
  for (std::uint16_t sector : {0, 2}) {  // the STD index: code 191 in sectors 0 and 2
    le32(file, 191);
    le16(file, sector);
  }
  // Must be taken before the extra records are added: two records of 6 bytes make 12, and the file
  // then grows to 24.
  const auto stdSize = static_cast<std::uint32_t>(file.size());
  for (std::uint16_t sector : {1, 3}) {  // what follows: more "records" of 191
    le32(file, 191);
    le16(file, sector);
  }
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qen_std_" + std::to_string(::getpid()) + ".orv");
  {
    // The enclosing block closes the stream, so the bytes are on disk before fileOpen reads the
    // file.
    std::ofstream out(path, std::ios::binary);
    out << file;
  }
  SearchFixture f({"AB01 1", "AB01 2", "AB01 3", "AB01 4"});
  // This size is what keeps the reader out of the second pair of records, which carry the same
  // code 191.
  f.fd.ih.stdSize = stdSize;
  f.fd.ip.std = 0;
  f.fd.stdTop = {{191, 0}};
  f.fd.stdTops = 1;
  ASSERT_TRUE(fileOpen(path.c_str(), kIndexSlot, 0, f.dst));
  // Starting with all bits set shows that the lookup clears sectors that lack the code. Were the
  // trailing records read, bits 1 and 3 would stay set.
  f.ct().sectors().setAll();
  // The leading zero is dropped and the trailing blanks are ignored, which leaves 191.
  EXPECT_TRUE(getSTDCode("0191    ", f.dst));
  EXPECT_TRUE(f.ct().sectors().test(0));
  EXPECT_FALSE(f.ct().sectors().test(1));
  EXPECT_TRUE(f.ct().sectors().test(2));
  EXPECT_FALSE(f.ct().sectors().test(3));
  // Well formed, but 1234 is not in the index, so the call reports failure.
  EXPECT_FALSE(getSTDCode("01234", f.dst));
  fileClose(kIndexSlot, 0, f.dst);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace qen
