// The state of one engine instance (engine/engine.h owns it).
//
// An instance is used from one thread at a time, and nothing here is locked.
// Its state is
//   - a globalMemory: the known data sets and the default one;
//   - a threadMemory: the data folder, the opened data sets and the current
//     one.
// Each opened data set is a `dsThread`: the state of the block reader (file
// slots, last error, alphabets; runtime/block.h, runtime/files.h), its working
// records, length-prefix bookkeeping, and the state of the modules that work
// on it (the cached sector, UDPRN and one-metre grid files, the search, the
// changes file). Modules whose types the runtime cannot see hold their state
// through `ModulePtr` members released by the module's own function.
#ifndef QEN_RUNTIME_ENGINE_STATE_H_
#define QEN_RUNTIME_ENGINE_STATE_H_

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "auxdata/changes.h"
#include "decode/item_stream.h"
#include "decode/sector.h"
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

// An owning pointer to the state of another module, released through the
// function that module supplies when it stores the pointer. The runtime never
// needs the module's type to be complete.
template <class T>
class ModulePtr {
 public:
  using Release = void (*)(T*);

  ModulePtr() = default;
  ModulePtr(T* p, Release release) noexcept : p_(p), release_(release) {}
  ModulePtr(const ModulePtr&) = delete;
  ModulePtr& operator=(const ModulePtr&) = delete;
  ModulePtr(ModulePtr&& o) noexcept
      : p_(std::exchange(o.p_, nullptr)), release_(std::exchange(o.release_, nullptr)) {}
  ModulePtr& operator=(ModulePtr&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
      release_ = std::exchange(o.release_, nullptr);
    }
    return *this;
  }
  ~ModulePtr() { reset(); }

  // Releases the held state (if any) and holds `p`, to be released by `release`.
  void reset(T* p, Release release) noexcept {
    reset();
    p_ = p;
    release_ = release;
  }
  void reset() noexcept {
    T* p = std::exchange(p_, nullptr);
    Release r = std::exchange(release_, nullptr);
    if (p && r) r(p);
  }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
  Release release_ = nullptr;
};

// ---- State of other modules, held through ModulePtr -------------------------
struct clientThread;   // search: search iteration state
struct udprnFileData;  // auxdata/udprn.h: UDPRN index header and tables
struct Grid1mData;     // auxdata/grid1m.h: one-metre grid file state
struct AliasLists;     // auxdata/alias.h: alias lists of the current address

// One opened data set. It is made of the state of the block reader (its file
// slots, alphabets and block expansion tables: BlockFiles, runtime/block.h),
// of its working records with their length prefixes (RecordState,
// runtime/working_records.h), of the sector decoding's choice of sector and
// postcode with the loaded sector (SectorSelection, decode/sector.h) and of
// the search index state (IndexState, runtime/index_file.h).
struct dsThread : BlockFiles, RecordState, SectorSelection, IndexState {
  dsThread() = default;
  dsThread(const dsThread&) = delete;
  dsThread& operator=(const dsThread&) = delete;

  // ---- Ownership (runtime/dataset) ------------------------------------------
  threadMemory* tMem = nullptr;     // back pointer
  dataset* ds = nullptr;            // the data set opened (not owned)
  std::unique_ptr<dsThread> welsh;  // the opened Welsh companion, or none
  // The tables of the data set's files, shared with other instances
  // (runtime/shared_tables.h); fdCurrent is their index tables.
  std::shared_ptr<const FolderTables> tables;
  const fileData* fdCurrent = nullptr;
  // The set-up the layers above did at the opening, undone at the closing.
  const DatasetModules* modules = nullptr;

  bool init = false;  // files open

  // ---- Auxiliary data files (auxdata/) --------------------------------------
  ModulePtr<udprnFileData> udprn;  // opened with the data set (engine/dataset_modules.cc)
  ModulePtr<Grid1mData> grid1m;
  // auxdata/alias: the alias lists of the current address (released by
  // deleteAliasData), and whether it carries a large user's alias data.
  ModulePtr<AliasLists> aliasData;
  bool largeUserAliasData = false;

  // ---- Search (search/) -----------------------------------------------------
  // The search iteration state with the search's own settings.
  ModulePtr<clientThread> ct;  // created with the data set (engine/dataset_modules.cc)

  // ---- Postcode changes (auxdata/changes) -----------------------------------
  // The changes file of this data set's folder: opened with the data set,
  // loaded at the first lookup.
  changesState changes;

  // ---- other modules ----------------------------------------------------------
  // Modules add their state as a base above (a type of their own header) or
  // here (plain values, or ModulePtr to a type declared above), with a
  // comment naming the owner.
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
  dsThread* currentDataset = nullptr;                       // the opened data set calls use
  std::vector<std::unique_ptr<dsThread>> datasetList;       // opened so far, most recent first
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
