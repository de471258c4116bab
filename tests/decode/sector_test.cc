// Sector loading, postcode lookup and address records over hand-made data
// folders whose block texts are written out here character by character.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/sector.h"
#include "decode/sector_fixture.h"
#include "engine/default_engine.h"
#include "engine/engine_dataset.h"
#include "qen/qen.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"

namespace {

namespace fs = std::filesystem;
using qen::testsector::SectorTexts;
using qen::testsector::slice;

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
template <std::size_t N>
std::string F(const char (&f)[N]) {
  return std::string(f, N);
}
template <std::size_t N>
std::string T(const char (&f)[N]) {
  return rtrim(F(f));
}

struct Loc {
  std::int32_t ret = 0;
  PcLocRec r{};
};
struct Addr {
  std::int32_t ret = 0;
  PcAddrRec a{};
};

Loc lookup(const std::string& pc, std::int32_t rec = 1, const char* vli = "1419") {
  Loc l;
  std::memset(&l.r, ' ', sizeof l.r);
  std::memcpy(l.r.VLI, vli, 4);
  std::memcpy(l.r.Postcode, pc.data(), std::min<std::size_t>(pc.size(), 8));
  l.ret = GetPostcode(&l.r, rec);
  return l;
}
// The short location record (287 characters).
Loc lookupBasic(const std::string& pc, std::int32_t rec = 1) { return lookup(pc, rec, "0287"); }

Addr address(std::int32_t rec, const char* vli = "0662") {
  Addr a;
  std::memset(&a.a, '#', sizeof a.a);
  std::memcpy(a.a.VLI, vli, 4);
  a.ret = GetAddress(&a.a, rec);
  return a;
}

const std::string kCensusTable =
    "CODE~AFFLUENCE~LIFESTAGE~ADDITIONAL~LABEL\n"
    "1A1 ~Wealthy Achievers~Wealthy Executives~Affluent mature professionals~Wealthy Executives\n"
    "5A  ~Hard Pressed~Struggling Families~~Low income families\n";

// ---- Data set 1: no extra-address blocks, a census table ---------------------------------

// Sector AB1 2: five occurrences: 2AA (2 addresses), 2AB three times (1
// address, a large user with a numbered PO box, 5 addresses), 2AG (a large
// user with a PO box text and alias data). Every address slice is 100
// characters long.
SectorTexts sectorAB12() {
  SectorTexts s;
  s.code = "AB01 2";
  s.postcodes =
      "AB1 2~9~5~"
      "0HGGK~"                // units 0, 1, 1, 1, 5
      "0~0~0~0~"              // street, locality, ward, health indices
      "100+25~"               // five slices of 100 characters
      "54321~09876~~~~~~~~~"  // grid: 12345 67890 for all five
      "zz~"
      "0~0~"    // constituency, TV region
      "zz~0~";  // census code indices; nothing more
  s.localities =
      "1~LITTLE SUTTON~~KINGSTON UPON HULL~0COUNTY DURHAM~~01234~12345~"
      "1~00ABXXBYKER~"  // ward: code 00ABXX
      "1~1HIGH~"        // street: HIGH ROAD
      "0~~"             // no dependent streets
      "1~Q30NORTH EAST~Y54NORTH OF ENGLAND~"
      "2BAFA~"  // delivery points 2, 1, 0, 5, 0
      "1~STOCKTON NORTH~1~TYNE TEES~"
      "EE";
  s.extraInfo = "HAYWOOD,LITTLE SUTTON,SOUTHEND~";
  s.addresses = slice("0+110~12-G~1~ROSE COTTAGE~~~ACME (UK) PLC~~~~~~01/02/2013~~~~~~~0B~", 100) +
                slice("3~7~~STATION HOUSE~~~~~~~~0~", 100) + slice("L123)ACME LTD~SALES~0~~~~2~", 100) +
                slice("19H~1H~~A~B~C~D~E*240~", 100) +
                slice("L(PO12A)BIG ORG~~0~~~~e ALIAS ONE|ALIAS TWO~~~0~", 100);
  return s;
}

// Sector AB1 3: 400 postcodes 3AA to 3ZZ, one address each; only the last
// one's slice has text.
SectorTexts sectorAB13() {
  SectorTexts s;
  s.code = "AB01 3";
  s.postcodes =
      "AB1 3~400~400~"
      "0H~"  // units 0 to 399
      "0~0~0~0~"
      "0A@398+25~"            // 399 empty slices, then one of 100
      "12345~12345\\\\\\*1F"  // 800 grid items: two, then 798 empty
      "zz~0~0~zz~0~";
  s.localities = "1~TOWNSVILLE~~TOWN~0COUNTY~~01~1~1~00AAXXWARD~1~2MAIN~0~~1~Q30X~Y54Y~1B~1~C~1~T~";
  s.extraInfo = "~";
  s.addresses = slice("9~42~~LAST HOUSE~~~~~~~~0~", 100);
  return s;
}

// Sector AB1 4: every optional section up to the coordinates, then a tail
// marker not followed by "~"; extra information inline and in block 4.
SectorTexts sectorAB14() {
  SectorTexts s;
  s.code = "AB01 4";
  s.postcodes =
      "AB1 4~1~1~0~0~0~0~0~100~54321~09876~zz~0~0~"
      "zz~0~"                // census code indices
      "zz3~2~"               // occupancy 3, address type 2
      "zz~0~"                // PCT
      "zz~0~0~0~"            // EER, urban/rural, LEA
      "zz~8868.55~1448.2-~"  // coordinates
      "zz 0~";               // a tail that does not start with "~"
  s.localities =
      "1~LITTLE SUTTON~~TOWN~0COUNTY~~01~1~1~00BNXXWARD~1~2MAIN~0~~1~Q30X~Y54Y~1~1~C~1~T~"
      "ZZDURHAM~CUMBRIA~"
      "ZZSOUTHEND~ZZ1~5A~";
  s.extraInfo = "SOUTHEND~ZZ1~5A~";
  s.addresses = slice("3~7~~THE MILL~~~~~~~~1~", 100);
  return s;
}

// ---- Data set 2: extra-address blocks --------------------------------------------------------

// Sector CD2 3: the full tail, with the extra-address lengths; 3AA has two
// addresses whose just-built dates are in block 5, 3AB is a large user.
SectorTexts sectorCD23() {
  SectorTexts s;
  s.code = "CD02 3";
  s.postcodes =
      "CD2 3~3~2~0H~0~0~0~0~100+25~"
      "54321~09876~~~zz~"
      "0~0~"
      "zz5F~1B~"
      "zz~0~"
      "zz~0~0~0~"
      "zz~8868.55~1448.2-~~~"
      "zz~0~"              // tail: local-authority indices
      "gg~11111~22222~~~"  // alternate grid
      "ll~~~~~"            // alternate coordinates (all zeros)
      "ee~68~"             // sixth digits
      "gg~0~0~0~0~0~"
      "oo~0~"
      "kk~100+25~"  // extra-address slices of 100 characters
      "yy~";
  s.localities = "1~UPTON~~TOWN~0SHIRE~~01~1~1~43UFXXWARD~1~1HIGH~0~~1~Q30X~Y54Y~2A~1~C~1~T~EE";
  s.extraInfo = "~";
  s.addresses = slice("0H~1H~~A HOUSE~B HOUSE~~~~~~~", 100) + slice("LBIG CO~DEPT~5~BLDG~SUB~", 100);
  s.extraAddresses = slice("01/01/2020~~~~~~~~0~", 100) + slice("02/02/2021~0~", 100);
  return s;
}

// Sector CD2 4: block 5 is the placeholder, so everything is in block 3.
SectorTexts sectorCD24() {
  SectorTexts s;
  s.code = "CD02 4";
  s.postcodes = "CD2 4~1~1~0~0~0~0~0~100~54321~09876~zz~0~0~";
  s.localities = "1~UPTON~~TOWN~0SHIRE~~01~1~1~43UFXXWARD~1~1HIGH~0~~1~Q30X~Y54Y~1~1~C~1~T~";
  s.extraInfo = "~";
  s.addresses = slice("3~7~~THE LODGE~~~~15/05/2015~~~~0~", 100);
  s.extraAddresses = "N~  ";
  return s;
}

class HandMadeData : public ::testing::Test {
 protected:
  static fs::path root() {
    return fs::temp_directory_path() / ("qen_sector_test_" + std::to_string(::getpid()));
  }

