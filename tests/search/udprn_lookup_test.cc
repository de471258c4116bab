// LookupUdprn: the UDPRN text, the packed result, and the records filled,
// on the fixture folder and on the built sample.
#include "search/udprn_lookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "conformance_fixture.h"
#include "databuild/csv_reader.h"
#include "databuild/synthetic.h"
#include "search/find_test_util.h"

namespace qen {
namespace {

using findtest::BlankAddr;
using findtest::BlankLoc;
using findtest::OpenFolder;
using findtest::Trimmed;

// The letter is optional, may be in either case and does not count towards the eight characters
// read after it. "123456789" therefore gives 12345678, and in "        1" the digit comes ninth
// and is not reached. Reading stops at the first character that is no digit, so "12a4" gives 12,
// and at least one digit is needed. A second letter or a sign is refused.
TEST(UdprnText, LetterAndDigits) {
  const struct {
    const char* text;
    // False means no value is returned at all; the welsh and udprn columns of such a row are not
    // looked at. "00000000" is still a valid text, with the value 0.
    bool ok;
    bool welsh;
    std::uint32_t udprn;
  } cases[] = {
      {"12345678", true, false, 12345678},
      {"W12345678", true, true, 12345678},
      {"w00001234", true, true, 1234},
      {"1234", true, false, 1234},
      {" 1234", true, false, 1234},
      {"123456789", true, false, 12345678},
      {"12a4", true, false, 12},
      {"00000000", true, false, 0},
      {"W", false, false, 0},
      {"", false, false, 0},
      {"abc", false, false, 0},
      {"WW1", false, false, 0},
      {"        1", false, false, 0},
      {"-1", false, false, 0},
  };
  for (const auto& c : cases) {
    const auto got = parseUdprnText(c.text);
    ASSERT_EQ(got.has_value(), c.ok) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->welsh, c.welsh) << c.text;
    EXPECT_EQ(got->udprn, c.udprn) << c.text;
  }
}

// Records with a guard after them, to see that nothing is written past them.
struct Guarded {
  // The 16 extra bytes behind each record are the guard.
  char loc[sizeof(PcLocRec) + 16];
  char addr[sizeof(PcAddrRec) + 16];
  // The first four characters of a record give its length as text, for example "0256" for 256
  // bytes. The size passed beside each prefix must agree with it, or untouchedAfter would look in
  // the wrong place.
  Guarded(const char* locVli = "1419", std::size_t locSize = sizeof(PcLocRec), const char* addrVli = "0662",
          std::size_t addrSize = sizeof(PcAddrRec)) {
    // The order matters: the whole buffer is filled with '#', then the record part with blanks,
    // then the prefix goes on top. With a short record, the '#' bytes begin right after its
    // shorter length.
    std::memset(loc, '#', sizeof loc);
    std::memset(addr, '#', sizeof addr);
    std::memset(loc, ' ', locSize);
    std::memset(addr, ' ', addrSize);
    // Copies exactly four characters; the record has no terminating zero after its prefix.
    std::memcpy(loc, locVli, 4);
    std::memcpy(addr, addrVli, 4);
  }
  PcLocRec* r() { return reinterpret_cast<PcLocRec*>(loc); }
  PcAddrRec* ar() { return reinterpret_cast<PcAddrRec*>(addr); }
  const PcLocRec& location() const { return *reinterpret_cast<const PcLocRec*>(loc); }
  const PcAddrRec& address() const { return *reinterpret_cast<const PcAddrRec*>(addr); }
  // Takes the lengths in use, not the struct sizes, so for a short record the unused tail of the
  // full struct is checked along with the guard.
  bool untouchedAfter(std::size_t locEnd, std::size_t addrEnd) const {
    for (std::size_t i = locEnd; i < sizeof loc; ++i)
      if (loc[i] != '#') return false;
    for (std::size_t i = addrEnd; i < sizeof addr; ++i)
      if (addr[i] != '#') return false;
    return true;
  }
};

// ---- On the fixture folder --------------------------------------------------------------

class UdprnOnFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    QEN_NEED_FIXTURE(findtest::SeedFolder(), "expected.json", "qenmar.orv", "qenmari.orv", "qenudprn.orv");
  }
  // The engine's open folder is shared by the whole process, so each test closes it and the next
  // one opens its own.
  void TearDown() override { CloseDown(); }
};

