// Comparisons that ignore letter case.
//
// Only the ASCII letters A-Z and a-z have a case; every other byte (digits,
// punctuation, bytes of 128 and above) compares as itself. The results do not
// depend on the locale.
#ifndef QEN_TEXT_NO_CASE_H_
#define QEN_TEXT_NO_CASE_H_

#include <cstddef>
#include <string_view>

#include "text/strutil.h"

namespace qen {

// Whether a and b hold the same text, letter case ignored.
constexpr bool EqualNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

constexpr bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

constexpr bool EndsWithNoCase(std::string_view text, std::string_view suffix) noexcept {
  return text.size() >= suffix.size() && EqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// The first position at or after `from` where a non-empty pat stands in text,
// letter case ignored; npos when there is none or pat is empty.
constexpr std::size_t FindNoCase(std::string_view text, std::string_view pat, std::size_t from = 0) noexcept {
  if (pat.empty() || pat.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + pat.size() <= text.size(); ++i)
    if (EqualNoCase(text.substr(i, pat.size()), pat)) return i;
  return std::string_view::npos;
}

// Whether part stands anywhere in text, letter case ignored (an empty part
// always does).
constexpr bool ContainsNoCase(std::string_view text, std::string_view part) noexcept {
  return part.empty() || FindNoCase(text, part) != std::string_view::npos;
}

}  // namespace qen

#endif  // QEN_TEXT_NO_CASE_H_
