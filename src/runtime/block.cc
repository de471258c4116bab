#include "runtime/block.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QEN_EXPAND_VBMI 1
#endif

#include "runtime/endian.h"
#include "runtime/files.h"

namespace qen {

namespace bf = block_format;

namespace {

// Why a block cannot be read.
constexpr const char* kAboveReadLimit = "block above the read limit";
constexpr const char* kAboveBlockLimit = "block longer than 65,536 bytes";
constexpr const char* kEmptyBlock = "block of no bytes";
constexpr const char* kNoMemory = "no memory for the block";

// Expands `groups` whole groups of three bytes at `packed` into four
// characters each at `dest`. Each group's bytes are loaded before its
// characters are stored, so `packed` may lie inside the destination at or
// after `dest + groups`: the characters of group g end before the bytes of
// group g + 1 begin.
void expandGroups(const std::uint8_t* packed, std::size_t groups, const bf::Alphabet& alphabet, char* dest) {
  for (std::size_t g = 0; g < groups; ++g) {
    const std::uint32_t v =
        (std::uint32_t{packed[0]} << 16) | (std::uint32_t{packed[1]} << 8) | std::uint32_t{packed[2]};
    packed += bf::kGroupBytes;
    dest[0] = alphabet[v >> 18];
    dest[1] = alphabet[(v >> 12) & bf::kCodeMask];
    dest[2] = alphabet[(v >> 6) & bf::kCodeMask];
    dest[3] = alphabet[v & bf::kCodeMask];
    dest += bf::kGroupChars;
  }
}

// The 24 bits of the group at p, its first byte highest, from a 4-byte load
// (p[3] must be readable; it is not used).
std::uint32_t groupBits(const std::uint8_t* p) {
  std::uint32_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap32(w);
  return w >> 8;
}

// Expands whole groups through a table of code pairs: one load and two
// stores per group. The same in-place rule as expandGroups holds: a group's
// bytes (and the one after them, for all but the last group) are loaded
// before its characters are stored.
void expandGroupsPaired(const std::uint8_t* packed, std::size_t groups, const PairTable& table, char* dest) {
  if (groups == 0) return;
  for (std::size_t g = 0; g + 1 < groups; ++g) {
    const std::uint32_t v = groupBits(packed);
    packed += bf::kGroupBytes;
    const std::uint16_t hi = table.pairs[v >> 12];
    const std::uint16_t lo = table.pairs[v & 0xFFF];
    std::memcpy(dest, &hi, 2);
    std::memcpy(dest + 2, &lo, 2);
    dest += bf::kGroupChars;
  }
  expandGroups(packed, 1, table.from, dest);
}

#if defined(QEN_EXPAND_VBMI)
// Groups expanded per step of the vector expansion: 48 packed bytes give 64
// characters.
constexpr std::size_t kVectorGroups = 16;

// Whether this processor has the byte permutations the vector expansion uses.
bool haveByteShuffles() {
  static const bool have = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  return have;
}

// Expands the first groups / 16 * 16 whole groups at `packed` with 64-byte
// permutations: each 32-bit lane takes bytes 1, 0, 2, 1 of its group, the
// four 6-bit codes are shifted out of them and looked up in the alphabet.
// Answers the number of groups expanded. Only the group's own 48 bytes are
// loaded, before its characters are stored, so the in-place rule of
// expandGroups holds.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t expandGroupsVector(
    const std::uint8_t* packed, std::size_t groups, const bf::Alphabet& alphabet, char* dest) {
  const __m512i spread = _mm512_setr_epi32(0x01020001, 0x04050304, 0x07080607, 0x0a0b090a, 0x0d0e0c0d,
                                           0x10110f10, 0x13141213, 0x16171516, 0x191a1819, 0x1c1d1b1c,
                                           0x1f201e1f, 0x22232122, 0x25262425, 0x28292728, 0x2b2c2a2b,
                                           0x2e2f2d2e);
  const __m512i shifts = _mm512_set1_epi64(0x3036242a1016040a);
  const __m512i table = _mm512_loadu_si512(alphabet.data());
  // (The masked forms: the unmasked ones start from an undefined value.)
  constexpr __mmask64 kAll = ~__mmask64{0};
  constexpr __mmask64 kStepBytes = (__mmask64{1} << (kVectorGroups * bf::kGroupBytes)) - 1;
  std::size_t done = 0;
  for (; done + kVectorGroups <= groups; done += kVectorGroups) {
    const __m512i bytes = _mm512_maskz_loadu_epi8(kStepBytes, packed + done * bf::kGroupBytes);
    const __m512i lanes = _mm512_maskz_permutexvar_epi8(kAll, spread, bytes);
    const __m512i codes = _mm512_maskz_multishift_epi64_epi8(kAll, shifts, lanes);
    _mm512_storeu_si512(dest + done * bf::kGroupChars, _mm512_maskz_permutexvar_epi8(kAll, codes, table));
  }
  return done;
}
#else
bool haveByteShuffles() { return false; }
#endif

// Expands `groups` whole groups as expandGroups does, by the vector
// expansion where the processor has it (the rest code by code), else through
// `pairs` when given.
void expandWholeGroups(const std::uint8_t* packed, std::size_t groups, const bf::Alphabet& alphabet,
                       const PairTable* pairs, char* dest) {
  std::size_t done = 0;
#if defined(QEN_EXPAND_VBMI)
  if (haveByteShuffles()) done = expandGroupsVector(packed, groups, alphabet, dest);
#endif
  const std::uint8_t* rest = packed + done * bf::kGroupBytes;
  char* to = dest + done * bf::kGroupChars;
  if (pairs != nullptr) {
    expandGroupsPaired(rest, groups - done, *pairs, to);
  } else {
    expandGroups(rest, groups - done, alphabet, to);
  }
}

// Blocks of fewer groups than this are expanded code by code unless the
// table is there already: building one costs about as much as expanding
// this many groups.
constexpr std::size_t kPairTableMinGroups = 512;

bool havePairTable(const bf::Alphabet& alphabet, bool soa, const BlockFiles& dst) {
  if (!dst.expandTables) return false;
  const PairTable& t = soa ? dst.expandTables->soa : dst.expandTables->main;
  return t.built && t.from == alphabet;
}

// The pair table of `alphabet` for `dst`, (re)built when the alphabet it
// holds is not this one; none when no memory.
const PairTable* pairTableFor(const bf::Alphabet& alphabet, bool soa, BlockFiles& dst) {
  if (!dst.expandTables) {
    dst.expandTables.reset(new (std::nothrow) ExpandTables());
    if (!dst.expandTables) return nullptr;
  }
  PairTable& table = soa ? dst.expandTables->soa : dst.expandTables->main;
  if (!table.built || table.from != alphabet) {
    for (std::size_t a = 0; a < bf::kAlphabetSize; ++a) {
      for (std::size_t b = 0; b < bf::kAlphabetSize; ++b) {
        const char two[2] = {alphabet[a], alphabet[b]};
        std::memcpy(&table.pairs[a * bf::kAlphabetSize + b], two, 2);
      }
    }
    table.from = alphabet;
    table.built = true;
  }
  return &table;
}

}  // namespace

