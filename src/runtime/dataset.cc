/*
 * Finds the files of a data folder, describes them in a dataset shared through gm.dsList, and
 * gives each thread its own opened record on that description. loadDatasetLocal drives the work:
 * it settles the folder, gets or builds the dataset, opens a record and makes it the thread's
 * current one. openInThreadCount ties the two levels together, and a standard dataset is freed
 * when its count falls to zero. A Welsh companion is owned by its standard dataset, so its record
 * has to be closed first.
 */
#include "runtime/dataset.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/manifest_format.h"
#include "runtime/shared_tables.h"
#include "runtime/update_format.h"
#include "text/no_case.h"

namespace qen {
namespace {

constexpr const char* kNoMemory = "no memory for the data set";

struct DeclaredFile {
  std::string_view name;
  bool isRequired;
  bool stampMustMatch;
};

// A row's position here is also its index in the sourceFileTable and in ds.fspecs, so reordering
// rows changes which path each kRow constant picks.
constexpr std::array<DeclaredFile, kSourceFileRows> kDeclaredFiles = {{
    {"qenmar.orv", true, true},
    {"qenmari.orv", true, true},
    {"qenmaro.orv", false, true},
    {"qenudprn.orv", false, true},
    {"grids1m.orv", false, true},
    {"soa.orv", false, true},
    {"changes.orv", true, false},
    {"thedx.orv", false, true},
    {"wqenmar.orv", false, true},
    {"wqenmari.orv", false, true},
    {"wqenmaro.orv", false, true},
    {"udprn.orv", false, true},
}};

// The search is bounded by N, so an array filled to its last character gives a view of all N.
template <std::size_t N>
std::string_view viewOf(const std::array<char, N>& a) {
  const void* zero = std::memchr(a.data(), 0, N);
  return {a.data(), zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - a.data()) : N};
}

// Copies `s` into `a` when it fits with its terminator; false otherwise (and
// `a` is left empty).
template <std::size_t N>
bool copyInto(std::array<char, N>& a, std::string_view s) {
  a.fill(0);
  if (s.size() >= N) return false;
  std::memcpy(a.data(), s.data(), s.size());
  return true;
}

// Builds the path of row `row` in `ds.fspecs`; empty when not found or when
// the path does not fit.
bool setRowPath(dataset& ds, const sourceFile& row, int index) {
  auto& spec = ds.fspecs[static_cast<std::size_t>(index)];
  spec.fill(0);
  // getSourceFileLocations stores folder 0 for a row it found. Other rows keep an empty spec,
  // which rowFound reads as absent.
  if (row.folder != 0) return false;
  std::string path = row.strFolder;
  // Adds a slash only where needed: "/data" and "/data/" both give "/data/soa.orv".
  if (path.empty() || path.back() != '/') path += '/';
  path += viewOf(row.name);
  return copyInto(spec, path);
}

// Points into ds.fspecs, so the result is good only while that dataset lives.
const char* rowSpec(const dataset& ds, int row) { return ds.fspecs[static_cast<std::size_t>(row)].data(); }

bool rowFound(const dataset& ds, int row) { return ds.fspecs[static_cast<std::size_t>(row)][0] != 0; }

// Removes a standard data set from gm.dsList and frees it (with its Welsh
// companion).
void releaseDataset(globalMemory& gm, dataset* ds) {
  if (!ds || ds->isWelsh) return;
  // Cleared before the erase, which destroys the dataset and would leave this pointer dangling.
  if (gm.defaultDataset == ds) gm.defaultDataset = nullptr;
  auto& list = gm.dsList;
  std::erase_if(list, [ds](const std::unique_ptr<dataset>& p) { return p.get() == ds; });
}

// One opened record less on `ds`; a standard data set left without opened
// records is released.
void dropOpenedRecord(globalMemory& gm, dataset* ds) {
  if (!ds) return;
  --ds->openInThreadCount;
  // With two records open, the first close takes the count from 2 to 1 and the dataset stays; the
  // second reaches 0 and frees it, so callers must not use `ds` afterwards. Welsh companions are
  // only counted.
  if (!ds->isWelsh && ds->openInThreadCount <= 0) releaseDataset(gm, ds);
}

}  // namespace

