// Field contexts: decoding a context's values and returning them into
// record fields.
//
// Choices for input that well-formed data never holds:
//   - A count item beyond 65535 is cut to 65535; a negative one reads as 0.
//   - Every result of the similarity coding, the digits-only street form and
//     the thoroughfare expansion is cut at the context's width; a prefix and
//     suffix result is first cut at kMaxSimilarLength characters.
//   - A number in a similarity item that does not fit saturates (it then
//     takes the whole previous value).
//   - A value number the context does not have gives an empty value.
// Values are always decoded when a context is set, so returning a value
// never re-reads the text (the text of the address contexts is a per-request
// work buffer that may have been replaced since).
#include "decode/contexts.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "text/strutil.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qen {
namespace {

constexpr size_t kMaxCount = 0xFFFF;

// Spare room after the stored value: short texts are copied into it 16
// characters at a time.
constexpr size_t kCopyChunk = 16;

size_t LeadingDigits(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && IsDigit(s[n])) ++n;
  return n;
}

// The decimal number of s (digits only), saturating.
size_t DigitsValue(std::string_view s) {
  constexpr size_t kCap = 1'000'000'000;
  size_t v = 0;
  for (char ch : s) v = std::min(kCap, v * 10 + static_cast<size_t>(ch - '0'));
  return v;
}

constexpr char OtherMarker(char m) { return m == kPrefixMarker ? kSuffixMarker : kPrefixMarker; }

// Makes `area` a work area of exactly n characters; its contents are not
// kept when its size changes.
char* WorkArea(std::string& area, size_t n) {
  if (area.size() != n) area.assign(n, '\0');
  return area.data();
}

// Copies n characters unless there are none (from may then be null).
void CopyChars(char* to, const char* from, size_t n) {
  if (n != 0) std::memcpy(to, from, n);
}

// The similarity coding of GetSimilar on a value held in place: `last`
// holds `lastLen` characters and has room for at least max(lastLen, size);
// `item` lies outside it.
bool SimilarInPlace(char* last, size_t& lastLen, std::string_view item, bool sameIfNull, bool readStreet,
                    bool skipLeadingSpace, size_t size) {
  const auto assign = [&](std::string_view from) {
    const size_t n = std::min(from.size(), size);
    CopyChars(last, from.data(), n);
    lastLen = n;
  };
  if (item.empty()) {
    if (!sameIfNull) lastLen = 0;
    return false;
  }
  if (!IsDigit(item.front())) {
    if (skipLeadingSpace && item.front() == kEscapeSpace) {
      assign(item.substr(1));
      return true;
    }
    assign(item);
    return false;
  }
  const size_t digits = LeadingDigits(item);
  if (readStreet && digits == item.size()) {
    // A street keeping its name and taking a new thoroughfare number: the
    // new number, then the old value without its own leading digits.
    const size_t head = std::min(item.size(), size);
    const size_t oldDigits = LeadingDigits(std::string_view(last, lastLen));
    const size_t tail = std::min(lastLen - oldDigits, size - head);
    if (tail != 0) std::memmove(last + head, last + oldDigits, tail);
    CopyChars(last, item.data(), head);
    lastLen = head + tail;
    return false;
  }
  const char marker = digits < item.size() ? item[digits] : '\0';
  if (marker != kPrefixMarker && marker != kSuffixMarker) {
    assign(item);
    return false;
  }
  size_t prefix = 0;
  size_t suffix = 0;
  (marker == kPrefixMarker ? prefix : suffix) = DigitsValue(item.substr(0, digits));
  size_t pos = digits + 1;
  const size_t second = LeadingDigits(item.substr(pos));
  if (second > 0 && pos + second < item.size() && item[pos + second] == OtherMarker(marker)) {
    (marker == kPrefixMarker ? suffix : prefix) = DigitsValue(item.substr(pos, second));
    pos += second + 1;
  }
  // Prefix of the old value, the text, suffix of the old value, cut at the
  // similarity work area's length and at the field width. Built in place:
  // the prefix stays where it is, the suffix is moved to its place first,
  // then the text is copied in.
  const size_t limit = std::min(kMaxSimilarLength, size);
  const std::string_view text = item.substr(pos);
  const size_t pre = std::min({prefix, lastLen, limit});
  const size_t mid = std::min(text.size(), limit - pre);
  const size_t tailFrom = lastLen - std::min(suffix, lastLen);
  const size_t post = std::min(lastLen - tailFrom, limit - pre - mid);
  if (post != 0) std::memmove(last + pre + mid, last + tailFrom, post);
  CopyChars(last + pre, text.data(), mid);
  lastLen = pre + mid + post;
  return false;
}

