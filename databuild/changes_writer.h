// Writer of the postcode changes file "changes.orv" (layout:
// auxdata/changes_format.h), which maps terminated postcodes to their
// replacements.
//
//   WriteChangesFile(folder + "/changes.orv", {{"AB1 2CD", "AB1 3XY"}, ...});
//
// Changes may come in any order. The writer groups the old postcodes by their
// first seven expanded characters, writes a replacement in full only when the
// area changes (otherwise only the characters that differ), ends each group's
// records with a zero byte, and orders the key section so that no key occurs
// before its own entry.
#ifndef QEN_DATABUILD_CHANGES_WRITER_H_
#define QEN_DATABUILD_CHANGES_WRITER_H_

#include <span>
#include <string>

namespace qen::build {

struct PostcodeChange {
  std::string terminated;   // a full postcode in any spacing or case
  std::string replacement;  // a full postcode in any spacing or case
};

// The whole file. Throws BuildError for a text that is not a full postcode, a
// postcode replaced by itself, or a terminated postcode given twice with
// different replacements (an exact repeat is kept once).
std::string BuildChangesFile(std::span<const PostcodeChange> changes);

// BuildChangesFile written to path (replaced when it exists). Throws
// BuildError when the file cannot be written.
void WriteChangesFile(const std::string& path, std::span<const PostcodeChange> changes);

}  // namespace qen::build

#endif  // QEN_DATABUILD_CHANGES_WRITER_H_
