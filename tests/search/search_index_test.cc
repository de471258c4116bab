#include "search/search_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conformance_fixture.h"
#include "decode/item_stream.h"
#include "engine/engine_dataset.h"
#include "search/search_format.h"
#include "search/search_test_util.h"

namespace qen {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace sf = search_format;

// ---- Variable-length numbers and compressed masks --------------------------------

TEST(SearchVlNumber, LastMarkedGroupsOfSeven) {
  std::uint32_t v = 0;
  const Bytes five{0x85};
  EXPECT_EQ(vlNumberToLong(v, five), 1u);
  EXPECT_EQ(v, 5u);
  const Bytes big{0x01, 0x80};
  EXPECT_EQ(vlNumberToLong(v, big), 2u);
  EXPECT_EQ(v, 128u);
  const Bytes zero{0x80};
  EXPECT_EQ(vlNumberToLong(v, zero), 1u);
  EXPECT_EQ(v, 0u);
}

// Decodes `stream` into a fresh bitmap.
Bytes Decode(const Bytes& stream) {
  Bytes bm(sf::kTripleBitmapBytes, 0);
  uncompress(bm, stream);
  return bm;
}

// A bitmap with the given bytes set.
Bytes Bitmap(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
  Bytes bm(sf::kTripleBitmapBytes, 0);
  for (auto [at, v] : bytes) bm[at] = v;
  return bm;
}

TEST(SearchUncompress, EachCommandWorkedByHand) {
  struct Case {
    const char* name;
    Bytes stream;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"end alone is an empty mask", {0x80}, Bitmap({})},
      {"command 5 sets bit 0", {0x85, 0x80}, Bitmap({{0, 0x01}})},
      {"command 133 sets bit 128", {0x01, 0x85, 0x80}, Bitmap({{16, 0x01}})},
      // count 2 at delta 3 (bytes 3, 4), count 1 at delta 2 more (byte 5), count 0.
      {"0xFF runs", {0x81, 0x82, 0x83, 0x81, 0x82, 0x80, 0x80}, Bitmap({{3, 0xFF}, {4, 0xFF}, {5, 0xFF}})},
      // deltas 4 (bit 3), 2 (bit 4), 128 (bit 131), 0.
      {"bit deltas", {0x82, 0x84, 0x82, 0x01, 0x80, 0x80, 0x80}, Bitmap({{0, 0x18}, {16, 0x08}})},
      // delta 1: bytes at 0; delta 11: byte at 10 (copying does not move on).
      {"literal runs",
       {0x83, 0x81, 0x12, 0x34, 0x00, 0x8B, 0x56, 0x00, 0x80, 0x80},
       Bitmap({{0, 0x12}, {1, 0x34}, {10, 0x56}})},
      // delta 5: byte 4; delta 2: byte 5.
      {"single bytes", {0x84, 0x85, 0xAA, 0x82, 0x0F, 0x80, 0x80}, Bitmap({{4, 0xAA}, {5, 0x0F}})},
      // The position starts again at 0 for the second command.
      {"position per command", {0x84, 0x83, 0x11, 0x80, 0x84, 0x83, 0x22, 0x80, 0x80}, Bitmap({{2, 0x22}})},
      {"commands after the end are not read", {0x85, 0x80, 0x86}, Bitmap({{0, 0x01}})},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.stream), c.expected) << c.name;
}

TEST(SearchUncompress, HostileStreamsStayInsideTheBitmap) {
  const std::vector<Bytes> streams = {
      {0x81, 0x01, 0x80 | 0x08, 0x11, 0x80 | 0x0E, 0x80},  // 136 bytes from 2190
      {0x82, 0x7F, 0x7F, 0x7F, 0xFF, 0x80},                // a bit far past the end
      {0x83, 0x11, 0x80 | 0x15, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
       0x09},                     // copy past the end, no NUL
      {0x81, 0x85},               // count without delta
      {0x84, 0x85},               // delta without byte
      {0x01, 0x09, 0x80 | 0x2D},  // command 17581: bit 17576, past the end
      {0x83},                     // command alone
      {},
  };
  for (const Bytes& s : streams) {
    Bytes buf(sf::kTripleBitmapBytes + 16, 0xA5);
    std::span<std::uint8_t> bm(buf.data() + 8, sf::kTripleBitmapBytes);
    std::fill(bm.begin(), bm.end(), std::uint8_t{0});
    uncompress(bm, s);
    for (std::size_t k = 0; k < 8; ++k) {
      EXPECT_EQ(buf[k], 0xA5);
      EXPECT_EQ(buf[buf.size() - 1 - k], 0xA5);
    }
  }
  // The run that passes the end fills the bitmap up to its last byte.
  Bytes bm = Decode({0x81, 0x01, 0x80 | 0x08, 0x11, 0x80 | 0x0E, 0x80});
  EXPECT_EQ(bm[2189], 0);
  EXPECT_EQ(bm[2190], 0xFF);
  EXPECT_EQ(bm[2196], 0xFF);
}

