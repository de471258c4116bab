// Resume points of the sectors: reading the derived file, and capturing the
// points of a loaded sector (for the data build's writer).
#include "decode/resume_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "decode/decode_state.h"
#include "decode/sector.h"
#include "decode/sector_format.h"
#include "runtime/dataset.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/index_file.h"

namespace qen {

namespace rf = resume_format;

namespace {

constexpr int kLocMainSize = 3401;

// A record never needs more than this: 399 points of 19 arrays and a grid
// state at their largest.
constexpr std::size_t kMaxRecordBytes = 1u << 20;

// Starts from zlib's own initial value, so an empty span gives 0, and longer input is carried on
// from piece to piece as if it were one run.
std::uint32_t crcOf(std::span<const std::uint8_t> bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most uInt bytes at a time.
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
    crc = crc32(crc, bytes.data(), static_cast<uInt>(n));
    bytes = bytes.subspan(n);
  }
  return static_cast<std::uint32_t>(crc);
}

// Built byte by byte, so neither the host's byte order nor alignment matters: 01 02 00 00 gives
// 513. The widening comes before each shift, as a byte shifted by 24 would otherwise land in the
// sign bit of an int. There is no bounds check; the caller must have at + 4 bytes present.
std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint64_t u64At(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint64_t>(u32At(b, at)) | static_cast<std::uint64_t>(u32At(b, at + 4)) << 32;
}

// Reads exactly `out.size()` bytes at `at`.
bool readAt(int fd, std::uint64_t at, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  // pread may give fewer bytes than asked, so the loop carries on from where it stopped. It leaves
  // the descriptor's own file position alone.
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    // 0 means the file ended before the span was full, which fails like an error; `out` may then
    // be partly written.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the record body's numbers, never past its end.
struct BodyReader {
  std::span<const std::uint8_t> b;
  // Never moves beyond b.size(), so the subtraction in chars() cannot wrap.
  std::size_t at = 0;
  // Once false it stays false. Callers can therefore read a whole group of fields and test it
  // once, before any of the values is put to use.
  bool ok = true;

  // The bytes AC 02 give 0x2C + (2 << 7) = 300. Running out of data, or a fifth byte that still
  // has its top bit set, gives 0 and clears `ok`.
  std::uint32_t varint() {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < rf::kVarintMaxBytes; ++i) {
      if (at >= b.size()) break;
      const std::uint8_t c = b[at++];
      v |= static_cast<std::uint32_t>(c & ~rf::kVarintMore) << (rf::kVarintGroupBits * i);
      if ((c & rf::kVarintMore) == 0) return v;
    }
    ok = false;
    return 0;
  }
  void chars(char* out, std::size_t n) {
    // All or nothing: when too few bytes are left, nothing is copied and the position stays.
    if (b.size() - at < n) {
      ok = false;
      return;
    }
    std::memcpy(out, b.data() + at, n);
    at += n;
  }
  // A text of `width` characters coded against `before` (the same text at
  // the point before; none at the first): the number of its first
  // characters that are those of `before`, then the others.
  void prefixed(char* out, const char* before, std::size_t width) {
    const std::uint32_t same = varint();
    // Must come before the copy: it keeps the memcpy within both texts and stops width - same from
    // wrapping. With no text before, only a count of 0 makes sense.
    if (same > width || (before == nullptr && same != 0)) {
      ok = false;
      return;
    }
    if (same != 0) std::memcpy(out, before, same);
    chars(out + same, width - same);
  }
  // One section's state: its offset (a step on from `previous`), the empty
  // items owed, and two running values of `width` characters (each coded
  // against the one at the point before, `first0` and `second0`).
  void section(std::uint32_t& at, std::uint16_t& seps, std::uint32_t previous, char* first, char* second,
               const char* first0, const char* second0, std::size_t width) {
    // `at` here is the parameter, which hides the reader's own position; that one moves inside
    // varint().
    at = offset(previous, varint());
    const std::uint32_t owed = varint();
    // The cast below would cut a larger count to 16 bits, so the record is marked bad instead.
    if (owed > UINT16_MAX) ok = false;
    seps = static_cast<std::uint16_t>(owed);
    prefixed(first, first0, width);
    prefixed(second, second0, width);
  }
  // `previous` moved on by the next step; false on overflow.
  std::uint32_t offset(std::uint32_t previous, std::uint32_t step) {
    // Written as a subtraction so that the test itself cannot wrap. On overflow the wrapped sum is
    // still returned, and `ok` is what tells the caller to drop it.
    if (step > UINT32_MAX - previous) ok = false;
    return previous + step;
  }
};

}  // namespace

