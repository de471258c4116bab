#include "auxdata/udprn.h"
#include "engine/default_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "aux_util.h"
#include "conformance_fixture.h"
#include "databuild/udprn_writer.h"
#include "decode/sector.h"
#include "engine/dataset_modules.h"
#include "engine/engine_dataset.h"
#include "result_print.h"
#include "runtime/dataset.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/record_copy.h"
#include "text/postcode.h"

namespace qen {
namespace {

using namespace std::string_literals;
using auxtest::Le16;
using auxtest::Le32;
using auxtest::TempDir;
using auxtest::WriteFile;

// A UDPRN file from its parts, sizes worked out.
std::string UdprnFile(const std::vector<std::uint32_t>& offsets, const std::string& data,
                      const std::vector<std::pair<std::uint16_t, std::uint32_t>>& indexIndex,
                      const std::vector<std::pair<std::uint16_t, std::uint16_t>>& index) {
  std::string offs, ii, idx;
  for (std::uint32_t o : offsets) offs += Le32(o);
  for (const auto& [h, o] : indexIndex) ii += Le16(h) + Le32(o);
  for (const auto& [h, s] : index) idx += Le16(h) + Le16(s);
  return Le32(static_cast<std::uint32_t>(offs.size())) + Le32(static_cast<std::uint32_t>(data.size())) +
         Le32(static_cast<std::uint32_t>(ii.size())) + Le32(static_cast<std::uint32_t>(idx.size())) +
         Le16(999) + Le16(1) + Le16(2) + Le16(3) + offs + data + ii + idx;
}

// An opened data set holding only the UDPRN file in slot 4.
class UdprnTest : public ::testing::Test {
 protected:
  bool Open(const std::string& bytes) {
    WriteFile(dir.file("qenudprn.orv"), bytes);
    ds.gotUDPRN = true;
    dst.ds = &ds;
    dst.fdCurrent = &fd;
    fileClose(kUdprnSlot, 1, dst);
    if (!fileOpen(dir.file("qenudprn.orv").c_str(), kUdprnSlot, 1, dst)) return false;
    return openUdprnFile(dst);
  }
  // The Udprn field after getUdprn for address dpsNo of sector s.
  std::string Udprn(std::int32_t s, std::int32_t dpsNo, bool* ok = nullptr) {
    dst.sectorNo = s;
    std::memset(dst.PcAddr.Udprn, '#', sizeof dst.PcAddr.Udprn);
    const bool r = getUdprn(dpsNo, dst);
    if (ok) *ok = r;
    return std::string(dst.PcAddr.Udprn, sizeof dst.PcAddr.Udprn);
  }

  // Writes the lists of `sectors` with the data build's writer and opens
  // the file.
  bool OpenWritten(const std::vector<std::vector<std::uint32_t>>& sectors) {
    build::UdprnFileWriter w;
    for (const auto& s : sectors) w.AddSector(s);
    w.Write(dir.file("qenudprn.orv"));
    dst.ds = &ds;
    ds.gotUDPRN = true;
    return fileOpen(dir.file("qenudprn.orv").c_str(), kUdprnSlot, 1, dst) && openUdprnFile(dst);
  }
  // The Udprn field of UDPRN u.
  static std::string Field(std::uint32_t u) {
    char text[9];
    std::snprintf(text, sizeof text, "%08u", u);
    return text;
  }

