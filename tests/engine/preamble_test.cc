#include "engine/preamble.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "runtime/engine_state.h"

namespace qen {
namespace {

TEST(Flags, RecordNumberFlagsAreTakenOff) {
  auto dst = std::make_unique<OpenedRecord>();
  dst->addressRecordNo = 5;
  std::int32_t recNo = 3 | kFlagAltGrid | kFlagReserved1;
  checkFlags(recNo, *dst);
  EXPECT_EQ(recNo, 3 | kFlagReserved1);
  EXPECT_TRUE(dst->useAlternateGridRefs);
  EXPECT_EQ(dst->addressRecordNo, -1);
  checkFlags(recNo, *dst);
  EXPECT_FALSE(dst->useAlternateGridRefs);

  clearReservedFlags(recNo);
  EXPECT_EQ(recNo, 3);

  // Welsh flag: cleared; without a companion the same data set stays.
  OpenedRecord* work = dst.get();
  std::int32_t welsh = 1 | kFlagWelsh;
  takeWelshFlag(welsh, work);
  EXPECT_EQ(welsh, 1);
  EXPECT_EQ(work, dst.get());
  dst->welsh = std::make_unique<OpenedRecord>();
  welsh = 1 | kFlagWelsh;
  takeWelshFlag(welsh, work);
  EXPECT_EQ(work, dst->welsh.get());
  std::int32_t plain = 1;
  work = dst.get();
  takeWelshFlag(plain, work);
  EXPECT_EQ(work, dst.get());
}

}  // namespace
}  // namespace qen