sourceFileTable qenmarSourceFiles() {
  sourceFileTable table;
  for (std::size_t k = 0; k < table.size(); ++k) {
    copyInto(table[k].name, kDeclaredFiles[k].name);
    table[k].isRequired = kDeclaredFiles[k].isRequired;
    table[k].stampMustMatch = kDeclaredFiles[k].stampMustMatch;
  }
  return table;
}

bool isDataSetFileName(std::string_view name) {
  if (update_format::equalsIgnoringCase(name, update_format::kReleaseFileName) ||
      update_format::equalsIgnoringCase(name, manifest_format::kFileName))
    return true;
  for (const sourceFile& row : qenmarSourceFiles()) {
    const std::string_view known(row.name.data(), strnlen(row.name.data(), row.name.size()));
    if (!known.empty() && update_format::equalsIgnoringCase(name, known)) return true;
  }
  return false;
}

std::string getName(std::string_view folder) {
  if (!folder.empty() && folder.back() == '\\') folder.remove_suffix(1);
  const std::size_t cut = folder.rfind('\\');
  if (cut != std::string_view::npos) folder.remove_prefix(cut + 1);
  return std::string(folder);
}

std::string_view getFolder(const threadMemory& tm) { return tm.folder(); }

// Matches the folder's entries to the declared rows without regard to case. A missing file, even a
// required one, is no failure here: its row is left as it came in. False means the folder could
// not be listed.
bool getSourceFileLocations(std::string_view dataFolder, sourceFileTable& table) {
  std::vector<std::string> entries;
  if (!listFolder(dataFolder, entries)) return false;  // regular files only
  // Spellings found per row; chosen once the listing is complete.
  std::array<std::vector<std::string>, kSourceFileRows> found;
  for (const std::string& entry : entries) {
    for (std::size_t k = 0; k < table.size(); ++k) {
      if (EqualNoCase(entry, kDeclaredFiles[k].name)) found[k].push_back(entry);
    }
  }
  for (std::size_t k = 0; k < table.size(); ++k) {
    auto& names = found[k];
    if (names.empty()) continue;
    // Sorting makes the choice independent of listing order. The declared spelling wins when
    // present; otherwise, of "Soa.orv" and "SOA.ORV", the second is taken because capitals sort
    // first.
    std::sort(names.begin(), names.end());
    const auto exact = std::find(names.begin(), names.end(), kDeclaredFiles[k].name);
    const std::string& chosen = exact != names.end() ? *exact : names.front();
    copyInto(table[k].name, chosen);
    table[k].folder = 0;
    table[k].strFolder = std::string(dataFolder);
  }
  return true;
}