// Appends the street value of the stored form `v` to `out`: the name
// followed by its thoroughfare type when `v` starts with a type number and
// no escape space was removed; cut at `size` characters.
void AppendStreetValue(std::string& out, std::string_view v, bool leadingSpace, size_t size) {
  const size_t start = out.size();
  if (leadingSpace || v.empty() || !IsDigit(v.front())) {
    out.append(v);
  } else {
    const size_t digits = LeadingDigits(v);
    out.append(v.substr(digits));
    out.append(ThoroughfareType(static_cast<long>(DigitsValue(v.substr(0, digits)))));
  }
  if (out.size() - start > size) out.resize(start + size);
}

// Reads the next item of at most c.size characters (through the work area
// when it does not stand together in the text).
std::string_view ReadValueItem(const PcContext& c, ItemCursor& cur) {
  char* area = WorkArea(c.currentItem, static_cast<size_t>(c.size) + 1);
  return ReadItemText(std::span<char>(area, static_cast<size_t>(c.size) + 1), c.size, cur);
}

// Appends value number i, whose stored form is `stored` and whose item
// ended at c.next (through the thoroughfare expansion for a street
// context), and returns its place in c.values. With `shareRun`, a value
// equal to the one appended last is held once (a run of equal values).
uint16_t addValue(const PcContext& c, size_t i, std::string_view stored, bool shareRun) {
  const size_t start = c.text.size();
  if (c.isStreetType) {
    AppendStreetValue(c.text, stored, c.leadingSpace, c.size);
  } else {
    c.text.append(stored);
  }
  const size_t length = c.text.size() - start;
  if (shareRun && !c.values.empty()) {
    const PcContext::ValueSpan& last = c.values.back();
    const char* const was = c.text.data() + last.offset;
    const char* const now = c.text.data() + start;
    // Values that differ mostly differ in their last character (codes,
    // numbered names): that is looked at before the whole comparison.
    if (last.length == length &&
        (length == 0 || (was[length - 1] == now[length - 1] && std::memcmp(was, now, length) == 0))) {
      c.text.resize(start);
      return static_cast<uint16_t>(c.values.size() - 1);
    }
  }
  PcContext::ValueSpan v;
  v.offset = static_cast<uint32_t>(start);
  v.length = static_cast<uint32_t>(length);
  v.storedOffset = v.offset;
  v.storedLength = v.length;
  if (c.isStreetType) {
    // The stored form differs from the value: it is kept too, to go on from.
    v.storedOffset = static_cast<uint32_t>(c.text.size());
    v.storedLength = static_cast<uint32_t>(stored.size());
    c.text.append(stored);
  }
  v.firstValue = static_cast<uint16_t>(i);
  v.afterPos = c.next.pos;
  v.afterSeps = c.next.seps;
  c.values.push_back(v);
  return static_cast<uint16_t>(c.values.size() - 1);
}

// Reads the next item as ReadValueItem does: straight from the text when
// the item stands together there and ends with "~", "<" or ">" (the usual
// cases), through the work area otherwise.
std::string_view nextItem(const PcContext& c) {
  ItemCursor& cur = c.next;
  if (cur.seps == 0 && cur.pos != nullptr) {
    const char* const first = cur.pos;
    const char* const q = FindItemBreak(first, cur.end);
    if (q != cur.end) {
      const uint16_t owed = PlainSeparatorOwes(*q);
      if (owed != kNotPlainSeparator) {
        cur.pos = q + 1;
        cur.seps = owed;
        return std::string_view(first, std::min(static_cast<size_t>(q - first), static_cast<size_t>(c.size)));
      }
    }
  }
  return ReadValueItem(c, cur);
}

// True when `item`, which lies in the text at c.next (readable up to its
// end), holds `mark`. Short items are looked at 16 characters at once.
bool ItemHolds(const PcContext& c, std::string_view item, char mark) {
#if defined(__SSE2__)
  if (item.size() < kCopyChunk && c.next.end - item.data() >= static_cast<std::ptrdiff_t>(kCopyChunk)) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(item.data()));
    const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(mark))));
    return (m & ((1u << item.size()) - 1)) != 0;
  }