// States are packed point by point, holding only the arrays in the mask. With arrays = 10110 in
// binary, id 4 has two held arrays below it and three a point, so point 1 is at 1 * 3 + 2 = 5.
// Needs arrayStates to have popcount(arrays) * points entries. The test on id comes before the
// shifts, which are undefined from 32 up.
const NumArrayState* SectorResume::arrayState(std::size_t j, unsigned id) const {
  if (j >= points || id >= 32 || (arrays & (1u << id)) == 0) return nullptr;
  const auto perPoint = static_cast<std::size_t>(std::popcount(arrays));
  const auto before = static_cast<std::size_t>(std::popcount(arrays & ((1u << id) - 1u)));
  return &arrayStates[j * perPoint + before];
}

// Without a grid section gridStates is empty, so the size test alone gives null for every point.
const GridResumeState* SectorResume::gridState(std::size_t j) const {
  return j < gridStates.size() ? &gridStates[j] : nullptr;
}

namespace {

// The place of a flag here is its slot number, and the order in which the slots of one point are
// stored and read.
constexpr std::array<std::uint32_t, 2> kOffsetFlags = {rf::kAddressOffsets, rf::kExtraOffsets};
// Must stay in step with kResumeContexts: captureSectorResume uses one index for both.
constexpr std::array<std::uint32_t, kResumeContexts.size()> kContextFlags = {rf::kSoaLowerContext,
                                                                             rf::kSoaMiddleContext};

// How many of `flags` are set in `more`.
template <std::size_t M>
std::size_t flagCount(std::uint32_t more, const std::array<std::uint32_t, M>& flags) {
  std::size_t n = 0;
  for (std::uint32_t f : flags) n += (more & f) != 0 ? 1 : 0;
  return n;
}

}  // namespace

// Packed like the array states. With both flags set, slot 1 of point 2 is at 2 * 2 + 1 = 5; with
// only the second set it is at 2 * 1 + 0 = 2.
const OffsetResumeState* SectorResume::offsetState(std::size_t j, unsigned slot) const {
  if (j >= points || slot >= kOffsetFlags.size() || (more & kOffsetFlags[slot]) == 0) return nullptr;
  const std::size_t perPoint = flagCount(more, kOffsetFlags);
  const std::size_t before = slot == 0 ? 0 : flagCount(more & kOffsetFlags[0], kOffsetFlags);
  const std::size_t at = j * perPoint + before;
  return at < offsetStates.size() ? &offsetStates[at] : nullptr;
}

const ContextResumeState* SectorResume::contextState(std::size_t j, std::size_t k) const {
  if (j >= points || k >= kContextFlags.size() || (more & kContextFlags[k]) == 0) return nullptr;
  const std::size_t perPoint = flagCount(more, kContextFlags);
  // The second context moves up by one place only when the first is held as well.
  const std::size_t before = k == 0 ? 0 : flagCount(more & kContextFlags[0], kContextFlags);
  const std::size_t at = j * perPoint + before;
  return at < contextStates.size() ? &contextStates[at] : nullptr;
}

