// Readers of the item stream, array items and variable-length numbers.
//
// Choices for input that well-formed data never holds:
//   - "*" not followed by two hexadecimal digits, and "=" at the end of the
//     text or followed by a character whose code is below 44, end the item
//     like "~" (no empty items follow); only the "*" or "=" is consumed.
//   - "=" k takes the code of k as an unsigned byte, so k >= 128 gives a
//     count of 84 to 211 rather than a negative one.
//   - An item that meets the end of the text before any separator holds the
//     characters read so far; the position is left on the end of the text,
//     so every later item reads as empty.
//   - In an array item, a code cut short by the end of the item ("," ":" "?"
//     "(" ")" or "-" as the last character, "-" "," with nothing after it) is
//     dropped: the remaining entries are filled from the code before it.
//     Numbers in array items wrap modulo 2^32; a repeat count never writes
//     beyond the entries asked for.
#include "decode/item_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qen {
namespace {

namespace fmt = item_format;

std::optional<unsigned> HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return std::nullopt;
}

// Reads the separator at p (which must be a separator character) and returns
// its count; p is moved past the characters it takes.
std::uint16_t TakeSeparator(const char*& p, const char* end) {
  const char c = *p;
  if (c == fmt::kSepOne) {  // the common one
    ++p;
    return fmt::kSepOneCount;
  }
  const auto left = static_cast<std::size_t>(end - p);
  if (c == fmt::kSepHex) {
    if (left > fmt::kSepHexDigits) {
      const auto hi = HexValue(p[1]);
      const auto lo = HexValue(p[2]);
      if (hi && lo) {
        p += 1 + fmt::kSepHexDigits;
        return static_cast<std::uint16_t>(*hi * 16 + *lo);
      }
    }
    ++p;
    return fmt::kSepOneCount;
  }
  if (c == fmt::kSepCode) {
    if (left > 1) {
      const int k = static_cast<unsigned char>(p[1]);
      if (k >= fmt::kSepCodeBias) {
        p += 2;
        return static_cast<std::uint16_t>(k - fmt::kSepCodeBias);
      }
    }
    ++p;
    return fmt::kSepOneCount;
  }
  ++p;
  return fmt::SingleSeparatorCount(c);
}

// How the item readers treat each character.
enum CharClass : std::uint8_t {
  kOrdinary = 0,   // part of the item
  kDropped = 1,    // line feed, carriage return: skipped inside items
  kSeparator = 2,  // ends the item (and may owe empty items)
  kEnd = 3,        // the zero byte: the text ends
};

constexpr std::array<std::uint8_t, 256> kCharClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    if (ch == fmt::kTerminator) {
      t[static_cast<std::size_t>(c)] = kEnd;
    } else if (fmt::IsSeparatorChar(ch)) {
      t[static_cast<std::size_t>(c)] = kSeparator;
    } else if (ch == fmt::kLineFeed || ch == fmt::kCarriageReturn) {
      t[static_cast<std::size_t>(c)] = kDropped;
    }
  }
  return t;
}();

std::uint8_t ClassOf(char c) { return kCharClass[static_cast<unsigned char>(c)]; }

// The first character at or after p (before end) whose class is above
// `highest`; four at a time while they last.
template <std::uint8_t highest>
const char* ScanPast(const char* p, const char* end) {
  while (end - p >= 4 && ClassOf(p[0]) <= highest && ClassOf(p[1]) <= highest && ClassOf(p[2]) <= highest &&
         ClassOf(p[3]) <= highest) {
    p += 4;
  }
  while (p != end && ClassOf(*p) <= highest) ++p;
  return p;
}

#if defined(__SSE2__)
constexpr std::ptrdiff_t kChunk = 16;

// Bit i set when character i of the 16 at p is not part of an item's text
// (a separator, a line feed or carriage return, the zero byte).
unsigned BreakMask(const char* p) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto eq = [&](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
  const __m128i m = _mm_or_si128(
      _mm_or_si128(_mm_or_si128(eq(fmt::kSepOne), eq(fmt::kSepTwo)), _mm_or_si128(eq(fmt::kSepThree), eq(fmt::kSepHex))),
      _mm_or_si128(_mm_or_si128(eq(fmt::kSepCode), eq(fmt::kSepMax)),
                   _mm_or_si128(_mm_or_si128(eq(fmt::kLineFeed), eq(fmt::kCarriageReturn)), eq(fmt::kTerminator))));
  return static_cast<unsigned>(_mm_movemask_epi8(m));
}
#endif

