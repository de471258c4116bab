#include "runtime/block.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/runtime_util.h"

namespace qen {
namespace {

using testing::Bytes;
using testing::TempDir;

block_format::Alphabet alphabetOf(std::string_view s) {
  block_format::Alphabet a{};
  std::copy_n(s.begin(), a.size(), a.begin());
  return a;
}

struct ExpandCase {
  Bytes packed;
  std::string text;  // through the base64 alphabet
};

TEST(ExpandPacked, ThreeBytesGiveFourAlphabetCharacters) {
  const auto table = alphabetOf(testing::kBase64);
  const ExpandCase cases[] = {
      {{0x00, 0x00, 0x00}, "AAAA"},  // four copies of entry 0
      {{0xFF, 0xFF, 0xFF}, "////"},  // four copies of entry 63
      {{0x04, 0x10, 0x41}, "BBBB"},  // entries 1, 1, 1, 1
      {{0x12, 0x34, 0x56}, "EjRW"},  // 4, 35, 17, 22
      {{'M', 'a', 'n'}, "TWFu"},    {{0x00, 0x10, 0x83, 0x10, 0x51, 0x87}, "ABCDEFGH"}, {{}, ""},
  };
  for (const auto& c : cases) {
    buffer out;
    ASSERT_TRUE(expandPacked(c.packed, table, out));
    EXPECT_EQ(out.text(), c.text);
    EXPECT_EQ(out.size, static_cast<std::int32_t>(c.text.size()));
    EXPECT_EQ(out.addr[c.text.size()], 0);
  }
}

TEST(ExpandPacked, OnlyTheAlphabetDecidesTheCharacters) {
  buffer out;
  ASSERT_TRUE(expandPacked(Bytes{0x00, 0x10, 0x83}, alphabetOf(testing::kReversed), out));
  EXPECT_EQ(out.text(), "/+98");
}

TEST(ExpandPacked, ACutShortLastGroupReadsItsMissingBytesAsZeros) {
  const auto table = alphabetOf(testing::kBase64);
  buffer out;
  ASSERT_TRUE(expandPacked(Bytes{'M'}, table, out));
  // 'M' is 0x4D, bits 010011 01. Filled up with zeros this gives codes 19, 16, 0, 0. The missing
  // bytes appear as entry 0 of the alphabet, not as the '=' of ordinary base64.
  EXPECT_EQ(out.text(), "TQAA");
  ASSERT_TRUE(expandPacked(Bytes{'M', 'a', 'n', 'M', 'a'}, table, out));
  // The second group is 0x4D 0x61 and a zero byte: codes 19, 22, 4, 0.
  EXPECT_EQ(out.text(), "TWFuTWEA");
  EXPECT_EQ(out.size, 8);
}

TEST(ExpandPacked, RefusesInputAboveTheReadLimit) {
  buffer out;
  Bytes huge(block_format::kMaxReadBytes + 3);
  EXPECT_FALSE(expandPacked(huge, alphabetOf(testing::kBase64), out));
  // The buffer is still without memory, so the size is refused before anything is allocated.
  EXPECT_EQ(out.data(), nullptr);
}

class BlockFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dst.rTable = alphabetOf(testing::kBase64);
    dst.SOArTable = alphabetOf(testing::kReversed);
  }
  void open(int slot, const Bytes& content) {
    const auto p = dir.file("slot" + std::to_string(slot));
    testing::writeFile(p, content);
    ASSERT_TRUE(fileOpen(p.string().c_str(), slot, 1, dst));
  }

  TempDir dir;
  std::unique_ptr<OpenedRecord> owned = std::make_unique<OpenedRecord>();
  OpenedRecord& dst = *owned;
};

TEST_F(BlockFiles, ConsecutiveBlocksAreReadByConsecutiveCalls) {
  Bytes file = testing::block({'M', 'a', 'n'});
  const Bytes second = testing::block({0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF});
  file.insert(file.end(), second.begin(), second.end());
  open(kMainSlot, file);
  buffer out;
  std::uint32_t size = 0;
  ASSERT_TRUE(getDataBuff(size, out, dst));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(out.text(), "TWFu");
  ASSERT_TRUE(getDataBuff(size, out, dst));
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(out.text(), "EjRW////");
  // Both length words count: 4 + 3 + 4 + 6 = 17 bytes, the whole file.
  EXPECT_EQ(fileTell(kMainSlot, 1, dst), static_cast<std::int64_t>(file.size()));
}

