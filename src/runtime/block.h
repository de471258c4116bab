// Blocks: the storage unit of the main data file and the SOA file.
//
// A block is a 4-byte little-endian length n followed by n packed bytes that
// expand, three bytes to four characters, through the file's 64-character
// alphabet (`rTable` for the main data file, `SOArTable` for the SOA file,
// slot 5, of the `BlockFiles` read from). The layout is in runtime/block_format.h. Expansion never
// reads or writes outside its buffers: a block whose length is not a multiple
// of 3 has its last group expanded with the missing bytes taken as zeros; a
// block larger than the file holds, or than the read limit, is refused. The
// readers answer a Status: readFailed with what was wrong with the block or
// its read.
#ifndef QEN_RUNTIME_BLOCK_H_
#define QEN_RUNTIME_BLOCK_H_

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "runtime/block_format.h"
#include "runtime/buffer.h"
#include "runtime/files.h"

namespace qen {

struct BlockFiles;

// Expands `packed` through `alphabet` into `out`, which grows as needed: four
// characters per started group of three bytes (a cut-short last group reads
// its missing bytes as zeros), then a terminating zero. Fails (readFailed,
// nothing expanded) when the length is above the read limit of the file
// layer or storage cannot be had.
Status expandPacked(std::span<const std::uint8_t> packed, const block_format::Alphabet& alphabet,
                    buffer& out);

// Reads `size` packed bytes at the position of slot `file` and expands them
// into `uBuff` (4 characters per started group of 3 bytes and a terminating
// zero), through the SOA alphabet when `file` is 5 and the main alphabet
// otherwise.
Status ReadBuffNoSizeCheck(buffer& uBuff, std::uint32_t size, int file, int lineno, BlockFiles& dst);
// The same, refusing (without reading) a size above 65,536.
Status ReadBuff(buffer& uBuff, std::uint32_t size, int file, int lineno, BlockFiles& dst);

// Read the block at the current position of slot 0: its length goes to
// `buffSize`, its text to `buff`. After a success the position is just past
// the block; after a refusal for size, just past the length word.
Status getDataBuff(std::uint32_t& buffSize, buffer& buff, BlockFiles& dst);
// The same without the 65,536 limit (the read limit of the file layer stays).
Status getDataBuffNoSizeCheck(std::uint32_t& buffSize, buffer& buff, BlockFiles& dst);
// The same as getDataBuff on slot 5, through the SOA alphabet.
Status getSOABuff(std::uint32_t& buffSize, buffer& buff, BlockFiles& dst);

// Reads the block at the current position of slot 0 like getDataBuff
// (the same limit), keeping its packed bytes in `packed` (capacity at least
// the length; the length goes to `buffSize`) to be expanded later, a slice
// at a time, by ReadAddrBuffPacked.
Status getDataBuffPacked(std::uint32_t& buffSize, buffer& packed, BlockFiles& dst);

// True when no entry of `alphabet` is a zero byte: the expanded text of a
// block is then exactly as long as its packed bytes expand to.
bool alphabetHasNoZero(const block_format::Alphabet& alphabet);

// ReadAddrBuff from the text that `packedLength` packed bytes at `packed`
// expand to through `alphabet` (which holds no zero byte), expanding only
// the characters copied.
bool ReadAddrBuffPacked(buffer& uBuff, std::int32_t offset, std::int32_t size, const std::uint8_t* packed,
                        std::size_t packedLength, const block_format::Alphabet& alphabet);

// Address slices. Ensures `uBuff` has capacity `size`, then copies at most
// `size` characters of `source` (the sector's expanded address text, or its
// extra address text for ReadAddrBuffExtra) from character `offset`, stopping
// at a zero character or at the end of `source`, and fills the rest of the
// `size` positions (and the terminator) with zeros. An offset outside
// `source` gives all zeros. Touches no file; false only when `uBuff` cannot
// grow.
bool ReadAddrBuff(buffer& uBuff, std::int32_t offset, std::int32_t size, const buffer& source);
bool ReadAddrBuffExtra(buffer& uBuff, std::int32_t offset, std::int32_t size, const buffer& source);

// ---- Blocks read at once --------------------------------------------------------
//
// The blocks of a sector follow one another from the sector's offset. They
// are read with positioned reads into a `HeldBlocks`, and each is then
// expanded from memory: the first read takes at most kFirstReadBytes of the
// bytes the blocks are expected to span (their length words included), and a
// block that reaches past what was read has its missing bytes read then and
// added to the run. So exactly the bytes of the blocks are read, in one read
// for a sector of up to kFirstReadBytes, and a span guessed long by a few
// bytes reads those bytes too. (From a cold page cache a sector read in these
// steps measures faster than one read of all of it: the system reads ahead
// of the later, sequential reads.)
inline constexpr std::size_t kFirstReadBytes = 0x4000;

// A run of bytes of one file, read from file offset `from`.
struct HeldBlocks {
  std::vector<std::uint8_t> bytes;  // storage, only grown; the run is its first `length` bytes
  std::int64_t from = -1;           // file offset of the run's first byte; -1: none held
  std::size_t length = 0;
  int slot = -1;  // the slot the run was read from
  bool cold = false;  // its first bytes were not all in memory (holdBlocksInMemory)
  // The bytes of the run at file offset `at`, none when the run does not
  // hold all `n` of them.
  const std::uint8_t* at(std::int64_t at, std::size_t n) const;
};

// Starts a run at `offset` of slot `file` expected to span `length` bytes
// (none known for 0) and reads the first of them, at most kFirstReadBytes.
// Where the file ends first the run holds what it has; when the read fails
// the run starts empty. Further bytes are read as blocks are taken; false
// only when no storage can be had.
Status holdBlocks(HeldBlocks& held, int file, std::int64_t offset, std::size_t length, int lineno,
                  BlockFiles& dst);

// As holdBlocks, setting `held.cold` when some of the bytes were not in
// memory (the run's blocks are then best taken whole: from storage the
// system reads ahead of reads that follow one another).
Status holdBlocksInMemory(HeldBlocks& held, int file, std::int64_t offset, std::size_t length, int lineno,
                          BlockFiles& dst);

// The block whose length word is at file offset `at`, within or just after
// the run (reading what the run lacks), expanded into `text` like
// getDataBuff (`limited`: refusing a length above 65,536) or
// getDataBuffNoSizeCheck; through the SOA alphabet when the run is slot 5's.
// `buffSize` receives the block's length.
Status takeBlock(HeldBlocks& held, std::int64_t at, bool limited, std::uint32_t& buffSize, buffer& text,
                 BlockFiles& dst);

// The same without expanding (`limited` as there): `packedAt` receives the
// file offset of the block's packed bytes, which the run then holds.
Status takePackedBlock(HeldBlocks& held, std::int64_t at, std::uint32_t& buffSize, std::int64_t& packedAt,
                       BlockFiles& dst, bool limited = true);

// ---- Blocks read a slice at a time ----------------------------------------------
//
// A block whose text is used a slice at a time (the address blocks of a
// sector) need not be read in full: its length word is taken from a run, and
// each slice then reads the whole groups of packed bytes its characters
// expand from. The first slice not held reads just its groups; a later one
// not held reads the whole block (and `wholeAfter` bytes after it), so that
// a walk over many slices of one block reads it once.
struct PackedBlock {
  int slot = -1;
  std::int64_t at = -1;      // file offset of the packed bytes; -1: none
  std::uint32_t length = 0;  // packed bytes
  HeldBlocks window;         // the bytes of it read for slices
  bool sliceRead = false;    // a slice has been read on its own
  // Bytes after the block that a read of the whole block takes too, where
  // the file has them (the blocks that follow it, whose slices are read too).
  std::size_t wholeAfter = 0;
};

// Takes the length word of the block at `at` in `held` as takePackedBlock
// does (`limited` as there; reading what the run lacks of the word and of
// the block's first `head` bytes, but not the rest) and makes `block` that
// block, holding none of its bytes yet. Fails as takePackedBlock does for a
// block that the file does not hold in full.
Status takeBlockLength(HeldBlocks& held, std::int64_t at, bool limited, std::size_t head, PackedBlock& block,
                       BlockFiles& dst);

// ReadAddrBuffPacked over the text of `block` (through `alphabet`, which
// holds no zero byte): the packed bytes of the slice come from `held` when
// it holds them, else from the bytes read for earlier slices, else they are
// read (see PackedBlock). False when they cannot be read; `uBuff` then
// holds `size` zeros.
bool readPackedSlice(PackedBlock& block, const HeldBlocks& held, std::int32_t offset, std::int32_t size,
                     buffer& uBuff, const block_format::Alphabet& alphabet, BlockFiles& dst);

// Two characters for each pair of 6-bit codes (the first in the low byte's
// place in memory), for one alphabet, with the alphabet it was built from.
struct PairTable {
  block_format::Alphabet from{};
  std::array<std::uint16_t, block_format::kAlphabetSize * block_format::kAlphabetSize> pairs{};
  bool built = false;
};

// The tables of the main and the SOA alphabets of an opened data set
// (BlockFiles::expandTables), kept in step with rTable and SOArTable.
struct ExpandTables {
  PairTable main, soa;
};

// The state of the block reader: the file slots of an opened data set with
// the alphabets of its main and SOA files (copied from the data set's shared
// tables, runtime/shared_tables.h) and the expansion tables built from them
// on first use.
struct BlockFiles : FileSlots {
  block_format::Alphabet rTable{};     // alphabet of the main data file
  block_format::Alphabet SOArTable{};  // alphabet of the SOA file
  std::unique_ptr<ExpandTables> expandTables;
};

// Location codes of the block reader's own file calls.
inline constexpr int kLocBlockLength = 2401;
inline constexpr int kLocBlockBytes = 2402;
inline constexpr int kLocSoaBlockLength = 2403;

}  // namespace qen

#endif  // QEN_RUNTIME_BLOCK_H_