// The address fields the fixture names.
std::string addressField(const PcAddrRec& a, const std::string& name) {
  // Maps a field name from the JSON to its offset and size in the record, so the expected values
  // can be checked in a loop instead of field by field.
  static const std::map<std::string, std::pair<std::size_t, std::size_t>> fields = {
      {"Udprn", {offsetof(PcAddrRec, Udprn), sizeof a.Udprn}},
      {"Organisation", {offsetof(PcAddrRec, Organisation), sizeof a.Organisation}},
      {"Building", {offsetof(PcAddrRec, Building), sizeof a.Building}},
      {"Number", {offsetof(PcAddrRec, Number), sizeof a.Number}},
      {"SubBuilding", {offsetof(PcAddrRec, SubBuilding), sizeof a.SubBuilding}},
      {"Mailcode", {offsetof(PcAddrRec, Mailcode), sizeof a.Mailcode}},
  };
  const auto it = fields.find(name);
  // An unlisted name yields a text that no expected value should equal, so it shows up as a failed
  // comparison with the name in it rather than passing unnoticed.
  if (it == fields.end()) return "(field " + name + " not checked here)";
  return Trimmed(reinterpret_cast<const char*>(&a) + it->second.first, it->second.second);
}

// An array in the expected file lists alternatives, and matching one of them is enough; an empty
// array matches nothing. Other values are compared as a single string.
bool fieldIs(const std::string& got, const jsontest::Value& want) {
  if (want.kind == jsontest::Value::Kind::kArray) {
    for (const auto& alt : want.array)
      if (got == alt.string) return true;
    return false;
  }
  return got == want.string;
}

TEST_F(UdprnOnFixture, ExpectedLookups) {
  int checked = 0;
  for (const auto& g : findtest::ReadJsonArray(findtest::SeedFolder() / "expected.json", "groups")) {
    if (g.str("name") != "udprn") continue;
    // Opened again for each group, so no group depends on what an earlier one left behind.
    OpenFolder(findtest::SeedFolder().string());
    for (const auto& op : g.find("ops")->array) {
      const std::string udprn = op.str("udprn");
      Guarded rec;
      const std::int32_t ret = LookupUdprn(rec.r(), rec.ar(), udprn.c_str());
      // The expected value covers failures as well as hits: error codes are compared in the same
      // way as packed results.
      ASSERT_EQ(ret, op.num("ret")) << udprn;
      // Checked before the failing cases are skipped, because a failed lookup must not write past
      // the records either.
      EXPECT_TRUE(rec.untouchedAfter(sizeof(PcLocRec), sizeof(PcAddrRec))) << udprn;
      ++checked;
      // Zero and negative results carry no expected record fields.
      if (ret <= 0) continue;
      EXPECT_TRUE(fieldIs(Trimmed(rec.location().Postcode), *op.find("loc")->find("Postcode"))) << udprn;
      for (const auto& [name, want] : op.find("addr")->object)
        EXPECT_TRUE(fieldIs(addressField(rec.address(), name), want))
            << udprn << " " << name << ": " << addressField(rec.address(), name);
    }
  }
  // Keeps the test from passing when the expected file has no udprn groups or has lost most of its
  // cases.
  EXPECT_GT(checked, 150);
}

TEST_F(UdprnOnFixture, WelshLetterWithoutWelshFilesUsesTheStandardData) {
  OpenFolder(findtest::SeedFolder().string());
  Guarded plain, welsh, lower;
  const std::int32_t r = LookupUdprn(plain.r(), plain.ar(), "20804846");
  // The result packs two numbers, location times 256 plus address: 3 * 256 + 5 = 773 is the fifth
  // address of the third location record.
  ASSERT_EQ(r, 3 * 256 + 5);
  EXPECT_EQ(LookupUdprn(welsh.r(), welsh.ar(), "W20804846"), r);
  EXPECT_EQ(LookupUdprn(lower.r(), lower.ar(), "w20804846"), r);
  // Compares the whole buffers, guards included, so the fallback must give byte-for-byte what the
  // plain UDPRN gives.
  EXPECT_EQ(std::memcmp(plain.loc, welsh.loc, sizeof plain.loc), 0);
  EXPECT_EQ(std::memcmp(plain.addr, lower.addr, sizeof plain.addr), 0);
}