Status expandPacked(std::span<const std::uint8_t> packed, const bf::Alphabet& alphabet, buffer& out) {
  const std::size_t n = packed.size();
  if (n > bf::kMaxReadBytes) return Status::corrupt(kAboveReadLimit);
  const std::size_t chars = bf::ExpandedChars(n);
  if (!checkBuffsize(out, static_cast<std::int32_t>(chars))) return Status::corrupt(kNoMemory);
  char* dest = out.data();
  const std::size_t whole = n / bf::kGroupBytes;
  expandWholeGroups(packed.data(), whole, alphabet, nullptr, dest);
  dest += whole * bf::kGroupChars;
  if (const std::size_t i = whole * bf::kGroupBytes; i < n) {
    // A last group cut short reads its missing bytes as zeros.
    const std::uint8_t b0 = packed[i];
    const std::uint8_t b1 = i + 1 < n ? packed[i + 1] : 0;
    for (const std::uint8_t c : bf::UnpackGroup(b0, b1, 0)) *dest++ = alphabet[c];
  }
  *dest = 0;
  return {};
}

namespace {

// Expands `size` packed bytes held in memory into `uBuff`, as
// ReadBuffNoSizeCheck expands the bytes it reads.
Status expandHeld(const std::uint8_t* bytes, std::uint32_t size, bool soa, buffer& uBuff, BlockFiles& dst) {
  const bf::Alphabet& table = soa ? dst.SOArTable : dst.rTable;
  if (size % bf::kGroupBytes != 0) return expandPacked({bytes, size}, table, uBuff);
  const std::size_t groups = size / bf::kGroupBytes;
  const std::size_t chars = groups * bf::kGroupChars;
  if (!checkBuffsize(uBuff, static_cast<std::int32_t>(chars))) return Status::corrupt(kNoMemory);
  char* text = uBuff.data();
  // The vector expansion needs no table; else large blocks go through pairs.
  const bool paired =
      !haveByteShuffles() && (groups >= kPairTableMinGroups || havePairTable(table, soa, dst));
  expandWholeGroups(bytes, groups, table, paired ? pairTableFor(table, soa, dst) : nullptr, text);
  text[chars] = 0;
  return {};
}

}  // namespace

