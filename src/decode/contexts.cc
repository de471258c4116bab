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

namespace qen {
namespace {

constexpr size_t kMaxCount = 0xFFFF;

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

// Appends value `stored` (through the thoroughfare expansion for a street
// context), holding a run of equal values once.
void addValue(const PcContext& c, std::string_view stored) {
  const size_t start = c.text.size();
  if (c.isStreetType) {
    AppendStreetValue(c.text, stored, c.leadingSpace, c.size);
  } else {
    c.text.append(stored);
  }
  const size_t length = c.text.size() - start;
  if (!c.values.empty()) {
    const PcContext::ValueSpan& last = c.values.back();
    const char* const was = c.text.data() + last.offset;
    const char* const now = c.text.data() + start;
    // Values that differ mostly differ in their last character (codes,
    // numbered names): that is looked at before the whole comparison.
    if (last.length == length &&
        (length == 0 || (was[length - 1] == now[length - 1] && std::memcmp(was, now, length) == 0))) {
      c.text.resize(start);
      c.valueIndex.push_back(static_cast<uint16_t>(c.values.size() - 1));
      return;
    }
  }
  c.values.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(length)});
  c.valueIndex.push_back(static_cast<uint16_t>(c.values.size() - 1));
}

// The usual item of a list of similar codes, P "$" text "~" (no second
// number): the value keeps its first P characters and takes the text after
// them. Applied to the stored value straight from the text, as reading the
// item and GetSimilar would; false, with nothing moved, for any other item
// (or one that reading would cut before its text).
bool takePrefixItem(const PcContext& c) {
  ItemCursor& cur = c.next;
  if (cur.seps != 0 || cur.pos == nullptr) return false;
  const char* const first = cur.pos;
  const char* const end = cur.end;
  const char* q = first;
  size_t prefix = 0;
  while (q != end && IsDigit(*q)) {
    prefix = prefix * 10 + static_cast<size_t>(*q - '0');
    if (prefix > kMaxSimilarLength) return false;
    ++q;
  }
  if (q == first || q == end || *q != kPrefixMarker) return false;
  const char* const text = ++q;
  q = FindItemBreak(q, end);
  if (q == end || *q != item_format::kSepOne) return false;
  // The item as read holds at most c.size characters.
  const size_t head = static_cast<size_t>(text - first);
  const size_t length = std::min(static_cast<size_t>(q - first), static_cast<size_t>(c.size));
  if (length < head) return false;
  const char* const itemEnd = first + length;
  const char* t = text;
  while (t != itemEnd && IsDigit(*t)) ++t;
  if (t != text && t != itemEnd && *t == kSuffixMarker) return false;  // a suffix count follows
  const size_t limit = std::min(kMaxSimilarLength, static_cast<size_t>(c.size));
  const size_t pre = std::min({prefix, c.storedLength, limit});
  const size_t mid = std::min(length - head, limit - pre);
  CopyChars(c.stored.data() + pre, text, mid);
  c.storedLength = pre + mid;
  c.leadingSpace = false;
  cur.pos = q + 1;
  return true;
}

// Reads the next item as ReadValueItem does, straight from the text when
// the item stands together there and ends with a plain "~" (the usual
// case), through the work area otherwise.
std::string_view nextItem(const PcContext& c) {
  ItemCursor& cur = c.next;
  if (cur.seps == 0 && cur.pos != nullptr) {
    const char* const first = cur.pos;
    const char* const end = cur.end;
    const char* q = first;
    q = FindItemBreak(q, end);
    if (q != end && *q == item_format::kSepOne) {
      cur.pos = q + 1;
      return std::string_view(first, std::min(static_cast<size_t>(q - first), static_cast<size_t>(c.size)));
    }
  }
  return ReadValueItem(c, cur);
}

// Decodes the next value, number c.valueIndex.size(), from c.next.
void decodeNext(const PcContext& c) {
  const size_t i = c.valueIndex.size();
  char* v = c.stored.data();  // the current value V in its stored form
  if (i > 0 && takePrefixItem(c)) {
    addValue(c, std::string_view(v, c.storedLength));
    c.currentItemNo = static_cast<uint16_t>(i);
    return;
  }
  const std::string_view item = nextItem(c);
  if (i == 0) {
    // Value 0 is stored as it is (no similarity coding, no escape).
    CopyChars(v, item.data(), item.size());
    c.storedLength = item.size();
    addValue(c, std::string_view(v, c.storedLength));
    return;
  }
  if (item.empty() && c.isSameIfNull && !c.leadingSpace && c.valueIndex.back() != PcContext::kNotHeld) {
    // A repeat: the value is the one before (no escape removed either time).
    c.valueIndex.push_back(c.valueIndex.back());
    c.currentItemNo = static_cast<uint16_t>(i);
    return;
  }
  c.leadingSpace =
      SimilarInPlace(v, c.storedLength, item, c.isSameIfNull, c.isStreetType, c.skipLeadingSpace, c.size);
  addValue(c, std::string_view(v, c.storedLength));
  c.currentItemNo = static_cast<uint16_t>(i);
}

// Passes the next value, number c.valueIndex.size(), without holding it:
// only the stored form of the value (and whether an escape space was
// removed) is brought up to it.
void skipNext(const PcContext& c) {
  const size_t i = c.valueIndex.size();
  if (i > 0 && takePrefixItem(c)) {
    c.valueIndex.push_back(PcContext::kNotHeld);
    c.currentItemNo = static_cast<uint16_t>(i);
    return;
  }
  char* v = c.stored.data();
  const std::string_view item = nextItem(c);
  if (i == 0) {
    CopyChars(v, item.data(), item.size());
    c.storedLength = item.size();
  } else if (item.empty() && c.isSameIfNull) {
    c.leadingSpace = false;  // the value repeats
  } else {
    c.leadingSpace =
        SimilarInPlace(v, c.storedLength, item, c.isSameIfNull, c.isStreetType, c.skipLeadingSpace, c.size);
  }
  c.valueIndex.push_back(PcContext::kNotHeld);
  c.currentItemNo = static_cast<uint16_t>(i);
}

// Starts the decoding again at the first value, holding every value from
// now on.
void restartKeepingAll(const PcContext& c) {
  c.text.clear();
  c.shown.clear();
  c.values.clear();
  c.valueIndex.clear();
  c.next = ItemCursor{c.currentBuffPos, c.bufferEnd, c.seps};
  c.storedLength = 0;
  c.leadingSpace = false;
  c.currentItemNo = 0;
  c.keepAll = true;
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
  WorkArea(c.stored, static_cast<size_t>(c.size) + 1);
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
  // A value passed on the way to another one: the context is decoded again,
  // holding every value (a request that comes back to earlier values is
  // likely to do so again).
  if (i < c.valueIndex.size() && c.valueIndex[i] == PcContext::kNotHeld) restartKeepingAll(c);
  // A context set lazily decodes up to value i now, holding only value i
  // the first time. One whose values were released (no cursor left) has
  // none.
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
  processRetval(d, c, how);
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
  char* v = WorkArea(c.stored, static_cast<size_t>(c.size) + 1);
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
