// The qen command line, run as a user would: build the sample, look up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/cli_util.h"

namespace {

namespace fs = std::filesystem;

using qen::clitest::Has;
using qen::clitest::Qen;
using qen::clitest::QenOut;
using CliRun = qen::clitest::QenRun;

// Runs the qen binary through the shell and checks exit statuses and printed text for lookup,
// find, search, udprn, grid, verify and build. Most tests read one shared sample folder, whose
// path the suite setup stores in data_. Tests that need a damaged or incomplete folder make a copy
// under the temporary folder and change that, so the shared one stays intact for the others. Query
// texts are pasted into a shell command line, which is why many carry their own single quotes.
class Cli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { data_ = qen::clitest::SampleData(); }
  static std::string data_;
};
std::string Cli::data_;

TEST_F(Cli, LookupListsTheAddressesFirstOneALineThenTheAttributes) {
  const CliRun r = Qen("lookup --data " + data_ + " 'b1 7gd'");
  ASSERT_EQ(r.status, 0) << r.out;
  // Position 0 makes this a "starts with" test: nothing, not even a heading, may come before the
  // first address.
  EXPECT_EQ(r.out.rfind("1 Grove Way, Westfield, Birmingham B1 7GD\n"
                        "Flat 1, St Georges Court, Grove Way, Westfield, Birmingham B1 7GD\n",
                        0),
            0u)
      << r.out;
  // The newlines at both ends make the match a whole line; the three positions found here then
  // prove the order of addresses, count and attributes.
  const std::size_t school =
      r.out.find("\nAtlas Primary School, Post Room, 9 Grove Way, Westfield, Birmingham B1 7GD\n");
  const std::size_t count = r.out.find("\n11 addresses\n");
  const std::size_t attributes = r.out.find("B1 7GD: Birmingham  grid 408392 287827 m  52.4961, -1.8747");
  // npos is the largest size_t, so a missing text could pass one of the comparisons below; these
  // checks rule that out first.
  ASSERT_NE(school, std::string::npos) << r.out;
  ASSERT_NE(count, std::string::npos) << r.out;
  ASSERT_NE(attributes, std::string::npos) << r.out;
  EXPECT_LT(school, count);
  EXPECT_LT(count, attributes);

  const CliRun all = Qen("lookup --attributes --data " + data_ + " 'B1 7GD'");
  EXPECT_TRUE(Has(all.out, "Town:                  Birmingham")) << all.out;
  EXPECT_TRUE(Has(all.out, "WardName:              Birmingham Thornton Ward")) << all.out;
}

TEST_F(Cli, InputAsPeopleTypeIt) {
  const CliRun plain = Qen("lookup --data " + data_ + " 'AB10 2DA'");
  ASSERT_EQ(plain.status, 0) << plain.out;
  // Each item is shell text: the quoted ones keep their extra spaces in one argument, while the
  // last, unquoted, reaches qen as two arguments. All must print exactly what the plain form
  // prints.
  for (const char* typed : {"' AB10 2DA'", "'ab10   2da '", "ab102da", "AB10 2DA"}) {
    const CliRun r = Qen("lookup --data " + data_ + " " + typed);
    EXPECT_EQ(r.status, 0) << typed << ": " << r.out;
    EXPECT_EQ(r.out, plain.out) << typed;
  }
}