  static void SetUpTestSuite() {
    qen::testsector::writeFolder(root() / "one", {sectorAB12(), sectorAB13(), sectorAB14()}, false,
                                 kCensusTable);
    qen::testsector::writeFolder(root() / "two", {sectorCD23(), sectorCD24()}, true);
  }
  static void TearDownTestSuite() {
    CloseDown();
    std::error_code ec;
    // QEN_KEEP_TEST_DATA keeps the folders for a look at the files.
    if (!std::getenv("QEN_KEEP_TEST_DATA")) fs::remove_all(root(), ec);
  }
  void open(const std::string& name) {
    CloseDown();
    const std::string p = (root() / name).string();
    SetDataPath(p.c_str());
  }
  void TearDown() override { CloseDown(); }
};

TEST_F(HandMadeData, LocationRecordFromTheSectorTexts) {
  open("one");
  const Loc l = lookup("AB1 2AA");
  ASSERT_EQ(l.ret, 1);
  EXPECT_EQ(F(l.r.Postcode), "AB1 2AA ");
  EXPECT_EQ(T(l.r.Street), "High Road");
  EXPECT_EQ(F(l.r.DepStreet), std::string(60, ' '));
  EXPECT_EQ(T(l.r.DepLoc), "Little Sutton");
  EXPECT_EQ(T(l.r.Town), "Kingston upon Hull");
  EXPECT_EQ(F(l.r.CountySource), "0");
  EXPECT_EQ(T(l.r.County), "County Durham");
  EXPECT_EQ(F(l.r.Mailsort), "12345");
  EXPECT_EQ(T(l.r.STDCode), "01234");
  EXPECT_EQ(F(l.r.GridE), "12345");
  EXPECT_EQ(F(l.r.GridN), "67890");
  EXPECT_EQ(F(l.r.WardCode), "00ABXX");
  EXPECT_EQ(T(l.r.WardName), "Byker");
  // No local-authority data in the sector: the table, keyed by two spaces
  // and AB for a ward code starting 00AB.
  EXPECT_EQ(T(l.r.Laua), "Barking and Dagenham");
  EXPECT_EQ(F(l.r.LauaCode), "    ");
  EXPECT_EQ(F(l.r.NHSCode), "Q30");
  EXPECT_EQ(T(l.r.NHSRegion), "North of England");
  EXPECT_EQ(T(l.r.Constituency), "Stockton North");
  EXPECT_EQ(F(l.r.DeliveryPoints), "2  ");
  EXPECT_EQ(F(l.r.UserType), " ");
  // Absent optional sections: indices 0, no coordinates, no sixth digits.
  EXPECT_EQ(F(l.r.OccupancyType), "0");
  EXPECT_EQ(F(l.r.AddressType), "0");
  EXPECT_EQ(F(l.r.Latitude), "       ");
  EXPECT_EQ(F(l.r.GridE6thDigit), " ");
  EXPECT_EQ(F(l.r.PCTCode), "   ");
  EXPECT_EQ(F(l.r.SOALower), std::string(9, ' '));
  EXPECT_EQ(F(l.r.CensusCode), "    ");
  EXPECT_EQ(F(l.r.Affluence), std::string(30, ' '));

  char alias[35 + 1] = {};
  EXPECT_EQ(GetAliasLocality(alias, 3), 3);
  EXPECT_EQ(rtrim(std::string(alias, 35)), "Southend");
  EXPECT_EQ(GetAliasLocality(alias, 1), 3);
  EXPECT_EQ(rtrim(std::string(alias, 35)), "Haywood");
  EXPECT_EQ(GetAliasLocality(alias, 4), -3);
}

TEST_F(HandMadeData, OccurrencesAndRecordNumbers) {
  open("one");
  struct Case {
    const char* pc;
    std::int32_t rec;
    std::int32_t ret;
  };
  const Case cases[] = {
      {"AB1 2AA", 1, 1},  {"AB1 2AA", 2, -3}, {"AB1 2AB", 0, -3}, {"AB1 2AB", 1, 3},
      {"AB1 2AB", 3, 3},  {"AB1 2AB", 4, -3}, {"AB1 2AD", 1, -2},  // between two stored units
      {"AB1 2AG", 1, 1},  {"AB1 2ZZ", 1, -2},                      // past the last unit
      {"AB1 9AA", 1, -2},                                          // no such sector
      {"AB1 2CA", 1, -1}, {"1AB 2CD", 1, -1},                      // not postcodes
      {"ab12ab", 2, 3},                                            // normalised first
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookup(c.pc, c.rec).ret, c.ret) << c.pc << " rec " << c.rec;
  }
  // After a failed lookup there is no current postcode.
  lookup("AB1 2AD");
  EXPECT_EQ(address(1).ret, -3);
  // The second occurrence of 2AB is a large user.
  const Loc l = lookup("AB1 2AB", 2);
  EXPECT_EQ(F(l.r.DeliveryPoints), "1  ");
  EXPECT_EQ(F(l.r.UserType), "L");
}

