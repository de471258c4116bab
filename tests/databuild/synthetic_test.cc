/*
 * Checks that the synthetic source generator is repeatable: default options reproduce the
 * committed sample, equal options give equal address files, and another seed changes them. Files
 * are compared as whole byte strings, so a change in the generator's output also needs the sample
 * remade.
 */
#include "databuild/synthetic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qen::build {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  // Binary mode keeps line endings untranslated, so the comparison is of the exact bytes.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The committed sample is what the generator writes: regenerating it gives
// the same bytes, so the sample can be remade and extended from the code.
TEST(SyntheticSource, TheCommittedSampleIsTheGeneratorsOutput) {
  const fs::path dir = fs::temp_directory_path() / ("qen_synthetic_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const SyntheticTotals totals = WriteSyntheticSource(dir.string(), {});
  EXPECT_GE(totals.sectors, 12u);
  EXPECT_GE(totals.postcodes, 200u);
  const fs::path sample = fs::path(QEN_SOURCE_DIR) / "sample";
  // The welsh entry lies in a subfolder, which the generator has to create itself, as the test
  // makes no folders.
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
  // Only the seed changes here, so a difference in folder c comes from the seed and not from the
  // postcode count.
  o.seed = 2;
  WriteSyntheticSource((base / "c").string(), o);
  EXPECT_EQ(a.addresses, b.addresses);
  EXPECT_EQ(Slurp(base / "a" / "addresses.csv"), Slurp(base / "b" / "addresses.csv"));
  EXPECT_NE(Slurp(base / "a" / "addresses.csv"), Slurp(base / "c" / "addresses.csv"));
  EXPECT_GT(a.postcodes, 1500u);
  fs::remove_all(base);
}

}  // namespace
}  // namespace qen::build
