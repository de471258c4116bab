// A search whose index cannot be read, or breaks its layout where the search
// reads it, answers a read failure with why; only an index that is intact
// and holds nothing for a term answers "no match".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "databuild/search_index_writer.h"
#include "engine/engine_dataset.h"
#include "runtime/files.h"
#include "runtime/index_file.h"
#include "search/find.h"
#include "search/match.h"
#include "search/search_index.h"
#include "search/search_setup.h"
#include "search/search_state.h"
#include "search/search_test_util.h"

namespace qen {
namespace {

using build::SearchIndexOutput;
using build::SearchIndexRegions;
using searchtest::Clean;
using searchtest::Term;

constexpr int kSectors = 4;

SearchIndexOutput BuildSample() {
  build::SearchIndexBuilder b;
  for (std::uint32_t s = 0; s < kSectors; ++s) {
    build::SearchSectorInput in{s, {}, {"0122" + std::to_string(s)}, "sector"};
    const int n = static_cast<int>(s);
    in.texts.push_back({streetType, "HIGH STREET", n, 0});
    in.texts.push_back({townType, s % 2 ? "ABERDEEN" : "ABOYNE", -1, -1});
    in.texts.push_back({orgType, "ACME " + std::string(1, static_cast<char>('A' + n)), n, -1});
    in.texts.push_back({orgType, "ACORN", n, -1});
    in.texts.push_back({buildingType, "ROSE COTTAGE", 2 * n, -1});
    b.AddSector(in);
  }
  return b.Finish(kSectors);
}

// A search record of blank criteria but `field`, which holds `value`.
PcSearchRec Criteria(char (PcSearchRec::*field)[60], const std::string& value) {
  PcSearchRec rec;
  std::memset(&rec, ' ', sizeof rec);
  std::memcpy(rec.VLI, "0546", sizeof rec.VLI);
  std::memcpy(rec.*field, value.data(), std::min(value.size(), sizeof(rec.*field)));
  return rec;
}

// The first offset in region i of the entries of `criterion`'s key range.
std::int32_t EntriesOf(const std::string& folder, const char* criterion) {
  auto f = searchtest::OpenFolder(folder);
  if (!f) return -1;
  searchContext sc = Term(criterion, 0x1, Clean::kOrg);
  return LookupMetaphones(sc, *f->dst).ok() ? sc.indexStart : -1;
}

// The sample written to a fresh folder, its regions changed by `damage`.
struct Sample {
  searchtest::TempFolder dir;
  std::unique_ptr<searchtest::OpenedFolder> opened;

