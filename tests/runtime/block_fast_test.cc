// The quick block paths against the plain expansion: large blocks expanded
// in place through the code-pair table, and address slices expanded from the
// packed bytes of a block kept unexpanded.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "runtime/block.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/runtime_util.h"

namespace qen {
namespace {

using testing::Bytes;

// Copies as many characters as the alphabet has entries without looking at the length of `s`, so
// the text must hold at least that many.
block_format::Alphabet alphabetOf(std::string_view s) {
  block_format::Alphabet a{};
  std::copy_n(s.begin(), a.size(), a.begin());
  return a;
}

// Bytes that reach every code in every position of a group.
Bytes patterned(std::size_t n) {
  Bytes b(n);
  // The product alone would repeat every 256 bytes; adding i / 7 shifts it as it goes. The cast
  // keeps the low byte: i = 7 gives 259 + 1 = 260, stored as 4.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
  return b;
}

// Gives the reference text the quick paths are compared with. It returns a value, so it can only
// use EXPECT_TRUE: the ASSERT macros need a void function.
std::string expandedText(const Bytes& packed, const block_format::Alphabet& table) {
  buffer out;
  EXPECT_TRUE(expandPacked(packed, table, out));
  return std::string(out.text());
}

// The two slots get different alphabets, so a block expanded through the wrong one shows up as
// different text.
class QuickBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    dst.rTable = alphabetOf(testing::kBase64);
    dst.SOArTable = alphabetOf(testing::kReversed);
  }
  // A second call for the same slot writes the new content to the same path. A failed ASSERT here
  // leaves only this helper, and the test body goes on.
  void open(int slot, const Bytes& content) {
    const auto p = dir.file("slot" + std::to_string(slot));
    testing::writeFile(p, content);
    ASSERT_TRUE(fileOpen(p.string().c_str(), slot, 1, dst));
  }
  testing::TempDir dir;
  std::unique_ptr<OpenedRecord> owned = std::make_unique<OpenedRecord>();
  // Must stay below `owned`: members are initialised in the order they are declared, and this one
  // dereferences the pointer.
  OpenedRecord& dst = *owned;
};

TEST_F(QuickBlocks, LargeBlocksExpandAsThePlainExpansion) {
  // Sizes below, at and above the size from which the pair table is used,
  // each a whole number of groups.
  for (const std::size_t n : {3u, 1533u, 1536u, 1539u, 30000u}) {
    const Bytes packed = patterned(n);
    open(kMainSlot, testing::block(packed));
    open(kSoaSlot, testing::block(packed));
    buffer main, soa;
    std::uint32_t size = 0;
    ASSERT_TRUE(getDataBuff(size, main, dst)) << n;
    ASSERT_TRUE(getSOABuff(size, soa, dst)) << n;
    EXPECT_EQ(main.text(), expandedText(packed, dst.rTable)) << n;
    EXPECT_EQ(soa.text(), expandedText(packed, dst.SOArTable)) << n;
    // The text is closed by a zero just past its last character: 3 packed bytes expand to 4
    // characters, so the zero is at index 4.
    EXPECT_EQ(main.data()[n / 3 * 4], '\0');
  }
}

// The file holds the same block twice, so the second read differs from the first only in the
// alphabet. Pairs kept from the first read would give the old characters.
TEST_F(QuickBlocks, AChangedAlphabetIsUsedAtOnce) {
  const Bytes packed = patterned(3000);
  Bytes file = testing::block(packed);
  const Bytes again = testing::block(packed);
  file.insert(file.end(), again.begin(), again.end());
  open(kMainSlot, file);
  buffer out;
  std::uint32_t size = 0;
  ASSERT_TRUE(getDataBuff(size, out, dst));
  dst.rTable = alphabetOf(testing::kReversed);
  ASSERT_TRUE(getDataBuff(size, out, dst));
  EXPECT_EQ(out.text(), expandedText(packed, alphabetOf(testing::kReversed)));
}

TEST_F(QuickBlocks, AFailedReadLeavesAnEmptyText) {
  Bytes cut;
  testing::appendLE32(cut, 3000);
  cut.insert(cut.end(), 100, 0x41);  // shorter than its length
  open(kMainSlot, cut);
  buffer out;
  ASSERT_TRUE(getBuffer(out, 10));
  // Filled with other characters first, so that the empty text must come from the failed read and
  // not from a fresh buffer.
  std::fill_n(out.data(), 10, 'x');
  std::uint32_t size = 0;
  EXPECT_FALSE(getDataBuff(size, out, dst));
  EXPECT_EQ(out.text(), "");
}

TEST_F(QuickBlocks, PackedBlockSlicesMatchSlicesOfTheExpandedText) {
  for (const std::size_t n : {1u, 2u, 3u, 7u, 300u}) {  // cut-short last groups too
    const Bytes packed = patterned(n);
    open(kMainSlot, testing::block(packed));
    buffer kept;
    std::uint32_t size = 0;
    ASSERT_TRUE(getDataBuffPacked(size, kept, dst)) << n;
    ASSERT_EQ(size, n);
    buffer expanded;
    ASSERT_TRUE(expandPacked(packed, dst.rTable, expanded));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(kept.data());
    const std::int32_t chars = static_cast<std::int32_t>(block_format::ExpandedChars(n));
    // Offsets before, inside and past the text, some in the middle of a group of four. For n = 7
    // there are three started groups, so chars is 12 and the last offsets are 11, 12 and 17.
    for (const std::int32_t offset : {-1, 0, 1, 3, 4, 5, chars - 1, chars, chars + 5}) {
      for (const std::int32_t len : {-2, 0, 1, 2, 5, 9, 400}) {
        buffer a, b;
        ASSERT_TRUE(ReadAddrBuffPacked(a, offset, len, bytes, n, dst.rTable));
        ASSERT_TRUE(ReadAddrBuff(b, offset, len, expanded));
        // Compares one character more than asked for, to cover the closing zero; a negative size
        // counts as 0 and leaves just that zero.
        const std::size_t w = static_cast<std::size_t>(std::max(len, 0)) + 1;
        EXPECT_EQ(std::string(a.data(), w), std::string(b.data(), w))
            << n << " bytes, offset " << offset << ", size " << len;
      }
    }
  }
}

TEST_F(QuickBlocks, PackedBlocksKeepTheBlockLimit) {
  open(kMainSlot, testing::block(Bytes(65537, 0x00)));
  buffer kept;
  std::uint32_t size = 0;
  EXPECT_FALSE(getDataBuffPacked(size, kept, dst));
  // The refused length is still reported to the caller.
  EXPECT_EQ(size, 65537u);
  open(kMainSlot, testing::block({}));
  EXPECT_FALSE(getDataBuffPacked(size, kept, dst));
}

TEST(AlphabetZero, IsFoundInAnyEntry) {
  block_format::Alphabet a = alphabetOf(testing::kBase64);
  EXPECT_TRUE(alphabetHasNoZero(a));
  // Changes the last entry, which a check stopping one short would miss.
  a[63] = '\0';
  EXPECT_FALSE(alphabetHasNoZero(a));
}

}  // namespace
}  // namespace qen
