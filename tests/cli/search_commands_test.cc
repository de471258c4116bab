// The search commands of the qen command line (search, find, udprn), run as
// a user would on the built sample and on the conformance fixture folder.
#include <gtest/gtest.h>

#include "cli/cli_util.h"
#include "conformance_fixture.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using qen::clitest::Count;
using qen::clitest::Has;
using qen::clitest::Qen;
using qen::clitest::QenRun;

class SearchCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { data_ = qen::clitest::SampleData(); }
  static std::string data_;
};
std::string SearchCommands::data_;

TEST_F(SearchCommands, UdprnPrintsTheAddress) {
  const QenRun r = Qen("udprn --data " + data_ + " 10000001");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "AB10 2DA  location 1  address 2  13 St James Close, Aberdeen  [UDPRN 10000001]"))
      << r.out;
  const QenRun json = Qen("udprn --json --data " + data_ + " 10000001");
  ASSERT_EQ(json.status, 0) << json.out;
  EXPECT_TRUE(Has(json.out, "\"result\":258,\"postcode\":\"AB10 2DA\",\"location_record\":1,\"address_record\":2"))
      << json.out;
  EXPECT_TRUE(Has(json.out, "\"Udprn\":\"10000001\"")) << json.out;
}

TEST_F(SearchCommands, UdprnWelshAndRefusals) {
  const QenRun welsh = Qen("udprn --data " + data_ + " W10000352");
  ASSERT_EQ(welsh.status, 0) << welsh.out;
  EXPECT_TRUE(Has(welsh.out, "Caerdydd")) << welsh.out;
  EXPECT_EQ(Qen("udprn --welsh --data " + data_ + " 10000352").out, welsh.out);

  const QenRun none = Qen("udprn --data " + data_ + " 99999999");
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(Has(none.out, "no address has UDPRN 99999999")) << none.out;
  const QenRun noneJson = Qen("udprn --json --data " + data_ + " 99999999");
  EXPECT_EQ(noneJson.status, 1);
  EXPECT_TRUE(Has(noneJson.out, "\"result\":-2")) << noneJson.out;

  EXPECT_EQ(Qen("udprn --data " + data_ + " 12x").status, 2);
  EXPECT_EQ(Qen("udprn --data " + data_ + " 123456789").status, 2);
  EXPECT_EQ(Qen("udprn --data " + data_).status, 2);
}

TEST_F(SearchCommands, UdprnDataFolderFromTheEnvironment) {
  const QenRun r = Qen("udprn 10000001", "QEN_DATA=" + data_);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "AB10 2DA")) << r.out;
  // --data wins over the environment.
  EXPECT_EQ(Qen("udprn --data " + data_ + " 10000001", "QEN_DATA=/nonexistent").out, r.out);
}

TEST_F(SearchCommands, FindFollowsAReplacedPostcode) {
  const QenRun r = Qen("find --data " + data_ + " 'ab10 2zz'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "AB10 2ZZ has been replaced by AB10 2DA")) << r.out;
  EXPECT_EQ(Count(r.out, "AB10 2DA  location 1  address "), 3) << r.out;
  EXPECT_TRUE(Has(r.out, "3 addresses matched in 1 location record")) << r.out;

  const QenRun json = Qen("find --json --data " + data_ + " AB10 2ZZ");
  ASSERT_EQ(json.status, 0) << json.out;
  EXPECT_TRUE(Has(json.out, "\"line\":\"AB10 2ZZ\",\"initiate\":1,\"replaced\":{\"old\":\"AB10 2ZZ\",\"new\":\"AB10 2DA\"}"))
      << json.out;
  EXPECT_TRUE(Has(json.out, "\"matched\":3")) << json.out;
}

TEST_F(SearchCommands, FindUdprnAndNothing) {
  const QenRun r = Qen("find --data " + data_ + " 10000352");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "CF10 7DP  location 1  address 3")) << r.out;
  EXPECT_FALSE(Has(r.out, "replaced")) << r.out;

  const QenRun none = Qen("find --data " + data_ + " 'ZZ99 9ZZ'");
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(Has(none.out, "no address matched")) << none.out;
  const QenRun noneJson = Qen("find --json --data " + data_ + " 'ZZ99 9ZZ'");
  EXPECT_EQ(noneJson.status, 1);
  EXPECT_TRUE(Has(noneJson.out, "\"initiate\":-2,\"replaced\":null,\"matched\":0")) << noneJson.out;
  EXPECT_EQ(Qen("find --data " + data_).status, 2);
}