TEST_F(BlockFiles, TheSoaSlotExpandsThroughTheSoaAlphabet) {
  const Bytes file = testing::block({0x00, 0x10, 0x83});
  open(kMainSlot, file);
  // The same file in both slots: the second read starts at its own beginning, and only the
  // alphabet can make the texts differ.
  open(kSoaSlot, file);
  buffer fromMain, fromSoa;
  std::uint32_t size = 0;
  ASSERT_TRUE(getDataBuff(size, fromMain, dst));
  ASSERT_TRUE(getSOABuff(size, fromSoa, dst));
  EXPECT_EQ(fromMain.text(), "ABCD");
  EXPECT_EQ(fromSoa.text(), "/+98");
}

TEST_F(BlockFiles, BlockOf65536BytesIsReadAndOf65537OnlyWithoutTheLimit) {
  Bytes file = testing::block(Bytes(65536, 0x00));
  const Bytes big = testing::block(Bytes(65537, 0xFF));
  file.insert(file.end(), big.begin(), big.end());
  open(kMainSlot, file);
  buffer out;
  std::uint32_t size = 0;
  ASSERT_TRUE(getDataBuff(size, out, dst));
  EXPECT_EQ(size, 65536u);
  EXPECT_EQ(out.text(), std::string(87384, 'A'));  // 21,846 started groups
  EXPECT_FALSE(getDataBuff(size, out, dst));
  EXPECT_EQ(size, 65537u);
  // After the refusal the position is just past the length word.
  EXPECT_EQ(fileTell(kMainSlot, 1, dst), static_cast<std::int64_t>(4 + 65536 + 4));
  // The refused call has used up the length word, so the next read has to be put back to the start
  // of the second block.
  ASSERT_TRUE(fileSeek(kMainSlot, 4 + 65536, kSeekStart, 1, dst));
  ASSERT_TRUE(getDataBuffNoSizeCheck(size, out, dst));
  // 21,845 whole groups of 0xFF, then 0xFF 0xFF and a missing byte read as 0:
  // codes 63, 63, 60, 0.
  EXPECT_EQ(out.text(), std::string(87380, '/') + "//8A");
  EXPECT_EQ(fileTell(kMainSlot, 1, dst), static_cast<std::int64_t>(file.size()));
}

TEST_F(BlockFiles, ReadBuffRefusesAboveTheLimitWithoutReading) {
  // Plain bytes without a length word: ReadBuff takes the number of bytes from its caller.
  open(kMainSlot, Bytes(65540, 0x00));
  buffer out;
  EXPECT_FALSE(ReadBuff(out, 65537, kMainSlot, 1, dst));
  EXPECT_EQ(fileTell(kMainSlot, 1, dst), 0);
  EXPECT_TRUE(ReadBuff(out, 65536, kMainSlot, 1, dst));
  // The read before moved the position to 65536, which leaves only 4 bytes.
  ASSERT_TRUE(fileSeek(kMainSlot, 0, kSeekStart, 1, dst));
  EXPECT_TRUE(ReadBuffNoSizeCheck(out, 65537, kMainSlot, 1, dst));
  // Cleared so that the last check sees only what the next call records.
  dst.errInfo = {};
  EXPECT_FALSE(ReadBuffNoSizeCheck(out, 262147, kMainSlot, 1, dst));  // the read limit stays
  // The refused size is noted here, while no error type is set.
  EXPECT_EQ(dst.maxBuf, 262147);
  EXPECT_EQ(dst.errInfo.errType, 0u);
}

TEST_F(BlockFiles, MalformedLengthsFailWithoutTouchingMemoryOutside) {
  struct Case {
    const char* what;
    Bytes file;
    std::string_view unlimited, limited;  // why each read fails
  };
  Bytes zero = testing::block({});
  Bytes tooLong;
  testing::appendLE32(tooLong, 3000);  // longer than the file
  tooLong.insert(tooLong.end(), 30, 0x41);
  Bytes huge;
  testing::appendLE32(huge, 0xFFFFFFFF);
  huge.insert(huge.end(), 30, 0x41);
  Bytes cut = {0x03, 0x00};  // the length word itself is cut short
  const Case cases[] = {
      {"zero", zero, "block of no bytes", "block of no bytes"},
      {"past the end", tooLong, "the file ends first", "the file ends first"},
      {"huge", huge, "block above the read limit", "block longer than 65,536 bytes"},
      {"cut length", cut, "the file ends first", "the file ends first"},
  };
  for (const auto& c : cases) {
    open(kMainSlot, c.file);
    buffer out;
    std::uint32_t size = 0;
    const Status unlimited = getDataBuffNoSizeCheck(size, out, dst);
    EXPECT_EQ(unlimited.result(), Result::readFailed) << c.what;
    EXPECT_EQ(unlimited.reason(), c.unlimited) << c.what;
    ASSERT_TRUE(fileSeek(kMainSlot, 0, kSeekStart, 1, dst));
    const Status limited = getDataBuff(size, out, dst);
    EXPECT_EQ(limited.result(), Result::readFailed) << c.what;
    EXPECT_EQ(limited.reason(), c.limited) << c.what;
    fileClose(kMainSlot, 1, dst);
  }
}

