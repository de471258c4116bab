// Loading one postcode sector: reading its blocks, decoding the postcode text,
// the locality text, the extra information and the grid data.
#include "decode/sector.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>

#include "decode/decode_state.h"
#include "runtime/block.h"
#include "runtime/dataset.h"
#include "runtime/files.h"
#include "runtime/index_file.h"
#include "runtime/shared_tables.h"
#include "text/strutil.h"

namespace qen {

namespace sf = sector_format;

namespace {

// Location codes of this module's file calls.
constexpr int kLocReadSector = 3301;
constexpr int kLocReadSoa = 3302;

constexpr std::size_t kArrayEntries = sectorDataInfo::N + 1;
using NumScratch = std::array<std::int32_t, kArrayEntries>;

bool hasExtraAddressBlocks(const dsThread& dst) {
  return dst.fdCurrent != nullptr &&
         (static_cast<std::uint8_t>(dst.fdCurrent->ih.buildflag) & sf::kBuildFlagExtraAddress) != 0;
}

bool hasCensusTable(const dsThread& dst) {
  return dst.fdCurrent != nullptr && dst.fdCurrent->ih.censusTableSize != 0;
}

bool hasSoa(const dsThread& dst) { return dst.ds != nullptr && dst.ds->gotSOA && dst.tables != nullptr; }

// The expanded text of a buffer as the readers see it.
std::string_view textOf(const buffer& b) { return b.text(); }

// ---- Markers ------------------------------------------------------------------

// Moves the cursor to just past the next occurrence of `pair` (and `extra`
// characters further). When the pair does not occur the cursor goes to the
// end of the text. Returns whether the pair was found.
bool skipPast(ItemCursor& cur, std::string_view pair, std::size_t extra = 0) {
  const std::string_view rest = cur.Rest();
  // The readers stop at a zero byte; so does the search.
  const std::string_view text = rest.substr(0, std::min(rest.find('\0'), rest.size()));
  const std::size_t at = text.find(pair);
  if (at == std::string_view::npos) {
    cur.pos = cur.end;
    return false;
  }
  cur.Advance(at + pair.size() + extra);
  return true;
}

// True (and the cursor moved past it) when `pair` stands at the cursor.
bool takeMarker(ItemCursor& cur, std::string_view pair) {
  if (!cur.StartsWith(pair)) return false;
  cur.Advance(pair.size());
  return true;
}

// As takeMarker, then one optional "~".
bool takeMarkerAndTilde(ItemCursor& cur, std::string_view pair) {
  if (!takeMarker(cur, pair)) return false;
  if (cur.StartsWith(std::string_view(&sf::kMarkerFiller, 1))) cur.Advance(1);
  return true;
}

// The character at the cursor is data (not a space, not the end).
bool dataFollows(const ItemCursor& cur) { return !cur.AtEnd() && *cur.pos != sf::kTailEnd; }

// ---- Arrays -------------------------------------------------------------------

template <class T, std::size_t M>
void readArray(std::array<T, M>& out, std::size_t n, baseType bType, ItemCursor& cur) {
  NumScratch nums;  // every one of the M entries is written by the decoder
  StringToNumArray(n, bType, std::span<std::int32_t>(nums.data(), M), cur);
  for (std::size_t i = 0; i < M; ++i) out[i] = static_cast<T>(nums[i]);
}

template <class T, std::size_t M>
void readArray(std::array<T, M>& out, std::size_t n, ItemCursor& cur) {
  readArray(out, n, baseType::zeroBased, cur);
}

// Records where array `id` stands and moves past it (as reading it would).
void deferArray(Sector& s, LazyArrayId id, ItemCursor& cur) {
  LazyArray& a = s.lazyArrays[id];
  a.item = cur;
  a.first = 0;
  a.decoded = 0;
  a.pending = true;
  a.inPlace = TakeArrayItem(cur, a.text);
}

// Reads n lengths and stores n + 1 running offsets in `offsets`.
bool readOffsets(std::array<std::int32_t, kArrayEntries>& offsets, std::size_t n, std::int64_t limit,
                 ItemCursor& cur) {
  NumScratch lengths{};
  StringToNumArray(n, baseType::zeroBased, std::span<std::int32_t>(lengths.data(), n), cur);
  offsets.fill(0);
  std::int64_t running = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (lengths[i] < 0) return false;
    running += lengths[i];
    if (running > limit) return false;
    offsets[i + 1] = static_cast<std::int32_t>(running);
  }
  return true;
}

bool decodeOffsetsTo(Sector& s, LazyOffsets& o, std::array<std::int32_t, kArrayEntries>& out, unsigned slot,
                     std::size_t from, std::size_t upTo);

// Limit of the offsets into block 5: the most text one block can expand to.
constexpr std::int64_t kMaxExtraText =
    static_cast<std::int64_t>(block_format::ExpandedChars(block_format::kMaxReadBytes));

// ---- Block reading ---------------------------------------------------------------

// Bytes from `at` to the start of the next part, which the part's blocks fill
// when the parts lie in order; 0 (its blocks are then read one by one) when
// the next one does not follow or lies further than one read takes.
std::size_t spanTo(std::int64_t at, std::int64_t next) {
  const std::int64_t span = next - at;
  return span > 0 && span <= static_cast<std::int64_t>(block_format::kMaxReadBytes)
             ? static_cast<std::size_t>(span)
             : 0;
}

// The span of the sector numbered dst.sectorNo, whose index record is `sir`.
std::size_t sectorSpan(const SectorIndexRec& sir, const dsThread& dst) {
  if (dst.fdCurrent == nullptr || dst.sectorNo < 0) return 0;
  const auto next = static_cast<std::size_t>(dst.sectorNo) + 1;
  const auto& sirs = dst.fdCurrent->sirs;
  return next < sirs.size() ? spanTo(sir.Loc, sirs[next].Loc) : 0;
}

// The first read of a sector is meant to hold blocks 1 and 2 and block 3's
// length word, which take a little over a third of its span on the data
// built (never above two fifths); what they reach past it is read as they
// are taken. 0 (no span known) reads each block as it is taken.
constexpr std::size_t kFirstReadMargin = 512;
std::size_t firstReadGuess(std::size_t span) {
  return span == 0 ? 0 : std::min(span, span / 5 * 2 + kFirstReadMargin);
}

// The read of block 4 is meant to hold it and block 5's length word and
// first group (block 4 is a few hundred bytes), and no more of block 5 than
// this guess takes.
constexpr std::size_t kTailReadBytes = 1024;

// How much of a packed block to read with its length word from `run`: the
// `head` asked for, or all of it when the run came from storage (the system
// then reads ahead of one read after another).
std::size_t headToRead(const HeldBlocks& run, std::size_t head) {
  return run.cold ? block_format::kMaxReadBytes : head;
}

// The run of the sector that holds the length word at `at` (a run from
// storage goes on past its end); else tailHeld, started there with a read
// of the guess for block 4 (to the end of the sector at most).
Status runAt(Sector& s, std::int64_t at, HeldBlocks*& run, dsThread& dst) {
  for (HeldBlocks* r : {&s.held, &s.tailHeld}) {
    if (r->at(at, r->cold ? 0 : block_format::kLengthBytes) != nullptr) {
      run = r;
      return {};
    }
  }
  std::size_t guess = kTailReadBytes;
  if (s.sectorEnd > at) guess = std::min(guess, static_cast<std::size_t>(s.sectorEnd - at));
  run = &s.tailHeld;
  return holdBlocksInMemory(s.tailHeld, kMainSlot, at, guess, kLocReadSector, dst);
}

// Takes block 4 of the loaded sector, which follows block 3.
Status readBlock4(Sector& s, dsThread& dst) {
  s.extraInfoHeld = false;
  std::uint32_t size = 0;
  if (s.block4Loc < 0) return Status::corrupt("sector: block 4 not found");
  HeldBlocks* run = nullptr;
  if (const Status held = runAt(s, s.block4Loc, run, dst); !held) return held;
  if (const Status taken = takeBlock(*run, s.block4Loc, true, size, s.extraInfoBuff, dst); !taken)
    return taken;
  s.extraInfoHeld = true;
  s.block5Loc = s.block4Loc + static_cast<std::int64_t>(block_format::kLengthBytes) + size;
  return {};
}

// Takes block 5 of the loaded sector, which follows block 4.
Status readBlock5(Sector& s, dsThread& dst) {
  s.gotAddressExtraBuf = false;
  s.extraAddressRead = false;
  if (!hasExtraAddressBlocks(dst)) {
    s.extraAddressRead = true;
    return {};
  }
  if (s.block5Loc < 0) {
    if (const Status before = readBlock4(s, dst); !before) return before;
  }
  HeldBlocks* run = nullptr;
  if (const Status held = runAt(s, s.block5Loc, run, dst); !held) return held;
  std::uint32_t size = 0;
  // Like block 3, block 5 is expanded a slice at a time as addresses are
  // read, unless a zero byte in the alphabet could end its text early.
  s.addrExtraPackedOnly = alphabetHasNoZero(dst.rTable);
  if (s.addrExtraPackedOnly) {
    // Whether it holds extra address data is in its first characters.
    if (const Status taken =
            takeBlockLength(*run, s.block5Loc, false, headToRead(*run, block_format::kGroupBytes),
                            s.addrExtraPacked, dst);
        !taken)
      return taken;
    size = s.addrExtraPacked.length;
    s.addrExtraPackedLength = size;
    const std::string_view none = sf::kNoExtraAddressText;
    bool noData = false;
    if (const std::uint8_t* b = run->at(s.addrExtraPacked.at, std::min<std::size_t>(size, block_format::kGroupBytes));
        b != nullptr && size > 0 && block_format::ExpandedChars(size) >= none.size()) {
      // A first group cut short reads its missing bytes as zeros.
      const auto codes = block_format::UnpackGroup(b[0], size > 1 ? b[1] : 0, size > 2 ? b[2] : 0);
      noData = true;
      for (std::size_t i = 0; i < none.size(); ++i) noData = noData && dst.rTable[codes[i]] == none[i];
    }
    s.gotAddressExtraBuf = !noData;
  } else {
    if (const Status taken = takeBlock(*run, s.block5Loc, false, size, s.addrExtraBuff, dst); !taken)
      return taken;
    s.gotAddressExtraBuf = !textOf(s.addrExtraBuff).starts_with(sf::kNoExtraAddressText);
  }
  s.extraAddressRead = true;
  return {};
}

// Reads the sector's blocks 1 and 2 and block 3's length word from its
// offset in one read (blocks 4 and 5 are read as they are needed, and only
// the slices of blocks 3 and 5 that requests ask for), expands blocks 1 and
// 2 and (unless it stays packed) 3, and reads and expands the SOA block.
Status readMainBlocks(const SectorIndexRec& sir, Sector& s, dsThread& dst) {
  const std::size_t span = sectorSpan(sir, dst);
  s.sectorEnd = span == 0 ? -1 : static_cast<std::int64_t>(sir.Loc) + static_cast<std::int64_t>(span);
  s.tailHeld.from = -1;
  s.tailHeld.length = 0;
  // The blocks of this load are checked against the file as it is now.
  fileSizeMayChange(kMainSlot, dst);
  // Nothing of the blocks of an earlier load stays held.
  for (PackedBlock* b : {&s.addrPacked, &s.addrExtraPacked}) {
    b->at = -1;
    b->length = 0;
    b->window.from = -1;
    b->window.length = 0;
  }
  // A sector that is not in memory is read whole, its blocks one after the
  // other: from storage the system then reads ahead of the later reads,
  // which measures faster than reading only what a request needs.
  if (const Status held =
          holdBlocksInMemory(s.held, kMainSlot, sir.Loc, firstReadGuess(span), kLocReadSector, dst);
      !held)
    return held;
  std::int64_t pos = sir.Loc;
  std::uint32_t size = 0;
  const auto next = [&] { pos += static_cast<std::int64_t>(block_format::kLengthBytes) + size; };
  if (const Status taken = takeBlock(s.held, pos, true, size, s.pcBuff, dst); !taken) return taken;
  next();
  if (const Status taken = takeBlock(s.held, pos, true, size, s.locBuff, dst); !taken) return taken;
  next();
  // Block 3 is expanded only where addresses are read, unless a zero byte in
  // the alphabet could end its text early.
  s.addrPackedOnly = alphabetHasNoZero(dst.rTable);
  if (s.addrPackedOnly) {
    if (const Status taken = takeBlockLength(s.held, pos, true, headToRead(s.held, 0), s.addrPacked, dst); !taken)
      return taken;
    size = s.addrPacked.length;
    // A walk over the sector's addresses reads the rest of the sector at
    // once: blocks 4 and 5 follow block 3 to the sector's end.
    const std::int64_t after = s.sectorEnd - (s.addrPacked.at + size);
    s.addrPacked.wholeAfter = after > 0 ? static_cast<std::size_t>(after) : 0;
    s.addrPackedLength = size;
  } else if (const Status taken = takeBlock(s.held, pos, true, size, s.addrBuff, dst); !taken) {
    return taken;
  }
  next();
  s.block4Loc = pos;
  s.block5Loc = -1;
  if (hasSoa(dst)) {
    const auto& offsets = dst.tables->soaOffsets;
    if (dst.sectorNo < 0 || static_cast<std::size_t>(dst.sectorNo) >= offsets.size()) {
      return Status::corrupt("SOA file: no block for the sector");
    }
    const auto k = static_cast<std::size_t>(dst.sectorNo);
    const auto start = static_cast<std::int64_t>(dst.tables->SOADataStart);
    const std::int64_t at = start + offsets[k];
    const std::size_t soaSpan = k + 1 < offsets.size() ? spanTo(at, start + offsets[k + 1]) : 0;
    if (const Status held = holdBlocks(s.soaHeld, kSoaSlot, at, soaSpan, kLocReadSoa, dst); !held) return held;
    std::uint32_t soaSize = 0;
    if (const Status taken = takeBlock(s.soaHeld, at, true, soaSize, s.SOABuff, dst); !taken) return taken;
  }
  return {};
}

// Clears what a load decodes, so that nothing of an earlier load survives.
void resetDecoded(Sector& s) {
  s.sdi = sectorDataInfo{};
  s.noOfPostcodes = 0;
  s.noOfAddresses = 0;
  s.deliveryPoints = 0;
  s.aliasLocalityRecs = 0;
  s.aliasLocalities[0] = '\0';
  s.aliasLocality.fill({});
  s.gridLocs = GridLocations{};
  clearGrid(s.grid);
  s.has6thDigits = false;
  s.adiCount = 0;
  s.adiPostcode = -1;
  s.lazyArrays.fill(LazyArray{});
  s.addressOffsets = LazyOffsets{};
  s.addressExtraOffsets = LazyOffsets{};
  s.strSector[0] = '\0';
  // The contexts keep the storage of their values for this load.
  resetContexts(s.PcContexts);
}

// A null cursor: a section that is absent.
constexpr ItemCursor kNone{};

void splitAliasLocalities(Sector& s) {
  s.aliasLocalityRecs = 0;
  char* text = s.aliasLocalities;
  if (*text == '\0') return;
  char* start = text;
  for (char* p = text;; ++p) {
    if (*p == sf::kAliasLocalitySeparator || *p == '\0') {
      const bool last = *p == '\0';
      *p = '\0';
      if (s.aliasLocalityRecs < sf::kMaxAliasLocalities) {
        const std::size_t len = static_cast<std::size_t>(p - start);
        Capitalise(start, len);
        s.aliasLocality[static_cast<std::size_t>(s.aliasLocalityRecs++)] = std::string_view(start, len);
      }
      if (last) break;
      start = p + 1;
    }
  }
}

}  // namespace

