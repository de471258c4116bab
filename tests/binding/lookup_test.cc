// Lookups and the walk over their results on data folders built from the
// bundled sample source, through the engine's exported entry points.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "binding/accessors.h"
#include "binding/binding_state.h"
#include "binding/lookup.h"
#include "binding_util.h"
#include "qen/qen.h"
#include "runtime/engine_state.h"

namespace qen {
namespace {

namespace fs = std::filesystem;

// When the lookup fails at once, keys is empty and first and last hold the same code.
struct Walk {
  std::int32_t first = 0;
  std::vector<std::string> keys;  // every result, in order
  std::int32_t last = 0;          // the code that ended the walk
};

// addressGetFirst(flags) on the lookup text, then addressGetNext to the end.
Walk WalkLookup(BindingState& s, std::string_view text, std::int32_t flags) {
  clear(s);
  setSearchLookup(s, text);
  Walk w;
  std::int32_t rc = w.first = addressGetFirst(s, flags);
  // kSearchUnderWay means that a step brought no result but the search goes on, so no key is taken
  // for it. The guard stops a walk that does not end after 10000 steps, which then shows up as a
  // wrong last code instead of a hanging test.
  for (int guard = 0; guard < 10000 && (rc == QEN_OK || rc == kSearchUnderWay); ++guard) {
    if (rc == QEN_OK) w.keys.emplace_back(getRecordKey(s).view());
    rc = addressGetNext(s);
  }
  w.last = rc;
  return w;
}

// A number is location record * 1000 + address: "B1 7XN" with 2003 gives "B1 7XN2003", address 3
// of location record 2.
std::vector<std::string> Keys(std::string_view postcode, std::initializer_list<int> numbers) {
  std::vector<std::string> out;
  for (int n : numbers) out.push_back(std::string(postcode) + std::to_string(n));
  return out;
}

class Lookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data folder is set for the process, not for one state, so each test of this fixture
    // starts again from the sample data and a fresh state.
    testing::UseData(testing::SampleData());
    s_ = testing::NewState();
  }
  std::unique_ptr<BindingState> s_;
};

// ---- Postcode lookups -----------------------------------------------------------

TEST_F(Lookup, WalksEveryAddressOfEveryLocationRecordThenEnds) {
  // B1 7XN: two location records of 2 and 3 addresses.
  const Walk w = WalkLookup(*s_, "B1 7XN", kLookupPostcode);
  EXPECT_EQ(w.first, 0);
  EXPECT_EQ(w.keys, Keys("B1 7XN", {1001, 1002, 2001, 2002, 2003}));
  EXPECT_EQ(w.last, QEN_ERR_SEARCH_COMPLETE);
  // The end is lasting: a further step gives the same code and does not start the walk again.
  EXPECT_EQ(addressGetNext(*s_), QEN_ERR_SEARCH_COMPLETE);
  EXPECT_EQ(s_->searchMode, kSearchModePostcode);
}

