// Data folders built from the synthetic source and then damaged: the engine
// refuses a file that cannot be what its header declares, and never answers
// a lookup with bytes that its fields cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "auxdata/changes.h"
#include "databuild/data_build.h"
#include "databuild/synthetic.h"
#include "qen/qen.h"
#include "api/default_engine.h"
#include "runtime/engine_state.h"
#include "runtime/runtime_util.h"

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
    for (const auto& e : fs::directory_iterator(built().data)) fs::copy_file(e.path(), work.path() / e.path().filename());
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