#endif
  return item.find(mark) != std::string_view::npos;
}

// Leading digits of s from `at` as a number, moving `at` past them; false
// when the number passes kMaxSimilarLength (left to the general path, which
// treats such numbers alike).
bool SmallNumberAt(std::string_view s, size_t& at, size_t& value) {
  value = 0;
  while (at < s.size() && IsDigit(s[at])) {
    value = value * 10 + static_cast<size_t>(s[at] - '0');
    if (value > kMaxSimilarLength) return false;
    ++at;
  }
  return true;
}

// The usual items of a list of similar values: P "$" text, M "|" text,
// P "$" M "|" text or M "|" P "$" text. The value keeps its first P
// characters and its last M, with the text between, as GetSimilar would.
// False, with nothing changed, for any other item. `inPlace`: the item lies
// in the text at c.next.
bool applyMarkedItem(const PcContext& c, std::string_view item, bool inPlace) {
  size_t at = 0;
  size_t first = 0;
  if (!SmallNumberAt(item, at, first) || at == 0 || at == item.size()) return false;
  const char marker = item[at];
  if (marker != kPrefixMarker && marker != kSuffixMarker) return false;
  size_t prefix = 0;
  size_t suffix = 0;
  (marker == kPrefixMarker ? prefix : suffix) = first;
  ++at;
  const char other = OtherMarker(marker);
  bool both = false;
  if (!inPlace || ItemHolds(c, item.substr(at), other)) {
    // A second number counts only when the other marker follows it.
    size_t t = at;
    size_t second = 0;
    if (!SmallNumberAt(item, t, second)) {
      size_t u = at;
      while (u < item.size() && IsDigit(item[u])) ++u;
      if (u != at && u < item.size() && item[u] == other) return false;  // a large second number
    } else if (t != at && t < item.size() && item[t] == other) {
      (marker == kPrefixMarker ? suffix : prefix) = second;
      at = t + 1;
      both = true;
    }
  }
  const std::string_view text = item.substr(at);
  char* const last = c.stored.data();
  const size_t lastLen = c.storedLength;
  const size_t limit = std::min(kMaxSimilarLength, static_cast<size_t>(c.size));
  const size_t pre = std::min({prefix, lastLen, limit});
  const size_t mid = std::min(text.size(), limit - pre);
  if (!both && marker == kPrefixMarker) {
    if (inPlace && mid <= kCopyChunk && c.next.end - text.data() >= static_cast<std::ptrdiff_t>(kCopyChunk) &&
        pre + kCopyChunk <= c.stored.size()) {
      // A fixed-width copy: the characters after the text land in the
      // spare room past the value.
      std::memcpy(last + pre, text.data(), kCopyChunk);
    } else {
      CopyChars(last + pre, text.data(), mid);
    }
    c.storedLength = pre + mid;
    return true;
  }
  const size_t tailFrom = lastLen - std::min(suffix, lastLen);
  const size_t post = std::min(lastLen - tailFrom, limit - pre - mid);
  if (post != 0 && tailFrom != pre + mid) std::memmove(last + pre + mid, last + tailFrom, post);
  CopyChars(last + pre, text.data(), mid);
  c.storedLength = pre + mid + post;
  return true;
}

// Brings the stored form (c.stored, c.storedLength) and c.leadingSpace
// from the value before to the value of `item` (any value but the first).
// Returns true when the value repeats the one before (an empty item in a
// context whose empty items repeat). `inPlace`: the item lies in the text
// at c.next.
bool applyItem(const PcContext& c, std::string_view item, bool inPlace) {
  char* v = c.stored.data();
  if (item.empty()) {
    c.leadingSpace = false;
    if (!c.isSameIfNull) c.storedLength = 0;
    return c.isSameIfNull;
  }
  if (applyMarkedItem(c, item, inPlace)) {
    c.leadingSpace = false;
    return false;
  }
  c.leadingSpace =
      SimilarInPlace(v, c.storedLength, item, c.isSameIfNull, c.isStreetType, c.skipLeadingSpace, c.size);
  return false;
}

