// The search commands of the qen command line (search, find, udprn), run as
// a user would on the built sample and on the conformance fixture folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/cli_util.h"
#include "conformance_fixture.h"

namespace {

namespace fs = std::filesystem;

using qen::clitest::Count;
using qen::clitest::Has;
using qen::clitest::Qen;
using qen::clitest::QenOut;
using qen::clitest::QenRun;

// Throws when the output is not JSON, which fails the calling test. The status is dropped, so
// tests that expect an error call QenOut themselves and check it.
nlohmann::json Json(const std::string& args) { return nlohmann::json::parse(QenOut(args).out); }

class SearchCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { data_ = qen::clitest::SampleData(); }
  static std::string data_;
};
std::string SearchCommands::data_;

TEST_F(SearchCommands, UdprnPrintsTheAddress) {
  const QenRun r = Qen("udprn --keys --data " + data_ + " 10000001");
  ASSERT_EQ(r.status, 0) << r.out;
  // The newline closes the compared text, so nothing may follow the key on the first line.
  EXPECT_EQ(r.out.rfind("13 St James Close, Aberdeen AB10 2DA  [UDPRN 10000001, key AB10 2DA1002]\n", 0), 0u)
      << r.out;
  const auto j = Json("udprn --json --data " + data_ + " 10000001");
  ASSERT_EQ(j["address_count"], 1);
  EXPECT_EQ(j["addresses"][0]["postcode"], "AB10 2DA");
  // The two record numbers are the tail of the key printed above: 1 and 002 in AB10 2DA1002.
  EXPECT_EQ(j["addresses"][0]["location_record"], 1);
  EXPECT_EQ(j["addresses"][0]["address_record"], 2);
  EXPECT_EQ(j["addresses"][0]["udprn"], "10000001");
}

TEST_F(SearchCommands, UdprnWelshAndRefusals) {
  const QenRun welsh = Qen("udprn --data " + data_ + " W10000352");
  ASSERT_EQ(welsh.status, 0) << welsh.out;
  EXPECT_TRUE(Has(welsh.out, "Caerdydd")) << welsh.out;
  // The W before the number and the --welsh option must give the same output to the last
  // character.
  EXPECT_EQ(Qen("udprn --welsh --data " + data_ + " 10000352").out, welsh.out);

  const QenRun none = Qen("udprn --data " + data_ + " 99999999");
  // Status 1 means the question was well formed but had no answer; the malformed numbers further
  // down give 2.
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(Has(none.out, "no address has UDPRN 99999999")) << none.out;
  const QenRun noneJson = QenOut("udprn --json --data " + data_ + " 99999999");
  EXPECT_EQ(noneJson.status, 1);
  // With --json a failure is also reported as JSON, so the output must parse even though the
  // status is 1.
  const auto e = nlohmann::json::parse(noneJson.out);
  EXPECT_EQ(e["error"]["code"], -2);
  EXPECT_EQ(e["error"]["name"], "unknown_udprn");

  // Three usage errors: a letter in the number, nine digits where the accepted numbers here have
  // eight, and no number at all.
  EXPECT_EQ(Qen("udprn --data " + data_ + " 12x").status, 2);
  EXPECT_EQ(Qen("udprn --data " + data_ + " 123456789").status, 2);
  EXPECT_EQ(Qen("udprn --data " + data_).status, 2);
}

TEST_F(SearchCommands, UdprnDataFolderFromTheEnvironment) {
  // The second argument of Qen goes in front of the command, here as an environment assignment for
  // that one run.
  const QenRun r = Qen("udprn 10000001", "QEN_DATA=" + data_);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "AB10 2DA")) << r.out;
  // --data wins over the environment.
  EXPECT_EQ(Qen("udprn --data " + data_ + " 10000001", "QEN_DATA=/nonexistent").out, r.out);
}

TEST_F(SearchCommands, FindFollowsAReplacedPostcode) {
  const QenRun r = Qen("find --data " + data_ + " 'ab10 2zz'");
  ASSERT_EQ(r.status, 0) << r.out;
  // The input was in small letters, but the message gives the postcode in capitals.
  EXPECT_EQ(r.out.rfind("AB10 2ZZ has been replaced by AB10 2DA", 0), 0u) << r.out;
  // Without --keys the line ends straight after the postcode, so counting this ending counts
  // addresses and passes over the line about the replacement.
  EXPECT_EQ(Count(r.out, ", Aberdeen AB10 2DA\n"), 3) << r.out;
  EXPECT_TRUE(Has(r.out, "\n3 addresses\n")) << r.out;

  const auto j = Json("find --json --data " + data_ + " AB10 2ZZ");
  EXPECT_EQ(j["query"]["input"], "AB10 2ZZ");
  // The extra parentheses keep the commas inside the braces from being read as separators of the
  // macro's arguments.
  EXPECT_EQ(j["replaced"], (nlohmann::json{{"from", "AB10 2ZZ"}, {"to", "AB10 2DA"}}));
  EXPECT_EQ(j["address_count"], 3);
}

