#include "databuild/source_text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace qen::build {
namespace {

// Plain letters of U+0100 to U+017F, one per code point; '2' marks the two
// ligatures (IJ and OE), which fold to two letters.
constexpr std::string_view kLatinExtendedA =
    "AAAAAACCCCCCCCDDDDEEEEEEEEEEGGGGGGGGHHHHIIIIIIIIII22JJKKKLLLLLLLLLLNNNNNNNNNOOOOOO22"
    "RRRRRRSSSSSSSSTTTTTTUUUUUUUUUUUUWWYYYZZZZZZS";
static_assert(kLatinExtendedA.size() == 0x80);

// Plain forms of U+00C0 to U+00FF ("" where the character is not a letter).
constexpr std::array<std::string_view, 64> kLatin1Letters = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I",  "I",
    "D", "N", "O", "O", "O", "O", "O",  "",  "O", "U", "U", "U", "U", "Y", "TH", "SS",
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I",  "I",
    "D", "N", "O", "O", "O", "O", "O",  "",  "O", "U", "U", "U", "U", "Y", "TH", "Y"};

// Code points of Windows-1252 bytes 0x80 to 0x9F (0: unassigned).
constexpr std::array<uint16_t, 32> kWindows1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The plain form of a non-ASCII code point; empty when it has none.
std::string_view PlainForm(uint32_t cp) {
  if (cp >= 0xC0 && cp <= 0xFF) return kLatin1Letters[cp - 0xC0];
  if (cp >= 0x100 && cp <= 0x17F) {
    const std::size_t k = cp - 0x100;
    if (kLatinExtendedA[k] != '2') return kLatinExtendedA.substr(k, 1);
    return cp < 0x140 ? "IJ" : "OE";
  }
  switch (cp) {
    case 0xA0: return " ";  // no-break space
    case 0xB4:
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
    case 0x2032: return "'";
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2015:
    case 0x2212: return "-";
    // Welsh letters of the Latin Extended Additional block.
    case 0x1E80:
    case 0x1E81:
    case 0x1E82:
    case 0x1E83:
    case 0x1E84:
    case 0x1E85: return "W";
    case 0x1EF2:
    case 0x1EF3: return "Y";
    default: return {};
  }
}

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code point of the UTF-8 sequence at text[i] and its length; length 0
// when the bytes are not a valid sequence.
std::pair<uint32_t, std::size_t> DecodeUtf8(std::string_view text, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = b(0);
  std::size_t n = 0;
  uint32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    cp = lead & 0x07;
  } else {
    return {0, 0};
  }
  if (i + n > text.size()) return {0, 0};
  for (std::size_t k = 1; k < n; ++k) {
    if (!Continuation(b(k))) return {0, 0};
    cp = cp << 6 | (b(k) & 0x3F);
  }
  // Over-long forms and surrogates are not valid UTF-8.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return {0, 0};
  return {cp, n};
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool Digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int Number(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

std::optional<std::string> Ymd(std::string_view y, std::string_view m, std::string_view d) {
  if (y.size() != 4 || m.empty() || m.size() > 2 || d.empty() || d.size() > 2 || !Digits(y) || !Digits(m) ||
      !Digits(d))
    return std::nullopt;
  const int year = Number(y), month = Number(m), day = Number(d);
  constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1000 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return std::nullopt;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return std::nullopt;
  std::string out(y);
  if (m.size() == 1) out += '0';
  out += m;
  if (d.size() == 1) out += '0';
  out += d;
  return out;
}

}  // namespace

std::string FoldToStored(std::string_view text, bool* folded) {
  const bool ascii =
      std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {  // the usual case
    std::string out(text);
    for (char& c : out) c = Upper(c);
    return out;
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += Upper(static_cast<char>(c));
      ++i;
      continue;
    }
    auto [cp, n] = DecodeUtf8(text, i);
    if (n == 0) {  // a single Windows-1252 byte
      cp = c < 0xA0 ? kWindows1252[c - 0x80] : c;
      n = 1;
    }
    const std::string_view plain = cp ? PlainForm(cp) : std::string_view();
    if (plain.empty()) {
      out.append(text.substr(i, n));
    } else {
      out += plain;
      if (folded) *folded = true;
    }
    i += n;
  }
  return out;
}

std::optional<std::string> NormaliseDate(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::string();
  // A time of day after the date.
  if (const auto cut = text.find_first_of(" T"); cut != std::string_view::npos) text = text.substr(0, cut);
  if (text.size() == 8 && Digits(text)) return Ymd(text.substr(0, 4), text.substr(4, 2), text.substr(6, 2));
  const auto sep = text.find_first_of("-/.");
  if (sep == std::string_view::npos) return std::nullopt;
  const char s = text[sep];
  const auto sep2 = text.find(s, sep + 1);
  if (sep2 == std::string_view::npos || text.find_first_of("-/.", sep2 + 1) != std::string_view::npos)
    return std::nullopt;
  const std::string_view a = text.substr(0, sep), b = text.substr(sep + 1, sep2 - sep - 1),
                         c = text.substr(sep2 + 1);
  if (a.size() == 4) return Ymd(a, b, c);  // year first
  return Ymd(c, b, a);                     // day first, the form used in the UK
}

bool IsGssCode(std::string_view code) {
  return code.size() == 9 && code[0] >= 'A' && code[0] <= 'Z' && Digits(code.substr(1));
}

bool IsPseudoCode(std::string_view code) { return IsGssCode(code) && code.substr(1) == "99999999"; }

}  // namespace qen::build