TEST_F(SearchCommands, SearchByPostcodeRange) {
  const QenRun one = Qen("search --data " + data_ + " --from 'AB10 2DA'");
  ASSERT_EQ(one.status, 0) << one.out;
  EXPECT_EQ(Count(one.out, "AB10 2DA  location 1  address "), 3) << one.out;

  const QenRun sector = Qen("search --data " + data_ + " --from AB10 --to AB10 --limit 5");
  ASSERT_EQ(sector.status, 0) << sector.out;
  EXPECT_EQ(Count(sector.out, "AB10 2"), 5) << sector.out;
  EXPECT_TRUE(Has(sector.out, "(stopped at the limit)")) << sector.out;

  const QenRun json = Qen("search --json --data " + data_ + " --from 'AB10 2DA' --to 'AB10 2DA'");
  ASSERT_EQ(json.status, 0) << json.out;
  EXPECT_TRUE(Has(json.out, "\"initiate\":1,\"matched\":3,\"limited\":false,\"results\":[{\"postcode\":\"AB10 2DA\""))
      << json.out;
}

TEST_F(SearchCommands, SearchRefusesBadOptions) {
  EXPECT_EQ(Qen("search --data " + data_).status, 2) << "no criterion";
  EXPECT_EQ(Qen("search --data " + data_ + " --town LEEDS --mode sideways").status, 2);
  EXPECT_EQ(Qen("search --data " + data_ + " --grid-e 100 --km 2").status, 2);
  EXPECT_EQ(Qen("search --data " + data_ + " --grid-e 100 --grid-n 200").status, 2);
  EXPECT_EQ(Qen("search --data " + data_ + " --grid-e 100 --grid-n 200 --km 2 --miles 1").status, 2);
  EXPECT_EQ(Qen("search --data " + data_ + " --grid-e x --grid-n 200 --km 2").status, 2);
  EXPECT_EQ(Qen("search --data " + data_ + " --grid-e 100 --grid-n 200 --km -1").status, 2);
  EXPECT_EQ(Qen("search --data " + data_ + " --town " + std::string(61, 'A')).status, 2);
  EXPECT_EQ(Qen("search --data " + data_ + " --town LEEDS --bogus 1").status, 2);
  EXPECT_EQ(Qen("search --data " + data_ + " --town LEEDS --limit many").status, 2);
  const QenRun bad = Qen("search --data " + data_ + " --from 'NOT A PC'");
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(Has(bad.out, "(-1)")) << bad.out;
}

// On the conformance folder, which has a search index: the commands agree
// with the fixture's expected results.
class SearchCommandsOnFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    QEN_NEED_FIXTURE(seed_, "expected_search.json", "qenmar.orv", "qenmari.orv");
  }
  const std::string seed_ = std::string(QEN_SHARED_DIR) + "/conformance/seed1";
};

TEST_F(SearchCommandsOnFixture, FindAndSearchAgree) {
  const QenRun find = Qen("find --data " + seed_ + " \"T=bishop's stortford, S=MILL\"");
  ASSERT_EQ(find.status, 0) << find.out;
  EXPECT_TRUE(Has(find.out, "5 addresses matched in 3 location records")) << find.out;
  EXPECT_TRUE(Has(find.out, "T8L 0BF   location 1  address 1")) << find.out;
  const QenRun search = Qen("search --data " + seed_ + " --town \"bishop's stortford\" --street MILL");
  ASSERT_EQ(search.status, 0) << search.out;
  EXPECT_EQ(search.out, find.out);
}

TEST_F(SearchCommandsOnFixture, DiallingCodeAndRadius) {
  const QenRun code = Qen("search --data " + seed_ + " --std 02890");
  ASSERT_EQ(code.status, 0) << code.out;
  EXPECT_TRUE(Has(code.out, "27 addresses matched")) << code.out;
  EXPECT_EQ(Qen("find --data " + seed_ + " 02890").out, code.out);

  // A radius round a postcode's own grid reference holds that postcode.
  const QenRun at = Qen("search --data " + seed_ + " --grid-e 33087 --grid-n 49222 --km 0.5 --mode wide --street 'High Gate'");
  EXPECT_EQ(at.status, 0) << at.out;
  EXPECT_TRUE(Has(at.out, "FB3 1ER")) << at.out;
  const QenRun miles = Qen("search --data " + seed_ + " --grid-e 33087 --grid-n 49222 --miles 0.3 --mode wide --street 'High Gate'");
  EXPECT_EQ(miles.out, at.out);
}

TEST_F(SearchCommandsOnFixture, UdprnMatchesTheFixture) {
  const QenRun r = Qen("udprn --data " + seed_ + " 20804846");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "M77 5PS   location 3  address 5")) << r.out;
  const QenRun find = Qen("find --data " + seed_ + " 20804846");
  EXPECT_TRUE(Has(find.out, "M77 5PS   location 3  address 5  ")) << find.out;
}

}  // namespace