TEST_F(HandMadeData, OrdinaryAddresses) {
  open("one");
  ASSERT_EQ(lookup("AB1 2AA").ret, 1);
  const Addr a1 = address(1);
  ASSERT_EQ(a1.ret, 0);
  EXPECT_EQ(F(a1.a.Mailcode), "1A");
  EXPECT_EQ(F(a1.a.Number), "12  ");
  EXPECT_EQ(F(a1.a.Households), "1   ");
  EXPECT_EQ(T(a1.a.Building), "Rose Cottage");
  EXPECT_EQ(F(a1.a.Organisation), std::string(60, ' '));
  EXPECT_EQ(F(a1.a.POBox), "      ");
  EXPECT_EQ(F(a1.a.JustBuilt), std::string(10, ' '));
  EXPECT_EQ(F(a1.a.CensusCode), "    ");
  EXPECT_EQ(F(a1.a.Affluence), std::string(30, ' '));
  // No UDPRN file: the field is blank.
  EXPECT_EQ(F(a1.a.Udprn), "        ");

  const Addr a2 = address(2);
  ASSERT_EQ(a2.ret, 0);
  EXPECT_EQ(F(a2.a.Mailcode), "9Z");  // mail code number 179
  EXPECT_EQ(F(a2.a.Number), "    ");  // no building number
  EXPECT_EQ(F(a2.a.Households), "    ");
  EXPECT_EQ(T(a2.a.Building), "Rose Cottage");  // empty item repeats the building
  EXPECT_EQ(T(a2.a.Organisation), "Acme (UK) PLC");
  EXPECT_EQ(F(a2.a.JustBuilt), "01/02/2013");
  EXPECT_EQ(F(a2.a.CensusCode), "1A1 ");  // line 1 of the census table
  EXPECT_EQ(T(a2.a.Affluence), "Wealthy Achievers");
  EXPECT_EQ(T(a2.a.CensusLabel), "Wealthy Executives");
  EXPECT_EQ(address(0).ret, -3);
  EXPECT_EQ(address(3).ret, -3);

  // Five addresses: mail codes 19 to 23 and the "*24" run of empty items.
  ASSERT_EQ(lookup("AB1 2AB", 3).ret, 3);
  const char* mail[] = {"1Z", "2A", "2B", "2D", "2E"};
  for (int i = 1; i <= 5; ++i) {
    const Addr a = address(i);
    ASSERT_EQ(a.ret, 0) << i;
    EXPECT_EQ(F(a.a.Mailcode), mail[i - 1]);
    EXPECT_EQ(F(a.a.Number), std::to_string(i) + "   ");
    EXPECT_EQ(T(a.a.Building), std::string(1, static_cast<char>('A' + i - 1)));
    EXPECT_EQ(F(a.a.Department), std::string(60, ' '));
  }
  EXPECT_EQ(address(6).ret, -3);
  EXPECT_EQ(address(0).ret, -3);
  // Going back to an earlier address of the same occurrence.
  EXPECT_EQ(T(address(2).a.Building), "B");
}

