// Every command's JSON, for results and for failures, follows the one
// schema of docs/qen.schema.json (checked with python3-jsonschema).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_util.h"

namespace {

namespace fs = std::filesystem;

using qen::clitest::Qen;
using qen::clitest::QenOut;
using qen::clitest::QenRun;

// Runs qen commands with JSON output and passes what they print to a Python validator together
// with the one schema. Successes and failures go through the same check, since both must follow
// the schema. The tests read the shared sample folder through data_ and put their own files in
// work_, which is made before each test and deleted after it. Invalid returns an empty string for
// valid output, so a test compares with "" and a mismatch shows the validator's report.
class JsonSchema : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { data_ = qen::clitest::SampleData(); }
  void SetUp() override {
    // The process id keeps parallel test programs from writing the same out.json.
    work_ = fs::temp_directory_path() / ("qen_json_schema_" + std::to_string(::getpid()));
    fs::create_directories(work_);
  }
  void TearDown() override { fs::remove_all(work_); }

  // Validates text (JSON documents, one per line); the failures, or "".
  std::string Invalid(const std::string& text) {
    const fs::path file = work_ / "out.json";
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // validator opens it.
    std::ofstream(file) << text;
    const std::string cmd = "python3 " + std::string(QEN_SOURCE_DIR) + "/tests/cli/validate_json.py " +
                            std::string(QEN_SOURCE_DIR) + "/docs/qen.schema.json " + file.string() + " 2>&1";
    std::string out;
    std::FILE* p = ::popen(cmd.c_str(), "r");
    // A text that is not empty counts as a failure, so a pipe that cannot be opened is reported
    // and not taken for valid output.
    if (p == nullptr) return "cannot run python3";
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    // An exit status of 0 from the validator gives the empty string. Otherwise the result holds
    // its report, standard error included, and the text that was checked.
    return ::pclose(p) == 0 ? std::string() : "invalid JSON (" + out + "):\n" + text;
  }

  static std::string data_;
  fs::path work_;
};
std::string JsonSchema::data_;

TEST_F(JsonSchema, EveryCommandFollowsTheSchema) {
  const std::string d = " --data " + data_;
  // The order matters near the end: generate writes source, build turns it into built, index and
  // update pack work on built, and update apply needs the u.pkg that pack wrote. Moving one of
  // them earlier would test a failure in place of a result.
  const std::vector<std::string> commands = {
      "lookup --json" + d + " 'B1 7GD'",
      "lookup --json" + d + " '9, B1 7GD'",
      "lookup --json" + d + " 'O=PINNACLE, AB10 2LN'",
      "lookup --json" + d + " 'AB10 2ZZ'",
      "lookup --json" + d + " B1",
      "lookup --json" + d + " 'B1 7'",
      "lookup --json" + d + " 'GROVE WAY BIRMINGHAM'",
      "lookup --json" + d + " 'Grove W'",
      "lookup --json" + d + " 'CF10 7DP' --welsh",
      "lookup --json" + d + " --udprn 10000045",
      "lookup --json" + d + " --find 'T=BIRMINGHAM, S=GROVE WAY'",
      "lookup --json" + d + " --field town=birmingham --field street=grove",
      "lookup --json" + d + " 'AB10 2XX'",
      "lookup --json" + d + " 'AB1 2C'",
      "lookup --json" + d + " NOTACODE",
      "lookup --json" + d + " 'SMITH, AB10 2LN'",
      "lookup --json --data /nonexistent/folder 'B1 7GD'",
      "lookup --json --data " + work_.string() + " 'B1 7GD'",
      "search --json" + d + " --street 'grove way' --town birmingham",
      "search --json" + d + " --grid-e 408392 --grid-n 287827 --metres 300",
      "search --json" + d + " --lat 52.4961 --lon -1.8747 --km 2 --limit 3",
      "search --json" + d + " --from 'NOT A PC'",
      "search --json" + d + " --town NOWHERE",
      "find --json" + d + " '9 Grove Way Birmingham'",
      "find --json" + d + " 10000352",
      "find --json" + d + " 'ZZ99 9ZZ'",
      "udprn --json" + d + " 10000001",
      "udprn --json" + d + " W10000352",
      "udprn --json" + d + " 99999999",
      "grid --json" + d + " 'b1 7gd'",
      "grid --json" + d + " 'ZZ99 9ZZ'",
      "grid --json" + d + " NOTACODE",
      "recorddefs --json",
      "generate --json " + (work_ / "source").string(),
      "build --json --quiet " + (work_ / "source").string() + " " + (work_ / "built").string(),
      "build --json --quiet " + (work_ / "missing").string() + "x " + (work_ / "built2").string(),
      "index --json --quiet " + (work_ / "built").string(),
      "index --json --quiet /nonexistent/folder",
      "update pack --json --release 2 " + (work_ / "built").string() + " " + (work_ / "u.pkg").string(),
      "update apply --json " + data_ + "-copy " + (work_ / "u.pkg").string(),
      "verify --json " + data_,
      "verify --json " + (work_ / "built").string(),
      "verify --json /nonexistent/folder",
  };
  // update apply changes the folder it is given, so it gets a copy and the shared sample stays as
  // built for the other commands. Overwriting lets the copy succeed over one left behind.
  fs::copy(data_, data_ + "-copy", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const std::string& c : commands) {
    const QenRun r = QenOut(c);
    if (r.status == 2) continue;  // a usage error: text on standard error
    // The command is added to the message because one loop checks them all, and the validator's
    // report alone would not say which one failed.
    EXPECT_EQ(Invalid(r.out), "") << "qen " << c;
  }
  fs::remove_all(data_ + "-copy");
}

TEST_F(JsonSchema, BulkRowsFollowTheSchema) {
  const fs::path csv = work_ / "rows.csv";
  // Rows 1 to 5 cover a postcode, a filtered postcode, AB10 2ZZ, an outward code and partly typed
  // words; row 6 is empty and row 7 is no postcode, so result rows and error rows are both
  // checked.
  std::ofstream(csv)
      << "id,address\n1,B1 7GD\n2,\"9, B1 7GD\"\n3,AB10 2ZZ\n4,B1\n5,Grove W\n6,\n7,NOTACODE\n";
  // The jsonl format puts one document on each line, which is the form Invalid takes, so one call
  // checks the whole file.
  const QenRun r = QenOut("lookup --data " + data_ + " --csv " + csv.string() + " --format jsonl");
  // The run must end with status 0 in spite of the rows that cannot be matched.
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Invalid(r.out), "");
}

}  // namespace
