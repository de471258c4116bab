/*
 * Checks how a data folder is found, opened, reused and closed, from the listing of its files up
 * to the public calls. Tests build small folders whose sector counts differ, so that noOfSectors
 * tells which folder's main file was read. Some call discovery directly (getSourceFileLocations,
 * initializeDataset), which matches file names and fills in paths; others go on through Startup or
 * loadDatasetLocal, which open the files found. The open records and the list of known data sets
 * belong to the one default engine, so tests share them: the fixture closes everything before and
 * after each test, and a changed folder takes effect only after CloseDown.
 */
#include "runtime/dataset.h"
#include "engine/default_engine.h"
#include "runtime/shared_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "conformance_fixture.h"
#include "engine/dataset_modules.h"
#include "engine/engine_dataset.h"
#include "qen/qen.h"
#include "result_print.h"
#include "runtime/engine_state.h"
#include "runtime/record_copy.h"
#include "runtime/runtime_util.h"

namespace qen {
namespace {

using testing::Bytes;
using testing::TempDir;

// Keeps a null path apart from an empty one, because discovery leaves either of them for a file it
// did not find. Building a std::string from a null pointer would be undefined.
std::string view(const char* p) { return p ? std::string(p) : std::string("<none>"); }

// Every test leaves the process-wide state as it found it: no data set open,
// the data folder restored.
class ProcessState : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept as a copy of its own, because the tests overwrite the folder setting.
    savedDir = std::string(defaultDataFolder());
    CloseDown();
  }
  void TearDown() override {
    // Closing comes first, since setting a folder leaves an open data set as it is. The member dir
    // is destroyed only after TearDown, so the files are closed while the test still owns its
    // folder.
    CloseDown();
    setDataFolder(savedDir);
  }
  static threadMemory& memory() { return defaultEngine().memory(); }

  std::string savedDir;
  TempDir dir;
};

TEST_F(ProcessState, DiscoveryIgnoresCaseAndKeepsTheSpellingFound) {
  // The sector count of 2 goes with the SOA file below: after 14 header bytes it has 8 bytes of
  // offsets, 2 sectors of 4 bytes each. Startup opens that file too, so it needs its alphabet at
  // the end.
  testing::writeMinimalDataFolder(dir.path(), 2, "QENMAR.ORV", "QenMarI.Orv");
  // An SOA file for 2 sectors: header, offsets, alphabet.
  testing::writeFile(dir.file("Soa.ORV"), testing::withAlphabet(Bytes(14 + 8, 0), testing::kBase64));
  testing::writeFile(dir.file("unrelated.orv"), Bytes{});
  std::filesystem::create_directory(dir.file("qenmaro.orv"));  // a folder is not a file
  auto ds = initializeDataset(dir.folder(), "x", false);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(view(ds->mainSpec), dir.folder() + "QENMAR.ORV");
  EXPECT_EQ(view(ds->indexSpec), dir.folder() + "QenMarI.Orv");
  EXPECT_EQ(view(ds->soaSpec), dir.folder() + "Soa.ORV");
  EXPECT_TRUE(ds->gotSOA);
  EXPECT_FALSE(ds->gotAddon);
  EXPECT_EQ(ds->addonSpec, nullptr);
  EXPECT_EQ(view(ds->changesSpec), "");  // not found: empty path
  EXPECT_FALSE(ds->gotUDPRN);
  EXPECT_FALSE(ds->gotGrid1m);
  EXPECT_FALSE(ds->gotWelsh);

  // Discovery alone opens nothing. Where file names are case-sensitive, this opening works only if
  // the spelling found on disk is used, not the lower-case name searched for.
  ASSERT_TRUE(setDataFolder(dir.folder()));
  EXPECT_EQ(Startup(), 0);  // the upper-case files open
}

TEST_F(ProcessState, AnExactSpellingWinsOverOtherCases) {
  testing::writeMinimalDataFolder(dir.path(), 1);
  // Where file names are case-sensitive these are separate files beside qenmar.orv. The order in
  // which a folder is listed is not specified, so the exact name has to win wherever it turns up.
  testing::writeFile(dir.file("QENMAR.orv"), Bytes{});
  testing::writeFile(dir.file("QenMar.orv"), Bytes{});
  sourceFileTable table = qenmarSourceFiles();
  ASSERT_TRUE(getSourceFileLocations(dir.folder(), table));
  EXPECT_EQ(std::string(table[kRowMain].name.data()), "qenmar.orv");
  // A row's folder is 0 for the file found here and -1 for the add-on, which is not there. A
  // missing optional file does not make the call fail; a folder that cannot be listed does, as the
  // last check shows.
  EXPECT_EQ(table[kRowMain].folder, 0);
  EXPECT_EQ(table[kRowMain].strFolder, dir.folder());
  EXPECT_EQ(table[kRowAddon].folder, -1);
  EXPECT_FALSE(getSourceFileLocations(dir.folder() + "missing/", table));
}

