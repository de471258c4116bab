// Postcode and address lookups of the independent conformance fixture
// (seed1), through the exported entry points: every GetPostcode and
// GetAddress expectation of its expected.json.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "conformance_fixture.h"
#include "decode/mini_json.h"
#include "qen/qen.h"

namespace {

namespace fs = std::filesystem;
using qen::testjson::Value;

// Replays a recorded list of engine calls and compares the raw record bytes with the expected
// values. Rows of name and width are summed into byte offsets, which makeLayouts turns into one
// Layout per record form. The test fills a buffer through makeBuffer, calls the engine, and hands
// the buffer with its Layout to checkFields. The engine calls take no handle, so calls within a
// group build on each other and must run in file order; the engine is closed between groups.
struct Field {
  const char* name;
  int width;
};

// Record layouts in field order.
constexpr Field kLoc[] = {{"VLI", 4},
                          {"Postcode", 8},
                          {"DepStreet", 60},
                          {"Street", 60},
                          {"DblDepLoc", 35},
                          {"DepLoc", 35},
                          {"Town", 30},
                          {"CountySource", 1},
                          {"County", 30},
                          {"CountyAbbr", 20},
                          {"Mailsort", 5},
                          {"STDCode", 8},
                          {"GridE", 5},
                          {"GridN", 5},
                          {"WardCode", 6},
                          {"WardName", 50},
                          {"NHSCode", 3},
                          {"NHSName", 50},
                          {"NHSRegionCode", 3},
                          {"NHSRegion", 40},
                          {"DeliveryPoints", 3},
                          {"UserType", 1},
                          {"Constituency", 50},
                          {"TVRegion", 30},
                          {"Laua", 50},
                          {"TradCounty", 30},
                          {"AdminCounty", 30},
                          {"CensusCode", 4},
                          {"Affluence", 30},
                          {"LifeStage", 100},
                          {"AdditionalCensusInfo", 200},
                          {"OccupancyType", 1},
                          {"AddressType", 1},
                          {"PCTCode", 3},
                          {"PCTName", 50},
                          {"EERCode", 2},
                          {"EERName", 40},
                          {"UrbanRuralCode", 2},
                          {"UrbanRuralName", 60},
                          {"LEACode", 3},
                          {"LEAName", 50},
                          {"Latitude", 7},
                          {"Longitude", 7},
                          {"SOALower", 9},
                          {"SOAMiddle", 9},
                          {"LauaCode", 4},
                          {"GridE6thDigit", 1},
                          {"GridN6thDigit", 1},
                          {"WardCode9", 9},
                          {"PCTCode9", 9},
                          {"ConstituencyCode9", 9},
                          {"EERCode9", 9},
                          {"AuthorityCode9", 9},
                          {"SubCountryName", 20},
                          {"SHACode", 9},
                          {"DCCCode", 9},
                          {"DCCName", 50},
                          {"CensusLabel", 50}};
// Row order and widths fix every offset here: the widths must add up to 662, the length the full
// address record carries in its prefix, and a changed width moves every later field.
constexpr Field kAddr[] = {
    {"VLI", 4},          {"POBox", 6},        {"Organisation", 60}, {"Department", 60},
    {"Number", 4},       {"SubBuilding", 60}, {"Building", 60},     {"Mailcode", 2},
    {"Households", 4},   {"Udprn", 8},        {"JustBuilt", 10},    {"CensusCode", 4},
    {"CensusLabel", 50}, {"Affluence", 30},   {"Lifestage", 100},   {"AdditionalCensusInfo", 200}};

// Where the fields of one record form lie in the caller's buffer, and where that form stops.
struct Layout {
  std::map<std::string, std::pair<int, int>> fields;  // name -> offset, width
  int end = 0;                                        // the engine writes nothing at or after this offset
};

// Turns a table into offsets by running a sum of widths: VLI is at 0, Postcode at 4, and DepStreet
// at 12. The shift moves every offset equally and may make the first one negative, so a caller
// using it has to filter the result.
template <std::size_t N>
std::map<std::string, std::pair<int, int>> offsetsOf(const Field (&f)[N], int shift = 0) {
  std::map<std::string, std::pair<int, int>> out;
  int o = 0;
  for (const Field& x : f) {
    out[x.name] = {o + shift, x.width};
    o += x.width;
  }
  return out;
}

// The keys are the names that the fixture's "layout" entries use; the test looks them up with
// at(), so a name absent here throws.
std::map<std::string, Layout> makeLayouts() {
  std::map<std::string, Layout> l;
  // 1419 is the sum of all widths in kLoc, so the last field, CensusLabel, takes bytes 1369 to
  // 1418.
  l["loc"] = {offsetsOf(kLoc), 1419};
  Layout basic;
  int o = 0;
  // The first ten rows, VLI to CountyAbbr, sit where they do in the full record and end at byte
  // 283.
  for (int i = 0; i < 10; ++i) {
    basic.fields[kLoc[i].name] = {o, kLoc[i].width};
    o += kLoc[i].width;
  }
  // These two follow CountyAbbr directly, whereas in the full record they come after NHSRegion, at
  // 458 and 461. They therefore cannot be taken from offsetsOf.
  basic.fields["DeliveryPoints"] = {283, 3};
  basic.fields["UserType"] = {286, 1};
  basic.end = 287;
  l["basic"] = basic;
  Layout legacy;
  // This form has no length prefix, so everything moves four bytes down. VLI lands at -4 and is
  // dropped; Postcode starts at 0. UserType ends exactly at 458 and stays, while Constituency
  // would end at 508 and is left out.
  for (const auto& [k, v] : offsetsOf(kLoc, -4))
    if (v.first >= 0 && v.first + v.second <= 458) legacy.fields[k] = v;
  legacy.end = 458;
  l["legacy"] = legacy;
  l["addr"] = {offsetsOf(kAddr), 662};
  Layout a252;
  // Keeps the fields up to Mailcode, which ends exactly at 256; Households would end at 260.
  for (const auto& [k, v] : offsetsOf(kAddr))
    if (v.first + v.second <= 256) a252.fields[k] = v;
  a252.end = 256;
  l["addr252"] = a252;
  return l;
}

// A record buffer as the fixture's callers pass it: '#' everywhere, the
// length prefix (unless none) and the input text.
std::vector<char> makeBuffer(int size, const Value* prefix, const std::string& fallback,
                             const std::string& text = {}) {
  // The 16 extra bytes stay '#' unless something writes past the full record, which checkFields
  // then reports.
  std::vector<char> b(static_cast<std::size_t>(size + 16), '#');
  std::size_t at = 0;
  std::string vli = fallback;
  bool hasPrefix = true;
  if (prefix != nullptr) {
    // A null pointer means the fixture gives no prefix and the fallback applies; a JSON null means
    // the record has none, so the text starts at byte 0.
    if (prefix->isNull()) {
      hasPrefix = false;
    } else {
      vli = prefix->asString();
    }
  }
  if (hasPrefix) {
    // Exactly four characters are copied, so a prefix from the fixture must have at least four.
    std::memcpy(b.data(), vli.data(), 4);
    at = 4;
  }
  std::memcpy(b.data() + at, text.data(), text.size());
  return b;
}

// Pads on the right with blanks and never shortens: a text longer than w comes back whole.
std::string padTo(std::string s, std::size_t w) {
  if (s.size() < w) s.append(w - s.size(), ' ');
  return s;
}

class FixtureLookups : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(QEN_SHARED_DIR) / "conformance" / "seed1";
    QEN_NEED_FIXTURE(folder_, "expected.json", "qenmar.orv", "qenmari.orv");
  }
  // Closes the engine so that its open data and current postcode do not reach the next test.
  void TearDown() override { CloseDown(); }

  // Compares each expected field over its full width, trailing blanks included, then checks that
  // the bytes behind the record are untouched.
  void checkFields(const std::string& where, const std::vector<char>& buf, const Layout& layout,
                   const Value& want) {
    for (const auto& [name, exp] : want.object) {
      auto it = layout.fields.find(name);
      // Expected names that this record form does not hold are passed over, so one set of
      // expectations can serve a shorter form.
      if (it == layout.fields.end()) continue;
      const auto [off, width] = it->second;
      const std::string got(buf.data() + off, static_cast<std::size_t>(width));
      std::vector<std::string> alts;
      // An array lists acceptable alternatives, and matching one is enough. It must not be empty,
      // because the failure message prints the first.
      if (exp.isArray()) {
        for (const Value& a : exp.array) alts.push_back(a.asString());
      } else {
        alts.push_back(exp.asString());
      }
      bool ok = false;
      // An expected text wider than the field can never match, since padTo does not cut it.
      for (const std::string& a : alts) ok = ok || padTo(a, static_cast<std::size_t>(width)) == got;
      EXPECT_TRUE(ok) << where << " " << name << ": expected \"" << alts.front() << "\" got \"" << got
                      << "\"";
    }
    // Buffers are allocated for the full record even when a short form is requested. For "basic"
    // this scans bytes 287 to 1434, so full-length output for a short request is caught.
    for (std::size_t i = static_cast<std::size_t>(layout.end); i < buf.size(); ++i) {
      if (buf[i] != '#') {
        ADD_FAILURE() << where << ": byte " << i << " after the record was written";
        // One report per record is enough; an overrun would otherwise fail once per byte.
        break;
      }
    }
  }

  fs::path folder_;
};

