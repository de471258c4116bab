// Builds from sources as they are published: the ONS Postcode Directory main
// file unchanged as postcodes.csv (with terminated postcodes and postcodes
// without a grid reference), its code-and-name files, PAF CSV column names in
// capitals, accented names, over-long coordinates, census codes without a
// census table, each date form, a Welsh postcode that does not match and
// rows that cannot be stored (tests/databuild/onspd).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "databuild/build_report.h"
#include "databuild/data_build.h"
#include "databuild/fixture_util.h"
#include "databuild/name_table.h"
#include "qen/qen.h"

namespace qen::build {
namespace {

namespace fs = std::filesystem;

fs::path Fixture() { return fs::path(QEN_SOURCE_DIR) / "tests" / "databuild" / "onspd"; }

// Returns a path at which nothing exists: leftovers of an earlier run are removed, and the build
// or Write makes the folder. The process id keeps test programs that run at the same time apart.
// Callers that want a file add ".csv" to the result, and that name is not cleared here.
fs::path TempDir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("qen_onspd_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  return dir;
}

using testutil::F;
using testutil::U;

// Looks up the first location record of a postcode. The record is a block of fixed-width fields,
// so it is filled with spaces first and the values are copied in without a terminating zero. The
// record number and the option flags travel in one integer, hence 1 | flags. Address takes only a
// number and reads from the postcode looked up last, so this has to be called before it. result
// gets the return value: the number of location records, such as 2 for CF11 1AA, or a negative
// value on failure.
PcLocRec Location(const std::string& postcode, int32_t flags = 0, int32_t* result = nullptr) {
  PcLocRec r;
  std::memset(&r, ' ', sizeof r);
  std::memcpy(r.VLI, "1419", 4);
  std::memcpy(r.Postcode, postcode.data(), postcode.size());
  const int32_t got = GetPostcode(&r, 1 | flags);
  if (result) *result = got;
  return r;
}

// Reads address n of the current location record, counting from 1 and starting again in each
// record. An unexpected result is reported here without stopping the test, so the caller still
// gets the record.
PcAddrRec Address(int32_t n, int32_t flags = 0) {
  PcAddrRec a;
  std::memset(&a, ' ', sizeof a);
  std::memcpy(a.VLI, "0662", 4);
  EXPECT_EQ(GetAddress(&a, n | flags), 0);
  return a;
}

// The rows of a CSV file without quoted line breaks: its fields.
std::vector<std::vector<std::string>> ReadCsv(const fs::path& p) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      // A doubled quote inside quotes is one quote character, and has to be tested before the
      // single quote that opens or closes a field. Without this the quoted date in a reason such
      // as Just Built "31/02/2026" is not a date would lose its quotes.
      if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

// Builds the data folder once for the suite, and its tests only read from it. The members are
// static because SetUpTestSuite runs before any test object exists. The tests also share the
// library's current postcode, so a test that reads addresses makes its own lookup first.
class OnspdBuild : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = TempDir("data");
    rejects_ = TempDir("rejects").string() + ".csv";
    BuildOptions o{Fixture().string(), data_.string(), {}};
    o.namesFolder = (Fixture() / "names").string();
    // With a rejects file set, bad rows are written there and the build goes on; without one the
    // first bad row would end it, as the tests further down show.
    o.rejectsFile = rejects_;
    summary_ = BuildDataFolder(o);
    // The library may still have data open from an earlier test, so it is closed before the path
    // changes to the new folder.
    CloseDown();
    SetDataPath(data_.string().c_str());
  }
  static void TearDownTestSuite() {
    CloseDown();
    fs::remove_all(data_);
    fs::remove(rejects_);
  }
  static fs::path data_;
  static std::string rejects_;
  static BuildSummary summary_;
};
fs::path OnspdBuild::data_;
std::string OnspdBuild::rejects_;
BuildSummary OnspdBuild::summary_;