TEST_F(Lookup, TheResultIsInTheRecordsAndTheFormattedLines) {
  setSearchLookup(*s_, "b1 7xn");
  ASSERT_EQ(addressGetFirst(*s_, kLookupPostcode), 0);
  ASSERT_EQ(addressGetNext(*s_), 0);
  ASSERT_EQ(addressGetNext(*s_), 0);  // location record 2, address 1
  // Location record 1 has two addresses, so the third result crosses into record 2. There
  // curAddress starts again at 1, and maxAddress becomes that record's count.
  EXPECT_EQ(s_->curLoc, 2);
  EXPECT_EQ(s_->curAddress, 1);
  EXPECT_EQ(s_->maxAddress, 3);
  EXPECT_EQ(getPostcode(*s_).view(), "B1 7XN");
  // The PAF getters give the parts as the record holds them, while getStreet and its like give
  // formatted lines: the number "9" stands by itself here and becomes part of "9 South Crescent"
  // below.
  EXPECT_EQ(getPAFNumber(*s_).view(), "9");
  EXPECT_EQ(getPAFOrganisation(*s_).view(), "Alpha Garage");
  EXPECT_EQ(getUDPRN(*s_).view(), "10000332");
  EXPECT_EQ(getOrganisation(*s_).view(), "Alpha Garage");
  EXPECT_EQ(getProperty(*s_).view(), "");
  EXPECT_EQ(getStreet(*s_).view(), "9 South Crescent");
  EXPECT_EQ(getLocality(*s_).view(), "Westfield");
  EXPECT_EQ(getTown(*s_).view(), "Birmingham");
  EXPECT_EQ(getGridE(*s_).view(), "408795");
  EXPECT_EQ(getGridN(*s_).view(), "288370");
  EXPECT_EQ(getCountyPostal(*s_).view(), "");  // the county is not postal here
  EXPECT_EQ(getCountyOptional(*s_).view(), "West Midlands");
  EXPECT_EQ(getCountyAbbreviatedOptional(*s_).view(), "W Midlands");
  EXPECT_EQ(getPostcodeFrom(*s_).view(), "");
  // The list line, byte for byte.
  EXPECT_EQ(getAddressList(*s_).view(),
            "B1 7XN      \tAlpha Garage, 9 South Crescent, Westfield, BIRMINGHAM");
}

TEST_F(Lookup, NorthingsOfAThousandKilometresComeBackInDigits) {
  setSearchLookup(*s_, "ZE1 8DA");
  ASSERT_EQ(addressGetFirst(*s_, kLookupPostcode), 0);
  // Seven digits, one more than the easting needs. A field or format made for six would lose a
  // digit here.
  EXPECT_EQ(getGridN(*s_).view(), "1143579");
  EXPECT_EQ(getGridE(*s_).view(), "450549");
  EXPECT_EQ(getCountyAbbreviatedPostal(*s_).view(), "Shetland");  // no abbreviation
}

TEST_F(Lookup, FailuresReturnTheEngineCodesAndEmptyLines) {
  // The flags decide how a comma is read. With kLookupPostcode the whole text must be a postcode,
  // so "SMITH, AB10 2LN" is invalid. With kLookupPostcodeFilter the same text is split, the
  // postcode is found, and the code is "no match" because no address passes SMITH.
  const struct {
    std::string_view text;
    std::int32_t flags, code;
  } cases[] = {
      {"", kLookupPostcode, QEN_ERR_INVALID_POSTCODE},
      {"XYZ", kLookupPostcode, QEN_ERR_INVALID_POSTCODE},
      {"AB10 2XX", kLookupPostcode, QEN_ERR_NO_MATCH},  // valid, not in the data, no change
      {"ZZ99 9ZZ", kLookupPostcode, QEN_ERR_NO_MATCH},
      {"SMITH, AB10 2LN", kLookupPostcode, QEN_ERR_INVALID_POSTCODE},  // flags 1: no filter
      {"SMITH, AB10 2LN", kLookupPostcodeFilter, QEN_ERR_NO_MATCH},
      {"O=PINNACLE, 12345", kLookupPostcodeFilter, QEN_ERR_INVALID_POSTCODE},
  };
  for (const auto& c : cases) {
    // A lookup that succeeds comes first, so that the lines hold text for the failing one to
    // empty. Without it the checks for empty lines would pass on a fresh state too.
    setSearchLookup(*s_, "AB10 2LN");
    ASSERT_EQ(addressGetFirst(*s_, kLookupPostcode), 0);
    ASSERT_NE(getStreet(*s_).view(), "");
    setSearchLookup(*s_, c.text);
    EXPECT_EQ(addressGetFirst(*s_, c.flags), c.code) << c.text;
    EXPECT_EQ(getOrganisation(*s_).view(), "") << c.text;
    EXPECT_EQ(getStreet(*s_).view(), "") << c.text;
    EXPECT_EQ(getPostcodeFrom(*s_).view(), "") << c.text;
    // Nothing to walk after a failed lookup.
    EXPECT_LT(addressGetNext(*s_), 0) << c.text;
  }
}

