// The STD index of the search index (regions std and stdi): the sectors of
// each dialling code. Layout: search/search_format.h.
#ifndef QEN_DATABUILD_SEARCH_STD_WRITER_H_
#define QEN_DATABUILD_SEARCH_STD_WRITER_H_

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "databuild/le_bytes.h"

namespace qen::build {

// A dialling code as the records hold it: "0" followed by digits, non-zero.
// 0 when malformed.
std::uint32_t ParseStdCode(std::string_view code);

// (code, sector) pairs in any order, repeats allowed.
using StdCodeSectors = std::vector<std::pair<std::uint32_t, std::uint16_t>>;

// Writes the STD index (`std`) and its index-index (`stdi`) of the pairs.
void WriteStdIndex(StdCodeSectors codes, Bytes& std, Bytes& stdi);

}  // namespace qen::build

#endif  // QEN_DATABUILD_SEARCH_STD_WRITER_H_