namespace {

// A difference read back from its zigzag form (0, -1, 1, -2 ... as 0, 1, 2,
// 3 ...), within +-2^16.
std::int32_t unzigzag(std::uint32_t z) {
  // The limit keeps the caller's sum far from 32-bit overflow without hiding a bad number: 0x1FFFF
  // reads as -65536, which added to any 16-bit unit falls below INT16_MIN and is refused there.
  const std::uint32_t m = std::min<std::uint32_t>(z, 0x1FFFF);
  return (m & 1u) != 0 ? -static_cast<std::int32_t>(m >> 1) - 1 : static_cast<std::int32_t>(m >> 1);
}

// Reads one item's decoding state (stepped on from the offset `previous`).
void readArrayState(BodyReader& r, NumArrayState& st, std::uint32_t previous) {
  // The low bit tells whether a run and a difference follow, the rest is the offset step: 7 is a
  // step of 3 with the extra fields, 6 the same step without them.
  const std::uint32_t head = r.varint();
  st.at = r.offset(previous, head >> 1);
  st.rem = 0;
  std::uint32_t mixed = 0;
  if ((head & 1u) != 0) {
    st.rem = r.varint();
    mixed = r.varint();
  }
  st.v = r.varint();
  // Needs the value, so it comes after it. Without the extra fields `mixed` is 0 and the
  // difference equals the value.
  st.d = mixed ^ st.v;
}

// Reads one context's decoding state, coded against `before` (the state at
// the point before; none at the first).
void readContextState(BodyReader& r, ContextResumeState& st, const ContextResumeState* before) {
  const std::uint32_t head = r.varint();
  st.at = r.offset(before ? before->at : 0, head >> 1);
  st.leadingSpace = (head & 1u) != 0;
  const std::uint32_t owed = r.varint();
  if (owed > UINT16_MAX) r.ok = false;
  st.seps = static_cast<std::uint16_t>(owed);
  const std::uint32_t same = r.varint();
  const std::uint32_t rest = r.varint();
  // The shared part must exist in the text before, and both parts together may not exceed
  // kMaxContextChars: with 250 shared, at most 5 may follow. The min keeps the subtraction from
  // wrapping when `same` is itself too large.
  if (same > (before ? before->stored.size() : 0) ||
      rest > rf::kMaxContextChars - std::min(same, rf::kMaxContextChars)) {
    r.ok = false;
    st.stored.clear();
    return;
  }
  st.stored.assign(before ? before->stored.data() : "", same);
  // The room is made before the read, as chars() writes straight into the string.
  st.stored.resize(same + rest);
  r.chars(st.stored.data() + same, rest);
}

}  // namespace

