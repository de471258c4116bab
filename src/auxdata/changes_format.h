// On-disk layout of the postcode changes file ("changes.orv"), which maps
// terminated postcodes to their replacements.
//
// Integers are little-endian. The file is:
//
//   u32 K            length of the key section
//   K bytes          key section
//   u32              length of the record section (read and not used)
//   rest             record section
//
// Everything is built on the 8-character expanded postcode E (expanded
// outward code of 5, sector digit, two unit letters). Key characters and
// record markers are stored shifted: every character code is raised by
// kShift.
//
// Key section: entries one after another, each the shifted first 7
// characters of E (a group: the old postcodes sharing them), then the
// offset of the group's records from the start of the record section as a
// continuation-marked variable-length number (big-endian 7-bit groups; the
// first byte has its top bit clear, further bytes have it set). A group is
// found by the first occurrence of its 7 shifted characters anywhere in the
// key section, so they must occur nowhere before their own entry.
//
// Record section: per group, its records one after another:
//   1 byte   marker: the last unit letter of the old postcode, shifted
//   1 byte   flag, top bit set: kFlagFull means the new expanded postcode
//            follows in full (8 bytes, not shifted); otherwise kFlagMask plus
//            a mask of bits 0-5, followed, for each set bit i in increasing
//            order, by the byte replacing character i + 2 of the old E (not
//            shifted)
// A record is found by scanning from the group's offset for the marker byte
// followed by a byte with its top bit set; the scan stops at a zero byte and
// after kWindowBytes bytes. The records of a group must therefore lie within
// kWindowBytes of its offset and no zero byte may come before the wanted
// record. This writer ends every group with a zero byte (so a scan never runs
// into the next group) and starts the record section with one (so no group
// offset is 0 and the key section holds no zero byte).
//
// The shift. Shifted characters must keep their top bit clear, or the
// variable-length number in front of the next key, and the marker/flag
// pairing, would become ambiguous; and they must not be zero. Postcode
// characters are the space, digits and capital letters (0x20-0x5A); with
// kShift = 0x20 they become 0x40-0x7A, which satisfies both.
//
// Only layout lives here; the reader is auxdata/changes, the writer
// databuild/changes_writer.
#ifndef QEN_AUXDATA_CHANGES_FORMAT_H_
#define QEN_AUXDATA_CHANGES_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace qen::changes_format {

inline constexpr char kFileName[] = "changes.orv";

inline constexpr std::uint8_t kShift = 0x20;

inline constexpr std::size_t kLengthBytes = 4;
inline constexpr std::size_t kExpandedChars = 8;
inline constexpr std::size_t kKeyChars = 7;

inline constexpr std::uint8_t kTopBit = 0x80;
inline constexpr std::uint8_t kFlagFull = 0xC0;
inline constexpr std::uint8_t kFlagMask = 0x80;
inline constexpr std::uint8_t kMaskBits = 0x3F;  // bits 0-5: characters 2-7
inline constexpr std::size_t kFirstMaskedChar = 2;

// The reader looks at most this many bytes of records from a group's offset.
inline constexpr std::size_t kWindowBytes = 1024;

constexpr std::uint8_t Shifted(char c) {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) + kShift);
}

static_assert(Shifted(' ') == 0x40 && Shifted('Z') == 0x7A);

}  // namespace qen::changes_format

#endif  // QEN_AUXDATA_CHANGES_FORMAT_H_
