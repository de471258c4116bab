// One engine instance: everything an engine keeps between calls.
//
// An Engine owns its known data sets (globalMemory) and its thread memory:
// the data folder, the opened data sets with their file slots, decoding and
// search state, and each data set's postcode changes file. Nothing of it is
// shared with another Engine except what is loaded once per data folder and
// only read afterwards. An Engine is used from one thread at a time; several
// Engines may run side by side on different threads.
//
// The operations take the arguments of the entry points of the same name and
// give their results; they may throw (std::bad_alloc), which the interface
// edge (src/api) turns into return codes.
#ifndef QEN_ENGINE_ENGINE_H_
#define QEN_ENGINE_ENGINE_H_

#include <cstdint>
#include <string_view>

#include "engine/update_install.h"
#include "qen/records.h"
#include "runtime/engine_state.h"

namespace qen {

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The data folder, ending with "/".
  std::string_view folder() const noexcept { return tm_.folder(); }
  // Chooses the data folder used from the next opening on; false (and the
  // folder unchanged) for an empty path or one too long.
  bool setFolder(std::string_view path);

  // Opens the data set of the data folder when none is current: 0, or -4.
  std::int32_t open();
  // Closes every opened data set; the next call opens the folder again.
  void closeDatasets() noexcept;

  std::int32_t getPostcode(PcLocRec* r, std::int32_t recNo);
  std::int32_t getAddress(PcAddrRec* ar, std::int32_t recNo);
  std::int32_t initiateSearch(PcSearchRec* s, std::int32_t searchType);
  std::int32_t getMatch(PcLocRec* r, std::int32_t skipSector);
  std::int32_t lookupUdprn(PcLocRec* r, PcAddrRec* ar, const char* udprnStr);
  std::int32_t whatIs(const char* s);
  std::int32_t getAliasLocality(char* dest, std::int32_t recNo);
  std::int32_t getAliasData(char* aliasData, std::int32_t aliasType, std::int32_t item);
  std::int32_t lookupGrid1m(Grid1mRec* gRec);
  std::int32_t needDataUpdate(std::int32_t newVersion, std::int32_t rollBack) noexcept;
  std::int32_t applyDataUpdate(UpdateReport* report = nullptr) noexcept;

  // The replacement of a terminated postcode from the changes file of the
  // current data set (see auxdata/changes.h for the results; -4 also when
  // the data set cannot be opened).
  std::int32_t getChange(char* oldPostcode, char* newPostcode);

  // The state the modules work on.
  threadMemory& memory() noexcept { return tm_; }
  globalMemory& known() noexcept { return gm_; }

 private:
  // The preamble of an operation on this instance (entryPointInit of
  // runtime/preamble.h), opening the data folder with the modules' set-up
  // (engine/dataset_modules.h) when no data set is current.
  std::int32_t preamble(std::int32_t& recNo, dsThread*& dst, bool isOperation = true);

  globalMemory gm_;
  threadMemory tm_{gm_};
};

}  // namespace qen

#endif  // QEN_ENGINE_ENGINE_H_