// Reads the next item, handing each run of stored characters to
// `put(first, count)`.
template <class Put>
void ReadItem(ItemCursor& cur, Put&& put) {
  if (cur.seps != 0) {
    --cur.seps;
    return;
  }
  const char* p = cur.pos;
  const char* const end = cur.end;
  if (p == nullptr) return;
  for (;;) {
    const char* const run = p;
    p = FindItemBreak(p, end);
    if (p != run) put(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    const std::uint8_t cls = ClassOf(*p);
    if (cls == kEnd) break;
    if (cls == kDropped) {
      ++p;
      continue;
    }
    const std::uint16_t count = TakeSeparator(p, end);
    if (count == 0) continue;  // "*00" and "=," end nothing
    cur.seps = static_cast<std::uint16_t>(count - 1);
    cur.pos = p;
    return;
  }
  cur.pos = p;  // the text ended before a separator
}

// Wrapping arithmetic on 32-bit values.
std::uint32_t Wrap(std::int64_t x) { return static_cast<std::uint32_t>(x); }

// Reads decimal digits from s at i (moving i past them), wrapping modulo 2^32.
std::uint32_t TakeDigits(std::string_view s, std::size_t& i) {
  std::uint32_t n = 0;
  while (i < s.size() && fmt::IsDigit(s[i])) {
    n = n * 10u + static_cast<std::uint32_t>(s[i] - '0');
    ++i;
  }
  return n;
}

// Reads a decimal repeat count from s at i, saturating at `cap`.
std::size_t TakeCount(std::string_view s, std::size_t& i, std::size_t cap) {
  std::size_t n = 0;
  while (i < s.size() && fmt::IsDigit(s[i])) {
    n = std::min(cap, n * 10 + static_cast<std::size_t>(s[i] - '0'));
    ++i;
  }
  return n;
}

// Repeat counts saturate here: no array has this many entries.
constexpr std::size_t kMaxRunCount = 1u << 20;

int SignedCode(char c) { return static_cast<signed char>(c); }

// Reads the code at s[i] into d (the value in force is d on entry). Returns
// false when the code is cut short by the end of the item.
bool TakeCode(std::string_view s, std::size_t& i, std::uint32_t& d) {
  const std::size_t left = s.size() - i;
  const char c = s[i];
  if (fmt::IsLetter(c)) {
    // The common code: a bare letter (no letter leads a longer code).
    d = Wrap(SignedCode(c) - fmt::kLetterBase);
    ++i;
    return true;
  }
  if (const fmt::PairCode* pc = fmt::FindPairCode(c)) {
    if (left < 2) return false;
    d = Wrap(static_cast<std::int64_t>(pc->sign) * SignedCode(s[i + 1]) + pc->bias);
    i += 2;
    return true;
  }
  if (c == fmt::kCodePlus) {
    ++i;
    d = TakeDigits(s, i) + static_cast<std::uint32_t>(fmt::kPlusBias);
    return true;
  }
  if (c == fmt::kCodeMinus) {
    if (left < 2) return false;
    const char n = s[i + 1];
    if (fmt::IsDigit(n)) {
      ++i;
      d = 0u - (TakeDigits(s, i) + static_cast<std::uint32_t>(fmt::kMinusDigitsBias));
      return true;
    }
    if (fmt::IsLetter(n)) {
      d = Wrap(fmt::kLetterBase - SignedCode(n));
      i += 2;
      return true;
    }
    if (const fmt::MinusPairCode* mp = fmt::FindMinusPairCode(n)) {
      if (left < 3) return false;
      d = Wrap(-(static_cast<std::int64_t>(SignedCode(s[i + 2])) + mp->bias));
      i += 3;
      return true;
    }
    d = 0u - d;
    i += 2;
    return true;
  }
  d = Wrap(SignedCode(c) - fmt::kLetterBase);
  ++i;
  return true;
}

}  // namespace

const char* FindItemBreak(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= kChunk) {
    if (const unsigned mask = BreakMask(p)) return p + __builtin_ctz(mask);
    p += kChunk;
  }
#endif
  return ScanPast<kOrdinary>(p, end);
}

