/*
 * Pins down how lists of UDPRNs are written, first as the text of one sector and then as a whole
 * file. The text tests compare one exact string and read other lists back through ItemCursor,
 * ReadNum and StringToNumArray, so writer and reader have to agree. The file tests add sectors to
 * a UdprnFileWriter in order, since a sector's number is its position, and then call Finish for
 * the bytes. Those bytes are a 24-byte header, the sector offsets, the sector texts and a
 * two-level index from the upper 16 bits of a UDPRN to the sectors holding it.
 */
#include "databuild/udprn_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "databuild/build_report.h"
#include "decode/item_stream.h"

namespace qen::build {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}

void Append(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

TEST(UdprnSectorText, NumberThenRelativeArray) {
  // 100, 101, 103: entry 0 in decimal, then differences 1 and 2 as the
  // relative codes H (1 + 6) and I (2 + 6).
  const std::vector<std::uint32_t> u = {100, 101, 103};
  EXPECT_EQ(UdprnSectorText(u), "3~100HI~");
}

TEST(UdprnSectorText, DecodesBackForAwkwardLists) {
  const std::vector<std::vector<std::uint32_t>> lists = {
      {},
      {0},
      {99999999},
      {20381001, 20381002, 20381003, 20381004, 20381005},
      {50000000, 12, 99999999, 12, 0, 7},
  };
  for (const auto& list : lists) {
    const std::string text = UdprnSectorText(list) + '\0';
    ItemCursor cur = ItemCursor::Over(text);
    // The count has to be read first: it moves the cursor to the array, whose length
    // StringToNumArray takes from its caller.
    ASSERT_EQ(ReadNum(cur), static_cast<std::int32_t>(list.size()));
    std::vector<std::int32_t> got(list.size());
    StringToNumArray(list.size(), baseType::relative, got, cur);
    EXPECT_EQ(std::vector<std::uint32_t>(got.begin(), got.end()), list) << text;
  }
  // One more than 99999999, the largest value accepted above, and so nine digits long.
  const std::vector<std::uint32_t> tooLong = {100000000};
  EXPECT_THROW(UdprnSectorText(tooLong), BuildError);
}

TEST(UdprnFile, ByteExactTwoSectors) {
  UdprnFileWriter w;
  const std::vector<std::uint32_t> s0 = {100, 101, 103};
  // 65541 is 65536 + 5, so its high part is 1 and it needs an index group of its own.
  const std::vector<std::uint32_t> s1 = {65541};
  w.AddSector(s0);
  w.AddSector(s1);
  UdprnFileOptions opt;
  opt.dataRevision = 7;
  opt.indexRevision = 8;
  opt.buildNo = 9;

  Bytes expected = B({8,  0, 0, 0,                    // two sector offsets
                      16, 0, 0, 0,                    // data area
                      12, 0, 0, 0,                    // two index-index records
                      8,  0, 0, 0,                    // two index records
                      3,  0,                          // the largest sector's addresses
                      7,  0, 8, 0, 9, 0, 0, 0, 0, 0,  // sector 0 at 0
                      8,  0, 0, 0});                  // sector 1 at 8
  Append(expected, "3~100HI~1~65541~");
  // Sector 0 holds three UDPRNs with high part 0 but gets one index record, as a record is only a
  // high part and a sector number.
  const Bytes tail = B({0, 0, 0, 0, 0, 0,  // high 0: index offset 0
                        1, 0, 4, 0, 0, 0,  // high 1: index offset 4
                        0, 0, 0, 0,        // high 0 in sector 0
                        1, 0, 1, 0});      // high 1 in sector 1
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(w.Finish(opt), expected);
}

TEST(UdprnFile, IndexGroupsHighPartsAndSkipsMissingUdprns) {
  UdprnFileWriter w;
  const std::vector<std::uint32_t> s0 = {65536 * 3 + 1, 5, 0};
  const std::vector<std::uint32_t> s1 = {};
  const std::vector<std::uint32_t> s2 = {0, 65536 * 3 + 9, 65536 * 3 + 2, 4};
  w.AddSector(s0);
  w.AddSector(s1);
  w.AddSector(s2);
  EXPECT_EQ(w.Sectors(), 3u);
  const Bytes f = w.Finish();
  // The top byte is widened before its shift because a value of 128 or more would not fit a signed
  // int.
  auto le32 = [&](std::size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<std::uint32_t>(f[at + 3]) << 24;
  };
  const std::uint32_t offs = le32(0), data = le32(4), ii = le32(8), idx = le32(12);
  ASSERT_EQ(offs, 12u);
  ASSERT_EQ(ii, 12u);   // high parts 0 and 3
  ASSERT_EQ(idx, 16u);  // (0,0) (0,2) (3,0) (3,2): UDPRN 0 is not indexed, sector 1 has none
  // Skips the header, offsets and texts by the sizes in the header, so only the index bytes are
  // compared here.
  const std::size_t at = 24 + offs + data;
  EXPECT_EQ(Bytes(f.begin() + static_cast<long>(at), f.end()),
            B({0, 0, 0, 0, 0, 0, 3, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 3, 0, 0, 0, 3, 0, 2, 0}));
}

}  // namespace
}  // namespace qen::build
