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
// give their results by name (text/result.h): an Answer (the entry point's
// number, or a failure), or a Status. They may throw (std::bad_alloc). The
// interface edge (src/api) turns both into the numbers of qen/qen.h.
#ifndef QEN_ENGINE_ENGINE_H_
#define QEN_ENGINE_ENGINE_H_

#include <cstdint>
#include <string_view>

#include "engine/update_install.h"
#include "qen/records.h"
#include "runtime/engine_state.h"
#include "text/result.h"

namespace qen {

struct EngineDataset;  // engine/engine_dataset.h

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

  // Opens the data set of the data folder when none is current: ok, or
  // openFailed with why.
  Status open();
  // Chooses the data folder (at most 254 characters of `path` are looked
  // at) and opens it: ok, or openFailed when the folder is refused or cannot
  // be opened.
  Status openFolder(const char* path);
  // Closes every opened data set; the next call opens the folder again.
  void closeDatasets() noexcept;

  Answer getPostcode(PcLocRec* r, std::int32_t recNo);
  Answer getAddress(PcAddrRec* ar, std::int32_t recNo);
  Answer initiateSearch(PcSearchRec* s, std::int32_t searchType);
  Answer getMatch(PcLocRec* r, std::int32_t skipSector);
  Answer lookupUdprn(PcLocRec* r, PcAddrRec* ar, const char* udprnStr);
  Answer whatIs(const char* s);
  Answer getAliasLocality(char* dest, std::int32_t recNo);
  Answer getAliasData(char* aliasData, std::int32_t aliasType, std::int32_t item);
  Status lookupGrid1m(Grid1mRec* gRec);
  std::int32_t needDataUpdate(std::int32_t newVersion, std::int32_t rollBack) noexcept;
  Result applyDataUpdate(UpdateReport* report = nullptr) noexcept;

  // The replacement of a terminated postcode from the changes file of the
  // current data set (see auxdata/changes.h for the results; openFailed also
  // when the data set cannot be opened).
  Status getChange(char* oldPostcode, char* newPostcode);
  // The same on a copy of oldPostcode (up to 8 characters), which stays as
  // it is; newPostcode (9 characters) is written only when a replacement is
  // found (ok). invalidPostcode when either is none.
  Status lookupChange(const char* oldPostcode, char* newPostcode);

  // The preamble of an operation on this instance (entryPointInit of
  // engine/preamble.h), opening the data folder with the modules' set-up
  // (engine/dataset_modules.h) when no data set is current.
  Status preamble(std::int32_t& recNo, EngineDataset*& dst, bool isOperation = true);

  // The state the modules work on.
  threadMemory& memory() noexcept { return tm_; }
  globalMemory& known() noexcept { return gm_; }

 private:
  globalMemory gm_;
  threadMemory tm_{gm_};
};

}  // namespace qen

#endif  // QEN_ENGINE_ENGINE_H_
