/*
 * Packs text into 6-bit codes, four characters to three bytes, and expands it again. A BlockPacker
 * checks its alphabet once, on construction, and builds from it the reverse table that Pack
 * consults for each character. AppendBlock puts the length in front of what Pack returns.
 * UnpackBytes needs only the alphabet, and the padding added by Pack stays on the text it returns.
 */
#include "databuild/block_packer.h"

#include <algorithm>
#include <cstdio>

#include "databuild/build_report.h"

namespace qen::build {

namespace bf = qen::block_format;

std::string DescribeChar(char c) {
  // A plain char may be signed, so without this a byte such as 0xE9 could turn negative and print
  // with extra leading digits.
  const auto u = static_cast<unsigned char>(c);
  char buf[16];
  if (u >= 0x20 && u < 0x7F) {
    std::snprintf(buf, sizeof buf, "'%c'", c);
  } else {
    std::snprintf(buf, sizeof buf, "0x%02X", u);
  }
  return buf;
}

void CheckAlphabet(const Alphabet& alphabet) {
  // Holds the entry at which each byte value was first seen, or -1, so that the message about a
  // duplicate can name both places.
  std::array<int, 256> seenAt{};
  seenAt.fill(-1);
  for (std::size_t k = 0; k < alphabet.size(); ++k) {
    const char c = alphabet[k];
    if (c == '\0' || c == '\n' || c == '\r') {
      throw BuildError("alphabet entry " + std::to_string(k) + " is " + DescribeChar(c) +
                       ", which stored text cannot hold");
    }
    int& at = seenAt[static_cast<unsigned char>(c)];
    if (at >= 0) {
      throw BuildError("alphabet holds " + DescribeChar(c) + " twice (entries " + std::to_string(at) +
                       " and " + std::to_string(k) + ")");
    }
    at = static_cast<int>(k);
  }
  // The entries are distinct by now, so the 60 required characters leave four of the 64 places for
  // free choice.
  for (char c : kRequiredAlphabetChars) {
    if (seenAt[static_cast<unsigned char>(c)] < 0) {
      throw BuildError("alphabet lacks " + DescribeChar(c) + ", which the data decoders give a meaning");
    }
  }
}

Alphabet AlphabetFromText(std::string_view text) {
  if (text.size() != bf::kAlphabetSize) {
    throw BuildError("an alphabet has " + std::to_string(bf::kAlphabetSize) + " characters, not " +
                     std::to_string(text.size()));
  }
  Alphabet a{};
  for (std::size_t k = 0; k < a.size(); ++k) a[k] = text[k];
  CheckAlphabet(a);
  return a;
}

BlockPacker::BlockPacker(const Alphabet& alphabet) : alphabet_(alphabet) {
  CheckAlphabet(alphabet_);
  // Codes run from 0 to 63, so they fit in a signed byte and -1 is free to mean "not in the
  // alphabet".
  codes_.fill(-1);
  for (std::size_t k = 0; k < alphabet_.size(); ++k) {
    codes_[static_cast<unsigned char>(alphabet_[k])] = static_cast<std::int8_t>(k);
  }
}

Bytes BlockPacker::Pack(std::string_view text, std::uint32_t maxPackedBytes) const {
  if (text.empty()) {
    throw BuildError("a block cannot be empty: a block of length 0 cannot be read");
  }
  const std::size_t packedSize = bf::PackedBytes(text.size());
  // Two limits apply, the caller's and the reader's, and the message gives the smaller. The size
  // counts whole groups: 5 characters take two groups, or 6 bytes.
  if (packedSize > maxPackedBytes || packedSize > bf::kMaxReadBytes) {
    throw BuildError("block of " + std::to_string(text.size()) + " characters packs to " +
                     std::to_string(packedSize) + " bytes, over the limit of " +
                     std::to_string(std::min<std::uint32_t>(maxPackedBytes, bf::kMaxReadBytes)));
  }
  const int padCode = CodeOf(bf::kPadChar);  // present: CheckAlphabet requires it
  Bytes out;
  out.reserve(packedSize);
  std::array<std::uint8_t, bf::kGroupChars> group{};
  for (std::size_t start = 0; start < text.size(); start += bf::kGroupChars) {
    for (std::size_t j = 0; j < bf::kGroupChars; ++j) {
      const std::size_t pos = start + j;
      // Positions past the end of the text keep the pad code. With 5 characters, the second group
      // holds one character and three pads.
      int code = padCode;
      if (pos < text.size()) {
        code = CodeOf(text[pos]);
        if (code < 0) {
          throw BuildError("character " + DescribeChar(text[pos]) + " at position " + std::to_string(pos) +
                           " of a block is not in the alphabet");
        }
      }
      group[j] = static_cast<std::uint8_t>(code);
    }
    const auto bytes = bf::PackGroup(group);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

std::size_t BlockPacker::AppendBlock(Bytes& out, std::string_view text, std::uint32_t maxPackedBytes) const {
  // Packing comes before the first append, so a BuildError from Pack leaves the output unchanged.
  const Bytes packed = Pack(text, maxPackedBytes);
  AppendLe32(out, static_cast<std::uint32_t>(packed.size()));
  AppendBytes(out, packed);
  // The count includes the length field: 5 characters give 4 + 6 = 10 bytes.
  return bf::kLengthBytes + packed.size();
}

std::string UnpackBytes(std::span<const std::uint8_t> packed, const Alphabet& alphabet) {
  std::string text;
  text.reserve(bf::ExpandedChars(packed.size()));
  for (std::size_t k = 0; k < packed.size(); k += bf::kGroupBytes) {
    const std::uint8_t b0 = packed[k];
    // Bytes missing from a short last group are read as 0 and still yield four characters, so 4
    // packed bytes expand to 8 characters.
    const std::uint8_t b1 = k + 1 < packed.size() ? packed[k + 1] : 0;
    const std::uint8_t b2 = k + 2 < packed.size() ? packed[k + 2] : 0;
    for (std::uint8_t code : bf::UnpackGroup(b0, b1, b2)) text.push_back(alphabet[code]);
  }
  return text;
}

}  // namespace qen::build
