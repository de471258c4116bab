// An update installed by one instance into a folder that other instances
// have open: the installing instance answers from the new set at once, the
// others keep answering from the set they opened, undisturbed even while the
// installation runs, until they open the folder again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "databuild/data_build.h"
#include "databuild/synthetic.h"
#include "databuild/update_package.h"
#include "engine/engine.h"
#include "engine/update_install.h"
#include "qen/qen.h"
#include "result_print.h"
#include "temp_folder.h"
#include "text/result_code.h"

namespace qen {
namespace {

namespace fs = std::filesystem;

using test::TempFolder;

std::vector<std::string> postcodesOf(const fs::path& source) {
  std::ifstream in(source / "postcodes.csv");
  std::vector<std::string> out;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) out.push_back(line.substr(0, line.find(',')));
  return out;
}

// Two releases built from the synthetic sources of seeds 1 and 2; the second
// one's changes file replaces a postcode that neither holds.
struct Releases {
  TempFolder dir;
  fs::path first, second;
  std::vector<std::string> firstPostcodes;
  std::string onlyFirst, onlySecond;
  std::string terminated = "AB10 9ZZ";
};

const Releases& releases() {
  static const Releases* built = [] {
    auto* r = new Releases;
    const fs::path s1 = r->dir.path() / "source1", s2 = r->dir.path() / "source2";
    build::WriteSyntheticSource(s1.string(), {.seed = 1});
    build::WriteSyntheticSource(s2.string(), {.seed = 2});
    r->firstPostcodes = postcodesOf(s1);
    const std::vector<std::string> second = postcodesOf(s2);
    const std::set<std::string> p1(r->firstPostcodes.begin(), r->firstPostcodes.end());
    const std::set<std::string> p2(second.begin(), second.end());
    for (const auto& p : p1)
      if (!p2.count(p) && r->onlyFirst.empty()) r->onlyFirst = p;
    for (const auto& p : p2)
      if (!p1.count(p) && r->onlySecond.empty()) r->onlySecond = p;
    std::ofstream(s2 / "changes.csv", std::ios::app) << r->terminated << "," << r->onlySecond << "\n";
    r->first = r->dir.path() / "data1";
    r->second = r->dir.path() / "data2";
    build::BuildDataFolder({s1.string(), r->first.string(), {}});
    build::BuildDataFolder({s2.string(), r->second.string(), {}});
    return r;
  }();
  return *built;
}

std::unique_ptr<Engine> openOn(const fs::path& folder) {
  auto e = std::make_unique<Engine>();
  if (!e->setFolder(folder.string()) || !e->open()) return nullptr;
  return e;
}

// A postcode's first location record and its addresses, as text.
std::string answer(Engine& e, const std::string& pc) {
  PcLocRec r;
  std::memset(&r, ' ', sizeof r);
  std::memcpy(r.VLI, "1419", 4);
  std::memcpy(r.Postcode, pc.data(), std::min<std::size_t>(pc.size(), 8));
  const std::int32_t rc = publicCode(e.getPostcode(&r, 1));
  std::string out = std::to_string(rc) + std::string(reinterpret_cast<const char*>(&r), sizeof r);
  for (int k = 1; rc > 0 && k <= 200; ++k) {
    PcAddrRec a;
    std::memset(&a, ' ', sizeof a);
    std::memcpy(a.VLI, "0662", 4);
    const std::int32_t arc = publicCode(e.getAddress(&a, k));
    out += std::to_string(arc);
    if (arc < 0) break;
    out.append(reinterpret_cast<const char*>(&a), sizeof a);
  }
  return out;
}

std::int32_t found(Engine& e, const std::string& pc) {
  PcLocRec r;
  std::memset(&r, ' ', sizeof r);
  std::memcpy(r.VLI, "1419", 4);
  std::memcpy(r.Postcode, pc.data(), std::min<std::size_t>(pc.size(), 8));
  return publicCode(e.getPostcode(&r, 1));
}

// The first 16 characters of the line buffer after a free-text find.
std::string findHead(Engine& e, const std::string& line) {
  std::vector<char> buffer(1024, '\0');
  std::memcpy(buffer.data(), line.data(), line.size());
  (void)e.initiateSearch(reinterpret_cast<PcSearchRec*>(buffer.data()), 4);  // the line tells
  return std::string(buffer.data(), 16);
}

TEST(UpdateWithInstances, OthersKeepTheirSetWhileTheInstallerSeesTheNewOneAtOnce) {
  const Releases& r = releases();
  ASSERT_FALSE(r.onlyFirst.empty());
  ASSERT_FALSE(r.onlySecond.empty());
  TempFolder work;
  for (const auto& f : fs::directory_iterator(r.first))
    fs::copy_file(f.path(), work.path() / f.path().filename());

  auto installer = openOn(work.path());
  auto other = openOn(work.path());
  ASSERT_NE(installer, nullptr);
  ASSERT_NE(other, nullptr);
  std::vector<std::string> before;
  for (const std::string& pc : r.firstPostcodes) before.push_back(answer(*other, pc));
  const std::string blankHead(16, ' ');
  // (The other instance makes no find before the installation: its changes
  // file too is the one of its opening.)
  ASSERT_EQ(findHead(*openOn(r.first), r.terminated), blankHead);

  build::PackageOptions options;
  options.release = 2;
  options.chunkBytes = 10000;
  build::WriteUpdatePackage(r.second.string(), (work.path() / "update.tmp").string(), options);

  // The other instance keeps looking up while the installation runs.
  std::atomic<bool> installing = true;
  std::atomic<int> rounds = 0, differing = 0;
  std::thread reader([&] {
    do {
      for (std::size_t k = 0; k < r.firstPostcodes.size(); k += 7)
        if (answer(*other, r.firstPostcodes[k]) != before[k]) ++differing;
      ++rounds;
    } while (installing || rounds < 2);
  });
  UpdateReport report;
  const Result rc = installer->applyDataUpdate(&report);
  installing = false;
  reader.join();
  ASSERT_EQ(rc, Result::installed) << report.error;
  EXPECT_EQ(differing, 0);

  // The installer: the new set at once, its changes file included.
  EXPECT_GT(found(*installer, r.onlySecond), 0);
  EXPECT_EQ(found(*installer, r.onlyFirst), QEN_ERR_NO_MATCH);
  EXPECT_EQ(findHead(*installer, r.terminated).substr(0, 8), r.terminated.substr(0, 8));

  // The other instance: the set it opened, whole.
  for (std::size_t k = 0; k < r.firstPostcodes.size(); ++k)
    ASSERT_EQ(answer(*other, r.firstPostcodes[k]), before[k]) << r.firstPostcodes[k];
  EXPECT_EQ(found(*other, r.onlySecond), QEN_ERR_NO_MATCH);
  EXPECT_EQ(findHead(*other, r.terminated), blankHead);

  // An instance opened now, and the other one once it opens the folder
  // again, answer from the new set.
  auto later = openOn(work.path());
  ASSERT_NE(later, nullptr);
  EXPECT_GT(found(*later, r.onlySecond), 0);
  other->closeDatasets();
  EXPECT_GT(found(*other, r.onlySecond), 0);
  EXPECT_EQ(found(*other, r.onlyFirst), QEN_ERR_NO_MATCH);
  EXPECT_EQ(answer(*other, r.onlySecond), answer(*installer, r.onlySecond));
}

}  // namespace
}  // namespace qen