TEST_F(SearchCommands, FindUdprnAndNothing) {
  const QenRun r = Qen("find --keys --data " + data_ + " 10000352");
  ASSERT_EQ(r.status, 0) << r.out;
  // find recognises a bare UDPRN by itself, with no option to say what kind of text it is.
  EXPECT_TRUE(Has(r.out, "CF10 7DP  [UDPRN 10000352, key CF10 7DP1003]")) << r.out;
  EXPECT_FALSE(Has(r.out, "replaced")) << r.out;

  const QenRun none = Qen("find --data " + data_ + " 'ZZ99 9ZZ'");
  // A postcode that matches nothing is an empty result with status 1, while leaving out the text
  // altogether, as in the last check, is a usage error with status 2.
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(Has(none.out, "no address matches 'ZZ99 9ZZ'")) << none.out;
  const QenRun noneJson = QenOut("find --json --data " + data_ + " 'ZZ99 9ZZ'");
  EXPECT_EQ(noneJson.status, 1);
  EXPECT_EQ(nlohmann::json::parse(noneJson.out)["error"]["name"], "no_match");
  EXPECT_EQ(Qen("find --data " + data_).status, 2);
}

TEST_F(SearchCommands, SearchByPostcodeRange) {
  // With --from alone the range is that single postcode: the three addresses are the same number
  // that the JSON query below finds with both ends given.
  const QenRun one = Qen("search --data " + data_ + " --from 'AB10 2DA'");
  ASSERT_EQ(one.status, 0) << one.out;
  EXPECT_EQ(Count(one.out, "Aberdeen AB10 2DA\n"), 3) << one.out;

  // Both ends may be a bare outward code, and the range then takes in the full postcodes under it.
  // More than five addresses match, so the limit cuts the list and the output has to say so.
  const QenRun sector = Qen("search --data " + data_ + " --from AB10 --to AB10 --limit 5");
  ASSERT_EQ(sector.status, 0) << sector.out;
  EXPECT_EQ(Count(sector.out, " AB10 2"), 5) << sector.out;
  EXPECT_TRUE(Has(sector.out, "(stopped at the limit)")) << sector.out;

  const auto j = Json("search --json --data " + data_ + " --from 'AB10 2DA' --to 'AB10 2DA'");
  EXPECT_EQ(j["query"]["kind"], "fields");
  EXPECT_EQ(j["query"]["criteria"]["postcode_from"], "AB10 2DA");
  EXPECT_EQ(j["address_count"], 3);
  EXPECT_EQ(j["limited"], false);
  // distance_m is null because no centre was given; the radius test below expects numbers for its
  // addresses.
  EXPECT_EQ(
      j["postcodes"],
      (nlohmann::json::array({{{"postcode", "AB10 2DA"}, {"address_count", 3}, {"distance_m", nullptr}}})));
}

TEST_F(SearchCommands, RadiusResultsCarryTheirDistanceNearestFirst) {
  // 1 Grove Way's postcode is at 408392 287827.
  const auto j = Json("search --json --data " + data_ + " --grid-e 408392 --grid-n 287827 --metres 400");
  ASSERT_GT(j["address_count"].get<int>(), 11);
  double last = 0;
  // last starts at 0 and then follows each distance, so the checks refuse a negative first value
  // and any step back towards the centre. Equal distances pass, as addresses of one postcode share
  // a grid reference.
  for (const auto& a : j["addresses"]) {
    ASSERT_TRUE(a["distance_m"].is_number()) << a;
    EXPECT_GE(a["distance_m"].get<double>(), last);
    EXPECT_LE(a["distance_m"].get<double>(), 400);
    last = a["distance_m"].get<double>();
  }
  EXPECT_EQ(j["addresses"][0]["postcode"], "B1 7GD");
  // The centre is this postcode's own grid reference, so its distance is exactly 0 and it has to
  // come first.
  EXPECT_EQ(j["addresses"][0]["distance_m"], 0);
  EXPECT_EQ(j["query"]["centre"]["radius_m"], 400);

  const QenRun text =
      Qen("search --data " + data_ + " --grid-e 408392 --grid-n 287827 --metres 400 --limit 1");
  // In the readable lines of a radius search the distance stands before the address, with spaces
  // to its left.
  EXPECT_EQ(text.out.rfind("     0 m  1 Grove Way, Westfield, Birmingham B1 7GD\n", 0), 0u) << text.out;

  // By coordinates: the centre is the grid reference of the point.
  const auto byLatLon = Json("search --json --data " + data_ + " --lat 52.4961 --lon -1.8747 --km 2");
  EXPECT_GT(byLatLon["address_count"].get<int>(), 0);
  // The grid reference is worked out from latitude and longitude, so it is checked to within 100
  // m. The latitude itself comes back as it was given and can be compared exactly.
  EXPECT_NEAR(byLatLon["query"]["centre"]["grid_e"].get<double>(), 408600, 100);
  EXPECT_EQ(byLatLon["query"]["centre"]["latitude"], 52.4961);
}