TEST_F(OnspdBuild, CodesGoToTheirFieldsAndAreNamedFromTheNamesFolder) {
  int32_t n = 0;
  const PcLocRec r = Location("CF10 1AA", 0, &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(F(r.WardCode9), "W05001234");
  EXPECT_EQ(U(r.WardName), "CATHAYS");
  EXPECT_EQ(F(r.AuthorityCode9), "W06000015");
  EXPECT_EQ(U(r.Laua), "CARDIFF");
  EXPECT_EQ(F(r.ConstituencyCode9), "W07000050");
  EXPECT_EQ(U(r.Constituency), "CARDIFF CENTRAL");
  EXPECT_EQ(F(r.EERCode9), "W08000001");
  EXPECT_EQ(U(r.EERName), "WALES");
  EXPECT_EQ(U(r.SubCountryName), "WALES");
  EXPECT_EQ(F(r.SHACode), "W11000029");
  EXPECT_EQ(U(r.NHSName), "CARDIFF AND VALE UNIVERSITY HEALTH BOARD");
  EXPECT_EQ(F(r.PCTCode9), "W11000029");
  EXPECT_EQ(F(r.UrbanRuralCode), "C1");
  EXPECT_EQ(U(r.UrbanRuralName), "(ENGLAND/WALES) URBAN CITY AND TOWN");
  EXPECT_EQ(F(r.SOALower), "W01001234");  // the newest of lsoa01, lsoa11, lsoa21
  EXPECT_EQ(F(r.SOAMiddle), "W02000123");
  // The short-form fields have no source; pseudo codes ("W99999999") name nothing.
  for (const std::string& s : {F(r.WardCode), F(r.LauaCode), F(r.NHSCode), F(r.PCTCode), F(r.EERCode),
                               F(r.NHSRegionCode), U(r.NHSRegion), U(r.County), U(r.AdminCounty)})
    EXPECT_EQ(s, "");
  // Eastings and northings have six digits, the last one in a field of its own, so the parts are
  // joined to compare the whole value.
  EXPECT_EQ(F(r.GridE) + F(r.GridE6thDigit), "318497");
  EXPECT_EQ(F(r.GridN) + F(r.GridN6thDigit), "176412");
  EXPECT_EQ(F(r.Latitude), "51.4816");
  EXPECT_EQ(F(r.Longitude), "-3.1791");
}

TEST_F(OnspdBuild, CensusCodesWithoutACensusTableAreKept) {
  EXPECT_TRUE(summary_.censusFromCodes);
  EXPECT_EQ(F(Location("CF10 1AA").CensusCode), "2B3");
  EXPECT_EQ(F(Location("HS1 2AA").CensusCode), "1A1");
  EXPECT_EQ(F(Location("SW1A 1AA").CensusCode), "3C1");
}

TEST_F(OnspdBuild, ScottishAndEnglishPostcodes) {
  const PcLocRec hs = Location("HS1 2AA");
  EXPECT_EQ(U(hs.WardName), "EILEAN A CHEO");  // a Windows-1252 names file
  EXPECT_EQ(F(hs.SOALower), "S01012345");      // lsoa11 where lsoa21 is empty
  EXPECT_EQ(F(hs.UrbanRuralCode), "6");
  EXPECT_EQ(U(hs.UrbanRuralName), "(SCOTLAND) ACCESSIBLE RURAL");
  EXPECT_EQ(U(hs.DepLoc), "STORNOWAY");  // a "DEPENDANT LOCALITY" column
  const PcLocRec rh = Location("RH2 6BX");
  EXPECT_EQ(U(rh.AdminCounty), "SURREY");
  EXPECT_EQ(U(rh.County), "SURREY");
  EXPECT_EQ(F(rh.CountySource), "1");  // not part of the postal address
  EXPECT_EQ(U(rh.NHSRegion), "SOUTH EAST");
  EXPECT_EQ(U(rh.PCTName), "EAST SURREY PCT");
  const PcLocRec sw = Location("SW1A 1AA");
  EXPECT_EQ(F(sw.UserType), "L");
  EXPECT_EQ(U(sw.Laua), "WESTMINSTER");
  // The address belongs to SW1A 1AA because that was the last postcode looked up.
  EXPECT_EQ(U(Address(1).Organisation), "BUCKINGHAM PALACE");
}

TEST_F(OnspdBuild, APostcodeWithoutAGridReferenceHasNone) {
  int32_t n = 0;
  const PcLocRec r = Location("SW1A 1AB", 0, &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(F(r.GridE), "");
  EXPECT_EQ(F(r.GridN), "");
  EXPECT_EQ(F(r.Latitude), "");  // not the directory's 99.999999
  EXPECT_EQ(F(r.Longitude), "");
}

TEST_F(OnspdBuild, AccentsAreFoldedAndCoordinatesRounded) {
  const PcLocRec r = Location("CF10 1BH");
  EXPECT_EQ(U(r.Street), "LON GOCH");
  EXPECT_EQ(F(r.Latitude), "51.4817");  // from 51.48165912345
  EXPECT_EQ(F(r.Longitude), "-3.1782");
  Grid1mRec g;
  std::memset(&g, ' ', sizeof g);
  std::memcpy(g.Postcode, "CF10 1BH", 8);
  // The same coordinate is kept to six decimals here and four in the location record:
  // 51.48165912345 gives 51.481659 and 51.4817.
  ASSERT_GE(LookupGrid1m(&g), 0);
  EXPECT_EQ(F(g.Latitude), "51.481659");
  EXPECT_EQ(F(g.Longitude), "-3.178191");
  // The returned record is not needed; the call makes LL58 8AA the current postcode for Address.
  Location("LL58 8AA");
  EXPECT_EQ(U(Address(2).Building), "TY GWYN");
  EXPECT_EQ(U(Location("LL58 8AA").WardName), "TWR GWYN");
  EXPECT_EQ(U(Location("LL58 8AA").Constituency), "YNYS MON");
}

TEST_F(OnspdBuild, JustBuiltDatesOfEveryFormAreStoredAsYearMonthDay) {
  for (const char* pc : {"CF10 1AA", "CF10 1BH", "HS1 2AA"}) {
    Location(pc);
    EXPECT_EQ(F(Address(1).JustBuilt), "20260219") << pc;
  }
  // ... so that the just-built search finds them.
  PcSearchRec s;
  std::memset(&s, ' ', sizeof s);
  std::memcpy(s.VLI, "0546", 4);
  // Only six of the eight digits are given, a year and month, so a match on 20260219 depends on
  // the stored form beginning with the year.
  std::memcpy(s.JustBuilt, "202602", 6);
  ASSERT_GT(InitiateSearch(&s, 0), 0);
  std::set<std::string> found;
  // The limit ends the loop should the search never report that it is complete.
  for (int guard = 0; guard < 1000; ++guard) {
    PcLocRec r;
    std::memset(&r, ' ', sizeof r);
    std::memcpy(r.VLI, "1419", 4);
    const int32_t m = GetMatch(&r, 0);
    if (m == QEN_ERR_SEARCH_COMPLETE || m < 0) break;
    if (m == 0) continue;
    const int points = std::stoi(F(r.DeliveryPoints));
    // A match is a whole location record, so its addresses are read one by one and only those with
    // a positive result are kept. CF10 1AA also has UDPRN 50000002, which is not in the expected
    // set. Address, used for plain lookups, expects 0 instead.
    for (int k = 1; k <= points; ++k) {
      PcAddrRec a;
      std::memset(&a, ' ', sizeof a);
      std::memcpy(a.VLI, "0662", 4);
      if (GetAddress(&a, k) > 0) found.insert(F(r.Postcode) + " " + F(a.Udprn));
    }
  }
  // Being a set, it ignores the order of the matches and a record reported twice.
  EXPECT_EQ(found, (std::set<std::string>{"CF10 1AA 50000001", "CF10 1BH 50000004", "HS1 2AA 50000005"}));
}

TEST_F(OnspdBuild, WelshRowsAreMatchedByUdprnAndAMismatchKeepsTheStandardRecord) {
  // LL58 8AA: the Welsh rows come in another order; the addresses keep the
  // standard order and UDPRNs.
  const PcLocRec w = Location("LL58 8AA", QEN_FLAG_WELSH);
  EXPECT_EQ(U(w.Street), "STRYD Y CASTELL");
  EXPECT_EQ(U(w.Town), "BIWMARES");
  const PcAddrRec first = Address(1, QEN_FLAG_WELSH);
  EXPECT_EQ(F(first.Udprn), "50000006");
  EXPECT_EQ(F(first.Number), "1");
  const PcAddrRec second = Address(2, QEN_FLAG_WELSH);
  EXPECT_EQ(F(second.Udprn), "50000007");
  EXPECT_EQ(U(second.Building), "TY GWYN");
  // CF10 1AA: its Welsh rows have another delivery point; the standard record stands.
  const PcLocRec c = Location("CF10 1AA", QEN_FLAG_WELSH);
  EXPECT_EQ(U(c.Street), "WORKING STREET");
  EXPECT_EQ(F(Address(2, QEN_FLAG_WELSH).Udprn), "50000002");
}

TEST_F(OnspdBuild, RowsThatCannotBeStoredAreReportedWithFileLineAndReason) {
  int32_t n = 0;
  // Each has a different cause: CF10 1AB is terminated, SW1A 1AD has a grid reference that cannot
  // be stored and SW1A 1ZZ has no row in postcodes.csv. With no address stored, the lookup gives a
  // negative result.
  for (const char* pc : {"CF10 1AB", "SW1A 1AD", "SW1A 1ZZ"}) {
    Location(pc, 0, &n);
    EXPECT_LT(n, 0) << pc;
  }
  // The postcodes keep their other addresses.
  EXPECT_EQ(std::stoi(F(Location("RH2 6BX").DeliveryPoints)), 1);
  EXPECT_EQ(std::stoi(F(Location("SW1A 1AB").DeliveryPoints)), 1);

  const auto rows = ReadCsv(rejects_);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"file", "line", "reason", "row"}));
  std::map<std::string, std::string> got;  // "file:line" -> reason
  for (size_t k = 1; k < rows.size(); ++k) {
    ASSERT_EQ(rows[k].size(), 4u);
    // The path is cut down to the part below the fixture folder, so that "welsh/addresses.csv" and
    // "addresses.csv" stay apart and the keys do not depend on where the sources lie.
    got[fs::path(rows[k][0]).lexically_relative(Fixture()).string() + ":" + rows[k][1]] = rows[k][2];
  }
  const std::map<std::string, std::string> want = {
      {"addresses.csv:4", "postcode CF10 1AB is terminated (doterm) in postcodes.csv"},
      {"addresses.csv:10", "Just Built \"31/02/2026\" is not a date"},
      {"addresses.csv:13", "building \"FLAT #3\" holds '#'"},
      {"addresses.csv:14", "postcode SW1A 1AD: its row in postcodes.csv (line 10) cannot be stored"},
      {"addresses.csv:15", "postcode SW1A 1ZZ has no row in postcodes.csv"},
      {"postcodes.csv:10", "grid reference \"52X960\", \"179700\" cannot be stored"},
      {"welsh/addresses.csv:2", "postcode CF10 1AA: its Welsh rows are not the delivery points"},
      {"welsh/addresses.csv:3", "postcode CF10 1AA: its Welsh rows are not the delivery points"},
  };
  // Equal sizes together with a match for each wanted key mean that no other line was rejected.
  // The reasons are searched for as parts of the text, since the Welsh one goes on to name a
  // UDPRN.
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [where, reason] : want) {
    ASSERT_TRUE(got.count(where)) << where;
    EXPECT_NE(got[where].find(reason), std::string::npos) << where << ": " << got[where];
  }
}