  TempDir dir;
  dataset ds;
  fileData fd;
  EngineDataset dst;
};

// Sector 0: 1234. Sector 1: 100, 101, 103. Sector 2 (the last, running to
// the end of the data area): 99999999, 99999998.
const std::string kData =
    "1~1234~"
    "3~100HI~"
    "2~99999999F~";
const std::vector<std::uint32_t> kOffsets = {0, 7, 15};
const std::string kFile = UdprnFile(kOffsets, kData, {{0, 0}, {1525, 8}}, {{0, 0}, {0, 1}, {1525, 2}});

TEST_F(UdprnTest, HeaderAndTables) {
  ASSERT_TRUE(Open(kFile));
  const udprnFileData& u = *dst.udprn;
  EXPECT_TRUE(u.loaded);
  EXPECT_EQ(u.header.sectorOffsetsSize, 12u);
  EXPECT_EQ(u.header.dataSize, kData.size());
  EXPECT_EQ(u.header.maxUdprns, 999);
  EXPECT_EQ(u.header.buildNo, 3);
  EXPECT_EQ(u.sectorOffsets, kOffsets);
  ASSERT_EQ(u.indexIndex.size(), 2u);
  EXPECT_EQ(u.indexIndex[1].high, 1525);
  EXPECT_EQ(u.indexIndex[1].offset, 8u);
}

TEST_F(UdprnTest, UdprnOfEachAddress) {
  ASSERT_TRUE(Open(kFile));
  bool ok = false;
  EXPECT_EQ(Udprn(0, 0, &ok), "00001234");
  EXPECT_TRUE(ok);
  EXPECT_EQ(Udprn(1, 0), "00000100");
  EXPECT_EQ(dst.udprn->dpsCount, 3u);
  EXPECT_EQ(dst.udprn->udprnData, (std::vector<std::uint32_t>{100, 101, 103}));
  EXPECT_EQ(Udprn(1, 2), "00000103");
  EXPECT_EQ(Udprn(2, 0), "99999999");
  EXPECT_EQ(Udprn(2, 1), "99999998");  // the last sector runs to the end of the data area
  // Positions and sectors that have no UDPRN leave eight spaces.
  for (const auto& [s, j] : std::vector<std::pair<int, int>>{{1, 3}, {1, -1}, {3, 0}, {-1, 0}}) {
    EXPECT_EQ(Udprn(s, j, &ok), "        ") << s << " " << j;
    EXPECT_FALSE(ok);
  }
}

TEST_F(UdprnTest, DecodedOncePerSector) {
  ASSERT_TRUE(Open(kFile));
  Udprn(1, 0);
  Udprn(1, 1);
  Udprn(1, 2);
  EXPECT_EQ(dst.udprn->sectorDecodes, 1u);
  Udprn(0, 0);
  Udprn(1, 0);
  EXPECT_EQ(dst.udprn->sectorDecodes, 3u);
}

TEST_F(UdprnTest, HighPartWithoutRecordReadsNoIndex) {
  ASSERT_TRUE(Open(kFile));
  // Any read of slot 4 from here on fails and records an error.
  fileClose(kUdprnSlot, 2, dst);
  std::strcpy(dst.fileSpecs[kUdprnSlot].data(), dir.file("gone.orv").c_str());
  dst.errInfo = {};
  std::int32_t s = -7, j = -7;
  EXPECT_EQ(_lookupUdprn(dst.udprn.get(), s, j, 7 * 65536 + 5, dst), Result::noMatch);
  EXPECT_EQ(dst.errInfo.errType, 0u);
  EXPECT_EQ(s, -7);
  // A high part that has records does read the index, and the failed read
  // is a noMatch.
  EXPECT_EQ(_lookupUdprn(dst.udprn.get(), s, j, 1234, dst), Result::noMatch);
  EXPECT_EQ(dst.errInfo.errType, 1u);
}

TEST_F(UdprnTest, IndexNamingNoSectorOfTheMainFile) {
  ASSERT_TRUE(Open(kFile));
  fd.noOfSectors = 0;  // the index names sectors 0 and 1, which this data set lacks
  std::int32_t s = -1, j = -1;
  EXPECT_EQ(_lookupUdprn(dst.udprn.get(), s, j, 1234, dst), Result::noMatch);
  EXPECT_EQ(_lookupUdprn(nullptr, s, j, 1234, dst), Result::noMatch);
}

TEST_F(UdprnTest, MalformedFiles) {
  // Regions beyond the end of the file: not opened.
  EXPECT_FALSE(Open(kFile.substr(0, kFile.size() - 1)));
  EXPECT_FALSE(dst.udprn->loaded);
  EXPECT_FALSE(fileIsOpen(kUdprnSlot, 3, dst));
  EXPECT_EQ(Udprn(0, 0), "        ");
  EXPECT_FALSE(Open(kFile.substr(0, 20)));
  EXPECT_FALSE(Open(Le32(0xFFFFFFF0) + kFile.substr(4)));
  const std::pair<std::string, std::string_view> why[] = {
      {kFile.substr(0, kFile.size() - 1), "UDPRN file: regions longer than the file"},
      {kFile.substr(0, 10), "UDPRN file shorter than its header"},
      {Le32(0xFFFFFFF0) + kFile.substr(4), "UDPRN file: regions longer than the file"},
  };
  for (const auto& [bytes, reason] : why) {
    EXPECT_FALSE(Open(bytes));
    ASSERT_TRUE(fileOpen(dir.file("qenudprn.orv").c_str(), kUdprnSlot, 1, dst));
    const Status loaded = initUdprnFile(*dst.udprn, dst);
    EXPECT_EQ(loaded.result(), Result::readFailed);
    EXPECT_EQ(loaded.reason(), reason) << bytes.size();
  }

  // Sector offsets out of order or beyond the data area; stored counts that
  // are negative, not numbers, or far beyond the text.
  const std::string data =
      "1~5~"
      "2~7H~"
      "-3~1~"
      "X~"
      "2000000000~1~";
  ASSERT_TRUE(Open(UdprnFile({9, 4, 4000, 9, 14, 16}, data, {}, {})));
  EXPECT_EQ(Udprn(0, 0), "        ");  // runs backwards to sector 1's offset
  EXPECT_EQ(Udprn(1, 1), "        ");  // 4..4000: beyond the data area
  EXPECT_EQ(Udprn(2, 0), "        ");
  EXPECT_EQ(Udprn(3, 0), "        ");  // a count of -3 is no address
  EXPECT_EQ(Udprn(4, 0), "        ");  // "X" counts 0
  bool ok = false;
  EXPECT_EQ(Udprn(5, 0, &ok), "00000001");
  EXPECT_TRUE(ok);
  EXPECT_EQ(dst.udprn->dpsCount, kMaxSectorUdprns);  // cut to what a sector can hold
  EXPECT_EQ(Udprn(5, static_cast<std::int32_t>(kMaxSectorUdprns)), "        ");
}

TEST_F(UdprnTest, NoFileMeansNoFeature) {
  ds.gotUDPRN = false;
  dst.ds = &ds;
  EXPECT_FALSE(openUdprnFile(dst));
  EXPECT_FALSE(dst.udprn);
  EXPECT_EQ(Udprn(0, 0), "        ");
}

TEST_F(UdprnTest, RoundTripThroughTheWriter) {
  std::mt19937 rng(7);
  std::vector<std::vector<std::uint32_t>> sectors(40);
  for (auto& s : sectors) {
    const std::size_t n = rng() % 300;
    std::uint32_t u = 10000000 + rng() % 80000000;
    for (std::size_t i = 0; i < n; ++i) {
      u += (rng() % 4 == 0) ? rng() % 200000 : 1;
      if (u > 99999999) u = rng() % 1000;
      s.push_back(u);
    }
  }
  ASSERT_TRUE(OpenWritten(sectors));
  for (std::size_t s = 0; s < sectors.size(); ++s) {
    for (std::size_t j = 0; j < sectors[s].size(); ++j) {
      ASSERT_EQ(Udprn(static_cast<std::int32_t>(s), static_cast<std::int32_t>(j)), Field(sectors[s][j]))
          << s << " " << j;
    }
    EXPECT_EQ(dst.udprn->dpsCount, sectors[s].size());
  }
}

// A sector's list is decoded as far as the address asked for; addresses
// asked for in any order, sector after sector, give what the writer wrote.
TEST_F(UdprnTest, AddressesAskedForInAnyOrder) {
  std::mt19937 rng(5);
  std::vector<std::vector<std::uint32_t>> sectors(6);
  for (auto& s : sectors) {
    std::uint32_t u = 10000000 + rng() % 80000000;
    for (std::size_t i = 0, n = 200 + rng() % 400; i < n; ++i) s.push_back(u += 1 + rng() % 3000);
  }
  ASSERT_TRUE(OpenWritten(sectors));

  // The first address of a sector decodes the start of its list only.
  Udprn(0, 3);
  EXPECT_LT(dst.udprn->udprnData.size(), sectors[0].size());
  for (int n = 0; n < 3000; ++n) {
    const std::size_t s = rng() % sectors.size();
    // An address anywhere, then a few of those after it.
    const std::size_t j = rng() % sectors[s].size();
    const std::size_t end = std::min(j + 1 + rng() % 20, sectors[s].size());
    for (std::size_t k = j; k < end; ++k) {
      ASSERT_EQ(Udprn(static_cast<std::int32_t>(s), static_cast<std::int32_t>(k)), Field(sectors[s][k]))
          << s << " " << k;
    }
  }
}

// The independent fixture, through the whole engine: every UDPRN the fixture
// finds is found in the sector and at the address position that its
// expected location and address record numbers give.
TEST(UdprnConformance, Seed1) {
  const std::string dir = auxtest::FixtureDir();
  QEN_NEED_FIXTURE(dir, "expected.json", "qenmar.orv", "qenmari.orv", "qenudprn.orv");
  ASSERT_TRUE(setDataFolder(dir));
  std::int32_t recNo = 0;
  EngineDataset* dst = nullptr;
  ASSERT_TRUE(defaultEngine().preamble(recNo, dst));
  ASSERT_NE(dst, nullptr);
  ASSERT_TRUE(dst->udprn && dst->udprn->loaded);
  const auto ops = auxtest::FixtureOps(dir, "udprn");
  ASSERT_GT(ops.size(), 100u);
  for (const auto& op : ops) {
    std::string text = op.key;
    if (!text.empty() && (text[0] == 'W' || text[0] == 'w')) text.erase(0, 1);
    const auto udprn = static_cast<std::uint32_t>(std::stoul(text));
    std::int32_t s = -1, j = -1;
    const Result ret = _lookupUdprn(dst->udprn.get(), s, j, udprn, *dst);
    if (op.ret < 0) {
      EXPECT_EQ(ret, Result::noMatch) << op.key;
      continue;
    }
    ASSERT_EQ(ret, Result::ok) << op.key;
    // The sector of the expected postcode.
    const std::string pc = op.fields.at("loc.Postcode");
    const std::string expanded = ExpandPostcode(pc);
    EXPECT_EQ(std::string(dst->fdCurrent->sirs[static_cast<std::size_t>(s)].Sector.data(), 6),
              expanded.substr(0, 6))
        << op.key;
    // The address position of (location record, address record).
    const Sector& sec = *dst->sector;
    const int unit = GetUnitInt(expanded.substr(5));
    int k = 0;
    while (k < sec.noOfPostcodes && sec.sdi.postcodesArray[static_cast<std::size_t>(k)] != unit) ++k;
    k += (op.ret >> 8) - 1;
    int want = (op.ret & 0xFF) - 1;
    for (int i = 0; i < k; ++i) want += std::max<int>(1, sec.sdi.dPtsArray[static_cast<std::size_t>(i)]);
    EXPECT_EQ(j, want) << op.key;
    ASSERT_TRUE(getUdprn(j, *dst));
    EXPECT_EQ(std::string(dst->PcAddr.Udprn, 8), op.fields.at("addr.Udprn")) << op.key;
  }
  // Asked again, a UDPRN of the first sector its index records name is
  // answered from the sector already decoded.
  std::int32_t s = -1, j = -1;
  ASSERT_EQ(_lookupUdprn(dst->udprn.get(), s, j, 20381001, *dst), Result::ok);
  const std::uint32_t decodes = dst->udprn->sectorDecodes;
  const std::uint32_t loc = dst->sector->sectorLoc;
  ASSERT_EQ(_lookupUdprn(dst->udprn.get(), s, j, 20381001, *dst), Result::ok);
  EXPECT_EQ(dst->udprn->sectorDecodes, decodes);
  EXPECT_EQ(dst->sector->sectorLoc, loc);
  EXPECT_EQ(j, 0);
}

}  // namespace
// A second pass over the fixture's UDPRNs, in the reverse order, once the
// span of every sector's list is known (so sectors whose span cannot hold a
// UDPRN are passed over undecoded), gives the same answers, and leaves the
// answering sector current.
TEST(UdprnConformance, SecondPassGivesTheSameAnswers) {
  const std::string dir = auxtest::FixtureDir();
  QEN_NEED_FIXTURE(dir, "expected.json", "qenmar.orv", "qenmari.orv", "qenudprn.orv");
  ASSERT_TRUE(setDataFolder(dir));
  std::int32_t recNo = 0;
  EngineDataset* dst = nullptr;
  ASSERT_TRUE(defaultEngine().preamble(recNo, dst));
  ASSERT_NE(dst, nullptr);
  ASSERT_TRUE(dst->udprn && dst->udprn->loaded);
  std::vector<std::uint32_t> udprns;
  for (const auto& op : auxtest::FixtureOps(dir, "udprn")) {
    std::string text = op.key;
    if (!text.empty() && (text[0] == 'W' || text[0] == 'w')) text.erase(0, 1);
    udprns.push_back(static_cast<std::uint32_t>(std::stoul(text)));
  }
  struct Found {
    Result ret;
    std::int32_t s, j;
  };
  std::vector<Found> first;
  for (const std::uint32_t u : udprns) {
    Found a{Result::ok, -1, -1};
    a.ret = _lookupUdprn(dst->udprn.get(), a.s, a.j, u, *dst);
    first.push_back(a);
  }
  for (std::size_t i = udprns.size(); i-- > 0;) {
    Found a{Result::ok, -1, -1};
    a.ret = _lookupUdprn(dst->udprn.get(), a.s, a.j, udprns[i], *dst);
    EXPECT_EQ(a.ret, first[i].ret) << udprns[i];
    EXPECT_EQ(a.s, first[i].s) << udprns[i];
    EXPECT_EQ(a.j, first[i].j) << udprns[i];
    if (a.ret == Result::ok) {
      EXPECT_EQ(dst->sector->sectorLoc, dst->fdCurrent->sirs[static_cast<std::size_t>(a.s)].Loc) << udprns[i];
    }
  }
}

}  // namespace qen