std::string_view ReadString(std::span<char> dest, std::size_t size, ItemCursor& cur) {
  if (dest.data() == nullptr) {
    cur.seps = 0;
    return {};
  }
  if (dest.empty()) {
    SkipItem(cur);
    return {};
  }
  const std::size_t cap = std::min(size, dest.size() - 1);
  char* const out = dest.data();
  std::size_t stored = 0;
  if (cur.seps != 0) {
    --cur.seps;
  } else if (const char* p = cur.pos; p != nullptr) {
    // ReadItem with the copy folded into the scan (items are short).
    const char* const end = cur.end;
    for (;;) {
      if (p == end) break;
      const char c = *p;
      const std::uint8_t cls = ClassOf(c);
      if (cls == kOrdinary) {
        if (stored < cap) out[stored++] = c;
        ++p;
        continue;
      }
      if (cls == kEnd) break;
      if (cls == kDropped) {
        ++p;
        continue;
      }
      const std::uint16_t count = TakeSeparator(p, end);
      if (count == 0) continue;  // "*00" and "=," end nothing
      cur.seps = static_cast<std::uint16_t>(count - 1);
      break;
    }
    cur.pos = p;
  }
  out[stored] = fmt::kTerminator;
  return {out, stored};
}

std::string_view ReadItemText(std::span<char> area, std::size_t size, ItemCursor& cur) {
  if (area.data() == nullptr) {
    cur.seps = 0;
    return {};
  }
  if (area.empty()) {
    SkipItem(cur);
    return {};
  }
  const std::size_t cap = std::min(size, area.size() - 1);
  if (cur.seps != 0) {
    --cur.seps;
    return {};
  }
  const char* p = cur.pos;
  if (p == nullptr) return {};
  const char* const end = cur.end;
  const char* const first = p;
  p = FindItemBreak(p, end);
  const std::string_view run(first, static_cast<std::size_t>(p - first));
  if (p == end || ClassOf(*p) == kEnd) {
    cur.pos = p;  // the text ended before a separator
    return run.substr(0, cap);
  }
  if (ClassOf(*p) == kSeparator) {
    const char* q = p;
    const std::uint16_t count = TakeSeparator(q, end);
    if (count != 0) {
      cur.seps = static_cast<std::uint16_t>(count - 1);
      cur.pos = q;
      return run.substr(0, cap);
    }
  }
  // A dropped character or a separator that ends nothing: read it the
  // general way.
  return ReadString(area, size, cur);
}

std::string_view ReadString(std::span<char> dest, ItemCursor& cur) {
  return ReadString(dest, dest.empty() ? 0 : dest.size() - 1, cur);
}

std::size_t ScanItems(ItemCursor& cur, std::span<ItemSpan> out) {
  std::size_t k = 0;
  const char* const end = cur.end;
  const char* p = cur.pos;
#if defined(__SSE2__)
  const char* base = nullptr;  // the 16 characters whose breaks are in `mask`
  unsigned mask = 0;
#endif
  while (k < out.size()) {
    if (cur.seps != 0) {
      --cur.seps;
      out[k++] = ItemSpan{p, 0};
      continue;
    }
    if (p == nullptr) break;
    const char* q = nullptr;
#if defined(__SSE2__)
    if (base == nullptr || p - base >= kChunk) {
      if (end - p >= kChunk) {
        base = p;
        mask = BreakMask(p);
      } else {
        base = nullptr;
      }
    }
    if (base != nullptr) {
      const unsigned m = mask >> static_cast<unsigned>(p - base);
      q = m != 0 ? p + __builtin_ctz(m) : FindItemBreak(base + kChunk, end);
    }
#endif
    if (q == nullptr) q = FindItemBreak(p, end);
    if (q == end) break;
    const std::uint16_t owed = PlainSeparatorOwes(*q);
    if (owed == kNotPlainSeparator) break;
    out[k++] = ItemSpan{p, static_cast<std::uint32_t>(q - p)};
    p = q + 1;
    cur.pos = p;
    cur.seps = owed;
  }
  return k;
}

void SkipItem(ItemCursor& cur) { SkipItems(cur, 1); }