TEST_F(HandMadeData, LargeUsers) {
  open("one");
  ASSERT_EQ(lookup("AB1 2AB", 2).ret, 3);
  const Addr a = address(1);
  ASSERT_EQ(a.ret, 0);
  EXPECT_EQ(F(a.a.POBox), "123   ");
  EXPECT_EQ(T(a.a.Organisation), "Acme Ltd");
  EXPECT_EQ(T(a.a.Department), "Sales");
  EXPECT_EQ(F(a.a.Number), "    ");
  EXPECT_EQ(F(a.a.Mailcode), "1A");
  EXPECT_EQ(F(a.a.Households), "    ");
  EXPECT_EQ(F(a.a.CensusCode), "5A  ");
  EXPECT_EQ(T(a.a.Affluence), "Hard Pressed");
  EXPECT_EQ(F(a.a.AdditionalCensusInfo), std::string(200, ' '));
  EXPECT_EQ(T(a.a.CensusLabel), "Low income families");
  EXPECT_EQ(address(2).ret, -3);
  EXPECT_EQ(address(0).ret, -3);

  ASSERT_EQ(lookup("AB1 2AG").ret, 1);
  const Addr b = address(1);
  ASSERT_EQ(b.ret, 0);
  EXPECT_EQ(F(b.a.POBox), "PO12A ");
  EXPECT_EQ(T(b.a.Organisation), "Big Org");
  EXPECT_EQ(F(b.a.CensusCode), "    ");
  char alias[60 + 1] = {};
  EXPECT_EQ(GetAliasData(alias, 1, 2), 2);
  EXPECT_EQ(rtrim(std::string(alias, 60)), "Alias Two");
}

