// An answer depends on the data and on its own request only: the same
// question asked after different histories gets the same answer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "databuild/changes_writer.h"
#include "engine/engine.h"
#include "qen/qen.h"
#include "search/find_test_util.h"
#include "temp_folder.h"
#include "text/result_code.h"

namespace qen {
namespace {

namespace fs = std::filesystem;
using findtest::SampleFolder;
using findtest::SeedFolder;

std::unique_ptr<Engine> openOn(const std::string& folder) {
  auto e = std::make_unique<Engine>();
  if (!e->setFolder(folder) || !e->open()) return nullptr;
  return e;
}

std::string bytes(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }

// The whole location record of a postcode lookup, with its result.
std::string postcode(Engine& e, const std::string& pc, std::int32_t recNo = 1) {
  PcLocRec r = findtest::BlankLoc();
  std::memcpy(r.Postcode, pc.data(), std::min<std::size_t>(pc.size(), 8));
  const std::int32_t rc = publicCode(e.getPostcode(&r, recNo));
  return std::to_string(rc) + bytes(&r, sizeof r);
}

std::string udprn(Engine& e, const std::string& number) {
  PcLocRec r = findtest::BlankLoc();
  PcAddrRec a = findtest::BlankAddr();
  const std::int32_t rc = publicCode(e.lookupUdprn(&r, &a, number.c_str()));
  return std::to_string(rc) + bytes(&r, sizeof r) + bytes(&a, sizeof a);
}

// The first 16 characters of the line buffer after a free-text find (the
// replaced and the replacing postcode) and the find's result.
std::string findHead(Engine& e, const std::string& line) {
  std::vector<char> buffer(1024, '\0');
  std::memcpy(buffer.data(), line.data(), line.size());
  const std::int32_t rc = publicCode(e.initiateSearch(reinterpret_cast<PcSearchRec*>(buffer.data()), 4));
  return std::to_string(rc) + " " + std::string(buffer.data(), 16);
}

// A postcode of the sample with an alternate grid set, and one of its UDPRNs.
constexpr const char* kAltGridPostcode = "ZE1 8DA";
constexpr const char* kAltGridUdprn = "10001972";

TEST(History, AUdprnLookupTakesTheDefaultGridWhateverTheLookupBefore) {
  ASSERT_FALSE(SampleFolder().empty());
  auto fresh = openOn(SampleFolder());
  ASSERT_NE(fresh, nullptr);
  const std::string want = udprn(*fresh, kAltGridUdprn);
  ASSERT_EQ(want.substr(0, 1), "2");  // location 1, an address: 256 + n

  auto e = openOn(SampleFolder());
  ASSERT_NE(e, nullptr);
  // The alternate set differs from the default one for this postcode.
  ASSERT_NE(postcode(*e, kAltGridPostcode, 1 | QEN_FLAG_ALT_GRID), postcode(*e, kAltGridPostcode, 1));
  postcode(*e, kAltGridPostcode, 1 | QEN_FLAG_ALT_GRID);
  EXPECT_EQ(udprn(*e, kAltGridUdprn), want);
  postcode(*e, "AB10 2DA", 1 | QEN_FLAG_ALT_GRID);
  EXPECT_EQ(udprn(*e, kAltGridUdprn), want);
}

// The conformance folder mixes sectors with and without sixth digits of the
// grid references.
TEST(History, SixthDigitsDependOnTheSectorNotOnTheSectorsReadBefore) {
  auto fresh = openOn(SeedFolder().string());
  ASSERT_NE(fresh, nullptr);
  const std::string without = postcode(*fresh, "FB3 1ER");  // a sector without them
  const std::string with = postcode(*fresh, "DT9H 2EU");    // a sector with them
  const std::size_t e6 = 1 + offsetof(PcLocRec, GridE6thDigit);
  ASSERT_EQ(without.substr(e6, 2), "  ");
  ASSERT_NE(with.substr(e6, 2), "  ");

  auto e = openOn(SeedFolder().string());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(postcode(*e, "DT9H 2EU"), with);
  EXPECT_EQ(postcode(*e, "FB3 1ER"), without);
  EXPECT_EQ(postcode(*e, "DT9H 2EU"), with);
  EXPECT_EQ(postcode(*e, "PD48 7EN").substr(e6, 2), "  ");
}

using test::TempFolder;

// The sample again, with a changes file that replaces AB10 2ZZ by AB10 2EF
// (the sample's own replaces it by AB10 2DA).
const std::string& otherChanges() {
  static const TempFolder dir;
  static const bool made = [] {
    if (SampleFolder().empty()) return false;
    for (const auto& f : fs::directory_iterator(SampleFolder()))
      fs::copy_file(f.path(), dir.path() / f.path().filename());
    const std::vector<build::PostcodeChange> changes = {{"AB10 2ZZ", "AB10 2EF"}};
    build::WriteChangesFile((dir.path() / "changes.orv").string(), changes);
    return true;
  }();
  static const std::string folder = made ? dir.path().string() + "/" : std::string();
  return folder;
}

TEST(History, AFindFollowsTheChangesFileOfTheCurrentFolder) {
  ASSERT_FALSE(otherChanges().empty());
  const std::string fromSample = "1 AB10 2ZZAB10 2DA";
  const std::string fromOther = "1 AB10 2ZZAB10 2EF";

  // The default instance, changing folders.
  for (const std::string& folder : {SampleFolder(), otherChanges(), SampleFolder()}) {
    CloseDown();
    SetDataPath(folder.c_str());
    std::vector<char> buffer(1024, '\0');
    std::memcpy(buffer.data(), "AB10 2ZZ", 8);
    const std::int32_t rc = InitiateSearch(reinterpret_cast<PcSearchRec*>(buffer.data()), 4);
    EXPECT_EQ(std::to_string(rc) + " " + std::string(buffer.data(), 16),
              folder == SampleFolder() ? fromSample : fromOther)
        << folder;
  }
  CloseDown();

  // Two instances side by side.
  auto a = openOn(SampleFolder());
  auto b = openOn(otherChanges());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(findHead(*a, "AB10 2ZZ"), fromSample);
    EXPECT_EQ(findHead(*b, "AB10 2ZZ"), fromOther);
  }
}

}  // namespace
}  // namespace qen
