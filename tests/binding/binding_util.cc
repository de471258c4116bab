/*
 * Builds data folders on disk for the tests and hands out their paths. They live under one
 * temporary root whose name carries the process id, so that runs at the same time do not meet.
 * Where a test needs other content, the sample CSV files are copied and edited before the build,
 * or the built folder is changed after it. Each data set is built on first use and its path kept
 * in a static. Passing that path to UseData makes the engine read it, and a global test
 * environment removes the root at the end.
 */
#include "binding_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "binding/accessors.h"
#include "databuild/data_build.h"
#include "qen/qen.h"

namespace qen::testing {
namespace {

namespace fs = std::filesystem;

fs::path Root() {
  static const fs::path root =
      fs::temp_directory_path() / ("qen_binding_tests_" + std::to_string(::getpid()));
  return root;
}

class RemoveRoot : public ::testing::Environment {
 public:
  // The data sets are closed before their files are deleted. With the error code, a failed delete
  // does not throw.
  void TearDown() override {
    CloseDown();
    std::error_code ec;
    fs::remove_all(Root(), ec);
  }
};
// Initialising this variable is what registers the environment, before the tests run. GoogleTest
// takes ownership and deletes the object.
[[maybe_unused]] ::testing::Environment* const kRemoveRoot =
    ::testing::AddGlobalTestEnvironment(new RemoveRoot);

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// A copy of the sample's CSV files (no Welsh companion) in a new folder.
fs::path CopySampleSource(std::string_view name) {
  const fs::path src = ScratchFolder(std::string(name) + "_source");
  for (const auto& e : fs::directory_iterator(fs::path(QEN_SOURCE_DIR) / "sample")) {
    if (e.is_regular_file() && e.path().extension() == ".csv")
      fs::copy_file(e.path(), src / e.path().filename());
  }
  return src;
}

std::string Build(const fs::path& source, std::string_view name) {
  const fs::path data = Root() / std::string(name);
  // Clears out what an earlier process with the same id may have left.
  fs::remove_all(data);
  qen::build::BuildOptions options{source.string(), data.string(), {}};
  qen::build::BuildDataFolder(options);
  return data.string() + "/";
}

}  // namespace

std::string ScratchFolder(std::string_view name) {
  const fs::path p = Root() / std::string(name);
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string();
}

const std::string& SampleData() {
  static const std::string data = Build(fs::path(QEN_SOURCE_DIR) / "sample", "sample");
  return data;
}

const std::string& ManyLocationsData() {
  static const std::string data = [] {
    const fs::path src = CopySampleSource("many_locations");
    std::istringstream in(ReadFile(src / "addresses.csv"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Index 0 doubles as "none found", which relies on the first line not being a B1 7XN row.
    std::size_t last = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind("B1 7XN,", 0) == 0) last = i;
    if (last == 0) throw std::runtime_error("sample without B1 7XN");
    constexpr std::string_view kSuffixLetters = "ABDEFGHJLNPQ";
    std::vector<std::string> extra;
    // For i = 3 the row has street ROAD NUMBER 3, number 103, 10900003 and 2D, the letter being
    // the one at index 2.
    for (int i = 1; i <= 12; ++i) {
      char row[160];
      std::snprintf(row, sizeof row,
                    "B1 7XN,BIRMINGHAM,WESTFIELD,,ROAD NUMBER %d,,%d,,,,,,109000%02d,2%c,,S,,,,,", i, 100 + i,
                    i, kSuffixLetters[static_cast<std::size_t>(i - 1)]);
      extra.emplace_back(row);
    }
    // Placed right behind the last B1 7XN row, so that the rows of the postcode stay together.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), extra.begin(), extra.end());
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    WriteFile(src / "addresses.csv", text);
    return Build(src, "many_locations");
  }();
  return data;
}

const std::string& OtherChangesData() {
  static const std::string data = [] {
    const fs::path src = CopySampleSource("other_changes");
    WriteFile(src / "changes.csv", "Terminated,Replacement\nAB10 2ZZ,B1 7XN\n");
    return Build(src, "other_changes");
  }();
  return data;
}

const std::string& NoChangesData() {
  static const std::string data = [] {
    const fs::path src = CopySampleSource("no_changes");
    const std::string folder = Build(src, "no_changes");
    // Deleted after the build, so the rest of the folder is the same as with a changes file.
    fs::remove(fs::path(folder) / "changes.orv");
    return folder;
  }();
  return data;
}

void UseData(const std::string& folder) {
  // A failed ASSERT returns from this function only; the calling test runs on.
  ASSERT_TRUE(setDataPath(folder)) << folder;
  CloseDown();
}

std::unique_ptr<BindingState> NewState() {
  auto state = std::make_unique<BindingState>();
  clear(*state);
  return state;
}

}  // namespace qen::testing