Status ReadBuffNoSizeCheck(buffer& uBuff, std::uint32_t size, int file, int lineno, BlockFiles& dst) {
  if (size > bf::kMaxReadBytes) {
    // fileRead would refuse it; do not allocate the scratch area first.
    dst.maxBuf = size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(size);
    return Status::corrupt(kAboveReadLimit);
  }
  const bf::Alphabet& table = file == kSoaSlot ? dst.SOArTable : dst.rTable;
  if (size != 0 && size % bf::kGroupBytes == 0) {
    // Whole groups (every well-formed block): the packed bytes are read into
    // the tail of the text's own storage and expanded in place, so no
    // scratch area is needed. A failed read leaves the text empty.
    const std::size_t groups = size / bf::kGroupBytes;
    const std::size_t chars = groups * bf::kGroupChars;
    if (!checkBuffsize(uBuff, static_cast<std::int32_t>(chars))) return Status::corrupt(kNoMemory);
    char* text = uBuff.data();
    auto* bytes = reinterpret_cast<std::uint8_t*>(text + groups);
    if (const Status read = fileRead(file, bytes, size, lineno, dst); !read) {
      text[0] = 0;
      return read;
    }
    // The storage is big enough already: the bytes are expanded in place.
    return expandHeld(bytes, size, file == kSoaSlot, uBuff, dst);
  }
  std::unique_ptr<std::uint8_t[]> scratch(new (std::nothrow) std::uint8_t[size ? size : 1]);
  if (!scratch) return Status::corrupt(kNoMemory);
  if (const Status read = fileRead(file, scratch.get(), size, lineno, dst); !read) {
    return size == 0 ? Status::corrupt(kEmptyBlock) : read;
  }
  return expandPacked({scratch.get(), size}, table, uBuff);
}