bool isBasicRequest(const dsThread& dst) { return dst.destVli == sf::kBasicLocationDataLength; }

// ---- Cache -------------------------------------------------------------------------

Sector* getNewSector(dsThread& dst) {
  (void)dst;
  Sector* s = new (std::nothrow) Sector();
  if (s == nullptr) return nullptr;
  s->sectorLoc = kNoSectorLoc;
  initContexts(s->PcContexts);
  return s;
}

void SectorRelease::operator()(Sector* s) const noexcept { freeSector(s); }

void freeSector(Sector* s) {
  if (s == nullptr) return;
  for (PcContext& c : s->PcContexts) freePcContextMemory(c);
  delete s;
}

bool getSavedSector(const SectorIndexRec& sir, dsThread& dst) {
  (void)sir;
  if (dst.sector && dst.sector->sectorNo != dst.sectorNo) {
    // Another sector: the record is used for it, nothing of the old sector
    // counting as loaded (a load clears what it decodes); its buffers and
    // context storage keep their capacity, so a load allocates nothing once
    // the largest sector has been seen.
    dst.sector->sectorLoc = kNoSectorLoc;
  }
  if (!dst.sector) {
    Sector* s = getNewSector(dst);
    if (s == nullptr) return false;
    dst.sector.reset(s);
  }
  dst.sector->sectorNo = dst.sectorNo;
  return true;
}