// ---- Masks -------------------------------------------------------------------------

TEST(SearchMask, BitsBytesAndLimits) {
  EXPECT_EQ(SectorMaskBytes(7), 2u);
  EXPECT_EQ(SectorMaskBytes(0), 2u);
  EXPECT_EQ(SectorMaskBytes(11000), 1377u);
  SectorMask m(2);
  m.set(0);
  m.set(9);
  m.set(16);  // past the end: ignored
  EXPECT_EQ(m.bytes()[0], 0x01);
  EXPECT_EQ(m.bytes()[1], 0x02);
  EXPECT_TRUE(m.test(9));
  EXPECT_FALSE(m.test(16));
  EXPECT_EQ(m.count(16), 2u);
  EXPECT_EQ(m.count(9), 1u);
  MaskRef r = m.ref();
  EXPECT_EQ(r.findNext(1, 16), 9);
  EXPECT_EQ(r.findNext(10, 16), -1);
  const Bytes other{0xFF};
  r.andWith(other);  // the byte past `other` is cleared
  EXPECT_EQ(m.bytes()[1], 0x00);
  r.orWith(Bytes{0x00, 0xF0, 0xFF});
  EXPECT_EQ(m.bytes()[1], 0xF0);
  r.reset(12);
  EXPECT_EQ(m.bytes()[1], 0xE0);
  r.setAll();
  EXPECT_TRUE(m.any());
  r.clear();
  EXPECT_FALSE(m.any());
}

// ---- The independent fixture -------------------------------------------------------

using searchtest::Clean;
using searchtest::Term;

class SeedFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path dir = std::filesystem::path(QEN_SHARED_DIR) / "conformance" / "seed1";
    QEN_NEED_FIXTURE(dir, "qenmar.orv", "qenmari.orv");
    folder_ = searchtest::OpenFolder(dir.string() + "/");
    ASSERT_NE(folder_, nullptr);
    ASSERT_EQ(folder_->dst->fdCurrent->noOfSectors, 7);
  }
  EngineDataset& dst() { return *folder_->dst; }
  std::unique_ptr<searchtest::OpenedFolder> folder_;
};

// Sectors of the fixture: 0 DT9H 2, 1 FB3 1, 2 FB3 2, 3 M77 5, 4 PD48 7, 5 T8L 0, 6 W9 6.
// The expected sectors are those of the addresses each search of
// expected_search.json must find (a single-term search leaves exactly them).
TEST_F(SeedFixture, TermsFindTheSectorsOfTheExpectedResults) {
  struct Case {
    const char* criterion;
    std::uint32_t types;
    Clean clean;
    std::vector<int> sectors;
    std::uint32_t typesGot;
  };
  const std::vector<Case> cases = {
      {"High", 0x18, Clean::kStreet, {1, 2}, 0x08},
      {"KING", 0x18, Clean::kStreet, {0, 4}, 0x08},
      {"1st Ave", 0x18, Clean::kStreet, {0, 1, 3}, 0x08},
      {"Bishop's Crescent", 0x18, Clean::kStreet, {3}, 0x08},
      {"ACME", 0x1, Clean::kOrg, {0, 3, 4, 5}, 0x01},
      {"The Tv Centre", 0x1, Clean::kOrg, {3, 5}, 0x01},
      {"Charles Ii Court", 0x6, Clean::kBuilding, {0, 3, 4, 5}, 0x02},
      {"BISHOP'S STORTFORD", 0x80, Clean::kAll, {5, 6}, 0x80},
      {"bisho", 0x80, Clean::kAll, {5, 6}, 0x80},
      {"Warwickshire", 0x300, Clean::kAll, {2, 3, 6}, 0x100},
      {"TYNE & WEAR", 0x300, Clean::kAll, {3, 4, 5}, 0x200},
      {"Little Sutton", 0x460, Clean::kAll, {0, 1, 2, 3, 4, 5}, 0x420},
      {"Little Sutton", 0x060, Clean::kAll, {0, 1, 5}, 0x020},
      {"OLD TOWN", 0x460, Clean::kAll, {2, 5}, 0x040},
      {"HAY ON WYE", 0x460, Clean::kAll, {3}, 0x400},
      {"$Lard Of The Manor", 0x18, Clean::kStreet, {0}, 0x08},
      {"*adway*", 0x18, Clean::kStreet, {1, 5}, 0x18},
      {"BISHOP'S", 0x4E0, Clean::kAll, {5, 6}, 0x80},
  };
  for (const Case& c : cases) {
    searchContext sc = Term(c.criterion, c.types, Clean(c.clean));
    std::vector<std::uint8_t> sectorMask(dst().indexMaskSize, 0xFF);
    EXPECT_EQ(GetSC(sc, true, sectorMask, dst()), MATCH) << c.criterion;
    EXPECT_EQ(searchtest::SectorsOf(sectorMask, 7), c.sectors) << c.criterion;
    EXPECT_EQ(sc.typesGot, c.typesGot) << c.criterion;
  }
}

