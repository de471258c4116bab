// String helpers: trimming, padding, case, clean-up, house numbers and
// display capitalisation.
#include "text/strutil.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qen {

// ---- Bounded copies -------------------------------------------------------------

std::size_t BoundedLength(const char* s, std::size_t max) noexcept {
  if (s == nullptr) return 0;
  std::size_t n = 0;
  while (n < max && s[n] != '\0') ++n;
  return n;
}

std::size_t CopyText(char* dst, std::size_t dstSize, std::string_view src) noexcept {
  if (dst == nullptr || dstSize == 0) return 0;
  std::size_t n = 0;
  while (n < src.size() && n + 1 < dstSize && src[n] != '\0') {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = '\0';
  return n;
}

// ---- Trimming, padding, case --------------------------------------------------

char* RTrim(char* s) noexcept {
  if (s == nullptr) return s;
  std::size_t n = std::strlen(s);
  while (n > 0 && s[n - 1] == ' ') --n;
  s[n] = '\0';
  return s;
}

char* LTrim(char* s) noexcept {
  if (s == nullptr) return s;
  std::size_t lead = 0;
  while (s[lead] == ' ') ++lead;
  if (lead > 0) std::memmove(s, s + lead, std::strlen(s + lead) + 1);
  return s;
}

char* Trim(char* s) noexcept { return LTrim(RTrim(s)); }

char* Pad(char* s, std::size_t sz) noexcept {
  if (s == nullptr) return s;
  std::size_t i = 0;
  while (i < sz && s[i] != '\0') ++i;
  for (; i < sz; ++i) s[i] = ' ';
  return s;
}

char* ToUpper(char* s) noexcept {
  if (s == nullptr) return s;
  for (char* p = s; *p != '\0'; ++p) *p = UpperChar(*p);
  return s;
}

char* RemoveSpaces(char* s) noexcept {
  if (s == nullptr) return s;
  char* w = s;
  for (const char* r = s; *r != '\0'; ++r)
    if (*r != ' ') *w++ = *r;
  *w = '\0';
  return s;
}

char* RemovePunctuation(char* s) noexcept {
  if (s == nullptr) return s;
  for (char* p = s; *p != '\0'; ++p)
    if (!IsLetter(*p) && !IsDigit(*p)) *p = ' ';
  return s;
}

char* CleanupAll(char* s) noexcept {
  if (s == nullptr) return s;
  char* w = s;
  int spaces = 0;
  for (const char* r = s; *r != '\0'; ++r) {
    const char c = *r;
    if (IsLetter(c) || IsDigit(c)) {
      *w++ = UpperChar(c);
      spaces = 0;
    } else if (c == ' ') {
      if (spaces == 0) *w++ = ' ';
      spaces = 1;
    }
    // Anything else is dropped and leaves a run of spaces open.
  }
  *w = '\0';
  return s;
}

// ---- House numbers ------------------------------------------------------------

namespace {

constexpr bool IsRangeChar(char c) noexcept { return c == '-' || c == ',' || c == '/' || c == ':'; }
constexpr bool EndsAlphaSuffix(char c) noexcept {
  return c == '\0' || c == ' ' || c == '-' || c == ',' || c == '/';
}
bool IsOrdinalSuffix(const char* p) noexcept {
  // p[0] is a letter, so p[1] may be read.
  return std::strncmp(p, "ST", 2) == 0 || std::strncmp(p, "ND", 2) == 0 || std::strncmp(p, "RD", 2) == 0 ||
         std::strncmp(p, "TH", 2) == 0;
}

// The number text taken off the front of a building text.
struct NumberText {
  std::array<char, kMaxWorkText + 1> text{};
  std::size_t len = 0;
  void push(char c) noexcept {
    if (len < kMaxWorkText) text[len++] = c;
  }
  void clear() noexcept { len = 0; }
  std::string_view view() const noexcept { return {text.data(), len}; }
};

// Splits the number off w (a terminated copy with at least two zero bytes
// after the text; taken characters are blanked). Returns false for an ordinal.
bool SplitLeadingNumber(char* w, NumberText& num, houseNumberType& type) noexcept {
  num.clear();
  if (!IsDigit(w[0])) {
    type = noHouseNumber;
    return true;
  }
  type = houseNumberIsDigit;
  std::size_t i = 0;
  while (IsDigit(w[i]) || IsRangeChar(w[i])) {
    if (!IsDigit(w[i])) type = houseNumberIsRange;
    num.push(w[i]);
    w[i] = ' ';
    const char n = w[i + 1];
    if (IsLetter(n) && EndsAlphaSuffix(w[i + 2])) {
      num.push(n);
      w[i + 1] = ' ';
      if (type != houseNumberIsRange) type = houseNumberIsAlpha;
      i += 2;
    } else if (IsLetter(n) && IsOrdinalSuffix(&w[i + 1])) {
      num.clear();
      return false;
    } else if (IsLetter(n)) {
      if (type != houseNumberIsRange) type = houseNumberIsAlpha;
      break;  // the scan ends at the letter; its word stays in the rest
    } else {
      i += 1;
    }
  }
  return true;
}

using WorkText = std::array<char, kMaxWorkText + 3>;

WorkText CopyWork(std::string_view str) noexcept {
  WorkText w{};
  CopyText(w.data(), kMaxWorkText + 1, str);
  return w;
}

}  // namespace

char* GetLeadingNumber(char* num, std::size_t numSize, char* rest, std::size_t restSize, const char* str,
                       houseNumberType* numType) noexcept {
  WorkText w = CopyWork(std::string_view(str ? str : "", BoundedLength(str, kMaxWorkText)));
  NumberText n;
  houseNumberType type = noHouseNumber;
  const bool ok = SplitLeadingNumber(w.data(), n, type);
  if (numType != nullptr) *numType = type;
  CopyText(num, numSize, n.view());
  if (!ok) return nullptr;
  if (type != noHouseNumber) Trim(w.data());
  CopyText(rest, restSize, std::string_view(w.data()));
  return num;
}

LeadingNumber GetLeadingNumber(std::string_view str) {
  WorkText w = CopyWork(str);
  NumberText n;
  LeadingNumber out;
  if (!SplitLeadingNumber(w.data(), n, out.type)) {
    out.ordinal = true;
    out.rest.assign(str.substr(0, std::min(str.size(), kMaxWorkText)));
    return out;
  }
  out.num.assign(n.view());
  if (out.type != noHouseNumber) Trim(w.data());
  out.rest = w.data();
  return out;
}

// ---- Display case ---------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 10> kSmallWords = {" OF ", " AND ", " ON ",   " OR ",   " IN ",
                                                          " BY ", " LE ",  " UPON ", " OVER ", " THE "};

