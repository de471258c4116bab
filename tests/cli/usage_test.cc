// The command line's usage: --help on every command, usage errors with
// status 2 and a message naming the option, nothing taken for a value that
// is an option.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli/cli_util.h"

namespace {

namespace fs = std::filesystem;

using qen::clitest::Has;
using qen::clitest::Qen;
using qen::clitest::QenRun;

TEST(Usage, EveryCommandHasHelp) {
  const char* commands[] = {"lookup", "search",   "find",   "udprn",       "grid",         "recorddefs",
                            "build",  "generate", "update", "update pack", "update apply", "verify"};
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  const fs::path here = fs::temp_directory_path() / ("qen_usage_" + std::to_string(::getpid()));
  fs::create_directories(here);
  for (const char* c : commands) {
    // The command runs inside the empty folder, so a file or folder made under a relative name
    // would show up there.
    const QenRun r = Qen(std::string(c) + " --help", "cd " + here.string() + " &&");
    EXPECT_EQ(r.status, 0) << c << ": " << r.out;
    EXPECT_TRUE(Has(r.out, "Usage: qen " + std::string(c))) << c << ": " << r.out;
    EXPECT_FALSE(Has(r.out, "Error")) << c << ": " << r.out;
  }
  // Nothing was made of "--help": no folder, no lookup.
  EXPECT_TRUE(fs::is_empty(here));
  fs::remove_all(here);

  const QenRun list = Qen("help");
  EXPECT_EQ(list.status, 0);
  // The newline, two spaces and closing space tie the match to an entry of the list, so a name
  // that only occurs in running text does not count.
  for (const char* c : {"lookup", "search", "find", "udprn", "grid", "build", "generate", "update", "verify"})
    EXPECT_TRUE(Has(list.out, std::string("\n  ") + c + " ")) << list.out;
  // No command and an unknown command are both usage errors, unlike an explicit help, which gives
  // 0.
  EXPECT_EQ(Qen("").status, 2);
  EXPECT_EQ(Qen("frobnicate").status, 2);
}

TEST(Usage, ErrorsNameTheOption) {
  // named is the text the message must hold: an option, or the placeholder of a missing or bad
  // argument such as TEXT. In "build ." the source folder exists, so the missing DATA_DIR is what
  // gets reported.
  const struct {
    const char* args;
    const char* named;
  } cases[] = {
      {"lookup --limit abc B1", "--limit: 'abc' is not a whole number"},
      {"lookup --limit -5 B1", "--limit: '-5' is not a whole number"},
      {"lookup --data", "--data"},
      {"lookup --bogus B1", "--bogus"},
      {"lookup", "TEXT"},
      {"lookup '   '", "TEXT"},
      {"lookup --format xml --csv x.csv", "--format"},
      {"lookup --field colour=red", "colour"},
      {"lookup --field lat=52.5 --field km=1", "lat and lon"},
      {"find", "LINE"},
      {"udprn 12x", "NUMBER"},
      {"grid", "POSTCODE"},
      {"search --town LEEDS --km 1", "--km"},
      {"search --grid-e 1 --grid-n 1 --metres abc", "--metres: 'abc' is not a number"},
      {"generate --postcodes many out", "--postcodes"},
      {"generate", "OUT_DIR"},
      {"build onlyone", "SOURCE_DIR: Directory does not exist: onlyone"},
      {"build .", "DATA_DIR"},
      {"update pack --chunk-size 0 . x", "--chunk-size"},
  };
  for (const auto& c : cases) {
    const QenRun r = Qen(c.args);
    // EXPECT rather than ASSERT lets the remaining rows run after one fails; args in the message
    // tells which row it was.
    EXPECT_EQ(r.status, 2) << c.args << ": " << r.out;
    EXPECT_TRUE(Has(r.out, c.named)) << c.args << ": " << r.out;
  }
}

}  // namespace
