// Fixed-width record fields: left-aligned text padded with spaces, no
// terminator. These helpers move text between such fields and strings without
// ever touching a byte outside the field.
//
//   SetField(rec.Postcode, "AB1 2CD");      // "AB1 2CD " (cut at the width)
//   std::string pc = GetField(rec.Postcode);  // "AB1 2CD"
#ifndef QEN_TEXT_FIELDS_H_
#define QEN_TEXT_FIELDS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qen {

// Copies text into the field, cut at the field width, and fills the rest of
// the field with spaces. Text stops at an embedded NUL.
inline void SetField(std::span<char> field, std::string_view text) noexcept {
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  const std::size_t n = std::min(field.size(), text.size());
  std::copy_n(text.data(), n, field.data());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), ' ');
}
template <std::size_t N>
inline void SetField(char (&field)[N], std::string_view text) noexcept {
  SetField(std::span<char>(field, N), text);
}

// Fills the field with spaces.
inline void ClearField(std::span<char> field) noexcept { std::fill(field.begin(), field.end(), ' '); }
template <std::size_t N>
inline void ClearField(char (&field)[N]) noexcept {
  ClearField(std::span<char>(field, N));
}

// Writes a number as decimal text into the field, left-aligned and space
// padded. A number that does not fit leaves the field all spaces and returns
// false.
inline bool SetFieldNumber(std::span<char> field, std::int64_t value) noexcept {
  char buf[24];
  std::size_t n = 0;
  const bool neg = value < 0;
  std::uint64_t v = neg ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (neg) buf[n++] = '-';
  if (n > field.size()) {
    ClearField(field);
    return false;
  }
  std::reverse(buf, buf + n);
  SetField(field, std::string_view(buf, n));
  return true;
}
template <std::size_t N>
inline bool SetFieldNumber(char (&field)[N], std::int64_t value) noexcept {
  return SetFieldNumber(std::span<char>(field, N), value);
}

// The text of a field as a work string: up to the first NUL within the field,
// trailing spaces removed (the usual way a field is read).
inline std::string GetField(std::span<const char> field) {
  std::size_t n = 0;
  while (n < field.size() && field[n] != '\0') ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  return std::string(field.data(), n);
}
template <std::size_t N>
inline std::string GetField(const char (&field)[N]) {
  return GetField(std::span<const char>(field, N));
}

// As GetField, with leading spaces removed as well.
inline std::string GetFieldTrimmed(std::span<const char> field) {
  std::string s = GetField(field);
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}
template <std::size_t N>
inline std::string GetFieldTrimmed(const char (&field)[N]) {
  return GetFieldTrimmed(std::span<const char>(field, N));
}

// Reads a field into a zero-terminated buffer at least one byte longer than
// the field, trailing spaces removed. Returns the text length.
template <std::size_t M, std::size_t N>
inline std::size_t GetField(char (&dst)[M], const char (&field)[N]) noexcept {
  static_assert(M > N, "the buffer needs room for the field and a terminator");
  std::size_t n = 0;
  while (n < N && field[n] != '\0') {
    dst[n] = field[n];
    ++n;
  }
  while (n > 0 && dst[n - 1] == ' ') --n;
  dst[n] = '\0';
  return n;
}

}  // namespace qen

#endif  // QEN_TEXT_FIELDS_H_