// Standard and Welsh descriptions are built from the same folder listing; `welshData` selects
// which rows supply the main, index and add-on paths. Null means that the folder could not be
// listed, memory ran out or the folder path did not fit.
std::unique_ptr<dataset> initializeDataset(std::string_view dataFolder, std::string_view name,
                                           bool welshData) {
  sourceFileTable table = qenmarSourceFiles();
  if (!getSourceFileLocations(dataFolder, table)) return nullptr;
  std::unique_ptr<dataset> ds(new (std::nothrow) dataset());
  if (!ds) return nullptr;
  // getDataset compares this path to find an existing dataset, so a cut one could match the wrong
  // folder. The name is not compared and may be shortened.
  if (!copyInto(ds->dataPath, dataFolder)) return nullptr;  // the key must be whole
  copyInto(ds->datasetName, name.substr(0, kDatasetNameChars - 1));
  for (int k = 0; k < kSourceFileRows; ++k) setRowPath(*ds, table[static_cast<std::size_t>(k)], k);

  ds->isWelsh = welshData;
  if (!welshData) {
    ds->mainSpec = rowSpec(*ds, kRowMain);
    ds->indexSpec = rowSpec(*ds, kRowIndex);
    if (rowFound(*ds, kRowAddon)) {
      ds->addonSpec = rowSpec(*ds, kRowAddon);
      ds->gotAddon = true;
    }
    // An add-on alone is not enough: both the Welsh main and index files must be there before a
    // companion is built.
    ds->gotWelsh = rowFound(*ds, kRowWelshMain) && rowFound(*ds, kRowWelshIndex);
  } else {
    ds->mainSpec = rowSpec(*ds, kRowWelshMain);
    ds->indexSpec = rowSpec(*ds, kRowWelshIndex);
    // The Welsh companion's own add-on file decides whether it has one.
    if (rowFound(*ds, kRowWelshAddon)) {
      ds->addonSpec = rowSpec(*ds, kRowWelshAddon);
      ds->gotAddon = true;
    }
  }
  ds->changesSpec = rowSpec(*ds, kRowChanges);
  if (rowFound(*ds, kRowUdprn)) {
    ds->udprnSpec = rowSpec(*ds, kRowUdprn);
    ds->gotUDPRN = true;
  } else if (rowFound(*ds, kRowUdprnSecond)) {
    // Used only when the first UDPRN row was not found, so the first wins when the folder has
    // both.
    ds->udprnSpec = rowSpec(*ds, kRowUdprnSecond);
    ds->gotUDPRN = true;
  }
  if (rowFound(*ds, kRowSoa)) {
    ds->soaSpec = rowSpec(*ds, kRowSoa);
    ds->gotSOA = true;
  }
  if (rowFound(*ds, kRowGrid1m)) {
    ds->grid1mSpec = rowSpec(*ds, kRowGrid1m);
    ds->gotGrid1m = true;
  }
  return ds;
}

// Looks up by exact folder text, so "/data" and "/data/" are separate entries. The name plays no
// part in the match: an existing dataset keeps the name it was first given.
dataset* getDataset(globalMemory& gm, std::string_view dataFolder, std::string_view name) {
  dataset* match = nullptr;
  // The loop runs on after a match so that the default dataset is marked wherever it stands in the
  // list.
  for (const auto& ds : gm.dsList) {
    if (ds.get() == gm.defaultDataset) ds->isDefault = true;
    if (!match && viewOf(ds->dataPath) == dataFolder) match = ds.get();
  }
  if (match) return match;
  std::unique_ptr<dataset> ds = initializeDataset(dataFolder, name, false);
  if (!ds) return nullptr;
  if (ds->gotWelsh) ds->welshDataset = initializeDataset(dataFolder, name, true);
  // The first dataset created while there is no default takes that role; releaseDataset empties it
  // again.
  if (!gm.defaultDataset) {
    gm.defaultDataset = ds.get();
    ds->isDefault = true;
  }
  dataset* result = ds.get();
  gm.dsList.insert(gm.dsList.begin(), std::move(ds));
  return result;
}

// Builds one record in steps, undoing them on failure. It never touches openInThreadCount, which
// the caller must balance, and `why` may be null.
std::unique_ptr<OpenedRecord> loadDatasetFDLocal(dataset& ds, threadMemory& tm, const DatasetModules& modules,
                                                 Status* why) {
  Status ignored;
  Status& status = why != nullptr ? *why : ignored;
  std::unique_ptr<OpenedRecord> dst = modules.newRecord();
  if (!dst) {
    status = Status::unopenable(kNoMemory);
    return nullptr;
  }
  // initialize and the module calls receive only the record, so these links are set first.
  dst->ds = &ds;
  dst->tMem = &tm;
  dst->modules = &modules;
  status = initialize(*dst);
  if (status && !modules.create(*dst)) status = Status::unopenable("the modules cannot be set up");
  if (!status) {
    // Release what was set up; the caller keeps the count of opened records.
    modules.release(*dst);
    // The module files are closed only if initialize got far enough to set init.
    if (dst->init) {
      modules.closeFiles(*dst);
      dst->init = false;
    }
    return nullptr;
  }
  modules.openFiles(*dst);
  return dst;
}