TEST_F(HandMadeData, ShortRecordsAndLengthPrefixes) {
  open("one");
  // A short location record gets the fields up to CountyAbbr and then the
  // delivery points and user type.
  const Loc b = lookupBasic("AB1 2AB", 2);
  ASSERT_EQ(b.ret, 3);
  const char* raw = reinterpret_cast<const char*>(&b.r);
  EXPECT_EQ(std::string(raw + 283, 4), "1  L");
  EXPECT_EQ(std::string(raw + 202, 18), "Kingston upon Hull");
  EXPECT_EQ(std::string(raw + 287, 5), "     ");  // nothing written after the record
  // The same postcode as a full record after the short one.
  const Loc f = lookup("AB1 2AB", 2);
  EXPECT_EQ(F(f.r.GridE), "12345");
  EXPECT_EQ(T(f.r.WardName), "Byker");

  // An address record of 256 characters (no room for the UDPRN).
  ASSERT_EQ(lookup("AB1 2AA").ret, 1);
  const Addr a = address(2, "0256");
  ASSERT_EQ(a.ret, 0);
  const char* ar = reinterpret_cast<const char*>(&a.a);
  EXPECT_EQ(std::string(ar + 254, 2), "9Z");
  EXPECT_EQ(std::string(ar + 256, 8), "########");
}

TEST_F(HandMadeData, FourHundredPostcodes) {
  open("one");
  const Loc last = lookup("AB1 3ZZ");
  ASSERT_EQ(last.ret, 1);
  EXPECT_EQ(F(last.r.GridE), "54321");  // the 800th grid item repeats the first
  EXPECT_EQ(F(last.r.DeliveryPoints), "1  ");
  const Addr a = address(1);
  ASSERT_EQ(a.ret, 0);
  EXPECT_EQ(T(a.a.Building), "Last House");
  EXPECT_EQ(F(a.a.Number), "42  ");
  EXPECT_EQ(F(a.a.Mailcode), "1N");
  EXPECT_EQ(lookup("AB1 3AA").ret, 1);
  EXPECT_EQ(T(address(1).a.Building), "");
  EXPECT_EQ(lookup("AB1 3ZY").ret, 1);
}

