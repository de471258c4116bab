// The binding's state: everything a Java `Engine` object keeps between
// calls, in one record. Each object has a record of its own
// (binding/session.h); `gBinding` is the one of the process-wide default
// session, used by native callers of the binding.
//
// The state holds the search input (the lookup text, the UDPRN text and the
// field criteria), the current result (a location record, an address record
// and its four formatted lines) and the counters by which results are walked.
// The setters (binding/accessors.h) only store input; the lookup
// (binding/lookup.h) consumes it and fills the current result; the getters
// read the current result back.
//
// The state names the engine its lookups run on (`engine`): an instance of
// its own with that instance's data folder, or the process-wide default
// instance behind the entry points, whose data folder (engine/default_engine.h)
// is shared with the native SetDataPath.
//
// Every buffer has a fixed size; the functions that write them cut their
// input at the buffer's limit, so no text of any length can overflow them.
// Nothing here is locked: a state is used by one thread at a time (the
// session that owns it holds the lock).
#ifndef QEN_BINDING_BINDING_STATE_H_
#define QEN_BINDING_BINDING_STATE_H_

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <string>

#include "auxdata/changes.h"
#include "qen/qen.h"
#include "qen/records.h"

namespace qen {

class Engine;  // engine/engine.h

// Buffer sizes (terminator included).
inline constexpr std::size_t kSearchLookupChars = 2048;
inline constexpr std::size_t kSearchLookupUsed = 1024;  // field copied by setSearchLookup
inline constexpr std::size_t kSearchUdprnChars = 255;
inline constexpr std::size_t kSearchUdprnUsed = 10;
inline constexpr std::size_t kFormattedLineChars = 255;
inline constexpr std::size_t kFormattedPropChars = 225;
inline constexpr std::size_t kPostcodeFromChars = 255;
inline constexpr std::size_t kFilterChars = 255;

// Longest Java string taken by a setter; the rest is ignored.
inline constexpr std::size_t kMaxInputText = 1023;

// How the current results were found.
enum : std::int32_t {
  kSearchModeSearch = 0,
  kSearchModePostcode = 1,
  kSearchModeUdprn = 2,
};

// The postcode changes file as the binding uses it with the default
// instance: loaded from the default data folder, and loaded again when the
// folder (or the file in it) changes. An own instance follows its own.
struct BindingChanges {
  changesState file;
  std::string loadedSpec;  // path of the loaded file; empty when none is loaded
  dev_t device = 0;        // identity of the loaded file
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0;
};

// The engine a state's lookups run on.
struct BindingEngine {
  // False: the process-wide default instance (the entry points of qen/qen.h),
  // on its data folder. True: `instance`, on `folder`.
  bool ownInstance = false;
  // The instance (owned by the session, not by the state); null while the
  // folder cannot be opened, and every engine call then answers openStatus.
  Engine* instance = nullptr;
  std::int32_t openStatus = QEN_ERR_OPEN;  // why the last opening failed
  std::string folder;                      // the instance's data folder, ending in "/"
};

struct BindingState {
  // ---- Search input ------------------------------------------------------
  char internalSearchLookup[kSearchLookupChars] = {};
  char internalSearchUDPRN[kSearchUdprnChars] = {};
  PcSearchRec internalSearchRec = {};

  // ---- Current result ----------------------------------------------------
  PcLocRec internalLocRec = {};
  PcAddrRec internalAddrRec = {};
  char formattedOrg[kFormattedLineChars] = {};
  char formattedProp[kFormattedPropChars] = {};
  char formattedStreet[kFormattedLineChars] = {};
  char formattedLocality[kFormattedLineChars] = {};
  char postcodeFrom[kPostcodeFromChars] = {};  // the postcode given, when results belong to its replacement

  // ---- Filter of a postcode-plus-filter lookup ----------------------------
  char filterStr[kFilterChars] = {};
  char directive = 0;  // directive letter, 0 when none

  // ---- Position ----------------------------------------------------------
  std::int32_t curLoc = 0;      // location record number within the postcode
  std::int32_t curAddress = 0;  // address number within the location record
  std::int32_t maxAddress = 0;  // addresses of the current location record
  std::int32_t searchMode = kSearchModeSearch;

  // ---- Postcode changes --------------------------------------------------
  BindingChanges changes;

  // ---- The engine --------------------------------------------------------
  BindingEngine engine;
};

// The binding state of the process-wide default session, zero-filled at
// load; its lookups run on the default instance.
extern BindingState gBinding;

// Starts a new input: the search, location and address records become all
// spaces (length prefixes included); the lookup text, the formatted lines,
// the filter and postcodeFrom are emptied; directive, maxAddress, curAddress
// and searchMode become 0. curLoc, the UDPRN text, the changes file and the
// engine keep their values.
void clear(BindingState& state) noexcept;

}  // namespace qen

#endif  // QEN_BINDING_BINDING_STATE_H_