// Reads fields in exactly the order the record holds them, each point coded against the one
// before. The plain facts of `out` are set only after the whole body has been accepted; on false
// `points` stays 0, and the vectors may hold partial data that must not be used.
bool parseSectorResume(std::span<const std::uint8_t> body, std::uint32_t spacing, std::uint16_t postcodes,
                       SectorResume& out) {
  out.arrayStates.clear();
  out.gridStates.clear();
  out.unitBounds.clear();
  out.addressCounts.clear();
  out.offsetStates.clear();
  out.contextStates.clear();
  out.points = 0;
  BodyReader r{body};
  const std::uint32_t n = r.varint();
  const std::uint32_t points = r.varint();
  const std::uint32_t arrays = r.varint();
  const std::uint32_t gridFlags = r.varint();
  const std::uint32_t more = r.varint();
  // A point stands only before an existing postcode: 100 postcodes at spacing 48 give 99 / 48 = 2
  // points (before 48 and 96), while 96 postcodes give 1. The test of spacing must precede the
  // division. As n equals a 16-bit count, the number of points is bounded before anything is sized
  // by it.
  if (!r.ok || spacing == 0 || n != postcodes || n == 0 || points != (n - 1) / spacing ||
      arrays >= (1u << kLazyArrayCount) || gridFlags > (rf::kGridSection | rf::kCoordinateSection) ||
      gridFlags == rf::kCoordinateSection || more > rf::kMoreFlags) {
    return false;
  }
  const auto perPoint = static_cast<std::size_t>(std::popcount(arrays));
  const std::size_t offsetsPerPoint = flagCount(more, kOffsetFlags);
  const std::size_t contextsPerPoint = flagCount(more, kContextFlags);
  const bool units = (arrays & (1u << kLazyUnits)) != 0;
  const bool deliveryPoints = (arrays & (1u << kLazyDeliveryPoints)) != 0;
  out.arrayStates.resize(perPoint * points);
  if ((gridFlags & rf::kGridSection) != 0) out.gridStates.resize(points);
  if (units) out.unitBounds.resize(points);
  if (deliveryPoints) out.addressCounts.resize(points);
  out.offsetStates.resize(offsetsPerPoint * points);
  out.contextStates.resize(contextsPerPoint * points);
  for (std::size_t j = 0; j < points; ++j) {
    // Counts the held arrays only, so it is the place within the point, while `id` is the bit
    // number.
    std::size_t k = 0;
    for (unsigned id = 0; id < kLazyArrayCount; ++id) {
      if ((arrays & (1u << id)) == 0) continue;
      NumArrayState& st = out.arrayStates[j * perPoint + k];
      readArrayState(r, st, j == 0 ? 0 : out.arrayStates[(j - 1) * perPoint + k].at);
      if (id == kLazyUnits) {
        // The largest unit before the point, from the unit there.
        const std::int32_t bound = static_cast<std::int16_t>(st.v) + unzigzag(r.varint());
        if (bound < INT16_MIN || bound > INT16_MAX) r.ok = false;
        out.unitBounds[j] = bound;
      } else if (id == kLazyDeliveryPoints) {
        out.addressCounts[j] = r.offset(j == 0 ? 0 : out.addressCounts[j - 1], r.varint());
      }
      ++k;
    }
    if ((gridFlags & rf::kGridSection) != 0) {
      GridResumeState& g = out.gridStates[j];
      const GridResumeState* before = j == 0 ? nullptr : &out.gridStates[j - 1];
      r.section(g.gridAt, g.gridSeps, before ? before->gridAt : 0, g.east, g.north,
                before ? before->east : nullptr, before ? before->north : nullptr, kGridWidth);
      if ((gridFlags & rf::kCoordinateSection) != 0) {
        r.section(g.latLongAt, g.latLongSeps, before ? before->latLongAt : 0, g.lat, g.lon,
                  before ? before->lat : nullptr, before ? before->lon : nullptr, kLatLongWidth);
      }
    }
    for (std::size_t k = 0; k < offsetsPerPoint; ++k) {
      OffsetResumeState& st = out.offsetStates[j * offsetsPerPoint + k];
      const OffsetResumeState* before = j == 0 ? nullptr : &out.offsetStates[(j - 1) * offsetsPerPoint + k];
      readArrayState(r, st.lengths, before ? before->lengths.at : 0);
      st.offset = r.offset(before ? before->offset : 0, r.varint());
    }
    for (std::size_t k = 0; k < contextsPerPoint; ++k) {
      ContextResumeState& st = out.contextStates[j * contextsPerPoint + k];
      readContextState(r, st, j == 0 ? nullptr : &out.contextStates[(j - 1) * contextsPerPoint + k]);
    }
    // Tested once a point, so a bad state never becomes the base of the next point.
    if (!r.ok) return false;
  }
  // Bytes left over mean the body does not have the shape its flags declare, so it is refused even
  // though every field could be read.
  if (r.at != body.size()) return false;
  out.spacing = spacing;
  out.postcodes = postcodes;
  out.points = static_cast<std::uint16_t>(points);
  out.arrays = arrays;
  out.gridFlags = gridFlags;
  out.more = more;
  return true;
}

