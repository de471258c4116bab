// qen index, and the resume-point files through qen build, qen verify and
// qen update apply.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli_util.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using qen::clitest::Has;
using qen::clitest::Qen;
using qen::clitest::QenOut;

// Checks when the qenmar.resume file is written, matched against qenmar.orv and replaced, using
// build, index, verify and update apply. Each test builds its own folders from the sample source
// inside a TempFolder, so it may alter them freely. The order of commands matters, since each one
// works on what the one before left in the folder.
std::string sampleSource() { return std::string(QEN_SOURCE_DIR) + "/sample"; }

TEST(CliIndex, BuildWritesTheResumePointsUnlessToldNot) {
  qen::test::TempFolder work("qen-cli-index");
  const std::string with = (work.path() / "with").string(), without = (work.path() / "without").string();
  const auto built = Qen("build --quiet " + sampleSource() + " " + with);
  ASSERT_EQ(built.status, 0) << built.out;
  EXPECT_TRUE(Has(built.out, "qenmar.resume")) << built.out;
  EXPECT_TRUE(fs::exists(fs::path(with) / "qenmar.resume"));
  ASSERT_EQ(Qen("build --quiet --no-resume-points " + sampleSource() + " " + without).status, 0);
  EXPECT_FALSE(fs::exists(fs::path(without) / "qenmar.resume"));

  // Written later for the folder built without, with its size reported.
  const auto index = Qen("index --quiet --spacing 2 " + without);
  // The later checks need the file that this command writes into the folder, so a failure ends the
  // test here.
  ASSERT_EQ(index.status, 0) << index.out;
  EXPECT_TRUE(Has(index.out, "qenmar.resume")) << index.out;
  EXPECT_TRUE(Has(index.out, "% of qenmar.orv")) << index.out;
  EXPECT_TRUE(Has(QenOut("verify " + without).out, "qenmar.resume (optional, derived) matches qenmar.orv"));
  // The same answers either way.
  for (const char* pc : {"'B1 7GD'", "'AB10 2DA'", "'AB10 2EF'"}) {
    // By now both folders hold the file, one as build wrote it and one with spacing 2, so equal
    // output shows that the spacing does not change an answer.
    EXPECT_EQ(QenOut("lookup --json --attributes --data " + with + " " + pc).out,
              QenOut("lookup --json --attributes --data " + without + " " + pc).out)
        << pc;
  }
  // A spacing of 0 is refused as a usage error with status 2, while a missing folder is a failure
  // of the run with status 1.
  EXPECT_EQ(Qen("index --spacing 0 " + without).status, 2);
  EXPECT_EQ(Qen("index --quiet " + (work.path() / "missing").string()).status, 1);
}

TEST(CliIndex, AnUpdateThatReplacesTheMainFileWritesThemAgain) {
  qen::test::TempFolder work("qen-cli-index-upd");
  const std::string data = (work.path() / "data").string(), next = (work.path() / "next").string();
  ASSERT_EQ(Qen("build --quiet " + sampleSource() + " " + data).status, 0);
  // The new release is built without resume points, so a matching file after the update must have
  // been made by the update itself.
  ASSERT_EQ(Qen("build --quiet --no-resume-points " + sampleSource() + " " + next).status, 0);
  // A stale file: made for another main file, it is noted and not used.
  const fs::path resume = fs::path(data) / "qenmar.resume";
  // One byte less is enough for verify to see a mismatch; qenmar.orv itself is untouched.
  fs::resize_file(resume, fs::file_size(resume) - 1);
  EXPECT_TRUE(Has(QenOut("verify " + data).out, "qenmar.resume (optional, derived) does not match"));
  ASSERT_EQ(Qen("update pack --release 3 " + next + " " + (work.path() / "u.pkg").string()).status, 0);
  const auto applied = Qen("update apply " + data + " " + (work.path() / "u.pkg").string());
  ASSERT_EQ(applied.status, 0) << applied.out;
  EXPECT_TRUE(Has(applied.out, "resume points written again")) << applied.out;
  // The file cut short above must now match the main file that the update put in place.
  EXPECT_TRUE(Has(QenOut("verify " + data).out, "qenmar.resume (optional, derived) matches qenmar.orv"));
}

}  // namespace
