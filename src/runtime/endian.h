// Little-endian integers of the data files.
//
// Every multi-byte integer stored in a data file is little-endian. The
// readers here assemble values byte by byte, so they give the same result on
// any host; the in-place converters turn a value read raw from a file into
// host order.
#ifndef QEN_RUNTIME_ENDIAN_H_
#define QEN_RUNTIME_ENDIAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qen {

// Value of the 2 or 4 bytes at p: byte 0 + 256 x byte 1 (+ 65,536 x byte 2 +
// 16,777,216 x byte 3). The caller guarantees the bytes are there.
constexpr std::uint16_t readLittleEndianShort(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr std::uint32_t readLittleEndianLong(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Bounds-checked forms: 0 when the bytes at `offset` do not fit in `bytes`.
constexpr std::uint16_t readLittleEndianShort(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return offset <= bytes.size() && bytes.size() - offset >= 2 ? readLittleEndianShort(bytes.data() + offset)
                                                              : 0;
}
constexpr std::uint32_t readLittleEndianLong(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return offset <= bytes.size() && bytes.size() - offset >= 4 ? readLittleEndianLong(bytes.data() + offset)
                                                              : 0;
}

// Writers, the inverse of the readers (used by tests and the data build).
constexpr void writeLittleEndianShort(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
constexpr void writeLittleEndianLong(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// True on a big-endian host.
constexpr bool isBigEndian() { return std::endian::native == std::endian::big; }

// Convert in place from little-endian (as stored) to host order: the bytes
// are reversed on a big-endian host, nothing changes otherwise.
constexpr void correctEndianShort(std::uint16_t* v) {
  if (v && isBigEndian()) *v = static_cast<std::uint16_t>((*v >> 8) | (*v << 8));
}
constexpr void correctEndianLong(std::uint32_t* v) {
  if (v && isBigEndian()) {
    const std::uint32_t x = *v;
    *v = (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
  }
}

static_assert(readLittleEndianShort(std::span<const std::uint8_t>{}, 0) == 0);

}  // namespace qen

#endif  // QEN_RUNTIME_ENDIAN_H_
