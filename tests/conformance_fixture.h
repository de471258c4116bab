// Where the suite finds the conformance fixtures, and what a test does when a
// fixture it needs is not there.
//
// The fixtures live in the shared folder beside the source tree
// (QEN_SHARED_DIR). A checkout without that folder still runs the rest of the
// suite and skips the fixture tests. Once the shared folder is there (as it
// always is in CI), every fixture file a test names must be present and
// readable: a missing, empty or unreadable one fails the test.
#ifndef QEN_TESTS_CONFORMANCE_FIXTURE_H_
#define QEN_TESTS_CONFORMANCE_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qen::fixture {

inline std::filesystem::path SharedDir() { return std::filesystem::path(QEN_SHARED_DIR); }

inline std::filesystem::path SeedDir() { return SharedDir() / "conformance" / "seed1"; }

// True when the suite was given the shared folder at all.
inline bool SharedGiven() {
  std::error_code ec;
  return std::filesystem::is_directory(SharedDir(), ec);
}

// Empty when every named file in dir can be opened and holds at least one
// byte; otherwise what is wrong with the first one that cannot.
inline std::string Unreadable(const std::filesystem::path& dir,
                              std::initializer_list<std::string_view> files) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return "no fixture folder " + dir.string();
  for (std::string_view name : files) {
    const std::filesystem::path p = dir / name;
    if (!std::filesystem::is_regular_file(p, ec)) return "missing fixture file " + p.string();
    std::ifstream in(p, std::ios::binary);
    if (!in || in.peek() == std::ifstream::traits_type::eof())
      return "unreadable or empty fixture file " + p.string();
  }
  return {};
}

}  // namespace qen::fixture

// In a test body or SetUp: skips when the shared folder was not given, fails
// when it was and a named file of the fixture folder dir cannot be read.
#define QEN_NEED_FIXTURE(dir, ...) \
  do { \
    if (!::qen::fixture::SharedGiven()) \
      GTEST_SKIP() << "no shared folder at " << ::qen::fixture::SharedDir(); \
    const std::string qen_fixture_fault = ::qen::fixture::Unreadable((dir), {__VA_ARGS__}); \
    if (!qen_fixture_fault.empty()) FAIL() << qen_fixture_fault; \
  } while (0)

#endif  // QEN_TESTS_CONFORMANCE_FIXTURE_H_