TEST_F(OnspdBuild, TheSummaryCountsRowsReadWrittenFoldedAndRejected) {
  // The files come in the order addresses, postcodes, Welsh addresses. A row read ends up as
  // written, rejected or left out, so the counts add up: 14 = 9 + 5, 10 = 7 + 1 + 2 and 4 = 2 + 2.
  // Folded rows are counted among those, not on top of them.
  ASSERT_EQ(summary_.rows.size(), 3u);
  const auto& a = summary_.rows[0];
  EXPECT_EQ(a.file, "addresses.csv");
  EXPECT_EQ(a.read, 14u);
  EXPECT_EQ(a.written, 9u);
  EXPECT_EQ(a.folded, 2u);  // LÔN GOCH, TŶ GWYN
  EXPECT_EQ(a.rejected, 5u);
  const auto& p = summary_.rows[1];
  EXPECT_EQ(p.file, "postcodes.csv");
  EXPECT_EQ(p.read, 10u);
  EXPECT_EQ(p.written, 7u);
  EXPECT_EQ(p.rejected, 1u);
  EXPECT_EQ(p.leftOut, 2u);  // the terminated CF10 1AB and "SW1A 1CI", not a postcode
  const auto& w = summary_.rows[2];
  EXPECT_EQ(w.file, "welsh/addresses.csv");
  EXPECT_EQ(w.read, 4u);
  EXPECT_EQ(w.written, 2u);
  EXPECT_EQ(w.rejected, 2u);
  EXPECT_EQ(summary_.rowsRead, 28u);
  EXPECT_EQ(summary_.rowsRejected, 8u);
  EXPECT_EQ(summary_.rowsFolded, 3u);
  EXPECT_EQ(summary_.namesFolded, 3u);  // Ynys Môn, Tŵr Gwyn, Eilean á Chèo
}

