// qen lookup through the binding's lookup: filters in either order,
// terminated postcodes, the four display lines, searches and UDPRNs.
#include <gtest/gtest.h>

#include "cli/cli_util.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using LookupRun = qen::clitest::QenRun;
using qen::clitest::Count;

// Each test passes a lookup argument string through the shell and reads back the exit status and
// the printed text or JSON. In() puts the shared sample folder ahead of a test's own arguments,
// and Lookup() adds the subcommand in front of that. The folder path is set once before the first
// test and is read from then on, so the tests can run in any order.
LookupRun Lookup(const std::string& args) { return qen::clitest::Qen("lookup " + args); }

class LookupCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { data_ = qen::clitest::SampleData(); }
  static std::string In(const std::string& args) { return "--data " + data_ + " " + args; }
  static std::string data_;
};
std::string LookupCommand::data_;

TEST_F(LookupCommand, FiltersInEitherOrderShowTheFourLines) {
  // The named filter placed first and the bare word placed last must both pick the same address,
  // whatever the case.
  for (const char* text : {"'O=PINNACLE, AB10 2LN'", "'ab10 2ln, pinnacle'"}) {
    const LookupRun r = Lookup(In(text));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("11. Pinnacle Partners, 17  [UDPRN 10000045, 1P, key AB10 2LN1011]"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("organisation: Pinnacle Partners\n"), std::string::npos) << r.out;
    // The newline straight after the padding proves the value is empty: the label is still printed
    // when there is nothing to show.
    EXPECT_NE(r.out.find("property:     \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("street:       17 Maple Lane\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("locality:     \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  1 address\n"), std::string::npos) << r.out;
  }
  const LookupRun none = Lookup(In("'SMITH, AB10 2LN'"));
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("No Matching Records Found (-2)"), std::string::npos) << none.out;
}

TEST_F(LookupCommand, ATerminatedPostcodeIsFollowed) {
  const LookupRun r = Lookup(In("'17, b1 7zy'"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("key B1 7BJ1002"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("B1 7ZY has been replaced by B1 7BJ"), std::string::npos) << r.out;

  const LookupRun json = Lookup(In("--json 'AB10 2ZZ'"));
  ASSERT_EQ(json.status, 0) << json.out;
  // The reply opens with the replacement postcode; the one that was asked for survives only in
  // postcodeFrom and input at the end.
  EXPECT_EQ(json.out.rfind("{\"postcode\":\"AB10 2DA\",\"locations\":[{\"location\":{", 0), 0u)
      << json.out;
  EXPECT_NE(json.out.find("\"postcodeFrom\":\"AB10 2ZZ\",\"input\":\"AB10 2ZZ\",\"results\":3}"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"RecordKey\":\"AB10 2DA1003\",\"FormattedOrg\":\"\","
                          "\"FormattedProp\":\"\",\"FormattedStreet\":\"15 St James Close\""),
            std::string::npos)
      << json.out;
}

TEST_F(LookupCommand, SearchesAndUdprns) {
  const LookupRun udprn = Lookup(In("--udprn 10000045"));
  ASSERT_EQ(udprn.status, 0) << udprn.out;
  // The text ", key " appears once in an address's heading line, so counting it counts the
  // addresses printed.
  EXPECT_EQ(Count(udprn.out, ", key "), 1) << udprn.out;
  EXPECT_NE(udprn.out.find("key AB10 2LN1011"), std::string::npos) << udprn.out;

  const LookupRun range = Lookup(In("--field postcode-from=B1 --field postcode-to=B1 --field grid-e=408795 "
                              "--field grid-n=288370 --field miles=0.1"));
  ASSERT_EQ(range.status, 0) << range.out;
  EXPECT_EQ(Count(range.out, "key B1 7GF"), 7) << range.out;
  EXPECT_EQ(Count(range.out, "key B1 7XN"), 5) << range.out;
  // 7 addresses in B1 7GF and 5 in B1 7XN make 12, so the total shows that no other postcode came
  // within the radius.
  EXPECT_EQ(Count(range.out, ", key "), 12) << range.out;

  // The same range gave 12 addresses even when narrowed by a radius, so 2 here can only come from
  // the limit.
  const LookupRun limited = Lookup(In("--limit 2 --field postcode-from=B1 --field postcode-to=B1"));
  ASSERT_EQ(limited.status, 0) << limited.out;
  EXPECT_EQ(Count(limited.out, ", key "), 2) << limited.out;

  // Status 2 marks a command that is refused as written, here an unknown field or a UDPRN combined
  // with search text; a lookup that finds nothing exits with 1.
  EXPECT_EQ(Lookup(In("--field colour=red")).status, 2);
  EXPECT_EQ(Lookup(In("--udprn 1 'B1 7XN'")).status, 2);
}

}  // namespace
