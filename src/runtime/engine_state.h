// The state of one engine instance (engine/engine.h owns it).
//
// An instance is used from one thread at a time, and nothing here is locked.
// Its state is
//   - a globalMemory: the known data sets and the default one;
//   - a threadMemory: the data folder, the opened data sets and the current
//     one.
// Each opened data set is an `OpenedRecord`: the state of the block reader
// (file slots, last error, alphabets; runtime/block.h, runtime/files.h), its
// working records, length-prefix bookkeeping, the index state and the
// record's place among the data sets. Each layer above extends the record
// of the layer below with its own state, and the engine opens records of the
// top one:
//   decode/decode_state.h    dsThread: the cached sector and its cursors;
//   auxdata/auxdata_state.h  AuxdataState: UDPRN, grid, alias and changes;
//   search/search_state.h    SearchState: the search iteration;
//   engine/engine_dataset.h  EngineDataset: the record an engine opens.
#ifndef QEN_RUNTIME_ENGINE_STATE_H_
#define QEN_RUNTIME_ENGINE_STATE_H_

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/block.h"
#include "runtime/block_format.h"
#include "runtime/files.h"
#include "runtime/index_file.h"
#include "runtime/working_records.h"

namespace qen {

struct dataset;        // runtime/dataset.h
class DatasetModules;  // runtime/dataset.h
struct FolderTables;   // runtime/shared_tables.h
struct threadMemory;   // below

// One opened data set as the runtime keeps it: the state of the block
// reader (its file slots, alphabets and block expansion tables: BlockFiles,
// runtime/block.h), its working records with their length prefixes
// (RecordState, runtime/working_records.h), the search index state
// (IndexState, runtime/index_file.h) and what ties it to its data set. The
// layers above derive their records from it (see above); the opening makes
// the record through DatasetModules::newRecord (runtime/dataset.h).
struct OpenedRecord : BlockFiles, RecordState, IndexState {
  OpenedRecord() = default;
  OpenedRecord(const OpenedRecord&) = delete;
  OpenedRecord& operator=(const OpenedRecord&) = delete;
  virtual ~OpenedRecord() = default;

  // ---- Ownership (runtime/dataset) ------------------------------------------
  threadMemory* tMem = nullptr;         // back pointer
  dataset* ds = nullptr;                // the data set opened (not owned)
  std::unique_ptr<OpenedRecord> welsh;  // the opened Welsh companion, or none
  // The tables of the data set's files, shared with other instances
  // (runtime/shared_tables.h); fdCurrent is their index tables.
  std::shared_ptr<const FolderTables> tables;
  const fileData* fdCurrent = nullptr;
  // The set-up the layers above did at the opening, undone at the closing.
  const DatasetModules* modules = nullptr;

  bool init = false;  // files open
};

struct globalMemory;

// The data folder; ends with "/". Default "/mnt/sdcard/qendata/".
inline constexpr std::size_t kQenDirChars = 255;  // terminator included
inline constexpr std::string_view kDefaultDataFolder = "/mnt/sdcard/qendata/";

// The thread memory: the data folder and the opened data sets.
struct threadMemory {
  // Without a globalMemory, records can only be opened one by one
  // (loadDatasetFDLocal); loadDatasetLocal refuses.
  threadMemory() noexcept = default;
  explicit threadMemory(globalMemory& g) noexcept : gm(&g) {}
  threadMemory(const threadMemory&) = delete;
  threadMemory& operator=(const threadMemory&) = delete;

  globalMemory* gm = nullptr;                               // the known data sets of this instance
  std::array<char, kQenDirChars> QENDir = defaultFolder();  // the data folder
  OpenedRecord* currentDataset = nullptr;                   // the opened data set calls use
  std::vector<std::unique_ptr<OpenedRecord>> datasetList;   // opened so far, most recent first
  bool dontUseTheDX = false;                                // per-call flag 0x02000000

  static constexpr std::array<char, kQenDirChars> defaultFolder() {
    std::array<char, kQenDirChars> a{};
    for (std::size_t i = 0; i < kDefaultDataFolder.size(); ++i) a[i] = kDefaultDataFolder[i];
    return a;
  }
  std::string_view folder() const noexcept { return QENDir.data(); }
};

// The global memory: the known (standard) data sets.
struct globalMemory {
  std::vector<std::unique_ptr<dataset>> dsList;  // most recent first; Welsh companions not listed
  dataset* defaultDataset = nullptr;             // the first data set created

  globalMemory();
  ~globalMemory();
};

// Sets the data folder of `tm`: `path` with a "/" appended when it has none. An empty
// path, or one that does not fit QENDir (254 characters with the "/"), is
// refused and the previous folder stays. Returns true when the folder was set.
bool setDataFolder(threadMemory& tm, std::string_view path);

// The location record number flags.
inline constexpr std::int32_t kFlagWelsh = 0x10000000;
inline constexpr std::int32_t kFlagNoDX = 0x02000000;
inline constexpr std::int32_t kFlagAltGrid = 0x01000000;
inline constexpr std::int32_t kFlagReserved1 = 0x20000000;
inline constexpr std::int32_t kFlagReserved2 = 0x40000000;

}  // namespace qen

#endif  // QEN_RUNTIME_ENGINE_STATE_H_
