// The SOA file writer: hand-worked file bytes, refusals, and a byte-exact
// rebuild of the independent fixture's SOA file.
#include "databuild/soa_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "conformance_fixture.h"
#include "databuild/build_report.h"
#include "databuild/fixture_util.h"
#include "runtime/index_format.h"

namespace qen::build {
namespace {

using namespace testutil;
namespace ix = qen::index_format;

TEST(SoaWriter, HandWorkedFile) {
  SoaFileInput in;
  in.dataRevision = 3;
  in.indexRevision = 4;
  in.buildNo = -2;
  in.sectorTexts = {"AB~", "A~B~C"};
  SoaLayout layout;
  const ByteVec f = BuildSoaFile(in, &layout);
  ByteVec expected = B({
      0x08,
      0x00,
      0x00,
      0x00,  // sectorOffsetsSize: 2 entries
      0x11,
      0x00,
      0x00,
      0x00,  // dataSize: 7 + 10 bytes of blocks
      0x03,
      0x00,  // dataRevision
      0x04,
      0x00,  // indexRevision
      0xFE,
      0xFF,  // buildNo -2
      0x00,
      0x00,
      0x00,
      0x00,  // sector 0's block at 0 from the end of the table
      0x07,
      0x00,
      0x00,
      0x00,  // sector 1's block at 7
      // "AB~" + pad: codes 1 2 37 0
      0x03,
      0x00,
      0x00,
      0x00,
      0x04,
      0x29,
      0x40,
      // "A~B~" codes 1 37 2 37, then "C" + 3 pads: codes 3 0 0 0
      0x06,
      0x00,
      0x00,
      0x00,
      0x06,
      0x50,
      0xA5,
      0x0C,
      0x00,
      0x00,
  });
  expected.insert(expected.end(), kDefaultAlphabet.begin(), kDefaultAlphabet.end());
  EXPECT_EQ(f, expected);
  EXPECT_EQ(layout.dataStart, 22u);
  EXPECT_EQ(layout.blockOffsets, (std::vector<std::uint32_t>{0, 7}));
  EXPECT_EQ(layout.dataSize, 17u);
}

TEST(SoaWriter, UsesItsOwnAlphabet) {
  SoaFileInput in;
  // Swap the codes of space and 'A'.
  in.alphabet = kDefaultAlphabet;
  std::swap(in.alphabet[0], in.alphabet[1]);
  in.sectorTexts = {"    "};
  const ByteVec f = BuildSoaFile(in);
  ASSERT_EQ(f.size(), 14u + 4u + 7u + 64u);
  EXPECT_EQ(ByteVec(f.begin() + 22, f.begin() + 25), B({0x04, 0x10, 0x41}));  // four code 1
  EXPECT_EQ(f[f.size() - 64], 'A');
  EXPECT_EQ(f[f.size() - 63], ' ');
}

TEST(SoaWriter, NoSectors) {
  const ByteVec f = BuildSoaFile(SoaFileInput{});
  ASSERT_EQ(f.size(), 14u + 64u);
  EXPECT_EQ(Le32(f, 0), 0u);
  EXPECT_EQ(Le32(f, 4), 0u);
}

TEST(SoaWriter, Refusals) {
  SoaFileInput in;
  in.sectorTexts = {"E01~E02~", ""};
  EXPECT_TRUE(Holds(ErrorOf([&] { BuildSoaFile(in); }), {"sector 1", "empty"}));
  in.sectorTexts = {"E01~E02#"};
  EXPECT_TRUE(Holds(ErrorOf([&] { BuildSoaFile(in); }), {"sector 0", "'#'", "position 7"}));
  in.sectorTexts = {std::string(87381, 'E')};
  EXPECT_TRUE(Holds(ErrorOf([&] { BuildSoaFile(in); }), {"65536"}));
  in.sectorTexts = {"E"};
  in.alphabet[51] = '!';
  EXPECT_TRUE(Holds(ErrorOf([&] { BuildSoaFile(in); }), {"lacks '$'"}));
}

// Reads the fixture's SOA file, expands its blocks, writes them again with
// the same alphabet and revisions, and expects the very same bytes.
TEST(SoaWriterFixture, RebuildsFixtureSoaByteForByte) {
  const auto path = FixtureDir() / "soa.orv";
  QEN_NEED_FIXTURE(FixtureDir(), "soa.orv");
  const ByteVec f = ReadAll(path);
  ASSERT_GE(f.size(), ix::kSoaHeaderSize + 64u);
  const std::uint32_t tableSize = Le32(f, ix::kSoaSectorOffsetsSize.offset);
  const std::uint32_t dataSize = Le32(f, ix::kSoaDataSize.offset);
  const std::size_t sectors = tableSize / ix::kSoaOffsetEntrySize;
  const std::size_t dataStart = ix::kSoaOffsetsStart + tableSize;
  ASSERT_EQ(dataStart + dataSize + 64, f.size());

  SoaFileInput in;
  in.dataRevision = static_cast<std::int16_t>(Le16(f, ix::kSoaDataRevision.offset));
  in.indexRevision = static_cast<std::int16_t>(Le16(f, ix::kSoaIndexRevision.offset));
  in.buildNo = static_cast<std::int16_t>(Le16(f, ix::kSoaBuildNo.offset));
  std::copy(f.end() - 64, f.end(), in.alphabet.begin());
  for (std::size_t k = 0; k < sectors; ++k) {
    const std::size_t at = dataStart + Le32(f, ix::kSoaOffsetsStart + 4 * k);
    const std::uint32_t n = Le32(f, at);
    in.sectorTexts.push_back(UnpackBytes(ByteVec(f.begin() + at + 4, f.begin() + at + 4 + n), in.alphabet));
  }
  EXPECT_TRUE(BuildSoaFile(in) == f) << "rebuilt SOA file differs from the fixture";
}

}  // namespace
}  // namespace qen::build