void SkipItems(ItemCursor& cur, std::size_t n) {
  // ReadItem n times, with nothing stored.
  const char* const end = cur.end;
  // Owed empty items are taken in one step.
  const auto takeOwed = [&] {
    const std::size_t k = std::min<std::size_t>(cur.seps, n);
    cur.seps = static_cast<std::uint16_t>(cur.seps - k);
    n -= k;
  };
  takeOwed();
  if (n == 0) return;
  const char* p = cur.pos;
  if (p == nullptr) return;  // every item reads as empty
  for (;;) {
    const char* q = nullptr;
#if defined(__SSE2__)
    if (end - p >= kChunk) {
      // Plain "~" separators (the usual ones) are counted off within the
      // chunk; any other break is taken the general way below.
      unsigned mask = BreakMask(p);
      while (mask != 0 && p[__builtin_ctz(mask)] == fmt::kSepOne) {
        if (--n == 0) {
          cur.pos = p + __builtin_ctz(mask) + 1;
          return;
        }
        mask &= mask - 1;
      }
      if (mask == 0) {
        p += kChunk;
        continue;
      }
      q = p + __builtin_ctz(mask);
    }
#endif
    if (q == nullptr) q = ScanPast<kOrdinary>(p, end);
    if (q == end || ClassOf(*q) == kEnd) {
      // The text has ended: this item and every later one are empty.
      cur.pos = q;
      return;
    }
    if (ClassOf(*q) == kDropped) {
      p = q + 1;
      continue;
    }
    const std::uint16_t count = TakeSeparator(q, end);
    p = q;
    if (count == 0) continue;  // "*00" and "=," end nothing
    cur.seps = static_cast<std::uint16_t>(count - 1);
    --n;
    takeOwed();
    if (n == 0) {
      cur.pos = p;
      return;
    }
  }
}

std::int32_t ReadNum(ItemCursor& cur) {
  std::array<char, fmt::kNumberItemChars + 1> area{};
  const std::string_view s = ReadString(area, cur);
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t n = 0;
  for (; i < s.size() && fmt::IsDigit(s[i]); ++i) {
    n = std::min(kMax + 1, n * 10 + (s[i] - '0'));
  }
  if (negative) return static_cast<std::int32_t>(-n);
  return static_cast<std::int32_t>(std::min(kMax, n));
}

namespace {

// Entries n .. n + count - 1 of a run of one code: the value d itself
// (zero-based) or the running value stepped by d (relative).
template <bool Relative>
void StoreRun(std::int32_t* out, std::size_t count, std::uint32_t& v, std::uint32_t d) {
  if constexpr (Relative) {
    for (std::size_t k = 0; k < count; ++k) {
      v += d;
      out[k] = static_cast<std::int32_t>(v);
    }
  } else {
    v = d;
    std::fill_n(out, count, static_cast<std::int32_t>(d));
  }
}

// Reads entries of an array item from `st` on: the rest of a run first, then
// code after code, then the fill that repeats the last code once the item
// is used up. Writes exactly `count` entries and leaves `st` before the next.
template <bool Relative>
void DecodeFrom(std::string_view item, NumArrayState& st, std::int32_t* out, std::size_t count) {
  std::uint32_t v = st.v;
  std::uint32_t d = st.d;
  std::int32_t* const outEnd = out + count;
  if (st.rem != 0) {
    const std::size_t k = std::min<std::size_t>(st.rem, count);
    StoreRun<Relative>(out, k, v, d);
    out += k;
    st.rem -= static_cast<std::uint32_t>(k);
  }
  const char* const text = item.data();
  const char* p = text + std::min<std::size_t>(st.at, item.size());
  const char* const end = text + item.size();
  while (p != end && out != outEnd) {
    const auto c = static_cast<unsigned char>(*p);
    if (static_cast<unsigned>((c | 0x20) - 'a') < 26u) {
      // The common code: a bare letter (no letter leads a longer code).
      d = Wrap(SignedCode(static_cast<char>(c)) - fmt::kLetterBase);
      ++p;
    } else {
      std::size_t at = static_cast<std::size_t>(p - text);
      std::uint32_t code = d;  // a copy: d itself stays in a register
      if (!TakeCode(item, at, code)) break;
      d = code;
      p = text + at;
    }
    if constexpr (Relative) d -= static_cast<std::uint32_t>(fmt::kRelativeBias);
    if (p != end && *p == fmt::kRepeatMark) ++p;
    if (p != end && fmt::IsDigit(*p)) {
      // A repeat count: the code gives this many entries (at least one);
      // what does not fit here is owed to the next entries.
      std::size_t at = static_cast<std::size_t>(p - text);
      const std::size_t left = static_cast<std::size_t>(outEnd - out);
      const std::size_t total = std::max<std::size_t>(TakeCount(item, at, kMaxRunCount), 1);
      const std::size_t run = std::min(total, left);
      p = text + at;
      StoreRun<Relative>(out, run, v, d);
      out += run;
      st.rem = static_cast<std::uint32_t>(total - run);
    } else {
      v = Relative ? v + d : d;
      *out++ = static_cast<std::int32_t>(v);
    }
  }
  // Entries left over repeat the last code.
  StoreRun<Relative>(out, static_cast<std::size_t>(outEnd - out), v, d);
  st.at = static_cast<std::uint32_t>(p - text);
  st.v = v;
  st.d = d;
}

}  // namespace

