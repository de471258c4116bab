/*
 * Checks how packed alias text becomes display entries, and how the engine's alias calls depend on
 * the lookups made before them. The direct tests hand text to the unpacking code and compare the
 * lists. The engine tests set a data folder, fetch a postcode and then an address, and only then
 * ask for alias data, because those calls name no address and use the current one. They share one
 * default engine and its folder, so they close data sets to start afresh. The last test replays
 * recorded operations and compares codes and padded text.
 */
#include "auxdata/alias.h"
#include "engine/default_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "aux_util.h"
#include "conformance_fixture.h"
#include "databuild/alias_writer.h"
#include "databuild/data_build.h"
#include "databuild/synthetic.h"
#include "decode/get_address.h"
#include "decode/get_postcode.h"
#include "decode/item_stream.h"
#include "engine/engine_dataset.h"
#include "qen/qen.h"
#include "result_print.h"
#include "runtime/dataset.h"
#include "runtime/engine_state.h"
#include "runtime/record_copy.h"
#include "text/result_code.h"

namespace qen {
namespace {

// Also checks on each use that the stored count agrees with the number of entries.
std::vector<std::string> Unpacked(std::string_view text) {
  AliasData ad;
  unpackAliasField(ad, text);
  EXPECT_EQ(ad.records, static_cast<std::int32_t>(ad.record.size()));
  return ad.record;
}

using Entries = std::vector<std::string>;

TEST(UnpackAliasField, EntriesInDisplayCase) {
  // A leading space and three names separated by two bars.
  EXPECT_EQ(Unpacked(" THE ACME CO|ACME HOLDINGS PLC|ACME (UK)"),
            (Entries{"The Acme Co", "Acme Holdings PLC", "Acme (UK)"}));
  EXPECT_EQ(Unpacked("MILL HOUSE|ST JOHN'S"), (Entries{"Mill House", "St John's"}));
  EXPECT_EQ(Unpacked(" 1ST FLOOR"), (Entries{"1st Floor"}));
  EXPECT_EQ(Unpacked("  TWO SPACES"), (Entries{" Two Spaces"}));  // only one space is dropped
  EXPECT_EQ(Unpacked("A|"), (Entries{"A", ""}));                  // every bar ends an entry
  // Empty text gives no entry at all, not one empty entry. A single space gives none either, since
  // nothing is left once it is dropped.
  EXPECT_EQ(Unpacked(""), Entries{});
  EXPECT_EQ(Unpacked(" "), Entries{});
}

TEST(UnpackAliasField, LongListsAndEntries) {
  std::string text;
  // The bar goes before every name but the first, so the names are N0 to N299 and entry 255 is
  // N255.
  for (int i = 0; i < 300; ++i) text += (i ? "|N" : "N") + std::to_string(i);
  const Entries e = Unpacked(text);
  ASSERT_EQ(e.size(), 256u);  // the first 256 are kept
  EXPECT_EQ(e[255], "N255");
  // The limit is on the number of entries, not on their length: one entry of 10240 characters
  // comes back whole.
  const Entries one = Unpacked(std::string(10240, 'A'));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].size(), 10240u);
  EXPECT_EQ(one[0].substr(0, 3), "Aaa");
}

// Entries come back in display case, which need not be the case of the source: "3M UK" returns as
// "3m Uk".
TEST(UnpackAliasField, WhatTheWriterStoresComesBack) {
  const std::vector<std::pair<std::string, Entries>> cases = {
      {"3M UK|Three M", {"3m Uk", "Three M"}},
      {"The Old Mill", {"The Old Mill"}},
      {"12 The Street|Flat 1", {"12 The Street", "Flat 1"}},
  };
  for (const auto& [source, entries] : cases)
    EXPECT_EQ(Unpacked(build::EncodeAliasList(std::string_view(source))), entries) << source;
}

TEST(LargeUserAliasData, ThreeItemsAtTheCursor) {
  EngineDataset dst;
  // Each list ends at a '~'. The second is empty and must give no records, and the third starts
  // with the space that is dropped.
  const std::string text = "ACME|ACME LTD~~ 1ST FLOOR|MILL HOUSE~5~";
  dst.b = ItemCursor::Over(text);
  getLargeUserAliasData(dst);
  ASSERT_TRUE(dst.aliasData);
  EXPECT_EQ(dst.aliasData->lists[0].record, (Entries{"Acme", "Acme Ltd"}));
  EXPECT_EQ(dst.aliasData->lists[1].records, 0);
  EXPECT_EQ(dst.aliasData->lists[2].record, (Entries{"1st Floor", "Mill House"}));
  EXPECT_EQ(ReadNum(dst.b), 5);  // the census code number follows
  // The flag is set by hand so that the check below can see deleteAliasData clear it.
  dst.largeUserAliasData = true;
  deleteAliasData(dst);
  EXPECT_FALSE(dst.aliasData);
  EXPECT_FALSE(dst.largeUserAliasData);
}

TEST(GetAliasData, TypeCheckedBeforeAnythingElse) {
  char field[61];
  // The last value is type 1 with the bit that marks Welsh record numbers in the next test; in a
  // type it is refused.
  for (int type : {0, 4, -1, 0x10000001}) {
    std::memset(field, '#', sizeof field);
    EXPECT_EQ(defaultEngine().getAliasData(field, type, 1).result(), Result::invalidRecord) << type;
    EXPECT_EQ(std::string(field, 60), std::string(60, '#'));
  }
}

