// The state of one engine instance (engine/engine.h owns it).
//
// An instance is used from one thread at a time, and nothing here is locked.
// Its state is
//   - a globalMemory: the known data sets and the default one;
//   - a threadMemory: the data folder, the opened data sets and the current
//     one.
// Each opened data set is a `dsThread`: its file slots, alphabets, last error,
// working records, length-prefix bookkeeping, and the state of the modules
// that work on it (the cached sector, UDPRN and one-metre grid files, the
// search). Modules whose types the runtime cannot see hold their state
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
#include "runtime/block_format.h"
#include "runtime/files.h"
#include "runtime/index_file.h"
#include "runtime/working_records.h"

namespace qen {

struct dataset;       // runtime/dataset.h
struct FolderTables;  // runtime/shared_tables.h
struct threadMemory;  // below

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

// Length-prefix bookkeeping of one record kind (see preamble.h, getVli).
struct vliData {
  std::int16_t valueIfZero = 0;     // data length for the prefix "0000"; the full length
  std::int16_t valueIfMissing = 0;  // data length of a legacy record without a prefix
  std::int16_t maxValue = 0;        // largest data length served
  std::array<char, 4> lastVli{};    // the last prefix seen
  std::int16_t lastValue = 0;       // the data length that lastVli gave
};
inline constexpr vliData kLocVliInitial{1415, 458, 1415, {'1', '4', '1', '9'}, 1415};
inline constexpr vliData kAddrVliInitial{658, 252, 658, {'0', '6', '6', '2'}, 658};
inline constexpr vliData kSearchVliInitial{542, 542, 542, {'0', '5', '4', '6'}, 542};

// ---- State of other modules, held through ModulePtr -------------------------
struct Sector;         // decode/sector.h: the one cached sector
struct clientThread;   // search: search iteration state
struct udprnFileData;  // auxdata/udprn.h: UDPRN index header and tables
struct Grid1mData;     // auxdata/grid1m.h: one-metre grid file state
struct AliasLists;     // auxdata/alias.h: alias lists of the current address
struct ExpandTables;   // runtime/block.h: code-pair tables of the two alphabets

// One opened data set.
struct dsThread {
  dsThread() = default;
  dsThread(const dsThread&) = delete;
  dsThread& operator=(const dsThread&) = delete;

  // ---- Ownership (runtime/dataset) ------------------------------------------
  threadMemory* tMem = nullptr;       // back pointer
  dataset* ds = nullptr;              // the data set opened (not owned)
  std::unique_ptr<dsThread> welsh;    // the opened Welsh companion, or none
  // The tables of the data set's files, shared with other instances
  // (runtime/shared_tables.h); fdCurrent is their index tables.
  std::shared_ptr<const FolderTables> tables;
  const fileData* fdCurrent = nullptr;

  // ---- File slots (runtime/files, runtime/block) ----------------------------
  std::array<FileHandle, kFileSlots> files;
  std::array<std::array<char, kFileSpecChars>, kFileSlots> fileSpecs{};
  block_format::Alphabet rTable{};     // alphabet of the main data file (copied from tables)
  block_format::Alphabet SOArTable{};  // alphabet of the SOA file (copied from tables)
  binErrInfoRec errInfo;               // last error of this data set
  std::int32_t maxBuf = 0;             // size of the last refused over-long read
  // Block expansion tables, built from the alphabets on first use (runtime/block).
  ModulePtr<ExpandTables> expandTables;

  // ---- Working records and length prefixes (runtime/preamble) ---------------
  PcLocRecInternal PcLoc{};
  PcAddrRecInternal PcAddr{};
  PcSearchRecInternal PcSearch{};
  PcLocRecInternal* pcRec = nullptr;  // the current location record; none without a current postcode
  bool vliInit = false;  // the three vliData hold their initial values
  vliData locVliData;
  vliData addrVliData;
  vliData searchVliData;
  std::int32_t destVli = 0;           // location data length of the last location request
  std::int32_t addressRecordNo = -1;  // number of the last address fetched, -1 when none
  bool lookForMatch = false;          // search results are being read
  bool useAlternateGridRefs = false;  // request flag 0x01000000
  bool init = false;                  // files open

  // ---- Index state (runtime/index_file) --------------------------------------
  // Triple-table descriptors (copied from tables).
  std::array<tripleIndex, kMaxTripleTables> ti{};
  std::uint32_t tripleFiles = 0;
  std::uint32_t tripleSize = 0;
  std::uint32_t indexMaskSize = 0;       // (noOfSectors + 16) / 8
  std::vector<std::uint8_t> indexMask;   // indexMaskSize bytes
  std::int32_t indexCurrent = 0;         // search index reader position
  std::int64_t pcTell = -1;              // sector offset loaded for location requests, -1 none

  // ---- Sector decoding (decode/sector, decode/get_postcode, decode/get_address)
  ModulePtr<Sector> sector;              // the one cached sector
  ItemCursor b;                          // main cursor of the sector being decoded
  const SectorIndexRec* sir = nullptr;   // sector index record found
  std::int32_t sectorNo = -1;            // number of the sector being loaded
  std::int32_t indexSector = -1;
  std::int32_t pcWanted = 0;             // index of the chosen postcode in the sector
  std::int32_t addrOffset = 0, addrSize = 0, addrExtraOffset = 0, addrExtraSize = 0;
  bool getAddresses = false;
  bool noPad = false;

  // ---- Auxiliary data files (auxdata/) --------------------------------------
  ModulePtr<udprnFileData> udprn;  // opened by openAuxFiles, see runtime/module_hooks.h
  ModulePtr<Grid1mData> grid1m;
  bool largeUserAliasData = false;

  // ---- Search (search/) -----------------------------------------------------
  // The search iteration state with the search's own settings.
  ModulePtr<clientThread> ct;  // created by createModuleState, see runtime/module_hooks.h

  // ---- Postcode changes (auxdata/changes) -----------------------------------
  // The changes file of this data set's folder: opened with the data set,
  // loaded at the first lookup.
  changesState changes;

  // ---- other modules ----------------------------------------------------------
  // Modules may add their members here (plain values, or ModulePtr to a type
  // declared above), with a comment naming the owner.
  ModulePtr<AliasLists> aliasData;  // auxdata/alias: released by deleteAliasData
  // search/match: set while candidate addresses are tested, so that decoded
  // texts keep their stored case.
  bool noCaseShift = false;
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

  globalMemory* gm = nullptr;                          // the known data sets of this instance
  std::array<char, kQenDirChars> QENDir = defaultFolder();  // the data folder
  dsThread* currentDataset = nullptr;                  // the opened data set calls use
  std::vector<std::unique_ptr<dsThread>> datasetList;  // opened so far, most recent first
  bool dontUseTheDX = false;                           // per-call flag 0x02000000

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