TEST_F(HandMadeData, OptionalSectionsAndATailWithoutLocalAuthorities) {
  open("one");
  const Loc l = lookup("AB1 4AA");
  ASSERT_EQ(l.ret, 1);
  EXPECT_EQ(F(l.r.OccupancyType), "3");
  EXPECT_EQ(F(l.r.AddressType), "2");
  EXPECT_EQ(F(l.r.Latitude), "55.8688");  // items hold the trailing characters last first
  EXPECT_EQ(F(l.r.Longitude), "-2.8441");
  EXPECT_EQ(T(l.r.Laua), "Manchester");  // from the table: ward 00BN
  EXPECT_EQ(T(l.r.TradCounty), "Durham");
  EXPECT_EQ(T(l.r.AdminCounty), "Cumbria");
  EXPECT_EQ(F(l.r.CensusCode), "5A  ");
  EXPECT_EQ(T(l.r.Affluence), "Hard Pressed");
  EXPECT_EQ(T(l.r.CensusLabel), "Low income families");
  char alias[36] = {};
  EXPECT_EQ(GetAliasLocality(alias, 1), 1);
  EXPECT_EQ(rtrim(std::string(alias, 35)), "Southend");
  // The short record reads the extra information from block 4 and finds the
  // same alias locality.
  open("one");
  ASSERT_EQ(lookupBasic("AB1 4AA").ret, 1);
  EXPECT_EQ(GetAliasLocality(alias, 1), 1);
  EXPECT_EQ(rtrim(std::string(alias, 35)), "Southend");
}

// Expected addresses of sector CD2 3 and CD2 4.
void expectCD23Addresses() {
  ASSERT_EQ(lookup("CD2 3AA").ret, 1);
  const Addr a1 = address(1);
  ASSERT_EQ(a1.ret, 0);
  EXPECT_EQ(T(a1.a.Building), "A House");
  EXPECT_EQ(F(a1.a.JustBuilt), "01/01/2020");
  const Addr a2 = address(2);
  EXPECT_EQ(T(a2.a.Building), "B House");
  EXPECT_EQ(F(a2.a.Mailcode), "1B");
  EXPECT_EQ(F(a2.a.JustBuilt), std::string(10, ' '));
  ASSERT_EQ(lookup("CD2 3AB").ret, 1);
  const Addr b = address(1);
  ASSERT_EQ(b.ret, 0);
  EXPECT_EQ(T(b.a.Organisation), "Big Co");
  EXPECT_EQ(T(b.a.Department), "Dept");
  EXPECT_EQ(F(b.a.Number), "5   ");
  EXPECT_EQ(T(b.a.Building), "Bldg");
  EXPECT_EQ(T(b.a.SubBuilding), "Sub");
  EXPECT_EQ(F(b.a.JustBuilt), "02/02/2021");
}

TEST_F(HandMadeData, ExtraAddressBlockAndTheFullTail) {
  open("two");
  const Loc l = lookup("CD2 3AA");
  ASSERT_EQ(l.ret, 1);
  EXPECT_EQ(F(l.r.OccupancyType), "5");
  EXPECT_EQ(F(l.r.AddressType), "1");
  EXPECT_EQ(F(l.r.GridE6thDigit), "6");
  EXPECT_EQ(F(l.r.GridN6thDigit), "8");
  EXPECT_EQ(T(l.r.Laua), "Reigate and Banstead");  // laua indices but no laua context
  // The alternate set: its own values and no sixth digits.
  const Loc alt = lookup("CD2 3AA", 1 | QEN_FLAG_ALT_GRID);
  ASSERT_EQ(alt.ret, 1);
  EXPECT_EQ(F(alt.r.GridE), "11111");
  EXPECT_EQ(F(alt.r.GridN), "22222");
  EXPECT_EQ(F(alt.r.Latitude), "0000000");
  EXPECT_EQ(F(alt.r.GridE6thDigit), " ");
  EXPECT_EQ(F(lookup("CD2 3AA").r.GridE), "12345");

  expectCD23Addresses();

  // A sector whose block 5 is the placeholder keeps its addresses in block 3.
  ASSERT_EQ(lookup("CD2 4AA").ret, 1);
  const Addr e = address(1);
  ASSERT_EQ(e.ret, 0);
  EXPECT_EQ(T(e.a.Building), "The Lodge");
  EXPECT_EQ(F(e.a.JustBuilt), "15/05/2015");
}

