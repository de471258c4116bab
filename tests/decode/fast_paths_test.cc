// The quick readers of the lookup path against the readers they stand in for:
// SkipItems against SkipItem, ReadItemText against ReadString, a lazily set
// context against one decoded at once, and grid entries decoded on demand
// against the whole set.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decode/contexts.h"
#include "decode/grid.h"
#include "decode/item_stream.h"

namespace qen {
namespace {

using namespace std::string_view_literals;

// The text in a heap block of exactly its own size, so that a read past its
// end is a heap overflow under AddressSanitizer.
struct ExactText {
  explicit ExactText(std::string_view s) : data(new char[s.size() ? s.size() : 1]), size(s.size()) {
    std::copy(s.begin(), s.end(), data.get());
  }
  ItemCursor Cursor() const { return ItemCursor::Over({data.get(), size}); }
  std::unique_ptr<char[]> data;
  std::size_t size;
};

// Item texts with every separator form, owed empty items, separators that
// end nothing, dropped line breaks, a zero byte and an unterminated end.
const std::string_view kTexts[] = {
    "ONE~TWO~THREE~"sv,
    "A<B>C~D"sv,
    "X*03Y*00Z~W=0V=,U~"sv,
    "LINE\nFEED~CARRIAGE\rRETURN~"sv,
    "\\AFTER~"sv,
    "CUT*0"sv,
    "EQ="sv,
    "ZERO\0HIDDEN~"sv,
    "~~~"sv,
    ""sv,
    "NO SEPARATOR AT THE END"sv,
    // Long runs: many short items, separators and breaks at every place
    // within sixteen characters, a zero byte after them.
    "5$2523~5$5210~5$7272~5$5956<6$364~5$2300~5$1615<6$867~5$7285~8$4~5$1211>5$4929~5$2672~"
    "AB*02CD*00EF~GH=0IJ=,KL~MN\nOP~QR\rST~UV\\WX~"
    "~~~~~~~~~~~~~~~~~~~~<~~~~~~~~~~~~~~~~>~~~~~~~~~~~~~~~\0AFTER THE ZERO~~~~~~~~~~~~~~~~~~"sv,
    "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ~0123456789012345~0123456789012345*"sv,
};

bool SameCursor(const ItemCursor& a, const ItemCursor& b) {
  return a.pos == b.pos && a.end == b.end && a.seps == b.seps;
}

TEST(SkipItems, MovesTheCursorAsOneSkipItemPerItem) {
  for (std::string_view text : kTexts) {
    ExactText t(text);
    for (std::size_t n = 0; n <= 300; n += (n < 12 ? 1 : 97)) {
      ItemCursor fast = t.Cursor();
      ItemCursor slow = t.Cursor();
      SkipItems(fast, n);
      // Each item read in full, as a reference.
      std::vector<char> area(256);
      for (std::size_t i = 0; i < n; ++i) ReadString(std::span<char>(area), slow);
      EXPECT_TRUE(SameCursor(fast, slow)) << "text \"" << text << "\", " << n << " items";
    }
  }
  ItemCursor none;
  SkipItems(none, 5);
  EXPECT_EQ(none.pos, nullptr);
}

// Runs check(text, fast, slow, setting) for every text with each setting,
// `fast` and `slow` two cursors at the start of the text.
template <class Check>
void OverTexts(std::initializer_list<std::size_t> settings, Check check) {
  for (std::string_view text : kTexts) {
    for (std::size_t setting : settings) {
      ExactText t(text);
      ItemCursor fast = t.Cursor();
      ItemCursor slow = t.Cursor();
      check(text, fast, slow, setting);
    }
  }
}

TEST(ReadItemText, GivesWhatReadStringStores) {
  OverTexts({0, 1, 3, 63}, [](std::string_view text, ItemCursor& fast, ItemCursor& slow, std::size_t size) {
    for (int i = 0; i < 8; ++i) {
      std::array<char, 64> a{}, b{};
      const std::string fromFast(ReadItemText(a, size, fast));
      const std::string fromSlow(ReadString(b, size, slow));
      EXPECT_EQ(fromFast, fromSlow) << "text \"" << text << "\" item " << i << " size " << size;
      EXPECT_TRUE(SameCursor(fast, slow)) << "text \"" << text << "\" item " << i;
    }
  });
}

TEST(ScanItems, GivesTheItemsReadOneByOneAndStopsBeforeAnyOther) {
  OverTexts({1, 2, 5, 64}, [](std::string_view text, ItemCursor& fast, ItemCursor& slow, std::size_t batch) {
    for (int round = 0; round < 40; ++round) {
      std::vector<ItemSpan> spans(batch);
      const std::size_t n = ScanItems(fast, spans);
      ASSERT_LE(n, batch);
      for (std::size_t k = 0; k < n; ++k) {
        std::array<char, 256> area{};
        const std::string fromSlow(ReadItemText(area, 255, slow));
        EXPECT_EQ(std::string(spans[k].first, spans[k].length), fromSlow) << "text \"" << text << "\" item " << k;
      }
      EXPECT_TRUE(SameCursor(fast, slow)) << "text \"" << text << "\" batch " << batch;
      if (n < batch) {
        // Stopped before an item of another kind: read it the general way.
        std::array<char, 256> a{}, b{};
        ReadItemText(a, 255, fast);
        ReadItemText(b, 255, slow);
      }
    }
  });
  ItemCursor none;
  std::vector<ItemSpan> spans(3);
  EXPECT_EQ(ScanItems(none, spans), 0u);
}

TEST(ReadItemText, AnAreaOfOneCharacterStoresNothing) {
  ExactText t("ABC~DEF~");
  ItemCursor cur = t.Cursor();
  std::array<char, 1> area{};
  EXPECT_EQ(ReadItemText(area, 10, cur), "");
  std::array<char, 8> more{};
  EXPECT_EQ(ReadItemText(more, 10, cur), "DEF");
}

// Decodes `text` as context `id` at once and lazily, and compares every value
// (asked for in scattered orders for the lazy one: values passed on the way
// to another are not held until one of them is asked for) and the cursor
// left.
// Context `id` decoded at once from the start of `t`; `cur` is left after it.
PcContext DecodedAtOnce(ContextId id, const ExactText& t, uint16_t items, ItemCursor& cur) {
  PcContext c;
  initContext(c, id);
  cur = t.Cursor();
  setPcContext(c, items, cur);
  return c;
}

void ExpectLazySame(ContextId id, std::string_view text, uint16_t items) {
  ExactText t(text);
  ItemCursor a;
  const PcContext eager = DecodedAtOnce(id, t, items, a);
  const std::size_t n = eager.items;
  // One from the middle first, then every value in order, then one past
  // them; forward in steps, asking some twice, then back to the start; the
  // last value first.
  std::vector<std::vector<std::size_t>> orders(3);
  orders[0].push_back(n / 2);
  for (std::size_t i = 0; i <= n; ++i) orders[0].push_back(i);
  for (std::size_t i = 1; i < n; i += 2) orders[1].insert(orders[1].end(), {i, i});
  for (std::size_t i = 0; i <= n; ++i) orders[1].push_back(i);
  if (n > 0) orders[2].push_back(n - 1);
  for (std::size_t i = n; i-- > 0;) orders[2].push_back(i);
  // The last value, then values behind it: the first from the start, the
  // next ones on from a value held behind them.
  orders.push_back({n == 0 ? 0 : n - 1, n / 3, n / 3 + 2, n / 3 + 1, n / 3 + 3, 0, n / 3 + 1});
  for (const auto& order : orders) {
    PcContext lazy;
    initContext(lazy, id);
    ItemCursor b = t.Cursor();
    EXPECT_EQ(setPcContextLazy(lazy, items, b), eager.items) << text;
    EXPECT_TRUE(SameCursor(a, b)) << text;
    for (std::size_t i : order)
      EXPECT_EQ(ContextValue(lazy, i), ContextValue(eager, i)) << text << " value " << i;
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_EQ(ContextValue(lazy, i), ContextValue(eager, i)) << text << " value " << i;
    EXPECT_EQ(lazy.leadingSpace, eager.leadingSpace) << text;
  }
}

TEST(LazyContext, DecodesTheSameValuesAsAtOnce) {
  // Streets with type numbers, a new number only, an escape space, repeats.
  ExpectLazySame(kStreetContext, "5~1HIGH~2~ 3RD AVENUE~~4$LOW~SPUR"sv, 0);
  // Prefix and suffix coding, both orders, and an empty value (no repeat).
  ExpectLazySame(kWardContext, "4~00ABCDNORTH~6$X~2|3$Q~3$2|Z~"sv, 0);
  ExpectLazySame(kTownContext, "LEEDS~~3$DS~ YORK~"sv, 4);
  ExpectLazySame(kSOALowerContext, "E01006226~5$7259~5$6423<5$5927"sv, 6);
  // No values: the first item is consumed all the same.
  ExpectLazySame(kTownContext, "IGNORED~NEXT~"sv, 0);
  // Fewer items in the text than values.
  ExpectLazySame(kCountyContext, "1KENT"sv, 5);
  // An escaped street name repeated by an empty item (the repeat takes its
  // type number), items ended by separators that owe empty items, an item
  // split by a line feed, and one cut at the field width.
  ExpectLazySame(kStreetContext, "6~1HIGH~ 1ST~~2~3$ARK<1LOW~"sv, 0);
  ExpectLazySame(kSOALowerContext, "E01006226~5$7259>5$6\n423~5$12345678~6$9~2$3|X~"sv, 8);
  ExpectLazySame(kOrgContext, "A~~B~*03C~D=0E~"sv, 9);
  // Runs of equal values (held once) before values coded against them.
  ExpectLazySame(kNHSNameContext, "9~Q30WEST~5$~5$~2$4|1~5$~2$4|2~~3$X~5$~"sv, 0);
  ExpectLazySame(kStreetContext, "8~1HIGH~HIGH ROAD~2~ 4TH~~1LOW~LOW ROAD~3$AP~"sv, 0);
}

// Decodes `text` as context `id` and compares every value with the items
// read one by one and put together with GetSimilar.
void ExpectSimilarChain(ContextId id, std::string_view text, uint16_t items) {
  ExactText t(text);
  ItemCursor cur;
  const PcContext c = DecodedAtOnce(id, t, items, cur);
  ItemCursor ref = t.Cursor();
  if (c.hasItemCount) SkipItem(ref);
  std::string v;
  std::vector<char> area(c.size + 1u);
  for (std::size_t i = 0; i < c.items; ++i) {
    const std::string item(ReadString(std::span<char>(area), c.size, ref));
    if (i == 0) {
      v = item;
    } else {
      GetSimilar(v, item, c.isSameIfNull, c.isStreetType, c.skipLeadingSpace, c.size);
    }
    EXPECT_EQ(ContextValue(c, i), v) << text << " value " << i;
  }
  EXPECT_TRUE(SameCursor(cur, ref)) << text;
}

TEST(LazyContext, PrefixItemsAsGetSimilarGivesThem) {
  // Prefixes with digits after the marker, a second number (suffix), an
  // empty text, a prefix longer than the value, separators owing empty
  // items, a line feed, an item cut at the width before and after its text.
  ExpectSimilarChain(kSOALowerContext,
                     "E01006226~5$7259~5$2|31~5$12|~8$~12$4~5$7259<5$6\n4~5$123456789~123456$7~0$ABC~"sv, 11);
  ExpectSimilarChain(kNHSNameContext, "4~Q30WEST MIDLANDS~33$~2$30|1~3$2|Z~"sv, 0);
  ExpectSimilarChain(kMailsortContext, "12345~3$67~1234$5~2$~"sv, 4);
  ExpectSimilarChain(kTownContext, "LEEDS~199$X~200$Y~3$DS~"sv, 4);
  // Suffix forms: alone, with large numbers either side, with nothing
  // after the marker, and with texts long enough to pass 16 characters.
  ExpectSimilarChain(kWardContext,
                     "12~00ABCDNORTH WARD~5|X~250$3|Y~3$250|Z~2|~4|1$AB~1$0|~3$2|0123456789ABCDEFGH~"
                     "20|PQ~6$9$X~7$5|12345~2$3|4|5~"sv,
                     0);
}

TEST(LazyContext, ALastContextNeedNotMoveTheCursor) {
  ExactText t("E01006226~5$7259~5$6423~");
  PcContext eager, lazy;
  initContext(eager, kSOAMiddleContext);
  initContext(lazy, kSOAMiddleContext);
  ItemCursor a = t.Cursor();
  ItemCursor b = t.Cursor();
  setPcContext(eager, 3, a);
  setPcContextLazy(lazy, 3, b, false);
  EXPECT_TRUE(SameCursor(b, t.Cursor()));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(ContextValue(lazy, i), ContextValue(eager, i));
  EXPECT_EQ(ContextValue(lazy, 2), "E01006423");
}

TEST(LazyContext, ReturnsNothingOnceItsValuesAreReleased) {
  ExactText t("3~A~B~C~");
  ItemCursor cur = t.Cursor();
  PcContext c;
  initContext(c, kDepLocContext);
  setPcContextLazy(c, 0, cur);
  EXPECT_EQ(ContextValue(c, 0), "A");
  freePcContextMemory(c);
  EXPECT_EQ(ContextValue(c, 2), "");
}

TEST(LazyGrid, EntriesMatchTheWholeSet) {
  // Grid items (easting, northing per postcode) then coordinates.
  // Items owing empty items, one longer than its value, a separator that
  // ends nothing and a line feed inside an item.
  const std::string text = "12345~67890~9~1~88<4>~1234567~2*003~4\n5~6~zz~5123~0456~7<8~9~1~12345678~3~4~5~";
  ExactText t(text);
  const ItemCursor all = t.Cursor();
  GridLocations locs;
  locs.defaultGridLoc = all;
  locs.defaultLatLongLoc = all;
  locs.defaultLatLongLoc.Advance(text.find("zz~") + 3);
  for (const bool withLatLong : {true, false}) {
    GridLocations l = locs;
    if (!withLatLong) l.defaultLatLongLoc = ItemCursor{};
    SectorGrid whole, lazy;
    EXPECT_EQ(getGridData(whole, 7, l, false, true), getGridDataLazy(lazy, 7, l, false, true));
    for (std::size_t p : {2, 0, 1, 6, 4, 5, 3}) {
      const GridData* e = gridEntryAt(lazy, p);
      ASSERT_NE(e, nullptr);
      EXPECT_STREQ(e->gridE, whole.gridData[p].gridE) << p;
      EXPECT_STREQ(e->gridN, whole.gridData[p].gridN) << p;
      EXPECT_STREQ(e->lat, whole.gridData[p].lat) << p;
      EXPECT_STREQ(e->lon, whole.gridData[p].lon) << p;
    }
    EXPECT_EQ(gridEntryAt(lazy, 7), nullptr);
  }
  // No grid section: no entry gets coordinates either.
  GridLocations noGrid = locs;
  noGrid.defaultGridLoc = ItemCursor{};
  SectorGrid whole, lazy;
  getGridData(whole, 2, noGrid, false, false);
  getGridDataLazy(lazy, 2, noGrid, false, false);
  EXPECT_STREQ(gridEntryAt(lazy, 1)->lat, whole.gridData[1].lat);
  EXPECT_STREQ(gridEntryAt(lazy, 1)->lat, "");
}

TEST(LazyGrid, ClearedGridHasNoEntries) {
  ExactText t("1~2~");
  GridLocations locs;
  locs.defaultGridLoc = t.Cursor();
  SectorGrid g;
  getGridDataLazy(g, 1, locs, false, false);
  ASSERT_NE(gridEntryAt(g, 0), nullptr);
  clearGrid(g);
  EXPECT_EQ(gridEntryAt(g, 0), nullptr);
}

}  // namespace
}  // namespace qen
