// Writes the add-on file "qenmaro.orv" of letter-triple tables (layout in
// runtime/index_format.h). With no tables it is the 4-byte count 0, which
// reads the same as a data set without an add-on file: a substring search
// then takes every sector as a candidate.
#ifndef QEN_DATABUILD_ADDON_WRITER_H_
#define QEN_DATABUILD_ADDON_WRITER_H_

#include <string>
#include <vector>

#include "databuild/le_bytes.h"

namespace qen::build {

// One letter-triple table, laid out as the search reader expects.
struct TripleTableInput {
  Bytes transform;           // exactly index_format::kTransformSize bytes
  std::vector<Bytes> masks;  // one compressed mask per sector, 1 to 2,197 bytes each
};

// The whole add-on file. Throws BuildError for more than 10 tables, a
// transform of the wrong size, a table of more sectors than the reader's
// 16-bit offset-table size allows, or an empty or over-long mask.
Bytes BuildAddonFile(const std::vector<TripleTableInput>& tables);

// BuildAddonFile, written to `path`.
void WriteAddonFile(const std::string& path, const std::vector<TripleTableInput>& tables = {});

}  // namespace qen::build

#endif  // QEN_DATABUILD_ADDON_WRITER_H_