TEST_F(SearchCommands, SearchRefusesBadOptions) {
  // Each row holds the options put after a valid --data and a text the message must contain. When
  // one half of a pair is missing, as in --grid-e without --grid-n, it is the absent option that
  // must be named. With no radius, or with two of them, the message must mention --km.
  const struct {
    std::string args;
    const char* option;
  } cases[] = {
      {"", "criterion"},
      {" --town LEEDS --mode sideways", "--mode"},
      {" --grid-e 100 --km 2", "--grid-n"},
      {" --grid-e 100 --grid-n 200", "--km"},
      {" --grid-e 100 --grid-n 200 --km 2 --miles 1", "--km"},
      {" --grid-e x --grid-n 200 --km 2", "--grid-e"},
      {" --grid-e 100 --grid-n 200 --km -1", "--km"},
      {" --lat 52 --km 1", "--lon"},
      {" --lat 95 --lon 1 --km 1", "--lat"},
      {" --town " + std::string(61, 'A'), "--town"},
      {" --town LEEDS --bogus 1", "--bogus"},
      {" --town LEEDS --limit many", "--limit"},
      {" --town LEEDS --limit -5", "--limit"},
  };
  for (const auto& c : cases) {
    const QenRun r = Qen("search --data " + data_ + c.args);
    EXPECT_EQ(r.status, 2) << c.args << ": " << r.out;
    EXPECT_TRUE(Has(r.out, c.option)) << c.args << ": " << r.out;
  }
  const QenRun bad = Qen("search --data " + data_ + " --from 'NOT A PC'");
  // Status 1, not 2: the options are well formed, and it is the value of the range that is turned
  // down.
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(Has(bad.out, "the postcode range is not made of valid postcodes")) << bad.out;
}

// On the conformance folder, which has a search index: the commands agree
// with the fixture's expected results.
class SearchCommandsOnFixture : public ::testing::Test {
 protected:
  // The macro returns from SetUp by a skip or a fatal failure, and in both cases gtest does not
  // run the test body. It needs a function returning void, which SetUp is.
  void SetUp() override { QEN_NEED_FIXTURE(seed_, "expected_search.json", "qenmar.orv", "qenmari.orv"); }
  const std::string seed_ = std::string(QEN_SHARED_DIR) + "/conformance/seed1";
};

TEST_F(SearchCommandsOnFixture, FindAndSearchAgree) {
  // The shell sees double quotes here because the town's name holds an apostrophe, which would end
  // a single-quoted text.
  const QenRun find = Qen("find --keys --data " + seed_ + " \"T=bishop's stortford, S=MILL\"");
  ASSERT_EQ(find.status, 0) << find.out;
  EXPECT_TRUE(Has(find.out, "\n5 addresses\n")) << find.out;
  EXPECT_TRUE(Has(find.out, "key T8L 0BF1001]")) << find.out;
  const QenRun search = Qen("search --keys --data " + seed_ + " --town \"bishop's stortford\" --street MILL");
  ASSERT_EQ(search.status, 0) << search.out;
  // The whole output is compared, so T= and S= in find must mean the same as --town and --street,
  // with the same addresses in the same order.
  EXPECT_EQ(search.out, find.out);
}

TEST_F(SearchCommandsOnFixture, DiallingCodeAndRadius) {
  const QenRun code = Qen("search --data " + seed_ + " --std 02890");
  ASSERT_EQ(code.status, 0) << code.out;
  EXPECT_TRUE(Has(code.out, "\n27 addresses\n")) << code.out;
  // find takes the bare 02890 as a dialling code, while the eight digits in the next test are
  // taken as a UDPRN.
  EXPECT_EQ(Qen("find --data " + seed_ + " 02890").out, code.out);

  // A radius round a postcode's own grid reference holds that postcode.
  const QenRun at = Qen("search --data " + seed_ +
                        " --grid-e 330870 --grid-n 492220 --km 0.5 --mode wide --street 'High Gate'");
  EXPECT_EQ(at.status, 0) << at.out;
  EXPECT_TRUE(Has(at.out, "FB3 1ER")) << at.out;
  const QenRun miles =
      Qen("search --data " + seed_ +
          " --grid-e 330870 --grid-n 492220 --miles 0.3107 --mode wide --street 'High Gate'");
  // 0.3107 miles is 500.02 m against the 500 m of --km 0.5, close enough for both searches to
  // print the same.
  EXPECT_EQ(miles.out, at.out);
}

TEST_F(SearchCommandsOnFixture, UdprnMatchesTheFixture) {
  const QenRun r = Qen("udprn --keys --data " + seed_ + " 20804846");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "key M77 5PS3005]")) << r.out;
  const QenRun find = Qen("find --keys --data " + seed_ + " 20804846");
  EXPECT_TRUE(Has(find.out, "key M77 5PS3005]")) << find.out;
}

}  // namespace
