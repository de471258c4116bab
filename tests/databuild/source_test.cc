/*
 * Runs SourceReader over CSV sources on disk, one generated and the others a few rows long, and
 * checks how it groups rows and what it refuses. Each case writes addresses.csv and postcodes.csv
 * into its own temporary directory before it constructs the reader, then calls NextSector until it
 * returns false or throws. The directory is removed at the end of the case.
 */
#include "databuild/source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "databuild/build_report.h"
#include "databuild/synthetic.h"

namespace qen::build {
namespace {

namespace fs = std::filesystem;

// The process id keeps runs going on at the same time apart, and the name separates tests within
// one run. Clearing first matters because a failed ASSERT returns before the caller's own
// clean-up.
fs::path TempDir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("qen_source_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The stream is a temporary, so the file is flushed and closed when the statement ends, before a
// reader opens it.
void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

constexpr const char* kAddrHeader =
    "Postcode,Post Town,Thoroughfare & Descriptor,Building Number,Postcode Type\n";

TEST(SourceReader, HandsOutTheSampleSectorBySectorInCodeOrder) {
  const fs::path dir = TempDir("sample");
  const SyntheticTotals totals = WriteSyntheticSource(dir.string(), {});
  SourceReader reader(dir.string());
  EXPECT_EQ(reader.SectorCount(), totals.sectors);
  EXPECT_EQ(reader.AddressRows(), totals.addresses);
  SourceSector sector;
  std::string last;
  uint64_t addresses = 0, postcodes = 0;
  while (reader.NextSector(sector)) {
    // The empty start value sorts before any code, and the strict comparison also catches a sector
    // handed out twice.
    EXPECT_LT(last, sector.code);
    last = sector.code;
    // Starts at -1 so that unit 0 passes, and starts again for each sector.
    int lastUnit = -1;
    for (const auto& p : sector.postcodes) {
      EXPECT_GT(p.unit, lastUnit);
      lastUnit = p.unit;
      EXPECT_EQ(SectorCodeOf(p.postcode), sector.code);
      EXPECT_EQ(p.attributes.postcode, p.postcode);
      ++postcodes;
      for (const auto& o : p.occurrences) addresses += o.addresses.size();
    }
  }
  EXPECT_EQ(addresses, totals.addresses);
  EXPECT_EQ(postcodes, totals.postcodes);
  fs::remove_all(dir);
}

TEST(SourceReader, GroupsLocationRecordsByStreetAndLargeUsersSingly) {
  const fs::path dir = TempDir("occ");
  Write(dir / "addresses.csv", std::string(kAddrHeader) +
                                   "ab1 2da,TOWN,HIGH ST,1,\n"
                                   "AB1 2DA,TOWN,MILL LANE,2,\n"
                                   "AB1 2DA,TOWN,HIGH ST,3,\n"
                                   "AB1 2DB,TOWN,,0,L\n"
                                   "AB1 2DB,TOWN,,0,L\n");
  // AB1 2DD has a row here but no address, so the sector below holds two postcodes, not three.
  Write(dir / "postcodes.csv", "pcds,oseast1m\nAB1 2DA,1\nAB1 2DB,2\nAB1 2DD,3\n");
  SourceReader reader(dir.string());
  SourceSector s;
  ASSERT_TRUE(reader.NextSector(s));
  EXPECT_EQ(s.code, "AB01 2");
  ASSERT_EQ(s.postcodes.size(), 2u);
  // HIGH ST (1 and 3) and MILL LANE (2) make two occurrences, although MILL LANE stands between
  // the HIGH ST rows.
  ASSERT_EQ(s.postcodes[0].occurrences.size(), 2u);
  EXPECT_EQ(s.postcodes[0].occurrences[0].addresses.size(), 2u);
  EXPECT_EQ(s.postcodes[0].occurrences[1].addresses[0].thoroughfare, "MILL LANE");
  // The two L rows are identical yet stay two occurrences.
  EXPECT_EQ(s.postcodes[1].occurrences.size(), 2u);
  EXPECT_EQ(s.postcodes[1].attributes.eastingM, "2");
  EXPECT_FALSE(reader.NextSector(s));
  fs::remove_all(dir);
}

TEST(SourceReader, RefusesBadSourcesNamingTheRow) {
  struct Case {
    const char* addresses;
    const char* postcodes;
    const char* message;
  } cases[] = {
      {"AB1 2DB,T,,1,\nAB1 2DA,T,,1,\n", "pcds\nAB1 2DA\nAB1 2DB\n",
       "line 3: postcode AB1 2DA is out of order"},
      {"AB1 2DA,T,,1,\nAB2 2DA,T,,1,\nAB1 2DB,T,,1,\n", "pcds\nAB1 2DA\nAB1 2DB\nAB2 2DA\n",
       "line 4: rows of sector AB1 2 are not together"},
      {"AB1 2DA,T,,1,\n", "pcds\nAB1 2DA\nAB1 2DA\n",
       "postcodes.csv line 3: postcode AB1 2DA is given twice"},
      {"AB1 2DA,T,,1,\n", "pcds\nAB1 2DB\n", "line 2: postcode AB1 2DA has no row in postcodes.csv"},
      {"AB1 2CI,T,,1,\n", "pcds\n", "line 2: \"AB1 2CI\" is not a full postcode"},
      {"AB1 2DA,T,,x,\n", "pcds\nAB1 2DA\n", "line 2: Building Number \"x\" is not a whole number"},
  };
  for (const auto& c : cases) {
    const fs::path dir = TempDir("bad");
    Write(dir / "addresses.csv", std::string(kAddrHeader) + c.addresses);
    Write(dir / "postcodes.csv", c.postcodes);
    try {
      SourceReader reader(dir.string());
      SourceSector s;
      // Draining the reader inside the try catches a refusal from the constructor or from any
      // later sector.
      while (reader.NextSector(s)) {
      }
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const BuildError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace qen::build