namespace {

// Records a failure of a run that cannot serve a request at all.
Status runRefused(const HeldBlocks& held, int lineno, BlockFiles& dst) {
  errno = EINVAL;
  fileError(held.slot, lineno, dst);
  return Status::corrupt("block outside the bytes read");
}

// Makes the run hold the `n` bytes at file offset `at`, reading the ones
// after its end; `at` must lie within the run or just after it.
Status extendRun(HeldBlocks& held, std::int64_t at, std::size_t n, int lineno, BlockFiles& dst) {
  if (held.from < 0 || at < held.from) return runRefused(held, lineno, dst);
  const auto rel = static_cast<std::uint64_t>(at - held.from);
  if (rel > held.length) return runRefused(held, lineno, dst);
  if (rel + n <= held.length) return {};
  const std::size_t missing = static_cast<std::size_t>(rel + n - held.length);
  try {
    if (held.bytes.size() < rel + n) held.bytes.resize(static_cast<std::size_t>(rel + n));
  } catch (const std::bad_alloc&) {
    return Status::corrupt(kNoMemory);
  }
  if (const Status read = fileReadAt(held.slot, held.bytes.data() + held.length, missing,
                                     held.from + static_cast<std::int64_t>(held.length), lineno, dst);
      !read)
    return read;
  held.length += missing;
  return {};
}

// The checks of readBlock on a block's length: a failure for a length above
// the limit (above the read limit: noted in maxBuf) and for a block of no
// bytes (a file error, like a read of nothing).
Status checkLength(int slot, std::uint32_t length, bool limited, BlockFiles& dst) {
  if (limited && length > bf::kMaxBlockBytes) return Status::corrupt(kAboveBlockLimit);
  if (length > bf::kMaxReadBytes) {
    dst.maxBuf = length > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(length);
    return Status::corrupt(kAboveReadLimit);
  }
  if (length == 0) {
    errno = 0;
    fileError(slot, kLocBlockBytes, dst);
    return Status::corrupt(kEmptyBlock);
  }
  return {};
}

// The length word of the block at `at`, with checkLength, and the block's
// bytes in the run.
Status blockLength(HeldBlocks& held, std::int64_t at, bool limited, std::uint32_t& buffSize,
                   BlockFiles& dst) {
  const int lengthLoc = held.slot == kSoaSlot ? kLocSoaBlockLength : kLocBlockLength;
  if (const Status s = extendRun(held, at, bf::kLengthBytes, lengthLoc, dst); !s) return s;
  const std::uint32_t length = readLittleEndianLong(held.at(at, bf::kLengthBytes));
  buffSize = length;
  if (const Status s = checkLength(held.slot, length, limited, dst); !s) return s;
  return extendRun(held, at + static_cast<std::int64_t>(bf::kLengthBytes), length, kLocBlockBytes, dst);
}

}  // namespace

const std::uint8_t* HeldBlocks::at(std::int64_t offset, std::size_t n) const {
  if (from < 0 || offset < from) return nullptr;
  const auto rel = static_cast<std::uint64_t>(offset - from);
  return rel + n <= length ? bytes.data() + rel : nullptr;
}

namespace {

// Starts a run at `offset` of slot `file` and reads its first bytes, at most
// kFirstReadBytes of `length`. With `inMemory`, only bytes the system holds
// in memory; where some are not (or the read fails) `*inMemory` is cleared
// and the run holds none.
Status startRun(HeldBlocks& held, int file, std::int64_t offset, std::size_t length, bool* inMemory,
                int lineno, BlockFiles& dst) {
  held.slot = file;
  held.from = -1;
  held.length = 0;
  held.cold = false;
  if (offset < 0) return runRefused(held, lineno, dst);
  held.from = offset;
  if (length == 0) return {};
  const std::size_t first = std::min(length, kFirstReadBytes);
  try {
    if (held.bytes.size() < first) held.bytes.resize(first);
  } catch (const std::bad_alloc&) {
    return Status::corrupt(kNoMemory);
  }
  // A run guessed past the end of the file is no failure of its blocks: the
  // run holds what the file has, and a failed read leaves it empty (its
  // blocks are then read as they are taken) with no error kept.
  const binErrInfoRec before = dst.errInfo;
  const std::int32_t maxBuf = dst.maxBuf;
  const std::int64_t got =
      inMemory != nullptr ? fileReadAtMostInMemory(file, held.bytes.data(), first, offset, *inMemory, lineno, dst)
                          : fileReadAtMost(file, held.bytes.data(), first, offset, lineno, dst);
  if (got >= 0 && (inMemory == nullptr || *inMemory)) {
    held.length = static_cast<std::size_t>(got);
  } else {
    if (inMemory != nullptr) *inMemory = false;
    dst.errInfo = before;
    dst.maxBuf = maxBuf;
  }
  return {};
}

}  // namespace

