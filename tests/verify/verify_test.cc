// The check of a data folder: a folder built from the synthetic source is
// sound; the same folder with a file cut short, a header byte flipped or a
// byte of content changed is reported damaged, naming the file.
#include "verify/verify.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "databuild/data_build.h"
#include "databuild/synthetic.h"
#include "temp_folder.h"

namespace qen::verify {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

using TempDir = test::TempFolder;

Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

const fs::path& builtFolder() {
  static TempDir* dir = new TempDir;
  static const fs::path data = [] {
    const fs::path source = dir->path() / "source", out = dir->path() / "data";
    build::WriteSyntheticSource(source.string(), {.seed = 1});
    build::BuildDataFolder({source.string(), out.string(), {}});
    return out;
  }();
  return data;
}

class Verify : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& e : fs::directory_iterator(builtFolder()))
      fs::copy_file(e.path(), folder() / e.path().filename());
  }
  fs::path folder() const { return work.path(); }
  // The files named by the report's problems.
  static std::vector<std::string> damagedFiles(const Report& r) {
    std::vector<std::string> files;
    for (const Problem& p : r.problems)
      if (std::find(files.begin(), files.end(), p.file) == files.end()) files.push_back(p.file);
    return files;
  }
  static std::string describe(const Report& r) {
    std::string s;
    for (const Problem& p : r.problems) s += p.file + ": " + p.what + "\n";
    return s;
  }

  TempDir work;
};

TEST_F(Verify, ABuiltFolderIsSound) {
  std::uint64_t lastDone = 0, lastTotal = 0;
  const Report r = VerifyDataFolder(folder().string(), [&](std::uint64_t done, std::uint64_t total) {
    lastDone = done;
    lastTotal = total;
  });
  EXPECT_TRUE(r.sound()) << describe(r);
  EXPECT_TRUE(r.manifestChecked);
  EXPECT_GT(r.sectors, 0u);
  EXPECT_GT(r.postcodes, r.sectors);
  EXPECT_GT(r.addresses, r.postcodes);
  EXPECT_EQ(lastDone, r.sectors);
  EXPECT_EQ(lastTotal, r.sectors);
  EXPECT_NE(std::find(r.files.begin(), r.files.end(), "qenmar.orv"), r.files.end());
}

// Each damage, with and without the manifest: the structure alone finds it.
TEST_F(Verify, CutFilesAndFlippedHeaderBytesAreFound) {
  struct Case {
    const char* file;
    long cut;     // bytes cut off the end, or
    long flipAt;  // a byte flipped (negative: from the end)
    int mask;
  };
  const std::vector<Case> cases = {
      {"qenmar.orv", 100, 0, 0},
      {"qenmari.orv", 3, 0, 0},
      {"soa.orv", 20, 0, 0},
      {"grids1m.orv", 5, 0, 0},
      {"qenudprn.orv", 7, 0, 0},
      {"changes.orv", 6, 0, 0},
      {"qenmari.orv", 0, -86 + 50, 0x40},  // a region length of the header
      {"soa.orv", 0, 4, 0x10},             // the data size
      {"grids1m.orv", 0, 0, 0x07},         // the sector table size
      {"qenudprn.orv", 0, 5, 0x07},        // the data size
      {"qenmar.orv", 0, -3, 0x80},         // the alphabet
      {"wqenmari.orv", 0, -86 + 50, 0x01},
  };
  for (const bool withManifest : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.file) + (withManifest ? "" : ", no manifest") + " cut " +
                   std::to_string(c.cut) + " flip " + std::to_string(c.flipAt));
      TempDir damaged;
      for (const auto& e : fs::directory_iterator(builtFolder()))
        fs::copy_file(e.path(), damaged.path() / e.path().filename());
      if (!withManifest) fs::remove(damaged.path() / "qenmanifest.txt");
      Bytes b = readFile(damaged.path() / c.file);
      ASSERT_FALSE(b.empty());
      if (c.cut) b.resize(b.size() - static_cast<std::size_t>(c.cut));
      if (c.mask)
        b[static_cast<std::size_t>(c.flipAt < 0 ? static_cast<long>(b.size()) + c.flipAt : c.flipAt)] ^=
            static_cast<unsigned char>(c.mask);
      writeFile(damaged.path() / c.file, b);
      const Report r = VerifyDataFolder(damaged.path().string());
      EXPECT_FALSE(r.sound());
      EXPECT_EQ(damagedFiles(r), std::vector<std::string>{c.file}) << describe(r);
      EXPECT_EQ(r.manifestChecked, withManifest);
    }
  }
}