TEST_F(Cli, OutwardCodesAndSectorsListTheirPostcodes) {
  const CliRun sector = Qen("lookup --data " + data_ + " 'B1 7'");
  ASSERT_EQ(sector.status, 0) << sector.out;
  EXPECT_TRUE(Has(sector.out, "B1 7GD    11 addresses\n")) << sector.out;
  // A count of one takes the singular, against "11 addresses" above.
  EXPECT_TRUE(Has(sector.out, "B1 7UF    1 address\n")) << sector.out;
  EXPECT_TRUE(Has(sector.out, "28 postcodes in B1 7, 167 addresses")) << sector.out;
  // The sector B1 7 and the outward code B1 give the same totals, 28 postcodes and 167 addresses,
  // and lower case is accepted.
  const CliRun outward = Qen("lookup --data " + data_ + " b1");
  ASSERT_EQ(outward.status, 0) << outward.out;
  EXPECT_TRUE(Has(outward.out, "28 postcodes in B1, 167 addresses")) << outward.out;

  const CliRun json = QenOut("lookup --json --data " + data_ + " 'AB10'");
  ASSERT_EQ(json.status, 0) << json.out;
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["query"]["kind"], "outward");
  EXPECT_EQ(j["postcode_count"], j["postcodes"].size());
  EXPECT_EQ(j["postcodes"][0]["postcode"], "AB10 2DA");
  EXPECT_EQ(j["postcodes"][0]["address_count"], 3);
  // The count at the top stays 0 for an outward code, although the first postcode listed has 3
  // addresses of its own; callers must read the counts per postcode.
  EXPECT_EQ(j["address_count"], 0);
}

TEST_F(Cli, WrittenAddressesWithoutCommasAndPartlyTypedWords) {
  // text is the query with its shell quotes and first is a piece the output must hold. Where first
  // ends in "\n1 address", it also proves that the address is the sole result.
  const struct {
    const char* text;
    const char* first;
  } cases[] = {
      {"'GROVE WAY BIRMINGHAM'", "Grove Way, Westfield, Birmingham B1 7"},
      {"'9 grove way birmingham'",
       "Atlas Primary School, Post Room, 9 Grove Way, Westfield, Birmingham B1 7GD\n1 address"},
      {"'9 Grove Way B1 7GD'",
       "Atlas Primary School, Post Room, 9 Grove Way, Westfield, Birmingham B1 7GD\n1 address"},
      {"'Grove W'", "Grove Way, Westfield, Birmingham B1 7"},
      {"'Grove Wa'", "Grove Way, Westfield, Birmingham B1 7"},
      {"'atlas primary school birmingham'", "Atlas Primary School, Post Room, 9 Grove Way"},
      {"'b1 7gd 9'", "Atlas Primary School, Post Room, 9 Grove Way, Westfield, Birmingham B1 7GD\n1 address"},
      {"'Flat 1 St Georges Court Grove Way Birmingham'",
       "Flat 1, St Georges Court, Grove Way, Westfield, Birmingham B1 7GD\n1 address"},
  };
  for (const auto& c : cases) {
    // lookup and find must both understand each text, so every case runs through both.
    for (const char* command : {"lookup", "find"}) {
      const CliRun r = Qen(std::string(command) + " --data " + data_ + " " + c.text);
      EXPECT_EQ(r.status, 0) << command << " " << c.text << ": " << r.out;
      EXPECT_TRUE(Has(r.out, c.first)) << command << " " << c.text << ": " << r.out;
    }
  }
  // Only Grove Way, not Grove Road: the partly typed word is a prefix.
  const CliRun partial = Qen("find --data " + data_ + " 'Grove W'");
  // "W" begins "Way" but not "Road", so a match on "Grove" alone would be caught here and by the
  // exact count.
  EXPECT_FALSE(Has(partial.out, "Grove Road")) << partial.out;
  EXPECT_TRUE(Has(partial.out, "26 addresses")) << partial.out;
}

