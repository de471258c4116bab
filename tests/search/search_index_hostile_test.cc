// The search index reader on damaged and hostile index data: every lookup
// ends with a result code, reads nothing outside the index regions and sets
// no sector the data set does not have.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "databuild/search_index_writer.h"
#include "engine/engine_dataset.h"
#include "search/search_format.h"
#include "search/search_index.h"
#include "search/search_test_util.h"

namespace qen {
namespace {

using build::Bytes;
using build::SearchIndexOutput;
using build::SearchText;
using searchtest::Clean;
using searchtest::Term;
namespace sf = search_format;

// Builds a five-sector index in memory, damages a copy, writes it to a temporary folder and drives
// the reader over it. BuildSample supplies the regions and triple tables. The tests either change
// region bytes before the folder is written or patch the add-on file afterwards, and
// LookEverywhere then opens the folder and runs a fixed list of lookups. Which sectors a damaged
// index finds is left open: the checks bear on result codes and on mask bits from the sector count
// upwards. One test runs the undamaged sample, so the others start from an index known to answer.
constexpr int kSectors = 5;

SearchIndexOutput BuildSample() {
  build::SearchIndexBuilder b;
  for (std::uint32_t s = 0; s < kSectors; ++s) {
    // Sector s gets a dialling code of its own, 01220 to 01224, and shares 01330 with the others,
    // so the code lookups meet both a one-sector and a five-sector answer.
    build::SearchSectorInput in{s, {}, {"0122" + std::to_string(s), "01330"}, "sector"};
    const int n = static_cast<int>(s);
    in.texts.push_back({streetType, "HIGH STREET", n, 0});
    in.texts.push_back({streetType, "STATION ROAD " + std::to_string(s), n + 1, 1});
    // Even sectors get ABOYNE and odd ones ABERDEEN: two towns with a common beginning but
    // different sector sets.
    in.texts.push_back({townType, s % 2 ? "ABERDEEN" : "ABOYNE", -1, -1});
    in.texts.push_back({orgType, "ACME " + std::string(1, static_cast<char>('A' + n)), n, -1});
    in.texts.push_back({buildingType, "ROSE COTTAGE", 2 * n, -1});
    in.texts.push_back({depLocType, "OLD TOWN", -1, -1});
    in.texts.push_back({aliasLocalityType, "HIGHTOWN", -1, -1});
    b.AddSector(in);
  }
  return b.Finish(kSectors);
}

// Runs every kind of lookup on the folder; checks that results stay inside
// the data set's sectors. False when the data set could not be opened.
bool LookEverywhere(const std::string& folder) {
  auto f = searchtest::OpenFolder(folder);
  if (!f) return false;
  EngineDataset& dst = *f->dst;
  const std::size_t sectors = dst.fdCurrent->noOfSectors;
  // A lambda returning void, because ASSERT_FALSE returns from the function it stands in and
  // LookEverywhere returns bool. The first stray bit ends this check only; the lookups after it
  // still run.
  auto check = [&](const std::vector<std::uint8_t>& mask) {
    // Starts at the first bit that has no sector. With 5 sectors and a two-byte mask, bits 5 to 15
    // must be clear.
    for (std::size_t bit = sectors; bit < mask.size() * 8; ++bit) {
      ASSERT_FALSE(MaskRef(const_cast<std::vector<std::uint8_t>&>(mask)).test(bit)) << "sector " << bit;
    }
  };
  const std::vector<std::tuple<const char*, std::uint32_t, Clean>> terms = {
      {"HIGH", 0x18, Clean::kStreet},      {"STATION ROAD 3", 0x18, Clean::kStreet},
      {"ABERDEEN", 0x80, Clean::kAll},     {"A", 0x7FF, Clean::kAll},
      {"ACME", 0x1, Clean::kOrg},          {"ROSE", 0x6, Clean::kBuilding},
      {"$STAYSHUN", 0x18, Clean::kStreet}, {"$A", 0x7FF, Clean::kAll},
      {"*TOWN*", 0x7FF, Clean::kAll},      {"*ROSE COT*", 0x6, Clean::kBuilding},
      {"ZZZZ", 0x7FF, Clean::kAll},
  };
  for (const auto& [criterion, types, clean] : terms) {
    searchContext sc = Term(criterion, types, clean);
    // Starts with each bit set, those past the last sector included, so the check below fails if
    // GetSC leaves them standing, whether it answers MATCH or NOMATCH.
    std::vector<std::uint8_t> mask(dst.indexMaskSize, 0xFF);
    const matchType r = GetSC(sc, true, mask, dst);
    EXPECT_TRUE(r == MATCH || r == NOMATCH);
    check(mask);
    check(dst.indexMask);
    // The entries of the term's range, read as the match iteration reads them.
    searchContext again = Term(criterion, types, clean);
    // Uses a fresh context because GetSC writes its findings, such as typesGot, into the one it is
    // given. The lookup also sets the range that the loop walks, from dst.indexCurrent to
    // indexEnd.
    if (again.instring == 0 && LookupMetaphones(again, dst)) {
      int guard = 0;
      // The guard limits the walk to 99,999 steps, so damaged entries cannot keep the test running
      // without end.
      while (dst.indexCurrent < again.indexEnd && ++guard < 100000) {
        std::int32_t textpos = 0;
        if (!ReadIndexTextPos(textpos, dst)) break;
        // A failed skip at the end of the range is left to the loop condition; one before the end
        // stops the walk.
        if (!SkipToNextIndexData(again, dst) && dst.indexCurrent < again.indexEnd) break;
      }
    }
  }
  // Codes are looked up as numbers, so 01220 becomes 1220. The sample holds the first three; 0 and
  // 0xFFFFFFFF are in no sector.
  for (std::uint32_t code : {1220u, 1224u, 1330u, 0u, 0xFFFFFFFFu}) {
    // Starts empty, unlike the mask for GetSC, because ReadSTDSectors adds the sectors it finds.
    std::vector<std::uint8_t> mask(dst.indexMaskSize, 0);
    const Answer found = ReadSTDSectors(code, mask, dst);
    EXPECT_TRUE(found.ok() ? found.value() >= 0 : found.result() == Result::readFailed) << code;
    check(mask);
  }
  std::int32_t s = 0, e = 0;
  // Either answer will do on damaged data; the call only has to return.
  static_cast<void>(LookupMetaphone("HFSTRT", s, e, dst));
  EXPECT_FALSE(SeekIndexEntries(-1, dst));
  EXPECT_FALSE(SeekIndexEntries(INT32_MAX, dst));
  return true;
}

// Writes v low byte first: 0x01020304 is stored as 04 03 02 01. The caller must keep at + 4 within
// b, as the loops below do with their k + 4 bound.
void PutLe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

TEST(SearchIndexHostile, TheSampleItselfIsFound) {
  const SearchIndexOutput out = BuildSample();
  searchtest::TempFolder dir;
  searchtest::WriteSearchFolder(dir.path(), kSectors, out.regions, out.tripleTables);
  auto f = searchtest::OpenFolder(dir.folder());
  ASSERT_NE(f, nullptr);
  searchContext sc = Term("HIGH", 0x18, Clean::kStreet);
  std::vector<std::uint8_t> mask(f->dst->indexMaskSize, 0xFF);
  EXPECT_EQ(GetSC(sc, true, mask, *f->dst), MATCH);
  // HIGH STREET is in each of the five sectors, so none may drop out.
  EXPECT_EQ(searchtest::SectorsOf(mask, kSectors).size(), 5u);
  EXPECT_TRUE(LookEverywhere(dir.folder()));
}

TEST(SearchIndexHostile, DamagedRegions) {
  const SearchIndexOutput base = BuildSample();
  using Mutate = std::function<void(build::SearchIndexRegions&)>;
  const std::vector<std::pair<const char*, Mutate>> cases = {
      {"index-index offsets past the entries",
       [](auto& r) {
         // Steps through 9-byte records and overwrites the four-byte offset in their bytes 5 to 8,
         // leaving the first five bytes as they were.
         for (std::size_t k = 5; k + 4 <= r.ii.size(); k += 9) PutLe32(r.ii, k, 0xFFFFFFF0u);
       }},
      {"index-index offsets descending",
       [](auto& r) {
         std::uint32_t v = 1000;
         // The subtraction comes before the write, so the records receive 993, 986, 979 and so on.
         for (std::size_t k = 5; k + 4 <= r.ii.size(); k += 9) PutLe32(r.ii, k, v -= 7);
       }},
      {"top index offsets past the index-index",
       [](auto& r) {
         for (std::size_t k = 3; k + 4 <= r.iii.size(); k += 7) PutLe32(r.iii, k, 0x7FFFFFFFu);
       }},
      {"top index offsets not on records",
       [](auto& r) {
         // Index-index records are 9 bytes long and start at 0, 9, 18; offset 4 lies inside the
         // first one.
         for (std::size_t k = 3; k + 4 <= r.iii.size(); k += 7) PutLe32(r.iii, k, 4);
       }},
      {"entries cut short", [](auto& r) { r.i.resize(r.i.size() / 2 + 1); }},
      {"entries without last records and far sectors",
       [](auto& r) {
         // Changes only the bytes at odd positions, and 0x7F leaves their top bit clear.
         for (std::size_t k = 0; k + 1 < r.i.size(); k += 2) r.i[k + 1] = 0x7F;
       }},
      {"entries of extra words only", [](auto& r) { std::fill(r.i.begin(), r.i.end(), std::uint8_t{0x06}); }},
      {"text lines without newlines",
       [](auto& r) { std::replace(r.id.begin(), r.id.end(), std::uint8_t{'\n'}, std::uint8_t{'A'}); }},
      {"front coding past the previous text",
       [](auto& r) {
         for (auto& c : r.id) {
           // Digits that belong to the text itself, as in STATION ROAD 3, are raised too; a 0
           // stays.
           if (c >= '1' && c <= '9') c = '9';
         }
       }},
      {"a front-coded first line",
       [](auto& r) {
         // The first line has no earlier text from which a count of 7 could copy.
         if (!r.id.empty()) r.id[0] = '7';
       }},
      {"text index offsets past the text lines",
       [](auto& r) {
         for (std::size_t k = 4; k + 4 <= r.idi.size(); k += 8) PutLe32(r.idi, k, 0xFFFFFF00u);
       }},
      {"text index-index offsets past the text index",
       [](auto& r) {
         for (std::size_t k = 2; k + 4 <= r.idii.size(); k += 6) PutLe32(r.idii, k, 0xFFFFFFF0u);
       }},
      {"dialling-code blocks past the records",
       [](auto& r) {
         for (std::size_t k = 4; k + 4 <= r.stdi.size(); k += 8) PutLe32(r.stdi, k, 0xFFFFFFFAu);
       }},
      {"dialling-code records without the closing record", [](auto& r) { r.std.resize(r.std.size() - 6); }},
  };
  for (const auto& [name, mutate] : cases) {
    SCOPED_TRACE(name);
    // A fresh copy for each case, so damage does not add up from one case to the next.
    build::SearchIndexRegions regions = base.regions;
    mutate(regions);
    searchtest::TempFolder dir;
    searchtest::WriteSearchFolder(dir.path(), kSectors, regions, base.tripleTables);
    // The folder must still open: this damage has to be met during the lookups.
    EXPECT_TRUE(LookEverywhere(dir.folder()));
  }
}

// Overwrites `n` bytes of the add-on file at `at`.
void Patch(const std::filesystem::path& file, std::size_t at, const Bytes& bytes) {
  // Opening for both input and output keeps the rest of the file; output alone would empty it. The
  // stream closes on return, so the patch is written out before the folder is opened.
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(at));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(SearchIndexHostile, DamagedTripleTables) {
  const SearchIndexOutput base = BuildSample();
  // Offsets of table 0: after the count, M and the transform.
  const std::size_t offsets0 = 4 + 4 + 35156;
  // Size of one table's fixed part: M, the transform and seven offsets, 4 + 35156 + 28 = 35188
  // bytes. The mask bytes patched below begin after the count and six such parts, at 4 + 6 * 35188
  // = 211132.
  const std::size_t table = 4 + 35156 + (kSectors + 2) * 4;
  const std::vector<std::pair<const char*, std::pair<std::size_t, Bytes>>> cases = {
      {"mask offsets descending", {offsets0, Bytes{50, 0, 0, 0, 40, 0, 0, 0, 30, 0, 0, 0, 20, 0, 0, 0}}},
      {"a mask longer than a bitmap", {offsets0 + 4, Bytes{0xFF, 0xFF, 0, 0}}},
      {"mask bytes of hostile commands", {4 + 6 * table, Bytes(64, 0x01)}},
      {"transform entries past the bitmap", {8, Bytes(2000, 0xFF)}},
  };
  for (const auto& [name, patch] : cases) {
    SCOPED_TRACE(name);
    searchtest::TempFolder dir;
    searchtest::WriteSearchFolder(dir.path(), kSectors, base.regions, base.tripleTables);
    Patch(dir.path() / "qenmaro.orv", patch.first, patch.second);
    EXPECT_TRUE(LookEverywhere(dir.folder()));
  }
}

TEST(SearchIndexHostile, RandomByteDamage) {
  const SearchIndexOutput base = BuildSample();
  // The fixed seed repeats the same damage on each run, so the round number in the trace is enough
  // to find a failing case again.
  std::mt19937 rng(3);
  for (int round = 0; round < 60; ++round) {
    build::SearchIndexRegions r = base.regions;
    for (Bytes* region : {&r.i, &r.ii, &r.iii, &r.id, &r.idi, &r.idii, &r.std, &r.stdi}) {
      // An empty region would make the modulo below divide by zero.
      if (region->empty()) continue;
      const int flips = 1 + static_cast<int>(rng() % 6);
      // The right side is evaluated first, so the new byte is drawn before its position.
      // Reordering the draws would change the damage in later rounds too.
      for (int k = 0; k < flips; ++k) (*region)[rng() % region->size()] = static_cast<std::uint8_t>(rng());
    }
    searchtest::TempFolder dir;
    searchtest::WriteSearchFolder(dir.path(), kSectors, r, base.tripleTables);
    SCOPED_TRACE(round);
    // The result is not checked, since random damage may also keep the folder from opening; the
    // expectations inside still count.
    LookEverywhere(dir.folder());
  }
}

}  // namespace
}  // namespace qen