// A short location request leaves blocks 4 and 5 for later; the addresses
// and full records that follow must be those of a full load.
TEST_F(HandMadeData, ShortRequestFirstGivesTheSameAnswers) {
  open("two");
  ASSERT_EQ(lookupBasic("CD2 3AA").ret, 1);
  expectCD23Addresses();

  open("two");
  ASSERT_EQ(lookupBasic("CD2 3AB").ret, 1);
  const Addr b = address(1);  // straight after the short request
  ASSERT_EQ(b.ret, 0);
  EXPECT_EQ(F(b.a.JustBuilt), "02/02/2021");

  open("two");
  ASSERT_EQ(lookupBasic("CD2 4AA").ret, 1);
  ASSERT_EQ(lookupBasic("CD2 3AA").ret, 1);
  const Loc full = lookup("CD2 3AA");
  EXPECT_EQ(F(full.r.GridE6thDigit), "6");
  EXPECT_EQ(F(address(1).a.JustBuilt), "01/01/2020");
}

// Requests in the loaded sector touch no file: with slot 0 closed after the
// first lookup (any read or seek would re-open it), the other postcodes and
// addresses of the sector still answer and the slot stays closed.
TEST_F(HandMadeData, OneSectorCacheTouchesNoFile) {
  open("one");
  ASSERT_EQ(lookup("AB1 2AA").ret, 1);
  qen::EngineDataset* dst = qen::currentDataset(qen::defaultEngine().memory());
  ASSERT_NE(dst, nullptr);
  ASSERT_TRUE(dst->sector);
  EXPECT_EQ(dst->sector->sectorNo, 0);
  ASSERT_TRUE(qen::fileClose(qen::kMainSlot, 1, *dst));
  EXPECT_EQ(lookup("AB1 2AB", 3).ret, 3);
  EXPECT_EQ(address(5).ret, 0);
  EXPECT_EQ(lookup("AB1 2AG").ret, 1);
  EXPECT_EQ(address(1).ret, 0);
  EXPECT_EQ(lookup("AB1 2AA", 1 | QEN_FLAG_ALT_GRID).ret, 1);
  EXPECT_FALSE(qen::fileIsOpen(qen::kMainSlot, 1, *dst));
  // Another sector replaces the cached one (and reads the file again).
  EXPECT_EQ(lookup("AB1 3AB").ret, 1);
  EXPECT_EQ(dst->sector->sectorNo, 1);
  EXPECT_TRUE(qen::fileIsOpen(qen::kMainSlot, 1, *dst));
}

// ---- Broken data ----------------------------------------------------------------------------

class BrokenData : public HandMadeData {
 protected:
  static std::vector<std::uint8_t> read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void write(const fs::path& p, const std::vector<std::uint8_t>& b) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
};

TEST_F(BrokenData, LayoutBreakingCountsAndOffsets) {
  // More than 400 postcodes; address slices longer than the address block.
  SectorTexts many = sectorAB12();
  many.postcodes.replace(many.postcodes.find("~5~"), 3, "~401~");
  SectorTexts longSlices = sectorAB13();
  longSlices.postcodes.replace(longSlices.postcodes.find("+25~"), 4, "+9000~");
  qen::testsector::writeFolder(root() / "counts", {many, longSlices, sectorAB14()}, false, kCensusTable);
  open("counts");
  EXPECT_EQ(lookup("AB1 2AA").ret, -5);
  EXPECT_EQ(lookup("AB1 3ZZ").ret, -5);
  EXPECT_EQ(address(1).ret, -3);
  EXPECT_EQ(lookup("AB1 4AA").ret, 1);  // the other sectors still answer
}