// Brings the stored form (c.stored, c.storedLength) and c.leadingSpace
// from value i - 1 to value i, reading value i's item at c.next. Returns
// true when the value repeats the one before (an empty item in a context
// whose empty items repeat).
bool advance(const PcContext& c, size_t i) {
  if (i > 0 && c.next.seps != 0) {
    // An owed empty item.
    --c.next.seps;
    c.leadingSpace = false;
    if (!c.isSameIfNull) c.storedLength = 0;
    return c.isSameIfNull;
  }
  const std::string_view item = nextItem(c);
  if (i == 0) {
    // Value 0 is stored as it is (no similarity coding, no escape).
    CopyChars(c.stored.data(), item.data(), item.size());
    c.storedLength = item.size();
    return false;
  }
  return applyItem(c, item, item.data() != c.currentItem.data());
}

// Passes values from .. to - 1 (their items at c.next): only the stored
// form and c.leadingSpace are brought up to value to - 1. Items that stand
// together in the text are found several at a time.
void passValues(const PcContext& c, size_t from, size_t to) {
  if (from == 0 && to > 0) advance(c, from++);
  std::array<ItemSpan, 32> spans;
  while (from < to) {
    const size_t n = ScanItems(c.next, std::span<ItemSpan>(spans.data(), std::min(spans.size(), to - from)));
    if (n == 0) {
      advance(c, from++);
      continue;
    }
    for (size_t k = 0; k < n; ++k) {
      const ItemSpan& item = spans[k];
      applyItem(c, std::string_view(item.first, std::min<size_t>(item.length, c.size)), true);
    }
    from += n;
  }
}

// Decodes the next value, number c.valueIndex.size(), from c.next, and
// holds it.
void decodeNext(const PcContext& c) {
  const size_t i = c.valueIndex.size();
  const bool escaped = c.leadingSpace;
  if (advance(c, i) && !escaped && c.valueIndex.back() != PcContext::kNotHeld) {
    // A repeat: the value is the one before (no escape removed either time).
    c.valueIndex.push_back(c.valueIndex.back());
  } else {
    c.valueIndex.push_back(addValue(c, i, std::string_view(c.stored.data(), c.storedLength), true));
  }
  c.currentItemNo = static_cast<uint16_t>(i);
}

// Passes the next value, number c.valueIndex.size(), without holding it:
// only the stored form of the value (and whether an escape space was
// removed) is brought up to it.
void skipNext(const PcContext& c) {
  const size_t i = c.valueIndex.size();
  advance(c, i);
  c.valueIndex.push_back(PcContext::kNotHeld);
  c.currentItemNo = static_cast<uint16_t>(i);
}

// Value i, passed earlier without being held: decoded on the side, from
// the nearest value before it that is held (or from the first value),
// leaving where the decoding stands as it is. Returns its place in
// c.values.
uint16_t decodeBehind(const PcContext& c, size_t i) {
  const ItemCursor frontNext = c.next;
  const size_t frontLength = c.storedLength;
  const bool frontLeading = c.leadingSpace;
  std::swap(c.stored, c.spare);
  WorkArea(c.stored, static_cast<size_t>(c.size) + 1 + kCopyChunk);
  size_t from = 0;
  c.next = ItemCursor{c.currentBuffPos, c.bufferEnd, c.seps};
  c.storedLength = 0;
  c.leadingSpace = false;
  for (size_t j = i; j-- > 0;) {
    if (c.valueIndex[j] == PcContext::kNotHeld) continue;
    const PcContext::ValueSpan& held = c.values[c.valueIndex[j]];
    if (held.firstValue < i && held.storedLength <= c.size) {
      CopyChars(c.stored.data(), c.text.data() + held.storedOffset, held.storedLength);
      c.storedLength = held.storedLength;
      c.next = ItemCursor{held.afterPos, c.bufferEnd, held.afterSeps};
      from = static_cast<size_t>(held.firstValue) + 1;
    }
    break;
  }
  passValues(c, from, i);
  advance(c, i);
  const uint16_t at = addValue(c, i, std::string_view(c.stored.data(), c.storedLength), false);
  c.next = frontNext;
  c.storedLength = frontLength;
  c.leadingSpace = frontLeading;
  std::swap(c.stored, c.spare);
  return at;
}