// The alias operations of the independent fixture, through the engine:
// each group starts on a freshly opened data set and fetches postcodes and
// addresses before asking for their alias data.
// The alias data of an address read from the Welsh companion (its record
// number carried the Welsh flag) comes from that address.
TEST(GetAliasData, AfterAWelshAddress) {
  auxtest::TempDir dir;
  const std::string source = dir.file("source"), data = dir.file("data");
  build::WriteSyntheticSource(source, {.seed = 1});
  build::BuildDataFolder({source, data, {}});
  // The folder is copied into a string before another one is set, so that it can be put back at
  // the end.
  const std::string saved(defaultDataFolder());
  CloseDown();
  ASSERT_TRUE(setDataFolder(data));
  constexpr std::int32_t kWelsh = 0x10000000;
  PcLocRec loc;
  std::memset(&loc, ' ', sizeof loc);
  std::memcpy(loc.VLI, "1419", 4);
  std::memcpy(loc.Postcode, "CF10 7DZ", 8);
  ASSERT_GT(GetPostcode(&loc, 1 | kWelsh), 0);
  // The count is a fixed-width field without a terminator, so it is copied by its size before atoi
  // reads it.
  const int count = std::atoi(std::string(loc.DeliveryPoints, sizeof loc.DeliveryPoints).c_str());
  ASSERT_GT(count, 0);
  std::vector<std::string> aliases;
  for (int k = 1; k <= count; ++k) {
    PcAddrRec addr;
    std::memset(&addr, ' ', sizeof addr);
    std::memcpy(addr.VLI, "0662", 4);
    ASSERT_GE(GetAddress(&addr, k | kWelsh), 0) << k;
    char field[60];
    // A result of 0 or less means nothing to collect. The field has no terminator, so its length
    // of 60 is given.
    if (GetAliasData(field, 3, 1) > 0) aliases.emplace_back(field, 60);
  }
  ASSERT_EQ(aliases.size(), 1u);
  // The 19th character is a space, which shows the name is followed by padding.
  EXPECT_EQ(aliases[0].substr(0, 19), "The Victoria House ");

  // Any later lookup leaves no current address behind, Welsh or not.
  ASSERT_GT(GetPostcode(&loc, 1), 0);
  char field[60];
  EXPECT_EQ(GetAliasData(field, 3, 1), QEN_ERR_INVALID_RECORD);
  CloseDown();
  // The earlier folder is restored before the temporary one is removed at the end of the test.
  setDataFolder(saved);
}

TEST(AliasConformance, Seed1) {
  const std::string dir = auxtest::FixtureDir();
  QEN_NEED_FIXTURE(dir, "expected.json", "qenmar.orv", "qenmari.orv", "qenmaro.orv");
  const auto groups = auxtest::FixtureGroups(dir);
  ASSERT_TRUE(setDataFolder(dir));
  int checked = 0;
  for (const auxtest::Json& g : groups) {
    defaultEngine().closeDatasets();
    const auxtest::Json* ops = g.find("ops");
    if (ops == nullptr) continue;
    for (const auxtest::Json& c : ops->items) {
      const std::string op = c.str("op");
      auto num = [&](const char* k) { return std::stoi(c.str(k)); };
      const std::string where = op + " " + c.str("pc") + " in " + g.str("name");
      if (op == "postcode") {
        PcLocRec r;
        std::memset(&r, ' ', sizeof r);
        std::memcpy(r.VLI, "1419", 4);
        const std::string pc = c.str("pc");
        std::memcpy(r.Postcode, pc.data(), std::min<std::size_t>(pc.size(), 8));
        // The engine returns its internal result; publicCode turns it into the number that the
        // recorded operations hold.
        EXPECT_EQ(publicCode(defaultEngine().getPostcode(&r, num("rec"))), num("ret")) << where;
      } else if (op == "address") {
        PcAddrRec ar;
        std::memset(&ar, ' ', sizeof ar);
        std::memcpy(ar.VLI, "0662", 4);
        EXPECT_EQ(publicCode(defaultEngine().getAddress(&ar, num("rec"))), num("ret")) << where;
      } else if (op == "alias_locality") {
        // The field is 35 characters, and the 36th byte is a guard that must still be '#' after
        // the call, whatever its result.
        char dest[36];
        std::memset(dest, '#', sizeof dest);
        EXPECT_EQ(publicCode(defaultEngine().getAliasLocality(dest, num("rec"))), num("ret"))
            << where << " " << num("rec");
        if (c.find("text")) {
          std::string want = c.str("text");
          // The recorded text has no padding, so it is filled with spaces to the width of the
          // field.
          want.resize(35, ' ');
          EXPECT_EQ(std::string(dest, 35), want) << where;
        }
        EXPECT_EQ(dest[35], '#');
        ++checked;
      } else if (op == "alias_data") {
        char dest[61];
        std::memset(dest, '#', sizeof dest);
        EXPECT_EQ(publicCode(defaultEngine().getAliasData(dest, num("type"), num("item"))), num("ret"))
            << where << " type " << num("type") << " item " << num("item");
        // Text is compared only where the operation records one; otherwise the code and the guard
        // byte are the whole check.
        if (c.find("text")) {
          std::string want = c.str("text");
          want.resize(60, ' ');
          EXPECT_EQ(std::string(dest, 60), want) << where;
        }
        EXPECT_EQ(dest[60], '#');
        ++checked;
      }
    }
  }
  // Only alias calls are counted, so a fixture with postcodes and addresses alone does not pass.
  EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace qen
