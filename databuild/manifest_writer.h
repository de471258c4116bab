// The manifest of a data folder: the size and CRC-32 of every data file,
// written beside them as "qenmanifest.txt" (layout:
// runtime/manifest_format.h), so that damage to a file can be told.
#ifndef QEN_DATABUILD_MANIFEST_WRITER_H_
#define QEN_DATABUILD_MANIFEST_WRITER_H_

#include <string>
#include <vector>

#include "runtime/manifest.h"

namespace qen::build {

// Writes the manifest of the files `names` of `dataFolder`, sorted by name
// (under a
// temporary name, renamed when complete) and returns its entries. Throws
// BuildError when a file cannot be read or the manifest written.
std::vector<ManifestEntry> WriteManifest(const std::string& dataFolder,
                                         const std::vector<std::string>& names);

}  // namespace qen::build

#endif  // QEN_DATABUILD_MANIFEST_WRITER_H_