// The first steps of setting a context: the values of an earlier decoding
// dropped, the count read (when the context has its own), the positions
// saved and the decoding started at the first value.
void beginContext(PcContext& c, uint16_t items, ItemCursor& cur) {
  c.text.clear();
  c.shown.clear();
  c.values.clear();
  c.valueIndex.clear();
  size_t count = items;
  if (c.hasItemCount) {
    const int32_t n = ReadNum(cur);
    count = n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), kMaxCount);
  }
  c.items = static_cast<uint16_t>(count);
  c.startBuffPos = cur.pos;
  c.bufferEnd = cur.end;
  c.startSeps = cur.seps;
  c.currentBuffPos = cur.pos;
  c.seps = cur.seps;
  c.currentItemNo = 0;
  c.leadingSpace = false;
  c.keepAll = false;
  c.next = cur;
  c.storedLength = 0;
  WorkArea(c.stored, static_cast<size_t>(c.size) + 1 + kCopyChunk);
}

// Writes zeros over the first w characters of d.
void ZeroField(std::span<char> d, size_t w) { std::fill_n(d.begin(), w, '\0'); }

}  // namespace

void initContext(PcContext& c, ContextId id) {
  c = PcContext{};
  const ContextSpec& spec = kContextSpecs[id];
  c.id = id;
  c.size = spec.size;
  c.capitaliseOffset = spec.capitaliseOffset;
  c.isStreetType = spec.isStreetType;
  c.isSameIfNull = spec.isSameIfNull;
  c.hasItemCount = spec.hasItemCount;
  c.skipLeadingSpace = spec.skipLeadingSpace;
}

void initContexts(PcContextArray& contexts) {
  for (size_t i = 0; i < contexts.size(); ++i) initContext(contexts[i], static_cast<ContextId>(i));
}

void resetContexts(PcContextArray& contexts) {
  for (size_t i = 0; i < contexts.size(); ++i) {
    PcContext& c = contexts[i];
    const ContextSpec& spec = kContextSpecs[i];
    c.startBuffPos = c.bufferEnd = c.currentBuffPos = nullptr;
    c.items = c.startSeps = c.seps = 0;
    c.isStreetType = spec.isStreetType;
    c.isSameIfNull = spec.isSameIfNull;
    c.hasItemCount = spec.hasItemCount;
    c.skipLeadingSpace = spec.skipLeadingSpace;
    c.makeArray = true;
    c.capitaliseOffset = spec.capitaliseOffset;
    c.size = spec.size;
    c.id = static_cast<ContextId>(i);
    c.keepAll = false;
    c.currentItemNo = kNoContextItem;
    c.leadingSpace = true;
    c.storedLength = 0;
    c.next = {};
    // The storage of the values and work areas is kept.
    c.text.clear();
    c.shown.clear();
    c.values.clear();
    c.valueIndex.clear();
  }
}

uint16_t setPcContext(PcContext& c, uint16_t items, ItemCursor& cur) {
  beginContext(c, items, cur);
  c.keepAll = true;
  if (c.items == 0) {
    // The first item is read all the same (and no value kept).
    SkipItem(cur);
    return 0;
  }
  c.valueIndex.reserve(c.items);
  while (c.valueIndex.size() < c.items) decodeNext(c);
  cur = c.next;
  return c.items;
}

uint16_t setPcContextLazy(PcContext& c, uint16_t items, ItemCursor& cur, bool moveCursor) {
  beginContext(c, items, cur);
  if (moveCursor) SkipItems(cur, std::max<size_t>(c.items, 1));
  return c.items;
}

namespace {

// The span of value i of a decoded context (decoding up to it); none when i
// is not a value of it.
PcContext::ValueSpan* valueSpan(const PcContext& c, size_t i) {
  if (i >= c.items) return nullptr;
  if (i < c.valueIndex.size() && c.valueIndex[i] == PcContext::kNotHeld) {
    // A value passed on the way to another one.
    if (c.next.pos == nullptr && c.currentBuffPos == nullptr) return nullptr;
    c.valueIndex[i] = decodeBehind(c, i);
  }
  // A context set lazily decodes up to value i now, holding only value i
  // the first time. One whose values were released (no cursor left) has
  // none.
  if (!c.keepAll && c.valueIndex.size() < i && c.next.pos != nullptr) {
    passValues(c, c.valueIndex.size(), i);
    c.valueIndex.resize(i, PcContext::kNotHeld);
    c.currentItemNo = static_cast<uint16_t>(i - 1);
  }
  while (c.valueIndex.size() < i) {
    if (c.next.pos == nullptr) return nullptr;
    if (c.keepAll) {
      decodeNext(c);
    } else {
      skipNext(c);
    }
  }
  if (c.valueIndex.size() == i) {
    if (c.next.pos == nullptr) return nullptr;
    decodeNext(c);
  }
  return &c.values[c.valueIndex[i]];
}

}  // namespace

