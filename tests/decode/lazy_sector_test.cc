// A sector loaded for a postcode lookup (arrays and grid entries decoded as
// the location record asks for them) ends up holding what a full load holds,
// whichever entries were asked for first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "databuild/data_build.h"
#include "decode/sector.h"
#include "engine/dataset_modules.h"
#include "engine/default_engine.h"
#include "engine/engine_dataset.h"
#include "qen/qen.h"
#include "runtime/engine_state.h"
#include "runtime/index_file.h"
#include "runtime/record_copy.h"

namespace qen {
namespace {

namespace fs = std::filesystem;

class LazySector : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = fs::temp_directory_path() / ("qen-lazy-sector-" + std::to_string(::getpid()));
    build::BuildDataFolder({std::string(QEN_SOURCE_DIR) + "/sample", folder_.string(), {}});
  }
  static void TearDownTestSuite() {
    CloseDown();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  void SetUp() override {
    CloseDown();
    SetDataPath(folder_.string().c_str());
    ASSERT_GE(Startup(), 0);
    std::int32_t zero = 0;
    ASSERT_TRUE(defaultEngine().preamble(zero, dst, false));
    ASSERT_NE(dst, nullptr);
    ASSERT_NE(dst->fdCurrent, nullptr);
    dst->destVli = 1415;  // a full location request
  }

  // Loads sector i: for a lookup, or in full.
  Sector& load(std::size_t i, bool forLookup) {
    dst->sectorNo = static_cast<std::int32_t>(i);
    const SectorIndexRec& sir = dst->fdCurrent->sirs[i];
    EXPECT_TRUE(forLookup ? doGetSectorForLookup(sir, *dst) : doGetSector(sir, *dst));
    return *dst->sector;
  }
  // Makes the next load of any sector read it again.
  void forget() { dst->sector.reset(); }

  static fs::path folder_;
  EngineDataset* dst = nullptr;
};

fs::path LazySector::folder_;

struct Snapshot {
  sectorDataInfo sdi;
  std::vector<GridData> grid;
};

Snapshot snapshot(const Sector& s) { return {s.sdi, s.grid.gridData}; }

void expectSame(const Snapshot& a, const Snapshot& b, std::size_t sector) {
  EXPECT_EQ(std::memcmp(&a.sdi, &b.sdi, sizeof a.sdi), 0) << "arrays of sector " << sector;
  ASSERT_EQ(a.grid.size(), b.grid.size()) << sector;
  for (std::size_t p = 0; p < a.grid.size(); ++p) {
    EXPECT_STREQ(a.grid[p].gridE, b.grid[p].gridE) << sector << " " << p;
    EXPECT_STREQ(a.grid[p].gridN, b.grid[p].gridN) << sector << " " << p;
    EXPECT_STREQ(a.grid[p].lat, b.grid[p].lat) << sector << " " << p;
    EXPECT_STREQ(a.grid[p].lon, b.grid[p].lon) << sector << " " << p;
  }
}

TEST_F(LazySector, EntriesAskedForFirstThenTheRestGiveTheFullDecoding) {
  const std::size_t sectors = dst->fdCurrent->sirs.size();
  ASSERT_GT(sectors, 1u);
  for (std::size_t i = 0; i < sectors; ++i) {
    forget();
    Snapshot full = snapshot(load(i, false));
    const std::size_t n = full.grid.size();
    for (const std::size_t p : {std::size_t{0}, n / 2, n > 0 ? n - 1 : 0}) {
      forget();
      Sector& s = load(i, true);
      // What a lookup of postcode p reads, before anything else.
      for (std::size_t id = 0; id < kLazyArrayCount; ++id) {
        const auto which = static_cast<LazyArrayId>(id);
        EXPECT_EQ(sectorEntry(s, which, p), heldEntry(full.sdi, which, p))
            << "sector " << i << " array " << id << " entry " << p;
      }
      AddressSlices slices;
      ASSERT_TRUE(addressSlicesOf(s, p, slices)) << "sector " << i << " entry " << p;
      EXPECT_EQ(slices.addrOffset, full.sdi.addressArray[p]);
      EXPECT_EQ(slices.addrSize, full.sdi.addressArray[p + 1] - full.sdi.addressArray[p]);
      EXPECT_EQ(slices.addrExtraOffset, full.sdi.addressExtraArray[p]);
      EXPECT_EQ(slices.addrExtraSize, full.sdi.addressExtraArray[p + 1] - full.sdi.addressExtraArray[p]);
      if (n > 0) {
        const GridData* e = gridEntryAt(s.grid, p);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->gridE, full.grid[p].gridE);
      }
      // A later full load of the same sector completes it in place.
      load(i, false);
      expectSame(snapshot(*dst->sector), full, i);
    }
  }
}

// A slice length that takes the offsets past the address block fails the
// postcodes from it on; those before it are answered, and a full decoding of
// the sector fails.
TEST_F(LazySector, AddressSlicesPastABrokenLengthFail) {
  const std::size_t sectors = dst->fdCurrent->sirs.size();
  std::size_t i = 0;
  Snapshot full;
  for (; i < sectors; ++i) {
    forget();
    full = snapshot(load(i, false));
    const std::size_t n = full.grid.size();
    if (n >= 3 && full.sdi.addressArray[1] > 0 && full.sdi.addressArray[2] > full.sdi.addressArray[1]) break;
  }
  ASSERT_LT(i, sectors) << "no sector with three postcodes with addresses";
  forget();
  Sector& s = load(i, true);
  s.addressOffsets.limit = full.sdi.addressArray[1];  // the second slice leaves the block
  AddressSlices slices;
  EXPECT_TRUE(addressSlicesOf(s, 0, slices));
  EXPECT_EQ(slices.addrSize, full.sdi.addressArray[1]);
  EXPECT_FALSE(addressSlicesOf(s, 2, slices));
  EXPECT_EQ(slices.addrSize, 0);
  EXPECT_FALSE(addressSlicesOf(s, 1, slices));
  EXPECT_TRUE(addressSlicesOf(s, 0, slices));
  EXPECT_FALSE(completeSector(s));
}

TEST_F(LazySector, EntriesBeyondThePostcodesAreZero) {
  forget();
  Sector& s = load(0, true);
  EXPECT_EQ(sectorEntry(s, kLazyWard, sectorDataInfo::N), 0);
  EXPECT_EQ(sectorEntry(s, kLazyWard, sectorDataInfo::N + 7), 0);
}

}  // namespace
}  // namespace qen
