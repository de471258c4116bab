/*
 * Checks the search-index writer from both ends: small inputs are compared with bytes worked out
 * by hand, and larger ones are written to a temporary folder and queried through the engine's own
 * search functions. Texts and dialling codes enter a SearchIndexBuilder one sector at a time, in
 * ascending sector order; Finish then takes the sector count and yields the file regions, triple
 * tables and warnings. WriteFolder stores the regions and tables, and the tests compare the
 * sectors, entries and text positions read back with those put in. Other tests cover refused input
 * and the mapping from main-file sectors.
 */
#include "databuild/search_index_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "databuild/addon_writer.h"
#include "databuild/block_packer.h"
#include "databuild/fixture_util.h"
#include "databuild/index_writer.h"
#include "databuild/sector_writer.h"
#include "engine/engine_dataset.h"
#include "search/search_format.h"
#include "search/search_index.h"
#include "search/search_test_util.h"

namespace qen::build {
namespace {

using testutil::B;
using testutil::ByteVec;
using testutil::ErrorOf;
using testutil::Holds;
namespace sf = qen::search_format;
using qen::searchtest::Clean;
using qen::searchtest::Term;

// ---- Compressed masks, worked by hand ---------------------------------------------

ByteVec Bitmap(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
  // Builds a full-size mask that is zero except for the listed bytes, given as byte number and
  // value. A byte number must lie below kTripleBitmapBytes, since the index isn't checked.
  ByteVec bm(sf::kTripleBitmapBytes, 0);
  for (auto [at, v] : bytes) bm[at] = v;
  return bm;
}

// In the expected bytes a number below 128 is stored as one byte with the top bit set, so 0x85 is
// 5 and 0x80 is 0. Bit n is command n + 5, which leaves the low commands for runs and the end. For
// literals and single bytes the delta is one more than the byte number here: byte 0 gives 1, byte
// 5 gives 6 and byte 100 gives 101. Zero is thus free to close a list.
TEST(SearchMaskEncoding, ShortestFormWorkedByHand) {
  ByteVec ffTen = Bitmap({});
  std::fill_n(ffTen.begin(), 10, std::uint8_t{0xFF});
  ByteVec ffThenLiteral = Bitmap({{5, 0x01}, {6, 0x02}});
  std::fill_n(ffThenLiteral.begin(), 5, std::uint8_t{0xFF});
  struct Case {
    const char* name;
    ByteVec bitmap;
    ByteVec expected;
  };
  const std::vector<Case> cases = {
      {"empty: the end command alone", Bitmap({}), B({0x80})},
      // bit 0 as command 5, then the end.
      {"one bit", Bitmap({{0, 0x01}}), B({0x85, 0x80})},
      // bits 16, 18, 24, 25 as commands 21, 23, 29, 30 (5 bytes; the bit
      // command and a literal run take 7).
      {"few bits", Bitmap({{2, 0x05}, {3, 0x03}}), B({0x95, 0x97, 0x9D, 0x9E, 0x80})},
      // one run of ten 0xFF bytes: command 1, count 10, delta 0, count 0, end.
      {"0xFF run", ffTen, B({0x81, 0x8A, 0x80, 0x80, 0x80})},
      // four bytes of 0x55 as one literal run at delta 1.
      {"literal run", Bitmap({{0, 0x55}, {1, 0x55}, {2, 0x55}, {3, 0x55}}),
       B({0x83, 0x81, 0x55, 0x55, 0x55, 0x55, 0x00, 0x80, 0x80})},
      // two lone bytes, at deltas 1 and 101.
      {"single bytes", Bitmap({{0, 0x0F}, {100, 0xF0}}), B({0x84, 0x81, 0x0F, 0xE5, 0xF0, 0x80, 0x80})},
      // five 0xFF bytes as a run, then the literal 01 02 at delta 6.
      {"0xFF run and literal", ffThenLiteral,
       B({0x81, 0x85, 0x80, 0x80, 0x83, 0x86, 0x01, 0x02, 0x00, 0x80, 0x80})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeTripleMask(c.bitmap), c.expected) << c.name;
    ByteVec back(sf::kTripleBitmapBytes, 0);
    // The decoder is fed the hand-worked bytes instead of the encoder's output, so an error shared
    // by both sides can't cancel itself out.
    qen::uncompress(back, c.expected);
    EXPECT_EQ(back, c.bitmap) << c.name;
  }
}

TEST(SearchMaskEncoding, RandomBitmapsRoundTrip) {
  // The fixed seed makes a failing round repeatable. These rounds test that encoding can be
  // reversed, not that it picks the shortest form.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    ByteVec bm(sf::kTripleBitmapBytes, 0);
    // Counts draws rather than distinct bits: a triple drawn twice sets the same bit again, so the
    // mask may hold fewer. Zero draws give an empty mask.
    const int bits = std::uniform_int_distribution<int>(0, 6000)(rng);
    // Dense at the low end, as the frequency-ordered transforms make it.
    std::geometric_distribution<int> where(0.0005 + 0.002 * (round % 5));
    for (int k = 0; k < bits; ++k) {
      // The distribution has no upper bound, so draws beyond the last triple are moved onto it to
      // stay inside the mask.
      const int b = std::min(where(rng), static_cast<int>(sf::kTripleCount) - 1);
      // Bits are numbered from the low end of each byte: triple 18 is byte 2, value 0x04. This is
      // the numbering of the hand-worked cases above.
      bm[static_cast<std::size_t>(b) / 8] |= static_cast<std::uint8_t>(1u << (b % 8));
    }
    const ByteVec enc = EncodeTripleMask(bm);
    ByteVec back(sf::kTripleBitmapBytes, 0);
    qen::uncompress(back, enc);
    ASSERT_EQ(back, bm) << "round " << round;
  }
}

// ---- Text list, worked by hand ------------------------------------------------------

ByteVec Ascii(std::string_view s) { return ByteVec(s.begin(), s.end()); }

TEST(SearchTextList, FrontCodedGroupsByFourCharacterPrefix) {
  const std::vector<std::string_view> texts = {"1STAVENUE", "AB",        "ACME", "ACMEUK",
                                               "ACMEUK2",   "ACMEWORKS", "BBC"};
  const TextList list = BuildTextList(texts);
  // A digit-first full text gets the leading space; a tail beginning with a
  // digit gets the "+"; a text shorter than 4 characters is a group alone.
  EXPECT_EQ(list.id, Ascii(" 1STAVENUE\nAB\nACME\n4UK\n6+2\n4WORKS\nBBC\n"));
  // A position is the byte offset of the text's group times 16, plus its line within the group.
  // ACMEUK2 is the third line of the group at byte 14, so its position is 14 * 16 + 2 = 226.
  EXPECT_EQ(list.positions,
            (std::vector<std::int32_t>{0, 11 * 16, 14 * 16, 14 * 16 + 1, 14 * 16 + 2, 14 * 16 + 3, 34 * 16}));
  // Each record is 8 bytes: the group's first four characters, padded with zeros, and its byte
  // offset in the text list, low byte first. The key "1STA" omits the space that the list puts
  // before a leading digit. The closing record has a key of 0xFF bytes and the offset 38, which is
  // the length of the list.
  ByteVec idi = Ascii("1STA");
  for (int v : {0, 0, 0, 0}) idi.push_back(static_cast<std::uint8_t>(v));
  for (auto [key, pos] : {std::pair{std::string("AB\0\0", 4), 11}, std::pair{std::string("ACME"), 14},
                          std::pair{std::string("BBC\0", 4), 34}, std::pair{std::string(4, '\xFF'), 38}}) {
    ByteVec k = Ascii(key);
    idi.insert(idi.end(), k.begin(), k.end());
    for (int b = 0; b < 4; ++b) idi.push_back(static_cast<std::uint8_t>(pos >> (8 * b)));
  }
  EXPECT_EQ(list.idi, idi);
  // The top level has one 6-byte record for each first character, holding the offset of that
  // character's first record in the level below. AB is the second 8-byte record there, so 'A'
  // points to 8; BBC is the fourth, so 'B' points to 24.
  EXPECT_EQ(list.idii, B({'1', 0, 0, 0, 0, 0, 'A', 0, 8, 0, 0, 0, 'B', 0, 24, 0, 0, 0}));
}

TEST(SearchTextList, GroupsHoldAtMostSixteenLines) {
  std::vector<std::string> owned;
  // Seventeen texts share the prefix ROAD, one more than a group can hold. A position leaves room
  // for line numbers 0 to 15, so a longer group would run into the next offset.
  for (int k = 0; k < 17; ++k) owned.push_back("ROAD" + std::string(1, static_cast<char>('A' + k)));
  const std::vector<std::string_view> texts(owned.begin(), owned.end());
  const TextList list = BuildTextList(texts);
  EXPECT_EQ(list.positions[15], 15);
  // The seventeenth starts a group: ROADA\n + 15 lines of "4B\n"... = 6 + 45.
  EXPECT_EQ(list.positions[16], (6 + 15 * 3) * 16);
  EXPECT_EQ(list.idi.size(), 3u * 8);  // two groups and the closing record
  // Front coding and grouping rely on each text following its predecessor in order, so unsorted
  // input is refused instead of being sorted.
  EXPECT_TRUE(Holds(ErrorOf([] {
                      const std::vector<std::string_view> bad = {"B", "A"};
                      BuildTextList(bad);
                    }),
                    {"not sorted"}));
}

// ---- Forms and triples ---------------------------------------------------------------

TEST(SearchIndexForms, EachCleanUpOfTheFieldType) {
  struct Case {
    qen::recType type;
    const char* text;
    std::vector<std::string> forms;
  };
  // The forms are compared in order, and clean-ups that agree give one form: HIGH ST yields
  // HIGHSTREET once. Forms without the leading words let a search for ROSE find FLAT 2 ROSE COURT.
  // A blank text has no form and so leaves nothing to index.
  const std::vector<Case> cases = {
      {qen::buildingType, "FLAT 2 ROSE COURT", {"FLAT2ROSECOURT", "ROSECOURT"}},
      {qen::buildingType, "THE OLD MILL", {"THEOLDMILL", "OLDMILL"}},
      {qen::orgType,
       "THE CITY OF LONDON LIMITED",
       {"THECITYOFLONDONLIMITED", "LONDON", "CITYOFLONDONLIMITED"}},
      {qen::streetType, "HIGH ST", {"HIGHSTREET"}},
      {qen::depStreetType, "ST. JOHN'S RD", {"STJOHNSROAD"}},
      {qen::townType, "BISHOP'S STORTFORD", {"BISHOPSSTORTFORD"}},
      {qen::countyAbbrType, "TYNE & WEAR", {"TYNEWEAR"}},
      {qen::townType, "   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(IndexForms(c.type, c.text), c.forms) << c.text;
  // Starts false so that the check shows IndexForms setting it. At 130 characters the text exceeds
  // the limit and is shortened to it, and the flag is how the caller learns of this.
  bool cut = false;
  const std::vector<std::string> longForms = IndexForms(qen::subBuildingType, std::string(130, 'A'), &cut);
  EXPECT_TRUE(cut);
  ASSERT_FALSE(longForms.empty());
  EXPECT_EQ(longForms[0].size(), kMaxIndexedTextChars);
}

TEST(SearchIndexForms, TriplesOfTheComparedField) {
  namespace ixf = qen::index_format;
  // Triples run across the word gap, as GHS does in HIGH ST. The two spellings share HIG, IGH, GHS
  // and HST, yet each appears once in the sorted result.
  const std::vector<std::uint32_t> t = FieldTriples(qen::streetType, "HIGH ST");
  // HIGH STREET (the street clean-up) and HIGH ST: HIG IGH GHS HST STR TRE REE EET.
  std::vector<std::uint32_t> expected;
  for (const char* tr : {"HIG", "IGH", "GHS", "HST", "STR", "TRE", "REE", "EET"}) {
    expected.push_back(ixf::TransformIndex(tr[0], tr[1], tr[2]));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(t, expected);
  // The digits leave no three letters in a row, so the field contributes no triple.
  EXPECT_TRUE(FieldTriples(qen::townType, "A1 B2").empty());
}

// ---- Round trip through the reader ----------------------------------------------------

using qen::searchtest::TempFolder;

void WriteFolder(const std::filesystem::path& dir, int sectors, const SearchIndexOutput& search) {
  qen::searchtest::WriteSearchFolder(dir, sectors, search.regions, search.tripleTables);
}

// The defaults of -1 mean no position and no street number, which suits towns and localities.
// Organisation, building and street texts are given a position by the tests that index them, and a
// building without one is refused.
SearchText T(qen::recType type, std::string text, int position = -1, int street = -1) {
  return {type, std::move(text), position, street};
}

class SearchRoundTrip : public ::testing::Test {
 protected:
  // Builds a folder of four sectors in which sector 2 has no texts, so sector numbers in the
  // results must not slip where one is skipped. HIGH STREET and HIGH ST are spelled differently on
  // purpose: they share one cleaned form.
  void SetUp() override {
    SearchIndexBuilder b;
    SearchSectorInput s0{0, {}, {"01224"}, "AB1 1"};
    // Four records of the same street at positions 0 to 3 are expected to come back as a single
    // entry with a range.
    for (int p = 0; p < 4; ++p) s0.texts.push_back(T(qen::streetType, "HIGH STREET", p, 0));
    s0.texts.push_back(T(qen::streetType, "HIGHFIELD ROAD", 4, 1));
    s0.texts.push_back(T(qen::townType, "ABERDEEN"));
    s0.texts.push_back(T(qen::orgType, "ACME WIDGETS LTD", 2));
    s0.texts.push_back(T(qen::buildingType, "FLAT 2 ROSE COURT", 1));
    s0.texts.push_back(T(qen::depLocType, "OLD TOWN"));
    b.AddSector(s0);
    // The blank dialling code must be passed over quietly, since the fixture expects no warnings.
    SearchSectorInput s1{1, {}, {"01224", "01330", " "}, "AB1 2"};
    s1.texts.push_back(T(qen::streetType, "HIGH ST", 7, 3));
    s1.texts.push_back(T(qen::townType, "ABERDEEN"));
    s1.texts.push_back(T(qen::orgType, "THE ACME SHOP", 0));
    s1.texts.push_back(T(qen::countyType, "ABERDEENSHIRE"));
    b.AddSector(s1);
    SearchSectorInput s2{3, {}, {"013398"}, "AB2 3"};  // sector 2 has no texts
    s2.texts.push_back(T(qen::townType, "ABOYNE"));
    s2.texts.push_back(T(qen::streetType, "STATION ROAD", 10, 2));
    s2.texts.push_back(T(qen::streetType, "STATION ROAD", 12, 2));
    s2.texts.push_back(T(qen::buildingType, "ROSE COTTAGE", 5));
    s2.texts.push_back(T(qen::aliasLocalityType, "HIGHTOWN"));
    b.AddSector(s2);
    // The sector count covers the empty sector too, and each triple table must hold a mask for it.
    const SearchIndexOutput out = b.Finish(4);
    EXPECT_TRUE(out.warnings.empty());
    ASSERT_EQ(out.tripleTables.size(), 6u);
    for (const TripleTableInput& t : out.tripleTables) EXPECT_EQ(t.masks.size(), 4u);
    WriteFolder(dir_.path(), 4, out);
    folder_ = qen::searchtest::OpenFolder(dir_.folder());
    ASSERT_NE(folder_, nullptr);
  }

  std::vector<int> Sectors(const char* criterion, std::uint32_t types, Clean c,
                           qen::matchType want = qen::MATCH, std::uint32_t* typesGot = nullptr) {
    qen::searchContext sc = Term(criterion, types, c);
    // The mask starts with its bits set, so a sector that the search fails to clear shows up as a
    // wrong result.
    std::vector<std::uint8_t> mask(folder_->dst->indexMaskSize, 0xFF);
    EXPECT_EQ(qen::GetSC(sc, true, mask, *folder_->dst), want) << criterion;
    if (typesGot) *typesGot = sc.typesGot;
    return qen::searchtest::SectorsOf(mask, 4);
  }

  // Declared before folder_ because members are destroyed in reverse order: the opened folder goes
  // first, then the directory it was opened from.
  TempFolder dir_;
  std::unique_ptr<qen::searchtest::OpenedFolder> folder_;
};

using V = std::vector<int>;

TEST_F(SearchRoundTrip, PrefixTermsFindTheirSectors) {
  std::uint32_t got = 0;
  // The type argument has one bit per field type, bit 3 being the street. 0x18 asks for types 3
  // and 4, but the texts found are streets, so typesGot comes back as 0x08.
  EXPECT_EQ(Sectors("High", 0x18, Clean::kStreet, qen::MATCH, &got), (V{0, 1}));
  EXPECT_EQ(got, 0x08u);
  EXPECT_EQ(Sectors("HIGH ST", 0x18, Clean::kStreet), (V{0, 1}));
  EXPECT_EQ(Sectors("HIGHF", 0x18, Clean::kStreet), (V{0}));
  EXPECT_EQ(Sectors("ABERDEEN", 0x80, Clean::kAll), (V{0, 1}));
  // The same term finds ABERDEENSHIRE by its prefix once the county types are asked for, which is
  // why sector 0 drops out.
  EXPECT_EQ(Sectors("ABERDEEN", 0x300, Clean::kAll), (V{1}));
  // The shorter term reaches THE ACME SHOP through the form without its leading THE; the full name
  // on the next line matches sector 1 alone.
  EXPECT_EQ(Sectors("ACME", 0x1, Clean::kOrg), (V{0, 1}));
  EXPECT_EQ(Sectors("The Acme Shop", 0x1, Clean::kOrg), (V{1}));
  EXPECT_EQ(Sectors("ROSE", 0x6, Clean::kBuilding), (V{0, 3}));
  EXPECT_EQ(Sectors("Flat 2 Rose Court", 0x6, Clean::kBuilding), (V{0}));
  EXPECT_EQ(Sectors("HIGHTOWN", 0x460, Clean::kAll), (V{3}));
  // Without bit 10, the alias-locality type, HIGHTOWN isn't found, although the text is in the
  // index.
  EXPECT_EQ(Sectors("HIGHTOWN", 0x060, Clean::kAll, qen::NOMATCH), V{});
  EXPECT_EQ(Sectors("STAYSHUN ROAD", 0x18, Clean::kStreet, qen::NOMATCH), V{});
  EXPECT_EQ(Sectors("ZEBRA", 0x18, Clean::kStreet, qen::NOMATCH), V{});
}

TEST_F(SearchRoundTrip, PhoneticAndSubstringTerms) {
  // STATION ROAD and STAYSHUN ROAD share the key STXNRT.
  EXPECT_EQ(Sectors("$STAYSHUN ROAD", 0x18, Clean::kStreet), (V{3}));
  std::uint32_t got = 0;
  // A substring search reports the requested types whole: OLD TOWN and HIGHTOWN cover two types,
  // yet the result holds the three bits of 0x460.
  EXPECT_EQ(Sectors("*TOWN*", 0x460, Clean::kAll, qen::MATCH, &got), (V{0, 3}));
  EXPECT_EQ(got, 0x460u);
  EXPECT_EQ(Sectors("*ACME*", 0x1, Clean::kOrg), (V{0, 1}));
  EXPECT_EQ(Sectors("*street*", 0x18, Clean::kStreet), (V{0, 1}));  // HIGH ST is compared as HIGH STREET
  // A substring search that finds no sector still returns MATCH. The empty mask and the zero
  // typesGot are what tell the caller that nothing was found.
  EXPECT_EQ(Sectors("*XYZ*", 0x18, Clean::kStreet, qen::MATCH, &got), V{});
  EXPECT_EQ(got, 0u);
}

TEST_F(SearchRoundTrip, DiallingCodes) {
  qen::EngineDataset& dst = *folder_->dst;
  // Codes are looked up as numbers, so the leading zero is gone: "01224" becomes 1224. An unknown
  // code such as 999 is no error and gives a count of zero.
  for (auto [code, sectors] :
       {std::pair{1224u, V{0, 1}}, std::pair{1330u, V{1}}, std::pair{13398u, V{3}}, std::pair{999u, V{}}}) {
    // Starts clear, unlike the mask for text searches, because this call adds sectors to it.
    std::vector<std::uint8_t> mask(dst.indexMaskSize, 0);
    EXPECT_EQ(qen::ReadSTDSectors(code, mask, dst).value(), static_cast<int>(sectors.size())) << code;
    EXPECT_EQ(qen::searchtest::SectorsOf(mask, 4), sectors) << code;
  }
}

TEST_F(SearchRoundTrip, EntriesCarryPositionsStreetNumbersAndRanges) {
  qen::EngineDataset& dst = *folder_->dst;
  struct Seen {
    int type, sector, no;
    // The range runs from first up to but not including end, and in these cases both are even:
    // position 7 is stored as 6 to 8, and positions 10 and 12 as 10 to 14. Entries without a range
    // show 0 and 0.
    std::uint32_t first, end;
    bool operator==(const Seen&) const = default;
  };
  auto entries = [&](const char* criterion, std::uint32_t types, Clean c) {
    qen::searchContext sc = Term(criterion, types, c);
    std::vector<Seen> seen;
    EXPECT_TRUE(qen::LookupMetaphones(sc, dst));
    // The index lists a text position followed by its sector records, the last of them flagged.
    // The outer loop takes one text per pass and the inner one its records, until the lookup's end
    // is reached.
    while (dst.indexCurrent < sc.indexEnd) {
      std::int32_t textpos = 0;
      EXPECT_TRUE(qen::ReadIndexTextPos(textpos, dst));
      qen::indexSectorRec rec;
      do {
        EXPECT_TRUE(qen::ReadIndexSectorRec(rec, dst));
        // Texts that sound alike share a key, so the block may hold others than those asked for.
        // The data range keeps the texts that begin with the term.
        if (textpos >= sc.dataStart && textpos <= sc.dataEnd) {
          const bool range = rec.extraWords() > 0;
          seen.push_back({rec.type(), static_cast<int>(rec.sectorNo()), static_cast<int>(rec.postcodeNo()),
                          range ? sf::StreetRangeFirst(rec.extraInfo[0]) : 0u,
                          range ? sf::StreetRangeEnd(rec.extraInfo[0]) : 0u});
        }
      } while (!rec.isLast() && dst.indexCurrent < sc.indexEnd);
    }
    return seen;
  };
  // HIGH STREET: positions 0-3 of sector 0 (street 0), 7 of sector 1 (street 3).
  EXPECT_EQ(entries("HIGH STREET", 0x18, Clean::kStreet),
            (std::vector<Seen>{{3, 0, 0, 0, 4}, {3, 1, 3, 6, 8}}));
  // STATION ROAD: positions 10 and 12 of sector 3.
  EXPECT_EQ(entries("STATION ROAD", 0x18, Clean::kStreet), (std::vector<Seen>{{3, 3, 2, 10, 14}}));
  // ACME WIDGETS at position 2 of sector 0, indexed as ACMEWIDGETS (the
  // organisation clean-up) and ACMEWIDGETSLTD (the others), both of which
  // begin with the term.
  EXPECT_EQ(entries("ACME WIDGETS", 0x1, Clean::kOrg), (std::vector<Seen>{{0, 0, 2, 0, 0}, {0, 0, 2, 0, 0}}));
}

// Every prefix of every text finds exactly the text positions of the texts
// that begin with it.
TEST(SearchTextListLookup, EveryPrefixFindsExactlyItsTexts) {
  std::mt19937 rng(11);
  const std::string letters = "ABCDEFGHIJKLMNOPRSTW";
  std::set<std::string> chosen;
  // The stems lie around the four-character group prefix, with shorter, equal and longer ones, and
  // some start with a digit, so that large groups, small groups and digit handling occur together.
  const std::vector<std::string> stems = {"", "ST", "STA", "STAT", "STATI", "1", "12", "CH", "CHUR"};
  while (chosen.size() < 1500) {
    std::string t = stems[rng() % stems.size()];
    const std::size_t extra = 1 + rng() % 8;
    for (std::size_t k = 0; k < extra; ++k) t.push_back(letters[rng() % letters.size()]);
    if (rng() % 7 == 0) t.push_back(static_cast<char>('0' + rng() % 10));
    chosen.insert(t);
  }
  const std::vector<std::string> texts(chosen.begin(), chosen.end());
  SearchIndexBuilder b;
  for (std::uint32_t s = 0; s < 3; ++s) {
    SearchSectorInput in{s, {}, {}, "sector"};
    // Texts are dealt out in turn, so sector 1 gets numbers 1, 4, 7 and so on. The builder must
    // then merge three interleaved lists into one sorted list.
    for (std::size_t k = s; k < texts.size(); k += 3) in.texts.push_back({qen::townType, texts[k], -1, -1});
    b.AddSector(in);
  }
  const SearchIndexOutput out = b.Finish(3);
  TempFolder dir;
  WriteFolder(dir.path(), 3, out);
  auto folder = qen::searchtest::OpenFolder(dir.folder());
  ASSERT_NE(folder, nullptr);
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  const TextList list = BuildTextList(views);
  // The expected positions come from this separately built list, so they are valid only if the
  // builder wrote the same bytes.
  ASSERT_EQ(list.id, out.regions.id);

  std::set<std::string> prefixes;
  for (const std::string& t : texts) {
    for (std::size_t n = 1; n <= t.size(); ++n) prefixes.insert(t.substr(0, n));
  }
  // These three match nothing: the generator has no Q or Z, and no text contains twelve letters W.
  prefixes.insert("Q");
  prefixes.insert("STATZZZ");
  prefixes.insert("WWWWWWWWWWWW");
  for (const std::string& p : prefixes) {
    // The texts are sorted, so those sharing a prefix are neighbours and the first and last
    // position describe them fully. A hi still at -1 means that no text matched and the lookup
    // must fail.
    std::int32_t lo = INT32_MAX, hi = -1;
    for (std::size_t k = 0; k < texts.size(); ++k) {
      if (texts[k].compare(0, p.size(), p) == 0) {
        lo = std::min(lo, list.positions[k]);
        hi = std::max(hi, list.positions[k]);
      }
    }
    qen::searchContext sc;
    qen::CopyText(sc.text.data(), sc.text.size(), p);
    const bool found = qen::GetDataStartEnd(sc, *folder->dst).ok();
    ASSERT_EQ(found, hi >= 0) << p;
    if (found) {
      ASSERT_EQ(sc.dataStart, lo) << p;
      ASSERT_EQ(sc.dataEnd, hi) << p;
    }
  }
}

// ---- Limits and messages ------------------------------------------------------------

TEST(SearchIndexBuilderLimits, RefusesWhatTheFormatCannotHold) {
  // A new builder for each case keeps a refused text from affecting the next one and avoids the
  // rule on sector order. The error has to come from AddSector itself, as Finish isn't called.
  auto add = [](SearchText t, std::uint32_t sector = 0) {
    SearchIndexBuilder b;
    b.AddSector({sector, {std::move(t)}, {}, "AB1 1"});
  };
  EXPECT_TRUE(Holds(ErrorOf([&] { add(T(qen::orgType, "ACME", 400)); }), {"AB1 1", "ACME", "position 400"}));
  EXPECT_TRUE(Holds(ErrorOf([&] { add(T(qen::buildingType, "ROSE", -1)); }), {"position -1"}));
  EXPECT_TRUE(Holds(ErrorOf([&] { add(T(qen::streetType, "HIGH ST", 0, 512)); }), {"street number 512"}));
  EXPECT_TRUE(Holds(ErrorOf([&] { add(T(static_cast<qen::recType>(11), "X")); }), {"field type 11"}));
  EXPECT_TRUE(Holds(ErrorOf([&] { add(T(qen::townType, "X"), 40000); }), {"sector number 40000"}));
  EXPECT_EQ(ErrorOf([&] { add(T(qen::townType, "X", 999, 999)); }), "(no error)");  // ignored for towns

  SearchIndexBuilder b;
  // Sector numbers must rise, so a second sector 2 is refused. Having accepted sector 2, the
  // builder needs a count of at least 3, and Finish(2) is refused as well.
  b.AddSector({2, {}, {}, "AB1 2"});
  EXPECT_TRUE(Holds(ErrorOf([&] { b.AddSector({2, {}, {}, "AB1 3"}); }), {"AB1 3", "does not follow"}));
  EXPECT_TRUE(Holds(ErrorOf([&] { b.Finish(2); }), {"only 2 sectors"}));
}

TEST(SearchIndexBuilderLimits, WarnsAboutShortenedTextsAndBadCodes) {
  SearchIndexBuilder b;
  // One text that is too long and three unusable codes make the four warnings expected below:
  // "1234" lacks the leading zero, "01X2" contains a letter and "0" has no digits after the zero.
  // None of them stops the build.
  b.AddSector({0, {T(qen::subBuildingType, std::string(120, 'K'), 3)}, {"1234", "01X2", "0"}, "AB1 1"});
  const SearchIndexOutput out = b.Finish(1);
  ASSERT_EQ(out.warnings.size(), 4u);
  EXPECT_TRUE(Holds(out.warnings[0], {"AB1 1", "sub-building", "first 97 characters"}));
  EXPECT_TRUE(Holds(out.warnings[1], {"dialling code \"1234\""}));
  // Only the sentinel record is in the STD index.
  EXPECT_EQ(out.regions.std.size(), 6u);
  EXPECT_EQ(out.regions.stdi.size(), 8u);
}

TEST(SearchIndexBuilderLimits, EmptyIndexLeavesTheTextRegionsEmpty) {
  SearchIndexBuilder b;
  const SearchIndexOutput out = b.Finish(5);
  EXPECT_TRUE(out.regions.i.empty());
  EXPECT_TRUE(out.regions.ii.empty());
  EXPECT_TRUE(out.regions.iii.empty());
  EXPECT_TRUE(out.regions.id.empty());
  EXPECT_TRUE(out.regions.idii.empty());
  // Even without texts the tables keep their full shape of one mask per sector, and the mask
  // checked is the lone end command of an empty mask.
  ASSERT_EQ(out.tripleTables.size(), 6u);
  for (const TripleTableInput& t : out.tripleTables) {
    ASSERT_EQ(t.masks.size(), 5u);
    EXPECT_EQ(t.masks[0], B({0x80}));
  }
}

// ---- Mapping a sector of the main-file writer's input ----------------------------------

TEST(SearchSectorMapping, PositionsCountLocationRecords) {
  SectorInput in;
  in.code = "AB01 2";
  SectorLocation a;
  a.street = "HIGH STREET";
  a.town = "ABERDEEN";
  a.stdCode = "01224";
  SectorAddress flat;
  flat.subBuilding = "FLAT 1";
  flat.building = "ROSE COURT";
  flat.organisation = "ACME";
  a.addresses.push_back(flat);
  SectorLocation b = a;
  b.street = "LOW ROAD";
  b.addresses[0].organisation.clear();
  // Postcode 5 has two location records and postcode 9 has one. Positions count these records
  // through the sector as 0, 1 and 2, so the numbers 5 and 9 don't appear in the expected texts.
  in.postcodes.push_back({5, {a, b}});
  in.postcodes.push_back({9, {a}});
  in.aliasLocalities = {"OLD ABERDEEN"};
  // One street number per location record, in the same order; the two HIGH STREET records share
  // number 0.
  const std::vector<int> streets = {0, 1, 0};
  const SearchSectorInput out = SearchSectorFrom(in, 4, streets);
  EXPECT_EQ(out.sectorNumber, 4u);
  // The three location records have the same dialling code, which is passed on once.
  EXPECT_EQ(out.stdCodes, (std::vector<std::string>{"01224"}));
  std::vector<std::tuple<int, std::string, int, int>> got;
  for (const SearchText& t : out.texts) got.emplace_back(t.type, t.text, t.position, t.streetNumber);
  // Besides its own text, a sub-building is also listed joined to its building, under the same
  // type 2. The second record's cleared organisation yields no text, and the alias locality comes
  // last with no position because it belongs to the sector.
  const std::vector<std::tuple<int, std::string, int, int>> expected = {{3, "HIGH STREET", 0, 0},
                                                                        {7, "ABERDEEN", 0, -1},
                                                                        {0, "ACME", 0, -1},
                                                                        {1, "ROSE COURT", 0, -1},
                                                                        {2, "FLAT 1", 0, -1},
                                                                        {2, "FLAT 1 ROSE COURT", 0, -1},
                                                                        {3, "LOW ROAD", 1, 1},
                                                                        {7, "ABERDEEN", 1, -1},
                                                                        {1, "ROSE COURT", 1, -1},
                                                                        {2, "FLAT 1", 1, -1},
                                                                        {2, "FLAT 1 ROSE COURT", 1, -1},
                                                                        {3, "HIGH STREET", 2, 0},
                                                                        {7, "ABERDEEN", 2, -1},
                                                                        {0, "ACME", 2, -1},
                                                                        {1, "ROSE COURT", 2, -1},
                                                                        {2, "FLAT 1", 2, -1},
                                                                        {2, "FLAT 1 ROSE COURT", 2, -1},
                                                                        {10, "OLD ABERDEEN", -1, -1}};
  EXPECT_EQ(got, expected);
  // Two numbers can't be matched to three location records, so the call is refused with a message
  // naming the sector and both counts.
  EXPECT_TRUE(Holds(ErrorOf([&] {
                      SearchSectorFrom(in, 4, std::vector<int>{0, 1});
                    }),
                    {"AB01 2", "2 street numbers for 3 location records"}));
}

}  // namespace
}  // namespace qen::build
