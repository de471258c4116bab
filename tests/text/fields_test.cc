/*
 * Checks the helpers that move text and numbers into and out of fixed-width char arrays, which are
 * padded with blanks and need no terminator. Several buffers are filled with '#' first, so that a
 * position the helper failed to write shows up in the comparison. Field contents are compared with
 * an explicit length, since reading them as C strings would run past the array.
 */
#include "text/fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qen/records.h"

namespace qen {
namespace {

TEST(Fields, SetCutsAndPads) {
  PcLocRec r;
  std::memset(&r, '#', sizeof r);
  SetField(r.Postcode, "AB1 2CD");
  EXPECT_EQ(std::string(r.Postcode, 8), "AB1 2CD ");
  EXPECT_EQ(r.DepStreet[0], '#') << "the next field is not touched";

  SetField(r.Postcode, "AB12 3CDXYZ");
  EXPECT_EQ(std::string(r.Postcode, 8), "AB12 3CD");

  // The length of 5 carries the NUL into the view; the text behind it is dropped and blanks follow
  // "AB".
  SetField(r.Postcode, std::string_view("AB\0CD", 5));
  EXPECT_EQ(std::string(r.Postcode, 8), "AB      ");

  SetField(r.Postcode, "");
  EXPECT_EQ(std::string(r.Postcode, 8), "        ");

  char f[4];
  std::memset(f, '#', 4);
  ClearField(f);
  EXPECT_EQ(std::string(f, 4), "    ");
}

TEST(Fields, GetTrimsAndStopsAtNul) {
  const char a[8] = {'A', 'B', '1', ' ', '2', 'C', 'D', ' '};
  EXPECT_EQ(GetField(a), "AB1 2CD");
  const char b[6] = {' ', 'x', ' ', ' ', ' ', ' '};
  // GetField strips trailing blanks only, while GetFieldTrimmed strips both ends.
  EXPECT_EQ(GetField(b), " x");
  EXPECT_EQ(GetFieldTrimmed(b), "x");
  const char c[6] = {'x', 'y', '\0', 'z', 'z', 'z'};
  EXPECT_EQ(GetField(c), "xy");
  const char d[3] = {' ', ' ', ' '};
  EXPECT_EQ(GetField(d), "");
  EXPECT_EQ(GetFieldTrimmed(d), "");
  const char full[3] = {'a', 'b', 'c'};
  EXPECT_EQ(GetField(full), "abc");
  EXPECT_EQ(GetField(std::span<const char>(a, 3)), "AB1");

  char work[9];
  std::memset(work, '#', sizeof work);
  // The 8-byte field needs 9 bytes here for the terminator; the result 7 is the length after
  // trimming.
  EXPECT_EQ(GetField(work, a), 7u);
  EXPECT_STREQ(work, "AB1 2CD");
}

TEST(Fields, Numbers) {
  char f[4];
  EXPECT_TRUE(SetFieldNumber(f, 42));
  EXPECT_EQ(std::string(f, 4), "42  ");
  EXPECT_TRUE(SetFieldNumber(f, 0));
  EXPECT_EQ(std::string(f, 4), "0   ");
  EXPECT_TRUE(SetFieldNumber(f, -123));
  EXPECT_EQ(std::string(f, 4), "-123");
  EXPECT_TRUE(SetFieldNumber(f, 9999));
  EXPECT_EQ(std::string(f, 4), "9999");
  // Five digits do not fit in four positions, so the field is blanked instead of holding a cut,
  // wrong number.
  EXPECT_FALSE(SetFieldNumber(f, 10000));
  EXPECT_EQ(std::string(f, 4), "    ");
  char wide[20];
  // A sign and 19 digits fill the 20 positions exactly.
  EXPECT_TRUE(SetFieldNumber(wide, INT64_MIN));
  EXPECT_EQ(std::string(wide, 20), "-9223372036854775808");
}

}  // namespace
}  // namespace qen