TEST_F(BrokenData, TruncatedAndCorruptedMainFile) {
  const auto folder = qen::testsector::writeFolder(root() / "cut", {sectorAB12(), sectorAB13(), sectorAB14()},
                                                   false, kCensusTable);
  auto main = read(folder.dir / "qenmar.orv");
  const auto alphabet = std::vector<std::uint8_t>(main.end() - 64, main.end());

  // The last sector cut in the middle of its blocks (the alphabet kept).
  auto cut = std::vector<std::uint8_t>(main.begin(), main.begin() + folder.sectorLocs[2] + 20);
  cut.insert(cut.end(), alphabet.begin(), alphabet.end());
  write(folder.dir / "qenmar.orv", cut);
  open("cut");
  EXPECT_EQ(lookup("AB1 4AA").ret, -5);
  EXPECT_EQ(lookup("AB1 2AA").ret, 1);

  // Block lengths beyond the file or the block limit, and an empty block:
  // the sector's loading says which.
  const std::pair<std::uint32_t, std::string_view> lengths[] = {
      {0x00FFFFFFu, "block longer than 65,536 bytes"},
      {0x7FFFFFFFu, "block longer than 65,536 bytes"},
      {0x00010002u, "block longer than 65,536 bytes"},
      {0u, "block of no bytes"},
  };
  for (const auto& [bad, reason] : lengths) {
    auto broken = main;
    for (int i = 0; i < 4; ++i)
      broken[folder.sectorLocs[1] + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bad >> (8 * i));
    write(folder.dir / "qenmar.orv", broken);
    open("cut");
    EXPECT_EQ(lookup("AB1 3AA").ret, -5) << bad;
    qen::EngineDataset* dst = qen::currentDataset(qen::defaultEngine().memory());
    ASSERT_NE(dst, nullptr);
    dst->sectorNo = 1;
    const qen::Status loaded = qen::doGetSectorForLookup(dst->fdCurrent->sirs[1], *dst);
    EXPECT_EQ(loaded.result(), qen::Result::readFailed) << bad;
    EXPECT_EQ(loaded.reason(), reason) << bad;
    EXPECT_EQ(lookup("AB1 2AB", 3).ret, 3) << bad;
  }
}

// A block 4 that cannot be read: a short request answers without the extra
// information (alias localities), a full one reports the read error.
TEST_F(BrokenData, UnreadableExtraInformationBlock) {
  const SectorTexts a = sectorAB12();
  const auto folder = qen::testsector::writeFolder(root() / "block4", {a, sectorAB13()}, false, kCensusTable);
  auto main = read(folder.dir / "qenmar.orv");
  const std::size_t block4 = folder.sectorLocs[0] + qen::testsector::packBlock(a.postcodes).size() +
                             qen::testsector::packBlock(a.localities).size() +
                             qen::testsector::packBlock(a.addresses).size();
  main[block4 + 2] = 1;  // 65,536 more bytes than the block has: refused
  write(folder.dir / "qenmar.orv", main);
  open("block4");
  const Loc b = lookupBasic("AB1 2AA");
  ASSERT_EQ(b.ret, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b.r) + 202, 18), "Kingston upon Hull");
  char alias[36] = {};
  EXPECT_EQ(GetAliasLocality(alias, 1), -3);
  EXPECT_EQ(lookup("AB1 2AA").ret, -5);
  EXPECT_EQ(lookup("AB1 3AA").ret, 1);
}

// Every byte of the sector data changed in turn: the engine answers with its
// return codes and never reads outside its buffers (run under the sanitizers
// to see the latter).
TEST_F(BrokenData, EveryByteChanged) {
  const auto folder =
      qen::testsector::writeFolder(root() / "flip", {sectorAB12(), sectorCD23()}, true, kCensusTable);
  const auto main = read(folder.dir / "qenmar.orv");
  const std::size_t dataEnd = main.size() - 64;
  for (std::size_t i = 0; i < dataEnd; ++i) {
    auto broken = main;
    broken[i] ^= (i % 3 == 0) ? 0xFF : static_cast<std::uint8_t>(1u << (i % 8));
    write(folder.dir / "qenmar.orv", broken);
    open("flip");
    for (const char* pc : {"AB1 2AB", "CD2 3AA", "CD2 3AB"}) {
      const Loc l = lookup(pc, 2);
      EXPECT_GE(l.ret, -5) << i;
      EXPECT_LE(l.ret, 400) << i;
      const Loc b = lookupBasic(pc);
      if (b.ret > 0) {
        for (int a = 0; a <= 6; ++a) EXPECT_GE(address(a).ret, -5) << i;
      }
    }
  }
}

}  // namespace
