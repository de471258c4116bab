// Grid references of a location record in metres.
#include "app/record_fields.h"

#include <gtest/gtest.h>

namespace {

using qen::app::BlankLocation;
using qen::app::GridEastMetres;
using qen::app::GridNorthMetres;
using qen::app::Put;

// The sixth digit is appended to the tens, and a blank one counts as 0. The letters stand for Z
// 10, U 11 and P 12, so "P0123" with '4' reads 12, 0123, 4 and gives 1201234.
TEST(GridMetres, TensOfMetresWithTheSixthDigit) {
  const struct {
    const char* tens;
    char sixth;
    std::optional<std::int64_t> metres;
  } cases[] = {
      {"40839", '2', 408392},  {"40839", ' ', 408390},
      {"00123", '9', 1239},    {"P0123", '4', 1201234},  // beyond 999,999 m the first two digits are a letter
      {"U0123", '4', 1101234}, {"Z0123", '0', 1001230},
      {"", '1', std::nullopt}, {"4x839", '2', std::nullopt},
  };
  for (const auto& c : cases) {
    PcLocRec loc = BlankLocation();
    Put(loc.GridN, c.tens);
    loc.GridN6thDigit[0] = c.sixth;
    EXPECT_EQ(GridNorthMetres(loc), c.metres) << c.tens << c.sixth;
  }
  // The easting has its own pair of fields, checked once with a plain value.
  PcLocRec loc = BlankLocation();
  Put(loc.GridE, "39199");
  loc.GridE6thDigit[0] = '0';
  EXPECT_EQ(GridEastMetres(loc), 391990);
}

}  // namespace