TEST_F(SeedFixture, TermsThatFindNothing) {
  for (auto [criterion, types] : {std::pair{"Xylophone", 0x80u}, std::pair{"BISHOP'S", 0x460u}}) {
    searchContext sc = Term(criterion, types, Clean::kAll);
    std::vector<std::uint8_t> sectorMask(dst().indexMaskSize, 0xFF);
    EXPECT_EQ(GetSC(sc, true, sectorMask, dst()), NOMATCH) << criterion;
    EXPECT_TRUE(searchtest::SectorsOf(sectorMask, 7).empty()) << criterion;
  }
}

TEST_F(SeedFixture, KeyAndTextRanges) {
  // STFN (1STAVENUE) is one key of the index-index; a one-letter key covers
  // every key that begins with it.
  std::int32_t start = 0, end = 0;
  ASSERT_TRUE(LookupMetaphone("STFN", start, end, dst()));
  EXPECT_LT(start, end);
  std::int32_t s2 = 0, e2 = 0;
  ASSERT_TRUE(LookupMetaphone("S", s2, e2, dst()));
  EXPECT_LE(s2, start);
  EXPECT_GE(e2, end);
  EXPECT_FALSE(LookupMetaphone("QQ", s2, e2, dst()));
  EXPECT_EQ(s2, -1);
  EXPECT_EQ(e2, -1);

  // The text list: BISHOPSCRESCENT and BISHOPSSTORTFORD are lines 2 and 3
  // of the group at offset 42 (BARROWINFURNESS).
  searchContext sc = Term("BISHOPS", 0x80, Clean::kAll);
  ASSERT_TRUE(GetDataStartEnd(sc, dst()));
  EXPECT_EQ(sc.dataStart, 42 * 16 + 2);
  EXPECT_EQ(sc.dataEnd, 42 * 16 + 3);
  searchContext none = Term("BISHOPZ", 0x80, Clean::kAll);
  EXPECT_FALSE(GetDataStartEnd(none, dst()));
}

TEST_F(SeedFixture, EntryRecordsCarryPositionsAndStreetRanges) {
  // THEMALL: street records in sectors 0, 2 and 3 with range words.
  searchContext sc = Term("THE MALL", 0x18, Clean::kStreet);
  ASSERT_TRUE(LookupMetaphones(sc, dst()));
  std::int32_t textpos = 0;
  ASSERT_TRUE(ReadIndexTextPos(textpos, dst()));
  EXPECT_EQ(textpos, sc.dataStart);
  std::vector<std::pair<int, int>> sectorAndStreet;
  indexSectorRec rec;
  do {
    ASSERT_TRUE(ReadIndexSectorRec(rec, dst()));
    EXPECT_EQ(rec.type(), streetType);
    sectorAndStreet.emplace_back(static_cast<int>(rec.sectorNo()), static_cast<int>(rec.postcodeNo()));
  } while (!rec.isLast());
  EXPECT_EQ(sectorAndStreet, (std::vector<std::pair<int, int>>{{0, 3}, {2, 4}, {3, 3}}));
  EXPECT_EQ(rec.extraWords(), 1u);
  EXPECT_EQ(sf::StreetRangeFirst(rec.extraInfo[0]), 0u);
  EXPECT_EQ(sf::StreetRangeEnd(rec.extraInfo[0]), 22u);
}

TEST_F(SeedFixture, DiallingCodes) {
  std::vector<std::uint8_t> mask(dst().indexMaskSize, 0);
  EXPECT_EQ(ReadSTDSectors(2890, mask, dst()).value(), 3);
  EXPECT_EQ(searchtest::SectorsOf(mask, 7), (std::vector<int>{2, 5, 6}));
  std::vector<std::uint8_t> none(dst().indexMaskSize, 0);
  EXPECT_TRUE(ReadSTDSectors(1234, none, dst()).ok());
  EXPECT_EQ(ReadSTDSectors(1234, none, dst()).value(), 0);
  EXPECT_EQ(ReadSTDSectors(191, none, dst()).value(), 2);
  EXPECT_EQ(searchtest::SectorsOf(none, 7), (std::vector<int>{3, 5}));
}

TEST_F(SeedFixture, ShortSubstringTermsLeaveEverySector) {
  searchContext sc = Term("*AB*", 0x18, Clean::kStreet);
  std::vector<std::uint8_t> sectorMask(dst().indexMaskSize, 0xFF);
  EXPECT_EQ(GetSC(sc, true, sectorMask, dst()), MATCH);
  EXPECT_EQ(searchtest::SectorsOf(sectorMask, 7).size(), 7u);
  EXPECT_EQ(sc.typesGot, 0x18u);
}

}  // namespace
}  // namespace qen
