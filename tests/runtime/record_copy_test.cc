/*
 * Checks how a record's four-character length prefix is read and how result and search records are
 * copied under a given length. The prefix cases run from tables, while the copy tests first fill
 * the working records by hand. For location results the length call has to come first, since it
 * also supplies the pointer that the copy writes through. Output buffers are filled with '#', so a
 * write past the expected length shows up.
 */
#include "runtime/record_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace qen {
namespace {

struct VliCase {
  const char* prefix;       // first four characters of the record
  int expected;             // data length returned
  bool advances;            // the position moves past the prefix
  const char* rewrittenTo;  // the prefix afterwards
};

// The member pointer picks which length state of the RecordState is tested, so one loop serves all
// three record kinds.
void runVliCases(vliData RecordState::*kind, const VliCase* begin, const VliCase* end) {
  for (const VliCase* c = begin; c != end; ++c) {
    auto dst = std::make_unique<RecordState>();  // each case on a fresh data set
    char record[8];
    std::memcpy(record, c->prefix, 4);
    std::memcpy(record + 4, "DATA", 4);
    char* pos = record;
    EXPECT_EQ(getVli(pos, (*dst).*kind), c->expected) << c->prefix;
    // getVli takes the pointer by reference and may rewrite the prefix in place, so position and
    // text are checked after the call.
    EXPECT_EQ(pos, record + (c->advances ? 4 : 0)) << c->prefix;
    EXPECT_EQ(std::string(record, 4), c->rewrittenTo) << c->prefix;
  }
}

TEST(GetVli, LocationRecordPrefixes) {
  const VliCase cases[] = {
      {"0000", 1415, true, "1419"},                                // the caller learns the full length
      {"1419", 1415, true, "1419"}, {"0287", 283, true, "0287"},   // the short location record
      {"    ", 458, false, "    "},                                // legacy record without a prefix
      {"12a4", 458, false, "12a4"}, {"2000", 1415, true, "1419"},  // longer than served: cut and rewritten
      {"1420", 1415, true, "1419"}, {"0100", 96, true, "0100"},   {"0004", 0, true, "0004"},
      {"0003", 0, true, "0003"},  // shorter than its own prefix: nothing to copy
      {"0001", 0, true, "0001"},
  };
  runVliCases(&RecordState::locVliData, std::begin(cases), std::end(cases));
}

TEST(GetVli, AddressAndSearchRecordPrefixes) {
  // The prefix counts its own four characters: "0662" gives 662 - 4 = 658, and "9999" is cut to
  // that same maximum. Blanks give 252, the same length as "0256".
  const VliCase address[] = {
      {"0000", 658, true, "0662"}, {"0662", 658, true, "0662"}, {"    ", 252, false, "    "},
      {"0256", 252, true, "0256"}, {"9999", 658, true, "0662"},
  };
  runVliCases(&RecordState::addrVliData, std::begin(address), std::end(address));
  // Here a missing prefix gives the maximum, 542; for the other two kinds the fallback is shorter
  // than the maximum.
  const VliCase search[] = {
      {"0000", 542, true, "0546"},
      {"0546", 542, true, "0546"},
      {"xxxx", 542, false, "xxxx"},
      {"0300", 296, true, "0300"},
  };
  runVliCases(&RecordState::searchVliData, std::begin(search), std::end(search));
}

TEST(GetVli, RemembersTheLastPrefix) {
  auto dst = std::make_unique<RecordState>();
  char a[4] = {'0', '2', '8', '7'};
  char* p = a;
  EXPECT_EQ(getVli(p, dst->locVliData), 283);
  EXPECT_EQ(std::string(dst->locVliData.lastVli.data(), 4), "0287");
  EXPECT_EQ(dst->locVliData.lastValue, 283);
  char b[4] = {'2', '0', '0', '0'};
  p = b;
  EXPECT_EQ(getVli(p, dst->locVliData), 1415);
  EXPECT_EQ(std::string(dst->locVliData.lastVli.data(), 4), "1419");  // as it now stands
  // The other kinds keep their initial values.
  EXPECT_EQ(dst->addrVliData.valueIfMissing, 252);
  EXPECT_EQ(dst->searchVliData.maxValue, 542);
}

TEST(CopyResults, FullShortAndLegacyLocationRecords) {
  auto dst = std::make_unique<RecordState>();
  std::memset(&dst->PcLoc, '.', sizeof dst->PcLoc);
  std::memcpy(dst->PcLoc.Postcode, "AB1 2CD ", 8);
  std::memcpy(dst->PcLoc.CountyAbbr, "ABBREVIATION        ", 20);
  std::memcpy(dst->PcLoc.Mailsort, "12345", 5);
  std::memcpy(dst->PcLoc.DeliveryPoints, "017", 3);
  std::memcpy(dst->PcLoc.UserType, "L", 1);
  std::memcpy(dst->PcLoc.CensusLabel, std::string(50, 'Z').data(), 50);
  std::memset(dst->PcLoc.reserved, 'R', sizeof dst->PcLoc.reserved);

  {  // "0000": full record, prefix rewritten
    PcLocRec r;
    std::memset(&r, '#', sizeof r);
    std::memcpy(r.VLI, "0000", 4);
    char* data = nullptr;
    const int n = locationDataLength(&r, data, *dst);
    copyLocationResult(data, n, *dst);
    EXPECT_EQ(std::string(r.VLI, 4), "1419");
    EXPECT_EQ(std::string(r.Postcode, 8), "AB1 2CD ");
    EXPECT_EQ(std::string(r.CensusLabel, 50), std::string(50, 'Z'));
  }
  {  // "0287": the short record gets DeliveryPoints and UserType at 283
    char rec[287 + 16];
    std::memset(rec, '#', sizeof rec);
    std::memcpy(rec, "0287", 4);
    char* data = nullptr;
    // A new state with only PcLoc carried over, so no prefix remembered from the block above takes
    // part.
    auto dst2 = std::make_unique<RecordState>();
    dst2->PcLoc = dst->PcLoc;
    const int n = locationDataLength(reinterpret_cast<PcLocRec*>(rec), data, *dst2);
    ASSERT_EQ(n, 283);
    copyLocationResult(data, n, *dst2);
    const auto& r = *reinterpret_cast<const PcLocBasicRec*>(rec);
    EXPECT_EQ(std::string(r.Postcode, 8), "AB1 2CD ");
    EXPECT_EQ(std::string(r.CountyAbbr, 20), "ABBREVIATION        ");
    // In the 458-character copy below these two fields start at 454, outside the first 283
    // characters, so a straight copy of that length would miss them; they have to be placed
    // separately.
    EXPECT_EQ(std::string(r.DeliveryPoints, 3), "017");
    EXPECT_EQ(std::string(r.UserType, 1), "L");
    EXPECT_EQ(std::string(rec + 287, 16), std::string(16, '#'));  // nothing past the record
  }
  {  // legacy: 458 characters from the first character, no prefix
    char r[470];
    std::memset(r, '#', sizeof r);
    // Four blanks are not a number, which selects the legacy length; the copy then overwrites them
    // with the start of the Postcode.
    std::memset(r, ' ', 4);
    char* data = nullptr;
    auto dst3 = std::make_unique<RecordState>();
    dst3->PcLoc = dst->PcLoc;
    const int n = locationDataLength(reinterpret_cast<PcLocRec*>(r), data, *dst3);
    ASSERT_EQ(n, 458);
    EXPECT_EQ(data, r);
    copyLocationResult(data, n, *dst3);
    EXPECT_EQ(std::string(r, 8), "AB1 2CD ");
    EXPECT_EQ(std::string(r + 454, 4), "017L");  // ends at UserType
    EXPECT_EQ(r[458], '#');
  }
}

TEST(CopyResults, LengthsAreClampedToTheWorkingRecord) {
  auto dst = std::make_unique<RecordState>();
  std::memset(&dst->PcAddr, 'A', sizeof dst->PcAddr);
  char out[700];
  std::memset(out, '#', sizeof out);
  // A negative length copies nothing and leaves the target alone.
  copyAddressResult(out, -20, *dst);
  EXPECT_EQ(out[0], '#');
  // 5000 is cut to 658, so out[657] is the last character written; the 700-character buffer leaves
  // room to see an overrun.
  copyAddressResult(out, 5000, *dst);
  EXPECT_EQ(out[657], 'A');
  EXPECT_EQ(out[658], '#');

  const char input[] = "PCFROM  PCTO    ";
  // 16 is the length of the text without its terminating null.
  copySearchInput(input, 16, *dst);
  EXPECT_EQ(std::string(dst->PcSearch.PcFrom, 8), "PCFROM  ");
  EXPECT_EQ(std::string(dst->PcSearch.Distance, 6), "      ");  // the rest is spaces
  // Unlike the address copy, a negative length still changes the target here: the postcode from
  // the call before is blanked.
  copySearchInput(input, -1, *dst);
  EXPECT_EQ(std::string(dst->PcSearch.PcFrom, 8), "        ");
}

}  // namespace
}  // namespace qen