// Three blocks read as a run: whatever length the run was guessed at, the
// blocks expand as consecutive getDataBuff calls expand them, and exactly
// their bytes are read (a guess past the end of the file is dropped
// without an error kept).
TEST_F(BlockFiles, ARunOfBlocksIsReadOnceWhateverItsGuessedLength) {
  Bytes file = testing::block({'M', 'a', 'n'});
  for (const Bytes& b :
       {testing::block({0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF}), testing::block({0x00, 0x10, 0x83})})
    file.insert(file.end(), b.begin(), b.end());
  open(kMainSlot, file);
  const std::size_t all = file.size();
  struct Case {
    std::size_t guess;
    std::uint64_t read;  // bytes read, all reads together
  };
  for (const Case c : {Case{all, all}, Case{0, all}, Case{5, all}, Case{all - 1, all}, Case{all + 1, all}}) {
    HeldBlocks held;
    const std::uint64_t before = fileBytesRead(kMainSlot, dst);
    dst.errInfo = {};
    ASSERT_TRUE(holdBlocks(held, kMainSlot, 0, c.guess, 1, dst)) << c.guess;
    std::int64_t at = 0;
    std::uint32_t size = 0;
    buffer out;
    for (const char* text : {"TWFu", "EjRW////", "ABCD"}) {
      ASSERT_TRUE(takeBlock(held, at, true, size, out, dst)) << c.guess;
      EXPECT_EQ(out.text(), text) << c.guess;
      at += 4 + size;
    }
    EXPECT_EQ(fileBytesRead(kMainSlot, dst) - before, c.read) << c.guess;
    EXPECT_EQ(dst.errInfo.errType, 0u) << c.guess;
    EXPECT_EQ(fileTell(kMainSlot, 1, dst), 0);  // no stream position is used
  }
}

// Blocks longer than the first read: the rest of their bytes is read as
// they are taken, and still no byte more than they span.
TEST_F(BlockFiles, BlocksPastTheFirstReadAreReadAsTheyAreTaken) {
  Bytes file = testing::block(Bytes(18000, 0x00));  // both longer than the first read
  const Bytes second = testing::block(Bytes(36000, 0xFF));
  file.insert(file.end(), second.begin(), second.end());
  open(kMainSlot, file);
  HeldBlocks held;
  ASSERT_TRUE(holdBlocks(held, kMainSlot, 0, file.size(), 1, dst));
  EXPECT_EQ(fileBytesRead(kMainSlot, dst), kFirstReadBytes);
  buffer out;
  std::uint32_t size = 0;
  ASSERT_TRUE(takeBlock(held, 0, true, size, out, dst));
  EXPECT_TRUE(out.text() == std::string(24000, 'A'));
  ASSERT_TRUE(takeBlock(held, 4 + size, true, size, out, dst));
  EXPECT_TRUE(out.text() == std::string(48000, '/'));
  EXPECT_EQ(fileBytesRead(kMainSlot, dst), file.size());
}