namespace {

// An array item that resume points serve: present, decoded where it stands
// in the text, and long enough for states to be worth their bytes.
std::optional<std::string_view> resumableItem(const LazyArray& a) {
  // A null position marks an array the sector does not have.
  if (a.item.pos == nullptr) return std::nullopt;
  std::optional<std::string_view> item = ArrayItemInPlace(a.item);
  if (item && item->size() <= rf::kShortItemChars) return std::nullopt;
  return item;
}

// The lazily decoded arrays of a loaded sector that resume points serve.
std::uint32_t resumableArrays(const Sector& s) {
  std::uint32_t mask = 0;
  for (unsigned id = 0; id < kLazyArrayCount; ++id) {
    if (resumableItem(s.lazyArrays[id])) mask |= 1u << id;
  }
  return mask;
}

// The entries of an item decoded in full (n of them) with the states before
// every `spacing`-th entry (the states of points 0 .. states.size() - 1).
void decodeWithStates(std::string_view item, baseType base, std::size_t n, std::uint32_t spacing,
                      std::span<std::int32_t> entries, std::span<NumArrayState> states) {
  // With 100 entries, spacing 48 and two states, it decodes entries 1 to 47, saves the state,
  // decodes 48 to 95, saves again, then 96 to 99. Needs n of at least 1 and `entries` at least n
  // long.
  NumArrayState st = StartNumArray(item);
  entries[0] = static_cast<std::int32_t>(st.v);
  std::size_t produced = 1;
  // One pass more than there are states: the last one decodes the tail up to n and saves nothing.
  for (std::size_t j = 0; j <= states.size(); ++j) {
    const std::size_t q = j < states.size() ? (j + 1) * spacing : n;
    DecodeNumArrayFrom(item, base, st, entries.subspan(produced, q - produced));
    produced = q;
    if (j < states.size()) states[j] = st;
  }
}

// The offset states of the item of slice lengths `o`, when it stands in
// place and every offset stays within its block.
bool captureOffsets(const LazyOffsets& o, std::size_t n, std::uint32_t spacing, std::size_t points,
                    std::vector<OffsetResumeState>& out) {
  const std::optional<std::string_view> item = resumableItem(o.lengths);
  if (!item) return false;
  std::array<std::int32_t, sectorDataInfo::N> lengths{};
  std::vector<NumArrayState> states(points);
  decodeWithStates(*item, baseType::zeroBased, n, spacing, lengths, states);
  // 64 bits wide, so adding one more 32-bit length cannot overflow before the limit is tested.
  std::int64_t running = 0;
  out.resize(points);
  for (std::size_t k = 0, j = 0; k < n; ++k) {
    // Taken before the length of k is added, so the offset is where slice k starts: lengths 10,
    // 20, 5 with spacing 2 give 30 at the first point.
    if (j < points && k == (j + 1) * spacing) {
      out[j] = {states[j], static_cast<std::uint32_t>(running)};
      ++j;
    }
    // Ending exactly on the limit is allowed. On failure `out` is left partly filled, and the
    // caller uses it only on true.
    if (lengths[k] < 0 || running + lengths[k] > o.limit) return false;
    running += lengths[k];
  }
  return true;
}

}  // namespace

