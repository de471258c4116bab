// Field contexts: decoding hand-written context texts and returning values
// into record fields.
#include "decode/contexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qen {
namespace {

PcContext Make(ContextId id) {
  PcContext c;
  initContext(c, id);
  return c;
}

std::vector<std::string> Values(const PcContext& c) {
  std::vector<std::string> out;
  for (size_t i = 0; i < c.items; ++i) out.emplace_back(ContextValue(c, i));
  return out;
}

// Decodes `text` as context `id` (with `items` values when it has no count).
std::vector<std::string> Decode(ContextId id, std::string_view text, uint16_t items = 0) {
  PcContext c = Make(id);
  ItemCursor cur = ItemCursor::Over(text);
  setPcContext(c, items, cur);
  return Values(c);
}

using V = std::vector<std::string>;

TEST(ContextSettings, TableMatchesFieldLayout) {
  PcContextArray all;
  initContexts(all);
  EXPECT_EQ(all[kStreetContext].size, 60);
  EXPECT_TRUE(all[kStreetContext].isStreetType);
  EXPECT_TRUE(all[kStreetContext].hasItemCount);
  EXPECT_FALSE(all[kTownContext].hasItemCount);
  EXPECT_EQ(all[kCountyContext].capitaliseOffset, 1);
  EXPECT_EQ(all[kMailsortContext].capitaliseOffset, -1);
  EXPECT_FALSE(all[kWardContext].isSameIfNull);
  EXPECT_FALSE(all[kWardContext].skipLeadingSpace);
  EXPECT_TRUE(all[kNHSNameContext].skipLeadingSpace);
  EXPECT_EQ(all[kAliasOrgContext].size, 10240);
  EXPECT_EQ(all[kDataNov2012Context].size, 88);
  EXPECT_EQ(all[kReservedContext6].size, 0);
  for (const PcContext& c : all) {
    EXPECT_EQ(c.startBuffPos, nullptr);
    EXPECT_EQ(c.currentItemNo, kNoContextItem);
    EXPECT_TRUE(c.leadingSpace);
    EXPECT_TRUE(c.makeArray);
  }
}

TEST(ThoroughfareTable, NumbersAreFixed) {
  EXPECT_EQ(ThoroughfareType(1), " ROAD");
  EXPECT_EQ(ThoroughfareType(50), " BOULEVARD");
  EXPECT_EQ(ThoroughfareType(135), " ALMSHOUSES");
  EXPECT_EQ(ThoroughfareType(210), " SOUTHGATE");
  EXPECT_EQ(ThoroughfareType(0), "");
  EXPECT_EQ(ThoroughfareType(211), "");
  EXPECT_EQ(ThoroughfareType(220), "");
}

TEST(StreetContext, TypeNumbersAndEscapes) {
  // Own count 2: "1HIGH" is HIGH ROAD; the all-digits "2" keeps the name.
  EXPECT_EQ(Decode(kStreetContext, "2~1HIGH~2~"), (V{"HIGH ROAD", "HIGH STREET"}));
  // An escaped value 1 is not expanded; value 0 keeps its space and is not
  // expanded either.
  EXPECT_EQ(Decode(kStreetContext, "2~ 1ST~ 1ST~"), (V{" 1ST", "1ST"}));
  // Numbers outside 1..210 give the name alone.
  EXPECT_EQ(Decode(kStreetContext, "2~211HIGH~0LOW~"), (V{"HIGH", "LOW"}));
  // A new number on a name that had none, and on a name that had one.
  EXPECT_EQ(Decode(kDepStreetContext, "3~MILL~5~26~"), (V{"MILL", "MILL CLOSE", "MILL MEWS"}));
  // A similarity item works on the stored form ("1HIGH"), not the expansion.
  EXPECT_EQ(Decode(kStreetContext, "2~1HIGH~2$LAND~"), (V{"HIGH ROAD", "HLAND ROAD"}));
  // A repeat of an escaped value is expanded (the escape is not repeated).
  EXPECT_EQ(Decode(kStreetContext, "3~A~ 1ST~~"), (V{"A", "1ST", "ST ROAD"}));
}

TEST(Similarity, PrefixAndSuffixForms) {
  const struct {
    std::string previous, item, want;
  } cases[] = {
      {"ABBEY ROAD", "5$FIELD", "ABBEYFIELD"},
      {"WESTFIELD", "5|EAST", "EASTFIELD"},
      {"ABCDEF", "2$3|X", "ABXDEF"},
      {"ABCDEF", "3|2$X", "ABXDEF"},
      {"ABCDEF", "2$3X", "AB3X"},      // digits not followed by "|": text
      {"ABCDEF", "2$3$X", "AB3$X"},    // same marker again: text
      {"ABCDEF", "9$", "ABCDEF"},      // more than the value: all of it
      {"ABCDEF", "0|", ""},            // nothing kept, no text
      {"ABCDEF", "4$4|", "ABCDCDEF"},  // prefix and suffix may overlap
      {"ABC", "12", "12"},             // digits only, not a street: literal
      {"ABC", "12X", "12X"},
      {"ABC", "X$Y", "X$Y"},
  };
  for (const auto& tc : cases) {
    std::string last = tc.previous;
    EXPECT_FALSE(GetSimilar(last, tc.item, true, false, true, 60)) << tc.item;
    EXPECT_EQ(last, tc.want) << tc.previous << " / " << tc.item;
  }
  EXPECT_EQ(Decode(kTownContext, "ABBEY ROAD~5$FIELD~", 2), (V{"ABBEY ROAD", "ABBEYFIELD"}));
}

TEST(Similarity, EmptyItemsAndEscapes) {
  std::string last = "KEEP";
  EXPECT_FALSE(GetSimilar(last, "", true, false, true, 60));
  EXPECT_EQ(last, "KEEP");
  EXPECT_FALSE(GetSimilar(last, "", false, false, true, 60));
  EXPECT_EQ(last, "");
  last = "X";
  EXPECT_TRUE(GetSimilar(last, "  TWO", true, false, true, 60));
  EXPECT_EQ(last, " TWO");  // one space removed
  last = "X";
  EXPECT_FALSE(GetSimilar(last, " TWO", true, false, false, 60));
  EXPECT_EQ(last, " TWO");  // no escape in this context

  // Same-if-null contexts repeat; the others give empty values.
  EXPECT_EQ(Decode(kTownContext, "A~~B~", 3), (V{"A", "A", "B"}));
  EXPECT_EQ(Decode(kOrgContext, "A~~B~", 3), (V{"A", "", "B"}));
  // Runs of empty items from one separator.
  EXPECT_EQ(Decode(kDepLocContext, "4~A>Z~"), (V{"A", "A", "A", "Z"}));
  EXPECT_EQ(Decode(kDepContext, "A=1Z~", 4), (V{"A", "", "", ""}));
}

TEST(Similarity, ResultsAreCut) {
  // Prefix/suffix results stop at 199 characters, even in a wide context.
  std::string last(300, 'A');
  GetSimilar(last, "250$XYZ", true, false, true, 10240);
  EXPECT_EQ(last.size(), kMaxSimilarLength);
  // Every result is cut at the field width.
  last = "ABCDE";
  GetSimilar(last, "5$FGH", true, false, true, 6);
  EXPECT_EQ(last, "ABCDEF");
  last = "1LONGNAME";
  GetSimilar(last, "123456", true, true, true, 8);
  EXPECT_EQ(last, "123456LO");
  // Items longer than the width are cut when read.
  EXPECT_EQ(Decode(kMailsortContext, "1234567~9~", 2), (V{"12345", "9"}));
  EXPECT_EQ(getThoroughFareType("1ABCDEFG", false, 8), "ABCDEFG ");
}

TEST(ContextText, CountsAndCursor) {
  // DepLoc counts its own values; the next context takes that count and
  // starts where the first one ended.
  PcContext depLoc = Make(kDepLocContext), town = Make(kTownContext);
  const std::string text = "2~A~B~C~D~REST~";
  ItemCursor cur = ItemCursor::Over(text);
  const uint16_t l = setPcContext(depLoc, 0, cur);
  EXPECT_EQ(l, 2);
  EXPECT_EQ(setPcContext(town, l, cur), 2);
  EXPECT_EQ(Values(depLoc), (V{"A", "B"}));
  EXPECT_EQ(Values(town), (V{"C", "D"}));
  EXPECT_EQ(cur.Rest(), "REST~");
  EXPECT_EQ(depLoc.startBuffPos, text.data() + 2);
  EXPECT_EQ(town.startBuffPos, text.data() + 6);

  // A context of no values still consumes one item.
  PcContext ward = Make(kWardContext);
  const std::string empty = "0~SKIPPED~NEXT~";
  cur = ItemCursor::Over(empty);
  EXPECT_EQ(setPcContext(ward, 0, cur), 0);
  EXPECT_EQ(cur.Rest(), "NEXT~");
  char field[56];
  getPcContextItem(field, 0, ward);
  EXPECT_EQ(std::string(field, 56), std::string(56, ' '));

  // Setting again replaces the values; re-reading gives them back.
  const std::string again = "1~X~";
  cur = ItemCursor::Over(again);
  setPcContext(depLoc, 0, cur);
  EXPECT_EQ(Values(depLoc), (V{"X"}));
  EXPECT_EQ(rereadPcContextItem(depLoc), 1);
  EXPECT_EQ(Values(depLoc), (V{"X"}));
  EXPECT_TRUE(depLoc.hasItemCount);
}

TEST(ContextText, HugeCountsStayBounded) {
  // A count beyond 16 bits is cut; a long repeated value is held once.
  std::string text = "70000~" + std::string(10240, 'Q') + "\\";
  PcContext alias = Make(kAliasPropertyContext);
  alias.isSameIfNull = true;  // make every missing item a repeat
  alias.hasItemCount = true;
  ItemCursor cur = ItemCursor::Over(text);
  EXPECT_EQ(setPcContext(alias, 0, cur), 0xFFFF);
  EXPECT_EQ(alias.values.size(), 1u);
  EXPECT_EQ(ContextValue(alias, 65534).size(), 10240u);
  EXPECT_EQ(ContextValue(alias, 65535), "");

  const std::string negative = "-5~A~";
  PcContext ward = Make(kWardContext);
  cur = ItemCursor::Over(negative);
  EXPECT_EQ(setPcContext(ward, 0, cur), 0);
}

TEST(ReturnValue, FieldsCaseAndPadding) {
  // A ward is its code then its name; only the name gets display case.
  PcContext ward = Make(kWardContext);
  const std::string text = "2~46UBDJBYKER~00AAAANEWCASTLE UPON TYNE~";
  ItemCursor cur = ItemCursor::Over(text);
  setPcContext(ward, 0, cur);
  char field[56];
  getPcContextItem(field, 0, ward);
  EXPECT_EQ(std::string(field, 56), "46UBDJByker" + std::string(45, ' '));
  getPcContextItem(field, 1, ward);
  EXPECT_EQ(std::string(field, 56), "00AAAANewcastle upon Tyne" + std::string(31, ' '));
  getPcContextItem(field, 1, ward, {.noCaseShift = true});
  EXPECT_EQ(std::string(field, 56), "00AAAANEWCASTLE UPON TYNE" + std::string(31, ' '));
  // Asked again (the field made once is reused), each way.
  std::fill(std::begin(field), std::end(field), 'x');
  getPcContextItem(field, 1, ward);
  EXPECT_EQ(std::string(field, 56), "00AAAANewcastle upon Tyne" + std::string(31, ' '));
  getPcContextItem(field, 1, ward, {.noCaseShift = true});
  EXPECT_EQ(std::string(field, 56), "00AAAANEWCASTLE UPON TYNE" + std::string(31, ' '));
  getPcContextItem(std::span<char>(field, 10), 1, ward);
  EXPECT_EQ(std::string(field, 10), "00AAAANewc");
  // Set again with other values: nothing of the old fields is returned.
  const std::string other = "1~46UBDJHEATON~";
  cur = ItemCursor::Over(other);
  setPcContext(ward, 0, cur);
  getPcContextItem(field, 0, ward);
  EXPECT_EQ(std::string(field, 56), "46UBDJHeaton" + std::string(44, ' '));
  // A value number the context does not have is an empty field.
  getPcContextItem(field, 7, ward);
  EXPECT_EQ(std::string(field, 56), std::string(56, ' '));

  // County: the source digit is left alone.
  PcContext county = Make(kCountyContext);
  const std::string ctext = "1COUNTY DURHAM~";
  cur = ItemCursor::Over(ctext);
  setPcContext(county, 1, cur);
  char cfield[31];
  getPcContextItem(cfield, 0, county);
  EXPECT_EQ(std::string(cfield, 31), "1County Durham" + std::string(17, ' '));

  // Codes are never given display case.
  PcContext mailsort = Make(kMailsortContext);
  const std::string mtext = "AB12~";
  cur = ItemCursor::Over(mtext);
  setPcContext(mailsort, 1, cur);
  char mfield[5];
  getPcContextItem(mfield, 0, mailsort);
  EXPECT_EQ(std::string(mfield, 5), "AB12 ");

  // Without padding an address value loses its trailing spaces; a location
  // value is left zero-filled.
  PcContext org = Make(kOrgContext);
  const std::string otext = "ACME STORES   ~";
  cur = ItemCursor::Over(otext);
  setPcContext(org, 1, cur);
  char ofield[61];
  std::fill(std::begin(ofield), std::end(ofield), 'x');
  getPcContextItem(std::span<char>(ofield, 60), 0, org,
                   {.noCaseShift = true, .noPad = true, .getAddresses = true});
  EXPECT_STREQ(ofield, "ACME STORES");
  EXPECT_EQ(ofield[59], '\0');
  std::fill(std::begin(ofield), std::end(ofield), 'x');
  getPcContextItem(std::span<char>(ofield, 60), 0, org, {.noPad = true});
  EXPECT_STREQ(ofield, "Acme Stores   ");
  EXPECT_EQ(ofield[60], 'x');  // nothing written past the width

  // A context that was not set for the sector gives spaces (or nothing).
  PcContext unset = Make(kTVRegionContext);
  char tfield[30];
  getPcContextItem(tfield, 0, unset);
  EXPECT_EQ(std::string(tfield, 30), std::string(30, ' '));
  getPcContextItem(tfield, 0, unset, {.noPad = true});
  EXPECT_EQ(tfield[0], '\0');

  // A destination shorter than the width is not overrun.
  char shortField[4];
  getPcContextItem(shortField, 0, org, {.noCaseShift = true});
  EXPECT_EQ(std::string(shortField, 4), "ACME");

  freePcContextMemory(org);
  EXPECT_TRUE(org.values.empty());
}

// Fields of values met in earlier sectors are kept and copied: over many
// sectors (more values than the context keeps, so that they replace one
// another) every field is the one a context never used before gives, with
// and without the request's switches.
TEST(ReturnValue, FieldsKeptAcrossSectorsAreTheFreshOnes) {
  PcContextArray used;
  initContexts(used);
  const std::vector<std::string> names = {"NEWCASTLE UPON TYNE", "STOCKTON-ON-TEES", "ST JOHN'S", "BBC",
                                          "PO BOX 12",           "MCDONALD",          "KING HENRY VIII"};
  // A ward is a code then a name: codes that differ before names that do
  // not, and values that end within the code.
  for (const ContextId id : {kTownContext, kWardContext}) {
    const std::string code = id == kWardContext ? "00AB" : "";
    for (int round = 0; round < 3; ++round) {
      for (size_t k = 0; k < 100; ++k) {
        // Values that differ by a number, and the same few names again.
        std::string value = k % 3 == 0 ? names[k % names.size()] : "TOWN " + std::to_string(k % 40) + " OF X";
        if (id == kWardContext) value = k % 7 == 0 ? code.substr(0, k % 5) : code + std::to_string(k % 13) + value;
        const std::string text = (id == kWardContext ? "1~" : "") + value + "~";
        resetContexts(used);
        for (const ContextReturn how : {ContextReturn{}, ContextReturn{.noCaseShift = true},
                                        ContextReturn{.noPad = true, .getAddresses = true}}) {
          PcContext fresh = Make(id);
          ItemCursor a = ItemCursor::Over(text);
          ItemCursor b = ItemCursor::Over(text);
          setPcContextLazy(used[id], 1, a);
          setPcContextLazy(fresh, 1, b);
          std::vector<char> got(fresh.size), want(fresh.size);
          getPcContextItem(got, 0, used[id], how);
          getPcContextItem(want, 0, fresh, how);
          EXPECT_EQ(got, want) << value << " round " << round;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qen