TEST_F(UdprnOnFixture, DiscardsTheSearchInProgress) {
  OpenFolder(findtest::SeedFolder().string());
  // A zero-filled line holding just a postcode serves as the search record; it is far larger than
  // the text needs.
  std::vector<char> line(1024, '\0');
  std::memcpy(line.data(), "m775ps", 6);
  // The search has to succeed here, or the end-of-search results below would prove nothing about
  // the lookup.
  ASSERT_EQ(InitiateSearch(reinterpret_cast<PcSearchRec*>(line.data()), 0x4), 1);
  Guarded rec;
  ASSERT_GT(LookupUdprn(rec.r(), rec.ar(), "20381001"), 0);
  EXPECT_EQ(Trimmed(rec.location().Postcode), "DT9H 2EU");
  // Nothing is left to walk, whatever was set up before.
  PcLocRec loc = BlankLoc();
  // Asked twice to show that the answer is stable and that the first call does not start the old
  // search again.
  EXPECT_EQ(GetMatch(&loc, 0), QEN_ERR_SEARCH_COMPLETE);
  EXPECT_EQ(GetMatch(&loc, 0), QEN_ERR_SEARCH_COMPLETE);
  // A lookup that fails leaves nothing to walk either.
  EXPECT_EQ(LookupUdprn(rec.r(), rec.ar(), "99999999"), QEN_ERR_NO_MATCH);
  EXPECT_EQ(GetMatch(&loc, 0), QEN_ERR_SEARCH_COMPLETE);
}

TEST_F(UdprnOnFixture, ShortRecordsAreFilledAsFarAsTheirPrefixes) {
  OpenFolder(findtest::SeedFolder().string());
  Guarded full;
  const std::int32_t r = LookupUdprn(full.r(), full.ar(), "20381007");
  ASSERT_GT(r, 0);
  // The same UDPRN is looked up into shorter records; each prefix announces the shorter length and
  // the bytes after it are still '#'.
  Guarded shortRecs("0287", sizeof(PcLocBasicRec), "0256", 256);
  EXPECT_EQ(LookupUdprn(shortRecs.r(), shortRecs.ar(), "20381007"), r);
  EXPECT_TRUE(shortRecs.untouchedAfter(sizeof(PcLocBasicRec), 256));
  // The comparison starts at offset 4 because the prefixes differ, "0287" against "1419".
  EXPECT_EQ(std::memcmp(shortRecs.loc + 4, full.loc + 4, 8), 0) << "Postcode";
  // 256 bytes less the 4 of the prefix leaves 252, which must equal the start of the full record.
  EXPECT_EQ(std::memcmp(shortRecs.addr + 4, full.addr + 4, 252), 0);
}

// ---- On the built sample ----------------------------------------------------------------

class UdprnOnSample : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_FAIL returns from SetUp, so OpenFolder is not called with an empty path.
    if (findtest::SampleFolder().empty()) GTEST_FAIL() << "the sample could not be built";
    OpenFolder(findtest::SampleFolder());
  }
  void TearDown() override { CloseDown(); }
};

