// Field searches end to end through the entry points, on the independent
// fixture data folder seed1 and its expected results.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "conformance_fixture.h"
#include "qen/qen.h"
#include "search/json_value.h"

namespace qen {
namespace {

using jsontest::Value;
using Result = std::tuple<std::string, int, int>;  // postcode, location record, address

const std::filesystem::path kSeed = std::filesystem::path(QEN_SHARED_DIR) / "conformance" / "seed1";

struct SearchField {
  const char* name;
  std::size_t width;
};
// Order and widths must follow PcSearchRec after its four-byte VLI, because the records are filled
// by walking this table with a pointer. The widths add up to 542, and with the VLI to the 546 that
// the VLI states.
constexpr SearchField kSearchFields[] = {
    {"PcFrom", 8},     {"PcTo", 8},       {"STDCode", 8},    {"Org", 60},    {"Building", 60},
    {"DepStreet", 60}, {"Street", 60},    {"DblDepLoc", 60}, {"DepLoc", 60}, {"Town", 60},
    {"County", 60},    {"JustBuilt", 20}, {"GridE", 6},      {"GridN", 6},   {"Distance", 6},
};

void openSeed() {
  // Closing first drops the previous search, so what follows starts without one.
  CloseDown();
  SetDataPath(kSeed.string().c_str());
}

// Null criteria give a record with nothing but the VLI set, which the tests then fill in by hand.
PcSearchRec criteriaRecord(const Value* criteria) {
  PcSearchRec rec;
  std::memset(&rec, ' ', sizeof rec);
  std::memcpy(rec.VLI, "0546", 4);
  char* p = reinterpret_cast<char*>(&rec) + 4;
  for (const SearchField& f : kSearchFields) {
    const std::string v = criteria ? criteria->str(f.name) : std::string();
    // The copy is cut to the field's width so it can't run into the next field; a shorter value
    // keeps the spaces behind it.
    std::memcpy(p, v.data(), std::min(v.size(), f.width));
    p += f.width;
  }
  return rec;
}

// Reads the search's results as a caller does: GetMatch until -6, and for
// each postcode its addresses, keeping those with a non-zero verdict.
// `basic` reads the short location record.
std::vector<Result> readResults(bool basic = false, int* calls = nullptr) {
  std::vector<Result> results;
  int n = 0;
  // The limit ends the loop even if GetMatch were never to report the end. Callers check the count
  // in calls against it.
  for (; n < 100000; ++n) {
    char loc[sizeof(PcLocRec) + 16];
    // The sixteen # bytes behind the record are a guard zone: the whole buffer gets #, then the
    // record's part is blanked, and a write past the chosen record size shows up below.
    std::memset(loc, '#', sizeof loc);
    std::memset(loc, ' ', basic ? sizeof(PcLocBasicRec) : sizeof(PcLocRec));
    // The VLI tells GetMatch which of the two record layouts the buffer holds, so it must agree
    // with the size blanked above.
    std::memcpy(loc, basic ? "0287" : "1419", 4);
    const std::int32_t r = GetMatch(reinterpret_cast<PcLocRec*>(loc), 0);
    if (r == QEN_ERR_SEARCH_COMPLETE) break;
    // Zero is neither a result nor the end: this call brought no postcode, and the next one may.
    if (r == 0) continue;
    EXPECT_GT(r, 0) << "GetMatch";
    // EXPECT_GT records the failure but goes on, so an error code has to leave the loop here.
    if (r < 0) break;
    const std::size_t size = basic ? sizeof(PcLocBasicRec) : sizeof(PcLocRec);
    EXPECT_EQ(std::string(loc + size, 16), std::string(16, '#')) << "GetMatch wrote past the record";
    std::string postcode(loc + 4, 8);
    // For a blank postcode find_last_not_of gives npos, and adding 1 wraps to 0, so the whole
    // string is erased.
    postcode.erase(postcode.find_last_not_of(' ') + 1);
    const std::size_t dpsAt =
        basic ? offsetof(PcLocBasicRec, DeliveryPoints) : offsetof(PcLocRec, DeliveryPoints);
    // The count is text of three characters without a terminator; the copy gives atoi one.
    const int dps = std::atoi(std::string(loc + dpsAt, 3).c_str());
    for (int k = 1; k <= dps; ++k) {
      PcAddrRec addr;
      std::memset(&addr, ' ', sizeof addr);
      std::memcpy(addr.VLI, "0662", 4);
      // The call names no postcode, just the address number from 1 up: it refers to the postcode
      // GetMatch returned last. Its addresses therefore have to be read before the next GetMatch.
      const std::int32_t v = GetAddress(&addr, k);
      EXPECT_GE(v, 0) << postcode << " address " << k;
      if (v > 0) results.emplace_back(postcode, r, k);
    }
  }
  // The call that reported the end isn't counted, since break skips the increment.
  if (calls) *calls = n;
  return results;
}

// An unreadable file, malformed text and a top level that isn't an array all give an empty list,
// which the test then reports as a failure.
std::vector<Value> fixtureCases() {
  std::ifstream in(kSeed / "expected_search.json");
  std::stringstream text;
  text << in.rdbuf();
  // The reader views a temporary string that lives until the end of this statement. That is long
  // enough, because the parsed values hold copies.
  auto parsed = jsontest::Reader(text.str()).parse();
  if (!parsed || parsed->kind != Value::Kind::kArray) return {};
  return parsed->array;
}

class SearchFixtureData : public ::testing::Test {
 protected:
  void SetUp() override { QEN_NEED_FIXTURE(kSeed, "expected_search.json", "qenmar.orv", "qenmari.orv"); }
  void TearDown() override { CloseDown(); }
};

// Every field search and WhatIs of the fixture. (Free-text lines, search
// type 0x4, belong to the free-text find and are checked with it.)
TEST_F(SearchFixtureData, ExpectedSearches) {
  const std::vector<Value> cases = fixtureCases();
  ASSERT_FALSE(cases.empty());
  int checked = 0;
  for (const Value& c : cases) {
    const std::string name = c.str("name");
    // Reopened for each case, so no result depends on the cases before it.
    openSeed();
    if (c.str("op") == "whatis") {
      EXPECT_EQ(WhatIs(c.str("text").c_str()), c.num("ret")) << name;
      ++checked;
      continue;
    }
    const std::int64_t type = c.num("type");
    if (type & 0x4) continue;
    PcSearchRec rec = criteriaRecord(c.find("criteria"));
    EXPECT_EQ(InitiateSearch(&rec, static_cast<std::int32_t>(type)), c.num("initiate")) << name;
    const std::vector<Result> got = readResults();
    // An entry of results is an array of postcode, location record and address number. A case
    // without results leaves the set empty, so finding something is then a failure.
    std::set<Result> want;
    if (const Value* rs = c.find("results"))
      for (const Value& r : rs->array)
        want.emplace(r.array.at(0).string, static_cast<int>(r.array.at(1).number),
                     static_cast<int>(r.array.at(2).number));
    EXPECT_EQ(std::set<Result>(got.begin(), got.end()), want) << name;
    // The comparison of sets above ignores order and would hide repeats; comparing the sizes
    // brings repeats to light.
    EXPECT_EQ(got.size(), std::set<Result>(got.begin(), got.end()).size()) << name << ": a result twice";
    ++checked;
  }
  // Guards against a run that passes because nearly all its cases were skipped.
  EXPECT_GT(checked, 40);
}

TEST_F(SearchFixtureData, ShortLocationRecordsGiveTheSameResults) {
  openSeed();
  PcSearchRec rec = criteriaRecord(nullptr);
  std::memcpy(rec.Street, "HIGH", 4);
  ASSERT_GT(InitiateSearch(&rec, 0), 0);
  const std::vector<Result> full = readResults(false);
  // Two empty lists would compare equal, so the full records must have found something first.
  ASSERT_FALSE(full.empty());
  openSeed();
  ASSERT_GT(InitiateSearch(&rec, 0), 0);
  // Compares the lists themselves, so the order must agree as well as the content.
  EXPECT_EQ(readResults(true), full);
}

TEST_F(SearchFixtureData, SearchEnds) {
  openSeed();
  PcLocRec loc;
  std::memset(&loc, ' ', sizeof loc);
  std::memcpy(loc.VLI, "1419", 4);
  // Before any search there is nothing to find.
  EXPECT_EQ(GetMatch(&loc, 0), QEN_ERR_SEARCH_COMPLETE);

  // A criterion that finds nothing.
  PcSearchRec rec = criteriaRecord(nullptr);
  std::memcpy(rec.Town, "XYLOPHONE", 9);
  // A name that isn't found gives an error code, unlike the empty radius below, which is a valid
  // search with 0 sectors. After both, GetMatch reports the end at once.
  EXPECT_EQ(InitiateSearch(&rec, 0), QEN_ERR_NO_MATCH);
  EXPECT_EQ(GetMatch(&loc, 0), QEN_ERR_SEARCH_COMPLETE);

  // A radius that holds no sector: 0 sectors, complete at once.
  rec = criteriaRecord(nullptr);
  std::memcpy(rec.GridE, "90000", 5);
  std::memcpy(rec.GridN, "90000", 5);
  std::memcpy(rec.Distance, "1", 1);
  EXPECT_EQ(InitiateSearch(&rec, 0), 0);
  EXPECT_EQ(GetMatch(&loc, 0), QEN_ERR_SEARCH_COMPLETE);

  // After the end, the end again.
  rec = criteriaRecord(nullptr);
  // A record without criteria is a valid search and does find addresses.
  ASSERT_GT(InitiateSearch(&rec, 0), 0);
  int calls = 0;
  EXPECT_FALSE(readResults(false, &calls).empty());
  EXPECT_LT(calls, 1000);
  EXPECT_EQ(GetMatch(&loc, 0), QEN_ERR_SEARCH_COMPLETE);
  // The end is reported for both values of the second argument, so asking to skip doesn't start
  // the search again.
  EXPECT_EQ(GetMatch(&loc, 1), QEN_ERR_SEARCH_COMPLETE);

  // No record: refused.
  EXPECT_EQ(InitiateSearch(nullptr, 0), QEN_ERR_INVALID_RECORD);
  EXPECT_EQ(GetMatch(nullptr, 0), QEN_ERR_INVALID_RECORD);
}

TEST_F(SearchFixtureData, SkippingASectorMovesToTheNext) {
  openSeed();
  PcSearchRec rec = criteriaRecord(nullptr);
  const std::int32_t sectors = InitiateSearch(&rec, 0);
  ASSERT_GT(sectors, 1);
  PcLocRec loc;
  std::memset(&loc, ' ', sizeof loc);
  std::memcpy(loc.VLI, "1419", 4);
  // One postcode from each sector: skipping leaves the rest of the sector.
  std::vector<std::string> sectorsSeen;
  for (int n = 0; n < 1000; ++n) {
    // 1 asks to leave the current sector. Until a first postcode has been found there is no sector
    // to leave, so 0 is passed.
    const std::int32_t r = GetMatch(&loc, sectorsSeen.empty() ? 0 : 1);
    if (r == QEN_ERR_SEARCH_COMPLETE) break;
    ASSERT_GE(r, 0);
    if (r == 0) continue;
    // The sector: the outward code and the sector digit.
    const std::string postcode(loc.Postcode, 8);
    // For "M77 5PS" the space is at 3, so five characters are kept: "M77 5".
    sectorsSeen.push_back(postcode.substr(0, postcode.find(' ') + 2));
  }
  // InitiateSearch returned the number of sectors, and one postcode came from each. The check
  // after this one makes sure that no sector was counted twice.
  EXPECT_EQ(static_cast<std::int32_t>(sectorsSeen.size()), sectors);
  EXPECT_EQ(std::set<std::string>(sectorsSeen.begin(), sectorsSeen.end()).size(), sectorsSeen.size());
}

TEST_F(SearchFixtureData, TheSameNameFoundUnderSeveralKinds) {
  openSeed();
  // The same text is searched once for all the kinds of field it may be.
  const std::int32_t church = WhatIs("CHURCH");
  // The answer is a mask with the bits of the match rules: 0x1 for an organisation and 0x8 for a
  // street. Both must be set, so the lookup can't stop at the first kind that fits.
  EXPECT_NE(church & 0x1, 0);
  EXPECT_NE(church & 0x8, 0);
  EXPECT_EQ(WhatIs(""), 0);
  EXPECT_EQ(WhatIs(nullptr), 0);
}

// Odd criteria in every field and every search type: results or return
// codes, never a crash or a write past a record.
TEST_F(SearchFixtureData, OddCriteria) {
  // Wildcards on their own, broken and half-open ranges, bare punctuation, bytes outside ASCII and
  // numbers too long for their fields stand among ordinary names.
  const char* const words[] = {"HIGH",
                               "12",
                               "12A",
                               "12-14",
                               "12A -14",
                               "4/6",
                               "*",
                               "+",
                               "$",
                               "^",
                               "*ADWAY*",
                               "+MILL",
                               "BFPO 1",
                               "BFPO",
                               "THE",
                               "FLAT 2",
                               "2ND FLOOR",
                               "'",
                               "\"\"",
                               "(",
                               "ZZZZZZZZZZ",
                               "0",
                               "02890",
                               "FB3",
                               "M77 5PS",
                               "9",
                               "-",
                               "/",
                               ",",
                               "ST",
                               "A",
                               "125 BUSINESS PARK",
                               "\x7F\xFF",
                               "2019-",
                               "*-*",
                               "201902-2019",
                               "99999999999999"};
  // A fixed start value makes the rounds the same in each run, so the round number in a failure
  // message is enough to find the record again. Adding or removing a call of next() changes the
  // records that follow.
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  constexpr std::size_t kWords = sizeof words / sizeof words[0];
  for (int round = 0; round < 300; ++round) {
    openSeed();
    PcSearchRec rec;
    std::memset(&rec, ' ', sizeof rec);
    std::memcpy(rec.VLI, "0546", 4);
    char* p = reinterpret_cast<char*>(&rec) + 4;
    for (const SearchField& f : kSearchFields) {
      if (next() % 3 == 0) {
        std::string v;
        // Joins one to three words, each followed by a space. In a narrow field such as GridE the
        // copy below cuts them off, possibly in the middle of a word.
        for (unsigned k = next() % 3 + 1; k > 0; --k) (v += words[next() % kWords]) += ' ';
        std::memcpy(p, v.data(), std::min(v.size(), f.width));
      }
      p += f.width;
    }
    // The remainder modulo 4 covers the two lowest bits, and 0x8 and 0x10 come in separately. Bit
    // 0x4, the free-text search, can't occur.
    const std::int32_t type =
        static_cast<std::int32_t>(next() % 4) | (next() % 2 ? 0x8 : 0) | (next() % 2 ? 0x10 : 0);
    const std::int32_t r = InitiateSearch(&rec, type);
    EXPECT_GE(r, -5) << round;
    int calls = 0;
    // Results are read whatever InitiateSearch returned: after a refused search too, GetMatch must
    // come to an end.
    readResults(next() % 2 == 0, &calls);
    EXPECT_LT(calls, 100000) << round;
  }
}

}  // namespace
}  // namespace qen
