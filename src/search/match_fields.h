// Field access shared by the match rules and the match iteration: a record
// field as text up to its first NUL, its leading number, and the work
// buffer size, the term-type masks and a term's text, which both sides use.
#ifndef QEN_SEARCH_MATCH_FIELDS_H_
#define QEN_SEARCH_MATCH_FIELDS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "search/search_index.h"
#include "text/strutil.h"

namespace qen::match_fields {

// Work buffers: a field of up to 120 characters and room for what the
// clean-ups append.
constexpr std::size_t kWorkChars = 256;
constexpr std::int32_t kMaxNumberValue = 99999999;

constexpr std::uint32_t kTownCountyTypes = 0x380;
constexpr std::uint32_t kLocalityBits = 0x460;

// The first `width` characters of a field, up to a NUL.
constexpr std::string_view cut(std::string_view a, std::size_t width) {
  a = a.substr(0, std::min(a.size(), width));
  const std::size_t nul = a.find('\0');
  return nul == std::string_view::npos ? a : a.substr(0, nul);
}

template <std::size_t N>
constexpr std::string_view fieldOf(const char (&f)[N]) {
  return cut(std::string_view(f, N), N);
}

// The number at the start of s (after spaces), capped at kMaxNumberValue.
inline std::int32_t numberValue(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::int64_t v = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i)
    v = std::min<std::int64_t>(v * 10 + (s[i] - '0'), kMaxNumberValue);
  return static_cast<std::int32_t>(v);
}

// The text of a search term, up to its first NUL.
inline std::string_view termText(const searchContext& sc) {
  return std::string_view(sc.text.data(), BoundedLength(sc.text.data(), kTermTextChars));
}

}  // namespace qen::match_fields

#endif  // QEN_SEARCH_MATCH_FIELDS_H_
