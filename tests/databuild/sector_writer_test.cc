// The main data file writer: sector texts worked out by hand, every field
// read back with the engine's readers, the limits of the format refused with
// a message naming the postcode, and the file around the sectors.
#include "databuild/sector_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "conformance_fixture.h"
#include "databuild/block_packer.h"
#include "databuild/fixture_util.h"
#include "databuild/grid_writer.h"
#include "databuild/index_writer.h"
#include "databuild/sector_walk.h"
#include "databuild/soa_writer.h"
#include "databuild/udprn_writer.h"
#include "decode/sector_format.h"
#include "qen/qen.h"
#include "text/postcode.h"

namespace qen::build {
namespace {

using testutil::ErrorOf;
using testutil::Holds;
using testutil::SectorBlocks;
using testutil::WalkedAddress;
using testutil::WalkedSector;
using testutil::WalkSector;

// With these sections off, the expected texts stay short enough to work out by hand. Tests that
// need one of them switch it back on in their own copy.
MainFileOptions PlainOptions() {
  MainFileOptions o;
  o.extraAddressBlocks = false;
  o.censusTable = false;
  o.sixthDigits = false;
  return o;
}

// An empty mail code is stored as code 0, the same as "1A", and so reads back as "1A".
SectorAddress Address(int number, std::string building = "", std::string mailcode = "") {
  SectorAddress a;
  a.number = number;
  a.building = std::move(building);
  a.mailcode = std::move(mailcode);
  return a;
}

SectorLocation Location(std::string street, std::vector<SectorAddress> addresses) {
  SectorLocation l;
  l.street = std::move(street);
  l.town = "TOWN";
  l.addresses = std::move(addresses);
  return l;
}

// A sector code has six characters: the area padded to 2, a two-digit district, a letter or a
// space, and the sector digit. Unit 0 is AA, so the default postcode here is AB1 2AA.
SectorInput OnePostcode(SectorLocation loc, int unit = 0) {
  SectorInput s;
  s.code = "AB01 2";
  s.postcodes.push_back({unit, {std::move(loc)}});
  return s;
}

// The options must be the ones the text was encoded with, as the walk depends on the census
// setting. The SOA text is passed on its own because it is not one of the five blocks.
void Walk(WalkedSector& w, const SectorTexts& t, const MainFileOptions& o) {
  WalkSector(w, t.postcodeText, t.localityText, t.addressText, t.extraInfoText, t.extraAddressText,
             t.info.soaText, o.censusTable);
}

// ---- Texts worked out by hand ------------------------------------------------

// One postcode AB1 2AA with one address, no optional data: every separator
// and every section of the four blocks is fixed.
TEST(SectorWriterText, SmallestSectorByHand) {
  const SectorTexts t = EncodeSector(OnePostcode(Location("HIGH STREET", {Address(12)})), PlainOptions());
  // Sector text, 1 address, 1 postcode, then unit, street, locality, ward
  // and NHS arrays all 0 (five empty items: "=2" ends "1" and owes five),
  // the slice length 4, the unknown grid reference as spaces, the grid
  // marker, and constituency and TV arrays empty.
  EXPECT_EQ(t.postcodeText, "AB1 2~1~1=24~     ~     ~zz~<");
  // Localities (count 1: empty, empty, TOWN, county source 0, three empty),
  // ward (1, empty), street 1 "2HIGH" (HIGH + type 2, STREET), dependent
  // street (1, empty), NHS (1, empty; region empty), one delivery point,
  // constituency and TV (1, empty each), then the extra information mark.
  EXPECT_EQ(t.localityText, "1>TOWN~0=01<1~2HIGH~1<1>1~1<1<EE");
  // Mail code 0 (empty item), number 12; everything after it is empty and
  // left out at the end of the slice.
  EXPECT_EQ(t.addressText, "~12~");
  // The extra information is an empty alias locality list with no section after it, and block 5
  // has no text because the option is off.
  EXPECT_EQ(t.extraInfoText, "~");
  EXPECT_EQ(t.extraAddressText, "");
  EXPECT_EQ(t.info.addresses, 1);
  EXPECT_EQ(t.info.records, 1);
  EXPECT_EQ(t.info.radius, 0);  // no grid reference known
}

// The sector text is the outward code padded to 4 and the sector digit, for
// every outward shape.
TEST(SectorWriterText, SectorTextOfEveryOutwardShape) {
  const struct {
    const char* code;
    const char* text;
  } cases[] = {{"A 01 2", "A1  2"}, {"A 12 3", "A12 3"}, {"AB01 4", "AB1 4"},
               {"AB12 5", "AB125"}, {"A 01A6", "A1A 6"}, {"AB01A7", "AB1A7"}};
  for (const auto& c : cases) {
    SectorInput s = OnePostcode(Location("", {Address(1)}));
    s.code = c.code;
    const SectorTexts t = EncodeSector(s, PlainOptions());
    // The comparison includes the separator, so a text wider than five characters would fail too.
    // "A 01 2" drops the padding and the leading zero to give "A1", is filled to "A1  " and then
    // takes the digit 2.
    EXPECT_EQ(t.postcodeText.substr(0, 6), std::string(c.text) + "~") << c.code;
  }
  // A unit counts through 20 letters in each place: 399 is 19 * 20 + 19, which is Z and Z, and 21
  // is 1 * 20 + 1, which is B and B.
  EXPECT_EQ(SectorPostcodeText("AB01 2", 0), "AB1 2AA");
  EXPECT_EQ(SectorPostcodeText("EC01A1", 399), "EC1A 1ZZ");
  EXPECT_EQ(SectorPostcodeText("W 01A1", 21), "W1A 1BB");
}

// A large user's slice: the skipped lead character, the PO box in both
// forms, and an organisation that starts like a PO box.
TEST(SectorWriterText, LargeUserSlices) {
  // The number 7 stands behind the empty department in each case, which is why the expected texts
  // end in "<7~": "<" ends the organisation and owes one empty item.
  const auto slice = [](std::string poBox, std::string org) {
    SectorAddress a;
    a.largeUser = true;
    a.poBox = std::move(poBox);
    a.organisation = std::move(org);
    a.number = 7;
    return EncodeSector(OnePostcode(Location("", {a})), PlainOptions()).addressText;
  };
  // A box of digits needs no closing mark when a letter follows, as the letter ends the number.
  EXPECT_EQ(slice("123", "BIG CORP"), "L123BIG CORP<7~");
  // Here the organisation starts with a digit, so without the ")" the reader would take 1233 as
  // the box and "M UK" as the name.
  EXPECT_EQ(slice("123", "3M UK"), "L123)3M UK<7~");
  EXPECT_EQ(slice("12A", "ACME"), "L(12A)ACME<7~");
  // Leading zeros force the bracketed form, because a box read as a number would come back as 7.
  EXPECT_EQ(slice("007", "ACME"), "L(007)ACME<7~");
  // An empty pair of brackets says there is no box; otherwise the 3 of the name would be read as
  // one.
  EXPECT_EQ(slice("", "3M UK"), "L()3M UK<7~");
  // The same holds for a name that starts with "(", which would be read as the start of a
  // bracketed box.
  EXPECT_EQ(slice("", "(THE) CLUB"), "L()(THE) CLUB<7~");
  EXPECT_EQ(slice("", "ACME"), "LACME<7~");
  EXPECT_EQ(slice("", ""), "L<7~");
}

// A large user's extras: the just-built item ends plainly before "e".
TEST(SectorWriterText, LargeUserAliasSection) {
  SectorAddress a;
  a.largeUser = true;
  a.organisation = "ACME";
  a.aliasOrganisations = "ACME GROUP|ACME HOLDINGS";
  a.aliasProperties = "THE TOWER";
  MainFileOptions o = PlainOptions();
  SectorTexts t = EncodeSector(OnePostcode(Location("", {a})), o);
  // organisation, then five empty items (department, number, building,
  // sub-building, just-built: "=2" ends it and owes five), "e", the lists.
  EXPECT_EQ(t.addressText, "LACME=2eACME GROUP|ACME HOLDINGS<THE TOWER~");
  // With block 5 on, the address slice stops after the organisation, and the extras start a text
  // of their own. The date must end with "~", which owes nothing, so that no empty item is left
  // over at the "e". In the lists, "<" stands for the empty department aliases.
  o.extraAddressBlocks = true;
  a.justBuilt = "2024-05-01";
  t = EncodeSector(OnePostcode(Location("", {a})), o);
  EXPECT_EQ(t.addressText, "LACME~");
  EXPECT_EQ(t.extraAddressText, "2024-05-01~eACME GROUP|ACME HOLDINGS<THE TOWER~");
}

// Without extra-address data every sector still has a block 5 placeholder
// when the file carries block 5.
TEST(SectorWriterText, ExtraAddressPlaceholder) {
  MainFileOptions o = PlainOptions();
  o.extraAddressBlocks = true;
  const SectorTexts t = EncodeSector(OnePostcode(Location("", {Address(1)})), o);
  // The placeholder tells a reader that the extras are not in block 5, which it could not learn
  // from the block being there.
  EXPECT_EQ(t.extraAddressText, sector_format::kNoExtraAddressText);
}

// ---- The walk itself, checked on the independent fixture ----------------------

TEST(SectorWalk, ReadsTheFixtureAsItsExpectationsSay) {
  const auto dir = testutil::FixtureDir();
  QEN_NEED_FIXTURE(dir, "qenmar.orv");
  const testutil::ByteVec file = testutil::ReadAll(dir / "qenmar.orv");
  // Sector DT09H2 is the first one, at offset 0; the fixture has block 5.
  const auto b = SectorBlocks(file, 0, true);
  WalkedSector w;
  WalkSector(w, b[0], b[1], b[2], b[3], b[4], "", true);
  EXPECT_EQ(w.problems, "");
  EXPECT_EQ(w.strSector, "DT9H2");
  ASSERT_EQ(w.n, 10);
  // DT9H 2EU, the first postcode (unit 75 = E, U).
  EXPECT_EQ(w.units[0], 75);
  EXPECT_EQ(w.Value(kStreetContext, w.street[0]), "LORD OF THE MANOR TERRACE");
  EXPECT_EQ(w.Value(kDepLocContext, w.loc[0]), "LITTLE SUTTON");
  EXPECT_EQ(w.Value(kTownContext, w.loc[0]), "KINGSTON UPON HULL");
  // The first character of a county value is its source flag, here 0; the name starts behind it.
  EXPECT_EQ(w.Value(kCountyContext, w.loc[0]), "0COUNTY DURHAM");
  EXPECT_EQ(w.Value(kTradCountyContext, w.loc[0]), "DURHAM");
  // The mailsort code is looked up at index 0 and not through a record's locality index.
  EXPECT_EQ(w.Value(kMailsortContext, 0), "53948");
  // A ward value is a six-character code followed directly by the name: "46UBDJ" and "BYKER".
  EXPECT_EQ(w.Value(kWardContext, w.ward[0]), "46UBDJBYKER");
  EXPECT_EQ(w.Value(kCensusCodeContext, w.census[0]), "9Z9");
  EXPECT_EQ(w.Value(kLEAContext, w.lea[0]).substr(0, 3), "391");
  EXPECT_EQ(w.Value(kDataNov2012Context, w.dataNov[0]).substr(0, 5), "WALES");
  EXPECT_EQ(w.occupancy[0], 8);
  EXPECT_EQ(w.addressType[0], 3);
  // Two digits in one number: 68 is 6 for the easting and 8 for the northing.
  EXPECT_EQ(w.sixth[0], 68);
  // An index array in block 1 alone does not set this flag; it needs the list of authorities in
  // the extra information.
  EXPECT_FALSE(w.gotLaua);  // the fixture names its local authority from the table
  const auto grid = w.Grid(false);
  EXPECT_STREQ(grid[0].gridE, "32815");
  EXPECT_STREQ(grid[0].gridN, "66644");
  EXPECT_STREQ(grid[0].lat, "55.8868");
  EXPECT_STREQ(grid[0].lon, "-2.8441");
  // The alternate set is a section of its own, and this postcode has a different easting in it, so
  // mixing up the two sections would show here.
  EXPECT_STREQ(w.Grid(true)[0].gridE, "32820");
  EXPECT_TRUE(w.gotAddressExtra);
  const auto addrs = w.Addresses(0);
  ASSERT_EQ(addrs.size(), 1u);
  EXPECT_EQ(addrs[0].number, 14);
  // Suffix letters count through the same 20 letters as units, where N is number 9 starting from A
  // as 0.
  EXPECT_EQ(addrs[0].mailcode, 9);  // "1N"
  const auto hy = w.Addresses(3);   // DT9H 2HY: four addresses
  ASSERT_EQ(hy.size(), 4u);
  EXPECT_EQ(hy[0].building, "MCKENZIE HOUSE");
  EXPECT_EQ(hy[2].organisation, "PO BOX SERVICES LTD");
  EXPECT_EQ(hy[2].justBuilt, "15/03/2014");
}

// ---- The fixture's sectors written again ----------------------------------------

std::string RTrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
std::string TrimBoth(std::string s) {
  s = RTrim(std::move(s));
  // find_first_not_of gives npos for a blank string, and substr would throw on that; taking the
  // smaller of it and the size gives an empty string instead.
  return s.substr(std::min(s.size(), s.find_first_not_of(' ')));
}
// Part of a value made of fields at full width.
std::string Part(const std::string& v, std::size_t at, std::size_t width, bool code = false) {
  // Values can end early because trailing blanks are not stored, and substr throws when it starts
  // past the end, so a field beyond the end is empty. For "00AACITY OF LONDON", position 0 with
  // width 4 gives the code and position 4 gives the name.
  const std::string p = at < v.size() ? v.substr(at, width) : "";
  // Codes keep their leading blanks, since a character's position within a code matters; names
  // lose blanks on both sides.
  return code ? RTrim(p) : TrimBoth(p);
}

// The input that describes a walked sector (text trimmed as the writer
// trims it).
SectorInput InputOf(const WalkedSector& w, const std::string& code,
                    const std::vector<std::string>& censusCodes, bool censusTable) {
  SectorInput in;
  in.code = code;
  in.aliasLocalities = w.aliasLocalities;
  const auto grid = w.Grid(false);
  const auto alt = w.Grid(true);
  // A sector without alternate sections leaves this position null, and the records then get no
  // alternate set at all.
  const bool hasAlt = w.locs.alternateGridLoc.pos != nullptr;
  const auto set = [&](const GridData& g, int sixth) {
    SectorGridSet s;
    // An unknown reference reads as empty or as five spaces. Both leave `present` false, so the
    // writer sees an unknown grid and not a reference made of blanks.
    if (g.gridE[0] != '\0' && std::string(g.gridE) != "     ") {
      s.grid.gridE = g.gridE;
      s.grid.gridN = g.gridN;
      s.grid.sixthDigits = sixth;
      s.grid.present = true;
    }
    s.latitude = g.lat[0] ? std::string(g.lat) : "";
    s.longitude = g.lon[0] ? std::string(g.lon) : "";
    return s;
  };
  for (std::size_t p = 0; p < static_cast<std::size_t>(w.n); ++p) {
    // Records of one postcode follow each other with the same unit, so a new postcode is opened
    // only when the unit changes. The test for p == 0 also makes sure that back() below has an
    // entry to work on.
    if (p == 0 || w.units[p] != w.units[p - 1]) in.postcodes.push_back({w.units[p], {}});
    SectorLocation l;
    const auto V = [&](ContextId id, std::size_t i) { return w.Value(id, i); };
    l.street = TrimBoth(V(kStreetContext, w.street[p]));
    l.depStreet = TrimBoth(V(kDepStreetContext, w.street[p]));
    l.depLoc = TrimBoth(V(kDepLocContext, w.loc[p]));
    l.dblDepLoc = TrimBoth(V(kDblDepLocContext, w.loc[p]));
    l.town = TrimBoth(V(kTownContext, w.loc[p]));
    const std::string county = V(kCountyContext, w.loc[p]);
    // The flag in front of the county name is split off here, and the name is taken from position
    // 1.
    l.countyNotPostal = !county.empty() && county[0] == '1';
    l.county = Part(county, 1, 30);
    l.countyAbbr = TrimBoth(V(kCountyAbbrContext, w.loc[p]));
    l.stdCode = TrimBoth(V(kSTDCodeContext, w.loc[p]));
    l.tradCounty = TrimBoth(V(kTradCountyContext, w.loc[p]));
    l.adminCounty = TrimBoth(V(kAdminCountyContext, w.loc[p]));
    l.mailsort = TrimBoth(V(kMailsortContext, 0));
    const std::string ward = V(kWardContext, w.ward[p]);
    l.wardCode = Part(ward, 0, 6, true);
    l.wardName = Part(ward, 6, 50);
    const std::string nhs = V(kNHSNameContext, w.nhs[p]), region = V(kNHSRegionContext, w.nhs[p]);
    l.nhsCode = Part(nhs, 0, 3, true);
    l.nhsName = Part(nhs, 3, 50);
    l.nhsRegionCode = Part(region, 0, 3, true);
    l.nhsRegion = Part(region, 3, 40);
    l.constituency = TrimBoth(V(kConstituencyContext, w.constituency[p]));
    l.tvRegion = TrimBoth(V(kTVRegionContext, w.tv[p]));
    if (censusTable) l.censusCode = TrimBoth(V(kCensusCodeContext, w.census[p]));
    const std::string pct = V(kPCTContext, w.pct[p]), eer = V(kEERContext, w.eer[p]);
    const std::string ur = V(kUrbanRuralContext, w.urbanRural[p]), lea = V(kLEAContext, w.lea[p]);
    l.pctCode = Part(pct, 0, 3, true);
    l.pctName = Part(pct, 3, 50);
    l.eerCode = Part(eer, 0, 2, true);
    l.eerName = Part(eer, 2, 40);
    l.urbanRuralCode = Part(ur, 0, 2, true);
    l.urbanRuralName = Part(ur, 2, 60);
    l.leaCode = Part(lea, 0, 3, true);
    l.leaName = Part(lea, 3, 50);
    // Without the list of authorities the indexes in w.laua point at nothing useful, so code and
    // name stay empty.
    if (w.gotLaua) {
      const std::string laua = V(kLauaContext, w.laua[p]);
      l.lauaCode = Part(laua, 0, 4, true);
      l.lauaName = Part(laua, 4, 50);
    }
    l.wardCode9 = TrimBoth(V(kWardCodeContext, w.codes9[0][p]));
    l.pctCode9 = TrimBoth(V(kPCTCodeContext, w.codes9[1][p]));
    l.constituencyCode9 = TrimBoth(V(kConstituencyCodeContext, w.codes9[2][p]));
    l.eerCode9 = TrimBoth(V(kEERCodeContext, w.codes9[3][p]));
    l.authorityCode9 = TrimBoth(V(kAuthorityCodeContext, w.codes9[4][p]));
    const std::string nov = V(kDataNov2012Context, w.dataNov[p]);
    // This value holds four fields at fixed positions: 20 characters of country name, two codes of
    // 9, then the district name from position 38.
    l.subCountryName = Part(nov, 0, 20);
    l.shaCode = Part(nov, 20, 9);
    l.dccCode = Part(nov, 29, 9);
    l.dccName = Part(nov, 38, 50);
    l.soaLower = TrimBoth(V(kSOALowerContext, p));
    l.soaMiddle = TrimBoth(V(kSOAMiddleContext, p));
    l.occupancyType = w.occupancy[p];
    l.addressType = w.addressType[p];
    // Sixth digits belong to the default set; the alternate set below is built with 0.
    l.grid = set(grid[p], w.got6thDigit ? w.sixth[p] : 0);
    if (hasAlt) l.alternateGrid = set(alt[p], 0);
    const auto census = [&](int n) {
      // Census numbers count from 1, so number 1 is censusCodes[0]. Zero, or a number past the end
      // of the table, gives no code.
      return n >= 1 && static_cast<std::size_t>(n) <= censusCodes.size() ? censusCodes[n - 1] : "";
    };
    // The writer puts one space in front of an alias list that starts with a digit. It is taken
    // off again, or a second writing would see a different list: " 10|DOWNING STREET" becomes
    // "10|DOWNING STREET".
    const auto list = [](std::string s) { return !s.empty() && s[0] == ' ' ? s.substr(1) : s; };
    for (const WalkedAddress& a : w.Addresses(p)) {
      SectorAddress x;
      x.largeUser = w.dPts[p] == 0;
      x.poBox = a.poBox;
      x.organisation = TrimBoth(a.organisation);
      x.department = TrimBoth(a.department);
      x.building = TrimBoth(a.building);
      x.subBuilding = TrimBoth(a.subBuilding);
      x.number = a.number;
      x.households = x.largeUser ? 0 : a.households;
      // A large user has no mail code in its slice, so the 0 left in the walked address must not
      // be turned into "1A".
      x.mailcode = x.largeUser ? "" : mailcodeFromInt(a.mailcode);
      x.justBuilt = TrimBoth(a.justBuilt);
      x.censusCode = census(a.census);
      x.aliasOrganisations = list(a.aliasOrg);
      x.aliasDepartments = list(a.aliasDept);
      x.aliasProperties = list(a.aliasProp);
      l.addresses.push_back(x);
    }
    in.postcodes.back().records.push_back(std::move(l));
  }
  return in;
}

// Every value of an input, one line each, for comparing two inputs.
std::vector<std::string> Lines(const SectorInput& in) {
  // Each line begins with its full postcode, so a failed comparison shows which postcode and field
  // differ. UDPRNs and the `where` texts are left out because the walk does not recover them.
  std::vector<std::string> out;
  for (const std::string& a : in.aliasLocalities) out.push_back("alias locality " + a);
  for (const SectorPostcode& pc : in.postcodes) {
    for (const SectorLocation& l : pc.records) {
      const std::string k = SectorPostcodeText(in.code, pc.unit) + " ";
      const auto add = [&](const char* f, const std::string& v) { out.push_back(k + f + "=" + v); };
      // Unknown coordinates read as nothing or as spaces; a sector that must
      // store an alternate set stores the default one where there is none.
      const auto gridText = [](const SectorGridSet& g) {
        return g.grid.gridE + "/" + g.grid.gridN + "/" + std::to_string(g.grid.sixthDigits) + "/" +
               TrimBoth(g.latitude) + "/" + TrimBoth(g.longitude);
      };
      const auto grid = [&](const char* f, const SectorGridSet& g) { add(f, gridText(g)); };
      add("street", l.street + "|" + l.depStreet);
      add("localities", l.depLoc + "|" + l.dblDepLoc + "|" + l.town);
      add("county", std::to_string(l.countyNotPostal) + l.county + "|" + l.countyAbbr + "|" + l.tradCounty +
                        "|" + l.adminCounty);
      add("mailsort", l.mailsort + "|" + l.stdCode);
      add("ward", l.wardCode + "|" + l.wardName);
      add("nhs", l.nhsCode + "|" + l.nhsName + "|" + l.nhsRegionCode + "|" + l.nhsRegion);
      add("areas", l.constituency + "|" + l.tvRegion + "|" + l.censusCode);
      add("pct", l.pctCode + "|" + l.pctName + "|" + l.eerCode + "|" + l.eerName);
      add("ur", l.urbanRuralCode + "|" + l.urbanRuralName + "|" + l.leaCode + "|" + l.leaName);
      add("laua", l.lauaCode + "|" + l.lauaName);
      add("codes9", l.wardCode9 + l.pctCode9 + l.constituencyCode9 + l.eerCode9 + l.authorityCode9);
      add("nov", l.subCountryName + "|" + l.shaCode + "|" + l.dccCode + "|" + l.dccName);
      add("soa", l.soaLower + "|" + l.soaMiddle);
      add("types", std::to_string(l.occupancyType) + std::to_string(l.addressType));
      grid("grid", l.grid);
      // An alternate set equal to the default one gives no line, so a missing set and one filled
      // in by the writer compare as the same.
      if (l.alternateGrid && gridText(*l.alternateGrid) != gridText(l.grid)) {
        grid("alternate", *l.alternateGrid);
      }
      for (const SectorAddress& a : l.addresses) {
        add("address", std::to_string(a.largeUser) + a.poBox + "|" + a.organisation + "|" + a.department +
                           "|" + a.building + "|" + a.subBuilding + "|" + std::to_string(a.number) + "|" +
                           std::to_string(a.households) + "|" + a.mailcode + "|" + a.justBuilt + "|" +
                           a.censusCode + "|" + a.aliasOrganisations + "|" + a.aliasDepartments + "|" +
                           a.aliasProperties);
      }
    }
  }
  return out;
}

// Each sector of the independent fixture, read with the walk, written again
// by the writer and read back, holds the same values; the writer's blocks
// are no larger than the fixture's.
TEST(SectorWriterFixture, RewritesEveryFixtureSector) {
  const auto dir = testutil::FixtureDir();
  QEN_NEED_FIXTURE(dir, "qenmar.orv", "qenmari.orv");
  const testutil::ByteVec main = testutil::ReadAll(dir / "qenmar.orv");
  const testutil::ByteVec index = testutil::ReadAll(dir / "qenmari.orv");
  // The header is the last 86 bytes of the index file, and the other positions are read from it.
  // The grid table ends where the header starts, with the census table directly before it.
  const std::size_t header = index.size() - 86;
  const std::uint32_t gridSize = testutil::Le32(index, header + 34);
  const std::uint32_t censusSize = testutil::Le32(index, header + 38);
  const std::uint32_t siStart = testutil::Le32(index, header + 42) + testutil::Le32(index, header + 46);
  const std::uint32_t siSize = testutil::Le32(index, header + 50);
  const bool extraBlocks = (index[header + 18] & 1) != 0;
  std::vector<std::string> censusCodes;  // line k + 1 holds code k
  {
    const std::string table = testutil::Text(index, header - gridSize - censusSize, censusSize);
    // The search starts at the first line break, so the first line of the table is passed over and
    // the code after break k belongs to line k + 1, counting lines from 0. After a final line
    // break substr starts at the end of the table and gives an empty code rather than throwing.
    for (std::size_t at = table.find('\n'); at != std::string::npos; at = table.find('\n', at + 1)) {
      censusCodes.push_back(RTrim(table.substr(at + 1, 4)));
    }
  }
  MainFileOptions o;
  o.censusCodes = censusCodes;
  o.extraAddressBlocks = extraBlocks;
  std::size_t fixtureBytes = 0, writtenBytes = 0;
  // An entry is 10 bytes: a six-character code and a four-byte offset. The next entry's offset, at
  // 10 * k + 16, ends this sector, so the last entry serves only as an end mark and the loop stops
  // before it.
  for (std::uint32_t k = 0; k + 1 < siSize / 10; ++k) {
    const std::string code = testutil::Text(index, siStart + 10 * k, 6);
    const std::uint32_t at = testutil::Le32(index, siStart + 10 * k + 6);
    const std::uint32_t next = testutil::Le32(index, siStart + 10 * k + 16);
    SCOPED_TRACE(code);
    const auto b = SectorBlocks(main, at, extraBlocks);
    WalkedSector fixture;
    WalkSector(fixture, b[0], b[1], b[2], b[3], b[4], "", true);
    EXPECT_EQ(fixture.problems, "");
    const SectorInput in = InputOf(fixture, code, censusCodes, true);
    // Taken from each sector in turn, so that the rewritten text has the same sections as the one
    // it is compared with.
    o.sixthDigits = fixture.got6thDigit;
    const SectorTexts t = EncodeSector(in, o);
    WalkedSector again;
    Walk(again, t, o);
    EXPECT_EQ(again.problems, "");
    // Both sides go through InputOf and Lines, so differences in list order or in the choice of
    // separators do not count; differences in the values do.
    EXPECT_EQ(Lines(InputOf(again, code, censusCodes, true)), Lines(in));
    std::size_t written = 0;
    for (const std::string* text :
         {&t.postcodeText, &t.localityText, &t.addressText, &t.extraInfoText, &t.extraAddressText}) {
      // Counts the length field of 4 bytes and the packed size of each text, which is how the
      // blocks lie in the file.
      written += 4 + block_format::PackedBytes(text->size());
    }
    EXPECT_LE(written, next - at);
    fixtureBytes += next - at;
    writtenBytes += written;
  }
  // A sector may come out the same size, but over the whole fixture the writer has to be smaller.
  EXPECT_LT(writtenBytes, fixtureBytes);
}

// ---- Every field read back ---------------------------------------------------

SectorGridSet Grid(const char* e, const char* n, const char* lat, const char* lon) {
  // Metres are split into the five digits the grid section holds and a sixth digit kept apart:
  // "432815" gives 43281 in tens of metres.
  return SectorGridSet{GridFromMetres(e, n), FormatCoordinate(lat), FormatCoordinate(lon)};
}

// Gives the optional sections a value, so that a sector made from it reaches the last of them.
// Tests then clear single fields to get the empty cases. The authority has a code but no name,
// which leaves the name to the engine's table.
SectorLocation FullLocation() {
  SectorLocation l;
  l.street = "HIGH STREET";
  l.depStreet = "MILL LANE";
  l.depLoc = "OLD TOWN";
  l.dblDepLoc = "NETHER END";
  l.town = "ABERTOWN";
  l.countyNotPostal = true;
  l.county = "ABERSHIRE";
  l.countyAbbr = "ABS";
  l.tradCounty = "OLDSHIRE";
  l.adminCounty = "NEWSHIRE";
  l.mailsort = "12345";
  l.stdCode = "01234";
  l.wardCode = "00AAFA";
  l.wardName = "CENTRAL";
  l.nhsCode = "Q30";
  l.nhsName = "NORTH EAST";
  l.nhsRegionCode = "Y54";
  l.nhsRegion = "NORTH OF ENGLAND";
  l.constituency = "ABERTOWN NORTH";
  l.tvRegion = "BORDER";
  l.censusCode = "1A1";
  l.pctCode = "5KF";
  l.pctName = "NORTH PCT";
  l.eerCode = "01";
  l.eerName = "NORTH EAST";
  l.urbanRuralCode = "C1";
  l.urbanRuralName = "URBAN CITY AND TOWN";
  l.leaCode = "391";
  l.leaName = "ABERTOWN";
  l.lauaCode = "00AA";  // named from the table
  l.wardCode9 = "E05000001";
  l.pctCode9 = "E16000001";
  l.constituencyCode9 = "E14000001";
  l.eerCode9 = "E15000001";
  l.authorityCode9 = "E09000001";
  l.subCountryName = "ENGLAND";
  l.shaCode = "E18000001";
  l.dccCode = "W09000043";
  l.dccName = "CARDIFF CENTRAL";
  l.soaLower = "E01000001";
  l.soaMiddle = "E02000001";
  l.occupancyType = 3;
  l.addressType = 2;
  l.grid = Grid("432815", "566644", "55.8868", "-2.8441");
  l.alternateGrid = Grid("123456", "234567", "54.1", "-6.25");
  l.where = "postcodes.csv line 2";
  return l;
}

// Four postcodes with five records and eight addresses, chosen to mix the cases: two records under
// one postcode, two large users, missing grids and wards, and alias lists that do and do not need
// the escape space.
SectorInput RichSector() {
  SectorInput s;
  s.code = "AB01 2";
  s.aliasLocalities = {"NETHERBY", "OVERBY"};

  SectorLocation a = FullLocation();
  SectorAddress a1 = Address(12, "ROSE COTTAGE", "1A");
  a1.organisation = "ACME LTD";
  a1.department = "SALES";
  a1.subBuilding = "FLAT 1";
  a1.households = 2;
  a1.justBuilt = "2024-01-01";
  a1.censusCode = "1A1";
  a1.aliasOrganisations = "ACME|ACME GROUP";
  a1.udprn = 1001;
  a1.where = "addresses.csv line 2";
  SectorAddress a2 = Address(14, "", "1B");
  a2.udprn = 1002;
  SectorAddress a3 = Address(0, "1 THE GREEN", "2A");
  // This list starts with a digit, so it is stored with a space in front.
  a3.aliasProperties = "10|DOWNING STREET";
  a3.censusCode = "2B10";
  a3.udprn = 1003;
  a.addresses = {a1, a2, a3};

  SectorLocation b = FullLocation();  // same postcode, another street
  // A street that starts with a digit, which must not be confused with the type digit of a stored
  // street such as "2HIGH".
  b.street = "1ST AVENUE";
  b.depStreet = "";
  b.wardCode = "46UBDJ";
  b.wardName = "BYKER";
  // With neither code nor name, the authority has to come from the ward code set just above.
  b.lauaCode = "";
  b.lauaName = "";
  // A record without an alternate set in a sector that has one elsewhere;
  // copyDefaultGridToAlternate decides what is stored for it.
  b.alternateGrid.reset();
  b.addresses = {Address(1, "", "1D"), Address(3, "", "1E")};

  SectorLocation big = FullLocation();
  SectorAddress lu;
  lu.largeUser = true;
  lu.organisation = "BIG CORP";
  lu.department = "POST ROOM";
  lu.poBox = "123";
  lu.building = "TOWER";
  lu.subBuilding = "FLOOR 9";
  lu.number = 7;
  lu.justBuilt = "2023-12-31";
  lu.aliasOrganisations = "BIG|BIGGER";
  lu.censusCode = "2B10";
  lu.udprn = 2001;
  big.addresses = {lu};
  big.grid = Grid("433815", "567644", "55.9", "-2.83");
  big.lauaName = "ANYTOWN";

  SectorLocation small = FullLocation();
  SectorAddress lu2;
  lu2.largeUser = true;
  lu2.organisation = "3M UK";
  // This box is not a plain number and the organisation starts with a digit, so both of the
  // awkward cases meet in one slice.
  lu2.poBox = "12A";
  lu2.udprn = 2002;
  small.addresses = {lu2};
  // The default grid is unknown here while the alternate one is still known, so neither may be
  // taken from the other by mistake.
  small.grid = {};

  SectorLocation last = FullLocation();
  last.wardCode = "";
  last.wardName = "";
  last.censusCode = "";
  last.grid = {};
  last.alternateGrid.reset();
  last.occupancyType = 0;
  last.addresses = {Address(2, "", "9Z")};

  // Units must rise within a sector: 0, 5, 6 and 399 are AA, AG, AH and ZZ. The gaps leave
  // postcodes that a lookup must not find.
  s.postcodes.push_back({0, {a, b}});
  s.postcodes.push_back({5, {big}});
  s.postcodes.push_back({6, {small}});
  s.postcodes.push_back({399, {last}});
  return s;
}

MainFileOptions FullOptions() {
  MainFileOptions o;
  // The order matters, because addresses store a line number in this list and not the code itself.
  o.censusCodes = {"1A1", "2B10", "5A"};
  return o;
}

// Reads one location record back and compares it with its input.
void ExpectRecord(const WalkedSector& w, std::size_t p, const SectorLocation& in, int unit,
                  const MainFileOptions& o) {
  SCOPED_TRACE("record " + std::to_string(p));
  EXPECT_EQ(w.units[p], unit);
  EXPECT_EQ(w.Value(kStreetContext, w.street[p]), in.street);
  EXPECT_EQ(w.Value(kDepStreetContext, w.street[p]), in.depStreet);
  EXPECT_EQ(w.Value(kDepLocContext, w.loc[p]), in.depLoc);
  EXPECT_EQ(w.Value(kDblDepLocContext, w.loc[p]), in.dblDepLoc);
  EXPECT_EQ(w.Value(kTownContext, w.loc[p]), in.town);
  EXPECT_EQ(w.Value(kCountyContext, w.loc[p]), (in.countyNotPostal ? "1" : "0") + in.county);
  EXPECT_EQ(w.Value(kCountyAbbrContext, w.loc[p]), in.countyAbbr);
  EXPECT_EQ(w.Value(kSTDCodeContext, w.loc[p]), in.stdCode);
  EXPECT_EQ(w.Value(kTradCountyContext, w.loc[p]), in.tradCounty);
  EXPECT_EQ(w.Value(kAdminCountyContext, w.loc[p]), in.adminCounty);
  EXPECT_EQ(w.Value(kMailsortContext, 0), "12345");
  // A record without a ward code has an empty ward value, whatever its name says.
  const std::string ward = in.wardCode.empty() ? "" : in.wardCode + in.wardName;
  EXPECT_EQ(w.Value(kWardContext, w.ward[p]), ward);
  EXPECT_EQ(w.Value(kNHSNameContext, w.nhs[p]), in.nhsCode + in.nhsName);
  EXPECT_EQ(w.Value(kNHSRegionContext, w.nhs[p]), in.nhsRegionCode + in.nhsRegion);
  EXPECT_EQ(w.Value(kConstituencyContext, w.constituency[p]), in.constituency);
  EXPECT_EQ(w.Value(kTVRegionContext, w.tv[p]), in.tvRegion);
  if (o.censusTable) {
    EXPECT_EQ(w.Value(kCensusCodeContext, w.census[p]), in.censusCode);
  }
  EXPECT_EQ(w.Value(kPCTContext, w.pct[p]), in.pctCode + in.pctName);
  EXPECT_EQ(w.Value(kEERContext, w.eer[p]), in.eerCode + in.eerName);
  EXPECT_EQ(w.Value(kUrbanRuralContext, w.urbanRural[p]), in.urbanRuralCode + in.urbanRuralName);
  EXPECT_EQ(w.Value(kLEAContext, w.lea[p]), in.leaCode + in.leaName);
  EXPECT_EQ(w.Value(kWardCodeContext, w.codes9[0][p]), in.wardCode9);
  EXPECT_EQ(w.Value(kPCTCodeContext, w.codes9[1][p]), in.pctCode9);
  EXPECT_EQ(w.Value(kConstituencyCodeContext, w.codes9[2][p]), in.constituencyCode9);
  EXPECT_EQ(w.Value(kEERCodeContext, w.codes9[3][p]), in.eerCode9);
  EXPECT_EQ(w.Value(kAuthorityCodeContext, w.codes9[4][p]), in.authorityCode9);
  std::string nov = in.subCountryName;
  // The country name is filled to 20 characters so that the codes behind it start at a fixed
  // position. The codes are not filled here, so this works for inputs whose two codes have their
  // full 9 characters.
  nov.resize(20, ' ');
  nov += in.shaCode + in.dccCode + in.dccName;
  EXPECT_EQ(w.Value(kDataNov2012Context, w.dataNov[p]), nov);
  EXPECT_EQ(w.Value(kSOALowerContext, p), in.soaLower);
  EXPECT_EQ(w.Value(kSOAMiddleContext, p), in.soaMiddle);
  EXPECT_EQ(w.occupancy[p], in.occupancyType);
  EXPECT_EQ(w.addressType[p], in.addressType);
  // Large users are marked by a count of 0, although their slice does hold one address.
  EXPECT_EQ(w.dPts[p], in.addresses.front().largeUser ? 0 : static_cast<int>(in.addresses.size()));

  const auto grid = w.Grid(false);
  const auto alt = w.Grid(true);
  // In a sector where other records have a grid, an unknown reference reads as five spaces and not
  // as an empty string.
  const std::string e = in.grid.grid.present ? in.grid.grid.gridE : "     ";
  EXPECT_EQ(std::string(grid[p].gridE), e);
  EXPECT_EQ(std::string(grid[p].gridN), in.grid.grid.present ? in.grid.grid.gridN : "     ");
  EXPECT_EQ(std::string(grid[p].lat), in.grid.latitude);
  EXPECT_EQ(std::string(grid[p].lon), in.grid.longitude);
  if (o.sixthDigits) {
    EXPECT_EQ(w.sixth[p], in.grid.grid.present ? in.grid.grid.sixthDigits : 0);
  }
  // A record without its own alternate set is expected to read back the default one; the caller
  // puts blanks into `in` when the writer was told not to copy.
  const SectorGridSet& a = in.alternateGrid ? *in.alternateGrid : in.grid;
  EXPECT_EQ(std::string(alt[p].gridE), a.grid.present ? a.grid.gridE : "     ");
  EXPECT_EQ(std::string(alt[p].lat), a.latitude);
}

void ExpectAddress(const WalkedAddress& got, const SectorAddress& in, const MainFileOptions& o) {
  EXPECT_EQ(got.organisation, in.organisation);
  EXPECT_EQ(got.department, in.department);
  EXPECT_EQ(got.building, in.building);
  EXPECT_EQ(got.subBuilding, in.subBuilding);
  EXPECT_EQ(got.number, in.number);
  EXPECT_EQ(got.justBuilt, in.justBuilt);
  int census = 0;
  for (std::size_t k = 0; k < o.censusCodes.size(); ++k) {
    // Turns the input code into the number the slice should hold. A code that is empty, and so not
    // in the list, leaves 0.
    if (o.censusCodes[k] == in.censusCode) census = static_cast<int>(CensusLineNumber(k));
  }
  EXPECT_EQ(got.census, census);
  const auto list = [](const std::string& s) {
    return !s.empty() && s[0] >= '0' && s[0] <= '9' ? " " + s : s;  // the escape space
  };
  EXPECT_EQ(got.aliasOrg, list(in.aliasOrganisations));
  EXPECT_EQ(got.aliasDept, list(in.aliasDepartments));
  EXPECT_EQ(got.aliasProp, list(in.aliasProperties));
  if (in.largeUser) {
    EXPECT_EQ(got.poBox, in.poBox);
  } else {
    EXPECT_EQ(got.households, in.households);
    EXPECT_EQ(mailcodeFromInt(got.mailcode), in.mailcode);
  }
}

TEST(SectorWriterRoundTrip, EveryFieldReadsBack) {
  struct Variant {
    const char* name;
    std::function<void(MainFileOptions&)> set;
  };
  // Each variant changes one option and must still give back the same values, so only the place or
  // the filling of the data may differ.
  const Variant variants[] = {
      {"all sections", [](MainFileOptions&) {}},
      {"no block 5", [](MainFileOptions& o) { o.extraAddressBlocks = false; }},
      {"no sixth digits", [](MainFileOptions& o) { o.sixthDigits = false; }},
      {"blank alternates", [](MainFileOptions& o) { o.copyDefaultGridToAlternate = false; }},
  };
  const SectorInput in = RichSector();
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    MainFileOptions o = FullOptions();
    v.set(o);
    const SectorTexts t = EncodeSector(in, o);
    WalkedSector w;
    Walk(w, t, o);
    EXPECT_EQ(w.problems, "");
    EXPECT_EQ(w.strSector, "AB1 2");
    ASSERT_EQ(w.n, 5);
    EXPECT_EQ(w.noOfAddresses, 8);
    EXPECT_TRUE(w.gotLaua);
    EXPECT_TRUE(w.got6thDigit);  // the 9-character codes need the sections before them
    EXPECT_TRUE(w.hasTradAdmin);
    EXPECT_TRUE(w.extraInBlock4);
    // Without block 5 the extras go into the address slices, and Addresses must find them there
    // with this flag off.
    EXPECT_EQ(w.gotAddressExtra, o.extraAddressBlocks);
    EXPECT_EQ(w.aliasLocalities, (std::vector<std::string>{"NETHERBY", "OVERBY"}));
    // Local authorities: a code named from the engine's table, a given name,
    // and a record without either named from its ward code.
    EXPECT_EQ(w.Value(kLauaContext, w.laua[0]), "00AACITY OF LONDON");
    // The name was found through the ward code, so the four places of the authority code stay
    // blank in front of it.
    EXPECT_EQ(w.Value(kLauaContext, w.laua[1]), "    KENNET");
    // A given name wins over the table: the code is still 00AA, but the name is not the table's.
    EXPECT_EQ(w.Value(kLauaContext, w.laua[2]), "00AAANYTOWN");

    std::size_t p = 0;
    for (const SectorPostcode& pc : in.postcodes) {
      for (const SectorLocation& loc : pc.records) {
        SectorLocation expect = loc;
        if (!o.copyDefaultGridToAlternate && !loc.alternateGrid) {
          // With copying off, a record without an alternate set reads back an unknown reference
          // and coordinates of seven spaces each.
          expect.alternateGrid = SectorGridSet{{}, "       ", "       "};
        }
        // Coordinates the input does not know are stored as seven spaces. This also changes the
        // expected alternate set where that falls back to the default one.
        if (expect.grid.latitude.empty()) expect.grid.latitude = expect.grid.longitude = "       ";
        ExpectRecord(w, p, expect, pc.unit, o);
        const auto addrs = w.Addresses(p);
        ASSERT_EQ(addrs.size(), loc.addresses.size());
        for (std::size_t i = 0; i < addrs.size(); ++i) {
          SCOPED_TRACE("address " + std::to_string(i));
          SectorAddress a = loc.addresses[i];
          // Mail code 0 cannot be told apart from "1A", so an address given without one is
          // expected back as "1A".
          if (!a.largeUser && a.mailcode.empty()) a.mailcode = "1A";
          ExpectAddress(addrs[i], a, o);
        }
        ++p;
      }
    }
    // Checked a second time because the calls to Addresses may have added to it.
    EXPECT_EQ(w.problems, "");
    // One entry per address in record order, with 0 for an address that has no UDPRN. The zeros
    // keep the list in step with the addresses.
    EXPECT_EQ(t.info.udprns, (std::vector<std::uint32_t>{1001, 1002, 1003, 0, 0, 2001, 2002, 0}));
  }
}

// The centre and radius cover every known grid reference (tens of metres).
TEST(SectorWriterRoundTrip, CentreAndRadius) {
  // Only the known default references count: two records share one point, the large user has the
  // second, and the other two have none. The alternate references, far away, must not move the
  // centre.
  const SectorTexts t = EncodeSector(RichSector(), FullOptions());
  // Eastings 43281 and 43381, northings 56664 and 56764.
  EXPECT_EQ(t.info.centreE, 43331);
  EXPECT_EQ(t.info.centreN, 56714);
  EXPECT_EQ(t.info.radius, 71);  // sqrt(50^2 + 50^2) = 70.7
  EXPECT_EQ(t.info.postcodes, 4);
  EXPECT_EQ(t.info.records, 5);
  EXPECT_EQ(t.info.addresses, 8);
}

// ---- Limits ------------------------------------------------------------------

TEST(SectorWriterLimits, RefusedWithTheirPostcode) {
  // Applies one change to a copy of the full sector and returns the message. The unchanged sector
  // is accepted, so the message comes from the change; the text "(no error)" means the input was
  // taken.
  const auto error = [](std::function<void(SectorInput&)> change,
                        std::function<void(MainFileOptions&)> options = {}) {
    SectorInput s = RichSector();
    change(s);
    MainFileOptions o = FullOptions();
    if (options) options(o);
    return ErrorOf([&] { EncodeSector(s, o); });
  };
  // `n` postcodes of two location records each.
  const auto manyRecords = [](int n) {
    return [n](SectorInput& s) {
      s.postcodes.clear();
      for (int u = 0; u < n; ++u) {
        s.postcodes.push_back({u, {Location("", {Address(1)}), Location("", {Address(2)})}});
      }
    };
  };
  // 200 postcodes with two records each make exactly 400, the most a sector may hold.
  EXPECT_TRUE(Holds(error(manyRecords(200)), {"(no error)"}));
  // Unit 200 takes the count from 400 to 402, and 200 is 10 * 20 + 0, which is P and A; the
  // message names the postcode that passes the limit.
  EXPECT_TRUE(Holds(error(manyRecords(201)), {"AB1 2PA", "402", "more than the 400"}));
  EXPECT_TRUE(
      Holds(error([](SectorInput& s) { s.postcodes[0].records[0].addresses.assign(201, Address(1)); }),
            {"AB1 2AA (postcodes.csv line 2)", "201 addresses", "200"}));
  EXPECT_TRUE(
      Holds(error([](SectorInput& s) { s.postcodes[0].records[0].addresses.assign(200, Address(1)); }),
            {"(no error)"}));
  EXPECT_TRUE(Holds(error([](SectorInput& s) {
                      s.postcodes[0].records[0].addresses[0].organisation = std::string(61, 'A');
                    }),
                    {"AB1 2AA (addresses.csv line 2)", "organisation", "longer than 60"}));
  EXPECT_TRUE(Holds(error([](SectorInput& s) { s.postcodes[1].records[0].town = std::string(31, 'T'); }),
                    {"AB1 2AG", "post town", "longer than 30"}));
  EXPECT_TRUE(
      Holds(error([](SectorInput& s) { s.postcodes[0].records[1].addresses[1].building = "CAF\xC9"; }),
            {"AB1 2AA", "building", "0xC9", "not in the alphabet"}));
  EXPECT_TRUE(Holds(error([](SectorInput& s) { s.postcodes[0].records[0].street = "A~B ROAD"; }),
                    {"AB1 2AA", "street", "'~'", "end an item"}));
  // After the swap unit 6 comes before unit 5, and the message names both postcodes so the wrong
  // order can be found in the data.
  EXPECT_TRUE(Holds(error([](SectorInput& s) { std::swap(s.postcodes[1], s.postcodes[2]); }),
                    {"AB1 2AG", "out of order", "it follows AB1 2AH"}));
  // Two entries with the same unit are refused; several locations of one postcode belong in the
  // records of a single entry.
  EXPECT_TRUE(Holds(error([](SectorInput& s) { s.postcodes[2].unit = 5; }), {"AB1 2AG", "given twice"}));
  EXPECT_TRUE(Holds(error([](SectorInput& s) { s.postcodes[3].unit = 400; }), {"unit number 400"}));
  EXPECT_TRUE(Holds(error([](SectorInput& s) { s.postcodes[3].records.clear(); }),
                    {"AB1 2ZZ", "no location record"}));
  EXPECT_TRUE(Holds(error([](SectorInput& s) { s.postcodes[3].records[0].addresses.clear(); }),
                    {"AB1 2ZZ", "no addresses"}));
  // The slice of a large user has room for one address, and its count of 0 leaves nowhere to say
  // there are two.
  EXPECT_TRUE(Holds(error([](SectorInput& s) {
                      auto& r = s.postcodes[1].records[0];
                      r.addresses.push_back(r.addresses[0]);
                    }),
                    {"AB1 2AG", "exactly one address"}));
  EXPECT_TRUE(Holds(error([](SectorInput& s) { s.postcodes[3].records[0].addresses[0].poBox = "12"; }),
                    {"AB1 2ZZ", "PO box", "large users only"}));
  // A ")" inside the box would end it early: "(1)2)" would be read as box 1 followed by an
  // organisation.
  EXPECT_TRUE(Holds(error([](SectorInput& s) { s.postcodes[2].records[0].addresses[0].poBox = "1)2"; }),
                    {"AB1 2AH", "PO box \"1)2\""}));
  EXPECT_TRUE(Holds(error([](SectorInput& s) { s.postcodes[3].records[0].addresses[0].mailcode = "0A"; }),
                    {"AB1 2ZZ", "delivery point suffix \"0A\""}));
  EXPECT_TRUE(Holds(error([](SectorInput& s) { s.postcodes[3].records[0].addresses[0].number = 10000; }),
                    {"AB1 2ZZ", "building number 10000"}));
  EXPECT_TRUE(Holds(error([](SectorInput& s) { s.postcodes[3].records[0].occupancyType = 10; }),
                    {"AB1 2ZZ", "occupancy type 10"}));
  EXPECT_TRUE(Holds(error([](SectorInput& s) { s.postcodes[3].records[0].addresses[0].censusCode = "9X"; }),
                    {"AB1 2ZZ", "census code \"9X\"", "not in the census table"}));
  // Without a census table there is no line for a code to refer to, so a code in the input is
  // refused and not dropped.
  EXPECT_TRUE(Holds(error([](SectorInput&) {}, [](MainFileOptions& o) { o.censusTable = false; }),
                    {"AB1 2AA", "census code \"1A1\"", "no census table"}));
  EXPECT_TRUE(Holds(error([](SectorInput& s) {
                      s.postcodes[3].records[0].addresses[0].aliasOrganisations = std::string(61, 'X');
                    }),
                    {"AB1 2ZZ", "alias name", "longer than 60"}));
  // The first of these codes is one character short; the second has six, but a digit where a
  // letter or a space belongs.
  EXPECT_TRUE(Holds(error([](SectorInput& s) { s.code = "AB1 2"; }), {"sector code \"AB1 2\""}));
  EXPECT_TRUE(Holds(error([](SectorInput& s) { s.code = "AB0102"; }), {"sector code \"AB0102\""}));
  EXPECT_TRUE(Holds(error([](SectorInput& s) { s.postcodes.clear(); }), {"sector AB1 2", "no postcodes"}));
  // More distinct wards than an 8-bit index reaches.
  EXPECT_TRUE(Holds(error([](SectorInput& s) {
                      s.postcodes.clear();
                      // 257 units stay below the limit of 400 records, so it is the number of
                      // different wards that is refused, one more than the 256 values of the
                      // index.
                      for (int u = 0; u < 257; ++u) {
                        SectorLocation l = Location("", {Address(1)});
                        l.wardCode = "W" + std::to_string(u);
                        s.postcodes.push_back({u, {l}});
                      }
                    }),
                    {"sector AB1 2", "wards", "257", "256"}));
}

// A sector whose address text would pass the 64 KiB of a block.
TEST(SectorWriterLimits, BlockTooLarge) {
  SectorInput s;
  s.code = "AB01 2";
  // 60 records of 200 addresses keep within the other limits. The 12,000 building names all differ
  // and have at least 9 characters, so the input comes to more than 108,000 characters of names.
  for (int u = 0; u < 60; ++u) {
    SectorLocation l = Location("", {});
    for (int i = 0; i < 200; ++i) {
      l.addresses.push_back(Address(0, std::to_string(u * 1000 + i) + (i % 2 ? " A HOUSE" : " THE LODGE")));
    }
    s.postcodes.push_back({u, {l}});
  }
  EXPECT_TRUE(
      Holds(ErrorOf([&] { EncodeSector(s, PlainOptions()); }), {"sector AB1 2", "address text", "65536"}));
}

// ---- The file ------------------------------------------------------------------

class MainFileTest : public ::testing::Test {
 protected:
  // The process number in the name keeps test processes that run at the same time out of each
  // other's folder.
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("qen_sector_writer_" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
};

TEST_F(MainFileTest, SectorsThenAlphabet) {
  const std::string path = (dir_ / "qenmar.orv").string();
  MainFileOptions o = FullOptions();
  MainFileWriter out(path, o);
  SectorInput second = OnePostcode(Location("HIGH STREET", {Address(12)}));
  second.code = "AB01 3";
  const WrittenSector a = out.AddSector(RichSector());
  const WrittenSector b = out.AddSector(second);
  // The same code a second time is refused, so sector codes must rise strictly from one call to
  // the next.
  EXPECT_TRUE(Holds(ErrorOf([&] { out.AddSector(second); }), {"\"AB01 3\"", "ascending"}));
  const std::uint32_t end = out.Finish();

  const testutil::ByteVec file = testutil::ReadAll(path);
  // Finish returns the end of the sector data, which is where the 64 characters of the alphabet
  // start.
  ASSERT_EQ(file.size(), end + 64u);
  EXPECT_EQ(testutil::Text(file, end, 64), std::string(o.alphabet.begin(), o.alphabet.end()));
  EXPECT_EQ(a.offset, 0u);
  // Five blocks per sector, each a length and a multiple of 3 bytes.
  std::size_t at = 0;
  for (int block = 0; block < 5; ++block) {
    const std::uint32_t len = testutil::Le32(file, at);
    // Four characters of 6 bits pack into 3 bytes, so a block length is a multiple of 3.
    EXPECT_EQ(len % 3, 0u);
    EXPECT_GT(len, 0u);
    at += 4 + len;
  }
  EXPECT_EQ(b.offset, at);
  // The blocks read back are the encoded texts, padded with spaces.
  const SectorTexts t = EncodeSector(RichSector(), o);
  const auto blocks = SectorBlocks(file, a.offset, true);
  EXPECT_EQ(std::string(blocks[2]).substr(0, t.addressText.size()), t.addressText);
  // Unpacking gives whole groups of 4 characters. A text of 29 characters comes back as 32, with
  // three spaces at the end, and readers must take those as the end of the text.
  EXPECT_EQ(blocks[0].size() % 4, 0u);
  EXPECT_EQ(blocks[0].substr(t.postcodeText.size()),
            std::string(blocks[0].size() - t.postcodeText.size(), ' '));
  WalkedSector w;
  // The SOA text is taken from what AddSector returned, since the main file does not contain it.
  WalkSector(w, blocks[0], blocks[1], blocks[2], blocks[3], blocks[4], a.soaText, true);
  EXPECT_EQ(w.problems, "");
  // Record 2 is the large user of the second postcode; the first postcode takes up records 0 and
  // 1.
  EXPECT_EQ(w.Addresses(2)[0].organisation, "BIG CORP");

  // The index file takes what the writer reports.
  IndexFileInput index;
  index.extraAddressBlocks = out.extraAddressBlocks();
  index.sectors = {a.ToIndexSector(), b.ToIndexSector()};
  index.sectorDataEnd = end;
  index.census = {{"1A1", "A", "B", "C", "D"}, {"2B10", "A", "B", "C", "D"}, {"5A", "", "", "", ""}};
  EXPECT_FALSE(BuildIndexFile(index).empty());
}

TEST_F(MainFileTest, UnfinishedFileIsRemoved) {
  const std::string path = (dir_ / "wqenmar.orv").string();
  {
    // The inner block ends the writer's life without a call to Finish, and its destructor is
    // expected to remove the partly written file.
    MainFileWriter out(path, PlainOptions());
    out.AddSector(OnePostcode(Location("", {Address(1)})));
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  // A path that cannot be created is reported by the constructor, before a sector is added.
  EXPECT_TRUE(Holds(ErrorOf([] { MainFileWriter("/nonexistent-dir/qenmar.orv"); }),
                    {"cannot create", "/nonexistent-dir/qenmar.orv"}));
}

// ---- Through the engine ---------------------------------------------------------

// A data folder written by the writers (main data file, index, SOA and UDPRN
// files), read back through the exported entry points.
class EngineReadsWrittenFolder : public MainFileTest {
 protected:
  // The index, SOA and UDPRN inputs are filled in the same loop, so sector k is the same in all of
  // them. The index can be written only after Finish, which gives it the end of the sector data.
  void Write(const MainFileOptions& o, const std::vector<SectorInput>& sectors) {
    MainFileWriter out((dir_ / "qenmar.orv").string(), o);
    IndexFileInput index;
    SoaFileInput soa;
    UdprnFileWriter udprn;
    for (const SectorInput& s : sectors) {
      const WrittenSector w = out.AddSector(s);
      index.sectors.push_back(w.ToIndexSector());
      soa.sectorTexts.push_back(w.soaText);
      udprn.AddSector(w.udprns);
    }
    index.sectorDataEnd = out.Finish();
    index.extraAddressBlocks = out.extraAddressBlocks();
    for (const std::string& code : o.censusCodes) {
      // Census lines follow the order of o.censusCodes, because addresses refer to them by line
      // number. The texts contain the code, so a wrong line shows in the comparison.
      index.census.push_back({code, "AFFLUENCE " + code, "LIFE " + code, "MORE " + code, "LABEL " + code});
    }
    WriteIndexFile((dir_ / "qenmari.orv").string(), index);
    WriteSoaFile((dir_ / "soa.orv").string(), soa);
    udprn.Write((dir_ / "qenudprn.orv").string());
    // The engine is closed before it gets the path, so that a second call of Write in one test is
    // not answered from data of the first.
    CloseDown();
    SetDataPath((dir_.string() + "/").c_str());
  }
  void TearDown() override {
    // The engine is closed first because the base class then deletes the folder it reads from.
    CloseDown();
    MainFileTest::TearDown();
  }
};

// A record field, trailing spaces removed, in capitals (the engine gives
// display case).
std::string Up(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
// Record fields are filled with spaces and need not end in a zero character, so the length comes
// from the array type.
template <std::size_t N>
std::string Up(const char (&f)[N]) {
  return Up(std::string(f, N));
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void ExpectLocation(const PcLocRec& r, const SectorLocation& in, const std::string& postcode, bool alternate,
                    const std::string& laua) {
  SCOPED_TRACE(postcode);
  // The authority name is passed in rather than taken from the input, as it can come from the
  // engine's table through the code or the ward.
  EXPECT_EQ(Up(r.Laua), laua);
  EXPECT_EQ(Up(r.Postcode), postcode);
  EXPECT_EQ(Up(r.Street), in.street);
  EXPECT_EQ(Up(r.DepStreet), in.depStreet);
  EXPECT_EQ(Up(r.DepLoc), in.depLoc);
  EXPECT_EQ(Up(r.DblDepLoc), in.dblDepLoc);
  EXPECT_EQ(Up(r.Town), in.town);
  EXPECT_EQ(Up(r.CountySource), in.countyNotPostal ? "1" : "0");
  EXPECT_EQ(Up(r.County), in.county);
  EXPECT_EQ(Up(r.CountyAbbr), in.countyAbbr);
  EXPECT_EQ(Up(r.TradCounty), in.tradCounty);
  EXPECT_EQ(Up(r.AdminCounty), in.adminCounty);
  EXPECT_EQ(Up(r.Mailsort), "12345");
  EXPECT_EQ(Up(r.STDCode), in.stdCode);
  EXPECT_EQ(Up(r.WardCode), in.wardCode);
  EXPECT_EQ(Up(r.WardName), in.wardName);
  EXPECT_EQ(Up(r.NHSCode), in.nhsCode);
  EXPECT_EQ(Up(r.NHSName), in.nhsName);
  EXPECT_EQ(Up(r.NHSRegionCode), in.nhsRegionCode);
  EXPECT_EQ(Up(r.NHSRegion), in.nhsRegion);
  EXPECT_EQ(Up(r.Constituency), in.constituency);
  EXPECT_EQ(Up(r.TVRegion), in.tvRegion);
  EXPECT_EQ(Up(r.CensusCode), in.censusCode);
  // These texts are the ones Write made from the census code; a record without a code must leave
  // them blank.
  EXPECT_EQ(Up(r.Affluence), in.censusCode.empty() ? "" : "AFFLUENCE " + in.censusCode);
  EXPECT_EQ(Up(r.CensusLabel), in.censusCode.empty() ? "" : "LABEL " + in.censusCode);
  EXPECT_EQ(Up(r.PCTCode), in.pctCode);
  EXPECT_EQ(Up(r.PCTName), in.pctName);
  EXPECT_EQ(Up(r.EERCode), in.eerCode);
  EXPECT_EQ(Up(r.EERName), in.eerName);
  EXPECT_EQ(Up(r.UrbanRuralCode), in.urbanRuralCode);
  EXPECT_EQ(Up(r.UrbanRuralName), in.urbanRuralName);
  EXPECT_EQ(Up(r.LEACode), in.leaCode);
  EXPECT_EQ(Up(r.LEAName), in.leaName);
  // The code is expected as given, so it stays blank for the record whose authority name was found
  // through its ward.
  EXPECT_EQ(Up(r.LauaCode), in.lauaCode);
  EXPECT_EQ(Up(r.WardCode9), in.wardCode9);
  EXPECT_EQ(Up(r.PCTCode9), in.pctCode9);
  EXPECT_EQ(Up(r.ConstituencyCode9), in.constituencyCode9);
  EXPECT_EQ(Up(r.EERCode9), in.eerCode9);
  EXPECT_EQ(Up(r.AuthorityCode9), in.authorityCode9);
  EXPECT_EQ(Up(r.SubCountryName), in.subCountryName);
  EXPECT_EQ(Up(r.SHACode), in.shaCode);
  EXPECT_EQ(Up(r.DCCCode), in.dccCode);
  EXPECT_EQ(Up(r.DCCName), in.dccName);
  EXPECT_EQ(Up(r.SOALower), in.soaLower);
  EXPECT_EQ(Up(r.SOAMiddle), in.soaMiddle);
  EXPECT_EQ(Up(r.OccupancyType), std::to_string(in.occupancyType));
  EXPECT_EQ(Up(r.AddressType), std::to_string(in.addressType));
  const bool large = in.addresses.front().largeUser;
  // The stored count for a large user is 0, but the record shows 1.
  EXPECT_EQ(Up(r.DeliveryPoints), large ? "1" : std::to_string(in.addresses.size()));
  EXPECT_EQ(Up(r.UserType), large ? "L" : "");
  // A request for the alternate grid gives the default values where the record has no alternate
  // set, as the default options copy them when writing.
  const SectorGridSet& g = alternate && in.alternateGrid ? *in.alternateGrid : in.grid;
  EXPECT_EQ(Up(r.GridE), g.grid.present ? g.grid.gridE : "");
  EXPECT_EQ(Up(r.GridN), g.grid.present ? g.grid.gridN : "");
  EXPECT_EQ(Up(r.Latitude), Trimmed(g.latitude));
  EXPECT_EQ(Up(r.Longitude), Trimmed(g.longitude));
  // Sixth digits exist for the default grid alone, so a request for the alternate one must leave
  // the field blank.
  if (alternate) {
    EXPECT_EQ(Up(r.GridE6thDigit), "");
  } else {
    // The number holds both digits: 54 gives 5 for the easting and 4 for the northing. An unknown
    // grid gives 0 and 0.
    const int sixth = in.grid.grid.present ? in.grid.grid.sixthDigits : 0;
    EXPECT_EQ(Up(r.GridE6thDigit), std::to_string(sixth / 10));
    EXPECT_EQ(Up(r.GridN6thDigit), std::to_string(sixth % 10));
  }
}

void ExpectAddressRecord(const PcAddrRec& a, const SectorAddress& in, std::uint32_t udprn) {
  EXPECT_EQ(Up(a.POBox), in.poBox);
  EXPECT_EQ(Up(a.Organisation), in.organisation);
  EXPECT_EQ(Up(a.Department), in.department);
  // Zero means there is no number, and the field is then blank and not "0". Households work the
  // same way.
  EXPECT_EQ(Up(a.Number), in.number ? std::to_string(in.number) : "");
  EXPECT_EQ(Up(a.Building), in.building);
  EXPECT_EQ(Up(a.SubBuilding), in.subBuilding);
  EXPECT_EQ(Up(a.Mailcode), in.largeUser || in.mailcode.empty() ? "1A" : in.mailcode);
  EXPECT_EQ(Up(a.Households), in.households ? std::to_string(in.households) : "");
  EXPECT_EQ(Up(a.JustBuilt), in.justBuilt);
  EXPECT_EQ(Up(a.CensusCode), in.censusCode);
  EXPECT_EQ(Up(a.Lifestage), in.censusCode.empty() ? "" : "LIFE " + in.censusCode);
  char u[9];
  // Eight digits with leading zeros plus the closing zero character fill the 9 places: 1001
  // becomes "00001001".
  std::snprintf(u, sizeof u, "%08u", udprn);
  EXPECT_EQ(Up(a.Udprn), std::string(u));  // an address without one reads 00000000
  // Alias data, entry by entry.
  const std::string* lists[] = {&in.aliasOrganisations, &in.aliasDepartments, &in.aliasProperties};
  // GetAliasData has no address argument and answers for the address read last, so GetAddress must
  // come directly before this function. Types 1 to 3 stand in the order of `lists`.
  for (int type = 1; type <= 3; ++type) {
    std::vector<std::string> want;
    std::string list = *lists[type - 1];
    for (std::size_t start = 0; !list.empty();) {
      const std::size_t bar = list.find('|', start);
      // For the last entry `bar` is npos and substr takes the rest, so "BIG|BIGGER" gives two
      // entries. An empty list does not enter the loop.
      want.push_back(list.substr(start, bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    char entry[61] = {};
    for (std::size_t k = 0; k < want.size(); ++k) {
      // The return value is the length of the whole list, not the position of the entry.
      EXPECT_EQ(GetAliasData(entry, type, static_cast<int>(k + 1)), static_cast<int>(want.size()));
      EXPECT_EQ(Up(std::string(entry, 60)), want[k]);
    }
    // One past the end is refused; for an empty list that is already entry 1.
    EXPECT_EQ(GetAliasData(entry, type, static_cast<int>(want.size() + 1)), QEN_ERR_INVALID_RECORD);
  }
}

TEST_F(EngineReadsWrittenFolder, EveryPostcodeAndAddress) {
  // Runs the same checks with the extras in block 5 and in the address slices, since callers
  // should see no difference.
  for (bool extraBlocks : {true, false}) {
    SCOPED_TRACE(extraBlocks ? "with block 5" : "without block 5");
    MainFileOptions o = FullOptions();
    o.extraAddressBlocks = extraBlocks;
    // Unit 21 is BB, so this sector holds the single postcode AB1 3BB.
    SectorInput second = OnePostcode(Location("HIGH STREET", {Address(12, "", "1B")}), 21);
    second.code = "AB01 3";
    second.postcodes[0].records[0].mailsort = "12345";
    const SectorInput rich = RichSector();
    // A full sector: 400 postcodes, one address each, all at one grid
    // reference (798 empty grid items in a row).
    SectorInput full;
    full.code = "AB01 4";
    // 400 units from AA to ZZ fill the sector to its limit; building number u + 1 lets a record
    // from the wrong postcode be noticed.
    for (int u = 0; u <= 399; ++u) {
      SectorLocation l = Location("STATION ROAD", {Address(u + 1)});
      l.mailsort = "12345";
      l.grid = Grid("432815", "566644", "", "");
      full.postcodes.push_back({u, {l}});
    }
    // The sectors are given in rising order of their codes, which AddSector insists on.
    Write(o, {rich, second, full});

    for (const SectorInput* s : std::vector<const SectorInput*>{&rich, &second, &full}) {
      for (const SectorPostcode& pc : s->postcodes) {
        const std::string postcode = SectorPostcodeText(s->code, pc.unit);
        for (std::size_t rec = 0; rec < pc.records.size(); ++rec) {
          const SectorLocation& loc = pc.records[rec];
          for (bool alternate : {false, true}) {
            PcLocRec r;
            std::memset(&r, ' ', sizeof r);
            std::memcpy(r.VLI, "1419", 4);
            std::memcpy(r.Postcode, postcode.data(), postcode.size());
            // The flag is combined with the record number in one argument, and record numbers
            // count from 1.
            const int flags = alternate ? QEN_FLAG_ALT_GRID : 0;
            // The return value is the number of location records of the postcode, whichever of
            // them was asked for.
            ASSERT_EQ(GetPostcode(&r, static_cast<int>(rec + 1) | flags), static_cast<int>(pc.records.size()))
                << postcode;
            // Named from the engine's table by code (or ward code) unless given.
            const std::string laua = !loc.lauaName.empty()      ? loc.lauaName
                                     : s != &rich               ? ""
                                     : loc.wardCode == "46UBDJ" ? "KENNET"
                                                                : "CITY OF LONDON";
            ExpectLocation(r, loc, postcode, alternate, laua);
          }
          // GetAddress works on the location record fetched last, so these calls have to stay
          // behind the GetPostcode calls for the same record.
          for (std::size_t i = 0; i < loc.addresses.size(); ++i) {
            SCOPED_TRACE(postcode + " address " + std::to_string(i + 1));
            PcAddrRec a;
            // Filled with "#" so that a field the engine leaves unwritten fails the comparison;
            // spaces would look like a blank field.
            std::memset(&a, '#', sizeof a);
            std::memcpy(a.VLI, "0662", 4);
            ASSERT_EQ(GetAddress(&a, static_cast<int>(i + 1)), 0);
            ExpectAddressRecord(a, loc.addresses[i], loc.addresses[i].udprn);
          }
          PcAddrRec past;
          std::memcpy(past.VLI, "0662", 4);
          // For a large user this asks for address 2, as its single address is number 1.
          EXPECT_EQ(GetAddress(&past, static_cast<int>(loc.addresses.size() + 1)), QEN_ERR_INVALID_RECORD);
        }
      }
    }
    char alias[36] = {};
    PcLocRec r;
    std::memset(&r, ' ', sizeof r);
    std::memcpy(r.VLI, "1419", 4);
    std::memcpy(r.Postcode, "AB1 2AA", 7);
    // AB1 2AA has two location records. This call also makes its sector the current one for the
    // alias locality below.
    ASSERT_EQ(GetPostcode(&r, 1), 2);
    // Entry 2 of two; as with the alias data, the return value is the number of entries.
    EXPECT_EQ(GetAliasLocality(alias, 2), 2);
    EXPECT_EQ(Up(std::string(alias, 35)), "OVERBY");
    // Unit 1 lies between the units 0 and 5 that the sector holds, so its sector is found but the
    // postcode is not.
    std::memcpy(r.Postcode, "AB1 2AB", 7);
    EXPECT_EQ(GetPostcode(&r, 1), QEN_ERR_NO_MATCH);
    // The short location record reads the extra information from block 4.
    CloseDown();
    SetDataPath((dir_.string() + "/").c_str());
    PcLocBasicRec basic;
    std::memset(&basic, ' ', sizeof basic);
    std::memcpy(basic.VLI, "0287", 4);
    std::memcpy(basic.Postcode, "AB1 2AA", 7);
    // The cast is needed because the entry point is declared for the long record. Record 2 is the
    // second street of the postcode, with two addresses.
    ASSERT_EQ(GetPostcode(reinterpret_cast<PcLocRec*>(&basic), 2), 2);
    EXPECT_EQ(Up(basic.Street), "1ST AVENUE");
    EXPECT_EQ(Up(basic.DeliveryPoints), "2");
    EXPECT_EQ(GetAliasLocality(alias, 1), 2);
    EXPECT_EQ(Up(std::string(alias, 35)), "NETHERBY");
  }
}

}  // namespace
}  // namespace qen::build