TEST_F(ProcessState, OptionalFilesAndTheirRoles) {
  testing::writeMinimalDataFolder(dir.path(), 1);
  // Empty files are enough, because discovery goes by name and does not judge contents. Opening is
  // stricter: an empty soa.orv makes Startup fail in ChangedFolderIsReadAfterCloseDown.
  for (const char* name : {"qenudprn.orv", "udprn.orv", "grids1m.orv", "changes.orv", "thedx.orv"}) {
    testing::writeFile(dir.file(name), Bytes{});
  }
  auto ds = initializeDataset(dir.folder(), "x", false);
  ASSERT_NE(ds, nullptr);
  EXPECT_TRUE(ds->gotUDPRN);
  EXPECT_EQ(view(ds->udprnSpec), dir.folder() + "qenudprn.orv");  // the first choice
  EXPECT_TRUE(ds->gotGrid1m);
  EXPECT_EQ(view(ds->grid1mSpec), dir.folder() + "grids1m.orv");
  EXPECT_EQ(view(ds->changesSpec), dir.folder() + "changes.orv");
  EXPECT_EQ(view(ds->fspecs[kRowDx].data()), dir.folder() + "thedx.orv");

  // Discovery runs again from the start, so it sees that the file has gone and falls back to the
  // second name for the same role.
  std::filesystem::remove(dir.file("qenudprn.orv"));
  ds = initializeDataset(dir.folder(), "x", false);
  EXPECT_EQ(view(ds->udprnSpec), dir.folder() + "udprn.orv");  // the second choice
}

TEST_F(ProcessState, FolderWithoutTrailingSlashGivesCorrectPaths) {
  testing::writeMinimalDataFolder(dir.path(), 1);
  const std::string bare = dir.path().string();
  auto ds = initializeDataset(bare, "x", false);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(view(ds->mainSpec), bare + "/qenmar.orv");

  // The slash is added when the path is stored, so the paths built at opening are correct too, not
  // just those from the direct call above.
  SetDataPath(bare.c_str());
  EXPECT_EQ(std::string(defaultDataFolder().data()), bare + "/");
  EXPECT_EQ(Startup(), 0);
  ASSERT_NE(memory().currentDataset, nullptr);
  EXPECT_EQ(view(memory().currentDataset->ds->indexSpec), bare + "/qenmari.orv");
}

// A stored folder has at most 254 characters, its closing slash included. A refused path is
// dropped without a result, so each refusal is checked by the earlier folder still being there.
TEST_F(ProcessState, SetDataPathRefusesWhatDoesNotFit) {
  SetDataPath("/some/folder/");
  EXPECT_STREQ(defaultDataFolder().data(), "/some/folder/");
  SetDataPath(std::string(254, 'a').c_str());  // 254 + "/" does not fit
  EXPECT_STREQ(defaultDataFolder().data(), "/some/folder/");
  SetDataPath(std::string(300, 'b').c_str());
  EXPECT_STREQ(defaultDataFolder().data(), "/some/folder/");
  // Neither an empty nor a null path clears the setting.
  SetDataPath("");
  EXPECT_STREQ(defaultDataFolder().data(), "/some/folder/");
  SetDataPath(nullptr);
  EXPECT_STREQ(defaultDataFolder().data(), "/some/folder/");
  // The longest path that still gets a slash: 253 + 1 = 254. The next case has the same 254
  // characters but brings its own slash, and no second one is added.
  const std::string fits(253, 'c');
  SetDataPath(fits.c_str());
  EXPECT_EQ(std::string(defaultDataFolder().data()), fits + "/");
  const std::string exact = std::string(253, 'd') + "/";
  SetDataPath(exact.c_str());
  EXPECT_EQ(std::string(defaultDataFolder().data()), exact);
}

