/*
 * Exercises the low-level I/O layer: assembling little-endian numbers, the growable buffer, and
 * the numbered file slots kept in an OpenedRecord. The slot tests share a fixture that writes two
 * files of known content into a temporary folder and holds one record, which carries the slots,
 * their saved paths and the last error. Slot calls take a caller-chosen number that comes back as
 * errLine on failure, so distinct numbers show which call wrote the error. A slot must have been
 * opened once before later calls can reopen it on their own.
 */
#include "runtime/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "runtime/buffer.h"
#include "runtime/endian.h"
#include "runtime/engine_state.h"
#include "runtime/runtime_util.h"

namespace qen {
namespace {

using testing::Bytes;
using testing::TempDir;

TEST(Endian, ReadersAssembleLittleEndianOnAnyHost) {
  const std::uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56};
  EXPECT_EQ(readLittleEndianShort(bytes), 0x1234);
  EXPECT_EQ(readLittleEndianLong(bytes), 0x56781234u);
  // All four bytes have the top bit set, so a reader that widened them as signed values would
  // smear ones over the higher bytes.
  const std::uint8_t high[] = {0xFF, 0xFE, 0xFD, 0xFC};
  EXPECT_EQ(readLittleEndianLong(high), 0xFCFDFEFFu);
  // Bounds-checked forms read nothing past the span.
  EXPECT_EQ(readLittleEndianLong(std::span<const std::uint8_t>(bytes, 3), 0), 0u);
  EXPECT_EQ(readLittleEndianShort(std::span<const std::uint8_t>(bytes, 4), 3), 0);
  EXPECT_EQ(readLittleEndianShort(std::span<const std::uint8_t>(bytes, 4), 2), 0x5678);
}

TEST(Endian, CorrectEndianTurnsStoredBytesIntoTheirValue) {
  std::uint32_t l;
  const std::uint8_t stored[] = {0x78, 0x56, 0x34, 0x12};
  // The copy keeps the stored byte order in memory, so only a big-endian host has bytes to swap;
  // the expected value is the same on both.
  std::memcpy(&l, stored, 4);
  correctEndianLong(&l);
  EXPECT_EQ(l, 0x12345678u);
  std::uint16_t s;
  std::memcpy(&s, stored, 2);
  correctEndianShort(&s);
  EXPECT_EQ(s, 0x5678);
}

TEST(Buffer, GrowsZeroedAndNeverShrinks) {
  buffer b;
  EXPECT_EQ(b.size, 0);
  EXPECT_EQ(b.data(), nullptr);
  EXPECT_TRUE(b.text().empty());
  ASSERT_TRUE(checkBuffsize(b, 10));
  EXPECT_EQ(b.size, 10);
  // Index 10 is one past the size: the storage carries an extra zero byte, so a full buffer still
  // ends in a terminator.
  for (int k = 0; k <= 10; ++k) EXPECT_EQ(b.addr[k], 0);
  std::memcpy(b.data(), "0123456789", 10);
  EXPECT_EQ(b.text(), "0123456789");  // a full buffer's text stops at its capacity
  const char* before = b.data();
  ASSERT_TRUE(checkBuffsize(b, 4));  // already big enough: nothing changes
  EXPECT_EQ(b.data(), before);
  EXPECT_EQ(b.size, 10);
  ASSERT_TRUE(checkBuffsize(b, 20));  // grows; contents are not kept
  EXPECT_EQ(b.size, 20);
  EXPECT_EQ(b.addr[0], 0);
  // A negative request counts as zero, yet storage is still allocated, unlike in a fresh buffer,
  // whose data is null.
  ASSERT_TRUE(getBuffer(b, -5));
  EXPECT_EQ(b.size, 0);
  EXPECT_NE(b.data(), nullptr);
}

class FileSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    Bytes content;
    // The file is longer than the 262144-byte read limit, so a refused read cannot be put down to
    // the file's end. Byte k holds k * 7 modulo 256, which makes bytes 2 and 3 equal 14 and 21.
    for (int k = 0; k < 300000; ++k) content.push_back(static_cast<std::uint8_t>(k * 7));
    content[0] = 0x34;
    content[1] = 0x12;
    testing::writeFile(dir.file("data.bin"), content);
    testing::writeFile(dir.file("lines.txt"), Bytes{'o', 'n', 'e', '\n', 't', 'w', 'o'});
  }
  std::string path(std::string_view name) const { return dir.file(name).string(); }

  TempDir dir;
  // dst refers into owned, so owned has to stay declared first.
  std::unique_ptr<OpenedRecord> owned = std::make_unique<OpenedRecord>();
  OpenedRecord& dst = *owned;
};

