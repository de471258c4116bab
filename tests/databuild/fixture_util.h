// Helpers of the data-build tests: reading whole files, little-endian fields
// and the independent conformance fixture, and checking error messages.
#ifndef QEN_TESTS_DATABUILD_FIXTURE_UTIL_H_
#define QEN_TESTS_DATABUILD_FIXTURE_UTIL_H_

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "databuild/build_report.h"

namespace qen::build::testutil {

using ByteVec = std::vector<std::uint8_t>;

// A fixed-width record field without its trailing blanks and zero bytes.
template <std::size_t N>
std::string F(const char (&field)[N]) {
  // The length is passed explicitly, so a field that fills all N bytes needs no terminator, and
  // zero bytes in the middle are kept.
  std::string s(field, N);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

inline std::string Upper(std::string s) {
  // toupper is defined only for unsigned char values and EOF, so a negative char has to be
  // converted first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// F in capitals.
template <std::size_t N>
std::string U(const char (&field)[N]) {
  return Upper(F(field));
}

inline ByteVec B(std::initializer_list<int> v) {
  ByteVec out;
  // Only the low byte of each value is kept, so 256 would become 0.
  for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}

inline std::filesystem::path FixtureDir() {
  return std::filesystem::path(QEN_SHARED_DIR) / "conformance" / "seed1";
}

inline ByteVec ReadAll(const std::filesystem::path& p) {
  // Binary mode stops line-end translation from changing the bytes. A file that can't be opened
  // gives an empty vector, not an error.
  std::ifstream in(p, std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), {});
}

inline std::uint32_t Le32(const ByteVec& b, std::size_t at) {
  // at() throws when the field runs past the end. Widening before the shift keeps a top byte of
  // 0x80 or more out of an int's sign bit. Bytes 2C 01 00 00 give 300.
  return static_cast<std::uint32_t>(b.at(at)) | static_cast<std::uint32_t>(b.at(at + 1)) << 8 |
         static_cast<std::uint32_t>(b.at(at + 2)) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

inline std::uint16_t Le16(const ByteVec& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

inline std::string Text(const ByteVec& b, std::size_t at, std::size_t n) {
  // There is no bounds check here: at + n must not exceed b.size().
  return std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                     b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// The message of the BuildError that f throws, or "(no error)".
template <typename F>
std::string ErrorOf(F&& f) {
  // Only BuildError is caught; any other exception goes on to the test framework and fails the
  // test.
  try {
    f();
  } catch (const BuildError& e) {
    return e.what();
  }
  return "(no error)";
}

inline ::testing::AssertionResult Holds(const std::string& text,
                                        std::initializer_list<std::string_view> parts) {
  // Stops at the first missing part and names it together with the whole text, so a failed
  // EXPECT_TRUE explains itself.
  for (std::string_view part : parts) {
    if (text.find(part) == std::string::npos) {
      return ::testing::AssertionFailure() << "\"" << text << "\" lacks \"" << part << "\"";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qen::build::testutil

#endif  // QEN_TESTS_DATABUILD_FIXTURE_UTIL_H_