TEST_F(ProcessState, WelshCompanionNeedsBothWelshFiles) {
  testing::writeMinimalDataFolder(dir.path(), 2);
  // The Welsh main file has its proper name but its index does not, so discovery finds only half
  // of the pair.
  testing::writeMinimalDataFolder(dir.path(), 3, "wqenmar.orv", "unused-index.orv");
  ASSERT_TRUE(setDataFolder(dir.folder()));
  EXPECT_EQ(Startup(), 0);
  OpenedRecord* standard = memory().currentDataset;
  ASSERT_NE(standard, nullptr);
  EXPECT_FALSE(standard->ds->gotWelsh);
  EXPECT_EQ(standard->welsh, nullptr);
  // Flags travel in the same integer as the record number. preamble takes it by reference and
  // strips the Welsh flag even when there is no companion to select, leaving plain 1.
  std::int32_t recNo = 1 | kFlagWelsh;
  EngineDataset* work = nullptr;
  ASSERT_TRUE(defaultEngine().preamble(recNo, work));
  EXPECT_EQ(recNo, 1);
  EXPECT_EQ(work, standard);  // the standard data are used
}

TEST_F(ProcessState, WelshCompanionIsOpenedAndSelectedByTheFlag) {
  testing::writeMinimalDataFolder(dir.path(), 2);
  // 5 sectors against the standard 2, so the counts below show that each data set has read its own
  // main file.
  testing::writeMinimalDataFolder(dir.path(), 5, "wqenmar.orv", "wqenmari.orv");
  testing::writeFile(dir.file("qenmaro.orv"), Bytes(4, 0));  // standard add-on only
  ASSERT_TRUE(setDataFolder(dir.folder()));
  EXPECT_EQ(Startup(), 0);
  OpenedRecord* standard = memory().currentDataset;
  ASSERT_NE(standard, nullptr);
  ASSERT_TRUE(standard->ds->gotWelsh);
  ASSERT_NE(standard->welsh, nullptr);
  dataset* welsh = standard->ds->welshDataset.get();
  ASSERT_NE(welsh, nullptr);
  EXPECT_TRUE(welsh->isWelsh);
  EXPECT_EQ(view(welsh->mainSpec), dir.folder() + "wqenmar.orv");
  EXPECT_EQ(view(welsh->indexSpec), dir.folder() + "wqenmari.orv");
  EXPECT_FALSE(welsh->gotAddon);  // its own add-on file is missing
  EXPECT_TRUE(standard->ds->gotAddon);
  EXPECT_EQ(standard->ds->tables->fd.noOfSectors, 2);
  EXPECT_EQ(welsh->tables->fd.noOfSectors, 5);
  EXPECT_EQ(defaultEngine().known().dsList.size(), 1u);  // companions are not on the list

  // Of these four flags preamble clears three and leaves kFlagAltGrid in the number. kFlagNoDX is
  // turned into dontUseTheDX, which holds for one request: the next call, without the flag, sets
  // it back to false.
  std::int32_t recNo = 2 | kFlagWelsh | kFlagNoDX | kFlagReserved2 | kFlagAltGrid;
  EngineDataset* work = nullptr;
  ASSERT_TRUE(defaultEngine().preamble(recNo, work));
  EXPECT_EQ(work, standard->welsh.get());
  EXPECT_EQ(recNo, 2 | kFlagAltGrid);  // the alternate-grid flag stays
  EXPECT_TRUE(memory().dontUseTheDX);
  recNo = 2;
  ASSERT_TRUE(defaultEngine().preamble(recNo, work, false));
  EXPECT_EQ(work, standard);
  EXPECT_FALSE(memory().dontUseTheDX);
}

TEST_F(ProcessState, FirstCallOnAMissingFolderFailsAndTheNextTriesAgain) {
  const std::string folder = dir.folder() + "later/";
  // Accepted although the folder does not exist yet; the path is first tried at the opening.
  ASSERT_TRUE(setDataFolder(folder));
  EXPECT_EQ(Startup(), -4);
  EXPECT_EQ(memory().currentDataset, nullptr);
  std::filesystem::create_directory(folder);
  EXPECT_EQ(Startup(), -4);  // listed now, but without data files
  testing::writeMinimalDataFolder(folder, 1, "qenmar.orv", "index-not-yet.orv");
  EXPECT_EQ(Startup(), -4);                             // the index file is still missing
  // An entry left over from a failed attempt would carry the file list of that attempt, and the
  // index renamed below could be missed.
  EXPECT_TRUE(defaultEngine().known().dsList.empty());  // nothing half-opened is kept
  std::filesystem::rename(std::filesystem::path(folder) / "index-not-yet.orv",
                          std::filesystem::path(folder) / "qenmari.orv");
  EXPECT_EQ(Startup(), 0);  // the folder is discovered afresh
  EXPECT_EQ(defaultEngine().known().dsList.size(), 1u);
}