// ---- Filters ---------------------------------------------------------------------

TEST_F(Lookup, FiltersKeepTheAddressesTheyNameInEitherOrder) {
  // AB10 2LN: 1 No 3 Kestrel Trading Co, 2 No 5 Beacon Dental Practice, 3 No 7,
  // 4 No 9, 5-7 Flats 1-3 St Georges Court, 8-11 Nos 11-17 (17 Pinnacle Partners).
  const struct {
    std::string_view text;
    // A number filter is compared with house and flat numbers, not with the position in the
    // postcode: "7" gives address 3, which is No 7, and "2" gives address 6, which is Flat 2. A
    // range includes both ends, so "5-9" gives Nos 5, 7 and 9, addresses 2 to 4.
    std::vector<int> numbers;  // location * 1000 + address of each result
    // The letter before the equals sign, or 0 without one. It is stored as typed even when it is
    // unknown, and case counts: 'P' finds No 7, while 'p' keeps nothing.
    char directive;
  } cases[] = {
      {"7, AB10 2LN", {1003}, 0},
      {"AB10 2LN, 7", {1003}, 0},  // the parts swapped
      {"ab10 2ln,7", {1003}, 0},
      {"5-9, AB10 2LN", {1002, 1003, 1004}, 0},
      {"3-7, AB10 2LN", {1001, 1002, 1003}, 0},
      {"FLAT 2, AB10 2LN", {1006}, 0},
      {"2, AB10 2LN", {1006}, 0},
      {"ST GEORGES COURT, AB10 2LN", {1005, 1006, 1007}, 0},
      {"AB10 2LN, ST GEORGES COURT", {1005, 1006, 1007}, 0},
      {"KESTREL, AB10 2LN", {1001}, 0},
      {"O=PINNACLE, AB10 2LN", {1011}, 'O'},
      {"AB10 2LN, O=PINNACLE", {1011}, 'O'},  // swapped, then the directive is read
      {"P=7, AB10 2LN", {1003}, 'P'},
      {"P=PINNACLE, AB10 2LN", {}, 'P'},
      {"O=7, AB10 2LN", {}, 'O'},
      {"X=7, AB10 2LN", {}, 'X'},  // an unknown directive keeps nothing
      {"p=7, AB10 2LN", {}, 'p'},
      {"SMITH, AB10 2LN", {}, 0},
      {", AB10 2LN", {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011}, 0},
      {"AB10 2LN,", {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011}, 0},
  };
  for (const auto& c : cases) {
    const Walk w = WalkLookup(*s_, c.text, kLookupPostcodeFilter);
    std::vector<std::string> expected;
    for (int n : c.numbers) expected.push_back("AB10 2LN" + std::to_string(n));
    EXPECT_EQ(w.keys, expected) << c.text;
    // An empty list means that the lookup itself must fail; otherwise the first match must be
    // current as soon as addressGetFirst returns, however many addresses were passed over before
    // it.
    if (c.numbers.empty()) {
      EXPECT_EQ(w.first, QEN_ERR_NO_MATCH) << c.text;
    } else {
      EXPECT_EQ(w.first, 0) << c.text;
      // After the postcode's last address the walk ends (-6); before it, the
      // filter passes no further address (-2).
      EXPECT_EQ(w.last, c.numbers.back() == 1011 ? QEN_ERR_SEARCH_COMPLETE : QEN_ERR_NO_MATCH) << c.text;
    }
    // Read after the whole walk, so this also shows that addressGetNext leaves the directive in
    // place.
    EXPECT_EQ(s_->directive, c.directive) << c.text;
  }
}

