/*
 * Pins down how typed street, organisation and building text is normalised before a search, mostly
 * with tables of input and expected output. The remaining tests call the in-place functions on
 * small buffers to check their length limits, and the letter signatures used to compare noise
 * phrases.
 */
#include "search/cleanup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qen {
namespace {

struct Case {
  const char* in;
  const char* out;
};

TEST(Cleanup, Streets) {
  // Position decides the meaning: "LA" is LANE at the end but stays at the start, and a final "N"
  // becomes NORTH while a leading one stays.
  const Case cases[] = {
      {"HIGH ST", "HIGH STREET"},
      {"ST JOHNS RD", "ST JOHNS ROAD"},
      {"ST. JOHNS", "ST JOHNS"},
      {"SAINT ANDREWS SQ", "ST ANDREWS SQUARE"},
      {"SAINT STEPHENS", "SAINT STEPHENS"},
      {"LONDON RD N", "LONDON ROAD NORTH"},
      {"N HILL", "N HILL"},
      {"LA ROCHE LA", "LA ROCHE LANE"},
      {"Y GRO", "Y GRO"},
      {"Y GRO LA", "Y GRO LANE"},
      {"GRO LANE", "GRO LANE"},
      {"HIGH GRO", "HIGH GROVE"},
      {"N", "NORTH"},
      {"ST", "ST"},
      {"(OLD) MILL RD", "OLD MILL ROAD"},
      {"  \"the\" crescent ,", "THE CRESCENT"},
      {"mill   ln", "MILL LANE"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanStreet(c.in), c.out) << c.in;
}

TEST(Cleanup, StreetExpansionIsCutToSixty) {
  char s[61] = {};
  // Twenty words take 59 characters and fit; expanded to AVENUE they would need 139, so the text
  // must be cut.
  std::strcpy(s, "AV AV AV AV AV AV AV AV AV AV AV AV AV AV AV AV AV AV AV AV");
  CleanupStr(s);
  EXPECT_EQ(std::strlen(s), 60u);
  EXPECT_EQ(std::string(s).substr(0, 14), "AVENUE AVENUE ");
  EXPECT_EQ(s[60], '\0');
}

TEST(Cleanup, Organisations) {
  // One company suffix is removed, not a run of them, and a name that is nothing but a suffix is
  // kept.
  const Case cases[] = {
      {"THE CITY OF LONDON LIMITED", "LONDON"},
      {"BP PLC", "BP"},
      {"ACME LTD LTD", "ACME LTD"},
      {"LTD", "LTD"},
      {"the acme company ltd.", "ACME COMPANY"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanOrg(c.in), c.out) << c.in;
}

TEST(Cleanup, Buildings) {
  const Case cases[] = {
      {"FLAT 2 ROSE COURT", "ROSE COURT"},
      {"2ND FLOOR FLAT 3 ROSE COURT", "ROSE COURT"},
      {"2ND AVENUE HOUSE", "2ND AVENUE HOUSE"},
      {"12A ROSE COURT", "ROSE COURT"},
      {"A ROSE COURT", "ROSE COURT"},
      {"A HALF MOON HOUSE", "A HALF MOON HOUSE"},
      {"FIRST HOUSE", "HOUSE"},
      {"THE OLD MILL", "OLD MILL"},
      {"FIRST FLOOR FLAT B12 THE LODGE", "THE LODGE"},
      {"REAR OF 14 HIGH STREET", "HIGH STREET"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanBuilding(c.in), c.out) << c.in;
  // With true the leading FIRST stays, while THE is still dropped.
  EXPECT_EQ(CleanBuilding("FIRST HOUSE", true), "FIRST HOUSE");
  EXPECT_EQ(CleanBuilding("THE OLD MILL", true), "OLD MILL");
}

TEST(Cleanup, EmptyBuildingIsReturnedUnchanged) {
  char s[4] = "";
  EXPECT_EQ(CleanupBuilding(s, sizeof s), s);
  EXPECT_STREQ(s, "");
}

TEST(Cleanup, BuildingWithoutRoomForTheSpaceStaysInItsBuffer) {
  char s[9];
  // Eight characters and the terminator fill all 9 bytes.
  std::memcpy(s, "FLAT 2 R", 9);  // full: no room for the appended space
  const char* rest = CleanupBuilding(s, sizeof s);
  EXPECT_GE(rest, s);
  EXPECT_LT(rest, s + sizeof s);
  EXPECT_EQ(std::string(rest), "");  // "FLAT 2 " is noise; the R did not fit
}

TEST(Cleanup, NoisePhraseSignatures) {
  EXPECT_EQ(signcmp("FLAT 9 ", getSignature("FLAT 9 "), 5), 5);
  EXPECT_EQ(signcmp("FLAT 9 ", getSignature("FLT 9 "), 5), 0);  // an A is missing
  // Three characters give two bits: both cases of a letter share bit 0 and the space has bit 26.
  EXPECT_EQ(getSignature("A a"), (1u << 0) | (1u << 26));
  EXPECT_EQ(getSignature("9!\x01\xff"), (1u << 27) | (1u << 29) | (1u << 30));
}

}  // namespace
}  // namespace qen