TEST_F(ProcessState, CloseDownThenTheNextCallReopensTheFolder) {
  testing::writeMinimalDataFolder(dir.path(), 3);
  ASSERT_TRUE(setDataFolder(dir.folder()));
  // One byte more than the text, for the closing zero that strlen relies on.
  char defs[QEN_RECORDDEFS_LENGTH + 1];
  EXPECT_EQ(Start(defs, 0), 0);
  EXPECT_EQ(std::strlen(defs), 1280u);
  EXPECT_EQ(defaultEngine().known().dsList.size(), 1u);
  EXPECT_EQ(defaultEngine().known().defaultDataset, defaultEngine().known().dsList.front().get());
  EXPECT_TRUE(defaultEngine().known().defaultDataset->isDefault);
  EXPECT_EQ(defaultEngine().known().defaultDataset->openInThreadCount, 1);
  EXPECT_EQ(Startup(), 0);
  EXPECT_EQ(memory().datasetList.size(), 1u);  // the open record is reused

  EXPECT_EQ(CloseDown(), 0);
  EXPECT_EQ(memory().currentDataset, nullptr);
  EXPECT_TRUE(memory().datasetList.empty());
  // The list owns its data sets, so defaultDataset has to be cleared along with it or it would
  // point to a destroyed one.
  EXPECT_TRUE(defaultEngine().known().dsList.empty());
  EXPECT_EQ(defaultEngine().known().defaultDataset, nullptr);
  EXPECT_EQ(CloseDown(), 0);  // closing twice is harmless

  // CloseDown keeps the folder setting, so no new setDataFolder is needed here.
  EXPECT_EQ(Startup(), 0);
  EXPECT_EQ(defaultEngine().known().dsList.size(), 1u);
  ASSERT_NE(memory().currentDataset, nullptr);
  EXPECT_TRUE(memory().currentDataset->init);
  EXPECT_TRUE(fileIsOpen(kMainSlot, 0, *memory().currentDataset));
}

TEST_F(ProcessState, ChangedFolderIsReadAfterCloseDown) {
  TempDir other;
  // 1 sector here and 4 in the other folder, so the count tells which one is in use.
  testing::writeMinimalDataFolder(dir.path(), 1);
  testing::writeMinimalDataFolder(other.path(), 4);
  testing::writeFile(dir.file("soa.orv"), Bytes{});  // only in the first folder
  ASSERT_TRUE(setDataFolder(dir.folder()));
  EXPECT_EQ(Startup(), -4);  // the empty SOA file has no alphabet
  CloseDown();
  std::filesystem::remove(dir.file("soa.orv"));
  EXPECT_EQ(Startup(), 0);
  EXPECT_EQ(memory().currentDataset->fdCurrent->noOfSectors, 1);
  // A new folder is used from the next opening on.
  ASSERT_TRUE(setDataFolder(other.folder()));
  EXPECT_EQ(memory().currentDataset->fdCurrent->noOfSectors, 1);
  CloseDown();
  EXPECT_EQ(Startup(), 0);
  EXPECT_EQ(memory().currentDataset->fdCurrent->noOfSectors, 4);
  EXPECT_FALSE(memory().currentDataset->ds->gotSOA);  // nothing is carried over
}