TEST_F(Lookup, AFilterKeepsItsDirectiveEqualsSign) {
  setSearchLookup(*s_, "O=PINNACLE, AB10 2LN");
  ASSERT_EQ(addressGetFirst(*s_, kLookupPostcodeFilter), 0);
  EXPECT_EQ(s_->directive, 'O');
  // Just the letter is taken off the front, so the stored filter begins with the equals sign.
  EXPECT_STREQ(s_->filterStr, "=PINNACLE");
  setSearchLookup(*s_, "  kestrel  ,  AB10 2LN  ");
  ASSERT_EQ(addressGetFirst(*s_, kLookupPostcodeFilter), 0);
  // The 'O' of the lookup before must not carry over. The blanks around both parts are dropped,
  // and the filter keeps the case it was typed in.
  EXPECT_EQ(s_->directive, 0);
  EXPECT_STREQ(s_->filterStr, "kestrel");
}

TEST_F(Lookup, AFilterWalksOnAcrossLocationRecords) {
  // B1 7XN: No 5 and 7 in record 1, Nos 9 to 13 in record 2.
  Walk w = WalkLookup(*s_, "11, B1 7XN", kLookupPostcodeFilter);
  // No 11 is the second of Nos 9, 11 and 13, hence 2002. Nothing in record 1 passes, so
  // addressGetFirst has to go on to record 2 before it answers.
  EXPECT_EQ(w.keys, Keys("B1 7XN", {2002}));
  w = WalkLookup(*s_, "7-11, B1 7XN", kLookupPostcodeFilter);
  // Nos 7, 9 and 11: the last address of record 1 and the first two of record 2. No 13 is left
  // over and fails the filter, so the walk ends with "no match" and not with "complete".
  EXPECT_EQ(w.keys, Keys("B1 7XN", {1002, 2001, 2002}));
  EXPECT_EQ(w.last, QEN_ERR_NO_MATCH);
}

// ---- Terminated postcodes ---------------------------------------------------------

TEST_F(Lookup, ATerminatedPostcodeIsFollowedToItsReplacement) {
  const struct {
    std::string_view text;
    std::int32_t flags;
    // from is compared with its padding to eight characters, so "b17zy" must come back as "B1 7ZY"
    // and two blanks. The replacement comes back without padding.
    std::string_view from, postcode;
    // Empty for a lookup without a filter, where the first key alone is checked. With a filter,
    // the walk must give exactly these addresses.
    std::vector<int> numbers;
  } cases[] = {
      {"AB10 2ZZ", kLookupPostcode, "AB10 2ZZ", "AB10 2DA", {}},
      {"b17zy", kLookupPostcode, "B1 7ZY  ", "B1 7BJ", {}},  // normalised, as stored
      {"CF10 7ZZ", kLookupPostcode, "CF10 7ZZ", "CF10 7DP", {}},
      {"11, AB10 2ZZ", kLookupPostcodeFilter, "AB10 2ZZ", "AB10 2DA", {1001}},
      {"AB10 2ZZ, 11", kLookupPostcodeFilter, "AB10 2ZZ", "AB10 2DA", {1001}},
      {"17, b1 7zy", kLookupPostcodeFilter, "B1 7ZY  ", "B1 7BJ", {1002}},
  };
  for (const auto& c : cases) {
    const Walk w = WalkLookup(*s_, c.text, c.flags);
    ASSERT_EQ(w.first, 0) << c.text;
    // keys[0] is read below, so an empty list has to stop the test here.
    ASSERT_FALSE(w.keys.empty()) << c.text;
    if (c.numbers.empty()) {
      EXPECT_EQ(w.keys[0], std::string(c.postcode) + "1001") << c.text;
    } else {
      std::vector<std::string> expected;
      // The filter applies to the addresses of the replacement: "17, b1 7zy" gives address 2 of B1
      // 7BJ.
      for (int n : c.numbers) expected.push_back(std::string(c.postcode) + std::to_string(n));
      EXPECT_EQ(w.keys, expected) << c.text;
    }
    EXPECT_EQ(getPostcodeFrom(*s_).view(), c.from) << c.text;
    EXPECT_EQ(getPostcode(*s_).view(), c.postcode) << c.text;
  }
}