// A file the opening refuses is reported with why the opening refused it.
TEST_F(Verify, AnUnopenableFileIsReportedWithTheReason) {
  fs::remove(folder() / "qenmanifest.txt");
  Bytes b = readFile(folder() / "qenmari.orv");
  ASSERT_GT(b.size(), 86u);
  b[b.size() - 86 + 50] ^= 0x40;  // a region length of the header
  writeFile(folder() / "qenmari.orv", b);
  const Report r = VerifyDataFolder(folder().string());
  ASSERT_FALSE(r.sound());
  EXPECT_NE(describe(r).find("qenmari.orv: cannot be opened: index regions longer than the file"),
            std::string::npos)
      << describe(r);
}

// A sector whose stored offset points past the main data file: the opening
// takes the index, the check finds the entry.
TEST_F(Verify, AnIndexEntryOutsideItsFileIsFound) {
  fs::remove(folder() / "qenmanifest.txt");
  Bytes index = readFile(folder() / "qenmari.orv");
  auto le32 = [&](std::size_t at) {
    return std::uint32_t{index[at]} | std::uint32_t{index[at + 1]} << 8 | std::uint32_t{index[at + 2]} << 16 |
           std::uint32_t{index[at + 3]} << 24;
  };
  const std::size_t header = index.size() - 86;
  const std::size_t si = le32(header + 42) + le32(header + 46);  // after the dialling-code regions
  const std::size_t sii = si + le32(header + 50);
  const std::size_t first = si + le32(sii + 2);  // the first sector record
  index[first + 6 + 3] = 0x7F;                   // the high byte of its block offset
  writeFile(folder() / "qenmari.orv", index);
  const Report r = VerifyDataFolder(folder().string());
  ASSERT_FALSE(r.sound());
  EXPECT_EQ(r.problems[0].file, "qenmari.orv") << describe(r);
  EXPECT_NE(r.problems[0].what.find("outside qenmar.orv"), std::string::npos) << describe(r);
}

TEST_F(Verify, TheManifestFindsChangedContent) {
  Bytes main = readFile(folder() / "qenmar.orv");
  main[main.size() / 2] ^= 0x01;
  writeFile(folder() / "qenmar.orv", main);
  const Report r = VerifyDataFolder(folder().string());
  ASSERT_FALSE(r.sound());
  EXPECT_EQ(r.problems[0].file, "qenmar.orv");
  EXPECT_NE(r.problems[0].what.find("CRC-32"), std::string::npos);

  // A damaged manifest is itself reported.
  writeFile(folder() / "qenmanifest.txt", Bytes{'x', '\n'});
  EXPECT_EQ(damagedFiles(VerifyDataFolder(folder().string())), std::vector<std::string>{"qenmanifest.txt"});
}

TEST_F(Verify, MissingFilesAndFolders) {
  fs::remove(folder() / "qenmari.orv");
  Report r = VerifyDataFolder(folder().string());
  EXPECT_FALSE(r.sound());
  EXPECT_NE(std::find(damagedFiles(r).begin(), damagedFiles(r).end(), "qenmari.orv"), damagedFiles(r).end());
  r = VerifyDataFolder((folder() / "none").string());
  EXPECT_FALSE(r.sound());
}

int runCli(const std::string& args) {
  return std::system((std::string(QEN_CLI_PATH) + " verify " + args + " >/dev/null 2>&1").c_str());
}

TEST_F(Verify, TheCommandExitsZeroOnlyWhenSound) {
  EXPECT_EQ(runCli(folder().string()), 0);
  EXPECT_EQ(runCli("--json " + folder().string()), 0);
  Bytes index = readFile(folder() / "qenmari.orv");
  index.resize(index.size() - 1);
  writeFile(folder() / "qenmari.orv", index);
  EXPECT_NE(runCli(folder().string()), 0);
  EXPECT_NE(runCli("a b"), 0);
}

}  // namespace
}  // namespace qen::verify