TEST_F(BlockFiles, ABlockPastTheEndOfTheFileOrAwayFromTheRunIsAFileError) {
  Bytes file = testing::block({'M', 'a', 'n'});
  testing::appendLE32(file, 30);  // 30 bytes announced, 6 there
  file.insert(file.end(), 6, 0x41);
  open(kMainSlot, file);
  HeldBlocks held;
  ASSERT_TRUE(holdBlocks(held, kMainSlot, 0, file.size(), 1, dst));
  buffer out;
  std::uint32_t size = 0;
  ASSERT_TRUE(takeBlock(held, 0, true, size, out, dst));
  EXPECT_FALSE(takeBlock(held, 7, true, size, out, dst));
  EXPECT_EQ(dst.errInfo.errType, kFileErrorType);
  EXPECT_EQ(dst.errInfo.errLine, static_cast<std::uint32_t>(kLocBlockBytes));
  EXPECT_EQ(out.text(), "");
  std::int64_t packedAt = 0;
  dst.errInfo = {};
  EXPECT_FALSE(takePackedBlock(held, 7, size, packedAt, dst));
  EXPECT_EQ(dst.errInfo.errType, kFileErrorType);
  // Neither before the run nor after a gap.
  ASSERT_TRUE(holdBlocks(held, kMainSlot, 7, 4, 1, dst));
  for (const std::int64_t away : {0, 12}) {
    dst.errInfo = {};
    EXPECT_FALSE(takeBlock(held, away, false, size, out, dst)) << away;
    EXPECT_EQ(dst.errInfo.errNo, static_cast<std::uint32_t>(EINVAL)) << away;
  }
}