NumArrayState StartNumArray(std::string_view item) {
  std::size_t i = 0;
  NumArrayState st;
  st.v = TakeDigits(item, i);
  st.at = static_cast<std::uint32_t>(i);
  return st;
}

void DecodeNumArrayFrom(std::string_view item, baseType bType, NumArrayState& st,
                        std::span<std::int32_t> out) {
  if (bType == baseType::relative) {
    DecodeFrom<true>(item, st, out.data(), out.size());
  } else {
    DecodeFrom<false>(item, st, out.data(), out.size());
  }
}

namespace {

// Reads the next item; true (with its text in `item`) when its characters
// stand together in the cursor's text.
bool TakeItemInPlace(ItemCursor& cur, std::string_view& item) {
  bool oneRun = true;
  item = {};
  ReadItem(cur, [&](const char* run, std::size_t n) {
    if (item.data() == nullptr) {
      item = std::string_view(run, n);
    } else {
      oneRun = false;
    }
  });
  item = item.substr(0, fmt::kArrayItemChars);
  return oneRun;
}

}  // namespace

std::optional<std::string_view> ArrayItemInPlace(ItemCursor cur) {
  std::string_view item;
  if (!TakeItemInPlace(cur, item)) return std::nullopt;
  return item;
}

bool TakeArrayItem(ItemCursor& cur, std::string_view& item) {
  const ItemCursor start = cur;
  if (TakeItemInPlace(cur, item)) return true;
  cur = start;
  SkipItem(cur);
  item = {};
  return false;
}

namespace {

template <bool Relative>
void DecodeEntries(std::string_view item, std::size_t limit, std::int32_t* numArray) {
  NumArrayState st = StartNumArray(item);
  numArray[0] = static_cast<std::int32_t>(st.v);
  DecodeFrom<Relative>(item, st, numArray + 1, limit - 1);
}

}  // namespace

std::size_t DecodeNumArray(std::string_view item, std::size_t nums, baseType bType,
                           std::span<std::int32_t> numArray) {
  const std::size_t limit = std::min(nums, numArray.size());
  // Entries 0 .. limit - 1 are all written below; the rest are 0.
  if (limit < numArray.size()) {
    std::memset(numArray.data() + limit, 0, (numArray.size() - limit) * sizeof(std::int32_t));
  }
  if (limit == 0) return 0;
  if (bType == baseType::relative) {
    DecodeEntries<true>(item, limit, numArray.data());
  } else {
    DecodeEntries<false>(item, limit, numArray.data());
  }
  return limit;
}

std::size_t StringToNumArray(std::size_t nums, baseType bType, std::span<std::int32_t> numArray,
                             ItemCursor& cur) {
  // An item of one run of characters (no line feed or carriage return in
  // it) is decoded where it stands, as the first kArrayItemChars
  // characters a work area would hold; any other is read into the area.
  const ItemCursor start = cur;
  std::string_view item;
  if (TakeItemInPlace(cur, item)) return DecodeNumArray(item, nums, bType, numArray);
  cur = start;
  std::array<char, fmt::kArrayItemChars + 1> area;
  return DecodeNumArray(ReadString(area, cur), nums, bType, numArray);
}

std::size_t vlNumberToLong(std::uint32_t& l, std::span<const std::uint8_t> s) {
  std::uint32_t v = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t b = s[i++];
    v = (v << fmt::kVlGroupBits) | (b & fmt::kVlGroupMask);
    if (b & fmt::kVlMarkBit) break;
  }
  l = v;
  return i;
}

std::size_t vlNumToLong(std::uint32_t& l, std::span<const std::uint8_t> s) {
  if (s.empty()) {
    l = 0;
    return 0;
  }
  std::uint32_t v = s[0] & fmt::kVlGroupMask;
  std::size_t i = 1;
  while (i < s.size() && (s[i] & fmt::kVlMarkBit)) {
    v = (v << fmt::kVlGroupBits) | (s[i] & fmt::kVlGroupMask);
    ++i;
  }
  l = v;
  return i;
}

}  // namespace qen