TEST_F(FileSlots, FailedOpenLeavesTheSlotEmptyAndRecordsWhereItHappened) {
  EXPECT_FALSE(fileOpen(path("missing.orv").c_str(), 3, 4711, dst));
  EXPECT_FALSE(fileIsOpen(3, 0, dst));
  EXPECT_EQ(dst.errInfo.errType, 1u);
  EXPECT_EQ(dst.errInfo.fileNo, 3u);
  EXPECT_EQ(dst.errInfo.errLine, 4711u);
  EXPECT_EQ(dst.errInfo.errNo, static_cast<std::uint32_t>(ENOENT));
  EXPECT_FALSE(errMessText(dst.errInfo).empty());
  EXPECT_LE(errMessText(dst.errInfo).size(), 40u);
}

TEST_F(FileSlots, ReadLimitIs262144BytesAndARefusalRecordsNoError) {
  ASSERT_TRUE(fileOpen(path("data.bin").c_str(), 0, 1, dst));
  std::vector<std::uint8_t> out(262145);
  EXPECT_TRUE(fileRead(0, out.data(), 262144, 2, dst));
  EXPECT_EQ(out[0], 0x34);
  EXPECT_EQ(out[262143], static_cast<std::uint8_t>(262143 * 7));
  ASSERT_TRUE(fileSeek(0, 0, kSeekStart, 3, dst));
  // Cleared so that a zero errType below proves the refusal wrote nothing.
  dst.errInfo = {};
  EXPECT_EQ(fileRead(0, out.data(), 262145, 4, dst).reason(), "read above the read limit");
  EXPECT_EQ(dst.maxBuf, 262145);
  EXPECT_EQ(dst.errInfo.errType, 0u);
  EXPECT_EQ(fileTell(0, 5, dst), 0);  // nothing was read
}

TEST_F(FileSlots, ZeroLengthAndShortReadsFailWithAnError) {
  ASSERT_TRUE(fileOpen(path("lines.txt").c_str(), 2, 1, dst));
  std::uint8_t out[16];
  EXPECT_FALSE(fileRead(2, out, 0, 77, dst));
  EXPECT_EQ(dst.errInfo.errLine, 77u);
  EXPECT_EQ(dst.errInfo.fileNo, 2u);
  dst.errInfo = {};
  const Status shortRead = fileRead(2, out, 16, 78, dst);  // the file holds 7 bytes
  EXPECT_EQ(shortRead.result(), Result::readFailed);
  EXPECT_EQ(shortRead.reason(), "the file ends first");
  EXPECT_EQ(dst.errInfo.errType, 1u);
  EXPECT_EQ(dst.errInfo.errLine, 78u);
}

TEST_F(FileSlots, LittleEndianReaders) {
  ASSERT_TRUE(fileOpen(path("data.bin").c_str(), 1, 1, dst));
  EXPECT_EQ(fileReadLittleEndianShort(1, 2, dst), 0x1234);
  ASSERT_TRUE(fileSeek(1, 0, kSeekStart, 3, dst));
  // Bytes 34 12 0E 15 give 0x150E1234.
  const std::uint32_t expected = 0x1234u | (14u << 16) | (21u << 24);
  EXPECT_EQ(fileReadLittleEndianLong(1, 4, dst), expected);
  // One byte before the end leaves too few bytes for a long. Since 0 is also a legal stored value,
  // only errInfo tells a failure apart.
  ASSERT_TRUE(fileSeek(1, -1, kSeekEnd, 5, dst));
  EXPECT_EQ(fileReadLittleEndianLong(1, 6, dst), 0u);  // failure reads as 0
  EXPECT_EQ(dst.errInfo.errLine, 6u);
}

TEST_F(FileSlots, ClosedSlotIsReopenedFromItsSavedPathAtPositionZero) {
  ASSERT_TRUE(fileOpen(path("data.bin").c_str(), 1, 1, dst));
  ASSERT_TRUE(fileSeek(1, 100, kSeekStart, 2, dst));
  EXPECT_TRUE(fileClose(1, 3, dst));
  EXPECT_FALSE(fileIsOpen(1, 4, dst));
  EXPECT_TRUE(fileClose(1, 5, dst));  // closing an empty slot is fine
  // The seek reopens the file at 0, so moving 10 from the current position gives 10, not 110; the
  // position held before the close is lost. fileIsOpen above only reports and does not reopen.
  EXPECT_TRUE(fileSeek(1, 10, kSeekCurrent, 6, dst));
  EXPECT_TRUE(fileIsOpen(1, 7, dst));
  EXPECT_EQ(fileTell(1, 8, dst), 10);
  // Every re-opening entry reopens: read and tell too.
  fileClose(1, 9, dst);
  std::uint8_t two[2];
  EXPECT_TRUE(fileRead(1, two, 2, 10, dst));
  EXPECT_EQ(two[0], 0x34);
  fileClose(1, 11, dst);
  EXPECT_EQ(fileTell(1, 12, dst), 0);
}

TEST_F(FileSlots, ReopeningAnEmptySlotWithoutPathFails) {
  std::uint8_t b[1];
  EXPECT_FALSE(fileRead(7, b, 1, 55, dst));
  EXPECT_EQ(dst.errInfo.fileNo, 7u);
  EXPECT_EQ(dst.errInfo.errLine, 55u);
  EXPECT_FALSE(fileSeek(7, 0, kSeekStart, 56, dst));
  EXPECT_EQ(fileTell(7, 57, dst), -1);
  // End of file is reported for an unusable slot, so a loop that reads until the end stops.
  EXPECT_TRUE(fileEof(7, 58, dst));
}

