// Data sets: one folder of data files.
//
// Discovery lists the data folder and matches its entries, ignoring case,
// against the fixed table of data files; a data set records the path of each
// file found and which optional files are present, and is paired with its
// Welsh companion when the Welsh main and index files are there. Opening a
// data set creates its opened record (an `OpenedRecord`), initialises its
// files and index (runtime/index_file.h) and has the layers above set up
// their state on it (`DatasetModules`, given by the opener and kept in the
// record); closing releases them again.
//
// Data sets are keyed by their whole folder path, compared exactly, so two
// folders never share one data set whatever the length of their paths.
#ifndef QEN_RUNTIME_DATASET_H_
#define QEN_RUNTIME_DATASET_H_

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files.h"
#include "runtime/index_file.h"

#include "text/result.h"

namespace qen {

struct FolderTables;
struct OpenedRecord;
struct globalMemory;
struct threadMemory;

// The set-up that the layers above the runtime do on an opened record: the
// opener gives it to the opening (loadDatasetLocal, loadDatasetFDLocal), the
// record keeps it (OpenedRecord::modules) and its closing calls it again.
class DatasetModules {
 public:
  virtual ~DatasetModules() = default;

  // Opening a data folder, before it is read: puts the folder in order (an
  // interrupted data update finished or undone). False refuses the folder.
  virtual bool prepareFolder(std::string_view folder, const threadMemory& tm) const = 0;
  // Opening, first step: a new record of the layers' own type (derived from
  // OpenedRecord), nothing opened yet; none when there is no memory.
  virtual std::unique_ptr<OpenedRecord> newRecord() const noexcept = 0;

  // Opening, after the record's files and index are initialised (so
  // `dst.indexMaskSize` is known): creates the state the layers keep per
  // record. False (no memory) closes the record and fails the opening.
  virtual bool create(OpenedRecord& dst) const = 0;
  // Opening, last step: opens the side files. Their failures leave their
  // features absent and do not fail the opening.
  virtual void openFiles(OpenedRecord& dst) const = 0;
  // Closing a record whose files were opened: closes the side files and
  // releases what belongs to them, before the runtime closes the record's
  // slots.
  virtual void closeFiles(OpenedRecord& dst) const noexcept = 0;
  // Closing, first step (whether or not the record's files were opened):
  // releases the state made by `create`.
  virtual void release(OpenedRecord& dst) const noexcept = 0;
};

// One row of the data-file table.
inline constexpr std::size_t kSourceNameChars = 32;  // terminator included
struct sourceFile {
  std::array<char, kSourceNameChars> name{};  // after discovery, the spelling found
  bool isRequired = false;                    // declared only; not enforced
  std::int32_t folder = -1;                   // -1 not found; 0 found by discovery
  std::uint32_t size = 0;                     // declared size, 0 in every row
  bool stampMustMatch = false;                // declared only; not enforced
  std::string strFolder;                      // the folder the file was found in
};

// Rows of the data-file table (indices of `dataset::fspecs`).
inline constexpr int kSourceFileRows = 12;
enum sourceRow : int {
  kRowMain = 0,          // "qenmar.orv"
  kRowIndex = 1,         // "qenmari.orv"
  kRowAddon = 2,         // "qenmaro.orv"
  kRowUdprn = 3,         // "qenudprn.orv" (first choice)
  kRowGrid1m = 4,        // "grids1m.orv"
  kRowSoa = 5,           // "soa.orv"
  kRowChanges = 6,       // "changes.orv"
  kRowDx = 7,            // "thedx.orv" (never used)
  kRowWelshMain = 8,     // "wqenmar.orv"
  kRowWelshIndex = 9,    // "wqenmari.orv"
  kRowWelshAddon = 10,   // "wqenmaro.orv"
  kRowUdprnSecond = 11,  // "udprn.orv" (second choice)
};
using sourceFileTable = std::array<sourceFile, kSourceFileRows>;

// A fresh copy of the product's table, nothing found yet.
sourceFileTable qenmarSourceFiles();

// True when `name` (compared ignoring case) is a file of a data set that an
// update package may install: a data file the discovery looks for, the
// release file (runtime/update_format.h) or the manifest
// (runtime/manifest_format.h).
bool isDataSetFileName(std::string_view name);

// A known data set.
inline constexpr std::size_t kDatasetNameChars = 32;  // at most 31 characters
inline constexpr std::size_t kPathChars = 1024;       // terminator included
struct dataset {
  dataset() = default;
  dataset(const dataset&) = delete;
  dataset& operator=(const dataset&) = delete;