// ---- Loading -------------------------------------------------------------------------

Status getSector(const SectorIndexRec& sir, dsThread& dst) { return doGetSector(sir, dst); }

Status doGetSector(const SectorIndexRec& sir, dsThread& dst) {
  if (const Status loaded = doGetSectorForLookup(sir, dst); !loaded) return loaded;
  if (!completeSector(*dst.sector)) {
    dst.sector->sectorLoc = kNoSectorLoc;
    return Status::corrupt("sector: its postcode block breaks the layout");
  }
  return {};
}

namespace {

// The 8-bit array of `id` in sdi (const or not).
template <class Sdi>
auto& byteArrayOf(Sdi& sdi, LazyArrayId id) {
  switch (id) {
    case kLazyWard: return sdi.wardArray;
    case kLazyNhs: return sdi.nhsArray;
    case kLazyConstituency: return sdi.constituencyArray;
    case kLazyTvRegion: return sdi.tvRegionArray;
    case kLazyCensusCodes: return sdi.censusCodesArray;
    case kLazyPCT: return sdi.PCTArray;
    case kLazyEER: return sdi.EERArray;
    case kLazyUrbanRural: return sdi.UrbanRuralArray;
    case kLazyLEA: return sdi.LEAArray;
    case kLazyLaua: return sdi.lauaArray;
    case kLazyOccupancy: return sdi.occupancyArray;
    case kLazyAddressType: return sdi.addressTypeArray;
    case kLazyGrid6thDigit: return sdi.grid6thDigit;
    case kLazyWardCode: return sdi.WardCodeArray;
    case kLazyPCTCode: return sdi.PCTCodeArray;
    case kLazyConstituencyCode: return sdi.ConstituencyCodeArray;
    case kLazyEERCode: return sdi.EERCodeArray;
    case kLazyAuthorityCode: return sdi.AuthorityCodeArray;
    case kLazyDeliveryPoints: return sdi.dPtsArray;
    case kLazyDataNov2012:
    case kLazyStreet:
    case kLazyLocality:
    case kLazyUnits:
    case kLazyArrayCount: break;
  }
  return sdi.DataNov2012;
}

}  // namespace