// Every address of the sample source: its UDPRN gives its postcode and
// address, and the packed numbers lead a postcode lookup to the same address.
TEST_F(UdprnOnSample, EveryAddressOfTheSource) {
  const auto rows = findtest::ReadSampleCsv("addresses.csv");
  ASSERT_GT(rows.size(), 1000u);
  int secondLocation = 0;
  int largeUsers = 0;
  for (const auto& row : rows) {
    // The columns are read by position: 0 is the postcode, 12 the UDPRN and 15 the large-user
    // mark, so a row needs at least 16 fields.
    ASSERT_GE(row.size(), 16u);
    const std::string& postcode = row[0];
    const std::string& udprn = row[12];
    Guarded rec;
    const std::int32_t r = LookupUdprn(rec.r(), rec.ar(), udprn.c_str());
    ASSERT_GT(r, 0) << udprn;
    EXPECT_EQ(Trimmed(rec.location().Postcode), postcode) << udprn;
    EXPECT_EQ(Trimmed(rec.address().Udprn), udprn);
    // Unpacks the result: the location number is above the low 8 bits and the address number
    // within them. 259, for example, gives location 1 and address 3.
    const int locationNo = r >> 8;
    const int addressNo = r & 0xFF;
    // Address numbers start at 1, so a 0 in the low bits would mean no address was packed.
    ASSERT_GE(addressNo, 1) << udprn;
    if (row[15] == "L") {
      EXPECT_EQ(addressNo, 1) << "a large user is one delivery point: " << udprn;
      ++largeUsers;
    }
    if (locationNo == 2) ++secondLocation;

    PcLocRec loc = BlankLoc();
    std::memcpy(loc.Postcode, postcode.data(), postcode.size());
    // This call must come before GetAddress, which takes an address number and no postcode and so
    // relies on the location chosen here. The value returned has to reach the location number
    // asked for.
    ASSERT_GE(GetPostcode(&loc, locationNo), locationNo) << udprn;
    // A byte comparison also covers the blank padding and any field that this test does not name.
    EXPECT_EQ(std::memcmp(&loc, rec.loc, sizeof loc), 0) << udprn << ": the same location record";
    PcAddrRec addr = BlankAddr();
    ASSERT_EQ(GetAddress(&addr, addressNo), 0) << udprn;
    EXPECT_EQ(std::memcmp(&addr, rec.addr, sizeof addr), 0) << udprn << ": the same address record";
  }
  EXPECT_GT(secondLocation, 0) << "the sample has postcodes with a second location record";
  EXPECT_GT(largeUsers, 0);
}

TEST_F(UdprnOnSample, WelshCompanion) {
  Guarded standard, welsh;
  const std::int32_t r = LookupUdprn(standard.r(), standard.ar(), "10000352");
  // 256 + 3 means location 1, address 3, and the Welsh lookup must return the same numbers
  // although its texts differ.
  ASSERT_EQ(r, 256 + 3);
  EXPECT_EQ(LookupUdprn(welsh.r(), welsh.ar(), "W10000352"), r);
  EXPECT_EQ(Trimmed(standard.location().Town), "Cardiff");
  EXPECT_EQ(Trimmed(welsh.location().Town), "Caerdydd");
  // The letter chooses the language and is not part of the number, so the record holds the UDPRN
  // without it.
  EXPECT_EQ(Trimmed(welsh.address().Udprn), "10000352");
}

TEST_F(UdprnOnSample, Refusals) {
  Guarded rec;
  // Never passed to a lookup, so it shows what an untouched record looks like, prefix and guard
  // included.
  const Guarded fresh;
  for (const char* text : {"99999999", "00000000", "", "abc", "W", " "}) {
    EXPECT_EQ(LookupUdprn(rec.r(), rec.ar(), text), QEN_ERR_NO_MATCH) << text;
  }
  EXPECT_EQ(std::memcmp(rec.loc, fresh.loc, sizeof rec.loc), 0) << "nothing filled when nothing is found";
  EXPECT_EQ(std::memcmp(rec.addr, fresh.addr, sizeof rec.addr), 0);
  // Only 8 characters are read: the 9th does not count.
  EXPECT_EQ(LookupUdprn(rec.r(), rec.ar(), "100000019"), 256 + 2);
  // A null argument gives its own error and not QEN_ERR_NO_MATCH, even though this UDPRN exists in
  // the sample.
  EXPECT_EQ(LookupUdprn(nullptr, rec.ar(), "10000001"), QEN_ERR_INVALID_RECORD);
  EXPECT_EQ(LookupUdprn(rec.r(), nullptr, "10000001"), QEN_ERR_INVALID_RECORD);
  EXPECT_EQ(LookupUdprn(rec.r(), rec.ar(), nullptr), QEN_ERR_INVALID_RECORD);
}

TEST_F(UdprnOnSample, FolderWithoutUdprnFile) {
  const auto base = std::filesystem::temp_directory_path() / ("qen_no_udprn_" + std::to_string(::getpid()));
  // Clears leftovers of an earlier run with the same process number, since copying onto existing
  // files would fail.
  std::filesystem::remove_all(base);
  std::filesystem::copy(findtest::SampleFolder(), base);
  std::filesystem::remove(base / "qenudprn.orv");
  OpenFolder(base.string());
  Guarded rec;
  // The Refusals test finds this number when the file is there, so the miss comes from the removed
  // file. The folder itself still opens; the lookup just reports no match.
  EXPECT_EQ(LookupUdprn(rec.r(), rec.ar(), "10000001"), QEN_ERR_NO_MATCH);
  // Closes the copy before its folder is deleted. TearDown calls CloseDown once more.
  CloseDown();
  std::filesystem::remove_all(base);
}

