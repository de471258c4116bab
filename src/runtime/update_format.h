// On-disk layout of a data update: the update package "update.tmp" that the
// application downloads into the data folder, the release file
// "qenrelease.orv", and the installer's own journal.
//
// All integers are 32-bit little-endian; lengths and sizes count bytes.
//
// Release file:
//   i32  installed release number (a file shorter than 4 bytes records none)
//
// Update package:
//   i32        newVersion: the release the package installs
//   268 bytes  header (read whole, not otherwise used):
//                i32 fileVer, i32 major, i32 minor, 255 reserved, 1 padding
//   file entries, one after another, ended by a zero length:
//     u32      location length (0 ends the package)
//     bytes    location text (not used)
//     u32      name length (0 ends the package)
//     bytes    file name, written into the data folder under this name
//     16 bytes stamp (not used)
//     chunks, ended by a chunk whose compressed size is 0:
//       u32    compressed size (0 ends the file; nothing else of it follows)
//       u32    uncompressed size
//       bytes  one zlib stream (RFC 1950) inflating to exactly that many bytes
// A file's content is its chunks' uncompressed bytes in order. Location
// texts and file names hold 1 to 254 bytes. A file name is one of the data
// set's files (compared ignoring case: the data files, the release file and
// the manifest, see isDataSetFileName in runtime/dataset.h); besides,
// it is a plain name in the data folder: no "/", "\\" or ":", no "..", not
// ".", no zero byte, and none of the installer's own names below.
//
// Installer journal. An installation writes every file of the package, and
// the new release file, under temporary names "qenupd.<n>" (n = 0, 1, ...)
// in the data folder, then writes the journal under kJournalTempName and
// renames it to kJournalName: that rename is the commit point. The journal
// lists, in order, which temporary becomes which file:
//   8 bytes  kJournalMagic
//   u32      entry count (at most kMaxJournalEntries)
//   per entry:
//     u32    temporary number n
//     u32    name length (1 to 254)
//     bytes  the file name
//   u32      check value: FNV-1a (32-bit) of every byte before it
// Only then are the temporaries moved into place, one rename each, and the
// journal removed. When a data folder is next opened, a journal that is
// there is completed (each temporary still present is moved into place), and
// without a journal every temporary is removed: the folder holds either the
// whole old data set or the whole new one.
#ifndef QEN_RUNTIME_UPDATE_FORMAT_H_
#define QEN_RUNTIME_UPDATE_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/no_case.h"

namespace qen::update_format {

inline constexpr std::string_view kReleaseFileName = "qenrelease.orv";
inline constexpr std::string_view kPackageFileName = "update.tmp";

inline constexpr std::size_t kIntBytes = 4;
inline constexpr std::size_t kReleaseFileBytes = 4;

// Package header.
inline constexpr std::size_t kVersionOffset = 0;
inline constexpr std::size_t kHeaderOffset = 4;
inline constexpr std::size_t kHeaderBytes = 268;
inline constexpr std::size_t kHeaderFileVerOffset = 0;  // within the header
inline constexpr std::size_t kHeaderMajorOffset = 4;
inline constexpr std::size_t kHeaderMinorOffset = 8;
inline constexpr std::size_t kHeaderReservedOffset = 12;
inline constexpr std::size_t kHeaderReservedBytes = 255;
inline constexpr std::size_t kFirstEntryOffset = kHeaderOffset + kHeaderBytes;  // 272

// File entries.
inline constexpr std::size_t kMaxTextBytes = 254;  // location text and file name
inline constexpr std::size_t kStampBytes = 16;

// zlib never inflates one input byte into more than 1032 output bytes; a
// chunk whose stated sizes break that bound cannot be valid.
inline constexpr std::uint64_t kMaxInflateRatio = 1032;

// ---- Installer's own files --------------------------------------------------

// Every name of the installer starts with this prefix (compared ignoring
// case); a package may not hold a file whose name starts with it.
inline constexpr std::string_view kInstallerPrefix = "qenupd.";
inline constexpr std::string_view kJournalName = "qenupd.jnl";
inline constexpr std::string_view kJournalTempName = "qenupd.jnl.new";
// Temporary n is kInstallerPrefix followed by n in decimal.

inline constexpr std::array<char, 8> kJournalMagic = {'Q', 'E', 'N', 'U', 'P', 'D', 'J', '1'};
// One entry per package file plus the release file.
inline constexpr std::uint32_t kMaxJournalEntries = 4096;

// File names compare ignoring case (text/no_case.h).
constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) { return EqualNoCase(a, b); }

// True when `name` may be written into the data folder by a package: 1 to
// 254 bytes, a plain name (no "/", "\\", ":" or zero byte, no "..", not "."),
// and neither the package itself nor one of the installer's names.
constexpr bool isPackageFileName(std::string_view name) {
  if (name.empty() || name.size() > kMaxTextBytes || name == ".") return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  if (equalsIgnoringCase(name, kPackageFileName)) return false;
  return !(name.size() >= kInstallerPrefix.size() &&
           equalsIgnoringCase(name.substr(0, kInstallerPrefix.size()), kInstallerPrefix));
}

// FNV-1a, 32-bit: the journal's check value.
inline constexpr std::uint32_t kFnvOffsetBasis = 2166136261u;
inline constexpr std::uint32_t kFnvPrime = 16777619u;
constexpr std::uint32_t fnv1a(const std::uint8_t* p, std::size_t n, std::uint32_t h = kFnvOffsetBasis) {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * kFnvPrime;
  return h;
}

// A file name with its control bytes shown as \xNN, for messages.
inline std::string printableName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace qen::update_format

#endif  // QEN_RUNTIME_UPDATE_FORMAT_H_
