// On-disk layout of a data folder's manifest "qenmanifest.txt": the size and
// CRC-32 of every data file, written by the data build and by the update
// packer beside the files (and carried in an update package as one of its
// files). The formats of the data files carry no check values of their own.
//
// Text, lines ended by "\n":
//   qen manifest 1
//   <name> <size> <crc>     one line per file, in any order
// where <name> is a file name of the data set (no spaces), <size> its length
// in bytes in decimal and <crc> its CRC-32 (zlib's crc32, the one of ZIP and
// PNG) as 8 lower-case hexadecimal digits. A name appears at most once; the
// manifest does not list itself, the release file or an update package.
#ifndef QEN_RUNTIME_MANIFEST_FORMAT_H_
#define QEN_RUNTIME_MANIFEST_FORMAT_H_

#include <cstddef>
#include <string_view>

namespace qen::manifest_format {

inline constexpr std::string_view kFileName = "qenmanifest.txt";
inline constexpr std::string_view kFirstLine = "qen manifest 1";
inline constexpr std::size_t kCrcDigits = 8;
// A manifest longer than this is not one.
inline constexpr std::size_t kMaxBytes = 64 * 1024;

}  // namespace qen::manifest_format

#endif  // QEN_RUNTIME_MANIFEST_FORMAT_H_