TEST_F(ProcessState, LongFolderPathsNeverShareADataSet) {
  // Two folders whose paths agree far beyond what datasetName holds.
  const std::string common = dir.folder() + std::string(60, 'p');
  // getName cuts only at backslashes, so both data sets are named after their whole paths, and the
  // 31 characters kept are the same for both. Telling them apart therefore has to rest on the full
  // path.
  const std::string a = common + "-a/";
  const std::string b = common + "-b/";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  testing::writeMinimalDataFolder(a, 2);
  testing::writeMinimalDataFolder(b, 6);
  threadMemory& tm = memory();
  // Called directly, because Startup opens only the default folder, and here two data sets must be
  // open side by side.
  ASSERT_TRUE(loadDatasetLocal(a, {}, tm, engineModules()));
  OpenedRecord* first = tm.currentDataset;
  ASSERT_TRUE(loadDatasetLocal(b, {}, tm, engineModules()));
  OpenedRecord* second = tm.currentDataset;
  ASSERT_NE(first, second);
  EXPECT_NE(first->ds, second->ds);
  EXPECT_EQ(first->fdCurrent->noOfSectors, 2);
  EXPECT_EQ(second->fdCurrent->noOfSectors, 6);
  EXPECT_EQ(std::strlen(first->ds->datasetName.data()), 31u);  // the name is cut
  EXPECT_EQ(defaultEngine().known().dsList.size(), 2u);
  // The first data set opened stays the default when another one is opened after it.
  EXPECT_EQ(defaultEngine().known().defaultDataset, first->ds);
  ASSERT_TRUE(loadDatasetLocal(a, {}, tm, engineModules()));  // known and open: made current again
  EXPECT_EQ(tm.currentDataset, first);
  EXPECT_EQ(tm.datasetList.size(), 2u);
}

// A data set that cannot be opened says why, and the entry points answer -4.
TEST_F(ProcessState, AFailedOpeningSaysWhy) {
  threadMemory& tm = memory();
  const auto reasonFor = [&](const std::string& folder) {
    const Status opened = loadDatasetLocal(folder, {}, tm, engineModules());
    EXPECT_EQ(opened.result(), Result::openFailed) << folder;
    EXPECT_EQ(tm.currentDataset, nullptr) << folder;
    return std::string(opened.reason());
  };
  // The folder is completed step by step, so each opening gets further than the one before and
  // fails for the next reason. An empty folder can be listed, so there the failure comes only at
  // the main file.
  EXPECT_EQ(reasonFor(dir.folder() + "missing/"), "the data folder cannot be listed");
  EXPECT_EQ(reasonFor(dir.folder()), "main data file cannot be opened");
  testing::writeMinimalDataFolder(dir.path(), 2);
  std::filesystem::remove(dir.file("qenmari.orv"));
  EXPECT_EQ(reasonFor(dir.folder()), "index file cannot be opened");
  // 40 bytes cannot hold the header, which damaged_folder_test.cc reads from the last 86 bytes of
  // an index file.
  testing::writeFile(dir.file("qenmari.orv"), Bytes(40, 0));
  EXPECT_EQ(reasonFor(dir.folder()), "index file shorter than its header");

  ASSERT_TRUE(setDataFolder(dir.folder()));
  EXPECT_EQ(Startup(), QEN_ERR_OPEN);
}

TEST(DatasetName, TakesThePartAfterTheLastBackslash) {
  // A forward slash is not a separator, so such a path comes back whole. A backslash at the very
  // end is skipped, which is why both spellings of the qen folder give the same name.
  EXPECT_EQ(getName("/mnt/sdcard/qendata/"), "/mnt/sdcard/qendata/");
  EXPECT_EQ(getName("C:\\data\\qen\\"), "qen");
  EXPECT_EQ(getName("C:\\data\\qen"), "qen");
  EXPECT_EQ(getName("plain"), "plain");
  EXPECT_EQ(getName(""), "");
}

TEST_F(ProcessState, Seed1FixtureOpensEndToEnd) {
  const std::filesystem::path folder = std::filesystem::path(QEN_SHARED_DIR) / "conformance/seed1";
  QEN_NEED_FIXTURE(folder, "qenmar.orv", "qenmari.orv");
  SetDataPath(folder.string().c_str());
  ASSERT_EQ(Startup(), 0);
  OpenedRecord* dst = memory().currentDataset;
  ASSERT_NE(dst, nullptr);
  EXPECT_TRUE(fileIsOpen(kMainSlot, 0, *dst));
  EXPECT_TRUE(fileIsOpen(kIndexSlot, 0, *dst));
  // Unlike the minimal folders, which have just a main and an index file, this one also has
  // add-on, UDPRN and SOA files, and Startup must have opened them as well.
  EXPECT_TRUE(fileIsOpen(kAddonSlot, 0, *dst));
  EXPECT_TRUE(fileIsOpen(kUdprnSlot, 0, *dst));
  EXPECT_TRUE(fileIsOpen(kSoaSlot, 0, *dst));
  EXPECT_EQ(dst->fdCurrent->noOfSectors, 7);
  CloseDown();
  EXPECT_TRUE(defaultEngine().known().dsList.empty());
}

}  // namespace
}  // namespace qen
