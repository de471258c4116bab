// The free-text find: sorting a line into pieces, postcodes and prefixed
// fields; whole finds on the fixture folder and on the built sample.
#include "search/find.h"
#include "engine/default_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "auxdata/changes.h"
#include "conformance_fixture.h"
#include "search/find_test_util.h"

namespace qen {
namespace {

using findtest::AsSet;
using findtest::OpenFolder;
using findtest::Result;
using findtest::RunFind;
using findtest::Trimmed;

std::string padded(std::string s) {
  s.resize(8, ' ');
  return s;
}

PcSearchRec zeroRecord() {
  PcSearchRec r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.VLI, "0546", 4);
  return r;
}

std::vector<std::string> piecesOf(const findPieces& p) {
  std::vector<std::string> out;
  for (int i = 0; i < p.Fields; ++i) out.emplace_back(p.piece(i));
  return out;
}

// ---- Pieces ---------------------------------------------------------------------------

TEST(FindPieces, TrimmedUpperCasedCutAndQuoted) {
  findPieces p;
  splitFindLine("  ab1 2cd ,  t=leeds,,x  ", p);
  EXPECT_EQ(piecesOf(p), (std::vector<std::string>{"AB1 2CD", "T=LEEDS", "", "X"}));
  EXPECT_FALSE(p.usedUp(0));
  EXPECT_TRUE(p.usedUp(2)) << "an empty piece counts as used up";
  EXPECT_TRUE(p.usedUp(4)) << "no such piece";

  // A quoted piece keeps its commas; a long piece is cut to 60 characters.
  const std::string longWord(70, 'q');
  splitFindLine("\"High St, North\", " + longWord, p);
  ASSERT_EQ(p.Fields, 2);
  EXPECT_EQ(p.piece(0), "HIGH ST, NORTH");
  EXPECT_EQ(p.piece(1), std::string(60, 'Q'));

  // Only the first 255 characters of the line are read.
  std::string line(250, 'a');
  line += ",bbbbbbbbbb";
  splitFindLine(line, p);
  ASSERT_EQ(p.Fields, 2);
  EXPECT_EQ(p.piece(1), "BBBB");
}

TEST(FindPieces, AtMostTwelvePieces) {
  findPieces p;
  splitFindLine("a,b,c,d,e,f,g,h,i,j,k,l,m", p);
  EXPECT_EQ(p.Fields, 12);
  EXPECT_EQ(p.piece(11), "L");
  EXPECT_EQ(p.piece(12), "");
  splitFindLine("", p);
  EXPECT_EQ(p.Fields, 0);
}

TEST(FindPieces, MayBeAPostcode) {
  const struct {
    const char* piece;
    bool may;
  } cases[] = {
      {"AB1 2DE", true}, {"AB12 3CD", true}, {"HIGH ST", true},  {"AB12 3CDE", false},
      {"DX 123", false}, {"dp1", false},     {"O2 SHOP", false}, {"o21", false},
      {"D", true},       {"", true},         {"OX1 2AB", true},  {"DE1 1AA", true},
  };
  for (const auto& c : cases) EXPECT_EQ(mayBeAPostcode(c.piece), c.may) << c.piece;
}

// ---- Postcodes ----------------------------------------------------------------------

struct PostcodeCase {
  const char* line;
  const char* from;
  const char* to;
  int first, last;
  int usedUp;  // a piece used up in place, or -1
};

TEST(FindPostcodes, RangesAtTheStartOrTheEnd) {
  const PostcodeCase cases[] = {
      // A full postcode alone: the range from it to itself, as typed.
      {"AB1 2DE", "AB1 2DE", "AB1 2DE", 1, 0, -1},
      {"m775ps", "M775PS", "M775PS", 1, 0, -1},
      {"AB1 2DE, AB1 2ZZ", "AB1 2DE", "AB1 2ZZ", 2, 1, -1},
      // Partial postcodes cover every postcode they could be.
      {"AB1", "AB10AA", "AB19ZZ", 1, 0, -1},
      {"AB1 2", "AB1 2AA", "AB1 2ZZ", 1, 0, -1},
      {"AB1 2D", "AB1 2DA", "AB1 2DZ", 1, 0, -1},
      {"AB1, AB2", "AB10AA", "AB29ZZ", 2, 1, -1},
      {"AB1 2, HIGH STREET", "AB1 2AA", "AB1 2ZZ", 1, 1, -1},
      // A second piece that is short but no postcode is a word.
      {"AB1 2DE, HIGH ST", "AB1 2DE", "AB1 2DE", 1, 1, -1},
      // At the end of the line.
      {"HIGH STREET, AB1", "AB10AA", "AB19ZZ", 0, 0, -1},
      {"HIGH ST, AB1", "AB10AA", "AB19ZZ", 0, 0, -1},
      {"KING ST, AB1, AB2", "AB10AA", "AB29ZZ", 0, 0, -1},
      {"DX 1234, AB1 2DE", "AB1 2DE", "AB1 2DE", 0, 0, -1},
      // A postcode before a last word: the word stays to be searched.
      {"KING STREET, AB1 2DE, SMITH", "AB1 2DE", "AB1 2DE", 0, 2, 1},
      // No postcode.
      {"HIGH STREET, LEEDS", "", "", 0, 1, -1},
      {"DP1 1AA", "", "", 0, 0, -1},
      {"DX1 1AA, DP1 1AA", "", "", 0, 1, -1},
      {"QQ9 1AA", "QQ9 1AA", "QQ9 1AA", 1, 0, -1},
      {"", "", "", 0, -1, -1},
  };
  for (const PostcodeCase& c : cases) {
    findPieces p;
    splitFindLine(c.line, p);
    PcSearchRec rec = zeroRecord();
    int first = 0;
    int last = p.Fields - 1;
    findPostcodes(rec, first, last, p);
    EXPECT_EQ(Trimmed(rec.PcFrom), c.from) << c.line;
    EXPECT_EQ(Trimmed(rec.PcTo), c.to) << c.line;
    EXPECT_EQ(first, c.first) << c.line;
    EXPECT_EQ(last, c.last) << c.line;
    for (int i = 0; i < p.Fields; ++i) EXPECT_EQ(p.usedUp(i), i == c.usedUp) << c.line << " piece " << i;
  }
}

// ---- Prefixed fields ------------------------------------------------------------------

TEST(FindFixedFields, PrefixedPiecesFillTheirFields) {
  findPieces p;
  PcSearchRec rec = zeroRecord();
  splitFindLine("T=LEEDS, S=HIGH STREET, c= West Yorkshire, o=Smith & Sons, p=\"Rose Cottage\"", p);
  getFixedFields(rec, 0, p.Fields - 1, p);
  EXPECT_EQ(Trimmed(rec.Town), "LEEDS");
  EXPECT_EQ(Trimmed(rec.Street), "HIGH STREET");
  EXPECT_EQ(Trimmed(rec.County), "WEST YORKSHIRE");
  EXPECT_EQ(Trimmed(rec.Org), "SMITH & SONS");
  // The opening quote is dropped and the closing one becomes a space.
  EXPECT_EQ(std::string(rec.Building, 13), "ROSE COTTAGE ");
  EXPECT_EQ(Trimmed(rec.DepStreet), "");
  for (int i = 0; i < p.Fields; ++i) EXPECT_TRUE(p.usedUp(i)) << i;
}

TEST(FindFixedFields, SecondLocalityAndStreetMoveTheFirst) {
  findPieces p;
  PcSearchRec rec = zeroRecord();
  splitFindLine("L=A, L=B, S=MILL LANE, S=HIGH STREET", p);
  getFixedFields(rec, 0, p.Fields - 1, p);
  EXPECT_EQ(Trimmed(rec.DepLoc), "B");
  EXPECT_EQ(Trimmed(rec.DblDepLoc), "A");
  EXPECT_EQ(Trimmed(rec.Street), "HIGH STREET");
  EXPECT_EQ(Trimmed(rec.DepStreet), "MILL LANE");
}

TEST(FindFixedFields, OtherPiecesStay) {
  findPieces p;
  PcSearchRec rec = zeroRecord();
  splitFindLine("X=FOO, T=, TOWN=LEEDS, =A, LEEDS, T=YORK", p);
  // Only pieces within [first, last] are looked at.
  getFixedFields(rec, 0, p.Fields - 2, p);
  for (int i = 0; i < p.Fields; ++i) EXPECT_FALSE(p.usedUp(i)) << p.piece(i);
  EXPECT_EQ(Trimmed(rec.Town), "");
  getFixedFields(rec, 0, p.Fields - 1, p);
  EXPECT_EQ(Trimmed(rec.Town), "YORK");
  // A value longer than the field is cut at its width.
  splitFindLine("S=" + std::string(58, 'W'), p);
  getFixedFields(rec, 0, 0, p);
  EXPECT_EQ(std::string(rec.Street, sizeof rec.Street), std::string(58, 'W') + std::string(2, '\0'));
}

// ---- On the fixture folder --------------------------------------------------------------

class FindOnFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    QEN_NEED_FIXTURE(findtest::SeedFolder(), "expected_search.json", "qenmar.orv", "qenmari.orv");
    OpenFolder(findtest::SeedFolder().string());
  }
  void TearDown() override { CloseDown(); }
  static findtest::FindRun run(const std::string& line) {
    OpenFolder(findtest::SeedFolder().string());
    return RunFind(line);
  }
};

