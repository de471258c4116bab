/*
 * Checks that WriteSyntheticSource gives repeatable output, and that the committed sample works
 * through the command-line tool. The first three tests generate sources in temporary directories
 * and compare whole files, either with the sample, with each other or with pinned digests. The
 * last reads the sample's just-built dates, builds data from it and expects a search to report the
 * same count.
 */
#include "databuild/synthetic.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "databuild/csv_reader.h"

namespace qen::build {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are, so comparisons and digests see the exact bytes.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The committed sample is what the generator writes: regenerating it gives
// the same bytes, so the sample can be remade and extended from the code.
TEST(SyntheticSource, TheCommittedSampleIsTheGeneratorsOutput) {
  const fs::path dir = fs::temp_directory_path() / ("qen_synthetic_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // The sample matches the default options, so a change to those defaults means regenerating it
  // too.
  const SyntheticTotals totals = WriteSyntheticSource(dir.string(), {});
  EXPECT_GE(totals.sectors, 12u);
  EXPECT_GE(totals.postcodes, 200u);
  const fs::path sample = fs::path(QEN_SOURCE_DIR) / "sample";
  for (const char* name : {"addresses.csv", "postcodes.csv", "census.csv", "alias_localities.csv",
                           "changes.csv", "welsh/addresses.csv"}) {
    EXPECT_EQ(Slurp(dir / name), Slurp(sample / name)) << name;
  }
  fs::remove_all(dir);
}

TEST(SyntheticSource, SameSeedSameSourceOtherSeedOtherSource) {
  const fs::path base = fs::temp_directory_path() / ("qen_synthetic_seed_" + std::to_string(::getpid()));
  fs::remove_all(base);
  SyntheticOptions o;
  o.postcodes = 3000;
  const auto a = WriteSyntheticSource((base / "a").string(), o);
  const auto b = WriteSyntheticSource((base / "b").string(), o);
  // Only the seed changes, so any difference in the third source comes from it.
  o.seed = 2;
  WriteSyntheticSource((base / "c").string(), o);
  EXPECT_EQ(a.addresses, b.addresses);
  EXPECT_EQ(Slurp(base / "a" / "addresses.csv"), Slurp(base / "b" / "addresses.csv"));
  EXPECT_NE(Slurp(base / "a" / "addresses.csv"), Slurp(base / "c" / "addresses.csv"));
  // The option is a target, not an exact count: the test below also asks for 3000 and gets 2517.
  EXPECT_GT(a.postcodes, 1500u);
  fs::remove_all(base);
}

// FNV-1a, 64 bits.
uint64_t Digest(const std::string& bytes) {
  // The product wraps modulo 2^64, as the hash requires. Reading bytes as unsigned char matters
  // too: a negative char would be sign-extended and alter the upper bits in the xor. An empty file
  // gives the start value.
  uint64_t h = 14695981039346656037u;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211u;
  return h;
}

// A country-sized source is the same bytes with every compiler and on every
// CPU: its digests are pinned here, so a build anywhere that draws otherwise
// fails.
TEST(SyntheticSource, ACountrySizedSourceIsTheSameEverywhere) {
  const fs::path dir = fs::temp_directory_path() / ("qen_synthetic_country_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  SyntheticOptions o;
  o.postcodes = 3000;
  o.seed = 7;
  const SyntheticTotals t = WriteSyntheticSource(dir.string(), o);
  // Any change to what the generator draws or writes can move these totals and the digests below,
  // which must then be updated together.
  EXPECT_EQ(t.sectors, 16u);
  EXPECT_EQ(t.postcodes, 2517u);
  EXPECT_EQ(t.addresses, 41588u);
  const struct {
    const char* name;
    uint64_t digest;
  } kFiles[] = {{"addresses.csv", 722199110015082348u},
                {"postcodes.csv", 8023878514105804229u},
                {"alias_localities.csv", 3107216793857851434u},
                {"changes.csv", 1571846395298539569u},
                {"welsh/addresses.csv", 4865193126553110121u}};
  for (const auto& f : kFiles) {
    EXPECT_EQ(Digest(Slurp(dir / f.name)), f.digest) << f.name;
  }
  fs::remove_all(dir);
}

// Just-built dates are written as YYYYMMDD, the form a just-built search
// compares, and a search for the year finds every dated address of the
// sample once built.
TEST(SyntheticSource, JustBuiltDatesAreFoundByAJustBuiltSearch) {
  const fs::path sample = fs::path(QEN_SOURCE_DIR) / "sample";
  CsvReader in((sample / "addresses.csv").string());
  const size_t column = in.RequireColumn("Just Built");
  int dated = 0;
  while (in.Next()) {
    const std::string_view date = in.Field(column);
    if (date.empty()) continue;
    ++dated;
    ASSERT_EQ(date.size(), 8u) << in.Where();
    // The cast is needed because isdigit is undefined for negative char values. Asserting digits
    // here also keeps stoi below from throwing.
    for (char c : date) ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << in.Where();
    // For 20260219 this takes "02", and the next line takes "19".
    const int month = std::stoi(std::string(date.substr(4, 2)));
    const int day = std::stoi(std::string(date.substr(6, 2)));
    EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31) << in.Where();
  }
  // With no dated row the comparison with the search result would prove nothing.
  ASSERT_GT(dated, 0);

  const fs::path data = fs::temp_directory_path() / ("qen_synthetic_built_" + std::to_string(::getpid()));
  fs::remove_all(data);
  const std::string qen = QEN_CLI_PATH;
  ASSERT_EQ(
      std::system((qen + " build --quiet " + sample.string() + " " + data.string() + " >/dev/null").c_str()),
      0);
  std::FILE* p = ::popen((qen + " search --data " + data.string() + " --just-built 2026").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  // Reads to the end of the output before pclose, which waits for the command and returns its exit
  // status.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0);
  // The newline in front pins the whole number: with 12 dated rows, "112 addresses" does not
  // match. As the search asks for 2026 only, equality also needs every dated row to fall in that
  // year.
  EXPECT_NE(out.find("\n" + std::to_string(dated) + " addresses\n"), std::string::npos) << out;
  fs::remove_all(data);
}

}  // namespace
}  // namespace qen::build