// A block kept packed behind a short one: its length word comes with the
// run, and each slice then reads the whole groups its characters expand
// from and gives what ReadAddrBuff gives over the expanded block.
class PackedSlices : public BlockFiles {
 protected:
  void SetUp() override {
    BlockFiles::SetUp();
    for (std::size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<std::uint8_t>(i * 37 + 11);
    file = testing::block({'M', 'a', 'n'});
    const Bytes second = testing::block(packed);
    file.insert(file.end(), second.begin(), second.end());
    open(kMainSlot, file);
    ASSERT_TRUE(expandPacked(packed, dst.rTable, text));
  }
  // A fresh run of the first block and the second one's length word.
  void start(PackedBlock& block) {
    ASSERT_TRUE(holdBlocks(held, kMainSlot, 0, 11, 1, dst));
    ASSERT_TRUE(takeBlockLength(held, 7, true, 0, block, dst));
    EXPECT_EQ(block.at, 11);
    EXPECT_EQ(block.length, packed.size());
  }

  Bytes packed = Bytes(31);  // ten groups and one cut short
  Bytes file;
  buffer text;
  HeldBlocks held;
};

TEST_F(PackedSlices, ASliceReadsTheGroupsOfItsCharacters) {
  struct Case {
    std::int32_t offset, size;
    std::uint64_t read;  // packed bytes read for it
  };
  const Case cases[] = {
      {0, 4, 3},    {5, 2, 3},    {3, 2, 6},     {2, 9, 9},  {38, 2, 3}, {38, 3, 4},
      {40, 4, 1},   // the cut-short group: only the byte there is
      {42, 10, 1},  // to the end of the text, then zeros
      {0, 44, 31},  {44, 3, 0},   {90, 3, 0},    {-1, 3, 0}, {0, 0, 0}, {7, -2, 0},
  };
  for (const Case c : cases) {
    PackedBlock block;
    start(block);
    const std::uint64_t before = fileBytesRead(kMainSlot, dst);
    buffer got, want;
    ASSERT_TRUE(readPackedSlice(block, held, c.offset, c.size, got, dst.rTable, dst)) << c.offset;
    ASSERT_TRUE(ReadAddrBuff(want, c.offset, c.size, text));
    const auto n = static_cast<std::size_t>(std::max(c.size, 0)) + 1;
    EXPECT_EQ(std::string(got.data(), n), std::string(want.data(), n)) << c.offset << " " << c.size;
    EXPECT_EQ(fileBytesRead(kMainSlot, dst) - before, c.read) << c.offset << " " << c.size;
  }
}

// The first slice not held reads its groups; the next one not held reads
// the whole block (with the bytes after it that the file has), and every
// slice after reads nothing.
TEST_F(PackedSlices, ALaterSliceReadsTheWholeBlockOnce) {
  PackedBlock block;
  start(block);
  block.wholeAfter = 100;  // the file ends first
  const std::uint64_t before = fileBytesRead(kMainSlot, dst);
  buffer got;
  ASSERT_TRUE(readPackedSlice(block, held, 8, 4, got, dst.rTable, dst));
  ASSERT_TRUE(readPackedSlice(block, held, 9, 2, got, dst.rTable, dst));  // the same groups
  EXPECT_EQ(fileBytesRead(kMainSlot, dst) - before, 3u);
  ASSERT_TRUE(readPackedSlice(block, held, 0, 4, got, dst.rTable, dst));
  EXPECT_EQ(fileBytesRead(kMainSlot, dst) - before, 3u + packed.size());
  for (std::int32_t offset = 0; offset < 44; offset += 5) {
    buffer want;
    ASSERT_TRUE(readPackedSlice(block, held, offset, 6, got, dst.rTable, dst));
    ASSERT_TRUE(ReadAddrBuff(want, offset, 6, text));
    EXPECT_EQ(std::string(got.data(), 7), std::string(want.data(), 7)) << offset;
  }
  EXPECT_EQ(fileBytesRead(kMainSlot, dst) - before, 3u + packed.size());
  // Bytes the run holds already are not read again.
  ASSERT_TRUE(holdBlocks(held, kMainSlot, 0, file.size(), 1, dst));
  ASSERT_TRUE(takeBlockLength(held, 7, true, 0, block, dst));
  const std::uint64_t all = fileBytesRead(kMainSlot, dst);
  ASSERT_TRUE(readPackedSlice(block, held, 20, 8, got, dst.rTable, dst));
  EXPECT_EQ(fileBytesRead(kMainSlot, dst), all);
}

// A length word that the file does not hold a block for fails as reading
// the block would, before any of its bytes are read; a file cut short
// after the length word was taken fails the slice, which is then zeros.
TEST_F(BlockFiles, APackedBlockTheFileDoesNotHoldIsAFileError) {
  struct Case {
    std::uint32_t length;
    std::size_t there;  // bytes of the block in the file
    Result result;
    std::uint32_t errLine;  // 0: no file error
  };
  const Case cases[] = {
      {30, 6, Result::readFailed, kLocBlockBytes},
      {30, 29, Result::readFailed, kLocBlockBytes},
      {0, 6, Result::readFailed, kLocBlockBytes},
      {0x10001, 6, Result::readFailed, 0},  // above the block limit
  };
  for (const Case c : cases) {
    Bytes file = testing::block({'M', 'a', 'n'});
    testing::appendLE32(file, c.length);
    file.insert(file.end(), c.there, 0x41);
    open(kMainSlot, file);
    HeldBlocks held;
    const std::uint64_t before = fileBytesRead(kMainSlot, dst);
    ASSERT_TRUE(holdBlocks(held, kMainSlot, 0, 11, 1, dst));
    dst.errInfo = {};
    PackedBlock block;
    const Status s = takeBlockLength(held, 7, true, 0, block, dst);
    EXPECT_EQ(s.result(), c.result) << c.length << " " << c.there;
    EXPECT_EQ(dst.errInfo.errLine, c.errLine) << c.length << " " << c.there;
    EXPECT_EQ(fileBytesRead(kMainSlot, dst) - before, 11u) << c.length << " " << c.there;
    fileClose(kMainSlot, 1, dst);
  }
  Bytes file = testing::block({'M', 'a', 'n'});
  const Bytes second = testing::block(Bytes(30, 0x41));
  file.insert(file.end(), second.begin(), second.end());
  open(kMainSlot, file);
  HeldBlocks held;
  ASSERT_TRUE(holdBlocks(held, kMainSlot, 0, 11, 1, dst));
  PackedBlock block;
  ASSERT_TRUE(takeBlockLength(held, 7, true, 0, block, dst));
  std::filesystem::resize_file(dir.file("slot0"), 20);
  buffer got;
  ASSERT_TRUE(readPackedSlice(block, held, 0, 4, got, dst.rTable, dst));  // bytes 11-13 are there
  dst.errInfo = {};
  EXPECT_FALSE(readPackedSlice(block, held, 36, 4, got, dst.rTable, dst));
  EXPECT_EQ(std::string(got.data(), 5), std::string(5, '\0'));
  EXPECT_EQ(dst.errInfo.errType, kFileErrorType);
  EXPECT_EQ(dst.errInfo.errLine, static_cast<std::uint32_t>(kLocBlockBytes));
}

// Reading only what is in memory gives the bytes a plain read gives, or a
// first part of them with `inMemory` false; a run held that way holds the
// bytes asked for either way.
TEST_F(BlockFiles, ReadsFromMemoryGiveWhatPlainReadsGive) {
  Bytes file(50000);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7);
  open(kMainSlot, file);
  for (const bool dropped : {false, true}) {
    if (dropped) {
      // Out of memory where the system allows it; either way the reads agree.
      const int fd = ::open(dir.file("slot0").c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      ::fdatasync(fd);
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    }
    Bytes got(20000);
    bool inMemory = false;
    const std::int64_t n = fileReadAtMostInMemory(kMainSlot, got.data(), got.size(), 1000, inMemory, 1, dst);
    ASSERT_GE(n, 0);
    EXPECT_EQ(n == static_cast<std::int64_t>(got.size()), inMemory) << dropped;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, file.begin() + 1000)) << dropped;
    const std::int64_t end = fileReadAtMostInMemory(kMainSlot, got.data(), 100, 49950, inMemory, 1, dst);
    EXPECT_TRUE(inMemory ? end == 50 : end >= 0 && end < 50) << dropped;  // the file ends first
    HeldBlocks held;
    const std::uint64_t before = fileBytesRead(kMainSlot, dst);
    ASSERT_TRUE(holdBlocksInMemory(held, kMainSlot, 100, 300, 1, dst));
    EXPECT_EQ(held.length, 300u) << dropped;
    EXPECT_TRUE(std::equal(held.bytes.begin(), held.bytes.begin() + static_cast<std::ptrdiff_t>(held.length),
                           file.begin() + 100));
    EXPECT_GE(fileBytesRead(kMainSlot, dst) - before, held.length);
  }
}