Status holdBlocks(HeldBlocks& held, int file, std::int64_t offset, std::size_t length, int lineno,
                  BlockFiles& dst) {
  return startRun(held, file, offset, length, nullptr, lineno, dst);
}

Status holdBlocksInMemory(HeldBlocks& held, int file, std::int64_t offset, std::size_t length, int lineno,
                          BlockFiles& dst) {
  bool inMemory = true;
  if (const Status s = startRun(held, file, offset, length, &inMemory, lineno, dst); !s || inMemory) return s;
  // The same bytes again, waiting for them this time.
  const Status s = holdBlocks(held, file, offset, length, lineno, dst);
  held.cold = true;
  return s;
}

Status takeBlock(HeldBlocks& held, std::int64_t at, bool limited, std::uint32_t& buffSize, buffer& text,
                 BlockFiles& dst) {
  if (const Status s = blockLength(held, at, limited, buffSize, dst); !s) {
    if (text.data() != nullptr) text.data()[0] = 0;
    return s;
  }
  const std::uint8_t* bytes = held.at(at + static_cast<std::int64_t>(bf::kLengthBytes), buffSize);
  return expandHeld(bytes, buffSize, held.slot == kSoaSlot, text, dst);
}

Status takePackedBlock(HeldBlocks& held, std::int64_t at, std::uint32_t& buffSize, std::int64_t& packedAt,
                       BlockFiles& dst, bool limited) {
  if (const Status s = blockLength(held, at, limited, buffSize, dst); !s) return s;
  packedAt = at + static_cast<std::int64_t>(bf::kLengthBytes);
  return {};
}

Status takeBlockLength(HeldBlocks& held, std::int64_t at, bool limited, std::size_t head, PackedBlock& block,
                       BlockFiles& dst) {
  block = PackedBlock{.slot = held.slot, .window = std::move(block.window)};
  block.window.from = -1;
  block.window.length = 0;
  const int lengthLoc = held.slot == kSoaSlot ? kLocSoaBlockLength : kLocBlockLength;
  if (const Status s = extendRun(held, at, bf::kLengthBytes, lengthLoc, dst); !s) return s;
  const std::uint32_t length = readLittleEndianLong(held.at(at, bf::kLengthBytes));
  if (const Status s = checkLength(held.slot, length, limited, dst); !s) return s;
  const std::int64_t packedAt = at + static_cast<std::int64_t>(bf::kLengthBytes);
  if (const Status s = fileHolds(held.slot, packedAt + length, kLocBlockBytes, dst); !s) return s;
  if (const Status s = extendRun(held, packedAt, std::min<std::size_t>(head, length), kLocBlockBytes, dst); !s)
    return s;
  block.at = packedAt;
  block.length = length;
  return {};
}

namespace {

// Packed bytes [first, last) of a block of `length` bytes: the whole groups
// that characters [offset, offset + size) of its text expand from.
struct PackedRange {
  std::size_t first = 0, last = 0;
};
PackedRange packedRangeOf(std::int32_t offset, std::int32_t size, std::size_t length) {
  const std::size_t chars = bf::ExpandedChars(length);
  if (offset < 0 || size <= 0 || static_cast<std::size_t>(offset) >= chars) return {};
  const auto from = static_cast<std::size_t>(offset);
  const std::size_t to = std::min(chars, from + static_cast<std::size_t>(size));
  return {from / bf::kGroupChars * bf::kGroupBytes,
          std::min(length, (to + bf::kGroupChars - 1) / bf::kGroupChars * bf::kGroupBytes)};
}

}  // namespace

