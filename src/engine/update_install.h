// Data update installation (layout: runtime/update_format.h).
//
// The application asks `needDataUpdate` whether a release is worth fetching,
// downloads the update package into the data folder as "update.tmp" and
// calls `applyDataUpdate`, which closes the opened data sets of the
// installing instance, installs the package's files, records the new release
// number in "qenrelease.orv" and deletes the package. The next call of that
// instance reopens the data folder with the new files (and its postcode
// changes file).
//
// Other instances that have the folder open keep answering from the files
// they opened, unchanged: an opened data set holds every file it reads open
// from its opening on (data files, UDPRN and grid files, changes file), and
// the installer puts new files in place by renaming them over the old names,
// which leaves files already open as they were. Those instances see the new
// set from their next opening of the folder. Installations and recoveries of
// one process run one at a time.
//
// The installation is all or nothing. Every file is first inflated and
// written under a temporary name in the data folder; only when the whole
// package has been read and written does a journal commit the installation,
// after which the temporaries are moved into place. A package that is
// malformed, ends early, names a file that is not one of the data set's
// (isDataSetFileName, runtime/dataset.h), holds a chunk that does not inflate to its stated
// size or a file that differs from the package's own manifest
// (runtime/manifest_format.h), or a file that cannot be written, leaves the
// data files and the release number as they were. A file is installed under
// the spelling the folder already has for it (names compare ignoring case,
// as the data-set discovery compares them). A package without a manifest
// brings the folder's manifest, when it has one, up to date. An installation
// interrupted at any point is finished or undone when the data folder is
// next opened (`recoverDataFolder`, which the engine's set-up of the
// data-set opening calls, engine/dataset_modules.h) or updated. A file whose
// state cannot be told (a stat failing otherwise than with "no such file")
// is never taken for missing: the journal and the temporaries then stay for
// the next try.
#ifndef QEN_ENGINE_UPDATE_INSTALL_H_
#define QEN_ENGINE_UPDATE_INSTALL_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/result.h"

namespace qen {

struct threadMemory;

// Results of applyDataUpdate (text/result.h):
//   installed      the package is installed; the next call uses the new files
//   noPackage      "update.tmp" cannot be opened; nothing changed
//   badPackage     the package is malformed, ends early, names a file that is
//                  not one of the data set's, or holds a chunk that does not
//                  inflate to its stated size
//   writeFailed    a file could not be written or moved into place (or no
//                  memory)
//   updatePending  the package was read and committed, but some files could
//                  not be moved into place yet: the next opening of the folder
//                  does it, and refuses the folder (openFailed) until then
//   interrupted    stopped by the step hook (tests only)
// With badPackage and writeFailed nothing of the package is installed, the
// data files and the release number stay as they were, and the package is
// deleted so that the application fetches it again. The data sets are closed
// in every case but noPackage.

// The installed release number of `dataFolder` from its release file; false
// when there is none (no file, or one shorter than 4 bytes).
bool readInstalledRelease(std::string_view dataFolder, std::int32_t& release);

// 1 when the package of release `newVersion` should be installed in
// `dataFolder`, else 0: 1 without an installed release or when the installed
// one is below newVersion; with rollBack 1, also when it differs from
// newVersion. An interrupted installation is completed first when no data set
// of the folder is open.
std::int32_t needDataUpdate(std::string_view dataFolder, std::int32_t newVersion, std::int32_t rollBack,
                            const threadMemory* tm = nullptr) noexcept;

// What an installation did, for callers that report it.
struct UpdateReport {
  std::int32_t release = 0;                                  // newVersion of the package
  std::vector<std::pair<std::string, std::uint64_t>> files;  // installed: name, size
  std::string error;                                         // why it failed, when it did
};

// Installs "update.tmp" of `dataFolder` (see above): one of the results
// above. Never throws.
// `tm`, when given, is the installing instance: its data sets are closed
// first, and its next call opens the new set.
Result applyDataUpdate(std::string_view dataFolder, UpdateReport* report = nullptr,
                       threadMemory* tm = nullptr) noexcept;

// Completes or undoes an interrupted installation in `dataFolder`: with a
// valid journal every temporary still present is moved into place; otherwise
// the temporaries and any journal are removed. Does nothing while `tm` has an
// opened data set of that folder. False when a committed installation cannot
// be completed (the folder must not be used then), true otherwise.
bool recoverDataFolder(std::string_view dataFolder, const threadMemory* tm) noexcept;

// A package holding a name that is not a data set's (isDataSetFileName,
// runtime/dataset.h) is refused whole (badPackage).

// ---- Fault injection (tests) -------------------------------------------------

// Called after every step of an installation or recovery with the number of
// steps so far (from 1); returning true stops it at once, leaving the folder
// as a process killed there would (open streams are closed). An empty hook
// (the default) never stops.
using UpdateStepHook = std::function<bool(int step)>;
void setUpdateStepHook(UpdateStepHook hook);

// Called before every file-system call of an installation or recovery
// (open, read, write, flush, sync, close, seek, tell, stat, rename, remove,
// folder listing) with the number of calls so far (from 1); a non-zero
// result is an errno value with which that call fails without being made.
// An empty hook (the default) injects nothing.
using UpdateFaultHook = std::function<int(int call)>;
void setUpdateFaultHook(UpdateFaultHook hook);

}  // namespace qen

#endif  // QEN_ENGINE_UPDATE_INSTALL_H_
