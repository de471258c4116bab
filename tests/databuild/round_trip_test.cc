// Builds the bundled sample source and reads every postcode, location record
// and address back through the exported entry points, comparing each field
// with the source rows.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "databuild/data_build.h"
#include "databuild/fixture_util.h"
#include "databuild/source.h"
#include "qen/qen.h"

namespace qen::build {
namespace {

namespace fs = std::filesystem;

using testutil::F;
using testutil::U;
using testutil::Upper;

// Clips a source text to the width of the record field it is compared with, so a longer text still
// matches what the field holds. A shorter text comes back whole, because substr stops at the end
// of the string.
std::string Cut(const std::string& s, size_t width) { return s.substr(0, width); }

// A stored grid field back to metres: the letter forms of northings of 1000 km
// or more, then the metre digit.
long Metres(const std::string& field, const std::string& sixth) {
  // A leading letter replaces the first two digits of a seven-digit northing: field "Y2345" with
  // sixth "6" gives "10" + "2345" + "6" = 1023456. A field that starts with a digit passes
  // through, so "39123" and "4" give 391234. std::stol throws when the joined text doesn't start
  // with a number, which fails the test.
  std::string digits = field;
  if (!digits.empty() && std::isalpha(static_cast<unsigned char>(digits[0]))) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(digits[0])));
    const char* hundreds = (c == 'Y' || c == 'Z') ? "10" : (c == 'T' || c == 'U') ? "11" : "12";
    digits = hundreds + digits.substr(1);
  }
  return std::stol(digits + sixth);
}

class RoundTrip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps parallel test runs apart, and the folder is removed first
    // in case an earlier process with the same id left one behind. The build has to finish before
    // SetDataPath points the library at its output.
    data_ = fs::temp_directory_path() / ("qen_round_trip_" + std::to_string(::getpid()));
    fs::remove_all(data_);
    BuildOptions options{std::string(QEN_SOURCE_DIR) + "/sample", data_.string(), {}};
    summary_ = BuildDataFolder(options);
    SetDataPath(data_.string().c_str());
    CloseDown();
  }
  static void TearDownTestSuite() {
    CloseDown();
    fs::remove_all(data_);
  }
  // Static because the folder is built once for the suite and shared by its tests, which read it
  // without changing it.
  static fs::path data_;
  static BuildSummary summary_;
};
fs::path RoundTrip::data_;
BuildSummary RoundTrip::summary_;

// One location record covers a whole occurrence, while the source keeps street, locality and town
// on the address rows. Those fields are therefore taken from the occurrence's first address, and
// the others from the postcode's attributes.
void CheckLocation(const PcLocRec& r, const PostcodeAttributes& a, const SourceAddress& first) {
  EXPECT_EQ(U(r.Street), Cut(first.thoroughfare, 60));
  EXPECT_EQ(U(r.DepStreet), Cut(first.dependentThoroughfare, 60));
  EXPECT_EQ(U(r.DepLoc), Cut(first.dependentLocality, 35));
  EXPECT_EQ(U(r.DblDepLoc), Cut(first.doubleDependentLocality, 35));
  EXPECT_EQ(U(r.Town), Cut(first.postTown, 30));
  EXPECT_EQ(F(r.CountySource), a.countyNotPostal ? "1" : "0");
  EXPECT_EQ(U(r.County), a.county);
  EXPECT_EQ(U(r.CountyAbbr), a.countyAbbr);
  EXPECT_EQ(U(r.TradCounty), a.tradCounty);
  EXPECT_EQ(U(r.AdminCounty), a.adminCounty);
  EXPECT_EQ(F(r.STDCode), a.stdCode);
  EXPECT_EQ(U(r.WardCode), a.wardCode);
  EXPECT_EQ(U(r.WardName), a.wardName);
  EXPECT_EQ(U(r.NHSCode), a.nhsCode);
  EXPECT_EQ(U(r.NHSName), a.nhsName);
  EXPECT_EQ(U(r.NHSRegionCode), a.nhsRegionCode);
  EXPECT_EQ(U(r.NHSRegion), a.nhsRegionName);
  EXPECT_EQ(U(r.Constituency), a.constituency);
  EXPECT_EQ(U(r.TVRegion), a.tvRegion);
  EXPECT_EQ(U(r.CensusCode), a.censusCode);
  EXPECT_EQ(U(r.PCTCode), a.pctCode);
  EXPECT_EQ(U(r.PCTName), a.pctName);
  EXPECT_EQ(U(r.EERCode), a.eerCode);
  EXPECT_EQ(U(r.EERName), a.eerName);
  EXPECT_EQ(U(r.UrbanRuralCode), a.urbanRuralCode);
  EXPECT_EQ(U(r.UrbanRuralName), a.urbanRuralName);
  EXPECT_EQ(U(r.LEACode), a.leaCode);
  EXPECT_EQ(U(r.LEAName), a.leaName);
  EXPECT_EQ(U(r.LauaCode), a.lauaCode);
  // The source may leave the name blank. There is then no expected text to compare, so the check
  // settles for a field that has been filled in.
  if (!a.lauaName.empty()) {
    EXPECT_EQ(U(r.Laua), a.lauaName);
  } else {
    EXPECT_FALSE(F(r.Laua).empty()) << "named from the local-authority table";
  }
  EXPECT_EQ(U(r.SOALower), a.soaLower);
  EXPECT_EQ(U(r.SOAMiddle), a.soaMiddle);
  EXPECT_EQ(U(r.WardCode9), a.wardCode9);
  EXPECT_EQ(U(r.PCTCode9), a.pctCode9);
  EXPECT_EQ(U(r.ConstituencyCode9), a.constituencyCode9);
  EXPECT_EQ(U(r.EERCode9), a.eerCode9);
  EXPECT_EQ(U(r.AuthorityCode9), a.authorityCode9);
  EXPECT_EQ(U(r.SubCountryName), a.subCountry);
  EXPECT_EQ(U(r.SHACode), a.shaCode);
  EXPECT_EQ(U(r.DCCCode), a.dccCode);
  EXPECT_EQ(U(r.DCCName), a.dccName);
  EXPECT_EQ(F(r.OccupancyType), a.occupancyType);
  EXPECT_EQ(F(r.AddressType), a.addressType);
  EXPECT_EQ(Metres(F(r.GridE), F(r.GridE6thDigit)), std::stol(a.eastingM));
  EXPECT_EQ(Metres(F(r.GridN), F(r.GridN6thDigit)), std::stol(a.northingM));
  // The tolerance is just over half of 0.0001, so a coordinate rounded to four decimals still
  // passes.
  EXPECT_NEAR(std::stod(F(r.Latitude)), std::stod(a.latitude), 0.00006);
  EXPECT_NEAR(std::stod(F(r.Longitude)), std::stod(a.longitude), 0.00006);
  if (!a.censusCode.empty()) {
    EXPECT_FALSE(F(r.CensusLabel).empty());
  }
}