  std::array<std::array<char, kPathChars>, kSourceFileRows> fspecs{};  // empty when not found
  std::unique_ptr<dataset> welshDataset;                               // the Welsh companion, or none
  std::array<char, kDatasetNameChars> datasetName{};                   // display name, cut to 31 characters
  std::array<char, kPathChars> dataPath{};  // the folder read from: the data set's key
  // The tables of its files, taken by the first opened record and kept for
  // the others (runtime/shared_tables.h).
  std::shared_ptr<const FolderTables> tables;
  std::int32_t openInThreadCount = 0;
  bool isDefault = false;
  bool gotSOA = false, gotUDPRN = false, gotGrid1m = false, gotAddon = false, gotWelsh = false;
  bool isWelsh = false;
  // Paths by role, into fspecs; none (nullptr) for a role without a file.
  // mainSpec, indexSpec and changesSpec are always set (empty when not found).
  const char* mainSpec = nullptr;
  const char* indexSpec = nullptr;
  const char* addonSpec = nullptr;
  const char* changesSpec = nullptr;
  const char* soaSpec = nullptr;
  const char* udprnSpec = nullptr;
  const char* grid1mSpec = nullptr;
};

// Data-set name of a folder: drop one trailing backslash and take what
// follows the last backslash; a folder without backslash is its own name.
std::string getName(std::string_view folder);

// The data folder of `tm` (for every folder number).
std::string_view getFolder(const threadMemory& tm);

// Lists `dataFolder` and marks in `table` each row found (its spelling,
// `folder` 0, `strFolder`). False when the folder cannot be listed.
// When a folder holds several spellings of one name, an exact match wins,
// else the first in byte order.
bool getSourceFileLocations(std::string_view dataFolder, sourceFileTable& table);

// A new data set of `dataFolder` (standard or Welsh companion), or none when
// the folder cannot be listed. The caller owns it.
std::unique_ptr<dataset> initializeDataset(std::string_view dataFolder, std::string_view name,
                                           bool welshData);

// The known data set of `dataFolder` in `gm`, created (with its Welsh
// companion) and put on gm.dsList when unknown; none when the folder cannot
// be listed.
dataset* getDataset(globalMemory& gm, std::string_view dataFolder, std::string_view name);

// Makes the data set of `dataFolder` current in `tm`, opening it (with the
// set-up `modules`) when needed. With an empty folder: 0 at once when a data
// set is current, else the folder is getFolder(tm). A failure is openFailed
// with why the data set cannot be opened (the folder cannot be listed, a
// file cannot be opened, what is wrong with the index, ...).
Status loadDatasetLocal(std::string_view dataFolder, std::string_view name, threadMemory& tm,
                        const DatasetModules& modules);

// A new opened record of `ds` with its files and index initialised and the
// set-up `modules` done on it; none on failure (the record is closed first),
// with why in `why` when given.
std::unique_ptr<OpenedRecord> loadDatasetFDLocal(dataset& ds, threadMemory& tm, const DatasetModules& modules,
                                                 Status* why = nullptr);

// The opened Welsh companion of `dst` when it has one, else `dst`.
OpenedRecord* switchToWelshData(OpenedRecord* dst);

// Releases what an opened record holds (the set-up of its opening undone
// first); a standard data set left without opened records is released too. The record itself is freed by its owner.
void closeDataset(OpenedRecord& dst);

// Closes and frees every opened record of `tm` (Welsh companions first),
// empties the list and clears the current data set.
void closeDatasets(threadMemory& tm);

// Location codes of the data-set layer.
inline constexpr int kLocCloseIndex = 2201;
inline constexpr int kLocCloseMain = 2202;
inline constexpr int kLocCloseAddon = 2203;
inline constexpr int kLocCloseSoa = 2204;
inline constexpr int kLocCloseUdprn = 2205;

}  // namespace qen

#endif  // QEN_RUNTIME_DATASET_H_