TEST_F(FileSlots, SlotNumbersOutsideTheTableAreRefused) {
  std::uint8_t b[1];
  for (int slot : {-1, 12, 1000}) {
    EXPECT_FALSE(fileOpen(path("data.bin").c_str(), slot, 1, dst)) << slot;
    EXPECT_FALSE(fileRead(slot, b, 1, 2, dst)) << slot;
    EXPECT_FALSE(fileSeek(slot, 0, kSeekStart, 3, dst)) << slot;
    EXPECT_EQ(fileTell(slot, 4, dst), -1) << slot;
    EXPECT_FALSE(fileClose(slot, 5, dst)) << slot;
    EXPECT_FALSE(fileIsOpen(slot, 6, dst)) << slot;
  }
}

TEST_F(FileSlots, PathsTooLongForTheSlotAreRefused) {
  const std::string longPath = dir.folder() + std::string(1100, 'x');
  EXPECT_FALSE(fileOpen(longPath.c_str(), 0, 9, dst));
  EXPECT_EQ(dst.errInfo.errNo, static_cast<std::uint32_t>(ENAMETOOLONG));
  // No cut-off path is saved, so a later call cannot reopen some other file by mistake.
  EXPECT_EQ(dst.fileSpecs[0][0], 0);
}

TEST_F(FileSlots, LinesAndEndOfFile) {
  ASSERT_TRUE(fileOpen(path("lines.txt").c_str(), 6, 1, dst));
  char line[16];
  ASSERT_TRUE(fileGets(6, line, sizeof line, 2, dst));
  EXPECT_STREQ(line, "one\n");
  // A length of 3 leaves room for two characters and the terminator; the rest of the line stays
  // for the next call.
  ASSERT_TRUE(fileGets(6, line, 3, 3, dst));  // at most len - 1 characters
  EXPECT_STREQ(line, "tw");
  ASSERT_TRUE(fileGets(6, line, sizeof line, 4, dst));
  EXPECT_STREQ(line, "o");
  EXPECT_TRUE(fileEof(6, 5, dst));
  EXPECT_FALSE(fileGets(6, line, sizeof line, 6, dst));
  EXPECT_EQ(dst.errInfo.errLine, 6u);
  EXPECT_FALSE(fileGets(6, line, 1, 7, dst));  // no room for a character
}

TEST_F(FileSlots, BadSeeksRecordAnError) {
  ASSERT_TRUE(fileOpen(path("lines.txt").c_str(), 0, 1, dst));
  EXPECT_FALSE(fileSeek(0, -100, kSeekStart, 21, dst));
  EXPECT_EQ(dst.errInfo.errLine, 21u);
  EXPECT_FALSE(fileSeek(0, 0, 99, 22, dst));
  EXPECT_EQ(dst.errInfo.errLine, 22u);
  EXPECT_EQ(fileSize(0, 23, dst), 7);
}

// Offsets past 4 GiB are sought, told and measured on every CPU, 32-bit
// ones included: a sparse file of 5 GiB with a marker at its end.
TEST_F(FileSlots, OffsetsPastFourGibibytesWork) {
  // 5368709123 exceeds 2^32; cut to 32 bits it would become 1073741827, so an offset narrowed on
  // the way would show.
  constexpr std::int64_t kMarkerAt = (std::int64_t{5} << 30) + 3;
  {
    std::error_code ec;
    std::filesystem::resize_file(dir.file("data.bin"), static_cast<std::uintmax_t>(kMarkerAt), ec);
    if (ec) GTEST_SKIP() << "no 5 GiB sparse file here: " << ec.message();
    // Append mode writes at the new end, which puts the marker exactly at kMarkerAt and makes the
    // file one byte longer.
    std::FILE* f = std::fopen(path("data.bin").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputc('!', f);
    std::fclose(f);
  }
  ASSERT_TRUE(fileOpen(path("data.bin").c_str(), 0, 1, dst));
  EXPECT_EQ(fileSize(0, 2, dst), kMarkerAt + 1);
  ASSERT_TRUE(fileSeek(0, kMarkerAt, kSeekStart, 3, dst));
  EXPECT_EQ(fileTell(0, 4, dst), kMarkerAt);
  char c = 0;
  ASSERT_TRUE(fileRead(0, &c, 1, 5, dst));
  EXPECT_EQ(c, '!');
  // Reading the marker moved the position to kMarkerAt + 1, so this step back lands on 0 and
  // exercises a negative offset beyond 32 bits.
  ASSERT_TRUE(fileSeek(0, -(kMarkerAt + 1), kSeekCurrent, 6, dst));
  EXPECT_EQ(fileTell(0, 7, dst), 0);
  ASSERT_TRUE(fileRead(0, &c, 1, 8, dst));
  EXPECT_EQ(c, 0x34);
}

}  // namespace
}  // namespace qen