TEST_F(FixtureLookups, EveryPostcodeAndAddressExpectation) {
  std::ifstream in(folder_ / "expected.json");
  std::stringstream ss;
  ss << in.rdbuf();
  const Value doc = qen::testjson::Parse(ss.str());
  const auto layouts = makeLayouts();
  const std::string path = folder_.string();

  int checked = 0;
  for (const Value& group : doc["groups"].array) {
    const std::string gname = group["name"].asString();
    // Each group starts from a closed engine, so its results cannot depend on the group before;
    // the data path is then set anew.
    ASSERT_EQ(CloseDown(), 0);
    SetDataPath(path.c_str());
    for (const Value& op : group["ops"].array) {
      const std::string kind = op["op"].asString();
      if (kind == "postcode") {
        const std::string layoutName = op.find("layout") ? op["layout"].asString() : "loc";
        const Value* vli = op.find("vli");
        std::string pc = op["pc"].asString();
        // The Postcode field holds eight characters: "AB1 2AA" gains one blank, and longer input
        // is cut to fit.
        pc = padTo(pc, 8).substr(0, 8);
        auto buf = makeBuffer(1419, vli, "1419", pc);
        const auto rec = static_cast<std::int32_t>(op["rec"].asInt());
        const std::int32_t ret = GetPostcode(reinterpret_cast<PcLocRec*>(buf.data()), rec);
        const std::string where =
            "[" + gname + "] postcode " + op["pc"].asString() + " rec " + std::to_string(rec);
        EXPECT_EQ(ret, op["ret"].asInt()) << where;
        ++checked;
        // Field contents are compared only after the expected return code; a wrong code has
        // already been reported, and comparing the record too would only add noise.
        if (ret == op["ret"].asInt() && op.find("fields")) {
          // Without a prefix the first four bytes belong to the postcode, so there is no length to
          // compare.
          const bool hasPrefix = vli == nullptr || !vli->isNull();
          if (hasPrefix) {
            // The expected prefix is the fixture's "out_vli" if given, otherwise the one passed
            // in, otherwise the default.
            const std::string outVli = op.find("out_vli") ? op["out_vli"].asString()
                                       : vli              ? vli->asString()
                                                          : "1419";
            EXPECT_EQ(std::string(buf.data(), 4), outVli) << where << " VLI";
          }
          checkFields(where, buf, layouts.at(layoutName), op["fields"]);
        }
      } else if (kind == "address") {
        const std::string layoutName = op.find("layout") ? op["layout"].asString() : "addr";
        const Value* vli = op.find("vli");
        // No input text is needed, as the address comes from the postcode found by the preceding
        // lookup. A field the engine leaves unwritten still shows '#' and fails the comparison.
        auto buf = makeBuffer(662, vli, "0662");
        const auto rec = static_cast<std::int32_t>(op["rec"].asInt());
        const std::int32_t ret = GetAddress(reinterpret_cast<PcAddrRec*>(buf.data()), rec);
        const std::string where = "[" + gname + "] address " +
                                  (op.find("pc") ? op["pc"].asString() : std::string()) + " " +
                                  std::to_string(rec);
        EXPECT_EQ(ret, op["ret"].asInt()) << where;
        ++checked;
        if (ret == op["ret"].asInt() && op.find("fields")) {
          const std::string outVli = op.find("out_vli") ? op["out_vli"].asString()
                                     : vli              ? vli->asString()
                                                        : "0662";
          EXPECT_EQ(std::string(buf.data(), 4), outVli) << where << " VLI";
          checkFields(where, buf, layouts.at(layoutName), op["fields"]);
        }
      } else if (kind == "alias_locality") {
        // Run so that the sequence of calls is the fixture's; checked by the
        // alias tests.
        char dest[35 + 16];
        GetAliasLocality(dest, static_cast<std::int32_t>(op["rec"].asInt()));
      } else if (kind == "alias_data") {
        char dest[60 + 16];
        GetAliasData(dest, static_cast<std::int32_t>(op["type"].asInt()),
                     static_cast<std::int32_t>(op["item"].asInt()));
      }
    }
  }
  // Guards against a fixture that yields few or no operations, which would otherwise pass without
  // testing anything. Only postcode and address calls count, whether or not they matched.
  EXPECT_GT(checked, 400);
}

}  // namespace
