// qen lookup --csv: every row of a file with its result, and a summary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_util.h"

namespace {

namespace fs = std::filesystem;

using qen::clitest::Count;
using qen::clitest::Has;
using qen::clitest::Qen;
using qen::clitest::QenOut;
using qen::clitest::QenRun;

// Runs `qen lookup --csv` as a child process and checks the rows it writes, its closing summary,
// its choice of column and its progress bar. The suite takes one sample data folder from
// SampleData, and every test reads it through data_. Each test gets its own work_ folder, filled
// by Write before the command starts and deleted in TearDown. Qen merges standard error into the
// text, so it serves the checks on messages, while QenOut drops it where the rows themselves are
// compared or parsed.
class Bulk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { data_ = qen::clitest::SampleData(); }
  void SetUp() override {
    // The process id keeps test programs running at the same time apart. Tests within one program
    // reuse the path, so TearDown has to empty it between them.
    work_ = fs::temp_directory_path() / ("qen_bulk_" + std::to_string(::getpid()));
    fs::create_directories(work_);
  }
  void TearDown() override { fs::remove_all(work_); }
  fs::path Write(const std::string& name, const std::string& text) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a child process reads it. Binary mode keeps "\r\n" in the text exactly as given.
    std::ofstream(work_ / name, std::ios::binary) << text;
    return work_ / name;
  }
  static std::vector<std::string> SamplePostcodes() {
    std::ifstream in(std::string(QEN_SOURCE_DIR) + "/sample/postcodes.csv");
    std::vector<std::string> out;
    std::string line;
    // The first line is the header, so it is read and dropped; from the rest, the text before the
    // first comma is kept.
    std::getline(in, line);
    while (std::getline(in, line)) out.push_back(line.substr(0, line.find(',')));
    return out;
  }
  static std::string data_;
  fs::path work_;
};
std::string Bulk::data_;

TEST_F(Bulk, TheSamplePostcodesRoundTrip) {
  const std::vector<std::string> postcodes = SamplePostcodes();
  // An unreadable sample would give an empty list, and the loops below would then pass without
  // comparing anything.
  ASSERT_GT(postcodes.size(), 100u);
  std::string csv = "ref,Postcode\n";
  // ref is the zero-based index, so each output row can be tied to its postcode and a change of
  // order shows up.
  for (std::size_t i = 0; i < postcodes.size(); ++i) csv += std::to_string(i) + "," + postcodes[i] + "\n";
  const fs::path in = Write("in.csv", csv);

  const QenRun r =
      Qen("lookup --data " + data_ + " --csv " + in.string() + " --output " + (work_ / "out.csv").string());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, std::to_string(postcodes.size()) + " rows of column 'Postcode': " +
                             std::to_string(postcodes.size()) + " matched, 0 errors"))
      << r.out;
  std::ifstream out(work_ / "out.csv");
  std::string line;
  std::getline(out, line);
  // rfind with position 0 can match only at the start, so this is a "starts with" test; columns
  // after the listed ones are left open.
  EXPECT_EQ(line.rfind("ref,Postcode,qen_status,qen_kind,qen_postcode,", 0), 0u) << line;
  std::size_t rows = 0;
  while (std::getline(out, line)) {
    // Stops the test before postcodes[rows] could be read past its end if the output has too many
    // rows. Too few rows are caught by the count after the loop.
    ASSERT_LT(rows, postcodes.size());
    const std::string expected =
        std::to_string(rows) + "," + postcodes[rows] + ",ok,postcode," + postcodes[rows] + ",,";
    EXPECT_EQ(line.rfind(expected, 0), 0u) << line;
    ++rows;
  }
  EXPECT_EQ(rows, postcodes.size());

  // Standard output alone, since any message mixed in would break the parse of one JSON document
  // per line.
  const QenRun jsonl = QenOut("lookup --data " + data_ + " --csv " + in.string() + " --json");
  ASSERT_EQ(jsonl.status, 0);
  std::istringstream lines(jsonl.out);
  std::size_t n = 0;
  while (std::getline(lines, line)) {
    const auto j = nlohmann::json::parse(line);
    // Row numbers in the JSON start at 1 and leave out the header: the first line has n = 0 and
    // row 1.
    EXPECT_EQ(j["row"], n + 1);
    EXPECT_EQ(j["status"], "ok");
    EXPECT_EQ(j["postcode"], postcodes[n]);
    EXPECT_EQ(j["location"]["postcode"], postcodes[n]);
    EXPECT_GT(j["address_count"].get<int>(), 0);
    ++n;
  }
  EXPECT_EQ(n, postcodes.size());
}

