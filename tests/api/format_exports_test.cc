// The exported display lines and lookup filter of records (qen/format.h).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formatting/format_record.h"
#include "qen/format.h"

namespace qen {
namespace {

// Fills the field with spaces, then copies the text over its start without a terminator. N is
// deduced from the array, so longer text is cut to the field.
template <std::size_t N>
void Put(char (&field)[N], const char* text) {
  std::memset(field, ' ', N);
  std::memcpy(field, text, std::min(N, std::strlen(text)));
}

// Both records are blanked as a whole first, so a field that is not set below holds spaces and not
// indeterminate bytes.
struct Records {
  PcLocRec loc;
  PcAddrRec addr;
  Records() {
    std::memset(&loc, ' ', sizeof loc);
    std::memset(&addr, ' ', sizeof addr);
    Put(loc.Postcode, "B1 7GD");
    Put(loc.Street, "Grove Way");
    Put(loc.DepLoc, "Westfield");
    Put(loc.Town, "Birmingham");
    Put(addr.Number, "12");
    Put(addr.SubBuilding, "Flat 3");
    Put(addr.Building, "St Georges Court");
    Put(addr.Organisation, "Acme Widgets");
  }
};

TEST(FormatExports, LinesAreTheEnginesCutToTheBuffer) {
  const Records r;
  char org[256], prop[256], street[256], locality[256];
  ASSERT_EQ(qen_format_address(&r.loc, &r.addr, org, prop, street, locality, sizeof org), 0);
  const FormattedLines lines = FormatAddressLines(r.loc, r.addr);
  EXPECT_EQ(std::string(org), std::string(lines.org.view()));
  EXPECT_EQ(std::string(prop), std::string(lines.property.view()));
  EXPECT_EQ(std::string(street), std::string(lines.street.view()));
  // The town is not part of this line: only the dependent locality of the record is expected.
  EXPECT_EQ(std::string(locality), "Westfield");

  char small[4][5];
  // The x filling means the terminator has to come from the call. With size 5, "Westfield" keeps
  // "West" and a zero byte in the fifth place.
  std::memset(small, 'x', sizeof small);
  ASSERT_EQ(qen_format_address(&r.loc, &r.addr, small[0], small[1], small[2], small[3], 5), 0);
  EXPECT_EQ(std::string(small[3]), "West");  // four characters and the terminator
}

TEST(FormatExports, FilterPassesTheMatchingAddress) {
  const Records r;
  EXPECT_EQ(qen_filter_match(&r.loc, &r.addr, "12", 0), 1);
  EXPECT_EQ(qen_filter_match(&r.loc, &r.addr, "14", 0), 0);
  // The same text passes with 'O' and fails with 'P', so the last argument decides what the filter
  // is compared with. Case is ignored: "acme" finds "Acme Widgets".
  EXPECT_EQ(qen_filter_match(&r.loc, &r.addr, "=acme", 'O'), 1);
  EXPECT_EQ(qen_filter_match(&r.loc, &r.addr, "=acme", 'P'), 0);
}

TEST(FormatExports, NullsAndEmptyBuffersAreRefused) {
  const Records r;
  char a[8], b[8], c[8], d[8];
  // A null record, a null line buffer and a size of zero share one error code.
  EXPECT_EQ(qen_format_address(nullptr, &r.addr, a, b, c, d, 8), QEN_ERR_INVALID_RECORD);
  EXPECT_EQ(qen_format_address(&r.loc, &r.addr, a, nullptr, c, d, 8), QEN_ERR_INVALID_RECORD);
  EXPECT_EQ(qen_format_address(&r.loc, &r.addr, a, b, c, d, 0), QEN_ERR_INVALID_RECORD);
  EXPECT_EQ(qen_filter_match(&r.loc, nullptr, "12", 0), QEN_ERR_INVALID_RECORD);
  EXPECT_EQ(qen_filter_match(&r.loc, &r.addr, nullptr, 0), QEN_ERR_INVALID_RECORD);
}

}  // namespace
}  // namespace qen