// Fills `out` in the same packed order that parseSectorResume produces, so the lookups by point
// work on either. Needs a loaded sector. An empty sector or a spacing of 0 leaves `out` in its
// default state.
void captureSectorResume(Sector& s, std::uint32_t spacing, SectorResume& out) {
  out = SectorResume{};
  const std::size_t n = s.noOfPostcodes;
  if (spacing == 0 || n == 0) return;
  out.spacing = spacing;
  out.postcodes = s.noOfPostcodes;
  out.points = static_cast<std::uint16_t>((n - 1) / spacing);
  const std::size_t points = out.points;
  out.arrays = resumableArrays(s);
  const SectorGrid& grid = s.grid;
  if (grid.lazy && HasSection(grid.gridStart)) {
    // The coordinate flag is only ever added to the grid flag, since parseSectorResume refuses
    // coordinates alone.
    out.gridFlags = rf::kGridSection | (HasSection(grid.latLongStart) ? rf::kCoordinateSection : 0);
  }
  const auto perPoint = static_cast<std::size_t>(std::popcount(out.arrays));
  out.arrayStates.resize(perPoint * points);
  std::array<std::int32_t, sectorDataInfo::N> entries{};
  std::vector<NumArrayState> states(points);
  std::size_t k = 0;
  for (unsigned i = 0; i < kLazyArrayCount; ++i) {
    if ((out.arrays & (1u << i)) == 0) continue;
    const auto id = static_cast<LazyArrayId>(i);
    // The item can be dereferenced because its mask bit was set by the same test. `entries` is
    // shared by all arrays; each pass overwrites the first n.
    decodeWithStates(*resumableItem(s.lazyArrays[id]), lazyArrayBase(id), n, spacing, entries, states);
    for (std::size_t j = 0; j < points; ++j) out.arrayStates[j * perPoint + k] = states[j];
    ++k;
    // The running facts, from the entries as the sector holds them.
    if (id == kLazyUnits) {
      out.unitBounds.resize(points);
      std::int32_t bound = INT16_MIN;
      for (std::size_t e = 0, j = 0; e < n && j < points; ++e) {
        bound = std::max<std::int32_t>(bound, static_cast<std::int16_t>(entries[e]));
        // Saved once entry q - 1 has been counted and before entry q is, so the bound covers
        // exactly the postcodes before the point.
        if (e + 1 == (j + 1) * spacing) out.unitBounds[j++] = bound;
      }
    } else if (id == kLazyDeliveryPoints) {
      out.addressCounts.resize(points);
      std::uint32_t count = 0;
      for (std::size_t e = 0, j = 0; e < n && j < points; ++e) {
        count += static_cast<std::uint32_t>(
            sector_format::AddressesCounted(static_cast<std::uint8_t>(entries[e])));
        if (e + 1 == (j + 1) * spacing) out.addressCounts[j++] = count;
      }
    }
  }
  if (out.gridFlags != 0) {
    out.gridStates.resize(points);
    for (std::size_t j = 0; j < points; ++j) {
      const std::size_t q = (j + 1) * spacing;
      // The grid is brought to the last entry before the point first; the state taken next is then
      // the one from which entry q follows.
      gridEntryAt(s.grid, q - 1);
      out.gridStates[j] = gridResumeState(s.grid);
    }
  }
  // The offsets of both blocks, each when every offset is sound.
  std::vector<OffsetResumeState> offsets[2];
  // Same order as kOffsetFlags, as `slot` indexes both.
  const LazyOffsets* lazy[2] = {&s.addressOffsets, &s.addressExtraOffsets};
  for (unsigned slot = 0; slot < 2; ++slot) {
    // A block that cannot be captured just leaves its flag unset; its partial states are then
    // skipped below.
    if (captureOffsets(*lazy[slot], n, spacing, points, offsets[slot])) out.more |= kOffsetFlags[slot];
  }
  // Captured block by block but stored point by point, which is the order offsetState computes its
  // index from.
  for (std::size_t j = 0; j < points; ++j) {
    for (unsigned slot = 0; slot < 2; ++slot) {
      if ((out.more & kOffsetFlags[slot]) != 0) out.offsetStates.push_back(offsets[slot][j]);
    }
  }
  // The contexts indexed by postcode.
  std::vector<ContextResumeState> contexts[kResumeContexts.size()];
  for (std::size_t c = 0; c < kResumeContexts.size(); ++c) {
    const PcContext& ctx = s.ctx(kResumeContexts[c]);
    // Only a context with one value for each postcode can be resumed by postcode number, and its
    // values must fit the record's text limit.
    if (ctx.startBuffPos == nullptr || ctx.items != n || ctx.size > rf::kMaxContextChars) continue;
    contexts[c].resize(points);
    bool held = true;
    for (std::size_t j = 0; j < points && held; ++j) {
      held = captureContextState(ctx, (j + 1) * spacing, contexts[c][j]);
    }
    // One point that cannot be captured drops the whole context, as contextState expects a held
    // context to have a state at every point.
    if (held) out.more |= kContextFlags[c];
  }
  for (std::size_t j = 0; j < points; ++j) {
    for (std::size_t c = 0; c < kResumeContexts.size(); ++c) {
      if ((out.more & kContextFlags[c]) != 0) out.contextStates.push_back(contexts[c][j]);
    }
  }
}