TEST_F(Bulk, RowsOfEveryKindAndTheirErrors) {
  // The rows mix CRLF line ends, quoted cells holding commas, empty notes and, in row e, an empty
  // address.
  const fs::path in = Write("mixed.csv",
                            "Name,Address,Note\r\n"
                            "a,\"9, B1 7GD\",x\r\n"
                            "b,9 Grove Way Birmingham,\"with, comma\"\r\n"
                            "c,AB10 2ZZ,\r\n"
                            "d,B1,\r\n"
                            "e,,\r\n"
                            "f,AB10 2XX,\r\n");
  const QenRun r = QenOut("lookup --data " + data_ + " --csv " + in.string());
  // Rows that fail do not fail the run: two of the six are errors and the exit status is still 0.
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string school =
      "\"Atlas Primary School, Post Room, 9 Grove Way, Westfield, Birmingham B1 7GD\",10000208,";
  // The input cells come back first, quoted again where they hold a comma, and the result columns
  // follow. The 1 is the address count, followed by the single address and its UDPRN.
  EXPECT_TRUE(Has(r.out, "a,\"9, B1 7GD\",x,ok,postcode_filter,B1 7GD,,1," + school)) << r.out;
  EXPECT_TRUE(Has(r.out, "b,9 Grove Way Birmingham,\"with, comma\",ok,free_text,B1 7GD,,1," + school))
      << r.out;
  // AB10 2ZZ is answered with the three addresses of AB10 2DA: the postcode found comes first and
  // the one asked for goes in the next column.
  EXPECT_TRUE(Has(r.out, "c,AB10 2ZZ,,ok,postcode,AB10 2DA,AB10 2ZZ,3,")) << r.out;
  // An outward code covers many postcodes, so both postcode columns stay empty and just the total
  // of 167 addresses is given.
  EXPECT_TRUE(Has(r.out, "d,B1,,ok,outward,,,167,")) << r.out;
  EXPECT_TRUE(Has(r.out, "e,,,error,,")) << r.out;
  EXPECT_TRUE(Has(r.out, "f,AB10 2XX,,error,postcode,,,0,")) << r.out;
  EXPECT_TRUE(Has(r.out, "unknown_postcode: AB10 2XX is a valid postcode but is not in the data")) << r.out;

  const QenRun summary =
      Qen("lookup --data " + data_ + " --csv " + in.string() + " --output " + (work_ / "o.csv").string());
  // Rows a to d match; the empty address of row e counts as invalid_postcode and row f as
  // unknown_postcode, so 4 + 2 = 6.
  EXPECT_TRUE(Has(summary.out,
                  "6 rows of column 'Address': 4 matched, 2 errors (invalid_postcode 1, "
                  "unknown_postcode 1)"))
      << summary.out;
}

TEST_F(Bulk, AProgressBarOnATerminalOnly) {
  const fs::path in = Write("bar.csv", "postcode\nB1 7GD\nAB10 2DA\n");
  const std::string args =
      "lookup --data " + data_ + " --csv " + in.string() + " --output " + (work_ / "o.csv").string();
  // Here the command writes to a pipe, not a terminal, so no bar may appear.
  const QenRun plain = Qen(args);
  ASSERT_EQ(plain.status, 0) << plain.out;
  EXPECT_FALSE(Has(plain.out, "[#")) << plain.out;
  if (std::system("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no script(1) to give a terminal";
  // script(1) runs the command on a pseudo-terminal.
  std::string out;
  // The whole command sits inside double quotes for -c, so args must hold no double quote of its
  // own. The typescript goes to /dev/null, and the terminal output is read from the pipe.
  std::FILE* p =
      ::popen(("script -qec \"" + std::string(QEN_CLI_PATH) + " " + args + "\" /dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  // Thirty signs are the full width of the bar, reached when both rows are done.
  EXPECT_TRUE(Has(out, "[" + std::string(30, '#') + "] 100%  2 rows")) << out;
  EXPECT_TRUE(Has(out, "2 rows of column 'postcode': 2 matched")) << out;
}

TEST_F(Bulk, TheColumnIsFoundOrNamed) {
  const fs::path plain = Write("plain.csv", "B1 7GD\nAB10 2DA\n");
  const QenRun headerless = QenOut("lookup --data " + data_ + " --csv " + plain.string());
  // The first line is itself a postcode, so it must be treated as data: a count of 1 would mean it
  // was taken for a header.
  EXPECT_EQ(Count(headerless.out, ",ok,postcode,"), 2) << headerless.out;

  const fs::path other = Write("other.csv", "where,what\nB1 7GD,x\n");
  const QenRun unnamed = Qen("lookup --data " + data_ + " --csv " + other.string());
  EXPECT_EQ(unnamed.status, 1);
  EXPECT_TRUE(Has(unnamed.out,
                  "no column is named postcode or address: name the column with --column "
                  "(the columns are: where, what)"))
      << unnamed.out;
  // The header says "where", so this also checks that --column ignores case.
  const QenRun named = QenOut("lookup --data " + data_ + " --csv " + other.string() + " --column WHERE");
  EXPECT_EQ(named.status, 0);
  EXPECT_TRUE(Has(named.out, "B1 7GD,x,ok,postcode,B1 7GD,")) << named.out;

  const QenRun missing = Qen("lookup --data " + data_ + " --csv " + (work_ / "none.csv").string());
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Has(missing.out, "cannot read " + (work_ / "none.csv").string())) << missing.out;
}

}  // namespace
