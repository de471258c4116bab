/*
 * Pins down how outcomes inside the engine become the numbers callers receive. One table lists
 * each Result with its name and code, and tests walk it through resultName and publicCode,
 * directly and wrapped in a Status or an Answer. A Status adds a reason to a result, an Answer a
 * number. The last test scans the source tree to see which layers include the number mapping.
 */
#include "text/result.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "qen/qen.h"
#include "text/result_code.h"

namespace qen {
namespace {

// Every result with its name and the number the interface answers for it.
struct ResultRow {
  Result result;
  std::string_view name;
  std::int32_t code;
};
constexpr ResultRow kResults[] = {
    {Result::ok, "ok", QEN_OK},
    {Result::invalidPostcode, "invalidPostcode", -1},
    {Result::noMatch, "noMatch", -2},
    {Result::invalidRecord, "invalidRecord", -3},
    {Result::openFailed, "openFailed", -4},
    {Result::readFailed, "readFailed", -5},
    {Result::searchComplete, "searchComplete", -6},
    {Result::badPackage, "badPackage", -7},
    {Result::writeFailed, "writeFailed", -8},
    {Result::updatePending, "updatePending", -9},
    {Result::installed, "installed", 1},
    {Result::noPackage, "noPackage", -1},
    {Result::interrupted, "interrupted", -10},
};

TEST(Result, EveryResultHasItsNameAndNumber) {
  // An enumerator counted in kResultCount but given no row stops the test here, before the loop
  // indexes past the table.
  ASSERT_EQ(std::size(kResults), kResultCount);
  for (std::size_t i = 0; i < kResultCount; ++i) {
    const ResultRow& row = kResults[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(static_cast<std::size_t>(row.result), i);  // the table follows the enumeration
    EXPECT_EQ(resultName(row.result), row.name);
    EXPECT_EQ(publicCode(row.result), row.code);
    EXPECT_EQ(publicCode(Status{row.result}), row.code);
  }
}

// The table spells the error codes as plain numbers; comparing with the QEN_ERR names separately
// catches a change made on one side only.
TEST(Result, NumbersMatchThePublicNames) {
  EXPECT_EQ(publicCode(Result::invalidPostcode), QEN_ERR_INVALID_POSTCODE);
  EXPECT_EQ(publicCode(Result::noMatch), QEN_ERR_NO_MATCH);
  EXPECT_EQ(publicCode(Result::invalidRecord), QEN_ERR_INVALID_RECORD);
  EXPECT_EQ(publicCode(Result::openFailed), QEN_ERR_OPEN);
  EXPECT_EQ(publicCode(Result::readFailed), QEN_ERR_READ);
  EXPECT_EQ(publicCode(Result::searchComplete), QEN_ERR_SEARCH_COMPLETE);
  EXPECT_EQ(publicCode(Result::badPackage), QEN_ERR_BAD_PACKAGE);
  EXPECT_EQ(publicCode(Result::writeFailed), QEN_ERR_WRITE);
  EXPECT_EQ(publicCode(Result::updatePending), QEN_ERR_UPDATE_PENDING);
}

TEST(Result, NamesAreDistinctAndOnlyTheInstallerSharesANumber) {
  std::set<std::string_view> names;
  std::set<std::int32_t> codes;
  for (const ResultRow& row : kResults) {
    // insert().second is false when the value was already in the set, so a repeated name fails
    // with that name in the message.
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    // "no package" answers -1 like an invalid postcode; the two come from
    // different entry points.
    if (row.result != Result::noPackage) {
      EXPECT_TRUE(codes.insert(row.code).second) << row.name;
    }
  }
}

TEST(Status, CarriesItsResultAndReason) {
  // The static_assert lines keep this type usable at compile time: a constructor or accessor that
  // is no longer constexpr breaks the build.
  constexpr Status fine;
  static_assert(fine.ok() && fine.result() == Result::ok && fine.reason().empty());
  constexpr Status plain = Result::noMatch;
  static_assert(!plain.ok() && plain.result() == Result::noMatch && plain.reason().empty());

  constexpr Status bad = Status::corrupt("bad magic number");
  static_assert(!bad && bad.result() == Result::readFailed);
  EXPECT_EQ(bad.reason(), "bad magic number");
  EXPECT_EQ(publicCode(bad), QEN_ERR_READ);

  constexpr Status closed = Status::unopenable("no index file");
  static_assert(closed.result() == Result::openFailed);
  EXPECT_EQ(closed.reason(), "no index file");
  EXPECT_EQ(publicCode(closed), QEN_ERR_OPEN);
}

TEST(Status, OrBecauseKeepsTheFirstReason) {
  EXPECT_EQ(Status{Result::readFailed}.orBecause("outer").reason(), "outer");
  // The inner reason survives and the outer text only fills a gap, so callers can add context
  // without hiding the cause.
  EXPECT_EQ(Status::corrupt("inner").orBecause("outer").reason(), "inner");
  EXPECT_TRUE(Status{}.orBecause("outer").reason().empty());  // a success has no reason
}

TEST(Answer, NumberOrResult) {
  constexpr Answer count = Answer::of(3);
  static_assert(count.ok() && count.value() == 3);
  EXPECT_EQ(publicCode(count), 3);
  EXPECT_EQ(publicCode(Answer::of(0)), 0);

  for (const ResultRow& row : kResults) {
    const Answer a = row.result;
    EXPECT_EQ(a.result(), row.result);
    // An Answer built from Result::ok alone holds the value 0 and reports that; the other rows
    // report the code of their result.
    EXPECT_EQ(publicCode(a), row.result == Result::ok ? 0 : row.code) << row.name;
  }
  const Answer fromStatus = Status::corrupt("short block");
  EXPECT_EQ(fromStatus.result(), Result::readFailed);
  EXPECT_EQ(fromStatus.value(), 0);
}

// Inside the engine results are names: only the interface layers turn them
// into numbers.
TEST(Result, OnlyTheInterfaceIncludesTheNumbers) {
  namespace fs = std::filesystem;
  const fs::path src = fs::path(QEN_SOURCE_DIR) / "src";
  // Stopping here matters: iterating a missing directory throws, and an empty walk would prove
  // nothing.
  ASSERT_TRUE(fs::is_directory(src));
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const fs::path rel = entry.path().lexically_relative(src);
    // The first component below src names the layer: "api/x.cc" gives "api". The header itself
    // sits in "text", so it needs its own exemption.
    const std::string layer = rel.begin()->string();
    if (layer == "api" || layer == "binding" || rel == fs::path("text/result_code.h")) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("#include \"text/result_code.h\""), std::string::npos) << rel;
  }
}

}  // namespace
}  // namespace qen