Status loadDatasetLocal(std::string_view dataFolder, std::string_view name, threadMemory& tm,
                        const DatasetModules& modules) {
  if (!tm.gm) return Status::unopenable("no engine memory");
  if (dataFolder.empty()) {
    // With no folder given, an already current record is kept as it is; otherwise the thread's own
    // folder is used.
    if (tm.currentDataset) return {};
    dataFolder = getFolder(tm);
  }
  const std::string folder(dataFolder);
  // The folder is put in order (an interrupted data update finished or
  // undone) before it is read.
  if (!modules.prepareFolder(folder, tm))
    return Status::unopenable("an update of the folder is not complete");
  const std::string dsName = name.empty() ? getName(folder) : std::string(name);
  dataset* ds = getDataset(*tm.gm, folder, dsName);
  if (!ds) return Status::unopenable("the data folder cannot be listed");
  // A dataset this thread already has open is just made current. The count is not raised, as no
  // new record is created.
  for (const auto& open : tm.datasetList) {
    if (open->ds == ds) {
      tm.currentDataset = open.get();
      return {};
    }
  }
  // Counted before opening so that a failure can be undone by dropOpenedRecord: a new dataset goes
  // 0, 1, 0 and is freed, while one with another record open goes 1, 2, 1 and stays.
  ++ds->openInThreadCount;
  Status opened;
  std::unique_ptr<OpenedRecord> dst = loadDatasetFDLocal(*ds, tm, modules, &opened);
  if (!dst) {
    // Nothing of this data set stays open: forget it, so that the next call
    // lists the folder again.
    dropOpenedRecord(*tm.gm, ds);
    return opened.as(Result::openFailed);
  }
  if (ds->gotWelsh && ds->welshDataset) {
    // A Welsh record that fails to open does not fail the load: `welsh` stays null and
    // switchToWelshData returns the standard record. Its count is raised only after success, so
    // there is nothing to undo.
    dst->welsh = loadDatasetFDLocal(*ds->welshDataset, tm, modules);
    if (dst->welsh) ++ds->welshDataset->openInThreadCount;
  }
  // Taken before the move below, which hands over ownership but leaves the record at the same
  // address.
  tm.currentDataset = dst.get();
  tm.datasetList.insert(tm.datasetList.begin(), std::move(dst));
  return {};
}

OpenedRecord* switchToWelshData(OpenedRecord* dst) { return dst && dst->welsh ? dst->welsh.get() : dst; }

void closeDataset(OpenedRecord& dst) {
  if (dst.modules) dst.modules->release(dst);
  // A record already closed stops here, so its dataset's count is not lowered twice.
  if (!dst.init) return;
  if (dst.modules) dst.modules->closeFiles(dst);
  fileClose(kIndexSlot, kLocCloseIndex, dst);
  fileClose(kMainSlot, kLocCloseMain, dst);
  fileClose(kAddonSlot, kLocCloseAddon, dst);
  fileClose(kUdprnSlot, kLocCloseUdprn, dst);
  fileClose(kSoaSlot, kLocCloseSoa, dst);
  dst.indexMask.clear();
  dst.init = false;
  // Detached first because dropOpenedRecord may free the dataset; the record then holds no pointer
  // to it.
  dataset* ds = std::exchange(dst.ds, nullptr);
  dst.fdCurrent = nullptr;
  dst.tables.reset();
  if (dst.tMem && dst.tMem->gm) dropOpenedRecord(*dst.tMem->gm, ds);
}

void closeDatasets(threadMemory& tm) {
  for (auto& dst : tm.datasetList) {
    // The Welsh record goes first: closing the standard one may free the dataset together with the
    // companion whose count the Welsh close still has to lower.
    if (dst->welsh) {
      closeDataset(*dst->welsh);
      dst->welsh.reset();
    }
    closeDataset(*dst);
    dst.reset();
  }
  tm.datasetList.clear();
  tm.currentDataset = nullptr;
}

}  // namespace qen
