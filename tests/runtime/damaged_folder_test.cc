// Data folders built from the synthetic source and then damaged: the engine
// refuses a file that cannot be what its header declares, and never answers
// a lookup with bytes that its fields cannot hold. Also what a lookup reads of
// a sound folder: exactly the bytes of the sector it needs.
#include <gtest/gtest.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "auxdata/changes.h"
#include "auxdata/udprn.h"
#include "databuild/data_build.h"
#include "databuild/synthetic.h"
#include "decode/sector.h"
#include "engine/default_engine.h"
#include "engine/engine_dataset.h"
#include "qen/qen.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/index_file.h"
#include "runtime/runtime_util.h"
#include "runtime/shared_tables.h"

namespace qen {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Built {
  TempDir dir;
  fs::path data;
  std::vector<std::string> postcodes;
};

const Built& built() {
  static const Built* b = [] {
    auto* t = new Built;
    const fs::path source = t->dir.path() / "source";
    build::WriteSyntheticSource(source.string(), {.seed = 1});
    t->data = t->dir.path() / "data";
    build::BuildDataFolder({source.string(), t->data.string(), {}});
    std::ifstream in(source / "postcodes.csv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) t->postcodes.push_back(line.substr(0, line.find(',')));
    return t;
  }();
  return *b;
}

class DamagedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDir = std::string(defaultDataFolder());
    CloseDown();
    for (const auto& e : fs::directory_iterator(built().data))
      fs::copy_file(e.path(), work.path() / e.path().filename());
    ASSERT_TRUE(setDataFolder(work.path().string()));
  }
  void TearDown() override {
    CloseDown();
    setDataFolder(savedDir);
  }

  static std::int32_t lookup(const std::string& postcode, PcLocRec& r) {
    std::memset(&r, ' ', sizeof r);
    std::memcpy(r.VLI, "1419", 4);
    std::memcpy(r.Postcode, postcode.data(), std::min(postcode.size(), sizeof r.Postcode));
    return GetPostcode(&r, 1);
  }
  void rewrite(const std::string& name, const Bytes& bytes) {
    CloseDown();
    testing::writeFile(work.file(name), bytes);
  }

  std::string savedDir;
  TempDir work;
};

// The bytes of slot `slot` read by `request`.
template <class Request>
std::uint64_t bytesReadBy(int slot, Request request) {
  const OpenedRecord* dst = defaultEngine().memory().currentDataset;
  const std::uint64_t before = dst ? fileBytesRead(slot, *dst) : 0;
  request();
  dst = defaultEngine().memory().currentDataset;
  return dst ? fileBytesRead(slot, *dst) - before : 0;
}

std::int32_t address(std::int32_t n) {
  PcAddrRec a;
  std::memset(&a, ' ', sizeof a);
  std::memcpy(a.VLI, "0662", 4);
  return GetAddress(&a, n);
}

// The length words of the blocks of the sector at `at` in a main file.
std::array<std::uint32_t, 5> blockLengths(const Bytes& file, std::size_t at) {
  std::array<std::uint32_t, 5> n{};
  for (std::uint32_t& len : n) {
    len = file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<std::uint32_t>(file[at + 3]) << 24;
    at += 4 + len;
  }
  return n;
}

