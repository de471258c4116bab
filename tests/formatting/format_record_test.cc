/*
 * Checks how a location record and an address record become four printable lines: organisation,
 * property, street and locality. One table fixes how fields are joined and on which line the house
 * number lands; further tests cover where a field's text ends, embedded NULs and short output
 * buffers. PropFix is tested by itself at the end: it takes a number hidden in the property text
 * and hands it back separately, the same effect the table shows where a building number moves to
 * the street line.
 */
#include "formatting/format_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formatting/records_util.h"

namespace qen {
namespace {

using test::AddrFields;
using test::LocFields;
using test::MakeAddr;
using test::MakeLoc;

// The expected text of each line; an empty string means the line must be empty, not merely
// ignored.
struct Lines {
  const char* org;
  const char* property;
  const char* street;
  const char* locality;
};

// EXPECT rather than ASSERT lets all four lines be compared, so a number that landed on the wrong
// line shows up in both places.
void ExpectLines(const FormattedLines& got, const Lines& want) {
  EXPECT_EQ(got.org.view(), want.org);
  EXPECT_EQ(got.property.view(), want.property);
  EXPECT_EQ(got.street.view(), want.street);
  EXPECT_EQ(got.locality.view(), want.locality);
}

// The number goes before the thoroughfares if there are any, else before the locality, else before
// the property. With building "Rose Court", number 10 and only localities, the result is "10
// Hamlet, Little Sutton". A PO box takes the place of the thoroughfares. A sub-building such as
// "Flat 2" is joined with a comma, a number-like one such as "12A" with a space.
TEST(FormattedLines, BuildsTheFourLines) {
  struct Case {
    const char* name;
    AddrFields addr;
    LocFields loc;
    Lines lines;
  };
  const Case cases[] = {
      {"organisation and department",
       {.organisation = "Acme Supplies Ltd.", .department = "Sales"},
       {},
       {"Acme Supplies Ltd, Sales", "", "", ""}},
      {"dot inside the organisation", {.organisation = "J.Smith"}, {}, {"J Smith", "", "", ""}},
      {"dots in the department",
       {.organisation = "Acme", .department = "Sales.Dept."},
       {},
       {"Acme, Sales Dept", "", "", ""}},
      {"department alone", {.department = "Sales"}, {}, {"Sales", "", "", ""}},
      {"flat and building",
       {.subBuilding = "Flat 2", .building = "Rose Court"},
       {},
       {"", "Flat 2, Rose Court", "", ""}},
      {"number-like sub-building",
       {.subBuilding = "12A", .building = "Rose Court"},
       {},
       {"", "12A Rose Court", "", ""}},
      {"range sub-building",
       {.subBuilding = "1-3", .building = "Rose Court"},
       {},
       {"", "1-3 Rose Court", "", ""}},
      {"number before the thoroughfares",
       {.number = "10"},
       {.depStreet = "Mill Lane", .street = "High Street", .depLoc = "Little Sutton"},
       {"", "", "10 Mill Lane, High Street", "Little Sutton"}},
      {"number before the locality",
       {.number = "10", .building = "Rose Court"},
       {.dblDepLoc = "Hamlet", .depLoc = "Little Sutton"},
       {"", "Rose Court", "", "10 Hamlet, Little Sutton"}},
      {"number before the property",
       {.number = "10", .building = "Rose Court"},
       {},
       {"", "10 Rose Court", "", ""}},
      {"number with leading spaces",
       {.number = " 7"},
       {.street = "High Street"},
       {"", "", "7 High Street", ""}},
      {"PO box",
       {.poBox = "123"},
       {.depStreet = "Mill Lane", .street = "High Street", .depLoc = "Little Sutton"},
       {"", "", "PO Box 123", "Little Sutton"}},
      {"PO box of six", {.poBox = "123456"}, {}, {"", "", "PO Box 123456", ""}},
      {"short number building",
       {.building = "12"},
       {.street = "High Street"},
       {"", "", "12 High Street", ""}},
      {"digits and dashes building",
       {.building = "123-125"},
       {.street = "High Street"},
       {"", "", "123-125 High Street", ""}},
      {"number at the end of the building",
       {.building = "Rose Court 12A"},
       {.street = "High Street"},
       {"", "Rose Court", "12A High Street", ""}},
      {"building number alone", {.building = "12"}, {}, {"", "12", "", ""}},
      {"street only", {}, {.street = "High Street"}, {"", "", "High Street", ""}},
      {"dependent street only", {}, {.depStreet = "Mill Lane"}, {"", "", "Mill Lane", ""}},
      {"nothing at all", {}, {}, {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectLines(FormatAddressLines(MakeLoc(c.loc), MakeAddr(c.addr)), c.lines);
  }
}

// Field texts end at a pair of spaces; the organisation has rules of its own.
TEST(FormattedLines, FieldTextRules) {
  // Both records start blank and are reused throughout, so each group of checks has to clear its
  // field before the next one.
  PcLocRec loc = MakeLoc({});
  PcAddrRec addr = MakeAddr({});

  struct OrgCase {
    std::string field;  // raw 60 characters (padded with spaces)
    std::string line;
  };
  // The last three rows fill the field, so no pair of spaces marks the end and its width does. A
  // dot followed by a letter becomes a space even in the last two positions, while a closing dot
  // is dropped.
  const OrgCase orgs[] = {
      {"Acme  Supplies", "Acme Supplies"},  // a pair of spaces reads as one
      {"Acme   Supplies", "Acme"},          // three end the text
      {" Acme", "Acme"},                    // leading space skipped
      {"Acme .Co", "Acme  Co"},             // dot before a letter becomes a space
      {std::string(59, 'A') + " ", std::string(59, 'A')},
      {std::string(58, 'A') + ".B", std::string(58, 'A') + " B"},
      {std::string(59, 'A') + ".", std::string(59, 'A')},
  };
  for (const auto& c : orgs) {
    SCOPED_TRACE(c.field);
    SetField(addr.Organisation, c.field);
    EXPECT_EQ(FormatAddressLines(loc, addr).org.view(), c.line);
  }
  // Blank the organisation again, so that the building cases start from an otherwise empty
  // address.
  SetField(addr.Organisation, "");

  struct Case {
    std::string field;
    const char* text;
  };
  // Building: a leading space empties the field; single inner spaces stay.
  const Case buildings[] = {
      {" Rose Court", ""},
      {"Rose Court  Annex", "Rose Court"},
      {"The Old Mill House", "The Old Mill House"},
  };
  // With no number and no street set, the building text appears alone on the property line.
  for (const auto& c : buildings) {
    SCOPED_TRACE(c.field);
    SetField(addr.Building, c.field);
    EXPECT_EQ(FormatAddressLines(loc, addr).property.view(), c.text);
  }
  // A text that fills the field but its last position keeps no trailing space.
  SetField(addr.Building, std::string(58, 'B') + "x ");
  // A single closing space is no pair, so it has to be trimmed as a separate step.
  EXPECT_EQ(FormatAddressLines(loc, addr).property.view(), std::string(58, 'B') + "x");
  SetField(addr.Building, "");

  // Thoroughfare: one leading space is dropped; dependent thoroughfare keeps it.
  SetField(loc.Street, " High Street");
  EXPECT_EQ(FormatAddressLines(loc, addr).street.view(), "High Street");
  SetField(loc.Street, "  High Street");
  // The pair of spaces at the very start ends the text before its first letter, so the line is
  // empty and not "High Street" with one space dropped.
  EXPECT_EQ(FormatAddressLines(loc, addr).street.view(), "");
  // Left in place, the street would be joined after the dependent one and hide whether the leading
  // space survives.
  SetField(loc.Street, "");
  SetField(loc.DepStreet, " Mill Lane");
  EXPECT_EQ(FormatAddressLines(loc, addr).street.view(), " Mill Lane");
}

// Records may carry a NUL where padding is expected, and the text must stop there even though more
// characters follow.
TEST(FormattedLines, NulInsideAFieldEndsIt) {
  PcLocRec loc = MakeLoc({.street = "High Street"});
  PcAddrRec addr = MakeAddr({.building = "Rose Court", .poBox = ""});
  // Position 4 is the space after "Rose", so "Court" is still in the field but must not be read.
  addr.Building[4] = '\0';
  addr.POBox[0] = '\0';  // an empty box, not "PO Box "
  addr.Number[0] = '\0';
  const FormattedLines lines = FormatAddressLines(loc, addr);
  EXPECT_EQ(lines.property.view(), "Rose");
  // A box taken as present would replace the street, so the plain street name shows that both the
  // box and the number read as empty.
  EXPECT_EQ(lines.street.view(), "High Street");
}

TEST(FormattedLines, CallerBuffersAreNeverOverrun) {
  const PcLocRec loc = MakeLoc({.street = "High Street", .depLoc = "Little Sutton"});
  const PcAddrRec addr = MakeAddr({.number = "10", .building = "Rose Court", .organisation = "Acme"});
  char org[256], prop[225], street[6], locality[1];
  std::memset(street, '#', sizeof street);
  char guard[4] = {'#', '#', '#', '#'};
  // The span covers five of the six bytes: "10 H" and its terminator fit, and street[5] is the
  // guard. The one-byte locality can hold only a terminator.
  getFormattedQENAddress(loc, addr, org, prop, std::span<char>(street, 5), locality);
  EXPECT_STREQ(org, "Acme");
  EXPECT_STREQ(prop, "Rose Court");
  EXPECT_STREQ(street, "10 H");
  EXPECT_EQ(street[5], '#');
  EXPECT_EQ(locality[0], '\0');
  // The buffers are swapped on purpose: organisation and property get no room, the street line
  // goes to prop and the locality to org. An empty span must skip its own line without disturbing
  // the later ones, and a zero-length span over real memory must write nothing, not even a
  // terminator.
  getFormattedQENAddress(loc, addr, std::span<char>(), std::span<char>(guard, 0), prop, org);
  EXPECT_EQ(guard[0], '#');
  EXPECT_STREQ(prop, "10 High Street");
  EXPECT_STREQ(org, "Little Sutton");
}

// A text that is all number moves whole, and "1 2" becomes the range "1-2". After a name, "12A",
// "1-3" or a single digit moves, taking a comma before it along. After a flat or block prefix the
// first item belongs to the prefix, so "Flat 2" stays whole while "Flat 2 12" gives up its 12.
TEST(PropFix, MovesTheHiddenNumber) {
  struct Case {
    const char* in;
    const char* property;
    const char* number;
  };
  const Case cases[] = {
      {"12", "", "12"},
      {"1 2", "", "1-2"},
      {"12A", "", "12A"},
      {"12345", "", "12345"},
      {"123456", "", "123456"},
      {"123-125", "", "123-125"},
      {"12A-12B", "", "12A-12B"},
      {"Rose Court 12A", "Rose Court", "12A"},
      {"Rose Court 1-3", "Rose Court", "1-3"},
      {"Rose Court 5", "Rose Court", "5"},
      {"Rose Court, 12A", "Rose Court", "12A"},
      {"Rose Court 12", "Rose Court 12", ""},  // two or more digits only
      {"Rose Court A", "Rose Court A", ""},
      {"Rose Court", "Rose Court", ""},
      {"Flat A 12", "Flat A", "12"},
      {"Flat A 12B", "Flat A", "12B"},
      {"Suite 4 B", "Suite 4 B", ""},
      {"Flat 2", "Flat 2", ""},
      {"Flat 2 12", "Flat 2", "12"},
      {"Apartment 5 12", "Apartment 5", "12"},
      {"Block 3 5", "Block 3", "5"},
      {"Rose Court, Flat A 12", "Rose Court, Flat A", "12"},
      {"flat A 12", "flat A 12", ""},  // prefixes are compared as written
      {"Flat 12", "Flat 12", ""},      // a prefix stops the trailing-number rule
      {"A", "", "A"},
      {"Rose Court,", "Rose Court,", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string property = c.in;
    // Starting from a leftover value proves that number is overwritten in every case, and emptied
    // when nothing is moved.
    std::string number = "stale";
    // Both arguments are changed in place: property loses what number receives.
    PropFix(property, number);
    EXPECT_EQ(property, c.property);
    EXPECT_EQ(number, c.number);
  }
}

}  // namespace
}  // namespace qen