TEST(OnspdBuildWithoutRejects, TheFirstBadRowStopsTheBuildNamingItAndRejects) {
  const fs::path data = TempDir("stop");
  BuildOptions o{Fixture().string(), data.string(), {}};
  o.namesFolder = (Fixture() / "names").string();
  // The exception is caught by hand because its message is checked, and ADD_FAILURE covers a build
  // that goes through.
  try {
    BuildDataFolder(o);
    ADD_FAILURE() << "built";
  } catch (const BuildError& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("addresses.csv line 4: postcode CF10 1AB is terminated"), std::string::npos) << m;
    EXPECT_NE(m.find("--rejects"), std::string::npos) << m;
  }
  EXPECT_FALSE(fs::exists(data / "qenmar.orv"));
  fs::remove_all(data);
}

// Creates the parent folders, so a test can write "welsh/addresses.csv" straight away. Binary mode
// keeps line ends and non-ASCII bytes as given. The unnamed stream is closed at the end of the
// statement, so the file is complete before a build reads it.
void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(OnspdBuildWithoutRejects, AWelshPostcodeThatDoesNotMatchIsRefusedByName) {
  const fs::path src = TempDir("welsh_src"), data = TempDir("welsh_data");
  const std::string header = "Postcode,Post Town,Thoroughfare & Descriptor,Building Number,UDPRN\n";
  Write(src / "addresses.csv",
        header + "CF10 1AA,CARDIFF,HIGH STREET,1,11\nCF10 1AA,CARDIFF,HIGH STREET,2,12\n");
  Write(src / "welsh" / "addresses.csv",
        header + "CF10 1AA,CAERDYDD,STRYD FAWR,1,11\nCF10 1AA,CAERDYDD,STRYD FAWR,3,13\n");
  Write(src / "postcodes.csv", "pcds,oseast1m,osnrth1m\nCF10 1AA,318497,176412\n");
  try {
    BuildDataFolder({src.string(), data.string(), {}});
    ADD_FAILURE() << "built";
  } catch (const BuildError& e) {
    const std::string m = e.what();
    EXPECT_NE(
        m.find("welsh/addresses.csv line 2: postcode CF10 1AA: its Welsh rows are not the delivery points"),
        std::string::npos)
        << m;
    EXPECT_NE(m.find("UDPRN 12 has no Welsh row"), std::string::npos) << m;
    EXPECT_NE(m.find("--rejects"), std::string::npos) << m;
  }
  fs::remove_all(src);
  fs::remove_all(data);
}