bool StartsWith(const char* s, std::string_view prefix) noexcept {
  return std::strncmp(s, prefix.data(), prefix.size()) == 0;
}

// Replaces the first occurrence of find (same length as repl) in s.
bool ReplaceFirst(char* s, std::string_view find, std::string_view repl) noexcept {
  char* p = std::strstr(s, find.data());
  if (p == nullptr) return false;
  std::memcpy(p, repl.data(), std::min(find.size(), repl.size()));
  return true;
}

// True when s holds a capital followed by a small letter that one of the
// fixes of adjustForSpecials starts from: Pl, Ll, Vi, Ii, Iv, Ix, Xi, Tv, Uk
// or Gb.
bool HasFixPair(const char* s) noexcept {
  for (; s[0] != '\0'; ++s) {
    const char next = s[1];
    switch (s[0]) {
      case 'P':
      case 'L':
        if (next == 'l') return true;
        break;
      case 'V':
      case 'X':
        if (next == 'i') return true;
        break;
      case 'I':
        if (next == 'i' || next == 'v' || next == 'x') return true;
        break;
      case 'T':
        if (next == 'v') return true;
        break;
      case 'U':
        if (next == 'k') return true;
        break;
      case 'G':
        if (next == 'b') return true;
        break;
      default: break;
    }
  }
  return false;
}

// The first letters after the space of the small words.
constexpr bool MayStartSmallWord(char c) noexcept {
  return c == 'O' || c == 'A' || c == 'I' || c == 'B' || c == 'L' || c == 'U' || c == 'T';
}

}  // namespace

void adjustForSpecials(char* temp) noexcept {
  if (temp == nullptr) return;
  const char first = temp[0];
  if (first != 'P' && first != 'D' && first != 'B' && first != 'T') {
    // None of the prefix fixes can apply.
  } else if (StartsWith(temp, "Po Box")) {
    temp[1] = 'O';
  } else if (StartsWith(temp, "Diy ")) {
    std::memcpy(temp, "DIY", 3);
  } else if (StartsWith(temp, "Bfpo")) {
    std::memcpy(temp, "BFPO", 4);
  } else if (StartsWith(temp, "Tsb ")) {
    std::memcpy(temp, "TSB", 3);
  } else if (StartsWith(temp, "Bbc ") || std::strcmp(temp, "Bbc") == 0) {
    std::memcpy(temp, "BBC", 3);
  }

  // Every fix below needs one of these letter pairs, and no fix makes one:
  // without them the text stays as it is.
  if (!HasFixPair(temp)) return;

  if (std::strstr(temp, "Uk") != nullptr && !ReplaceFirst(temp, " Uk ", " UK "))
    ReplaceFirst(temp, "(Uk)", "(UK)");
  if (std::strstr(temp, "Gb") != nullptr && !ReplaceFirst(temp, " Gb ", " GB "))
    ReplaceFirst(temp, "(Gb)", "(GB)");

  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kFixes = {{
      {" Plc", " PLC"},
      {" Llp", " LLP"},
      {" Viii", " VIII"},
      {" Vii", " VII"},
      {" Iii", " III"},
      {" Vi ", " VI "},
      {" Iv ", " IV "},
      {" Ix ", " IX "},
      {" Xi ", " XI "},
      {" Xii ", " XII "},
      {" Iii", " III"},  // a second occurrence
      {" Ii", " II"},
  }};
  for (const auto& [find, repl] : kFixes) ReplaceFirst(temp, find, repl);

  if (std::strstr(temp, "Tv") != nullptr && !ReplaceFirst(temp, " Tv", " TV"))
    ReplaceFirst(temp, "Tv ", "TV ");
}

