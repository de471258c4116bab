// The built-in local-authority table (see laua_table.cc).
#ifndef QEN_DECODE_LAUA_TABLE_H_
#define QEN_DECODE_LAUA_TABLE_H_

#include <cstddef>
#include <span>
#include <string_view>

namespace qen {

inline constexpr std::size_t kLauaEntries = 434;
inline constexpr std::size_t kLauaCodeWidth = 4;   // code part of an entry
inline constexpr std::size_t kLauaNameWidth = 50;  // name part, at most

// The entries in table order (without the empty entry that ends the table):
// each is a 4-character code followed by the name.
std::span<const std::string_view> lauaTable() noexcept;

}  // namespace qen

#endif  // QEN_DECODE_LAUA_TABLE_H_