// The entries are written out as bytes, so padding and host byte order do not enter the checksum;
// an offset of 0x01020304 goes in as 04 03 02 01. The buffer is sized by kSectorIndexEntryBytes,
// so a sector code must be 6 characters.
std::uint32_t sectorIndexChecksum(std::span<const SectorIndexRec> sirs) {
  std::vector<std::uint8_t> bytes(sirs.size() * rf::kSectorIndexEntryBytes);
  std::size_t at = 0;
  for (const SectorIndexRec& r : sirs) {
    std::memcpy(bytes.data() + at, r.Sector.data(), r.Sector.size());
    at += r.Sector.size();
    for (unsigned i = 0; i < 4; ++i) bytes[at++] = static_cast<std::uint8_t>(r.Loc >> (8 * i));
  }
  return crcOf(bytes);
}

std::string resumePathFor(std::string_view mainPath) {
  std::string path(mainPath);
  const std::size_t slash = path.find_last_of('/');
  // Only the last path component is examined, so a folder name cannot be taken for the extension.
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  // Strictly longer, so a file named just ".orv" keeps its name and becomes ".orv.resume".
  // "data/qenmar.ORV" becomes "data/qenmar.resume", and a name with another ending simply gets the
  // extension added.
  if (path.size() - nameAt > rf::kMainExtension.size()) {
    const std::string_view ext = std::string_view(path).substr(path.size() - rf::kMainExtension.size());
    bool same = true;
    for (std::size_t i = 0; i < ext.size(); ++i) {
      same = same && std::tolower(static_cast<unsigned char>(ext[i])) == rf::kMainExtension[i];
    }
    if (same) path.resize(path.size() - rf::kMainExtension.size());
  }
  path.append(rf::kExtension);
  return path;
}

ResumeFile::~ResumeFile() {
  // A failed open leaves -1 here, and there is nothing to close.
  if (fd_ >= 0) ::close(fd_);
}

