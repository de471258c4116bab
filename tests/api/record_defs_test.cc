/*
 * Checks the record description text by its length, its two ends and two joins between records,
 * then checks that Start hands out the same text.
 */
#include "api/record_defs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qen/qen.h"

namespace qen {
namespace {

TEST(RecordDefs, DescribesTheFourRecordsExactly) {
  const std::string defs = RecordDefs();
  EXPECT_EQ(defs.size(), 1280u);
  EXPECT_EQ(defs.rfind("pclocrec{vli,4;postcode,8;depstreet,60;", 0), 0u);
  EXPECT_TRUE(defs.ends_with("gride,6;gridn,6;distance,6;}"));
  EXPECT_NE(defs.find("},pcaddrrec{vli,4;pobox,6;"), std::string::npos);
  EXPECT_NE(defs.find("countyabbr,20;deliverypoints,3;usertype,1;},pcsearchrec{"), std::string::npos);
}

TEST(RecordDefs, StartCopiesTheStringWithItsTerminator) {
  char buf[QEN_RECORDDEFS_LENGTH + 8];
  std::memset(buf, 'x', sizeof buf);
  Start(buf, 0);
  EXPECT_EQ(std::strlen(buf), 1280u);
  EXPECT_EQ(std::string(buf), RecordDefs());
  // The 1280 characters fill indexes 0 to 1279 and the terminator index 1280, so 1281 must keep
  // its filler.
  EXPECT_EQ(buf[1281], 'x');
}

}  // namespace
}  // namespace qen