TEST_F(Cli, MessagesNameTheRealProblem) {
  const fs::path empty = fs::temp_directory_path() / ("qen_cli_empty_" + std::to_string(::getpid()));
  const fs::path half = fs::temp_directory_path() / ("qen_cli_half_" + std::to_string(::getpid()));
  fs::create_directories(empty);
  fs::create_directories(half);
  // With just the one file copied, the message must name qenmari.orv alone, whereas the empty
  // folder must have both names listed.
  fs::copy_file(fs::path(data_) / "qenmar.orv", half / "qenmar.orv", fs::copy_options::overwrite_existing);
  // Each case is a command that must fail with status 1 and a message for its own cause: a
  // well-formed postcode that is absent, a malformed one, a filter with no match, or a folder with
  // missing files.
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"lookup --data " + data_ + " 'AB10 2XX'", "AB10 2XX is a valid postcode but is not in the data"},
      {"lookup --data " + data_ + " 'AB1 2C'", "'AB1 2C' is not a valid postcode"},
      {"lookup --data " + data_ + " NOTACODE", "'NOTACODE' is not a postcode, and no address matches it"},
      {"lookup --data " + data_ + " 'SMITH, AB10 2LN'",
       "AB10 2LN is in the data, but none of its 11 addresses matches 'SMITH'"},
      {"lookup --data /nonexistent/folder 'B1 7GD'", "the data folder /nonexistent/folder does not exist"},
      {"lookup --data " + empty.string() + " 'B1 7GD'", "has no qenmar.orv, qenmari.orv"},
      {"lookup --data " + half.string() + " 'B1 7GD'",
       "the data folder " + half.string() + " has no qenmari.orv"},
      {"udprn --data " + data_ + " 99999999", "no address has UDPRN 99999999"},
      // Commas alone are no search of every address.
      {"find --data " + data_ + " ',,,,'", "',,,,' holds no word to look for"},
      {"search --data " + data_ + " --std 0", "no address matches the search"},
  };
  for (const auto& c : cases) {
    const CliRun r = Qen(c.args);
    EXPECT_EQ(r.status, 1) << c.args << ": " << r.out;
    EXPECT_TRUE(Has(r.out, c.message)) << c.args << ": " << r.out;
  }
  // An empty QEN_DATA is the current folder.
  const CliRun here = Qen("lookup 'B1 7GD'", "cd " + empty.string() + " && QEN_DATA=");
  EXPECT_TRUE(Has(here.out, "the data folder . has no qenmar.orv")) << here.out;
  // Root can read a file whatever its permissions, so this check would fail there and is left out.
  if (::geteuid() != 0) {
    fs::copy_file(fs::path(data_) / "qenmari.orv", half / "qenmari.orv",
                  fs::copy_options::overwrite_existing);
    fs::permissions(half / "qenmari.orv", fs::perms::none);
    const CliRun r = Qen("lookup --data " + half.string() + " 'B1 7GD'");
    EXPECT_TRUE(Has(r.out, "the data file " + (half / "qenmari.orv").string() + " cannot be read")) << r.out;
  }
  // A main file cut short.
  fs::remove_all(half);
  // half was removed just before, so no file without permissions is left to get in the way of the
  // fresh copy.
  fs::copy(data_, half, fs::copy_options::recursive);
  // The file is present and readable but only 100 bytes long, so the message must speak of damage
  // and not of a missing file.
  fs::resize_file(half / "qenmari.orv", 100);
  const CliRun cut = Qen("lookup --data " + half.string() + " 'B1 7GD'");
  EXPECT_EQ(cut.status, 1);
  EXPECT_TRUE(Has(cut.out, "the data files in " + half.string() + " could not be opened: they are damaged"))
      << cut.out;
  fs::remove_all(empty);
  fs::remove_all(half);

  // With --json the failure is itself a document on standard output, so a caller can test the code
  // and name instead of the wording.
  const CliRun j = QenOut("lookup --json --data " + data_ + " 'AB1 2C'");
  const auto e = nlohmann::json::parse(j.out);
  EXPECT_EQ(e["error"]["code"], -1);
  EXPECT_EQ(e["error"]["name"], "invalid_postcode");
  const CliRun f = QenOut("lookup --json --data " + data_ + " 'SMITH, AB10 2LN'");
  EXPECT_EQ(nlohmann::json::parse(f.out)["error"]["name"], "filter_no_match");
}

