// Engines side by side: what is loaded once per data folder is shared by the
// engines that open the same files, and released with the last of them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/engine_dataset.h"
#include "runtime/dataset.h"
#include "runtime/engine_state.h"
#include "runtime/shared_tables.h"
#include "search/find_test_util.h"
#include "temp_folder.h"
#include "text/result_code.h"

namespace qen {
namespace {

namespace fs = std::filesystem;
using findtest::SampleFolder;

const FolderTables* tablesOf(Engine& e) {
  EngineDataset* dst = currentDataset(e.memory());
  return dst ? dst->tables.get() : nullptr;
}

std::unique_ptr<Engine> openOn(const std::string& folder) {
  auto e = std::make_unique<Engine>();
  if (!e->setFolder(folder) || !e->open()) return nullptr;
  return e;
}

using test::TempFolder;

int32_t lookup(Engine& e, const char* postcode) {
  PcLocRec r;
  std::memset(&r, ' ', sizeof r);
  std::memcpy(r.VLI, "1419", 4);
  std::memcpy(r.Postcode, postcode, std::min<std::size_t>(std::strlen(postcode), 8));
  return publicCode(e.getPostcode(&r, 1));
}

TEST(SharedTables, EnginesOnOneFolderShareOneCopyReleasedWithTheLast) {
  ASSERT_FALSE(SampleFolder().empty());
  const std::size_t before = sharedTablesCount();
  auto a = openOn(SampleFolder());
  ASSERT_NE(a, nullptr);
  const std::size_t withOne = sharedTablesCount();
  EXPECT_GT(withOne, before);
  auto b = openOn(SampleFolder());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(sharedTablesCount(), withOne);
  ASSERT_NE(tablesOf(*a), nullptr);
  EXPECT_EQ(tablesOf(*a), tablesOf(*b));
  EXPECT_EQ(a->memory().currentDataset->fdCurrent, b->memory().currentDataset->fdCurrent);
  // Each keeps its own streams.
  EXPECT_NE(a->memory().currentDataset->files[kMainSlot].get(),
            b->memory().currentDataset->files[kMainSlot].get());

  a.reset();
  EXPECT_EQ(sharedTablesCount(), withOne);
  EXPECT_GT(lookup(*b, "AB10 2DA"), 0);
  b.reset();
  EXPECT_EQ(sharedTablesCount(), before);
}

TEST(SharedTables, ReplacedFilesAreLoadedAfreshWhileTheOldCopyServesItsEngine) {
  ASSERT_FALSE(SampleFolder().empty());
  TempFolder dir;
  for (const auto& e : fs::directory_iterator(SampleFolder()))
    fs::copy_file(e.path(), dir.path() / e.path().filename());
  auto a = openOn(dir.path().string());
  ASSERT_NE(a, nullptr);
  const FolderTables* old = tablesOf(*a);

  // The index file replaced as an update does it: a new file moved into place.
  fs::copy_file(dir.path() / "qenmari.orv", dir.path() / "qenmari.new");
  fs::rename(dir.path() / "qenmari.new", dir.path() / "qenmari.orv");
  auto b = openOn(dir.path().string());
  ASSERT_NE(b, nullptr);
  EXPECT_NE(tablesOf(*b), old);
  EXPECT_EQ(tablesOf(*a), old);
  EXPECT_GT(lookup(*a, "AB10 2DA"), 0);
  EXPECT_GT(lookup(*b, "AB10 2DA"), 0);
}

}  // namespace
}  // namespace qen