std::string_view ContextValue(const PcContext& c, size_t i) {
  const PcContext::ValueSpan* v = valueSpan(c, i);
  return v == nullptr ? std::string_view{} : std::string_view(c.text.data() + v->offset, v->length);
}

void processRetval(std::span<char> d, const PcContext& c, ContextReturn how) {
  const size_t w = std::min(d.size(), static_cast<size_t>(c.size));
  if (!how.noCaseShift && c.capitaliseOffset >= 0 && static_cast<size_t>(c.capitaliseOffset) < w) {
    const size_t off = static_cast<size_t>(c.capitaliseOffset);
    Capitalise(d.data() + off, w - off);
  }
  if (!how.noPad) {
    if (w > 0) Pad(d.data(), w);
  } else if (how.getAddresses) {
    // Trailing spaces of the text (up to its end or the field's width).
    size_t len = 0;
    while (len < w && d[len] != '\0') ++len;
    while (len > 0 && d[len - 1] == ' ') d[--len] = '\0';
  }
}

namespace {

// Whether the fields of a context's values are worth keeping across
// sectors: names given display case that recur from sector to sector and
// among the values of a sector (localities, counties, wards, health,
// electoral and administrative areas, whose codes differ but names often
// not); not streets, codes or the address contexts, mostly different each
// time.
constexpr bool KeepsFinished(ContextId id) {
  switch (id) {
    case kDblDepLocContext:
    case kDepLocContext:
    case kTownContext:
    case kCountyContext:
    case kCountyAbbrContext:
    case kWardContext:
    case kNHSNameContext:
    case kNHSRegionContext:
    case kConstituencyContext:
    case kTVRegionContext:
    case kTradCountyContext:
    case kAdminCountyContext:
    case kPCTContext:
    case kEERContext:
    case kUrbanRuralContext:
    case kLEAContext:
    case kLauaContext: return true;
    default: return false;
  }
}

size_t FinishedSlot(std::string_view value) {
  uint64_t h = value.size();
  size_t i = 0;
  for (; i + sizeof(uint64_t) <= value.size(); i += sizeof(uint64_t)) {
    uint64_t x;
    std::memcpy(&x, value.data() + i, sizeof x);
    h = (h ^ x) * 0x9E3779B97F4A7C15ULL;
  }
  uint64_t x = 0;
  CopyChars(reinterpret_cast<char*>(&x), value.data() + i, value.size() - i);
  h = (h ^ x) * 0x9E3779B97F4A7C15ULL;
  return static_cast<size_t>(h >> 59) % PcContext::kFinishedSlots;
}

}  // namespace

void getPcContextItem(std::span<char> d, size_t itemWanted, const PcContext& c, ContextReturn how) {
  const size_t w = std::min(d.size(), static_cast<size_t>(c.size));
  if (c.startBuffPos == nullptr) {
    if (how.noPad) {
      ZeroField(d, w);
    } else {
      std::fill_n(d.begin(), w, ' ');
    }
    return;
  }
  PcContext::ValueSpan* span = valueSpan(c, itemWanted);
  // The default return of a whole field is made once a value.
  const bool keep = span != nullptr && w == c.size && w <= PcContext::kMaxShownSize && !how.noCaseShift &&
                    !how.noPad;
  if (keep && span->shownAt != PcContext::kNotShown) {
    std::memcpy(d.data(), c.shown.data() + span->shownAt, w);
    return;
  }
  const std::string_view value =
      span == nullptr ? std::string_view{} : std::string_view(c.text.data() + span->offset, span->length);
  const size_t n = std::min(value.size(), w);
  std::copy_n(value.begin(), n, d.begin());
  std::fill(d.begin() + static_cast<std::ptrdiff_t>(n), d.begin() + static_cast<std::ptrdiff_t>(w), '\0');
  // The part of the field from the first character given display case on
  // depends only on the value's characters from there when the value
  // reaches past that point (the code part before it has no zero, so the
  // padding starts in that part too): one made for the same characters
  // before, for this value or another, is copied.
  const size_t off = c.capitaliseOffset < 0 ? 0 : static_cast<size_t>(c.capitaliseOffset);
  if (keep && KeepsFinished(c.id) && n > off) {
    const std::string_view key(d.data() + off, n - off);
    const size_t slot = FinishedSlot(key);
    if (c.finished.size() != PcContext::kFinishedSlots * 2 * w) {
      c.finished.assign(PcContext::kFinishedSlots * 2 * w, '\0');
      c.finishedLength.fill(PcContext::kNoFinished);
    }
    char* const at = c.finished.data() + slot * 2 * w;
    if (c.finishedLength[slot] == key.size() && std::memcmp(at, key.data(), key.size()) == 0) {
      std::memcpy(d.data() + off, at + w, w - off);
    } else {
      std::memcpy(at, key.data(), key.size());
      processRetval(d, c, how);
      std::memcpy(at + w, d.data() + off, w - off);
      c.finishedLength[slot] = static_cast<uint16_t>(key.size());
    }
  } else {
    processRetval(d, c, how);
  }
  if (keep) {
    // A value held once for a run of equal values is shared by them.
    span->shownAt = static_cast<uint32_t>(c.shown.size());
    c.shown.append(d.data(), w);
  }
}