TEST_F(Cli, VerifySaysWhetherTheFolderIsSound) {
  const CliRun sound = Qen("verify " + data_);
  EXPECT_EQ(sound.status, 0) << sound.out;
  // The newlines demand a line that says just "sound", so the word inside a longer message does
  // not count.
  EXPECT_TRUE(Has(sound.out, "\nsound\n")) << sound.out;
  // No folder is given as an argument, so verify has to take it from QEN_DATA.
  const CliRun fromEnv = Qen("verify", "QEN_DATA=" + data_);
  EXPECT_EQ(fromEnv.status, 0) << fromEnv.out;

  const fs::path cut = fs::temp_directory_path() / ("qen_cli_verify_" + std::to_string(::getpid()));
  // The copy below does not overwrite, so files left at this path by an earlier run would make it
  // throw.
  fs::remove_all(cut);
  fs::copy(data_, cut, fs::copy_options::recursive);
  // Halving the copy changes its size while the file still exists, which verify must report as
  // damage to that file by name.
  fs::resize_file(cut / "qenmar.orv", fs::file_size(cut / "qenmar.orv") / 2);
  const CliRun damaged = Qen("verify " + cut.string());
  EXPECT_EQ(damaged.status, 1) << damaged.out;
  EXPECT_TRUE(Has(damaged.out, "DAMAGED qenmar.orv")) << damaged.out;
  const auto j = nlohmann::json::parse(QenOut("verify --json " + cut.string()).out);
  EXPECT_EQ(j["sound"], false);
  // The count must agree with the list, and the next check makes sure that they do not agree at
  // zero.
  EXPECT_EQ(j["problem_count"], j["problems"].size());
  EXPECT_GT(j["problem_count"].get<int>(), 0);
  fs::remove_all(cut);
}

TEST_F(Cli, GridGivesTheMetreReference) {
  // Typed in lower case without its space, the postcode must come back as B1 7GD, with the same
  // grid figures that lookup prints.
  const CliRun r = QenOut("grid --json --data " + data_ + " b17gd");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["postcode"], "B1 7GD");
  EXPECT_EQ(j["grid_e"], 408392);
  EXPECT_EQ(j["grid_n"], 287827);
  EXPECT_TRUE(j["latitude"].is_number());
}

// Uses no fixture, because it builds from its own two small files and needs no sample data.
TEST(CliBuild, ABadSourceIsRefusedNamingTheRow) {
  const fs::path dir = fs::temp_directory_path() / ("qen_cli_bad_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::FILE* f = std::fopen((dir / "addresses.csv").c_str(), "w");
  std::fputs("Postcode,Post Town\nB1 7GD,BIRMINGHAM\n", f);
  // Closing writes out the buffered text, which must be on disk before the build reads it.
  std::fclose(f);
  f = std::fopen((dir / "postcodes.csv").c_str(), "w");
  std::fputs("pcds\nB1 7GE\n", f);
  std::fclose(f);
  const CliRun r = Qen("build --quiet " + dir.string() + " " + (dir / "out").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("addresses.csv line 2: postcode B1 7GD has no row in postcodes.csv"),
            std::string::npos)
      << r.out;
  // A refused build must not leave a main file behind that could pass for a finished one.
  EXPECT_FALSE(fs::exists(dir / "out" / "qenmar.orv"));
  fs::remove_all(dir);
}

}  // namespace

namespace {

// A second fixture with a data_ of its own. SampleData builds its folder once per program, so both
// fixtures share the same files.
class CliForms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { data_ = qen::clitest::SampleData(); }
  static std::string data_;
};
std::string CliForms::data_;

TEST_F(CliForms, OneWrittenFormInLookupSearchFindAndUdprn) {
  const std::string line = "Atlas Primary School, Post Room, 9 Grove Way, Westfield, Birmingham B1 7GD\n";
  // Four routes to the same address: a filtered postcode, field search, free text and the UDPRN.
  // Each must print the identical line first.
  for (const std::string args : {"lookup '9, B1 7GD'", "search --org atlas --town birmingham",
                                 "find '9 grove way birmingham'", "udprn 10000208"}) {
    const CliRun r = Qen(args + " --data " + data_);
    EXPECT_EQ(r.status, 0) << args << ": " << r.out;
    EXPECT_EQ(r.out.rfind(line, 0), 0u) << args << ": " << r.out;
  }
  const auto j = nlohmann::json::parse(QenOut("udprn --json --data " + data_ + " 10000208").out);
  // The JSON text has no line end, so one is added before comparing it with the printed line.
  EXPECT_EQ(j["addresses"][0]["text"].get<std::string>() + "\n", line);
}

}  // namespace
