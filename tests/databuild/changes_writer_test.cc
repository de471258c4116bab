#include "databuild/changes_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "databuild/build_report.h"

namespace qen::build {
namespace {

using namespace std::string_literals;

std::string Build(const std::vector<PostcodeChange>& changes) { return BuildChangesFile(changes); }

TEST(ChangesFile, ByteExactMaskRecord) {
  // AB1 2DE -> AB1 3XY: the expanded forms AB01 2DE and AB01 3XY differ in
  // characters 5, 6 and 7, which are mask bits 3, 4 and 5.
  const std::string expected =
      "\x08\0\0\0"s                    // K = 8
      "\x61\x62\x50\x51\x40\x52\x64"s  // "AB01 2D" shifted by 0x20
      "\x01"s                          // group offset 1
      "\x07\0\0\0"s                    // record section length
      "\0"s                            // leading zero byte
      "\x65\xB8"
      "3XY"s  // marker E, flag 0x80 | 0x38, three characters
      "\0"s;  // end of the group
  EXPECT_EQ(Build({{"ab12de", "AB1 3XY"}}), expected);
}

TEST(ChangesFile, ByteExactFullRecordWhenTheAreaChanges) {
  const std::string expected =
      "\x08\0\0\0"s
      "\x61\x62\x50\x51\x40\x52\x64\x01"s
      "\x0C\0\0\0"s
      "\0"s
      "\x65\xC0"
      "W 01A1AA"s  // the new expanded postcode in full, not shifted
      "\0"s;
  EXPECT_EQ(Build({{"AB1 2DE", "W1A 1AA"}}), expected);
}

TEST(ChangesFile, OneGroupPerSevenCharactersRecordsByLastLetter) {
  const std::string file = Build({{"AB1 2DE", "AB1 2DF"}, {"AB1 2DA", "AB1 2DB"}, {"AB1 2EA", "AB1 2EB"}});
  const std::string expected =
      "\x10\0\0\0"s
      "\x61\x62\x50\x51\x40\x52\x64\x01"s  // AB01 2D, offset 1
      "\x61\x62\x50\x51\x40\x52\x65\x08"s  // AB01 2E, offset 8
      "\x0C\0\0\0"s
      "\0"s
      "\x61\xA0"
      "B"s
      "\x65\xA0"
      "F"s
      "\0"s  // A -> B, E -> F (bit 5 only)
      "\x61\xA0"
      "B"s
      "\0"s;
  EXPECT_EQ(file, expected);
}

TEST(ChangesFile, RepeatsAndRefusals) {
  // An exact repeat is kept once.
  EXPECT_EQ(Build({{"AB1 2DE", "AB1 3XY"}, {"AB12DE", "ab1 3xy"}}), Build({{"AB1 2DE", "AB1 3XY"}}));
  EXPECT_THROW(Build({{"AB1 2DE", "AB1 3XY"}, {"AB1 2DE", "AB1 3XZ"}}), BuildError);
  EXPECT_THROW(Build({{"AB1 2DE", "ab12de"}}), BuildError);  // replaced by itself
  EXPECT_THROW(Build({{"AB1", "AB1 3XY"}}), BuildError);     // not a full postcode
  EXPECT_THROW(Build({{"AB1 2DE", "GIR 0AA"}}), BuildError);
  EXPECT_EQ(Build({}), "\0\0\0\0\x01\0\0\0\0"s);
}

// Whatever the mix of groups, every key's first occurrence in the key
// section is its own entry (the reader takes the first occurrence).
TEST(ChangesFile, EveryKeyFirstOccursAtItsOwnEntry) {
  std::vector<PostcodeChange> changes;
  const std::string letters = "ABDEFGHJLNPQRSTUWXYZ";
  for (int d = 1; d <= 9; ++d)
    for (char u1 : letters)
      for (char u2 : std::string("AZ"))
        changes.push_back(
            {"A" + std::to_string(d) + " " + std::to_string(d) + u1 + u2, "B" + std::to_string(d) + " 1AA"});
  const std::string file = Build(changes);
  const std::uint32_t k = static_cast<unsigned char>(file[0]) | static_cast<unsigned char>(file[1]) << 8 |
                          static_cast<unsigned char>(file[2]) << 16;
  const std::string keys = file.substr(4, k);
  std::size_t at = 0, entries = 0;
  while (at < keys.size()) {
    const std::string key = keys.substr(at, 7);
    EXPECT_EQ(keys.find(key), at) << "key " << entries;
    at += 7;
    do ++at;  // the offset: first byte, then continuation bytes
    while (at < keys.size() && (static_cast<unsigned char>(keys[at]) & 0x80) != 0);
    ++entries;
  }
  EXPECT_EQ(entries, 9u * 20u);
}

}  // namespace
}  // namespace qen::build
