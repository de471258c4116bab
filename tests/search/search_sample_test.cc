// Searches over the built sample through the exported entry points: no
// criteria walks every location record, a criterion nothing has finds none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "databuild/data_build.h"
#include "qen/qen.h"

namespace {

namespace fs = std::filesystem;

class SearchSample : public ::testing::Test {
 protected:
  // The sample is built once for the whole suite, and both tests and teardown share the folder and
  // its summary. The process id in the name keeps runs side by side apart, and the removal first
  // clears what an earlier process with the same id left.
  static void SetUpTestSuite() {
    data_ = fs::temp_directory_path() / ("qen_search_sample_" + std::to_string(::getpid()));
    fs::remove_all(data_);
    summary_ = qen::build::BuildDataFolder({std::string(QEN_SOURCE_DIR) + "/sample", data_.string(), {}});
    CloseDown();
    SetDataPath(data_.string().c_str());
  }
  static void TearDownTestSuite() {
    CloseDown();
    fs::remove_all(data_);
  }
  static PcSearchRec Blank() {
    PcSearchRec s;
    // A record is fixed-width text without terminators, so every field starts as spaces and the
    // length prefix is four bare characters.
    std::memset(&s, ' ', sizeof s);
    std::memcpy(s.VLI, "0546", 4);
    return s;
  }
  static fs::path data_;
  static qen::build::BuildSummary summary_;
};
fs::path SearchSample::data_;
qen::build::BuildSummary SearchSample::summary_;

// Every (postcode, location record) GetMatch hands out until the search is
// complete.
std::set<std::string> Walk() {
  std::set<std::string> found;
  // The bound keeps a search that never reports completion from hanging the test. A result of 0 is
  // walked past without being collected, and any other negative result fails the test.
  for (int guard = 0; guard < 1000000; ++guard) {
    PcLocRec r;
    std::memset(&r, ' ', sizeof r);
    std::memcpy(r.VLI, "1419", 4);
    const int32_t m = GetMatch(&r, 0);
    if (m == QEN_ERR_SEARCH_COMPLETE) break;
    EXPECT_GE(m, 0);
    if (m < 0) break;
    // The key is the 8-character postcode, a slash and the record number, so the number starts at
    // index 9. Being a set, it counts a pair handed out twice once.
    if (m > 0) found.insert(std::string(r.Postcode, sizeof r.Postcode) + "/" + std::to_string(m));
  }
  return found;
}

TEST_F(SearchSample, NoCriteriaFindsEveryLocationRecord) {
  PcSearchRec s = Blank();
  // With nothing to narrow the search, the result is the number of sectors in the build.
  ASSERT_EQ(InitiateSearch(&s, 0), static_cast<int32_t>(summary_.sectors));
  EXPECT_EQ(Walk().size(), summary_.locationRecords);
}

TEST_F(SearchSample, ACriterionThatMatchesNothingFindsNothing) {
  for (const char* town : {"QXZQXZQ", "ZZZZZZZZZZZZZZZZZZZZ"}) {
    PcSearchRec s = Blank();
    std::memcpy(s.Town, town, std::strlen(town));
    EXPECT_EQ(InitiateSearch(&s, 0), QEN_ERR_NO_MATCH) << town;
    PcLocRec r;
    std::memcpy(r.VLI, "1419", 4);
    EXPECT_EQ(GetMatch(&r, 0), QEN_ERR_SEARCH_COMPLETE);
  }
}

TEST_F(SearchSample, AStreetAndTownSearchFindsOnlyThatStreet) {
  PcSearchRec s = Blank();
  std::memcpy(s.Street, "GROVE WAY", 9);
  std::memcpy(s.Town, "BIRMINGHAM", 10);
  ASSERT_GT(InitiateSearch(&s, 0), 0);
  const auto found = Walk();
  ASSERT_FALSE(found.empty());
  for (const auto& key : found) {
    PcLocRec r;
    std::memset(&r, ' ', sizeof r);
    std::memcpy(r.VLI, "1419", 4);
    std::memcpy(r.Postcode, key.data(), 8);
    // Skipping 8 postcode characters and the slash leaves the location number, which GetPostcode
    // needs to fetch the same record again.
    ASSERT_GE(GetPostcode(&r, std::stoi(key.substr(9))), 1) << key;
    EXPECT_EQ(std::string(r.Street, 9), "Grove Way") << key;
  }
}

}  // namespace
