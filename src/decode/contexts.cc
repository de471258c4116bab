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

void Cut(std::string& s, size_t size) {
  if (s.size() > size) s.resize(size);
}

constexpr char OtherMarker(char m) { return m == kPrefixMarker ? kSuffixMarker : kPrefixMarker; }

// Reads the next item of at most c.size characters through the work area.
std::string_view ReadValueItem(PcContext& c, ItemCursor& cur) {
  if (c.currentItem.size() != static_cast<size_t>(c.size) + 1) {
    c.currentItem.assign(static_cast<size_t>(c.size) + 1, '\0');
  }
  return ReadString(std::span<char>(c.currentItem.data(), c.currentItem.size()), c.size, cur);
}

// Appends a decoded value, holding a run of equal values once.
void addValue(PcContext& c, std::string value) {
  if (c.values.empty() || c.values.back() != value) c.values.push_back(std::move(value));
  c.valueIndex.push_back(static_cast<uint16_t>(c.values.size() - 1));
}

std::string StoredToValue(const PcContext& c, const std::string& v) {
  if (!c.isStreetType) return v;
  return getThoroughFareType(v, c.leadingSpace, c.size);
}

void readIntoArray(PcContext& c, ItemCursor& cur) {
  c.currentBuffPos = cur.pos;
  c.seps = cur.seps;
  c.currentItemNo = 0;
  c.leadingSpace = false;
  std::string v(ReadValueItem(c, cur));
  if (c.items == 0) return;
  c.values.reserve(std::min<size_t>(c.items, 64));
  c.valueIndex.reserve(c.items);
  addValue(c, StoredToValue(c, v));
  for (size_t i = 1; i < c.items; ++i) {
    const std::string_view item = ReadValueItem(c, cur);
    if (item.empty() && c.isSameIfNull && !c.leadingSpace) {
      // A repeat: the value is the one before (no escape removed either time).
      c.valueIndex.push_back(c.valueIndex.back());
      c.currentItemNo = static_cast<uint16_t>(i);
      continue;
    }
    c.leadingSpace =
        GetSimilar(v, item, c.isSameIfNull, c.isStreetType, c.skipLeadingSpace, c.size);
    addValue(c, StoredToValue(c, v));
    c.currentItemNo = static_cast<uint16_t>(i);
  }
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

uint16_t setPcContext(PcContext& c, uint16_t items, ItemCursor& cur) {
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
  readIntoArray(c, cur);
  return c.items;
}

std::string_view ContextValue(const PcContext& c, size_t i) {
  if (i >= c.valueIndex.size()) return {};
  return c.values[c.valueIndex[i]];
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

void getPcContextItem(std::span<char> d, size_t itemWanted, const PcContext& c,
                      ContextReturn how) {
  const size_t w = std::min(d.size(), static_cast<size_t>(c.size));
  if (c.startBuffPos == nullptr) {
    if (how.noPad) {
      ZeroField(d, w);
    } else {
      std::fill_n(d.begin(), w, ' ');
    }
    return;
  }
  const std::string_view value = ContextValue(c, itemWanted);
  const size_t n = std::min(value.size(), w);
  std::copy_n(value.begin(), n, d.begin());
  std::fill(d.begin() + static_cast<std::ptrdiff_t>(n), d.begin() + static_cast<std::ptrdiff_t>(w),
            '\0');
  processRetval(d, c, how);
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
  c.values = {};
  c.valueIndex = {};
  c.currentItem = {};
}

bool GetSimilar(std::string& last, std::string_view item, bool sameIfNull, bool readStreet,
                bool skipLeadingSpace, size_t size) {
  if (item.empty()) {
    if (!sameIfNull) last.clear();
    return false;
  }
  if (!IsDigit(item.front())) {
    if (skipLeadingSpace && item.front() == kEscapeSpace) {
      last.assign(item.substr(1));
      Cut(last, size);
      return true;
    }
    last.assign(item);
    Cut(last, size);
    return false;
  }
  const size_t digits = LeadingDigits(item);
  if (readStreet && digits == item.size()) {
    // A street keeping its name and taking a new thoroughfare number.
    std::string next(item);
    next.append(std::string_view(last).substr(LeadingDigits(last)));
    last = std::move(next);
    Cut(last, size);
    return false;
  }
  const char marker = digits < item.size() ? item[digits] : '\0';
  if (marker != kPrefixMarker && marker != kSuffixMarker) {
    last.assign(item);
    Cut(last, size);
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
  const std::string_view text = item.substr(pos);
  const std::string_view old(last);
  std::string next(old.substr(0, std::min(prefix, old.size())));
  next.append(text);
  next.append(old.substr(old.size() - std::min(suffix, old.size())));
  Cut(next, kMaxSimilarLength);
  Cut(next, size);
  last = std::move(next);
  return false;
}

std::string getThoroughFareType(std::string_view v, bool leadingSpace, size_t size) {
  std::string out;
  if (leadingSpace || v.empty() || !IsDigit(v.front())) {
    out.assign(v);
  } else {
    const size_t digits = LeadingDigits(v);
    out.assign(v.substr(digits));
    out.append(ThoroughfareType(static_cast<long>(DigitsValue(v.substr(0, digits)))));
  }
  Cut(out, size);
  return out;
}

}  // namespace qen