TEST_F(Lookup, TheChangesFileFollowsTheDataFolder) {
  // Gives the postcode found in place of the terminated one, or the code as text when the lookup
  // fails. setDataPath gets no state, so s_ has to take up the new folder at its next lookup.
  const auto replacement = [&](const std::string& folder) {
    EXPECT_TRUE(setDataPath(folder));
    const Walk w = WalkLookup(*s_, "AB10 2ZZ", kLookupPostcode);
    return w.first == 0 ? std::string(getPostcode(*s_).view()) : std::to_string(w.first);
  };
  EXPECT_EQ(replacement(testing::SampleData()), "AB10 2DA");
  EXPECT_EQ(replacement(testing::OtherChangesData()), "B1 7XN");
  // Without a changes file the postcode is simply not found.
  EXPECT_EQ(replacement(testing::NoChangesData()), "-2");
  // Going back shows that neither the other folder's replacements nor the missing file are
  // remembered.
  EXPECT_EQ(replacement(testing::SampleData()), "AB10 2DA");

  // A changes file replaced in place (as a data update does) is read again.
  const fs::path folder = testing::ScratchFolder("replaced_changes");
  for (const auto& e : fs::directory_iterator(testing::SampleData()))
    fs::copy_file(e.path(), folder / e.path().filename());
  EXPECT_EQ(replacement(folder.string()), "AB10 2DA");
  // Only the changes file is replaced, and the path stays the same, so comparing folder names
  // would not be enough to notice the new content.
  fs::copy_file(fs::path(testing::OtherChangesData()) / "changes.orv", folder / "changes.orv",
                fs::copy_options::overwrite_existing);
  struct stat st {};
  ASSERT_EQ(::stat((folder / "changes.orv").c_str(), &st), 0);
  EXPECT_EQ(replacement(folder.string()), "B1 7XN");
  // The folder outlives this test, so the sample data is put back.
  setDataPath(testing::SampleData());
}

// ---- Record keys -----------------------------------------------------------------

TEST_F(Lookup, RecordKeysLeadBackToTheirResult) {
  clear(*s_);
  setSearchLookup(*s_, "B1 7XN");
  ASSERT_EQ(addressGetFirst(*s_, kLookupPostcode), 0);
  std::vector<std::pair<std::string, std::string>> seen;  // key, list line
  // The assertion above has found the first result, so rc may start at 0 and the body runs before
  // the first step.
  for (std::int32_t rc = 0; rc == 0; rc = addressGetNext(*s_))
    seen.emplace_back(getRecordKey(*s_).view(), getAddressList(*s_).view());
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[4].first, "B1 7XN2003");
  for (const auto& [key, line] : seen) {
    // A new state for each key: nothing left by the walk can help, so the key alone must lead to
    // the same line.
    auto other = testing::NewState();
    ASSERT_EQ(jumpToRecord(*other, key), 0) << key;
    EXPECT_EQ(getAddressList(*other).view(), line) << key;
  }
}

TEST_F(Lookup, JumpToRecordLeavesTheWalkAsItWas) {
  setSearchLookup(*s_, "B1 7XN");
  ASSERT_EQ(addressGetFirst(*s_, kLookupPostcode), 0);
  ASSERT_EQ(jumpToRecord(*s_, "AB10 2LN1011"), 0);
  EXPECT_EQ(getPAFOrganisation(*s_).view(), "Pinnacle Partners");
  EXPECT_EQ(getStreet(*s_).view(), "17 Maple Lane");
  // The jump fills the record and the lines but leaves the counters where the lookup on B1 7XN put
  // them: address 1 of 2 in location record 1.
  EXPECT_EQ(s_->curLoc, 1);
  EXPECT_EQ(s_->curAddress, 1);
  EXPECT_EQ(s_->maxAddress, 2);
  EXPECT_EQ(s_->searchMode, kSearchModePostcode);
  // The walk's counters go on while the engine's postcode is the one jumped to.
  ASSERT_EQ(addressGetNext(*s_), 0);
  // The step raises the old counter from 1 to 2 but reads from the postcode jumped to. The result
  // is therefore address 2 of AB10 2LN, not of B1 7XN.
  EXPECT_EQ(getRecordKey(*s_).view(), "AB10 2LN1002");
}