TEST(OnspdBuildWithoutRejects, ARejectsFileThatIsASourceFileIsRefused) {
  const fs::path src = TempDir("same_src"), data = TempDir("same_data");
  const std::string rows = "Postcode,Post Town\nCF10 1AA,CARDIFF\n";
  Write(src / "addresses.csv", rows);
  Write(src / "postcodes.csv", "pcds\nCF10 1AA\n");
  BuildOptions o{src.string(), data.string(), {}};
  o.rejectsFile = (src / "addresses.csv").string();
  EXPECT_THROW(BuildDataFolder(o), BuildError);
  std::ifstream in(src / "addresses.csv");
  // The source must still hold its rows, so the clash has to be found before the rejects file is
  // opened for writing.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), rows);
  fs::remove_all(src);
  fs::remove_all(data);
}

TEST(OnspdBuildRejects, AttributesStreetsAndAddressesAreRejectedAtTheirRows) {
  const fs::path src = TempDir("rows_src"), data = TempDir("rows_data");
  const std::string rejects = TempDir("rows_rejects").string() + ".csv";
  // One character over the 50 allowed for a ward name, and a street of 61 characters, which is
  // refused as well.
  const std::string longName(51, 'W'), longStreet(61, 'S');
  Write(src / "addresses.csv",
        "Postcode,Post Town,Thoroughfare & Descriptor,Building Number,Building Name\n"
        "CF10 1AA,CARDIFF,HIGH STREET,1,\n"  // line 2: its postcode row is refused
        "CF10 1AB,CARDIFF," +
            longStreet +
            ",2,\n"  // lines 3, 4: the street is too long
            "CF10 1AB,CARDIFF," +
            longStreet +
            ",4,\n"
            "CF10 1AB,CARDIFF,LOW STREET,6,\n"
            "CF10 1AB,CARDIFF,LOW STREET,8,A;B\n");  // line 6: a character that cannot be stored
  Write(src / "postcodes.csv", "pcds,ward_name\nCF10 1AA," + longName + "\nCF10 1AB,CATHAYS\n");
  BuildOptions o{src.string(), data.string(), {}};
  o.rejectsFile = rejects;
  const BuildSummary s = BuildDataFolder(o);
  EXPECT_EQ(s.addresses, 1u);
  std::map<std::string, std::string> got;
  const auto rows = ReadCsv(rejects);
  for (size_t k = 1; k < rows.size(); ++k)
    got[fs::path(rows[k][0]).filename().string() + ":" + rows[k][1]] = rows[k][2];
  EXPECT_EQ(got.size(), 5u);
  EXPECT_NE(got["postcodes.csv:2"].find("ward name \"" + longName + "\" is longer than 50"),
            std::string::npos);
  EXPECT_NE(got["addresses.csv:2"].find("its row in postcodes.csv (line 2) cannot be stored"),
            std::string::npos);
  EXPECT_NE(got["addresses.csv:3"].find("street"), std::string::npos) << got["addresses.csv:3"];
  EXPECT_NE(got["addresses.csv:4"].find("street"), std::string::npos);
  EXPECT_NE(got["addresses.csv:6"].find("';'"), std::string::npos) << got["addresses.csv:6"];
  CloseDown();
  SetDataPath(data.string().c_str());
  int32_t n = 0;
  const PcLocRec r = Location("CF10 1AB", 0, &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(U(r.Street), "LOW STREET");
  EXPECT_EQ(F(Address(1).Number), "6");
  CloseDown();
  fs::remove_all(src);
  fs::remove_all(data);
  fs::remove(rejects);
}

TEST(OnspdBuildRejects, WelshRowsOfPostcodesTheStandardRowsLackAreRejected) {
  const fs::path src = TempDir("welsh_only_src"), data = TempDir("welsh_only_data");
  const std::string rejects = TempDir("welsh_only_rejects").string() + ".csv";
  const std::string header = "Postcode,Post Town,Thoroughfare & Descriptor,Building Number,UDPRN\n";
  Write(src / "addresses.csv", header + "CF10 1AB,CARDIFF,HIGH STREET,1,11\n");
  Write(src / "welsh" / "addresses.csv",
        header +
            "CF10 1AA,CAERDYDD,STRYD FAWR,3,13\n"  // a postcode of the sector
            "CF10 1AB,CAERDYDD,STRYD FAWR,1,11\n"
            "LL58 8AA,BIWMARES,STRYD Y CASTELL,1,14\n");  // a sector of its own
  // All three postcodes have rows here, so two of the Welsh rows fail only because addresses.csv
  // lacks CF10 1AA and LL58 8AA.
  Write(src / "postcodes.csv", "pcds\nCF10 1AA\nCF10 1AB\nLL58 8AA\n");
  BuildOptions o{src.string(), data.string(), {}};
  o.rejectsFile = rejects;
  const BuildSummary s = BuildDataFolder(o);
  ASSERT_EQ(s.rows.size(), 3u);
  EXPECT_EQ(s.rows[2].written, 1u);
  EXPECT_EQ(s.rows[2].rejected, 2u);
  const auto rows = ReadCsv(rejects);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][1], "2");
  EXPECT_EQ(rows[1][2], "postcode CF10 1AA has no rows in addresses.csv");
  EXPECT_EQ(rows[2][1], "4");
  EXPECT_EQ(rows[2][2], "postcode LL58 8AA has no rows in addresses.csv");
  fs::remove_all(src);
  fs::remove_all(data);
  fs::remove(rejects);
}

