// The text list of the search index (region id): every indexed text, sorted
// and front-coded in groups of a common 4-character prefix, with the
// index-data index (idi) of the groups and its index-index (idii) by first
// character. Layout: search/search_format.h.
#ifndef QEN_DATABUILD_SEARCH_TEXT_LIST_WRITER_H_
#define QEN_DATABUILD_SEARCH_TEXT_LIST_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "databuild/le_bytes.h"

namespace qen::build {

// Text list (region id) lines for sorted, distinct texts, with their text
// positions; and the matching index-data index and index-index.
struct TextList {
  Bytes id, idi, idii;
  std::vector<std::int32_t> positions;  // per text, in the order given
};
TextList BuildTextList(std::span<const std::string_view> sortedTexts);

// The same for n texts, the k-th being textAt(k). Throws BuildError for
// texts that are empty, too long, unsorted or repeated, and for a list past
// the limits of the format.
TextList BuildTextList(std::size_t n, const std::function<std::string_view(std::size_t)>& textAt);

}  // namespace qen::build

#endif  // QEN_DATABUILD_SEARCH_TEXT_LIST_WRITER_H_