TEST_F(Lookup, MalformedOrUnknownKeysAreRefused) {
  // Some keys do not parse, for want of a postcode or digits or because of a trailing blank.
  // Others parse but name nothing: B1 7XN has no record 3, record 1 has no address 9, and location
  // records count from 1, so 0001 is refused.
  const std::string_view keys[] = {
      "",
      "1001",
      "B1 7",
      "B1 7XN",
      "B1 7XN100",  // too few digits
      "B1 7XN1009",
      "B1 7XN3001",
      "B1 7XN0001",
      "ZZ99 9ZZ1001",
      "XYZ1001",
      "B1 7XN1001 ",
      "LONGERTHAN8CHARS1001",
      "B1 7XN99999999999",
  };
  for (std::string_view key : keys) {
    // A fresh lookup before each key fills the lines, so that the refusal has something to empty.
    setSearchLookup(*s_, "B1 7XN");
    ASSERT_EQ(addressGetFirst(*s_, kLookupPostcode), 0);
    EXPECT_EQ(jumpToRecord(*s_, key), QEN_ERR_INVALID_RECORD) << key;
    EXPECT_EQ(getStreet(*s_).view(), "") << key;  // the lines are emptied
  }
  EXPECT_EQ(jumpToRecord(*s_, std::string(300, '1')), QEN_ERR_INVALID_RECORD);
  // The zeros would not change the value, yet a run of digits this long is refused.
  EXPECT_EQ(jumpToRecord(*s_, "B1 7XN" + std::string(300, '0') + "1001"), QEN_ERR_INVALID_RECORD);
  // Leading zeros beyond four digits still read.
  EXPECT_EQ(jumpToRecord(*s_, "B1 7XN002003"), 0);
  EXPECT_EQ(getPAFNumber(*s_).view(), "13");
}

// The last three digits are the address and those before them the location record: 123456 gives
// 123 and 456, and 10001 gives 10 and 1. Four digits are the least; nine still pass and ten do
// not. Parsing looks at the form alone, so location 0 is accepted here although jumpToRecord
// refuses it.
TEST(RecordKeyParse, TheNumberIsTheRunOfDigitsAfterTheInwardCode) {
  const struct {
    std::string_view key;
    bool ok;
    std::string_view postcode;
    std::int32_t location, address;
  } cases[] = {
      {"AB1 2CD1005", true, "AB1 2CD", 1, 5},
      {"B1 7XN0999", true, "B1 7XN", 0, 999},
      {"EC1A 1BB9999", true, "EC1A 1BB", 9, 999},
      {"B1 7XN10001", true, "B1 7XN", 10, 1},
      {"B1 7XN123456", true, "B1 7XN", 123, 456},
      {"EC1A 1BB999999999", true, "EC1A 1BB", 999999, 999},
      {"EC1A 1BB1000000000", false, "", 0, 0},
      {"B1 7XN123", false, "", 0, 0},
      {"123456", false, "", 0, 0},
      {"EC1A  1BB1001", false, "", 0, 0},  // 9 characters before the digits
  };
  for (const auto& c : cases) {
    RecordKey k;
    EXPECT_EQ(parseRecordKey(c.key, k), c.ok) << c.key;
    // For a refused key the other columns mean nothing.
    if (!c.ok) continue;
    EXPECT_EQ(std::string_view(k.postcode), c.postcode) << c.key;
    EXPECT_EQ(k.location, c.location) << c.key;
    EXPECT_EQ(k.address, c.address) << c.key;
  }
}