// A lookup reads of its sector blocks 1, 2 and 4 with the length words
// (and the first group of block 5), never more than the sector spans, and
// of blocks 3 and 5 only what the guesses of its reads take; an address
// then reads no more than the groups of its slices. Its SOA block and its
// UDPRN list are read exactly; the next lookup in the same sector reads
// nothing.
TEST_F(DamagedFolder, ALookupReadsTheBytesItNeedsOfItsSector) {
  PcLocRec r;
  ASSERT_GT(lookup(built().postcodes[0], r), 0);
  const EngineDataset& dst = *currentDataset(defaultEngine().memory());
  const auto& sirs = dst.fdCurrent->sirs;
  ASSERT_TRUE(dst.tables && dst.udprn);
  const auto& soaOffsets = dst.tables->soaOffsets;
  const auto& udprnOffsets = dst.udprn->sectorOffsets;
  const Bytes mainBytes = readFile(work.file("qenmar.orv")), soaBytes = readFile(work.file("soa.orv"));
  std::set<std::int32_t> seen = {dst.sector->sectorNo};
  const auto groupsOf = [](std::int32_t chars) { return static_cast<std::uint64_t>((chars + 3) / 4 * 3); };
  bool partly = false;  // some sector was not read in full
  for (const std::string& pc : built().postcodes) {
    std::uint64_t soa = 0;
    const std::uint64_t main = bytesReadBy(
        kMainSlot, [&] { soa = bytesReadBy(kSoaSlot, [&] { ASSERT_GT(lookup(pc, r), 0) << pc; }); });
    const auto k = static_cast<std::size_t>(dst.sector->sectorNo);
    if (!seen.insert(dst.sector->sectorNo).second) {
      EXPECT_EQ(main + soa, 0u) << pc;
      continue;
    }
    const bool last = k + 1 == sirs.size();
    const std::uint64_t span = (last ? mainBytes.size() - 64 : sirs[k + 1].Loc) - sirs[k].Loc;
    const auto n = blockLengths(mainBytes, sirs[k].Loc);
    EXPECT_LE(main, span) << pc;
    EXPECT_GE(main, 20u + n[0] + n[1] + n[3] + 3) << pc;
    EXPECT_EQ(soa,
              (last ? soaBytes.size() - 64 - dst.tables->SOADataStart : soaOffsets[k + 1]) - soaOffsets[k])
        << pc;
    std::uint64_t udprn = 0;
    const std::uint64_t slices =
        bytesReadBy(kMainSlot, [&] { udprn = bytesReadBy(kUdprnSlot, [&] { EXPECT_EQ(address(1), 0) << pc; }); });
    EXPECT_LE(slices, groupsOf(dst.addrSize) + groupsOf(dst.addrExtraSize)) << pc;
    EXPECT_LE(main + slices, span) << pc;
    partly = partly || main + slices < span;
    EXPECT_EQ(udprn, (last ? dst.udprn->header.dataSize : udprnOffsets[k + 1]) - udprnOffsets[k]) << pc;
  }
  EXPECT_EQ(seen.size(), sirs.size());  // the last sector included
  EXPECT_TRUE(partly);
}

// Every answer is the same whether a sector's blocks come from memory (read
// as far as the request needs) or from storage (read whole): where the
// system allows it, the folder's main file is dropped from memory before
// some lookups, and between others and their addresses.
TEST_F(DamagedFolder, AnswersAreTheSameForASectorReadFromStorage) {
  const auto dropMainFile = [&] {
    const int fd = ::open(work.file("qenmar.orv").c_str(), O_RDONLY);
    if (fd >= 0) {
      ::fdatasync(fd);
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    }
  };
  const auto answers = [&](bool drop) {
    std::string all;
    PcLocRec r;
    for (std::size_t i = 0; i < built().postcodes.size(); ++i) {
      if (drop && i % 3 == 0) dropMainFile();
      all += std::to_string(lookup(built().postcodes[i], r));
      all.append(reinterpret_cast<const char*>(&r), sizeof r);
      if (drop && i % 3 == 1) dropMainFile();
      for (std::int32_t a = 1; a <= 3; ++a) {
        PcAddrRec rec;
        std::memset(&rec, ' ', sizeof rec);
        std::memcpy(rec.VLI, "0662", 4);
        all += std::to_string(GetAddress(&rec, a));
        all.append(reinterpret_cast<const char*>(&rec), sizeof rec);
      }
    }
    return all;
  };
  const std::string fromMemory = answers(false);
  CloseDown();
  ASSERT_TRUE(setDataFolder(work.path().string()));
  EXPECT_TRUE(answers(true) == fromMemory);
}

