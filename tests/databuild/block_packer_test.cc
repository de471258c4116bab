// Block packing: hand-worked packed bytes, refusals, alphabet checks, and a
// byte-exact round trip of blocks written by an independent implementation.
#include "databuild/block_packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "conformance_fixture.h"
#include "databuild/build_report.h"
#include "databuild/fixture_util.h"

namespace qen::build {
namespace {

using namespace testutil;

// Default alphabet: ' ' 0, 'A'..'Z' 1..26, '0'..'9' 27..36, '~' 37, '<' 38,
// '>' 39, '*' 40, '=' 41, '\' 42, ',' 43, ':' 44, '?' 45, '(' 46, ')' 47,
// '+' 48, '-' 49, '@' 50, '$' 51, '|' 52, 'z' 53, 'g' 54, 'l' 55, 'e' 56,
// 'o' 57, 'k' 58, 'y' 59, '\'' 60, '&' 61, '.' 62, '/' 63.
TEST(BlockPacker, DefaultAlphabetCodes) {
  const BlockPacker p;
  EXPECT_EQ(p.CodeOf(' '), 0);
  EXPECT_EQ(p.CodeOf('A'), 1);
  EXPECT_EQ(p.CodeOf('0'), 27);
  EXPECT_EQ(p.CodeOf('~'), 37);
  EXPECT_EQ(p.CodeOf('/'), 63);
  EXPECT_EQ(p.CodeOf('a'), -1);
}

TEST(BlockPacker, PacksHandWorkedGroups) {
  const BlockPacker p;
  struct Case {
    std::string text;
    Bytes packed;
  } cases[] = {
      {"    ", B({0x00, 0x00, 0x00})},  // four times code 0
      {"////", B({0xFF, 0xFF, 0xFF})},  // four times code 63
      {"AAAA", B({0x04, 0x10, 0x41})},  // four times code 1
      // A=1 B=2 ~=37, padded with a space (0):
      // 000001 000010 100101 000000 -> 00000100 00101001 01000000
      {"AB~", B({0x04, 0x29, 0x40})},
      // Z=26 9=36 $=51 y=59: 011010 100100 110011 111011
      {"Z9$y", B({0x6A, 0x4C, 0xFB})},
      // Five characters fill two groups: "N~" + 3 spaces ... "N~  A" + 3 pads.
      // N=14 ~=37 ' '=0 ' '=0 | A=1 pad pad pad
      {"N~  A", B({0x3A, 0x50, 0x00, 0x04, 0x00, 0x00})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p.Pack(c.text), c.packed) << c.text;
    EXPECT_EQ(p.Pack(c.text).size() % 3, 0u);
  }
}

TEST(BlockPacker, BlockHasLittleEndianLengthThenPackedBytes) {
  const BlockPacker p;
  Bytes out = B({0xEE});  // appended after what is there
  EXPECT_EQ(p.AppendBlock(out, "AB~"), 7u);
  EXPECT_EQ(out, B({0xEE, 0x03, 0x00, 0x00, 0x00, 0x04, 0x29, 0x40}));

  // 400 characters pack to 300 bytes: length word 0x012C.
  out.clear();
  p.AppendBlock(out, std::string(400, 'A'));
  ASSERT_EQ(out.size(), 304u);
  EXPECT_EQ(out[0], 0x2C);
  EXPECT_EQ(out[1], 0x01);
  EXPECT_EQ(out[2], 0x00);
  EXPECT_EQ(out[3], 0x00);
}

TEST(BlockPacker, UnpackInvertsPack) {
  const BlockPacker p;
  const std::string text = "AB10 1~12<3>X=0Y*05\\,:?()+-@$|zgleoky'&./ZED";
  const std::string back = UnpackBytes(p.Pack(text), p.alphabet());
  ASSERT_EQ(back.size() % 4, 0u);
  EXPECT_EQ(back.substr(0, text.size()), text);
  EXPECT_EQ(back.substr(text.size()), std::string(back.size() - text.size(), ' '));
}

TEST(BlockPacker, RefusesForeignCharacterNamingIt) {
  const BlockPacker p;
  EXPECT_TRUE(Holds(ErrorOf([&] {
                      p.Pack(
                          "AB"
                          "a"
                          "C");
                    }),
                    {"'a'", "position 2", "not in the alphabet"}));
  EXPECT_TRUE(Holds(ErrorOf([&] { p.Pack(std::string("X\x01", 2)); }), {"0x01"}));
  EXPECT_TRUE(Holds(ErrorOf([&] { p.Pack("\xE9"); }), {"0xE9"}));
  EXPECT_TRUE(Holds(ErrorOf([&] { p.Pack(std::string("A\0B", 3)); }), {"0x00"}));
}

TEST(BlockPacker, RefusesEmptyText) {
  const BlockPacker p;
  EXPECT_TRUE(Holds(ErrorOf([&] { p.Pack(""); }), {"empty"}));
}

TEST(BlockPacker, SizeLimits) {
  const BlockPacker p;
  // 87,380 characters pack to 65,535 bytes; 87,381 to 65,538, over the
  // 65,536-byte block limit but within the limit of a single read.
  EXPECT_EQ(p.Pack(std::string(87380, 'A')).size(), 65535u);
  EXPECT_TRUE(Holds(ErrorOf([&] { p.Pack(std::string(87381, 'A')); }), {"65536"}));
  EXPECT_EQ(p.Pack(std::string(87381, 'A'), block_format::kMaxReadBytes).size(), 65538u);
  // 349,524 characters pack to 262,143 bytes; the next group passes 262,144.
  EXPECT_EQ(p.Pack(std::string(349524, 'A'), block_format::kMaxReadBytes).size(), 262143u);
  EXPECT_TRUE(Holds(ErrorOf([&] { p.Pack(std::string(349525, 'A'), 0xFFFFFFFFu); }), {"262144"}));
}

TEST(Alphabet, RequiredCharactersAreDistinctAndDefaultHoldsThem) {
  std::set<char> seen(kRequiredAlphabetChars.begin(), kRequiredAlphabetChars.end());
  EXPECT_EQ(seen.size(), kRequiredAlphabetChars.size());
  for (char c : std::string_view("~<>*=\\,:?()+-@$|zgleokyZEDN 0123456789")) {
    EXPECT_TRUE(seen.count(c)) << DescribeChar(c);
  }
  EXPECT_NO_THROW(CheckAlphabet(kDefaultAlphabet));
}

TEST(Alphabet, CheckFailures) {
  struct Case {
    std::size_t entry;
    char replacement;
    std::string expected;
  } cases[] = {
      {51, '!', "lacks '$'"},   // '$' replaced by a character of no use
      {53, '#', "lacks 'z'"},   // a section marker missing
      {42, '#', "lacks '\\'"},  // the 255-empty-items separator
      {0, '#', "lacks ' '"},    // the space
      {60, 'A', "holds 'A' twice (entries 1 and 60)"},
      {63, '\0', "entry 63 is 0x00"},
      {63, '\n', "entry 63 is 0x0A"},
  };
  for (const Case& c : cases) {
    Alphabet a = kDefaultAlphabet;
    a[c.entry] = c.replacement;
    EXPECT_TRUE(Holds(ErrorOf([&] { CheckAlphabet(a); }), {c.expected})) << c.entry;
    EXPECT_THROW(BlockPacker{a}, BuildError);
  }
  // Punctuation beyond the required set may be swapped freely.
  Alphabet a = kDefaultAlphabet;
  a[63] = '#';
  EXPECT_NO_THROW(CheckAlphabet(a));
}

TEST(Alphabet, FromText) {
  const std::string text(kDefaultAlphabet.begin(), kDefaultAlphabet.end());
  EXPECT_EQ(AlphabetFromText(text), kDefaultAlphabet);
  EXPECT_TRUE(Holds(ErrorOf([&] { AlphabetFromText(text.substr(1)); }), {"not 63"}));
}

// ---- Independent fixture -------------------------------------------------

Alphabet TrailingAlphabet(const Bytes& file) {
  Alphabet a{};
  std::copy(file.end() - 64, file.end(), a.begin());
  return a;
}

// The fixture's main data file: its alphabet passes the check, and every
// block of its sectors, expanded and packed again through the same alphabet,
// gives back the same bytes.
TEST(BlockPackerFixture, RepacksMainDataBlocksByteForByte) {
  const auto dir = FixtureDir();
  QEN_NEED_FIXTURE(dir, "qenmar.orv");
  const Bytes file = ReadAll(dir / "qenmar.orv");
  const Alphabet alphabet = TrailingAlphabet(file);
  ASSERT_NO_THROW(CheckAlphabet(alphabet));
  const BlockPacker packer(alphabet);
  std::size_t pos = 0, blocks = 0;
  const std::size_t end = file.size() - 64;
  while (pos + 4 <= end) {
    const std::uint32_t n = Le32(file, pos);
    ASSERT_EQ(n % 3, 0u) << "at " << pos;
    ASSERT_LE(pos + 4 + n, end);
    const Bytes packed(file.begin() + pos + 4, file.begin() + pos + 4 + n);
    const std::string text = UnpackBytes(packed, alphabet);
    Bytes again;
    packer.AppendBlock(again, text, block_format::kMaxReadBytes);
    EXPECT_EQ(again, Bytes(file.begin() + pos, file.begin() + pos + 4 + n)) << "block at " << pos;
    pos += 4 + n;
    ++blocks;
  }
  EXPECT_EQ(pos, end);
  EXPECT_GT(blocks, 7u);
}

}  // namespace
}  // namespace qen::build
