#include "auxdata/changes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aux_util.h"
#include "databuild/changes_writer.h"
#include "result_print.h"

namespace qen {
namespace {

using namespace std::string_literals;
using auxtest::Le32;
using auxtest::TempDir;
using auxtest::WriteFile;

// Key section entries and record section, by hand: keys are the first seven
// expanded characters shifted by 0x20.
std::string ChangesFile(const std::string& keys, const std::string& records) {
  return Le32(static_cast<std::uint32_t>(keys.size())) + keys +
         Le32(static_cast<std::uint32_t>(records.size())) + records;
}

std::string Shifted(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c + 0x20);
  return out;
}

struct Lookup {
  Result ret;
  std::string oldPc, newPc;
};

Lookup Change(changesState& state, const std::string& pc) {
  char oldPc[8], newPc[8];
  std::memset(oldPc, ' ', 8);
  std::memcpy(oldPc, pc.data(), std::min<std::size_t>(pc.size(), 8));
  std::memset(newPc, '#', 8);
  const Result ret = getchange(state, oldPc, newPc);
  return {ret, std::string(oldPc, 8), std::string(newPc, 8)};
}

class ChangesFileTest : public ::testing::Test {
 protected:
  void Load(const std::string& bytes) {
    WriteFile(dir.file("changes.orv"), bytes);
    ASSERT_TRUE(findChangesFile(state, changesFileSpec(dir.folder())));
    ASSERT_TRUE(doInit(state));
  }
  TempDir dir;
  changesState state;
};

TEST_F(ChangesFileTest, MaskFullAndSharedGroups) {
  // Group AB01 2D at offset 0 (nothing in the layout forbids it, and the
  // zero byte it writes into the key section must not hide later keys):
  //   AB1 2DE -> AB1 3XY (bits 3, 4, 5), AB1 2DA -> W1A 1AA (in full).
  // Group A 01 1A at offset 16: A1 1AB -> A1 1BD (bits 4 and 5).
  const std::string records =
      "\x65\xB8"
      "3XY"s +
      "\x61\xC0"
      "W 01A1AA"s +
      "\0"s +
      "\x62\xB0"
      "BD"s +
      "\0"s;
  const std::string keys = Shifted("AB01 2D") + "\x00"s + Shifted("A 01 1A") + "\x10"s;
  Load(ChangesFile(keys, records));

  Lookup r = Change(state, "ab12de");
  EXPECT_EQ(r.ret, Result::ok);
  EXPECT_EQ(r.newPc, "AB1 3XY ");
  EXPECT_EQ(r.oldPc, "AB1 2DE ");  // rewritten in normalised form
  r = Change(state, "AB1 2DA");
  EXPECT_EQ(r.ret, Result::ok);
  EXPECT_EQ(r.newPc, "W1A 1AA ");  // another area
  r = Change(state, "A1 1AB");
  EXPECT_EQ(r.ret, Result::ok);
  EXPECT_EQ(r.newPc, "A1 1BD  ");
}

TEST_F(ChangesFileTest, NotFoundLeavesTheNewPostcode) {
  // One group with a record for E, then a group whose record has marker F:
  // the zero byte that ends the first group stops the scan before it.
  const std::string records = "\0"s +
                              "\x65\xA0"
                              "F"s +
                              "\0"s +
                              "\x66\xA0"
                              "G"s +
                              "\0"s;
  const std::string keys = Shifted("AB01 2D") + "\x01"s + Shifted("AB01 2E") + "\x05"s;
  Load(ChangesFile(keys, records));
  const std::vector<std::pair<std::string, Result>> cases = {
      {"AB1 2DF", Result::noMatch},  // in a known group, no record (the next group has one for F)
      {"AB1 2AA", Result::noMatch},  // no group
      {"AB1", Result::noMatch},      // an outward code alone has no entry
      {"GIR 0AA", Result::invalidPostcode},
      {"AB1 2CA", Result::invalidPostcode},
      {"", Result::invalidPostcode},
  };
  for (const auto& [pc, ret] : cases) {
    const Lookup r = Change(state, pc);
    EXPECT_EQ(r.ret, ret) << pc;
    EXPECT_EQ(r.newPc, "########") << pc;
  }
  EXPECT_EQ(Change(state, "AB1 2EF").newPc, "AB1 2EG ");
}

TEST_F(ChangesFileTest, MalformedRecordsStayInsideTheWindow) {
  const std::vector<std::string> records = {
      "\x65"s,  // a marker and no flag
      "\x65\xC0"
      "AB0"s,  // a full record cut short by the end of the file
      "\x65\xBF"
      "12"s,  // a mask asking for more bytes than there are
      std::string(1023, 'Q') + "\x65"s +
          "\xC0"
          "W 01A1AA"s,  // marker at the window's edge
  };
  for (const std::string& rec : records) {
    Load(ChangesFile(Shifted("AB01 2D") + "\x00"s, rec));
    EXPECT_EQ(Change(state, "AB1 2DE").ret, Result::noMatch) << rec.size();
  }
  // Key section entries cut short, offsets beyond the file.
  Load(ChangesFile(Shifted("AB01 2D"),
                   "\x65\xA0"
                   "F"s));
  EXPECT_EQ(Change(state, "AB1 2DE").ret, Result::noMatch);
  Load(ChangesFile(Shifted("AB01 2D") + "\x7F\xFF\xFF\xFF\xFF"s,
                   "\x65\xA0"
                   "F"s));
  EXPECT_EQ(Change(state, "AB1 2DE").ret, Result::noMatch);
}

TEST_F(ChangesFileTest, TruncatedFilesDoNotLoad) {
  const std::pair<std::string, std::string_view> cases[] = {
      {""s, "changes file shorter than its header"},
      {"\x03\0"s, "changes file shorter than its header"},
      {Le32(100) + "abc"s, "changes file: key section longer than the file"},
      {Le32(3) + "abc"s, "changes file: key section longer than the file"},
      {Le32(3) + "abc"s + Le32(10) + "\0AB"s, "changes file: record section longer than the file"},
  };
  for (const auto& [bytes, reason] : cases) {
    WriteFile(dir.file("changes.orv"), bytes);
    ASSERT_TRUE(findChangesFile(state, changesFileSpec(dir.folder())));
    const Status loaded = doInit(state);
    EXPECT_EQ(loaded.result(), Result::readFailed) << bytes.size();
    EXPECT_EQ(loaded.reason(), reason) << bytes.size();
    EXPECT_FALSE(state.changesInit);
    EXPECT_FALSE(state.stream);
  }
  EXPECT_EQ(findChangesFile(state, dir.file("missing.orv")).result(), Result::openFailed);
}

TEST_F(ChangesFileTest, RoundTripThroughTheWriter) {
  std::vector<build::PostcodeChange> changes;
  const std::string units = "ABDEFGHJLNPQRSTUWXYZ";
  for (std::size_t i = 0; i < 200; ++i) {
    const std::string old =
        std::string(i % 2 ? "EC1A " : "M1 ") + std::to_string(i % 10) + units[i / 10 % 20] + units[i % 20];
    const std::string repl = i % 7 == 0 ? "W1A 1AA" : "EC1A 9" + std::string(1, units[i % 20]) + "Z";
    changes.push_back({old, repl});
  }
  std::vector<build::PostcodeChange> unique;
  for (const auto& c : changes) {
    bool seen = false;
    for (const auto& u : unique) seen = seen || u.terminated == c.terminated;
    if (!seen && c.terminated != c.replacement) unique.push_back(c);
  }
  build::WriteChangesFile(dir.file("changes.orv"), unique);
  ASSERT_TRUE(findChangesFile(state, changesFileSpec(dir.folder())));
  ASSERT_TRUE(doInit(state));
  for (const auto& c : unique) {
    const Lookup r = Change(state, c.terminated);
    EXPECT_EQ(r.ret, Result::ok) << c.terminated;
    std::string want = c.replacement;
    want.resize(8, ' ');
    EXPECT_EQ(r.newPc, want) << c.terminated;
  }
  EXPECT_EQ(Change(state, "M1 9ZZ").ret, Result::noMatch);
}

TEST(ChangesFileSpec, SeparatorPutWhenMissing) {
  EXPECT_EQ(changesFileSpec("/data/"), "/data/changes.orv");
  EXPECT_EQ(changesFileSpec("/data"), "/data/changes.orv");
}

// Found ignoring case, like the other data files.
TEST(ChangesFileSpec, FoundIgnoringCase) {
  TempDir dir;
  build::WriteChangesFile(dir.file("Changes.ORV"),
                          std::vector<build::PostcodeChange>{{"AB1 2DE", "AB1 3XY"}});
  EXPECT_EQ(changesFileSpec(dir.folder()), dir.folder() + "Changes.ORV");
  changesState state;
  char oldPc[9] = "AB1 2DE ";
  char newPc[9] = "########";
  EXPECT_TRUE(GetChangedPostcode(state, oldPc, newPc, dir.folder()).ok());
  EXPECT_EQ(std::string(newPc, 8), "AB1 3XY ");
  // The exact spelling when both are there.
  build::WriteChangesFile(dir.file("changes.orv"), std::vector<build::PostcodeChange>{});
  EXPECT_EQ(changesFileSpec(dir.folder()), dir.folder() + "changes.orv");
}

// A loaded file is tried again while it cannot be opened, kept while the
// same folder is named, and loaded afresh for another folder.
TEST(GetChangedPostcode, FollowsTheFolderNamed) {
  TempDir a, b;
  changesState state;
  char oldPc[9] = "AB1 2DE ";
  char newPc[9] = "########";
  const Status missing = GetChangedPostcode(state, oldPc, newPc, a.folder());
  EXPECT_EQ(missing.result(), Result::openFailed);
  EXPECT_EQ(missing.reason(), "changes file cannot be opened");
  build::WriteChangesFile(a.file("changes.orv"), std::vector<build::PostcodeChange>{{"AB1 2DE", "AB1 3XY"}});
  build::WriteChangesFile(b.file("changes.orv"), std::vector<build::PostcodeChange>{{"AB1 2DE", "ZZ9 9ZZ"}});
  EXPECT_TRUE(GetChangedPostcode(state, oldPc, newPc, a.folder()).ok());
  EXPECT_EQ(std::string(newPc, 8), "AB1 3XY ");
  std::memcpy(newPc, "########", 8);
  EXPECT_TRUE(GetChangedPostcode(state, oldPc, newPc, b.folder()).ok());
  EXPECT_EQ(std::string(newPc, 8), "ZZ9 9ZZ ");
  std::memcpy(newPc, "########", 8);
  EXPECT_TRUE(GetChangedPostcode(state, oldPc, newPc, a.folder()).ok());
  EXPECT_EQ(std::string(newPc, 8), "AB1 3XY ");
}

}  // namespace
}  // namespace qen
