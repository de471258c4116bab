// Packs text into blocks: each character becomes its 6-bit code in a
// 64-character alphabet, four codes to three bytes (layout in
// runtime/block_format.h).
#ifndef QEN_DATABUILD_BLOCK_PACKER_H_
#define QEN_DATABUILD_BLOCK_PACKER_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "databuild/le_bytes.h"
#include "runtime/block_format.h"

namespace qen::build {

using Alphabet = qen::block_format::Alphabet;

// Every character to which the sector decoders give a meaning, so every
// alphabet must hold all of them:
//   - stored text: space (also the block padding and the escape of a value
//     that starts with a digit or space), capitals A-Z (also the one-letter
//     codes of number arrays and the upper-case section markers Z, E, D and
//     the "N~  " mark of a sector without extra address data), digits 0-9
//     (numbers, repeat counts, the hexadecimal run counts after "*");
//   - item separators: ~ < > * = and backslash;
//   - number-array codes: , : ? ( ) + - @ (the comma also separates alias
//     localities, the brackets also frame a large user's PO box);
//   - value coding of similar values: $ and |  (| also separates alias data);
//   - lower-case section markers z g l e o k y ("e" also introduces a large
//     user's alias data).
inline constexpr std::string_view kRequiredAlphabetChars =
    " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    "~<>*=\\"
    ",:?()+-@"
    "$|"
    "zgleoky";
static_assert(kRequiredAlphabetChars.size() == 60);

// The alphabet the build uses unless told otherwise: the required characters
// and the remaining punctuation of addresses (apostrophe, ampersand, full
// stop, slash).
inline constexpr Alphabet kDefaultAlphabet = [] {
  constexpr std::string_view chars = " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789~<>*=\\,:?()+-@$|zgleoky'&./";
  static_assert(chars.size() == qen::block_format::kAlphabetSize);
  Alphabet a{};
  for (std::size_t k = 0; k < a.size(); ++k) a[k] = chars[k];
  return a;
}();

// Throws BuildError unless the alphabet holds 64 distinct characters, none of
// them NUL, line feed or carriage return (the decoders end or skip on those),
// and every character of kRequiredAlphabetChars. The message names the
// offending character.
void CheckAlphabet(const Alphabet& alphabet);

// Builds an alphabet from a 64-character text and checks it.
Alphabet AlphabetFromText(std::string_view text);

// A readable name for a character in messages: 'x' for a printable one,
// otherwise its code, e.g. 0x0A.
std::string DescribeChar(char c);

class BlockPacker {
 public:
  // Checks the alphabet (CheckAlphabet).
  explicit BlockPacker(const Alphabet& alphabet = kDefaultAlphabet);

  const Alphabet& alphabet() const { return alphabet_; }

  // The packed bytes of `text`, padded with block_format::kPadChar to a
  // multiple of four characters, so the result is a multiple of 3 bytes.
  // Throws BuildError for an empty text (a block of length 0 cannot be
  // read), for a character the alphabet lacks (naming it and its position),
  // and when the packed length would exceed `maxPackedBytes`.
  Bytes Pack(std::string_view text, std::uint32_t maxPackedBytes = qen::block_format::kMaxBlockBytes) const;

  // Appends one whole block (4-byte length, then the packed bytes) to `out`
  // and returns the number of bytes appended.
  std::size_t AppendBlock(Bytes& out, std::string_view text,
                          std::uint32_t maxPackedBytes = qen::block_format::kMaxBlockBytes) const;

  // The code of character c, or -1 when the alphabet lacks it.
  int CodeOf(char c) const { return codes_[static_cast<unsigned char>(c)]; }

 private:
  Alphabet alphabet_;
  std::array<std::int8_t, 256> codes_{};
};

// Expands packed bytes through an alphabet (four characters per started group
// of three bytes). A writer-side check and test aid, not the engine's reader.
std::string UnpackBytes(std::span<const std::uint8_t> packed, const Alphabet& alphabet);

}  // namespace qen::build

#endif  // QEN_DATABUILD_BLOCK_PACKER_H_