std::array<std::uint8_t, sectorDataInfo::N>& lazyArrayOf(sectorDataInfo& sdi, LazyArrayId id) {
  return byteArrayOf(sdi, id);
}

namespace {

// The resume points of the loaded sector when one of them comes before
// postcode p; read at the first call that can use them.
const SectorResume* resumeFor(Sector& s, std::size_t p) {
  if (!s.resumeRead) {
    if (s.resumeFile == nullptr || p < s.resumeFile->spacing()) return nullptr;
    s.resumeRead = true;
    s.resumeHeld = s.resumeFile->read(s.sectorNo, s.noOfPostcodes, s.resume);
  }
  return s.resumeHeld ? &s.resume : nullptr;
}

// Starts array `id` at resume point j: nothing decoded yet, entries from
// the point's postcode on to come. False when the point holds no state of
// the array that fits it.
bool resumeArrayAt(const SectorResume& r, LazyArray& a, LazyArrayId id, std::size_t j) {
  const NumArrayState* held = r.arrayState(j, id);
  if (held == nullptr || held->at > a.text.size()) return false;
  a.state = *held;
  a.first = a.decoded = static_cast<std::uint16_t>((j + 1) * r.spacing);
  return true;
}

// Starts array `id` at the resume point before p. False when there is no
// point to use.
bool resumeArray(Sector& s, LazyArray& a, LazyArrayId id, std::size_t p) {
  const SectorResume* r = resumeFor(s, p);
  if (r == nullptr) return false;
  const std::int32_t j = resumePointFor(*r, p);
  return j >= 0 && resumeArrayAt(*r, a, id, static_cast<std::size_t>(j));
}

// Calls f with the sdi array of `id` (const or not).
template <class Sdi, class F>
decltype(auto) withArray(Sdi& sdi, LazyArrayId id, F&& f) {
  if (id == kLazyStreet) return f(sdi.streetArray);
  if (id == kLazyLocality) return f(sdi.locArray);
  if (id == kLazyUnits) return f(sdi.postcodesArray);
  return f(byteArrayOf(sdi, id));
}

// Starts the decoding of an in-place array at its start: entry 0 decoded.
template <class T>
void startArray(LazyArray& a, std::array<T, sectorDataInfo::N>& out) {
  a.state = StartNumArray(a.text);
  out[0] = static_cast<T>(a.state.v);
  a.first = 0;
  a.decoded = 1;
}

// Decodes the entries of an in-place array from a.decoded up to (not
// including) upTo, on from where its decoding stands.
template <class T>
void continueArray(LazyArray& a, LazyArrayId id, std::size_t upTo, std::array<T, sectorDataInfo::N>& out) {
  if (upTo <= a.decoded) return;
  std::array<std::int32_t, sectorDataInfo::N> nums;
  const std::size_t from = a.decoded;
  DecodeNumArrayFrom(a.text, lazyArrayBase(id), a.state, std::span<std::int32_t>(nums.data(), upTo - from));
  for (std::size_t i = from; i < upTo; ++i) out[i] = static_cast<T>(nums[i - from]);
  a.decoded = static_cast<std::uint16_t>(upTo);
}

// Decodes array `id` into `out` so that entry p holds its value (all of it
// when p is not a postcode of the sector).
template <class T>
void decodeArrayTo(Sector& s, LazyArrayId id, std::size_t p, std::array<T, sectorDataInfo::N>& out) {
  LazyArray& a = s.lazyArrays[id];
  const std::size_t n = s.noOfPostcodes;
  if (!a.inPlace) {
    // The first time up to p only, the next time in full.
    const std::size_t upTo = a.decoded == 0 && p + 1 < n ? p + 1 : n;
    ItemCursor item = a.item;
    readArray(out, upTo, lazyArrayBase(id), item);
    a.first = 0;
    a.decoded = static_cast<std::uint16_t>(upTo);
    a.pending = upTo < n;
    return;
  }
  if (n == 0) {
    a.pending = false;
    return;
  }
  const bool whole = p >= n;
  if (p < a.first || (whole && a.first > 0)) a.decoded = a.first = 0;  // from the start
  if (a.decoded == 0 && !(!whole && a.item.pos != nullptr && resumeArray(s, a, id, p))) startArray(a, out);
  continueArray(a, id, whole ? n : p + 1, out);
  a.pending = !(a.first == 0 && a.decoded >= n);
}

}  // namespace

std::int32_t sectorEntry(Sector& s, LazyArrayId id, std::size_t p) {
  const LazyArray& a = s.lazyArrays[id];
  if (a.pending && (p < a.first || a.decoded <= p)) {
    withArray(s.sdi, id, [&](auto& out) { decodeArrayTo(s, id, p, out); });
  }
  return heldEntry(s.sdi, id, p);
}

std::int32_t heldEntry(const sectorDataInfo& sdi, LazyArrayId id, std::size_t p) {
  return withArray(sdi, id, [p](const auto& out) {
    return p < out.size() ? static_cast<std::int32_t>(out[p]) : 0;
  });
}

void completeSectorUnits(Sector& s) {
  for (LazyArrayId id : {kLazyUnits, kLazyDeliveryPoints}) {
    if (s.lazyArrays[id].pending) sectorEntry(s, id, sectorDataInfo::N);
  }
}