TEST(OnspdBuildRejects, LongStreetsAreSplitAndAFullSectorRejectsTheRest) {
  const fs::path src = TempDir("limits_src"), data = TempDir("limits_data");
  const std::string rejects = TempDir("limits_rejects").string() + ".csv";
  // The twenty letters used in the second half of a postcode, in alphabetical order; C, I, K, M, O
  // and V do not occur there. Two of them give 400 endings, and number 200 becomes "PA" (200 / 20
  // = 10 for P, 200 % 20 = 0 for A), which also sorts last of those generated.
  const std::string letters = "ABDEFGHJLNPQRSTUWXYZ";
  std::string addresses = "Postcode,Post Town,Thoroughfare & Descriptor,Building Number\n";
  std::string postcodes = "pcds\n";
  // CF10 1: 201 postcodes with two streets each, one location record more than a sector holds.
  for (int u = 0; u < 201; ++u) {
    const std::string pc =
        std::string("CF10 1") + letters[static_cast<size_t>(u / 20)] + letters[static_cast<size_t>(u % 20)];
    addresses += pc + ",CARDIFF,HIGH STREET,1\n" + pc + ",CARDIFF,LOW STREET,2\n";
    postcodes += pc + "\n";
  }
  // CF11 1AA: 205 addresses on one street, more than one location record holds.
  for (int n = 1; n <= 205; ++n) addresses += "CF11 1AA,CARDIFF,LONG STREET," + std::to_string(n) + "\n";
  postcodes += "CF11 1AA\n";
  Write(src / "addresses.csv", addresses);
  Write(src / "postcodes.csv", postcodes);
  BuildOptions o{src.string(), data.string(), {}};
  o.rejectsFile = rejects;
  const BuildSummary s = BuildDataFolder(o);
  // The first 200 postcodes fill the sector with 200 * 2 = 400 location records. CF10 1PA would
  // need two more, so its two addresses are left out.
  EXPECT_EQ(s.addresses, 400u + 205u);
  const auto rows = ReadCsv(rejects);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][1], "402");
  EXPECT_EQ(rows[2][1], "403");
  EXPECT_NE(rows[1][2].find("postcode CF10 1PA: its sector would hold more than 400 location records"),
            std::string::npos)
      << rows[1][2];
  CloseDown();
  SetDataPath(data.string().c_str());
  int32_t n = 0;
  Location("CF11 1AA", 0, &n);
  // The 205 addresses on one street become two location records, of 200 and 5.
  ASSERT_EQ(n, 2);
  EXPECT_EQ(std::stoi(F(Location("CF11 1AA").DeliveryPoints)), 200);
  PcLocRec r;
  std::memset(&r, ' ', sizeof r);
  std::memcpy(r.VLI, "1419", 4);
  std::memcpy(r.Postcode, "CF11 1AA", 8);
  // Location asks for record 1 only, so the request for the second record is built by hand.
  ASSERT_EQ(GetPostcode(&r, 2), 2);
  EXPECT_EQ(U(r.Street), "LONG STREET");
  EXPECT_EQ(std::stoi(F(r.DeliveryPoints)), 5);
  // Numbering starts again in the second record: its address 5 is 200 + 5 = 205 overall.
  EXPECT_EQ(F(Address(5).Number), "205");
  CloseDown();
  fs::remove_all(src);
  fs::remove_all(data);
  fs::remove(rejects);
}

