// On-disk layout of a block: the unit in which the main data file and the SOA
// file store text.
//
// A block is a 4-byte little-endian length n followed by n packed bytes; n is
// a multiple of 3. Every 3 packed bytes hold four 6-bit codes, most
// significant bits first, and each code k expands to entry k of the file's
// 64-character alphabet. Blocks follow one another with no padding and carry
// no type, marker or checksum.
//
// The alphabet of the main data file is its last 64 bytes; that of the SOA
// file is the SOA file's last 64 bytes.
//
// This header holds only the layout shared by the block reader (runtime) and
// the block packer (data build); it does no I/O.
#ifndef QEN_RUNTIME_BLOCK_FORMAT_H_
#define QEN_RUNTIME_BLOCK_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace qen::block_format {

// Width of the length word in front of the packed bytes.
inline constexpr std::size_t kLengthBytes = 4;

// Packing: three bytes to four characters, six bits per character.
inline constexpr std::size_t kGroupBytes = 3;
inline constexpr std::size_t kGroupChars = 4;
inline constexpr unsigned kBitsPerChar = 6;
inline constexpr std::uint8_t kCodeMask = 0x3F;

// The alphabet: entry k is the character that code k expands to.
inline constexpr std::size_t kAlphabetSize = 64;
using Alphabet = std::array<char, kAlphabetSize>;

// The alphabet is stored as the last kAlphabetTrailerBytes bytes of the main
// data file and of the SOA file.
inline constexpr std::size_t kAlphabetTrailerBytes = kAlphabetSize;

// The block reader refuses a block of more packed bytes than this (the
// extra-address block of a sector is read without this limit).
inline constexpr std::uint32_t kMaxBlockBytes = 0x10000;  // 65,536

// No single read of a data file is larger than this.
inline constexpr std::uint32_t kMaxReadBytes = 0x40000;  // 262,144

// Character the writer appends to a text whose length is not a multiple of 4,
// so that it fills whole groups. It must be in the alphabet.
inline constexpr char kPadChar = ' ';

// Number of characters that n packed bytes expand to: four per started group
// of three bytes (exactly 4n/3 for a well-formed block).
constexpr std::size_t ExpandedChars(std::size_t packed_bytes) {
  return (packed_bytes + kGroupBytes - 1) / kGroupBytes * kGroupChars;
}

// Number of packed bytes for a text of `chars` characters once padded to
// whole groups of four.
constexpr std::size_t PackedBytes(std::size_t chars) {
  return (chars + kGroupChars - 1) / kGroupChars * kGroupBytes;
}

// The four codes (0-63) held by the packed bytes b0, b1, b2.
constexpr std::array<std::uint8_t, kGroupChars> UnpackGroup(std::uint8_t b0, std::uint8_t b1,
                                                            std::uint8_t b2) {
  return {static_cast<std::uint8_t>(b0 >> 2), static_cast<std::uint8_t>(((b0 & 0x03) << 4) | (b1 >> 4)),
          static_cast<std::uint8_t>(((b1 & 0x0F) << 2) | (b2 >> 6)),
          static_cast<std::uint8_t>(b2 & kCodeMask)};
}

// The three packed bytes that hold the codes c[0]..c[3] (each 0-63; higher
// bits are ignored).
constexpr std::array<std::uint8_t, kGroupBytes> PackGroup(const std::array<std::uint8_t, kGroupChars>& c) {
  const unsigned c0 = c[0] & kCodeMask, c1 = c[1] & kCodeMask;
  const unsigned c2 = c[2] & kCodeMask, c3 = c[3] & kCodeMask;
  return {static_cast<std::uint8_t>((c0 << 2) | (c1 >> 4)),
          static_cast<std::uint8_t>(((c1 & 0x0F) << 4) | (c2 >> 2)),
          static_cast<std::uint8_t>(((c2 & 0x03) << 6) | c3)};
}

static_assert(UnpackGroup(0x04, 0x10, 0x41) == std::array<std::uint8_t, 4>{1, 1, 1, 1});
static_assert(UnpackGroup(0xFF, 0xFF, 0xFF) == std::array<std::uint8_t, 4>{63, 63, 63, 63});
static_assert(PackGroup({1, 1, 1, 1}) == std::array<std::uint8_t, 3>{0x04, 0x10, 0x41});
static_assert(ExpandedChars(3) == 4 && ExpandedChars(4) == 8 && PackedBytes(5) == 6);

}  // namespace qen::block_format

#endif  // QEN_RUNTIME_BLOCK_FORMAT_H_