namespace {

// Entries decoded at a time while a scan of the unit numbers or delivery
// points goes on.
constexpr std::size_t kScanStep = 16;

// Makes the decoding of in-place array `id` ready for a scan from the
// postcode of resume point `point` - 1 (0: from the start), keeping what is
// decoded when it covers that postcode. Returns where the scan starts: that
// postcode, or 0 when the point cannot be used.
std::size_t startScan(Sector& s, LazyArrayId id, std::size_t point) {
  LazyArray& a = s.lazyArrays[id];
  const std::size_t from = point == 0 ? 0 : point * s.resume.spacing;
  if (a.decoded > 0 && a.first <= from && from <= a.decoded) return from;  // held already, or next
  if (point > 0 && resumeArrayAt(s.resume, a, id, point - 1)) return from;
  withArray(s.sdi, id, [&](auto& out) { startArray(a, out); });
  return 0;
}

// The number of resume points of the loaded sector whose value in `values`
// (one a point, never decreasing) passes `before` (the last point before
// which the scan may start, + 1); 0 when the sector has none.
template <class T, class Pred>
std::size_t pointsBefore(Sector& s, const std::vector<T> SectorResume::*values, Pred before) {
  const SectorResume* r = s.noOfPostcodes > 0 ? resumeFor(s, s.noOfPostcodes - 1u) : nullptr;
  if (r == nullptr || r->points == 0 || (r->*values).size() != r->points) return 0;
  const std::vector<T>& v = r->*values;
  return static_cast<std::size_t>(std::partition_point(v.begin(), v.end(), before) - v.begin());
}

// Decodes entries of array `id` up to entry k (and some after it) when a
// scan reaches beyond what is decoded.
template <class T>
void scanTo(Sector& s, LazyArrayId id, std::size_t k, std::array<T, sectorDataInfo::N>& out) {
  LazyArray& a = s.lazyArrays[id];
  if (!a.pending || k < a.decoded) return;
  const std::size_t n = s.noOfPostcodes;
  continueArray(a, id, std::min(n, k + kScanStep), out);
  a.pending = !(a.first == 0 && a.decoded >= n);
}

}  // namespace

UnitRun findUnit(Sector& s, int unit) {
  UnitRun run;
  const std::size_t n = s.noOfPostcodes;
  LazyArray& a = s.lazyArrays[kLazyUnits];
  auto& units = s.sdi.postcodesArray;
  std::size_t i = 0;
  if (a.pending && n > 0) {
    if (a.inPlace) {
      // From the last point before which every unit is smaller.
      i = startScan(s, kLazyUnits,
                    pointsBefore(s, &SectorResume::unitBounds, [unit](std::int32_t b) { return b < unit; }));
    } else {
      sectorEntry(s, kLazyUnits, sectorDataInfo::N);
    }
  }
  const auto unitAt = [&](std::size_t k) {
    scanTo(s, kLazyUnits, k, units);
    return static_cast<int>(units[k]);
  };
  for (; i < n; ++i) {
    const int u = unitAt(i);
    if (u == unit) break;
    if (u > unit) return run;
  }
  if (i >= n) return run;
  run.first = static_cast<std::int32_t>(i);
  while (i < n && unitAt(i) == unit) ++i;
  run.count = static_cast<std::int32_t>(i) - run.first;
  return run;
}

std::int32_t postcodeOfAddress(Sector& s, std::uint32_t address, std::uint32_t& before) {
  before = 0;
  const std::size_t n = s.noOfPostcodes;
  LazyArray& a = s.lazyArrays[kLazyDeliveryPoints];
  std::size_t i = 0;
  std::uint32_t count = 0;
  if (a.pending && n > 0) {
    if (a.inPlace) {
      // From the last point before which there are at most `address` addresses.
      const std::size_t point =
          pointsBefore(s, &SectorResume::addressCounts, [address](std::uint32_t c) { return c <= address; });
      i = startScan(s, kLazyDeliveryPoints, point);
      if (i > 0) count = s.resume.addressCounts[point - 1];
    } else {
      sectorEntry(s, kLazyDeliveryPoints, sectorDataInfo::N);
    }
  }
  for (; i < n; ++i) {
    scanTo(s, kLazyDeliveryPoints, i, s.sdi.dPtsArray);
    const auto counted = static_cast<std::uint32_t>(sector_format::AddressesCounted(s.sdi.dPtsArray[i]));
    if (address - count < counted) {
      before = count;
      return static_cast<std::int32_t>(i);
    }
    count += counted;
  }
  return -1;
}

std::int32_t sectorAddressesBefore(Sector& s, std::size_t p) {
  p = std::min<std::size_t>(p, s.noOfPostcodes);
  if (p == 0) return 0;
  const LazyArray& a = s.lazyArrays[kLazyDeliveryPoints];
  std::size_t from = 0;
  std::int32_t count = 0;
  if (a.pending) {
    sectorEntry(s, kLazyDeliveryPoints, p - 1);
    if (a.pending && a.first > 0) {
      // Decoded from a resume point: the count of the addresses before it.
      const std::size_t j = s.resume.spacing == 0 ? SIZE_MAX : a.first / s.resume.spacing - 1;
      if (s.resumeHeld && j < s.resume.addressCounts.size()) {
        from = a.first;
        count = static_cast<std::int32_t>(s.resume.addressCounts[j]);
      } else {
        sectorEntry(s, kLazyDeliveryPoints, sectorDataInfo::N);
      }
    }
  }
  for (std::size_t i = from; i < p; ++i) count += sector_format::AddressesCounted(s.sdi.dPtsArray[i]);
  return count;
}

void resumeContextsFor(Sector& s, std::size_t p) {
  if (s.noOfPostcodes == 0 || p >= s.noOfPostcodes) return;
  const SectorResume* r = resumeFor(s, p);
  if (r == nullptr) return;
  const std::int32_t j = resumePointFor(*r, p);
  if (j < 0) return;
  const std::size_t q = (static_cast<std::size_t>(j) + 1) * r->spacing;
  for (std::size_t k = 0; k < kResumeContexts.size(); ++k) {
    if (const ContextResumeState* st = r->contextState(static_cast<std::size_t>(j), k)) {
      resumeContext(s.ctx(kResumeContexts[k]), q, *st);
    }
  }
}

const GridData* sectorGridEntry(Sector& s, std::size_t p) {
  SectorGrid& g = s.grid;
  // Resume points hold the default set only.
  const bool defaultSet = !(g.alternateGridRefUsed && HasSection(s.gridLocs.alternateGridLoc));
  if (g.lazy && g.decoded == 0 && defaultSet && p < g.gridData.size()) {
    if (const SectorResume* r = resumeFor(s, p)) {
      const std::uint32_t flags = HasSection(g.gridStart) ? resume_format::kGridSection |
                                                                (HasSection(g.latLongStart)
                                                                     ? resume_format::kCoordinateSection
                                                                     : 0)
                                                          : 0;
      const std::int32_t j = resumePointFor(*r, p);
      if (j >= 0 && r->gridFlags == flags) {
        if (const GridResumeState* st = r->gridState(static_cast<std::size_t>(j))) {
          resumeGridAt(g, (static_cast<std::size_t>(j) + 1) * r->spacing, *st);
        }
      }
    }
  }
  return gridEntryAt(g, p);
}