TEST(OnspdBuildVariants, OlderDirectoryColumnNamesAndSplitThoroughfares) {
  const fs::path src = TempDir("old_src"), data = TempDir("old_data");
  // The thoroughfare comes in two columns, to be joined as "BROAD STREET". The bytes C3 A9 are an
  // e with an acute accent in UTF-8.
  Write(src / "addresses.csv",
        "Postcode,Post Town,Thoroughfare Name,Thoroughfare Descriptor,Building Number,Building "
        "Name,Organisation\n"
        "B1 1AA,BIRMINGHAM,BROAD,STREET,10,,\n"
        "B1 1AA,BIRMINGHAM,BROAD,STREET,,Caf\xC3\xA9 House,Caf\xC3\xA9 Ltd\n");
  // The postcode has two spaces in the middle here and one in addresses.csv, yet both must meet in
  // one record. E99999999 is a placeholder for no code, which is why pct gives way to ccg.
  Write(
      src / "postcodes.csv",
      "pcd,pcd2,doterm,cty,laua,ward,hlthau,pct,ccg,oseast1m,osnrth1m,lsoa11,msoa11,oac11,oac01,lat,long\n"
      "B1  1AA,B1  1AA,,E99999999,E08000025,E05011111,E18000005,E99999999,E38000220,406500,286700,E01033555,"
      "E02006899,,3A1,52.4794,-1.9100\n");
  const BuildSummary s = BuildDataFolder({src.string(), data.string(), {}});
  EXPECT_EQ(s.addresses, 2u);
  // Building and organisation both have an accent, but a row counts once however many of its
  // fields are folded.
  EXPECT_EQ(s.rowsFolded, 1u);
  CloseDown();
  SetDataPath(data.string().c_str());
  int32_t n = 0;
  const PcLocRec r = Location("B1 1AA", 0, &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(U(r.Street), "BROAD STREET");
  EXPECT_EQ(F(r.AuthorityCode9), "E08000025");
  EXPECT_EQ(F(r.WardCode9), "E05011111");
  EXPECT_EQ(F(r.SHACode), "E18000005");
  EXPECT_EQ(F(r.PCTCode9), "E38000220");  // ccg where pct holds "none"
  EXPECT_EQ(F(r.SOALower), "E01033555");
  EXPECT_EQ(F(r.CensusCode), "3A1");  // oac01 where oac11 is empty
  EXPECT_EQ(F(r.WardCode), "");
  const PcAddrRec a = Address(2);
  EXPECT_EQ(U(a.Building), "CAFE HOUSE");
  EXPECT_EQ(U(a.Organisation), "CAFE LTD");
  CloseDown();
  fs::remove_all(src);
  fs::remove_all(data);
}

TEST(OnspdBuildVariants, CodesThatDoNotFitTheShortFieldAndNamesWithOtherCharacters) {
  const fs::path src = TempDir("ni_src"), data = TempDir("ni_data");
  Write(src / "addresses.csv",
        "Postcode,Post Town,Thoroughfare & Descriptor,Building Number\nBT1 1AA,BELFAST,HIGH STREET,1\n");
  Write(src / "postcodes.csv",
        "pcds,oslaua,oshlthau,pct,osward,ctry,oseast1m,osnrth1m\n"
        "BT1 1AA,N09000003,ZB001,ZC010010,95AA01,N92000002,146500,529700\n");
  // A name from the names folder loses its ';' and '#' and the build goes on, whereas either
  // character in a building name gets that address row rejected.
  Write(src / "names" / "codes.csv", "CTRY12CD,CTRY12NM\nN92000002,Northern; Ireland #1\n");
  BuildOptions o{src.string(), data.string(), {}};
  o.namesFolder = (src / "names").string();
  BuildDataFolder(o);
  CloseDown();
  SetDataPath(data.string().c_str());
  int32_t n = 0;
  const PcLocRec r = Location("BT1 1AA", 0, &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(F(r.AuthorityCode9), "N09000003");
  EXPECT_EQ(F(r.NHSCode), "");
  EXPECT_EQ(F(r.SHACode), "ZB001");  // longer than the 3-character short form
  EXPECT_EQ(U(r.PCTCode9), "ZC010010");
  EXPECT_EQ(F(r.WardCode), "95AA01");  // a short code fits its short field
  EXPECT_EQ(U(r.SubCountryName), "NORTHERN IRELAND 1");
  CloseDown();
  fs::remove_all(src);
  fs::remove_all(data);
}

TEST(OnspdBuildCommand, TakesTheNamesFolderAndTheRejectsFile) {
  using clitest::Has;
  using clitest::Qen;
  const fs::path data = TempDir("cli_data");
  const std::string rejects = TempDir("cli_rejects").string() + ".csv";
  const std::string fixture = Fixture().string();
  const auto stopped = Qen("build --quiet '" + fixture + "' '" + data.string() + "'");
  EXPECT_EQ(stopped.status, 1) << stopped.out;
  EXPECT_TRUE(Has(stopped.out, "addresses.csv line 4:") && Has(stopped.out, "--rejects")) << stopped.out;
  const auto built = Qen("build --quiet --names '" + fixture + "/names' --rejects '" + rejects + "' '" +
                         fixture + "' '" + data.string() + "'");
  EXPECT_EQ(built.status, 0) << built.out;
  EXPECT_TRUE(Has(built.out, "28 read, 18 written, 3 folded, 8 rejected")) << built.out;
  EXPECT_EQ(ReadCsv(rejects).size(), 9u);
  // The third build uses the same data folder and rejects file as the second, so it also has to
  // cope with existing output.
  const auto json = Qen("build --quiet --json --names '" + fixture + "/names' --rejects '" + rejects + "' '" +
                        fixture + "' '" + data.string() + "'");
  EXPECT_TRUE(Has(json.out, "\"rows_rejected\":8")) << json.out;
  fs::remove_all(data);
  fs::remove(rejects);
}

TEST(NameTable, FindsCodeAndNameColumnsOrTheFirstTwo) {
  const NameTable t((Fixture() / "names").string());
  // The second argument is matched against the start of the code column's heading: for A1, "RU"
  // finds the column RU11IND and "UR" finds nothing. An empty one puts no such limit on the
  // column.
  EXPECT_EQ(t.Find("W06000001", ""), "ISLE OF ANGLESEY");  // LAD23NM, not LAD23NMW
  EXPECT_EQ(t.Find("W92000004", ""), "WALES");             // CTRY12CD, not CTRY12CDO
  EXPECT_EQ(t.Find("S13002608", ""), "EILEAN A CHEO");
  EXPECT_EQ(t.Find("A1", "RU"), "(ENGLAND/WALES) URBAN MAJOR CONURBATION");  // RU11IND,RU11NM
  EXPECT_EQ(t.Find("A1", "UR"), "");
  // A code without a name gives empty text, not an error, while a missing folder throws.
  EXPECT_EQ(t.Find("E06000099", ""), "");
  EXPECT_EQ(t.Find("E06000999", ""), "");  // in a subfolder, not read
  EXPECT_EQ(t.files(), 11u);               // README.txt is not one of them
  EXPECT_THROW(NameTable((Fixture() / "no such folder").string()), BuildError);
}

}  // namespace
}  // namespace qen::build