// ---- On generated sectors of thousands of addresses -------------------------------------

// A generated source of a few large sectors, built once per process.
struct LargeSectors {
  std::string folder;
  std::vector<std::pair<std::string, std::string>> addresses;  // postcode, UDPRN
  LargeSectors() {
    const auto base =
        std::filesystem::temp_directory_path() / ("qen_udprn_large_" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    build::SyntheticOptions o;
    // A fixed seed makes the generated addresses the same on each run.
    o.seed = 3;
    o.postcodes = 1500;
    build::WriteSyntheticSource((base / "source").string(), o);
    // Builds the data folder from the source written just before, so the CSV read next lists the
    // same addresses as the data.
    build::BuildDataFolder({(base / "source").string(), (base / "data").string(), {}});
    build::CsvReader csv((base / "source" / "addresses.csv").string());
    const std::size_t pc = csv.RequireColumn("Postcode");
    const std::size_t udprn = csv.RequireColumn("UDPRN");
    while (csv.Next()) addresses.emplace_back(csv.Field(pc), csv.Field(udprn));
    folder = (base / "data").string();
  }
  // folder is the "data" directory, so its parent is removed to take "source" along with it. The
  // error_code form keeps a failed removal from throwing out of the destructor.
  ~LargeSectors() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(folder).parent_path(), ec);
  }
};

// Interleaved with postcode lookups that read a few addresses of their
// sectors (so those sectors' UDPRN lists are partly decoded, and their
// arrays decoded up to their postcodes), every UDPRN lookup still answers
// with its own postcode and address, the records a postcode lookup gives.
TEST(UdprnOnLargeSectors, AnswersAfterPartlyDecodedSectors) {
  // Must outlive the open data set, because its destructor deletes the folder; CloseDown at the
  // end of the test runs before that.
  const LargeSectors data;
  ASSERT_GT(data.addresses.size(), 5000u);
  OpenFolder(data.folder);
  // Seeded with a constant, so a failing sequence of lookups can be repeated.
  std::mt19937 rng(11);
  for (int n = 0; n < 1500; ++n) {
    const auto& [otherPostcode, otherUdprn] = data.addresses[rng() % data.addresses.size()];
    PcLocRec other = BlankLoc();
    std::memcpy(other.Postcode, otherPostcode.data(), otherPostcode.size());
    // Reading one postcode and its first address leaves that sector partly decoded before the
    // UDPRN lookup, which may then fall in the same sector.
    ASSERT_GE(GetPostcode(&other, 1), 1) << otherPostcode;
    PcAddrRec first = BlankAddr();
    ASSERT_EQ(GetAddress(&first, 1), 0) << otherPostcode;

    const auto& [postcode, udprn] = data.addresses[rng() % data.addresses.size()];
    Guarded rec;
    const std::int32_t r = LookupUdprn(rec.r(), rec.ar(), udprn.c_str());
    ASSERT_GT(r, 0) << udprn;
    EXPECT_EQ(Trimmed(rec.location().Postcode), postcode) << udprn;
    ASSERT_EQ(Trimmed(rec.address().Udprn), udprn);
    PcLocRec loc = BlankLoc();
    std::memcpy(loc.Postcode, postcode.data(), postcode.size());
    // Uses the unpacked location number both as the argument and as the least acceptable return
    // value, then compares the two routes to the same records.
    ASSERT_GE(GetPostcode(&loc, r >> 8), r >> 8) << udprn;
    EXPECT_EQ(std::memcmp(&loc, rec.loc, sizeof loc), 0) << udprn << ": the same location record";
    PcAddrRec addr = BlankAddr();
    ASSERT_EQ(GetAddress(&addr, r & 0xFF), 0) << udprn;
    EXPECT_EQ(std::memcmp(&addr, rec.addr, sizeof addr), 0) << udprn << ": the same address record";
  }
  CloseDown();
}

}  // namespace
}  // namespace qen