bool completeSector(Sector& s) {
  for (std::size_t i = 0; i < kLazyArrayCount; ++i) {
    const auto id = static_cast<LazyArrayId>(i);
    if (s.lazyArrays[id].pending) sectorEntry(s, id, sectorDataInfo::N);
  }
  if (s.noOfPostcodes > 0) {
    if (s.grid.first > 0) gridEntryAt(s.grid, 0);  // resumed: decode from the start
    gridEntryAt(s.grid, s.noOfPostcodes - 1u);
  }
  return decodeOffsetsTo(s, s.addressOffsets, s.sdi.addressArray, kAddressOffsetSlot, 0, s.noOfPostcodes) &&
         decodeOffsetsTo(s, s.addressExtraOffsets, s.sdi.addressExtraArray, kExtraOffsetSlot, 0,
                         s.noOfPostcodes);
}

namespace {

// Loads the sector for a lookup; the unit numbers and delivery points are
// decoded in full unless `unitsOnDemand`.
Status loadForLookup(const SectorIndexRec& sir, dsThread& dst, bool unitsOnDemand) {
  if (!getSavedSector(sir, dst)) return Status::corrupt("no memory for the sector");
  Sector& s = *dst.sector;
  const bool basic = isBasicRequest(dst);

  if (s.sectorLoc == sir.Loc) {
    // Loaded already. A full request needs blocks 4 and 5 that a short
    // request may have left unexpanded; each is taken from the bytes read.
    if (!basic) {
      if (!s.extraInfoHeld) {
        if (const Status taken = readBlock4(s, dst); !taken) return taken;
        // A short request that could not read block 4 decoded no extra
        // information; decode it now, as a full load would have.
        if (!s.extraInfoDecoded) {
          s.extraInfoRead = false;
          readExtraInfo(dst);
        }
      }
      if (!s.extraAddressRead) {
        if (const Status taken = readBlock5(s, dst); !taken) return taken;
      }
    }
    if (!unitsOnDemand) completeSectorUnits(s);
    return {};
  }

  s.sectorLoc = kNoSectorLoc;
  s.extraInfoHeld = false;
  s.extraAddressRead = false;
  s.extraInfoDecoded = false;
  s.gotAddressExtraBuf = false;
  resetDecoded(s);
  if (const Status read = readMainBlocks(sir, s, dst); !read) return read;

  if (!basic) {
    // Blocks 4 and 5 follow block 3, in the bytes read.
    if (const Status taken = readBlock4(s, dst); !taken) return taken;
    if (const Status taken = readBlock5(s, dst); !taken) return taken;
  }
  s.sectorLoc = sir.Loc;
  s.resumeFile = resumeFileOf(dst);
  s.resumeRead = false;
  s.resumeHeld = false;
  if (!readPostcodeBuffer(dst)) {
    s.sectorLoc = kNoSectorLoc;
    return Status::corrupt("sector: its postcode block breaks the layout");
  }
  if (!unitsOnDemand) completeSectorUnits(s);
  // Grid entries are decoded as requests ask for them (their text, block 1,
  // stays until the next load).
  s.use6thDigit =
      getGridDataLazy(s.grid, s.noOfPostcodes, s.gridLocs, dst.useAlternateGridRefs, s.has6thDigits);
  return {};
}

}  // namespace

Status doGetSectorForLookup(const SectorIndexRec& sir, dsThread& dst) {
  return loadForLookup(sir, dst, false);
}

Status doGetSectorForPostcode(const SectorIndexRec& sir, dsThread& dst) {
  return loadForLookup(sir, dst, true);
}

bool readAddressSlice(Sector& s, dsThread& dst) {
  if (s.addrPackedOnly) {
    return readPackedSlice(s.addrPacked, s.held, dst.addrOffset, dst.addrSize, s.addressBuff, dst.rTable, dst);
  }
  return ReadAddrBuff(s.addressBuff, dst.addrOffset, dst.addrSize, s.addrBuff);
}

bool readAddressExtraSlice(Sector& s, dsThread& dst) {
  if (s.addrExtraPackedOnly) {
    // The run that holds the block's start: the first read, the rest of
    // the sector read with block 3, or the read of block 4.
    const PackedBlock& b = s.addrExtraPacked;
    const HeldBlocks* run = &s.tailHeld;
    if (s.addrPacked.window.at(b.at, b.length) != nullptr) {
      run = &s.addrPacked.window;
    } else if (s.held.at(b.at, 1) != nullptr) {
      run = &s.held;
    }
    return readPackedSlice(s.addrExtraPacked, *run, dst.addrExtraOffset, dst.addrExtraSize, s.addressExtraBuff,
                           dst.rTable, dst);
  }
  return ReadAddrBuffExtra(s.addressExtraBuff, dst.addrExtraOffset, dst.addrExtraSize, s.addrExtraBuff);
}

Status ensureAddressExtra(dsThread& dst) {
  if (!dst.sector || dst.sector->sectorLoc == kNoSectorLoc) return Status::corrupt("no sector loaded");
  Sector& s = *dst.sector;
  if (s.extraAddressRead) return {};
  return readBlock5(s, dst);
}