  explicit Sample(const std::function<void(SearchIndexRegions&)>& damage = {}) {
    const SearchIndexOutput out = BuildSample();
    SearchIndexRegions regions = out.regions;
    if (damage) damage(regions);
    searchtest::WriteSearchFolder(dir.path(), kSectors, regions, out.tripleTables);
    opened = searchtest::OpenFolder(dir.folder());
  }
  EngineDataset& dst() { return *opened->dst; }
  // Cuts a file of the data set short after it was opened (and closes its
  // slot, so that nothing read before is served again): its reads fail.
  void truncate(const char* file) {
    std::filesystem::resize_file(dir.path() / file, 64);
    const int slot = std::string_view(file) == "qenmari.orv" ? kIndexSlot : kAddonSlot;
    static_cast<void>(fileClose(slot, 0, dst()));
    dst().ct->readAhead = {};
  }
};

Answer Search(Sample& s, char (PcSearchRec::*field)[60], const std::string& value) {
  PcSearchRec rec = Criteria(field, value);
  return startSearch(&rec, 0, s.dst());
}

TEST(SearchReadFailure, IntactIndexWithoutTheTermIsNoMatch) {
  Sample s;
  ASSERT_NE(s.opened, nullptr);
  EXPECT_EQ(Search(s, &PcSearchRec::Org, "ACME").value(), kSectors);
  for (const char* absent : {"ZZYZX", "QUARRY", "ACMEX"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(Search(s, &PcSearchRec::Org, absent).result(), Result::noMatch);
    EXPECT_TRUE(s.dst().ct->lookupFailure.ok());
  }
  char line[256] = "ZZYZX";
  EXPECT_EQ(Find(line, s.dst()).result(), Result::noMatch);
}

TEST(SearchReadFailure, DamagedIndexIsAReadFailureWithWhy) {
  // Where the entries of ACME begin in the intact sample.
  std::int32_t acme = -1;
  {
    Sample intact;
    ASSERT_NE(intact.opened, nullptr);
    acme = EntriesOf(intact.dir.folder(), "ACME");
    ASSERT_GE(acme, 0);
  }
  struct Case {
    const char* name;
    std::function<void(SearchIndexRegions&)> damage;
    const char* truncated;  // a file cut short after opening, or null
    char (PcSearchRec::*field)[60];
    const char* value;
    const char* reason;  // null: the file's own reason, not checked
  };
  const std::vector<Case> cases = {
      {"entries cut inside the term's first entry",
       [&](auto& r) { r.i.resize(static_cast<std::size_t>(acme) + 2); }, nullptr, &PcSearchRec::Org, "ACME",
       "search index: an entry runs past the entry region"},
      {"text lines without their ends",
       [](auto& r) { std::replace(r.id.begin(), r.id.end(), std::uint8_t{'\n'}, std::uint8_t{'A'}); },
       nullptr, &PcSearchRec::Org, "ACME", "search index: a text line without its end"},
      {"text index past the text lines",
       [](auto& r) {
         for (std::size_t k = 4; k + 4 <= r.idi.size(); k += 8) {
           for (int b = 0; b < 4; ++b) r.idi[k + b] = 0xF0;
         }
       },
       nullptr, &PcSearchRec::Org, "ACME", "search index: a text index entry past the text lines"},
      {"index file cut short after opening", {}, "qenmari.orv", &PcSearchRec::Street, "HIGH STREET", nullptr},
      {"add-on file cut short after opening",
       {},
       "qenmaro.orv",
       &PcSearchRec::Building,
       "*COTTAGE*",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sample s(c.damage);
    ASSERT_NE(s.opened, nullptr);
    if (c.truncated) s.truncate(c.truncated);
    EXPECT_EQ(Search(s, c.field, c.value).result(), Result::readFailed);
    const Status failure = s.dst().ct->lookupFailure;
    EXPECT_EQ(failure.result(), Result::readFailed);
    if (c.reason) {
      EXPECT_EQ(failure.reason(), c.reason);
    } else {
      EXPECT_FALSE(failure.reason().empty());
    }
  }
}

TEST(SearchReadFailure, FreeTextFindOnADamagedTextList) {
  Sample s([](auto& r) { std::replace(r.id.begin(), r.id.end(), std::uint8_t{'\n'}, std::uint8_t{'A'}); });
  ASSERT_NE(s.opened, nullptr);
  char line[256] = "ACME";
  EXPECT_EQ(Find(line, s.dst()).result(), Result::readFailed);
  EXPECT_EQ(s.dst().ct->lookupFailure.reason(), "search index: a text line without its end");
}

TEST(SearchReadFailure, MatchIterationOnAnIndexThatCannotBeReadAnyMore) {
  Sample s;
  ASSERT_NE(s.opened, nullptr);
  ASSERT_EQ(Search(s, &PcSearchRec::Org, "ACME").value(), kSectors);
  s.truncate("qenmari.orv");
  char loc[sizeof(PcLocRec) + 16];
  std::memset(loc, ' ', sizeof loc);
  EXPECT_EQ(_doGetMatch(reinterpret_cast<PcLocRec*>(loc), 0, s.dst()).result(), Result::readFailed);
  EXPECT_FALSE(s.dst().ct->lookupFailure.reason().empty());
}

}  // namespace
}  // namespace qen