uint16_t rereadPcContextItem(PcContext& c) {
  if (c.startBuffPos == nullptr) return 0;
  ItemCursor cur{c.startBuffPos, c.bufferEnd, c.startSeps};
  const bool hadCount = c.hasItemCount;
  c.hasItemCount = false;  // the count was consumed when the context was set
  const uint16_t n = setPcContext(c, c.items, cur);
  c.hasItemCount = hadCount;
  return n;
}

void freePcContextMemory(PcContext& c) {
  c.next = {};
  c.text = {};
  c.shown = {};
  c.values = {};
  c.valueIndex = {};
  c.currentItem = {};
  c.stored = {};
  c.spare = {};
}

bool captureContextState(const PcContext& c, size_t i, ContextResumeState& out) {
  if (c.startBuffPos == nullptr || c.keepAll || i == 0 || i >= c.items || c.valueIndex.size() > i) {
    return false;
  }
  while (c.valueIndex.size() < i) {
    if (c.next.pos == nullptr) return false;
    skipNext(c);
  }
  out.at = static_cast<uint32_t>(c.next.pos - c.currentBuffPos);
  out.seps = c.next.seps;
  out.leadingSpace = c.leadingSpace;
  out.stored.assign(c.stored.data(), c.storedLength);
  return true;
}

bool resumeContext(const PcContext& c, size_t i, const ContextResumeState& st) {
  if (c.startBuffPos == nullptr || c.keepAll || i == 0 || i >= c.items || c.valueIndex.size() >= i ||
      c.next.pos == nullptr || c.currentBuffPos == nullptr ||
      st.at > static_cast<size_t>(c.bufferEnd - c.currentBuffPos) || st.stored.size() > c.size) {
    return false;
  }
  c.text.clear();
  c.shown.clear();
  c.values.clear();
  c.valueIndex.assign(i, PcContext::kNotHeld);
  c.next = ItemCursor{c.currentBuffPos + st.at, c.bufferEnd, st.seps};
  char* v = WorkArea(c.stored, static_cast<size_t>(c.size) + 1 + kCopyChunk);
  CopyChars(v, st.stored.data(), st.stored.size());
  c.storedLength = st.stored.size();
  c.leadingSpace = st.leadingSpace;
  c.currentItemNo = static_cast<uint16_t>(i - 1);
  return true;
}

bool GetSimilar(std::string& last, std::string_view item, bool sameIfNull, bool readStreet,
                bool skipLeadingSpace, size_t size) {
  size_t len = last.size();
  if (last.size() < size) last.resize(size);
  const bool escaped = SimilarInPlace(last.data(), len, item, sameIfNull, readStreet, skipLeadingSpace, size);
  last.resize(len);
  return escaped;
}

std::string getThoroughFareType(std::string_view v, bool leadingSpace, size_t size) {
  std::string out;
  AppendStreetValue(out, v, leadingSpace, size);
  return out;
}

void appendThoroughFareType(std::string& out, std::string_view v, bool leadingSpace, size_t size) {
  AppendStreetValue(out, v, leadingSpace, size);
}

}  // namespace qen
