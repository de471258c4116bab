// The qen command line, run as a user would: build the sample, look up.
#include <gtest/gtest.h>

#include "cli/cli_util.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using qen::clitest::Qen;
using CliRun = qen::clitest::QenRun;

// Runs the qen binary through the shell and checks its exit status and fragments of its merged
// stdout and stderr. The fixture's tests share one data folder, whose path is fetched before the
// first of them runs, so they must only read from it. The build test stands outside the fixture
// because it writes its own small source folder and deletes it afterwards.
class Cli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { data_ = qen::clitest::SampleData(); }
  static std::string data_;
};
std::string Cli::data_;

TEST_F(Cli, LookupPrintsAttributesAndEveryAddress) {
  const CliRun r = Qen("lookup --data " + data_ + " 'b1 7gd'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Postcode:              B1 7GD"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Town:                  Birmingham"), std::string::npos);
  EXPECT_NE(r.out.find("11. Atlas Primary School, Post Room, 9"), std::string::npos);
}

TEST_F(Cli, LookupAsJson) {
  const CliRun r = Qen("lookup --json --data " + data_ + " 'B1 7GD'");
  ASSERT_EQ(r.status, 0) << r.out;
  // rfind with start position 0 can match only at the very beginning, so 0 means the output opens
  // with this JSON; a warning printed ahead of it would fail the check.
  EXPECT_EQ(r.out.rfind("{\"postcode\":\"B1 7GD\",\"locations\":[{\"location\":{", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\"Organisation\":\"Atlas Primary School\""), std::string::npos);
}

TEST_F(Cli, AbsentAndInvalidPostcodesGetTheMessagesOfTheirCodes) {
  // The first postcode carries its own shell quotes because its space would otherwise split it
  // into two arguments.
  const struct {
    const char* postcode;
    const char* message;
  } cases[] = {{"'AB10 2XX'", "No Matching Records Found (-2)"}, {"NOTACODE", "Invalid Postcode Supplied (-1)"}};
  for (const auto& c : cases) {
    const CliRun r = Qen("lookup --data " + data_ + " " + c.postcode);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  const CliRun j = Qen("lookup --json --data " + data_ + " NOTACODE");
  EXPECT_NE(j.out.find("{\"error\":-1,\"message\":\"Invalid Postcode Supplied\""), std::string::npos) << j.out;
  // The postcode is one the sample holds, so the folder is the only thing wrong.
  const CliRun missing = Qen("lookup --data /nonexistent/folder 'B1 7GD'");
  EXPECT_NE(missing.out.find("Error Opening Files (-4)"), std::string::npos) << missing.out;
}

TEST_F(Cli, GridGivesTheMetreReference) {
  const CliRun r = Qen("grid --json --data " + data_ + " b17gd");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\"Postcode\":\"B1 7GD\",\"GridE\":\"408392\""), std::string::npos) << r.out;
}

TEST(CliBuild, ABadSourceIsRefusedNamingTheRow) {
  const fs::path dir = fs::temp_directory_path() / ("qen_cli_bad_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::FILE* f = std::fopen((dir / "addresses.csv").c_str(), "w");
  std::fputs("Postcode,Post Town\nB1 7GD,BIRMINGHAM\n", f);
  // Closing flushes the buffered rows; the build is another process and could miss them otherwise.
  std::fclose(f);
  f = std::fopen((dir / "postcodes.csv").c_str(), "w");
  std::fputs("pcds\nB1 7GE\n", f);
  std::fclose(f);
  const CliRun r = Qen("build --quiet " + dir.string() + " " + (dir / "out").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("addresses.csv line 2: postcode B1 7GD has no row in postcodes.csv"), std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(dir / "out" / "qenmar.orv"));
  fs::remove_all(dir);
}

}  // namespace