void CheckAddress(const PcAddrRec& r, const SourceAddress& a) {
  EXPECT_EQ(U(r.Organisation), a.organisation);
  EXPECT_EQ(U(r.Department), a.department);
  EXPECT_EQ(U(r.Building), a.buildingName);
  EXPECT_EQ(U(r.SubBuilding), a.subBuildingName);
  // Zero in the source means that there is no number, and the record must show an empty field
  // rather than "0". The same holds for the UDPRN and the household count below.
  EXPECT_EQ(F(r.Number), a.buildingNumber ? std::to_string(a.buildingNumber) : "");
  EXPECT_EQ(U(r.POBox), a.poBox);
  EXPECT_EQ(F(r.Udprn), a.udprn ? std::to_string(a.udprn) : "");
  EXPECT_EQ(F(r.JustBuilt), a.justBuilt);
  EXPECT_EQ(F(r.CensusCode), a.censusCode);
  // A large user's record carries the fixed suffix "1A" and no household count, whatever the
  // source row says in those two columns.
  if (a.largeUser) {
    EXPECT_EQ(F(r.Mailcode), "1A");
    EXPECT_EQ(F(r.Households), "");
  } else {
    EXPECT_EQ(F(r.Mailcode), a.deliveryPointSuffix);
    EXPECT_EQ(F(r.Households), a.households ? std::to_string(a.households) : "");
  }
}

int AliasCount(const std::string& list) {
  // Entries are separated by '|', so "A|B|C" has two separators and three entries. The empty list
  // is handled first because the sum would make it one.
  if (list.empty()) return 0;
  return 1 + static_cast<int>(std::count(list.begin(), list.end(), '|'));
}

void CheckAliases(const SourceAddress& a) {
  // GetAliasData takes no address argument and answers for the address last read, so this must run
  // straight after the matching GetAddress. Alias types count from 1 and the array from 0, hence
  // type - 1.
  const std::string* lists[] = {&a.aliasOrganisations, &a.aliasDepartments, &a.aliasProperties};
  for (int type = 1; type <= 3; ++type) {
    char entry[61] = {};
    const int expected = AliasCount(*lists[type - 1]);
    const int got = GetAliasData(entry, type, 1);
    if (expected == 0) {
      EXPECT_EQ(got, QEN_ERR_INVALID_RECORD);
      continue;
    }
    EXPECT_EQ(got, expected);
    const std::string firstEntry = lists[type - 1]->substr(0, lists[type - 1]->find('|'));
    // The comparison stops at the length of the expected entry, so whatever pads the rest of the
    // buffer doesn't matter.
    EXPECT_EQ(Upper(std::string(entry, 60).substr(0, firstEntry.size())), firstEntry);
  }
}