// The main file cut short inside a sector's blocks under an open data set:
// that sector's lookups fail with the read error of the main file, never
// with bytes from past its end; a sector before it still answers.
TEST_F(DamagedFolder, AMainFileCutInsideASectorGivesAReadError) {
  PcLocRec r;
  ASSERT_GT(lookup(built().postcodes[0], r), 0);
  const EngineDataset* dst = currentDataset(defaultEngine().memory());
  const auto sirs = dst->fdCurrent->sirs;
  const std::size_t first = static_cast<std::size_t>(dst->sector->sectorNo);
  std::string inside;
  std::size_t k = 0;
  for (const std::string& pc : built().postcodes) {
    ASSERT_GT(lookup(pc, r), 0);
    k = static_cast<std::size_t>(dst->sector->sectorNo);
    if (k > first && k + 1 < sirs.size()) {
      inside = pc;
      break;
    }
  }
  ASSERT_FALSE(inside.empty());
  // Inside block 5, block 4 and block 3 (blocks a lookup reads in part or
  // not at once), block 1, and its length word.
  const auto n = blockLengths(readFile(work.file("qenmar.orv")), sirs[k].Loc);
  const std::uint32_t block3 = 8 + n[0] + n[1], block4 = block3 + 4 + n[2];
  struct Cut {
    std::uint32_t into;
    int errLine;
  };
  for (const auto [into, errLine] : {Cut{(sirs[k + 1].Loc - sirs[k].Loc) - 5, kLocBlockBytes},
                                     Cut{block4 + 6, kLocBlockBytes}, Cut{block3 + 4 + n[2] / 2, kLocBlockBytes},
                                     Cut{block3 + 2, kLocBlockLength}, Cut{30, kLocBlockBytes},
                                     Cut{2, kLocBlockLength}}) {
    fs::resize_file(work.file("qenmar.orv"), sirs[k].Loc + into);
    ASSERT_GT(lookup(built().postcodes[0], r), 0) << into;
    EXPECT_EQ(lookup(inside, r), -5) << into;
    EXPECT_EQ(dst->errInfo.errType, kFileErrorType) << into;
    EXPECT_EQ(dst->errInfo.fileNo, static_cast<std::uint32_t>(kMainSlot)) << into;
    EXPECT_EQ(dst->errInfo.errLine, static_cast<std::uint32_t>(errLine)) << into;
  }
}

TEST_F(DamagedFolder, ACutSoaFileIsRefused) {
  PcLocRec r;
  ASSERT_GT(lookup(built().postcodes[0], r), 0);
  Bytes soa = readFile(work.file("soa.orv"));
  soa.resize(soa.size() - 30);
  rewrite("soa.orv", soa);
  EXPECT_EQ(lookup(built().postcodes[0], r), -4);
}

// A damaged alphabet that is still 64 printable characters: the area codes
// expand to characters such codes never hold, and the lookup says so.
TEST_F(DamagedFolder, AreaCodesOfOtherCharactersAreReadErrors) {
  PcLocRec r;
  const std::string& pc = built().postcodes[0];
  ASSERT_GT(lookup(pc, r), 0);
  const std::string lower(r.SOALower, sizeof r.SOALower);
  ASSERT_NE(lower.find_first_of("0123456789"), std::string::npos) << lower;
  Bytes soa = readFile(work.file("soa.orv"));
  ASSERT_EQ(std::find(soa.end() - 64, soa.end(), '#'), soa.end());
  // One entry changes, so that the alphabet stays 64 different characters.
  const auto digit = std::find_if(soa.end() - 64, soa.end(), [&](std::uint8_t c) {
    return c >= '0' && c <= '9' && lower.find(static_cast<char>(c)) != std::string::npos;
  });
  ASSERT_NE(digit, soa.end());
  *digit = '#';
  rewrite("soa.orv", soa);
  EXPECT_EQ(lookup(pc, r), -5);
}

TEST_F(DamagedFolder, ControlCharactersInTheCensusTableRefuseTheIndex) {
  PcLocRec r;
  ASSERT_GT(lookup(built().postcodes[0], r), 0);
  Bytes index = readFile(work.file("qenmari.orv"));
  // The census table is the region before the last: its length is the
  // second length of the header, the sector centres' the first.
  auto le32 = [&](std::size_t at) {
    return std::uint32_t{index[at]} | std::uint32_t{index[at + 1]} << 8 | std::uint32_t{index[at + 2]} << 16 |
           std::uint32_t{index[at + 3]} << 24;
  };
  const std::size_t header = index.size() - 86;
  const std::uint32_t grid = le32(header + 34), census = le32(header + 38);
  ASSERT_GT(census, 10u);
  index[header - grid - census / 2] = 0x02;
  rewrite("qenmari.orv", index);
  EXPECT_EQ(lookup(built().postcodes[0], r), -4);
}

TEST_F(DamagedFolder, AnIndexCutShortIsRefused) {
  PcLocRec r;
  Bytes index = readFile(work.file("qenmari.orv"));
  index.erase(index.begin() + 10, index.begin() + 20);
  rewrite("qenmari.orv", index);
  EXPECT_EQ(lookup(built().postcodes[0], r), -4);
}

}  // namespace
}  // namespace qen
