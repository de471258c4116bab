/*
 * Checks which address records a filter text keeps, by calling isFilterMatch on records built from
 * a few named fields. The tables go through RunCases, which holds the location fixed and varies
 * the address, the filter and the directive. They cover numbers and ranges, flats and names, and
 * the directives that limit which fields may match. The last two tests call it directly, for the
 * buffer form that trims the caller's text and for records filled with a single byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formatting/format_record.h"
#include "formatting/records_util.h"

namespace qen {
namespace {

using test::AddrFields;
using test::MakeAddr;
using test::MakeLoc;

// Address fields not named in a row keep their defaults, so a match can come only from the fields
// shown; directive 0 means none.
struct Case {
  const char* filter;
  char directive;
  AddrFields addr;
  int kept;
};

// The range is half open, with end one past the last case. The trace prints the address fields
// because the same filter recurs in many rows and would not identify the failing one; directive 0
// is spelled "none" to keep a NUL out of the message.
void RunCases(const Case* begin, const Case* end) {
  const PcLocRec loc = MakeLoc({.street = "High Street"});
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string(c->filter) + " / directive " +
                 (c->directive ? std::string(1, c->directive) : std::string("none")) + " / number '" +
                 std::string(c->addr.number) + "' sub '" + std::string(c->addr.subBuilding) + "' building '" +
                 std::string(c->addr.building) + "' org '" + std::string(c->addr.organisation) + "'");
    EXPECT_EQ(isFilterMatch(loc, MakeAddr(c->addr), c->filter, c->directive), c->kept);
  }
}

// A number must match whole: 12 keeps "12A House" but not 112 or 120. In a range, ends of equal
// parity keep only that parity, so 2-8 drops 3 and 5. Ends of mixed parity keep everything between
// them, so 1-4 keeps 1, 2, 3 and 4.
TEST(FilterMatch, HouseNumbers) {
  const Case cases[] = {
      {"12", 0, {.number = "12"}, 1},          {"12", 0, {.building = "12"}, 1},
      {"12", 0, {.building = "12A House"}, 1}, {"12", 0, {.subBuilding = "12", .building = "Rose Court"}, 1},
      {"12", 0, {.building = "112"}, 0},       {"12", 0, {.building = "120"}, 0},
      {"12", 0, {.number = "112"}, 0},         {"12", 0, {.number = "120"}, 0},
      {"12A", 0, {.number = "12"}, 0},  // not a plain number
      {"2-8", 0, {.number = "2"}, 1},          {"2-8", 0, {.number = "4"}, 1},
      {"2-8", 0, {.number = "6"}, 1},          {"2-8", 0, {.number = "8"}, 1},
      {"2-8", 0, {.number = "3"}, 0},          {"2-8", 0, {.number = "5"}, 0},
      {"2-8", 0, {.number = "10"}, 0},         {"2-8", 0, {.building = "Rose Court"}, 0},
      {"1-9", 0, {.number = "7"}, 1},          {"1-9", 0, {.number = "4"}, 0},
      {"1-4", 0, {.number = "1"}, 1},          {"1-4", 0, {.number = "2"}, 1},
      {"1-4", 0, {.number = "3"}, 1},          {"1-4", 0, {.number = "4"}, 1},
      {"1-4", 0, {.number = "5"}, 0},
  };
  RunCases(std::begin(cases), std::end(cases));
}

// Here the range stands in the record and the filter is a single number. Building 5-9 keeps 7 but
// not 6, while sub-building 5-9 keeps both; 10 lies outside.
TEST(FilterMatch, BuildingAndSubBuildingRanges) {
  const Case cases[] = {
      {"7", 0, {.building = "5-9"}, 1},  // odd range
      {"6", 0, {.building = "5-9"}, 0},    {"5", 0, {.building = "5-9"}, 1},
      {"9", 0, {.building = "5-9"}, 1},    {"7", 0, {.building = "5/9"}, 0},  // a range needs its hyphen
      {"6", 0, {.subBuilding = "5-9"}, 1},  // no parity rule for sub-buildings
      {"7", 0, {.subBuilding = "5-9"}, 1}, {"10", 0, {.subBuilding = "5-9"}, 0},
  };
  RunCases(std::begin(cases), std::end(cases));
}

// Flat words are interchangeable, so FLAT 3 finds "Apartment 3", and a bare 3 finds "Flat 3". A
// name may match the first words of an organisation, as ACME does, but not part of a word. ROAD, a
// street ending, has to be the whole building name, so "Road End" and "Road Haulage Ltd" are
// dropped.
TEST(FilterMatch, FlatsAndNames) {
  const Case cases[] = {
      {"FLAT 3", 0, {.subBuilding = "Flat 3", .building = "Rose Court"}, 1},
      {"FLAT 3", 0, {.subBuilding = "Apartment 3", .building = "Rose Court"}, 1},
      {"flat 3", 0, {.subBuilding = "FLAT 3"}, 1},
      {"3", 0, {.subBuilding = "Flat 3", .building = "Rose Court"}, 1},
      {"FLAT 3", 0, {.subBuilding = "Flat 13", .building = "Rose Court"}, 0},
      {"ROSE COTTAGE", 0, {.building = "Rose Cottage"}, 1},
      {"ROSE COTTAGE", 0, {.building = "Rose Cottage (Annex)"}, 1},
      {"ROSE COTTAGE", 0, {.building = "Rose Cottage 2"}, 0},
      {"FLAT 2 ROSE COURT", 0, {.subBuilding = "Flat 2", .building = "Rose Court"}, 1},
      {"ST JOHNS", 0, {.building = "St. John's"}, 1},
      {"ST JOHNS", 0, {.building = "Saint Johns"}, 1},
      {"ROAD", 0, {.building = "Road"}, 1},
      {"ROAD", 0, {.building = "Road End"}, 0},
      {"ROAD", 0, {.organisation = "Road Haulage Ltd"}, 0},
      {"ACME", 0, {.organisation = "Acme Ltd"}, 1},
      {"ACME", 0, {.organisation = "Acme Engineering Ltd"}, 1},
      {"ACME", 0, {.department = "Acme Sales"}, 1},
      {"ACME", 0, {.organisation = "Acmeworks"}, 0},
      {"  ACME  ", 0, {.organisation = "Acme Ltd"}, 1},
  };
  RunCases(std::begin(cases), std::end(cases));
}

// P matches on the number or building fields and O on the organisation; a hit in the other group
// is dropped. Directive letters are case-sensitive, so the rows with p, o or the unknown X keep
// nothing even though the field text agrees.
TEST(FilterMatch, Directives) {
  const Case cases[] = {
      {"=12", 'P', {.number = "12"}, 1},  // the "=" is dropped, the last test keeps it
      {"= 12", 'P', {.number = "12"}, 1},
      {"=12", 'P', {.number = "13"}, 0},
      {"=FLAT 12", 'P', {.number = "12"}, 1},
      {"=UNIT 12", 'P', {.number = "12"}, 0},  // UNIT is not a plain flat word
      {"=Rose Cottage", 'P', {.building = "Rose Cottage"}, 1},
      {"=Acme", 'P', {.organisation = "Acme Ltd"}, 0},
      {"=ACME", 'O', {.organisation = "Acme Ltd"}, 1},
      {"=Rose Cottage", 'O', {.building = "Rose Cottage"}, 0},
      {"=12", 'O', {.number = "12"}, 0},
      {"=12", 'X', {.number = "12"}, 0},
      {"=12", 'p', {.number = "12"}, 0},
      {"=ACME", 'o', {.organisation = "Acme Ltd"}, 0},
      {"12", 'P', {.number = "12"}, 1},  // no "=" to drop
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(FilterMatch, BufferFormTrimsInPlace) {
  const PcLocRec loc = MakeLoc({});
  const PcAddrRec addr = MakeAddr({.number = "12"});

  char filter[16] = "  12  ";
  EXPECT_EQ(isFilterMatch(loc, addr, filter, sizeof filter, 0), 1);
  EXPECT_STREQ(filter, "12");

  char directed[16] = "  =12 ";
  EXPECT_EQ(isFilterMatch(loc, addr, directed, sizeof directed, 'P'), 1);
  EXPECT_STREQ(directed, "=12");  // only trimmed; the "=" goes from the working copy
  // The second call gets the buffer the first one trimmed and must answer the same, so one filter
  // buffer can serve record after record.
  EXPECT_EQ(isFilterMatch(loc, addr, directed, sizeof directed, 'P'), 1);

  // The text fills both bytes, leaving no place for a terminator; neither byte may change.
  char unterminated[2] = {'1', '2'};
  EXPECT_EQ(isFilterMatch(loc, addr, unterminated, sizeof unterminated, 0), 1);
  EXPECT_EQ(unterminated[0], '1');
  EXPECT_EQ(unterminated[1], '2');

  EXPECT_EQ(isFilterMatch(loc, addr, nullptr, 10, 0), 0);
}

TEST(FilterMatch, HostileRecordsStayInBounds) {
  const PcLocRec loc = MakeLoc({});
  PcAddrRec addr;
  // With no space or NUL to stop at, each field has to end at its own width.
  std::memset(&addr, '9', sizeof addr);  // every field full, no spaces at all
  EXPECT_EQ(isFilterMatch(loc, addr, "9999", 0), 1);
  std::memset(&addr, '\0', sizeof addr);
  EXPECT_EQ(isFilterMatch(loc, addr, "ROSE", 0), 0);
  // Every field now looks like a range hyphen with no numbers around it, which must not count as a
  // range holding 5.
  std::memset(&addr, '-', sizeof addr);
  EXPECT_EQ(isFilterMatch(loc, addr, "5", 0), 0);
  // An overlong run of sevens must not shrink to a match on house number 7.
  const std::string longFilter(1000, '7');
  addr = MakeAddr({.number = "7"});
  EXPECT_EQ(isFilterMatch(loc, addr, longFilter, 0), 0);
}

}  // namespace
}  // namespace qen