// Returns null on any mismatch; the half-built object then closes its descriptor as it goes out of
// scope. Each check relies on those before it: size before reading, checksum before the header's
// fields, table size before its allocation.
std::unique_ptr<ResumeFile> ResumeFile::open(const std::string& path, std::int64_t mainSize,
                                             std::span<const SectorIndexRec> sirs) {
  std::unique_ptr<ResumeFile> f(new ResumeFile());
  f->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f->fd_ < 0) return nullptr;
  struct stat st {};
  if (::fstat(f->fd_, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  std::array<std::uint8_t, rf::kHeaderBytes> header{};
  if (fileSize < header.size() || !readAt(f->fd_, 0, header)) return nullptr;
  if (!std::equal(rf::kMagic.begin(), rf::kMagic.end(), header.begin() + rf::kMagicAt,
                  [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })) {
    return nullptr;
  }
  if (u32At(header, rf::kHeaderCrcAt) != crcOf(std::span(header).first(rf::kHeaderCrcAt))) return nullptr;
  const std::uint32_t spacing = u32At(header, rf::kSpacingAt);
  const std::uint32_t sectors = u32At(header, rf::kSectorCountAt);
  // Main file size and sector index checksum tie the file to the data it was made from; after
  // either changes, the resume points are ignored.
  if (u32At(header, rf::kVersionAt) != rf::kVersion || spacing < rf::kMinSpacing || spacing > rf::kMaxSpacing ||
      mainSize < 0 || u64At(header, rf::kMainSizeAt) != static_cast<std::uint64_t>(mainSize) ||
      sectors != sirs.size() || u32At(header, rf::kSectorIndexCrcAt) != sectorIndexChecksum(sirs)) {
    return nullptr;
  }
  // Computed in 64 bits, as S + 1 could wrap in 32.
  const std::uint64_t tableBytes = (static_cast<std::uint64_t>(sectors) + 1) * rf::kOffsetBytes;
  if (fileSize - header.size() < tableBytes || fileSize > UINT32_MAX) return nullptr;
  std::vector<std::uint8_t> table(static_cast<std::size_t>(tableBytes));
  if (!readAt(f->fd_, header.size(), table) || crcOf(table) != u32At(header, rf::kTableCrcAt)) return nullptr;
  f->offsets_.resize(static_cast<std::size_t>(sectors) + 1);
  // The first record may not start inside the header or table: with 3 sectors the lowest offset
  // allowed is 40 + 4 * 4 = 56.
  std::uint32_t previous = static_cast<std::uint32_t>(header.size() + tableBytes);
  for (std::size_t i = 0; i < f->offsets_.size(); ++i) {
    const std::uint32_t o = u32At(table, i * rf::kOffsetBytes);
    // Offsets that never decrease, with the last equal to the file size, put every record inside
    // the file and keep the length computed in read() from wrapping.
    if (o < previous) return nullptr;
    f->offsets_[i] = previous = o;
  }
  if (f->offsets_.back() != fileSize) return nullptr;
  f->spacing_ = spacing;
  return f;
}

bool ResumeFile::read(std::int32_t sectorNo, std::uint16_t postcodes, SectorResume& out) const {
  // The table has one entry more than there are sectors, so the entry after sectorNo must exist
  // too.
  if (sectorNo < 0 || static_cast<std::size_t>(sectorNo) + 1 >= offsets_.size()) return false;
  const auto i = static_cast<std::size_t>(sectorNo);
  const std::uint32_t length = offsets_[i + 1] - offsets_[i];
  // An empty record is the normal sign of a sector without resume points, and one with a checksum
  // but no body is no use either.
  if (length <= rf::kRecordCrcBytes || length > kMaxRecordBytes) return false;
  // The buffer belongs to the object and is reused from call to call, so two reads of the same
  // ResumeFile must not overlap.
  record_.resize(length);
  if (!readAt(fd_, offsets_[i], record_)) return false;
  const std::span<const std::uint8_t> bytes(record_);
  const std::span<const std::uint8_t> body = bytes.subspan(rf::kRecordCrcBytes);
  if (u32At(bytes, 0) != crcOf(body)) return false;
  return parseSectorResume(body, spacing_, postcodes, out);
}

// Names are compared in full without regard to case, but the path is built from the name as given:
// "QENMAR.ORV" removes "QENMAR.resume". Other names are passed over.
std::size_t dropResumeFiles(std::string_view folder, std::span<const std::string> names) {
  std::size_t removed = 0;
  for (const std::string& name : names) {
    const bool main = std::any_of(rf::kMainFileNames.begin(), rf::kMainFileNames.end(), [&](std::string_view m) {
      return m.size() == name.size() && std::equal(m.begin(), m.end(), name.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
             });
    });
    if (!main) continue;
    std::string path(folder);
    // An empty folder gets no slash, which would turn a relative path into one from the root.
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    // A resume file that is not there, or cannot be removed, is just not counted.
    if (std::remove(resumePathFor(path).c_str()) == 0) ++removed;
  }
  return removed;
}

const ResumeFile* resumeFileOf(dsThread& dst) {
  if (!dst.resumeTried) {
    // Set before the attempt, so a failure is remembered as well: later calls return null without
    // touching the disk until the flag is cleared. The pointer returned stays owned by `dst`.
    dst.resumeTried = true;
    dst.resumeFile.reset();
    if (dst.ds != nullptr && dst.ds->mainSpec != nullptr && *dst.ds->mainSpec != '\0' &&
        dst.fdCurrent != nullptr) {
      const std::int64_t mainSize = fileSize(kMainSlot, kLocMainSize, dst);
      if (mainSize >= 0) dst.resumeFile = ResumeFile::open(resumePathFor(dst.ds->mainSpec), mainSize, dst.fdCurrent->sirs);
    }
  }
  return dst.resumeFile.get();
}

}  // namespace qen
