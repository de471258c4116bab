/*
 * Converts text between modified UTF-8 and one byte per character, each direction in a single pass
 * into the caller's buffer. The two functions share no state and allocate nothing. Both keep one
 * byte of the output back for the terminator.
 */
#include "binding/java_text.h"

#include <cstdint>

namespace qen {
namespace {

constexpr char kUnmappable = '?';

constexpr bool IsContinuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

}  // namespace

std::size_t FromModifiedUtf8(const char* in, char* out, std::size_t outSize) noexcept {
  if (out == nullptr || outSize == 0) return 0;
  std::size_t n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(in != nullptr ? in : "");
  while (*p != 0 && n + 1 < outSize) {
    std::uint32_t code = 0;
    if (*p < 0x80) {
      code = *p++;
    } else if ((*p & 0xE0) == 0xC0 && IsContinuation(p[1])) {
      // C3 A9 gives (3 << 6) | 0x29 = 0xE9. A terminator fails IsContinuation, so a cut-off
      // sequence never reads past it.
      code = (static_cast<std::uint32_t>(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
      p += 2;
    } else if ((*p & 0xF0) == 0xE0 && IsContinuation(p[1]) && IsContinuation(p[2])) {
      // A supplementary character arrives as two surrogates of three bytes each, so it becomes two
      // "?".
      code = (static_cast<std::uint32_t>(p[0] & 0x0F) << 12) |
             (static_cast<std::uint32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      p += 3;
    } else {
      // A malformed sequence: its lead byte stands for one unknown character
      // (a continuation byte is never skipped past the terminator).
      code = 0xFFFD;
      ++p;
      while (*p != 0 && IsContinuation(*p)) ++p;
    }
    // C0 80 decodes to 0 here.
    if (code == 0) break;  // an encoded U+0000 ends the text
    out[n++] = code <= 0xFF ? static_cast<char>(code) : kUnmappable;
  }
  out[n] = '\0';
  return n;
}

std::size_t ToModifiedUtf8(std::string_view in, char* out, std::size_t outSize) noexcept {
  if (out == nullptr || outSize == 0) return 0;
  std::size_t n = 0;
  for (const char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0) break;
    if (c < 0x80) {
      if (n + 1 >= outSize) break;
      out[n++] = static_cast<char>(c);
    } else {
      // Needs room for both bytes and the terminator: with outSize 3, a pair fits at n = 0 but not
      // at n = 1.
      if (n + 2 >= outSize) break;
      out[n++] = static_cast<char>(0xC0 | (c >> 6));
      out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out[n] = '\0';
  return n;
}

}  // namespace qen
