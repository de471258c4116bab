// Context writer: hand-checked codings, and round trips through the engine's
// context reader on varied value lists.
#include "databuild/context_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "databuild/build_report.h"
#include "decode/contexts.h"

namespace qen::build {
namespace {

using V = std::vector<std::string>;

// Writes `values` as context `id`, reads the text back with the engine's
// reader and returns what it decoded; the reader must stop exactly at the end
// of the context's text.
V RoundTrip(ContextId id, const V& values) {
  const ContextItems written = WriteContext(id, values);
  EXPECT_EQ(written.count, values.size());
  const std::string text = JoinItems(written.items) + "NEXT~";
  PcContext c;
  initContext(c, id);
  ItemCursor cur = ItemCursor::Over(text);
  const uint16_t n = setPcContext(c, static_cast<uint16_t>(values.size()), cur);
  EXPECT_EQ(n, values.size());
  EXPECT_EQ(cur.Rest(), "NEXT~") << JoinItems(written.items);
  V out;
  for (size_t i = 0; i < n; ++i) out.emplace_back(ContextValue(c, i));
  return out;
}

V Items(ContextId id, const V& values) { return WriteContext(id, values).items; }

TEST(ContextWriter, HandCheckedCodings) {
  // Type numbers; a second street of the same name costs its number.
  EXPECT_EQ(Items(kStreetContext, {"HIGH ROAD", "HIGH STREET"}), (V{"2", "1HIGH", "2"}));
  // Prefix of the previous value; a suffix of it.
  EXPECT_EQ(Items(kTownContext, {"ABBEY ROAD", "ABBEYFIELD"}), (V{"ABBEY ROAD", "5$FIELD"}));
  EXPECT_EQ(Items(kTownContext, {"WESTFIELD", "EASTFIELD"}), (V{"WESTFIELD", "7|EA"}));
  EXPECT_EQ(Items(kTownContext, {"ABCDEF", "ABXDEF"}), (V{"ABCDEF", "2$3|X"}));
  // Repeats and empty values, with and without same-if-null.
  EXPECT_EQ(Items(kTownContext, {"A", "A", ""}), (V{"A", "", " "}));
  EXPECT_EQ(Items(kOrgContext, {"A", "", "A"}), (V{"A", "", "A"}));
  // A value that looks like a similarity item: escaped where the context
  // allows it, otherwise written as an empty prefix of itself.
  EXPECT_EQ(Items(kTownContext, {"X", "1|Y"}), (V{"X", " 1|Y"}));
  EXPECT_EQ(Items(kWardContext, {"X", "1|Y"}), (V{"2", "X", "0|1|Y"}));
  EXPECT_EQ(Items(kWardContext, {"X", "1$Y"}), (V{"2", "X", "0$1$Y"}));
  // A street name starting with a digit is escaped (never as value 0).
  EXPECT_EQ(Items(kStreetContext, {"A", "1ST AVENUE"}), (V{"2", "A", " 1ST AVENUE"}));
  // No values: the count and one empty item; a counted-elsewhere context
  // writes just the item.
  EXPECT_EQ(Items(kWardContext, {}), (V{"0", ""}));
  EXPECT_EQ(Items(kTownContext, {}), (V{""}));
}

TEST(ContextWriter, RoundTripsVariedLists) {
  const struct {
    ContextId id;
    V values;
  } cases[] = {
      {kStreetContext,
       {"ABBEY ROAD", "ABBEY STREET", "ABBEY STREET", "ABBEYFIELD ROAD", "1ST AVENUE", "2ND AVENUE", "",
        "THE MALL", " ROAD", "STATION APPROACH", "STATION", "99 STEPS", "HIGH ROADS"}},
      {kDepStreetContext, {"", "MILL LANE", "", "MILL LANES", "MILL LANE"}},
      {kDepLocContext, {"LITTLE SUTTON", "LITTLE SUTTON", "GREAT SUTTON", "", " LEADING", "  TWO"}},
      {kTownContext, {"12$34", "5|6", "7", "7$", "|", "$", "0", "00", "A$B|C"}},
      {kWardContext, {"46UBDJBYKER", "46UBDKBYKER EAST", "", " SPACE", "1|X", "12$X", "00AAAA"}},
      {kOrgContext, {"", "ACME", "", "", "ACME STORES", "ACME"}},
      {kMailsortContext, {"53948", "53949", "", "1", "12345"}},
      {kLauaContext, {"00CAKENNET", "00CBKENNET", "1$X"}},
      {kDataNov2012Context,
       {ComposeValue({"WALES", "W11000028", "W09000043", "CARDIFF CENTRAL"}, kDataNov2012Parts),
        ComposeValue({"WALES", "W11000028", "W09000044", "CARDIFF NORTH"}, kDataNov2012Parts)}},
      {kAliasOrgContext, {std::string(300, 'A'), std::string(300, 'A') + "B", "3|ALIAS|OTHER", "", "X|Y"}},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(RoundTrip(tc.id, tc.values), tc.values) << "context " << int(tc.id);
  }
}

TEST(ContextWriter, RandomListsRoundTrip) {
  std::mt19937 rng(20240601);
  const std::string alphabet = "AB 12$|";
  const std::string types[] = {" ROAD", " STREET", " LANE", " LANES", ""};
  const ContextId ids[] = {kStreetContext, kDepLocContext, kWardContext,      kOrgContext,
                           kTownContext,   kLEAContext,    kAliasDeptContext, kCensusCodeContext};
  for (ContextId id : ids) {
    const ContextSpec& spec = kContextSpecs[id];
    for (int round = 0; round < 200; ++round) {
      V values;
      const int n = 1 + static_cast<int>(rng() % 12);
      for (int i = 0; i < n; ++i) {
        if (i > 0 && rng() % 4 == 0) {
          values.push_back(values.back());
          continue;
        }
        std::string v;
        const size_t len = rng() % 9;
        for (size_t k = 0; k < len; ++k) v += alphabet[rng() % alphabet.size()];
        if (spec.isStreetType) v += types[rng() % 5];
        // Full-width values that need an escape cannot always be stored.
        if (v.size() >= spec.size) v.resize(spec.size - 1);
        if (i == 0 && spec.isStreetType && !v.empty() && v[0] >= '0' && v[0] <= '9') v[0] = 'C';
        values.push_back(v);
      }
      ASSERT_EQ(RoundTrip(id, values), values) << "context " << int(id);
    }
  }
}

TEST(ContextWriter, SimilarValuesCostLittle) {
  const V streets = {"CHURCH ROAD", "CHURCH STREET", "CHURCH LANE", "CHURCHILL ROAD", "CHURCHILL WAY"};
  const V items = Items(kStreetContext, streets);
  EXPECT_EQ(items, (V{"5", "1CHURCH", "2", "3", "1CHURCHILL", "9"}));
  size_t stored = 0, plain = 0;
  for (const std::string& s : items) stored += s.size() + 1;
  for (const std::string& s : streets) plain += s.size() + 1;
  EXPECT_LT(stored * 2, plain);
  EXPECT_EQ(RoundTrip(kStreetContext, streets), streets);
}

TEST(ContextWriter, RefusesWhatCannotBeStored) {
  EXPECT_THROW(WriteContext(kMailsortContext, V{"123456"}), BuildError);
  EXPECT_THROW(WriteContext(kTownContext, V{"A~B"}), BuildError);
  EXPECT_THROW(WriteContext(kTownContext, V{"A", "B\nC"}), BuildError);
  EXPECT_THROW(WriteContext(kStreetContext, V{"1ST AVENUE"}), BuildError);
  // A full-width value that needs an escape it has no room for.
  EXPECT_THROW(WriteContext(kMailsortContext, V{"A", " BCDE"}), BuildError);
}

TEST(ContextWriter, ConsecutiveContextsShareCounts) {
  // The locality text: DepLoc counts its values, the others take the count.
  const V depLoc = {"", "LITTLE SUTTON"}, dblDepLoc = {"", ""}, town = {"HULL", "HULL"};
  std::vector<std::string> items;
  for (const auto& [id, values] : {std::pair{kDepLocContext, depLoc}, std::pair{kDblDepLocContext, dblDepLoc},
                                   std::pair{kTownContext, town}}) {
    const ContextItems ci = WriteContext(id, values);
    items.insert(items.end(), ci.items.begin(), ci.items.end());
  }
  const std::string text = JoinItems(items);
  PcContextArray all;
  initContexts(all);
  ItemCursor cur = ItemCursor::Over(text);
  const uint16_t l = setPcContext(all[kDepLocContext], 0, cur);
  setPcContext(all[kDblDepLocContext], l, cur);
  setPcContext(all[kTownContext], l, cur);
  EXPECT_TRUE(cur.AtEnd());
  EXPECT_EQ(ContextValue(all[kDepLocContext], 1), "LITTLE SUTTON");
  EXPECT_EQ(ContextValue(all[kDblDepLocContext], 1), "");
  EXPECT_EQ(ContextValue(all[kTownContext], 0), "HULL");
  EXPECT_EQ(ContextValue(all[kTownContext], 1), "HULL");
}

TEST(Dictionary, IndicesAndOrder) {
  const V rows = {"HIGH ROAD", "ABBEY ROAD", "HIGH ROAD", "ABBEY ROAD", "MILL LANE"};
  const Dictionary d = BuildDictionary(kStreetContext, rows, 255);
  EXPECT_EQ(d.fields.at(0), (V{"ABBEY ROAD", "HIGH ROAD", "MILL LANE"}));
  EXPECT_EQ(d.indices, (std::vector<uint16_t>{1, 0, 1, 0, 2}));
  EXPECT_EQ(d.count(), 3u);

  // Streets that all start with a digit get an unused empty value 0.
  const Dictionary digits = BuildDictionary(kStreetContext, V{"2ND AVENUE", "1ST AVENUE"}, 255);
  EXPECT_EQ(digits.fields.at(0), (V{"", "1ST AVENUE", "2ND AVENUE"}));
  EXPECT_EQ(digits.indices, (std::vector<uint16_t>{2, 1}));
  EXPECT_EQ(RoundTrip(kStreetContext, digits.fields[0]), digits.fields[0]);
  // Otherwise a value that can be first is moved to the front.
  const Dictionary mixed = BuildDictionary(kStreetContext, V{"1ST AVENUE", "ZED ROAD"}, 255);
  EXPECT_EQ(mixed.fields.at(0), (V{"ZED ROAD", "1ST AVENUE"}));
  EXPECT_EQ(mixed.indices, (std::vector<uint16_t>{1, 0}));

  // Several fields sharing one index: the tuple decides.
  const ContextId ids[] = {kDepStreetContext, kStreetContext};
  const std::vector<V> tuples = {{"", "HIGH ROAD"}, {"MILL LANE", "HIGH ROAD"}, {"", "HIGH ROAD"}};
  const Dictionary t = BuildDictionary(ids, tuples, 255);
  EXPECT_EQ(t.fields.at(0), (V{"", "MILL LANE"}));
  EXPECT_EQ(t.fields.at(1), (V{"HIGH ROAD", "HIGH ROAD"}));
  EXPECT_EQ(t.indices, (std::vector<uint16_t>{0, 1, 0}));

  EXPECT_THROW(BuildDictionary(kWardContext, V{"A", "B", "C"}, 2), BuildError);
  EXPECT_THROW(BuildDictionary(kStreetContext, V{"1ST", "2ND"}, 2), BuildError);  // + empty first
  const std::vector<V> ragged = {{"A"}};
  EXPECT_THROW(BuildDictionary(ids, ragged, 255), BuildError);
  EXPECT_EQ(BuildDictionary(kWardContext, V{}, 255).count(), 0u);
}

TEST(ComposeValue, FieldsAtFullWidth) {
  EXPECT_EQ(ComposeValue({"46UBDJ", "BYKER"}, kWardParts), "46UBDJBYKER");
  EXPECT_EQ(ComposeValue({"Q3", "NORTH EAST"}, kNHSNameParts), "Q3 NORTH EAST");
  EXPECT_EQ(ComposeValue({"Q3", ""}, kNHSNameParts), "Q3");
  EXPECT_EQ(ComposeValue({"", ""}, kWardParts), "");
  EXPECT_EQ(ComposeValue({"TOOLONG", "X"}, kEERParts), "TOX");
  EXPECT_EQ(ComposeValue({"WALES", "W11000028", "W09000043", "CARDIFF CENTRAL"}, kDataNov2012Parts),
            "WALES" + std::string(15, ' ') + "W11000028W09000043CARDIFF CENTRAL");
  EXPECT_THROW(ComposeValue({"A"}, kWardParts), BuildError);
  EXPECT_EQ(StreetStoredForm("HIGH STREET"), "2HIGH");
  EXPECT_EQ(StreetStoredForm("SOUTHGATE"), "SOUTHGATE");
  EXPECT_EQ(StreetStoredForm("1ST AVENUE"), "1ST AVENUE");
  EXPECT_EQ(StreetStoredForm("THE SOUTHGATE"), "210THE");
}

}  // namespace
}  // namespace qen::build