TEST(RecordKeys, LocationRecordsFromTenOnLeadBackToTheirRecord) {
  testing::UseData(testing::ManyLocationsData());
  auto s = testing::NewState();
  setSearchLookup(*s, "B1 7XN");
  ASSERT_EQ(addressGetFirst(*s, kLookupPostcode), 0);
  std::vector<std::pair<std::string, PcAddrRec>> results;
  for (std::int32_t rc = 0; rc == 0; rc = addressGetNext(*s))
    results.emplace_back(getRecordKey(*s).view(), s->internalAddrRec);
  ASSERT_EQ(results.size(), 17u);
  // From location record 10 on, the key has five digits after the postcode. Records 10 to 14 have
  // one address each here, so the last five results run from 10001 to 14001.
  EXPECT_EQ(results[12].first, "B1 7XN10001");
  EXPECT_EQ(results[16].first, "B1 7XN14001");
  for (const auto& [key, addr] : results) {
    auto other = testing::NewState();
    ASSERT_EQ(jumpToRecord(*other, key), 0) << key;
    // Compares the whole address record byte for byte, so a difference that the formatted lines do
    // not show counts too.
    EXPECT_EQ(std::memcmp(&other->internalAddrRec, &addr, sizeof addr), 0) << key;
  }
  auto other = testing::NewState();
  ASSERT_EQ(jumpToRecord(*other, "B1 7XN12001"), 0);
  EXPECT_EQ(getPAFStreet(*other).view(), "Road Number 10");
  EXPECT_EQ(getStreet(*other).view(), "110 Road Number 10");
  // Record 14 is the last one, so 15 is refused although the key is well formed.
  EXPECT_EQ(jumpToRecord(*other, "B1 7XN15001"), QEN_ERR_INVALID_RECORD);
  // This test has no fixture to set the folder, so it puts the sample data back itself.
  testing::UseData(testing::SampleData());
}

// ---- Long and hostile input ---------------------------------------------------------

TEST_F(Lookup, LongTextsAreCutAtTheirBuffers) {
  const std::string longPart(1000, 'A');
  // An overlong filter beside a good postcode is just a filter that nothing passes, hence "no
  // match"; two overlong parts leave no postcode at all. In "AB10 2LN" with 2000 blanks the first
  // eight characters are the whole postcode, so cutting the rest loses nothing.
  const struct {
    std::string text;
    std::int32_t flags, code;
  } cases[] = {
      {std::string(5000, 'x'), kLookupPostcode, QEN_ERR_INVALID_POSTCODE},
      {longPart + ", " + longPart, kLookupPostcodeFilter, QEN_ERR_INVALID_POSTCODE},
      {longPart + ", AB10 2LN", kLookupPostcodeFilter, QEN_ERR_NO_MATCH},
      {"AB10 2LN, " + longPart, kLookupPostcodeFilter, QEN_ERR_NO_MATCH},
      {"AB10 2LN" + std::string(2000, ' '), kLookupPostcode, 0},  // the field holds 8 characters
      {std::string(1500, ',') + "AB10 2LN", kLookupPostcodeFilter, QEN_ERR_INVALID_POSTCODE},
  };
  for (const auto& c : cases) {
    const Walk w = WalkLookup(*s_, c.text, c.flags);
    // Prints the length, since the texts run to thousands of characters.
    EXPECT_EQ(w.first, c.code) << c.text.size();
    EXPECT_LE(std::strlen(s_->filterStr), kMaxLookupPart);
  }
}

// ---- UDPRN lookups and searches ---------------------------------------------------------

