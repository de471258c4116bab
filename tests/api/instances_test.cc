// The instance interface: instances opened side by side on different data
// folders answer like the default instance on each folder, whatever the
// other instances did in between.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qen/engine.h"
#include "qen/engine.hpp"
#include "qen/qen.h"
#include "search/find_test_util.h"

namespace {

using qen::findtest::SampleFolder;
using qen::findtest::SeedFolder;

// Keeps the return code and the raw bytes of the record, so the defaulted comparison covers the
// whole record, blanks included.
struct Answer {
  int32_t rc;
  std::string record;
  bool operator==(const Answer&) const = default;
};

// The postcode is cut to eight characters and gets no terminator; a shorter one such as "AB10"
// stays padded with spaces.
PcLocRec blankLocation(const std::string& postcode) {
  PcLocRec r;
  std::memset(&r, ' ', sizeof r);
  std::memcpy(r.VLI, "1419", 4);
  std::memcpy(r.Postcode, postcode.data(), std::min<std::size_t>(postcode.size(), 8));
  return r;
}

// The first location record and first address of each postcode.
template <class GetPostcode, class GetAddress>
std::vector<Answer> lookups(const std::vector<std::string>& postcodes, GetPostcode getPostcode,
                            GetAddress getAddress) {
  std::vector<Answer> out;
  for (const std::string& pc : postcodes) {
    PcLocRec r = blankLocation(pc);
    const int32_t rc = getPostcode(&r, 1);
    out.push_back({rc, std::string(reinterpret_cast<const char*>(&r), sizeof r)});
    // getAddress is given no postcode and relies on the lookup just made, so it must follow
    // directly on the same engine. A failed lookup adds one answer where a successful one adds
    // two, so a difference in success also changes the length of the list.
    if (rc <= 0) continue;
    PcAddrRec a;
    std::memset(&a, ' ', sizeof a);
    std::memcpy(a.VLI, "0662", 4);
    const int32_t arc = getAddress(&a, 1);
    out.push_back({arc, std::string(reinterpret_cast<const char*>(&a), sizeof a)});
  }
  return out;
}

const std::vector<std::string> kSamplePostcodes = {"AB10 2DA", "AB10 2EF", "ZZ9 9ZZ", "AB10"};
// "AB10 2DA" is in both lists, so both folders are asked for the same postcode.
const std::vector<std::string> kSeedPostcodes = {"DT9H 2EU", "FB3 1ER", "M77 5BW", "AB10 2DA"};

std::vector<Answer> onDefault(const std::string& folder, const std::vector<std::string>& pcs) {
  // Closing first drops what an earlier test left open, before the new path is set. Closing again
  // afterwards leaves no data of this folder open for the next caller.
  CloseDown();
  SetDataPath(folder.c_str());
  auto out = lookups(pcs, GetPostcode, GetAddress);
  CloseDown();
  return out;
}

// The lambdas bind the handle, so an instance goes through exactly the same lookups as the default
// engine.
std::vector<Answer> onInstance(qen_engine* e, const std::vector<std::string>& pcs) {
  return lookups(
      pcs, [e](PcLocRec* r, int32_t n) { return qen_get_postcode(e, r, n); },
      [e](PcAddrRec* a, int32_t n) { return qen_get_address(e, a, n); });
}

TEST(Instances, AFolderThatCannotBeOpenedGivesNoInstance) {
  int32_t status = 0;
  EXPECT_EQ(qen_open("/nonexistent/qen/folder/", &status), nullptr);
  EXPECT_EQ(status, QEN_ERR_OPEN);
  // The status is reset to 0 so that the next check sees a code written by the second call and not
  // the one left by the first.
  status = 0;
  EXPECT_EQ(qen_open(nullptr, &status), nullptr);
  EXPECT_EQ(status, QEN_ERR_OPEN);
  // The status pointer may be null, and so may the handle given to qen_close.
  EXPECT_EQ(qen_open("", nullptr), nullptr);
  qen_close(nullptr);
}

TEST(Instances, NoInstanceAnswersLikeAFolderThatCannotBeOpened) {
  PcLocRec r = blankLocation("AB10 2DA");
  EXPECT_EQ(qen_get_postcode(nullptr, &r, 1), QEN_ERR_OPEN);
  EXPECT_EQ(qen_what_is(nullptr, "X"), QEN_ERR_OPEN);
}

TEST(Instances, SideBySideOnTwoFoldersAnswerLikeTheDefaultInstance) {
  ASSERT_FALSE(SampleFolder().empty());
  // The expected answers are taken from the default engine before either instance is opened.
  const std::vector<Answer> sample = onDefault(SampleFolder(), kSamplePostcodes);
  const std::vector<Answer> seed = onDefault(SeedFolder().string(), kSeedPostcodes);

  int32_t status = 1;
  qen_engine* a = qen_open(SampleFolder().c_str(), &status);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(status, 0);
  qen_engine* b = qen_open(SeedFolder().string().c_str(), &status);
  ASSERT_NE(b, nullptr);
  // The second round asks a again after b has been used, so state shared between the two would
  // show as a changed answer.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(onInstance(a, kSamplePostcodes), sample);
    EXPECT_EQ(onInstance(b, kSeedPostcodes), seed);
  }
  // The default instance is not touched by them.
  SetDataPath("/nonexistent/qen/folder/");
  PcLocRec r = blankLocation("AB10 2DA");
  // The default engine now fails on its missing folder, while the open instance must go on
  // answering from its own.
  EXPECT_EQ(GetPostcode(&r, 1), QEN_ERR_OPEN);
  EXPECT_EQ(onInstance(a, kSamplePostcodes), sample);
  qen_close(a);
  qen_close(b);
}

