// qen lookup: filters in either order, terminated postcodes, searches and
// UDPRNs, the readable lines and the JSON of the results.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "cli/cli_util.h"

namespace {

using LookupRun = qen::clitest::QenRun;
using qen::clitest::Count;
using qen::clitest::Has;

LookupRun Lookup(const std::string& args) { return qen::clitest::Qen("lookup " + args); }
nlohmann::json LookupJson(const std::string& args) {
  // A reply that is not valid JSON makes parse throw, which gtest reports as a failure of the
  // calling test. The exit status is not looked at here.
  return nlohmann::json::parse(qen::clitest::QenOut("lookup --json " + args).out);
}

class LookupCommand : public ::testing::Test {
 protected:
  // gtest runs this once, before the first test of the suite, so the tests share one data folder
  // and data_ has to be static.
  static void SetUpTestSuite() { data_ = qen::clitest::SampleData(); }
  static std::string In(const std::string& args) { return "--data " + data_ + " " + args; }
  static std::string data_;
};
std::string LookupCommand::data_;

TEST_F(LookupCommand, FiltersInEitherOrder) {
  for (const char* text : {"'O=PINNACLE, AB10 2LN'", "'ab10 2ln, pinnacle'"}) {
    const LookupRun r = Lookup(In(std::string("--keys ") + text));
    ASSERT_EQ(r.status, 0) << r.out;
    // rfind with a start of 0 can match only at the very beginning, so a result of 0 means the
    // output starts with this text.
    EXPECT_EQ(r.out.rfind(
                  "Pinnacle Partners, 17 Maple Lane, Aberdeen AB10 2LN  [UDPRN 10000045, key AB10 2LN1011]\n"
                  "1 address\n",
                  0),
              0u)
        << r.out;
    // No --keys here, yet record_key is expected below: the JSON carries the key without the
    // option that adds it to the readable lines.
    const auto j = LookupJson(In(text));
    EXPECT_EQ(j["query"]["kind"], "postcode_filter");
    ASSERT_EQ(j["address_count"], 1);
    const auto& a = j["addresses"][0];
    EXPECT_EQ(a["formatted"]["organisation"], "Pinnacle Partners");
    EXPECT_TRUE(a["formatted"]["property"].is_null());
    // The formatted street joins the number and the street name, while paf below keeps the number
    // 17 by itself.
    EXPECT_EQ(a["formatted"]["street"], "17 Maple Lane");
    EXPECT_EQ(a["lines"], nlohmann::json::array({"Pinnacle Partners", "17 Maple Lane"}));
    EXPECT_EQ(a["post_town"], "Aberdeen");
    EXPECT_EQ(a["postcode"], "AB10 2LN");
    EXPECT_EQ(a["udprn"], "10000045");
    EXPECT_EQ(a["record_key"], "AB10 2LN1011");
    EXPECT_EQ(a["paf"]["organisation"], "Pinnacle Partners");
    EXPECT_EQ(a["paf"]["number"], "17");
  }
}

TEST_F(LookupCommand, ATerminatedPostcodeIsFollowedAndSaidFirst) {
  const LookupRun r = Lookup(In("--keys '17, b1 7zy'"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.rfind("B1 7ZY has been replaced by B1 7BJ", 0), 0u) << r.out;
  EXPECT_TRUE(Has(r.out, "key B1 7BJ1002")) << r.out;

  const auto j = LookupJson(In("'AB10 2ZZ'"));
  EXPECT_EQ(j["replaced"], (nlohmann::json{{"from", "AB10 2ZZ"}, {"to", "AB10 2DA"}}));
  // Has to be fatal: j is const, and indexing a const JSON array past its end is undefined, so
  // entry 2 may be read only after this count has held.
  ASSERT_EQ(j["address_count"], 3);
  EXPECT_EQ(j["addresses"][2]["record_key"], "AB10 2DA1003");
  EXPECT_EQ(j["addresses"][2]["formatted"]["street"], "15 St James Close");
  EXPECT_EQ(j["addresses"][2]["text"], "15 St James Close, Aberdeen AB10 2DA");
  ASSERT_EQ(j["location_count"], 1);
  EXPECT_EQ(j["locations"][0]["postcode"], "AB10 2DA");
  EXPECT_EQ(j["locations"][0]["grid_e"], 391990);
  EXPECT_EQ(j["locations"][0]["delivery_points"], 3);
}

TEST_F(LookupCommand, SearchesAndUdprns) {
  const LookupRun udprn = Lookup(In("--keys --udprn 10000045"));
  ASSERT_EQ(udprn.status, 0) << udprn.out;
  EXPECT_EQ(Count(udprn.out, ", key "), 1) << udprn.out;
  EXPECT_TRUE(Has(udprn.out, "key AB10 2LN1011")) << udprn.out;

  // A radius in metres round a point in metres, nearest first.
  const LookupRun range =
      Lookup(In("--keys --field postcode-from=B1 --field postcode-to=B1 --field grid-e=408795 "
                "--field grid-n=288370 --field miles=0.1"));
  ASSERT_EQ(range.status, 0) << range.out;
  // Seven and five make the twelve counted below, so no third postcode is in the result. The
  // radius of 0.1 miles is about 161 m.
  EXPECT_EQ(Count(range.out, "key B1 7GF"), 7) << range.out;
  EXPECT_EQ(Count(range.out, "key B1 7XN"), 5) << range.out;
  EXPECT_EQ(Count(range.out, ", key "), 12) << range.out;
  // Compares only the first line of each postcode; the order of the addresses within one is left
  // open.
  EXPECT_LT(range.out.find("key B1 7XN"), range.out.find("key B1 7GF")) << range.out;

  const LookupRun limited = Lookup(In("--keys --limit 2 --field postcode-from=B1 --field postcode-to=B1"));
  ASSERT_EQ(limited.status, 0) << limited.out;
  EXPECT_EQ(Count(limited.out, ", key "), 2) << limited.out;
  EXPECT_TRUE(Has(limited.out, "2 addresses (stopped at the limit)")) << limited.out;

  EXPECT_EQ(Lookup(In("--field colour=red")).status, 2);
  // A UDPRN and a text to look up are not accepted together.
  EXPECT_EQ(Lookup(In("--udprn 1 'B1 7XN'")).status, 2);
}

}  // namespace