TEST_F(Lookup, AUdprnLookupHasOneResult) {
  clear(*s_);
  setSearchUDPRN(*s_, "10000332");
  const std::int32_t rc = addressGetFirst(*s_, kLookupSearch);
  ASSERT_EQ(rc, 0);
  // The flags are the same as for the field search below; the UDPRN field being filled in is what
  // leads to this mode.
  EXPECT_EQ(s_->searchMode, kSearchModeUdprn);
  EXPECT_EQ(getUDPRN(*s_).view(), "10000332");
  EXPECT_EQ(getRecordKey(*s_).view(), "B1 7XN2001");
  EXPECT_EQ(getStreet(*s_).view(), "9 South Crescent");
  EXPECT_EQ(addressGetNext(*s_), QEN_ERR_SEARCH_COMPLETE);
  setSearchUDPRN(*s_, "99999999");
  EXPECT_EQ(addressGetFirst(*s_, kLookupSearch), QEN_ERR_NO_MATCH);
}

TEST_F(Lookup, AFieldSearchWalksItsMatches) {
  clear(*s_);
  // With both ends of the range on one postcode, the search must give the same keys in the same
  // order as a postcode lookup on it.
  setSearchPostcodeFrom(*s_, "B1 7XN");
  setSearchPostcodeTo(*s_, "B1 7XN");
  Walk w;
  std::int32_t rc = w.first = addressGetFirst(*s_, kLookupSearch);
  for (int guard = 0; guard < 10000 && (rc == QEN_OK || rc == kSearchUnderWay); ++guard) {
    if (rc == QEN_OK) w.keys.emplace_back(getRecordKey(*s_).view());
    rc = addressGetNext(*s_);
  }
  EXPECT_EQ(s_->searchMode, kSearchModeSearch);
  EXPECT_EQ(w.keys, Keys("B1 7XN", {1001, 1002, 2001, 2002, 2003}));
  EXPECT_EQ(rc, QEN_ERR_SEARCH_COMPLETE);
}

TEST_F(Lookup, ASearchWhoseFirstSectorHoldsNoMatchIsUnderWay) {
  // The range starts after the last postcode of sector AB10 2.
  clear(*s_);
  setSearchPostcodeFrom(*s_, "AB10 2ZZ");
  setSearchPostcodeTo(*s_, "B1 7BJ");
  std::int32_t rc = addressGetFirst(*s_, kLookupSearch);
  ASSERT_EQ(rc, kSearchUnderWay);
  // Address 1 of 0: no address is current, and the next step has to go on searching.
  EXPECT_EQ(s_->curAddress, 1);
  EXPECT_EQ(s_->maxAddress, 0);
  std::vector<std::string> keys;
  int underWay = 0;
  for (rc = addressGetNext(*s_); rc == QEN_OK || rc == kSearchUnderWay; rc = addressGetNext(*s_)) {
    if (rc == QEN_OK) keys.emplace_back(getRecordKey(*s_).view());
    // The comparison adds 0 or 1. The limit below stops the test if the search stays under way
    // without end.
    underWay += rc == kSearchUnderWay;
    ASSERT_LT(underWay, 100);
  }
  EXPECT_EQ(keys, Keys("B1 7BJ", {1001, 1002, 1003, 1004}));
  EXPECT_EQ(rc, QEN_ERR_SEARCH_COMPLETE);  // later steps do not turn the end into -2
}

TEST_F(Lookup, AFreeTextSearchReportsTheReplacedPostcode) {
  // The same text as in the postcode lookups, now under the search flags: the replacement is still
  // followed and the old postcode reported, but the mode is that of a search.
  const Walk w = WalkLookup(*s_, "AB10 2ZZ", kLookupSearch);
  ASSERT_FALSE(w.keys.empty());
  EXPECT_EQ(w.keys[0], "AB10 2DA1001");
  EXPECT_EQ(getPostcodeFrom(*s_).view(), "AB10 2ZZ");
  EXPECT_EQ(s_->searchMode, kSearchModeSearch);
}

}  // namespace
}  // namespace qen