namespace {

// Starts offsets `o` (slot `slot` of the resume points) at the resume point
// before postcode `from` when there is one after where their decoding
// stands (or when it stands after `from`). False when none is used.
bool resumeOffsets(Sector& s, LazyOffsets& o, std::array<std::int32_t, kArrayEntries>& out, unsigned slot,
                   std::size_t from) {
  const SectorResume* r = resumeFor(s, from);
  if (r == nullptr) return false;
  const std::int32_t j = resumePointFor(*r, from);
  if (j < 0) return false;
  const std::size_t q = (static_cast<std::size_t>(j) + 1) * r->spacing;
  // Going on is nearer, or a length before the point is known to break the layout.
  if (o.first <= from && (q <= o.known || o.broken)) return false;
  const OffsetResumeState* st = r->offsetState(static_cast<std::size_t>(j), slot);
  if (st == nullptr || st->lengths.at > o.lengths.text.size() || st->offset > o.limit) return false;
  o.lengths.state = st->lengths;
  out[q] = static_cast<std::int32_t>(st->offset);
  o.first = o.known = static_cast<std::uint16_t>(q);
  o.broken = false;
  return true;
}

// Decodes offsets `o` (slot `slot` of the resume points) into `out` so that
// entries from .. upTo hold their values (upTo at most the postcodes),
// starting at the resume point before `from` when that is nearer than
// where their decoding stands. False when a length before entry upTo
// breaks the layout.
bool decodeOffsetsTo(Sector& s, LazyOffsets& o, std::array<std::int32_t, kArrayEntries>& out, unsigned slot,
                     std::size_t from, std::size_t upTo) {
  const std::size_t n = s.noOfPostcodes;
  upTo = std::min(upTo, n);
  from = std::min(from, upTo);
  if (o.lengths.item.pos == nullptr || (o.first <= from && o.known >= upTo)) return true;
  if (!o.lengths.inPlace) {
    // A spread item is decoded in full at once.
    if (o.broken) return false;
    ItemCursor item = o.lengths.item;
    o.broken = !readOffsets(out, n, o.limit, item);
    o.known = o.broken ? 0 : static_cast<std::uint16_t>(n);
    return !o.broken;
  }
  if (!resumeOffsets(s, o, out, slot, from) && from < o.first) {
    // From the start again.
    o.first = o.known = 0;
    o.broken = false;
    out[0] = 0;
  }
  if (o.broken) return false;
  LazyArray& a = o.lengths;
  const std::size_t at = o.known;
  NumScratch lengths;
  std::size_t got = 0;
  if (at == 0) {
    a.state = StartNumArray(a.text);
    lengths[0] = a.state.v;
    got = 1;
  }
  if (upTo > at + got) {
    DecodeNumArrayFrom(a.text, baseType::zeroBased, a.state,
                       std::span<std::int32_t>(lengths.data() + got, upTo - at - got));
  }
  for (std::size_t k = at; k < upTo; ++k) {
    const std::int64_t length = lengths[k - at];
    const std::int64_t running = static_cast<std::int64_t>(out[k]) + length;
    if (length < 0 || running > o.limit) {
      // Entries past k stay unknown; the sector's later postcodes fail.
      out[k + 1] = 0;
      o.known = static_cast<std::uint16_t>(k);
      o.broken = true;
      return false;
    }
    out[k + 1] = static_cast<std::int32_t>(running);
  }
  o.known = static_cast<std::uint16_t>(upTo);
  return true;
}

// Records where the item of slice lengths at the cursor stands and moves past it.
void deferOffsets(LazyOffsets& o, std::int64_t limit, ItemCursor& cur) {
  o = LazyOffsets{};
  o.lengths.item = cur;
  o.lengths.inPlace = TakeArrayItem(cur, o.lengths.text);
  o.limit = limit;
}

}  // namespace

bool addressSlicesOf(Sector& s, std::size_t p, AddressSlices& out) {
  out = AddressSlices{};
  if (p >= sectorDataInfo::N) return false;
  auto& a = s.sdi.addressArray;
  auto& e = s.sdi.addressExtraArray;
  if (!decodeOffsetsTo(s, s.addressOffsets, a, kAddressOffsetSlot, p, p + 1) ||
      !decodeOffsetsTo(s, s.addressExtraOffsets, e, kExtraOffsetSlot, p, p + 1)) {
    return false;
  }
  out.addrOffset = a[p];
  out.addrSize = a[p + 1] - a[p];
  out.addrExtraOffset = e[p];
  out.addrExtraSize = e[p + 1] - e[p];
  return true;
}

// ---- Postcode and locality text ---------------------------------------------------------