TEST_F(BlockFiles, PositionedReadsLeaveTheStreamWhereItIs) {
  open(kMainSlot, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(fileSeek(kMainSlot, 2, kSeekStart, 1, dst));
  std::uint8_t got[3] = {};
  ASSERT_TRUE(fileReadAt(kMainSlot, got, 3, 5, 1, dst));
  EXPECT_EQ(Bytes(got, got + 3), (Bytes{6, 7, 8}));
  EXPECT_EQ(fileReadLittleEndianShort(kMainSlot, 1, dst), 0x0403);
  EXPECT_FALSE(fileReadAt(kMainSlot, got, 4, 5, 7, dst));  // the file ends first
  EXPECT_EQ(dst.errInfo.errLine, 7u);
  EXPECT_FALSE(fileReadAt(kMainSlot, got, 1, -1, 8, dst));
  EXPECT_EQ(dst.errInfo.errNo, static_cast<std::uint32_t>(EINVAL));
  EXPECT_FALSE(fileReadAt(kMainSlot, got, 0, 0, 9, dst));
  EXPECT_EQ(dst.errInfo.errLine, 9u);
  EXPECT_EQ(fileBytesRead(kMainSlot, dst), 3u + 2u + 3u);  // what was delivered, short reads included
  EXPECT_TRUE(fileAdviseRandom(kMainSlot, 1, dst));
}

TEST(ReadAddrBuff, CopiesASliceAndPadsWithZeros) {
  buffer source;
  ASSERT_TRUE(getBuffer(source, 12));
  std::memcpy(source.data(), "HELLO~WORLD~", 12);
  struct Case {
    std::int32_t offset, size;
    std::string expected;  // then zeros up to size
  };
  const Case cases[] = {
      {0, 5, "HELLO"}, {6, 6, "WORLD~"}, {6, 20, "WORLD~"},  // longer than the rest
      {12, 4, ""},     {500, 4, ""},     {-3, 4, ""},        // outside the text
      {0, 0, ""},
  };
  for (const auto& c : cases) {
    buffer out;
    ASSERT_TRUE(ReadAddrBuff(out, c.offset, c.size, source));
    ASSERT_GE(out.size, c.size);
    EXPECT_EQ(std::string(out.data(), c.expected.size()), c.expected);
    for (std::int32_t k = static_cast<std::int32_t>(c.expected.size()); k <= c.size; ++k) {
      EXPECT_EQ(out.addr[k], 0) << c.offset << "/" << c.size << " at " << k;
    }
  }
}

TEST(ReadAddrBuff, StopsAtAZeroCharacterAndReusesTheBuffer) {
  buffer source;
  ASSERT_TRUE(getBuffer(source, 8));
  std::memcpy(source.data(), "AB\0CDEFG", 8);
  buffer out;
  // The slice covers indexes 0 to 5, with the zero at index 2 inside it.
  ASSERT_TRUE(ReadAddrBuff(out, 0, 6, source));
  EXPECT_EQ(out.text(), "AB");
  EXPECT_EQ(out.addr[3], 0);  // nothing after the zero is copied
  // Starts behind the zero, so the characters there can be reached by offset. The same buffer is
  // used again, and nothing of "AB" may remain.
  ASSERT_TRUE(ReadAddrBuffExtra(out, 3, 3, source));
  EXPECT_EQ(out.text(), "CDE");
  // A source that was given no memory counts as empty text, not as a failure.
  buffer empty;
  ASSERT_TRUE(ReadAddrBuff(out, 0, 4, empty));
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace qen
