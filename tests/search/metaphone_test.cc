/*
 * Fixes the sound keys of known words and the limits of the functions that make them. MetaphoneKey
 * gives the plain key; Metaphone writes into a caller's buffer and, with its last argument true,
 * fills a set of slots with alternative endings, which Slots reads through MetaphoneKeys.
 */
#include "search/metaphone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qen {
namespace {

struct KeyCase {
  const char* word;
  const char* key;
};

TEST(Metaphone, Keys) {
  // The character 0 codes TH, as in THOMAS. An X within a word gives KS and at its end just K:
  // BOXER is BKSR, FOX is FK. Letter case, spaces and punctuation don't matter.
  const KeyCase cases[] = {
      {"FOX", "FK"},      {"BOXER", "BKSR"}, {"KNIGHT", "NFT"},     {"WHITE", "WT"},
      {"XAVIER", "SFR"},  {"AERO", "ER"},    {"THOMAS", "0MS"},     {"SCHOOL", "SKL"},
      {"CHURCH", "XRX"},  {"YARD", "YRT"},   {"WYNNE", "WN"},       {"BOWL", "BL"},
      {"wright", "RFT"},  {"GNOME", "NM"},   {"PNEUMATIC", "NMTK"}, {"PHILIP", "FLP"},
      {"SCIENCE", "SNS"}, {"CIA", "S"},      {"EDGE", "EJ"},        {"NATION", "NXN"},
      {"SHEEP", "XP"},    {"MATCH", "MX"},   {"QUEEN", "KN"},       {"VIZ", "FS"},
      {"SIGNED", "SNT"},  {"HAMMER", "HMR"}, {"ACCEPT", "AKSPT"},   {"laughter", "LFTR"},
      {"BRIDGE", "BRJ"},  {"DODGY", "TJ"},   {"O'NEILL", "ONL"},    {"st. john's", "STJNS"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MetaphoneKey(c.word), c.key) << c.word;
  }
}

TEST(Metaphone, NoLettersLeavesTheDestinationAlone) {
  // Eight characters and the terminator fill the array, so a stray write would change the text. A
  // maximum length of 0 also gives -1.
  char dest[9] = "UNCHANGE";
  EXPECT_EQ(Metaphone("12-34 !?", dest, 8, false), -1);
  EXPECT_STREQ(dest, "UNCHANGE");
  EXPECT_EQ(Metaphone("", dest, 8, true), -1);
  EXPECT_EQ(Metaphone("abc", dest, 0, false), -1);
}

TEST(Metaphone, KeyLengthAndWordLengthAreBounded) {
  // Thirty letters: only the first 26 count; the key stops at maxmetaph.
  char key[27];
  // The array has room for 26 key characters and the terminator, the longest key these calls can
  // ask for.
  ASSERT_EQ(Metaphone("BBBBBBBBBBBBBBBBBBBBBBBBBBLLLL", key, 26, false), 0);
  EXPECT_STREQ(key, "B");  // doubled letters code once, the Ls beyond 26 are ignored
  ASSERT_EQ(Metaphone("BLBLBLBLBLBLBLBLBLBLBLBLBLRRRR", key, 26, false), 0);
  EXPECT_STREQ(key, "BLBLBLBLBLBLBLBLBLBLBLBLBL");
  // Twelve letters would code to twelve characters; MetaphoneKey stops at eight.
  EXPECT_EQ(MetaphoneKey("BLBLBLBLBLBL"), "BLBLBLBL");
  // An X at the key's last place has no room for its S.
  EXPECT_EQ(MetaphoneKey("BLBLBLBXA"), "BLBLBLBK");
}

std::vector<std::string> Slots(const char* word) {
  std::vector<std::string> out;
  // Only empty slots at the end are dropped, so a gap between two keys would show up in the
  // comparison.
  for (const auto& s : MetaphoneKeys(word)) out.push_back(s);
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

TEST(Metaphone, AdjustWidensTheLastCharacter) {
  using V = std::vector<std::string>;
  // The plain key RBRT ends in T, which may also be 0, J or X. The slots come in ascending order,
  // so the plain key need not be the first.
  EXPECT_EQ(Slots("ROBERT"), (V{"RBR0", "RBRJ", "RBRT", "RBRX"}));
  EXPECT_EQ(Slots("S"), (V{"S", "X"}));
  EXPECT_EQ(Slots("GE"), (V{"J", "K"}));
  EXPECT_EQ(Slots("JE"), (V{"J"}));
  EXPECT_EQ(Slots("ROSS"), (V{"RS", "RX"}));
  EXPECT_EQ(Slots("PAGE"), (V{"PJ", "PK"}));
  EXPECT_EQ(Slots("HOPE"), (V{"HF", "HP"}));
  EXPECT_EQ(Slots("CLIFF"), (V{"KLF", "KLJ", "KLK", "KLX"}));
  EXPECT_EQ(Slots("BECK"), (V{"BJ", "BK", "BS", "BX", "BY"}));
  EXPECT_EQ(Slots("MARK"), (V{"MRJ", "MRK", "MRS", "MRX"}));
  // A key ending TK: six alternatives, the last two ending XS and XT.
  EXPECT_EQ(Slots("BATTOCK"), (V{"BTJ", "BTK", "BTS", "BTX", "BXS", "BXT"}));
  EXPECT_EQ(Slots("MILL"), (V{"ML"}));
}

TEST(Metaphone, KeySetSlotsAreNineBytesApart) {
  MetaphoneKeySet set;
  // The filler makes sure that a zero byte found below was written by Metaphone.
  set.fill('#');
  ASSERT_EQ(Metaphone("ROBERT", set.data(), kSearchKeyLength, true), 0);
  EXPECT_STREQ(set.data() + 9, "RBRJ");
  // ROBERT has four keys, so the fifth slot, from byte 36, is empty. Byte 71 is the last one of
  // the eighth slot.
  EXPECT_EQ(set[9 * 4], '\0');
  EXPECT_EQ(set[71], '\0');
}

}  // namespace
}  // namespace qen
