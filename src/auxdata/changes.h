// Postcode changes: the replacement of a terminated postcode, from the changes
// file "changes.orv" (layout: auxdata/changes_format.h).
//
// The file is read with a stream of its own, independent of the data-set file
// slots. Each opened data set keeps its own file (changesState): its stream
// is opened with the data set (so that it stays the file of that opening
// when an update replaces the files), loaded at the first lookup, and opened
// afresh when a lookup names another folder; a file that cannot be opened or
// loaded is tried again at the next lookup.
#ifndef QEN_AUXDATA_CHANGES_H_
#define QEN_AUXDATA_CHANGES_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "auxdata/changes_format.h"
#include "runtime/files.h"
#include "text/result.h"

namespace qen {

// Looks up the replacement of the postcode in the 8-character field
// oldPostcode, using "changes.orv" of dataDirectory (a "/" is put between the
// folder and the file name when the folder does not end with one), loaded
// into `state` unless it holds that file already. Results:
//   ok               newPostcode (an 8-character field) holds the replacement,
//                    contracted and padded with spaces
//   invalidPostcode  oldPostcode is not a valid postcode
//   noMatch          it has no change entry (newPostcode is left unchanged)
//   openFailed       the changes file cannot be opened or loaded (with why)
// A valid oldPostcode is rewritten in its normalised form.
struct changesState;
Status GetChangedPostcode(changesState& state, char* oldPostcode, char* newPostcode,
                          std::string_view dataDirectory);

// ---- The loaded file ---------------------------------------------------------

struct changesState {
  FileHandle stream;                                            // the open changes file
  bool changesInit = false;                                     // the key section is loaded
  std::vector<std::uint8_t> f1;                                 // the key section
  std::int64_t f2Offset = 0;                                    // file position of the record section
  std::array<std::uint8_t, changes_format::kWindowBytes> f2{};  // record window
  std::string loadedSpec;  // path of the loaded file (GetChangedPostcode)
};

// The path of the changes file in folder.
std::string changesFileSpec(const std::string& folder);

// Opens the file at fileSpec into state (closing any stream it held).
// openFailed when it cannot be opened.
Status findChangesFile(changesState& state, const std::string& fileSpec);

// Loads the key section from the open stream and sets changesInit. A
// failure (readFailed with what is wrong; state's stream closed) when the
// file is too short or malformed.
Status doInit(changesState& state);

// Opens the changes file of dataDirectory into `state` (anything it held is
// dropped), to be loaded by the first GetChangedPostcode for that folder.
// False when there is none.
bool openChangesFile(changesState& state, std::string_view dataDirectory);

// Every file is accepted.
bool checkStamp(const std::string& fileSpec);

// The lookup on a loaded state: results as for GetChangedPostcode (never
// openFailed).
Result getchange(changesState& state, char* oldPostcode, char* newPostcode);

}  // namespace qen

#endif  // QEN_AUXDATA_CHANGES_H_