namespace {

// Reads into the window of `block` the packed bytes [from, from + n) of a
// slice: those alone for the block's first slice read when the system holds
// them in memory, else the whole block with the `wholeAfter` bytes after it
// that the file has (from storage the system then reads ahead, as for a
// sector read whole). False, with the failure recorded, when the bytes
// cannot be read.
bool readWindow(PackedBlock& block, std::int64_t from, std::size_t n, BlockFiles& dst) {
  HeldBlocks& w = block.window;
  w.slot = block.slot;
  w.from = -1;
  w.length = 0;
  const bool first = !block.sliceRead;
  block.sliceRead = true;
  const std::size_t whole = std::min<std::size_t>(bf::kMaxReadBytes, std::size_t{block.length} + block.wholeAfter);
  try {
    if (w.bytes.size() < std::max(n, whole)) w.bytes.resize(std::max(n, whole));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const auto endsFirst = [&] {
    errno = 0;  // the file ends first
    fileError(block.slot, kLocBlockBytes, dst);
    return false;
  };
  if (first) {
    bool inMemory = true;
    const std::int64_t got =
        fileReadAtMostInMemory(block.slot, w.bytes.data(), n, from, inMemory, kLocBlockBytes, dst);
    if (got < 0) return false;
    if (inMemory && static_cast<std::size_t>(got) < n) return endsFirst();
    if (inMemory) {
      w.from = from;
      w.length = n;
      return true;
    }
  }
  const std::int64_t got = fileReadAtMost(block.slot, w.bytes.data(), whole, block.at, kLocBlockBytes, dst);
  if (got < 0) return false;
  if (static_cast<std::size_t>(got) < block.length) return endsFirst();
  w.from = block.at;
  w.length = static_cast<std::size_t>(got);
  return true;
}

}  // namespace

bool readPackedSlice(PackedBlock& block, const HeldBlocks& held, std::int32_t offset, std::int32_t size,
                     buffer& uBuff, const bf::Alphabet& alphabet, BlockFiles& dst) {
  const PackedRange r = packedRangeOf(offset, size, block.length);
  if (r.last <= r.first) return ReadAddrBuffPacked(uBuff, offset, size, nullptr, 0, alphabet);
  const std::int64_t from = block.at + static_cast<std::int64_t>(r.first);
  const std::size_t n = r.last - r.first;
  const std::uint8_t* bytes = held.at(from, n);
  if (bytes == nullptr) bytes = block.window.at(from, n);
  if (bytes == nullptr) {
    if (!readWindow(block, from, n, dst) || (bytes = block.window.at(from, n)) == nullptr) {
      ReadAddrBuffPacked(uBuff, 0, size, nullptr, 0, alphabet);
      return false;
    }
  }
  // The slice's characters counted from the first group read.
  const auto rebased = static_cast<std::int32_t>(static_cast<std::size_t>(offset) -
                                                 r.first / bf::kGroupBytes * bf::kGroupChars);
  return ReadAddrBuffPacked(uBuff, rebased, size, bytes, n, alphabet);
}

Status ReadBuff(buffer& uBuff, std::uint32_t size, int file, int lineno, BlockFiles& dst) {
  if (size > bf::kMaxBlockBytes) return Status::corrupt(kAboveBlockLimit);
  return ReadBuffNoSizeCheck(uBuff, size, file, lineno, dst);
}

namespace {

Status readBlock(std::uint32_t& buffSize, buffer& buff, int slot, bool limited, BlockFiles& dst) {
  std::uint32_t length = 0;
  if (const Status s = fileRead(slot, &length, bf::kLengthBytes,
                                slot == kSoaSlot ? kLocSoaBlockLength : kLocBlockLength, dst);
      !s) {
    return s;
  }
  correctEndianLong(&length);
  buffSize = length;
  return limited ? ReadBuff(buff, length, slot, kLocBlockBytes, dst)
                 : ReadBuffNoSizeCheck(buff, length, slot, kLocBlockBytes, dst);
}

}  // namespace

Status getDataBuffPacked(std::uint32_t& buffSize, buffer& packed, BlockFiles& dst) {
  std::uint32_t length = 0;
  if (const Status s = fileRead(kMainSlot, &length, bf::kLengthBytes, kLocBlockLength, dst); !s) return s;
  correctEndianLong(&length);
  buffSize = length;
  if (length > bf::kMaxBlockBytes) return Status::corrupt(kAboveBlockLimit);
  if (!checkBuffsize(packed, static_cast<std::int32_t>(length))) return Status::corrupt(kNoMemory);
  return fileRead(kMainSlot, packed.data(), length, kLocBlockBytes, dst);
}

bool alphabetHasNoZero(const bf::Alphabet& alphabet) {
  return std::find(alphabet.begin(), alphabet.end(), '\0') == alphabet.end();
}

bool ReadAddrBuffPacked(buffer& uBuff, std::int32_t offset, std::int32_t size, const std::uint8_t* packed,
                        std::size_t packedLength, const bf::Alphabet& alphabet) {
  if (size < 0) size = 0;
  if (!checkBuffsize(uBuff, size)) return false;
  char* dest = uBuff.data();
  const std::size_t chars = bf::ExpandedChars(packedLength);
  std::size_t copied = 0;
  if (offset >= 0 && packed != nullptr && static_cast<std::size_t>(offset) < chars) {
    const std::size_t from = static_cast<std::size_t>(offset);
    const std::size_t n = std::min(static_cast<std::size_t>(size), chars - from);
    // Bytes past the packed length (a cut-short last group) read as zeros.
    const auto byteAt = [&](std::size_t i) -> std::uint8_t { return i < packedLength ? packed[i] : 0; };
    for (; copied < n; ++copied) {
      const std::size_t k = from + copied;
      const std::size_t g = k / bf::kGroupChars * bf::kGroupBytes;
      const std::uint8_t b0 = byteAt(g), b1 = byteAt(g + 1), b2 = byteAt(g + 2);
      dest[copied] = alphabet[bf::UnpackGroup(b0, b1, b2)[k % bf::kGroupChars]];
    }
  }
  std::memset(dest + copied, 0, static_cast<std::size_t>(size) - copied + 1);
  return true;
}

Status getDataBuff(std::uint32_t& buffSize, buffer& buff, BlockFiles& dst) {
  return readBlock(buffSize, buff, kMainSlot, true, dst);
}

Status getDataBuffNoSizeCheck(std::uint32_t& buffSize, buffer& buff, BlockFiles& dst) {
  return readBlock(buffSize, buff, kMainSlot, false, dst);
}

Status getSOABuff(std::uint32_t& buffSize, buffer& buff, BlockFiles& dst) {
  return readBlock(buffSize, buff, kSoaSlot, true, dst);
}

bool ReadAddrBuff(buffer& uBuff, std::int32_t offset, std::int32_t size, const buffer& source) {
  if (size < 0) size = 0;
  if (!checkBuffsize(uBuff, size)) return false;
  char* dest = uBuff.data();
  std::int32_t copied = 0;
  if (offset >= 0 && source.data() && offset < source.size) {
    const char* from = source.data() + offset;
    const std::int32_t available = source.size - offset;
    while (copied < size && copied < available && from[copied] != 0) {
      dest[copied] = from[copied];
      ++copied;
    }
  }
  std::memset(dest + copied, 0, static_cast<std::size_t>(size - copied) + 1);
  return true;
}

bool ReadAddrBuffExtra(buffer& uBuff, std::int32_t offset, std::int32_t size, const buffer& source) {
  return ReadAddrBuff(uBuff, offset, size, source);
}

}  // namespace qen