TEST_F(RoundTrip, EveryPostcodeAndAddressReadsBackAsInTheSource) {
  SourceReader reader(std::string(QEN_SOURCE_DIR) + "/sample");
  SourceSector sector;
  uint64_t postcodes = 0, addresses = 0;
  while (reader.NextSector(sector)) {
    for (const auto& p : sector.postcodes) {
      SCOPED_TRACE(p.postcode);
      ++postcodes;
      const int32_t records = static_cast<int32_t>(p.occurrences.size());
      for (int32_t n = 1; n <= records; ++n) {
        PcLocRec r;
        // The record starts as spaces and the postcode is copied in without a terminator, so a
        // short postcode is followed by blanks, not by leftover bytes.
        std::memset(&r, ' ', sizeof r);
        std::memcpy(r.VLI, "1419", 4);
        std::memcpy(r.Postcode, p.postcode.data(), p.postcode.size());
        // Success returns the postcode's total number of location records, whichever one was asked
        // for. The lookup also sets the current postcode and record that the address and alias
        // calls below depend on.
        ASSERT_EQ(GetPostcode(&r, n), records);
        EXPECT_EQ(F(r.Postcode), p.postcode);
        const auto& occ = p.occurrences[static_cast<size_t>(n - 1)];
        CheckLocation(r, p.attributes, occ.addresses.front());
        const bool large = occ.addresses.front().largeUser;
        EXPECT_EQ(F(r.UserType), large ? "L" : "");
        EXPECT_EQ(std::stoi(F(r.DeliveryPoints)), static_cast<int>(occ.addresses.size()));
        for (size_t i = 0; i < occ.addresses.size(); ++i) {
          SCOPED_TRACE("address " + std::to_string(i + 1));
          PcAddrRec ar;
          std::memset(&ar, ' ', sizeof ar);
          std::memcpy(ar.VLI, "0662", 4);
          ASSERT_EQ(GetAddress(&ar, static_cast<int32_t>(i + 1)), 0);
          CheckAddress(ar, occ.addresses[i]);
          CheckAliases(occ.addresses[i]);
          ++addresses;
        }
        // Asking for one address beyond the last must be refused: with three addresses, number 4
        // is an invalid record.
        PcAddrRec past;
        std::memcpy(past.VLI, "0662", 4);
        EXPECT_EQ(GetAddress(&past, static_cast<int32_t>(occ.addresses.size() + 1)), QEN_ERR_INVALID_RECORD);
      }
      // The sector's alias localities come with its first postcode.
      char alias[36] = {};
      // This runs for each postcode, so the whole sector's count is expected every time. It also
      // follows the refused address request above, which must leave the current postcode in place.
      const int32_t aliases = GetAliasLocality(alias, 1);
      if (sector.aliasLocalities.empty()) {
        EXPECT_EQ(aliases, QEN_ERR_INVALID_RECORD);
      } else {
        EXPECT_EQ(aliases, static_cast<int32_t>(sector.aliasLocalities.size()));
        EXPECT_EQ(Upper(F(reinterpret_cast<const char(&)[35]>(alias))), sector.aliasLocalities[0]);
      }
    }
  }
  // The totals tie the walk to the build's own counts, which would expose a source row that the
  // build skipped or counted twice.
  EXPECT_EQ(postcodes, summary_.postcodes);
  EXPECT_EQ(addresses, summary_.addresses);
}

TEST_F(RoundTrip, WelshRequestsReadTheWelshCompanion) {
  SourceReader reader(std::string(QEN_SOURCE_DIR) + "/sample", "welsh/addresses.csv");
  SourceSector sector;
  ASSERT_TRUE(reader.NextSector(sector));
  const auto& p = sector.postcodes.front();
  PcLocRec r;
  std::memset(&r, ' ', sizeof r);
  std::memcpy(r.VLI, "1419", 4);
  std::memcpy(r.Postcode, p.postcode.data(), p.postcode.size());
  // The language flag is combined with the record number in one argument, so this asks for record
  // 1 in Welsh. The result is still a record count, hence at least 1.
  ASSERT_GE(GetPostcode(&r, 1 | QEN_FLAG_WELSH), 1);
  EXPECT_EQ(U(r.Town), p.occurrences[0].addresses[0].postTown);
}

TEST_F(RoundTrip, AbsentAndInvalidPostcodes) {
  PcLocRec r;
  std::memset(&r, ' ', sizeof r);
  std::memcpy(r.VLI, "1419", 4);
  // Eight bytes are copied each time so that the padding overwrites the postcode from the step
  // before.
  std::memcpy(r.Postcode, "M1 9ZZ  ", 8);  // valid, terminated: not in the data
  EXPECT_EQ(GetPostcode(&r, 1), QEN_ERR_NO_MATCH);
  std::memcpy(r.Postcode, "ZZ9 9ZZ ", 8);  // valid, sector not in the data
  EXPECT_EQ(GetPostcode(&r, 1), QEN_ERR_NO_MATCH);
  std::memcpy(r.Postcode, "HELLO   ", 8);
  EXPECT_EQ(GetPostcode(&r, 1), QEN_ERR_INVALID_POSTCODE);
  PcAddrRec ar;
  std::memcpy(ar.VLI, "0662", 4);
  // Earlier tests may have left a current postcode in the library, so the failed lookups above
  // must have cleared it for this call to be refused.
  EXPECT_EQ(GetAddress(&ar, 1), QEN_ERR_INVALID_RECORD);  // no current postcode
}

}  // namespace
}  // namespace qen::build