char* Capitalise(char* s, std::size_t size) noexcept {
  if (s == nullptr) return s;
  size = std::min(size, kMaxWorkText);
  const std::size_t len = BoundedLength(s, size);
  if (len == 0) {
    // Nothing to give case to: the field is only NUL-filled.
    if (size != 0) std::memset(s, 0, size);
    return s;
  }
  // Two spare zero bytes past the text's terminator: look-ahead never leaves
  // the buffer, and nothing reads beyond them.
  std::array<char, kMaxWorkText + 3> w;
  std::memcpy(w.data(), s, len);
  w[len] = w[len + 1] = w[len + 2] = '\0';

  bool capNext = true;
  for (std::size_t i = 0; i < size && w[i] != '\0'; ++i) {
    const char c = w[i];
    if (IsLetter(c)) {
      if (capNext) {
        w[i] = UpperChar(c);
        capNext = false;
      } else if (!(i >= 2 && w[i - 2] == 'M' && w[i - 1] == 'c')) {
        w[i] = LowerChar(c);
      }
    } else if (IsDigit(c)) {
      capNext = false;
    } else if (c == ' ') {
      bool small = false;
      if (i + 5 < size && MayStartSmallWord(w[i + 1])) {
        for (std::string_view word : kSmallWords) {
          if (StartsWith(&w[i], word)) {
            small = true;
            for (std::size_t k = i + 1; k + 1 < i + word.size(); ++k) w[k] = LowerChar(w[k]);
            break;
          }
        }
      }
      capNext = small ? (i == 0 || IsDigit(w[i - 1])) : true;
    } else if (c == '\'') {
      capNext = !(w[i + 1] == 'S' || (w[i + 1] != '\0' && w[i + 2] == 's'));
    } else if (c == '-') {
      capNext = std::strchr(&w[i + 1], '-') == nullptr;
    } else if (c == ',' || c == '.' || c == '/') {
      capNext = true;
    }
  }

  adjustForSpecials(w.data());
  // Copy back the field; after an early end the rest of the field is NUL-filled.
  std::size_t n = std::strlen(w.data());
  std::memcpy(s, w.data(), std::min(n, size));
  if (n < size) std::memset(s + n, 0, size - n);
  return s;
}

// ---- std::string overloads ------------------------------------------------------

std::string_view RTrimView(std::string_view s) noexcept {
  const std::size_t last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

std::string_view TrimView(std::string_view s) noexcept {
  s = RTrimView(s);
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

std::string& RTrim(std::string& s) {
  s.resize(RTrimView(s).size());
  return s;
}

std::string& LTrim(std::string& s) {
  const std::size_t first = s.find_first_not_of(' ');
  s.erase(0, first == std::string::npos ? s.size() : first);
  return s;
}

std::string& Trim(std::string& s) { return LTrim(RTrim(s)); }

std::string& ToUpper(std::string& s) {
  for (char& c : s) c = UpperChar(c);
  return s;
}

std::string& RemoveSpaces(std::string& s) {
  std::erase(s, ' ');
  return s;
}

std::string& RemovePunctuation(std::string& s) {
  for (char& c : s)
    if (!IsLetter(c) && !IsDigit(c)) c = ' ';
  return s;
}

std::string& CleanupAll(std::string& s) {
  std::string out;
  out.reserve(s.size());
  bool inSpaces = false;
  for (char c : s) {
    if (IsLetter(c) || IsDigit(c)) {
      out.push_back(UpperChar(c));
      inSpaces = false;
    } else if (c == ' ') {
      if (!inSpaces) out.push_back(' ');
      inSpaces = true;
    }
  }
  s = std::move(out);
  return s;
}

std::string& Capitalise(std::string& s) {
  Capitalise(s.data(), s.size());
  return s;
}

std::string PadCopy(std::string_view s, std::size_t sz) {
  std::string out(s.substr(0, std::min(s.size(), sz)));
  out.resize(sz, ' ');
  return out;
}

}  // namespace qen