TEST(Instances, TerminatedPostcodesAreFollowedThroughTheChangesFile) {
  ASSERT_FALSE(SampleFolder().empty());
  qen_engine* e = qen_open(SampleFolder().c_str(), nullptr);
  ASSERT_NE(e, nullptr);
  char replacement[9];
  // The '#' filling shows what the call writes. The ninth byte is for the terminator: EXPECT_STREQ
  // on the eight characters of "AB10 2DA" passes only if the call put a zero there.
  std::memset(replacement, '#', sizeof replacement);
  EXPECT_EQ(qen_get_change(e, "ab102zz", replacement), 1);
  EXPECT_STREQ(replacement, "AB10 2DA");
  std::memset(replacement, '#', sizeof replacement);
  EXPECT_EQ(qen_get_change(e, "AB10 2DA", replacement), QEN_ERR_NO_MATCH);
  // Without a match the buffer stays as the caller left it.
  EXPECT_EQ(replacement[0], '#');
  EXPECT_EQ(qen_get_change(e, "NOT A PC", replacement), QEN_ERR_INVALID_POSTCODE);
  EXPECT_EQ(qen_get_change(nullptr, "AB10 2ZZ", replacement), QEN_ERR_OPEN);
  qen_close(e);
}

TEST(CppInstance, LooksUpWithStringViewResults) {
  ASSERT_FALSE(SampleFolder().empty());
  qen::Instance engine(SampleFolder());
  ASSERT_GT(engine.getPostcode("AB10 2DA"), 0);
  EXPECT_EQ(qen::text(engine.location().Postcode), "AB10 2DA");
  EXPECT_EQ(qen::text(engine.location().Town), "Aberdeen");
  ASSERT_GE(engine.getAddress(1), 0);
  EXPECT_EQ(qen::text(engine.address().Number), "11");
  EXPECT_EQ(engine.getPostcode("ZZ9 9ZZ"), QEN_ERR_NO_MATCH);

  std::string_view replacement;
  EXPECT_EQ(engine.change("AB10 2ZZ", replacement), 1);
  EXPECT_EQ(replacement, "AB10 2DA");

  // After the move only the new object is used, and it must be able to make a fresh lookup. A
  // folder that cannot be opened is reported by an exception from the constructor, not by a
  // status.
  qen::Instance moved(std::move(engine));
  EXPECT_GT(moved.getPostcode("AB10 2EF"), 0);
  EXPECT_THROW(qen::Instance("/nonexistent/qen/folder/"), qen::OpenError);
}

}  // namespace
