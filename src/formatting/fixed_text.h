// Text held in a fixed buffer, for the formatting and comparison code.
//
// A FixedText<N> holds at most N characters and a terminator in its own
// storage. Every edit cuts its result at N characters, so the code that uses
// it can never write outside the buffer, and nothing is allocated. Text handed
// in stops at its first NUL (the text type never holds one). Reading past the
// end with operator[] gives NUL, as it would in a terminated C string.
#ifndef QEN_FORMATTING_FIXED_TEXT_H_
#define QEN_FORMATTING_FIXED_TEXT_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "text/strutil.h"

namespace qen {

template <std::size_t Capacity>
class FixedText {
 public:
  static constexpr std::size_t kCapacity = Capacity;
  static constexpr std::size_t npos = std::string_view::npos;

  FixedText() noexcept { buf_[0] = '\0'; }
  explicit FixedText(std::string_view s) noexcept {
    buf_[0] = '\0';
    assign(s);
  }

  std::string_view view() const noexcept { return {buf_, len_}; }
  operator std::string_view() const noexcept { return view(); }
  const char* c_str() const noexcept { return buf_; }
  std::size_t size() const noexcept { return len_; }
  bool empty() const noexcept { return len_ == 0; }
  // The character at i, or NUL at and past the end.
  char operator[](std::size_t i) const noexcept { return i < len_ ? buf_[i] : '\0'; }
  char back() const noexcept { return len_ ? buf_[len_ - 1] : '\0'; }

  // Overwrites the character at i (inside the text; a NUL is not stored).
  void set(std::size_t i, char c) noexcept {
    if (i < len_ && c != '\0') buf_[i] = c;
  }

  void clear() noexcept {
    len_ = 0;
    buf_[0] = '\0';
  }
  void assign(std::string_view s) noexcept { replace(0, len_, s); }
  void append(std::string_view s) noexcept { replace(len_, 0, s); }
  void append(char c) noexcept {
    if (c != '\0' && len_ < Capacity) {
      buf_[len_++] = c;
      buf_[len_] = '\0';
    }
  }
  // Replaces count characters from pos by s (both clamped to the text); the
  // result is cut at the capacity. s may view this text itself.
  void replace(std::size_t pos, std::size_t count, std::string_view s) noexcept {
    s = s.substr(0, std::min(s.size(), s.find('\0')));
    pos = std::min(pos, len_);
    count = std::min(count, len_ - pos);
    char tmp[Capacity + 1];
    std::size_t n = 0;
    const auto put = [&](std::string_view part) {
      const std::size_t k = std::min(part.size(), Capacity - n);
      if (k != 0) std::memcpy(tmp + n, part.data(), k);
      n += k;
    };
    put(view().substr(0, pos));
    put(s);
    put(view().substr(pos + count));
    if (n != 0) std::memcpy(buf_, tmp, n);
    len_ = n;
    buf_[n] = '\0';
  }
  void erase(std::size_t pos, std::size_t count = npos) noexcept { replace(pos, count, {}); }
  // Keeps the first n characters.
  void truncate(std::size_t n) noexcept {
    if (n < len_) {
      len_ = n;
      buf_[n] = '\0';
    }
  }
  void trim() noexcept {
    const std::string_view t = TrimView(view());
    if (!t.empty() && t.size() != len_) std::memmove(buf_, t.data(), t.size());
    len_ = t.size();
    buf_[len_] = '\0';
  }
  void upper() noexcept { ToUpper(buf_); }
  void removeSpaces() noexcept {
    RemoveSpaces(buf_);
    len_ = std::strlen(buf_);
  }

  bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
  bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
  std::size_t find(std::string_view s, std::size_t from = 0) const noexcept { return view().find(s, from); }
  std::size_t find(char c, std::size_t from = 0) const noexcept { return view().find(c, from); }

  friend bool operator==(const FixedText& a, const FixedText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const FixedText& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  char buf_[Capacity + 1];
  std::size_t len_ = 0;
};

// Writes text into a terminated destination of destSize bytes, cut to fit.
// Nothing is written when destSize is 0.
inline void CopyOut(char* dest, std::size_t destSize, std::string_view text) noexcept {
  if (dest != nullptr) CopyText(dest, destSize, text);
}

}  // namespace qen

#endif  // QEN_FORMATTING_FIXED_TEXT_H_