bool readPostcodeBuffer(dsThread& dst) {
  Sector& s = *dst.sector;
  ItemCursor& cur = dst.b;
  cur = ItemCursor::Over(textOf(s.pcBuff));

  // The local-authority names come from this sector's own data or from the
  // built-in table; nothing of an earlier sector decides it.
  s.gotLaua = false;

  // 1-2. Sector text, number of addresses, number of postcodes.
  ReadString(std::span<char>(s.strSector), sf::kSectorTextWidth, cur);
  const std::int32_t addresses = ReadNum(cur);
  const std::int32_t n = ReadNum(cur);
  if (n < 0 || n > sf::kMaxPostcodes || addresses < 0 || addresses > 0xFFFF) return false;
  s.noOfAddresses = static_cast<std::uint16_t>(addresses);
  s.noOfPostcodes = static_cast<std::uint16_t>(n);

  // 3. Unit numbers.
  deferArray(s, kLazyUnits, cur);
  s.buff = cur;

  // 4-5. Street, locality, ward and health indices; address slice lengths.
  deferArray(s, kLazyStreet, cur);
  deferArray(s, kLazyLocality, cur);
  deferArray(s, kLazyWard, cur);
  deferArray(s, kLazyNhs, cur);
  const std::size_t addressChars =
      s.addrPackedOnly ? block_format::ExpandedChars(s.addrPackedLength) : textOf(s.addrBuff).size();
  deferOffsets(s.addressOffsets, static_cast<std::int64_t>(addressChars), cur);

  // 6. The default grid section runs up to the next "zz".
  s.gridLocs.defaultGridLoc = cur;
  s.gridLocs.defaultLatLongLoc = kNone;
  s.gridLocs.alternateGridLoc = kNone;
  s.gridLocs.alternateLatLongLoc = kNone;
  skipPast(cur, sf::kMarkZz, 1);

  // 7-8.
  deferArray(s, kLazyConstituency, cur);
  deferArray(s, kLazyTvRegion, cur);
  if (hasCensusTable(dst)) {
    skipPast(cur, sf::kMarkZz, 1);
    deferArray(s, kLazyCensusCodes, cur);
  }

  // 9-12. Optional sections, each introduced at the cursor.
  if (takeMarker(cur, sf::kMarkZz)) {
    deferArray(s, kLazyOccupancy, cur);
    deferArray(s, kLazyAddressType, cur);
  }
  if (takeMarkerAndTilde(cur, sf::kMarkZz)) deferArray(s, kLazyPCT, cur);
  if (takeMarkerAndTilde(cur, sf::kMarkZz)) {
    deferArray(s, kLazyEER, cur);
    deferArray(s, kLazyUrbanRural, cur);
    deferArray(s, kLazyLEA, cur);
  }
  if (takeMarkerAndTilde(cur, sf::kMarkZz)) s.gridLocs.defaultLatLongLoc = cur;

  // 13-14. The tail.
  if (skipPast(cur, sf::kMarkZz) && cur.StartsWith(std::string_view(&sf::kTailLead, 1))) {
    cur.Advance(1);
    if (dataFollows(cur)) {
      s.gotLaua = true;
      deferArray(s, kLazyLaua, cur);
      if (takeMarkerAndTilde(cur, sf::kMarkGg)) {
        s.gridLocs.alternateGridLoc = cur;
        skipPast(cur, sf::kMarkLl, 1);
        s.gridLocs.alternateLatLongLoc = cur;
        skipPast(cur, sf::kMarkEe, 1);
        s.has6thDigits = true;
        if (dataFollows(cur)) {
          deferArray(s, kLazyGrid6thDigit, cur);
          skipPast(cur, sf::kMarkGg, 1);
          if (dataFollows(cur)) {
            deferArray(s, kLazyWardCode, cur);
            deferArray(s, kLazyPCTCode, cur);
            deferArray(s, kLazyConstituencyCode, cur);
            deferArray(s, kLazyEERCode, cur);
            deferArray(s, kLazyAuthorityCode, cur);
            skipPast(cur, sf::kMarkOo, 1);
            if (dataFollows(cur)) {
              deferArray(s, kLazyDataNov2012, cur);
              skipPast(cur, sf::kMarkKk, 1);
              if (dataFollows(cur)) {
                deferOffsets(s.addressExtraOffsets, kMaxExtraText, cur);
                skipPast(cur, sf::kMarkYy, 1);
              }
            }
          }
        }
      }
    }
  }

  // 15. Locality text. The contexts of the sector decode their values when
  // a request first asks for them: their texts (blocks 2 and 4 and the SOA
  // block) stay as they are until the next load.
  s.lastAddrOffset = -1;
  cur = ItemCursor::Over(textOf(s.locBuff));
  const std::uint16_t L = setPcContextLazy(s.ctx(kDepLocContext), 0, cur);
  for (ContextId id : {kDblDepLocContext, kTownContext, kCountyContext, kCountyAbbrContext, kSTDCodeContext,
                       kMailsortContext}) {
    setPcContextLazy(s.ctx(id), L, cur);
  }
  setPcContextLazy(s.ctx(kWardContext), 0, cur);
  setPcContextLazy(s.ctx(kStreetContext), 0, cur);
  setPcContextLazy(s.ctx(kDepStreetContext), 0, cur);
  const std::uint16_t K = setPcContextLazy(s.ctx(kNHSNameContext), 0, cur);
  setPcContextLazy(s.ctx(kNHSRegionContext), K, cur);
  deferArray(s, kLazyDeliveryPoints, cur);
  setPcContextLazy(s.ctx(kConstituencyContext), 0, cur);
  setPcContextLazy(s.ctx(kTVRegionContext), 0, cur);
  if (takeMarker(cur, sf::kMarkZZ)) {
    setPcContextLazy(s.ctx(kTradCountyContext), L, cur);
    setPcContextLazy(s.ctx(kAdminCountyContext), L, cur);
  }
  s.extraInfoPos = cur;
  s.extraInfoRead = false;

  // 16.
  GetPostcodes2(dst);
  return true;
}

int GetPostcodes2(dsThread& dst) { return readExtraInfo(dst); }

int readExtraInfo(dsThread& dst) {
  Sector& s = *dst.sector;
  if (s.extraInfoRead) return 0;
  ItemCursor& cur = dst.b;
  s.aliasLocalityRecs = 0;

  bool have = false;
  if (isBasicRequest(dst)) {
    // A short request decodes the extra information from block 4 whatever
    // the locality text says; a failed read leaves the sector without it.
    if (s.extraInfoHeld || readBlock4(s, dst)) {
      cur = ItemCursor::Over(textOf(s.extraInfoBuff));
      have = true;
    }
  } else {
    cur = s.extraInfoPos;
    if (takeMarker(cur, sf::kMarkZZ)) {
      have = true;
    } else if (cur.StartsWith(sf::kMarkEE) && s.extraInfoHeld) {
      cur = ItemCursor::Over(textOf(s.extraInfoBuff));
      have = true;
    }
  }

  if (have) {
    ReadString(std::span<char>(s.aliasLocalities), sf::kAliasLocalitiesWidth, cur);
    splitAliasLocalities(s);
    if (takeMarker(cur, sf::kMarkZZ)) setPcContextLazy(s.ctx(kCensusCodeContext), 0, cur);
    if (takeMarker(cur, sf::kMarkZZ)) setPcContextLazy(s.ctx(kPCTContext), 0, cur);
    if (takeMarker(cur, sf::kMarkZZ)) {
      setPcContextLazy(s.ctx(kEERContext), 0, cur);
      setPcContextLazy(s.ctx(kUrbanRuralContext), 0, cur);
      setPcContextLazy(s.ctx(kLEAContext), 0, cur);
    }
    s.gotLaua = false;
    if (takeMarker(cur, sf::kMarkZZ)) {
      setPcContextLazy(s.ctx(kLauaContext), 0, cur);
      s.gotLaua = true;
    }
    if (takeMarker(cur, sf::kMarkZZ)) {
      for (ContextId id : {kWardCodeContext, kPCTCodeContext, kConstituencyCodeContext, kEERCodeContext,
                           kAuthorityCodeContext}) {
        setPcContextLazy(s.ctx(id), 0, cur);
      }
    }
    if (takeMarker(cur, sf::kMarkDD)) setPcContextLazy(s.ctx(kDataNov2012Context), 0, cur);
    if (hasSoa(dst)) {
      ItemCursor soa = ItemCursor::Over(textOf(s.SOABuff));
      setPcContextLazy(s.ctx(kSOALowerContext), s.noOfPostcodes, soa);
      // The last text of the SOA block: nothing needs the cursor after it.
      setPcContextLazy(s.ctx(kSOAMiddleContext), s.noOfPostcodes, soa, false);
    }
  }

  s.extraInfoDecoded = have;
  cur = s.buff;
  cur.seps = 0;
  s.extraInfoRead = true;
  return 0;
}

}  // namespace qen
