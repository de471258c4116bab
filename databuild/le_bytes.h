// Little-endian byte helpers for the data build's file writers.
#ifndef QEN_DATABUILD_LE_BYTES_H_
#define QEN_DATABUILD_LE_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qen::build {

using Bytes = std::vector<std::uint8_t>;

inline void AppendLe16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void AppendLe32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Overwrites 4 bytes at `at` (which must lie inside `out`).
inline void PutLe32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.at(at + k) = static_cast<std::uint8_t>(v >> (8 * k));
}

inline void AppendBytes(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Appends `text` in a fixed-width field of `width` bytes, filled with `fill`
// after the text. The caller has checked that the text fits.
inline void AppendFixed(Bytes& out, std::string_view text, std::size_t width, char fill = ' ') {
  for (std::size_t k = 0; k < width; ++k) {
    out.push_back(static_cast<std::uint8_t>(k < text.size() ? text[k] : fill));
  }
}

// Writes `bytes` to the file at `path`, replacing it; throws BuildError
// naming the path when the file cannot be written completely.
void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace qen::build

#endif  // QEN_DATABUILD_LE_BYTES_H_