TEST_F(FindOnFixture, ExpectedFreeTextSearches) {
  int checked = 0;
  for (const auto& c : findtest::ReadJsonArray(findtest::SeedFolder() / "expected_search.json")) {
    if (c.str("op") != "search" || (c.num("type") & 0x4) == 0) continue;
    const std::string line = c.str("line");
    OpenFolder(findtest::SeedFolder().string());
    const auto got = RunFind(line, static_cast<std::int32_t>(c.num("type")));
    EXPECT_EQ(got.initiate, c.num("initiate")) << line;
    std::set<Result> want;
    if (const auto* rs = c.find("results"))
      for (const auto& r : rs->array)
        want.emplace(r.array.at(0).string, static_cast<int>(r.array.at(1).number),
                     static_cast<int>(r.array.at(2).number));
    EXPECT_EQ(AsSet(got.results), want) << line;
    EXPECT_EQ(got.results.size(), want.size()) << line << ": a result twice";
    EXPECT_EQ(got.head, std::string(16, ' ')) << line << ": no postcode was replaced";
    ++checked;
  }
  EXPECT_GE(checked, 9);
}

// A UDPRN typed as a line finds exactly the address LookupUdprn gives.
TEST_F(FindOnFixture, UdprnLineFindsTheAddressLookupUdprnGives) {
  int checked = 0;
  for (const auto& g : findtest::ReadJsonArray(findtest::SeedFolder() / "expected.json", "groups")) {
    if (g.str("name") != "udprn") continue;
    for (const auto& op : g.find("ops")->array) {
      const std::int64_t ret = op.num("ret");
      if (ret <= 0) continue;
      // (The fixture has no Welsh companion: a "W" before the number reads
      // the standard data; a line has no such letter.)
      std::string udprn = op.str("udprn");
      if (udprn[0] == 'W') udprn.erase(0, 1);
      const auto got = run(udprn);
      EXPECT_EQ(got.initiate, 1) << udprn;
      const std::string postcode = op.find("loc")->str("Postcode");
      EXPECT_EQ(got.results,
                (std::vector<Result>{{postcode, static_cast<int>(ret >> 8), static_cast<int>(ret & 0xFF)}}))
          << udprn;
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

// With other criteria the UDPRN's address is still the one found, as long
// as it satisfies them.
TEST_F(FindOnFixture, UdprnWithCriteria) {
  const std::vector<Result> address = {{"M77 5PS", 3, 5}};
  for (const char* line : {"L=McKinley Green, 20804846", "S=Smith-Jones Avenue, 20804846",
                           "20804846, CHAPEL MEWS", "T=Henley in Arden, 20804846", "M77 5PS, 20804846"}) {
    const auto got = run(line);
    EXPECT_EQ(got.initiate, 1) << line;
    EXPECT_EQ(got.results, address) << line;
  }
  EXPECT_TRUE(run("S=High Gate, 20804846").results.empty());
  EXPECT_TRUE(run("S=The Mall, 20804846").results.empty());
}

TEST_F(FindOnFixture, UnknownUdprnFindsNothing) {
  const auto got = run("99999999");
  EXPECT_LE(got.initiate, 0);
  EXPECT_TRUE(got.results.empty());
}

TEST_F(FindOnFixture, DiallingCodeOfATelephoneNumber) {
  const auto code = run("02890");
  ASSERT_EQ(code.initiate, 3);
  ASSERT_FALSE(code.results.empty());
  // The code is read from the first 8 characters of the number.
  const auto number = run("02890 123456");
  EXPECT_EQ(number.initiate, code.initiate);
  EXPECT_EQ(AsSet(number.results), AsSet(code.results));
  // A number whose code the index does not hold is searched as a free word
  // (its house number 1234 here), which no address has.
  EXPECT_TRUE(run("01234 999").results.empty());
}

TEST_F(FindOnFixture, OnlyTwelvePiecesAreRead) {
  const auto postcode = run("m775ps");
  ASSERT_EQ(postcode.initiate, 1);
  // Pieces 2 to 12 are empty; a 13th piece is never read...
  const auto thirteen = run("m775ps,,,,,,,,,,,,QQQQQQQQ");
  EXPECT_EQ(thirteen.initiate, 1);
  EXPECT_EQ(thirteen.results, postcode.results);
  // ... while a 12th is a free word that the index does not know.
  EXPECT_EQ(run("m775ps,,,,,,,,,,,QQQQQQQQ").initiate, QEN_ERR_NO_MATCH);
}

TEST_F(FindOnFixture, PostcodeAfterAFreeWord) {
  const auto withWord = run("KING HENRY VIII, FB3");
  const auto sameRange = run("FB3, KING HENRY VIII");
  EXPECT_EQ(withWord.initiate, sameRange.initiate);
  EXPECT_EQ(AsSet(withWord.results), AsSet(sameRange.results));
  EXPECT_FALSE(withWord.results.empty());
}

TEST_F(FindOnFixture, PrefixedFieldsAsFieldSearch) {
  // The same criteria through the free text and as a field search.
  const auto line = run("T=bishop's stortford, S=MILL");
  OpenFolder(findtest::SeedFolder().string());
  PcSearchRec rec;
  std::memset(&rec, ' ', sizeof rec);
  std::memcpy(rec.VLI, "0546", 4);
  std::memcpy(rec.Town, "BISHOP'S STORTFORD", 18);
  std::memcpy(rec.Street, "MILL", 4);
  EXPECT_EQ(InitiateSearch(&rec, 0), line.initiate);
  EXPECT_EQ(AsSet(findtest::ReadResults()), AsSet(line.results));
}

// Whatever the line, the engine answers with a code and writes only the
// first 16 characters of the buffer.
TEST_F(FindOnFixture, HostileLines) {
  const std::string lines[] = {
      std::string(300, ','),
      std::string(300, '"'),
      "\"" + std::string(400, 'A'),
      "T=\"\", S=\", L=\"\"\", P=",
      "AB1 2DE, AB1 2ZZ, CD3 4EF, GH5 6IJ, 12345678, 0, 00000000, 0 0 0",
      "=, ==, ===, T==, S= , $, *, +, ^, *A*, +B+, 12-14, 2ND FLOOR, BFPO 123",
      "\x01\x7f\xff\xfe, \x80\x81",
      std::string(255, '9'),
      "W1A, ZZ99, A, AA, A1, A1A 1AA, GIR 0AA, DX 1, DP 2",
  };
  for (const std::string& line : lines) {
    OpenFolder(findtest::SeedFolder().string());
    std::vector<char> buffer(line.size() + 64, '#');
    std::memcpy(buffer.data(), line.data(), line.size());
    buffer[line.size()] = '\0';
    const std::int32_t r = InitiateSearch(reinterpret_cast<PcSearchRec*>(buffer.data()), 0x4);
    EXPECT_GE(r, -6) << line;
    for (std::size_t i = std::max<std::size_t>(16, line.size() + 1); i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], '#') << line << ": byte " << i << " written";
    const auto results = findtest::ReadResults(20000);
    for (const Result& res : results) EXPECT_GT(std::get<1>(res), 0) << line;
  }
}

// ---- On the built sample ----------------------------------------------------------------

class FindOnSample : public ::testing::Test {
 protected:
  void SetUp() override {
    if (findtest::SampleFolder().empty()) GTEST_FAIL() << "the sample could not be built";
    OpenFolder(findtest::SampleFolder());
  }
  void TearDown() override { CloseDown(); }
  static findtest::FindRun run(const std::string& line) {
    OpenFolder(findtest::SampleFolder());
    return RunFind(line);
  }
  static std::vector<Result> addressesOf(const std::string& postcode) {
    OpenFolder(findtest::SampleFolder());
    PcSearchRec rec;
    std::memset(&rec, ' ', sizeof rec);
    std::memcpy(rec.VLI, "0546", 4);
    std::memcpy(rec.PcFrom, postcode.data(), postcode.size());
    std::memcpy(rec.PcTo, postcode.data(), postcode.size());
    EXPECT_EQ(InitiateSearch(&rec, 0), 1) << postcode;
    return findtest::ReadResults();
  }
};

// Every terminated postcode of the sample is searched under its replacement,
// and the buffer reports both.
TEST_F(FindOnSample, ReplacedPostcodesAreFollowed) {
  const auto changes = findtest::ReadSampleCsv("changes.csv");
  ASSERT_FALSE(changes.empty());
  for (const auto& row : changes) {
    ASSERT_EQ(row.size(), 2u);
    const std::string& old = row[0];
    const std::string& replacement = row[1];
    const std::vector<Result> want = addressesOf(replacement);
    ASSERT_FALSE(want.empty()) << replacement;
    for (std::string typed : {old, std::string()}) {
      if (typed.empty()) {
        // Typed in lower case and without its space.
        for (char c : old)
          if (c != ' ') typed += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      }
      const auto got = run(typed);
      EXPECT_EQ(got.initiate, 1) << typed;
      EXPECT_EQ(got.head, padded(old) + padded(replacement)) << typed;
      EXPECT_EQ(got.results, want) << typed;
    }
  }
}

TEST_F(FindOnSample, PostcodeThatExistsIsNotReplaced) {
  const auto got = run("AB10 2DA");
  EXPECT_EQ(got.initiate, 1);
  EXPECT_EQ(got.head, std::string(16, ' '));
  EXPECT_EQ(got.results, addressesOf("AB10 2DA"));
  EXPECT_EQ(got.results.size(), 3u);
}

TEST_F(FindOnSample, UnknownPostcodeWithoutReplacement) {
  const auto got = run("AB10 2AB");
  // The sector exists, the postcode does not, and nothing replaces it.
  EXPECT_EQ(got.initiate, 1);
  EXPECT_EQ(got.head, std::string(16, ' '));
  EXPECT_TRUE(got.results.empty());
  EXPECT_EQ(run("ZZ99 9ZZ").initiate, QEN_ERR_NO_MATCH);
}

TEST_F(FindOnSample, UdprnLine) {
  const auto got = run("10000001");
  EXPECT_EQ(got.initiate, 1);
  EXPECT_EQ(got.results, (std::vector<Result>{{"AB10 2DA", 1, 2}}));
  // The UDPRN decides the sector, whatever postcode range the line has.
  const auto withRange = run("AB10 2DA, 10000352");
  EXPECT_EQ(withRange.initiate, 1);
  EXPECT_EQ(withRange.results, (std::vector<Result>{{"CF10 7DP", 1, 3}}));
}

// A dialling code keeps the sectors in which some postcode has that code:
// every address of those sectors, counted from the sample source.
TEST_F(FindOnSample, DiallingCodeSectors) {
  const auto sectorOf = [](const std::string& postcode) { return postcode.substr(0, postcode.size() - 2); };
  std::set<std::string> sectors;
  for (const auto& row : findtest::ReadSampleCsv("postcodes.csv"))
    if (row.size() > 13 && row[13] == "01224") sectors.insert(sectorOf(row[0]));
  ASSERT_FALSE(sectors.empty());
  std::size_t want = 0;
  for (const auto& row : findtest::ReadSampleCsv("addresses.csv")) want += sectors.count(sectorOf(row[0]));

  const auto got = run("01224");
  EXPECT_EQ(got.initiate, static_cast<std::int32_t>(sectors.size()));
  EXPECT_EQ(got.results.size(), want);
  for (const Result& r : got.results)
    EXPECT_EQ(sectors.count(sectorOf(std::get<0>(r))), 1u) << std::get<0>(r);
}

// Free words need the search index of the data build.
TEST_F(FindOnSample, FreeWordsWithinAnOutwardCode) {
  PcSearchRec rec;
  std::memset(&rec, ' ', sizeof rec);
  std::memcpy(rec.VLI, "0546", 4);
  std::memcpy(rec.Street, "ST JAMES CLOSE", 14);
  ASSERT_GT(InitiateSearch(&rec, 0), 0) << "the built sample has no search index";
  const auto got = run("ST JAMES CLOSE, AB10");
  EXPECT_EQ(got.initiate, 1);
  const auto range = addressesOf("AB10 2DA");
  for (const Result& r : range) EXPECT_TRUE(AsSet(got.results).count(r)) << std::get<0>(r);
  for (const Result& r : got.results) EXPECT_EQ(std::get<0>(r).substr(0, 5), "AB10 ");
  const auto fields = run("S=ST JAMES CLOSE, AB10");
  EXPECT_EQ(AsSet(fields.results), AsSet(got.results));
}

}  // namespace
}  // namespace qen
