/*
 * Writes a made-up source folder of CSV files with the columns SourceReader looks for.
 * WriteSyntheticSource picks the districts and sector sizes, and a Generator then writes each
 * sector: first its aliases, then for each postcode an attribute row followed by its address rows.
 * Zero postcodes in the options means a small fixed sample; any other number means a country-sized
 * set with generated districts. The Generator draws from one seeded random stream, so adding,
 * removing or moving a draw changes the data written after it. Terminated postcodes gather in the
 * Generator and are written once the sectors are done.
 */
#include "databuild/synthetic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "databuild/build_report.h"

namespace qen::build {
namespace {

// Twenty letters, so two of them number the 400 units of a sector: the first is unit / 20 and the
// second unit % 20. Unit 0 is AA, 21 is BB and 399 is ZZ. The letters are in alphabetical order,
// so unit order is also text order.
constexpr std::string_view kUnitLetters = "ABDEFGHJLNPQRSTUWXYZ";

constexpr std::string_view kStreetStems[] = {
    "HIGH", "STATION", "CHURCH", "MILL", "PARK", "VICTORIA", "QUEEN", "KING", "MANOR", "SCHOOL",
    "GEORGE", "ALBERT", "NEW", "WEST", "NORTH", "SOUTH", "EAST", "MARKET", "BRIDGE", "CASTLE",
    "GROVE", "WELLINGTON", "OXFORD", "CAMBRIDGE", "YORK", "RICHMOND", "ELM", "OAK", "ASH", "BEECH",
    "WILLOW", "CHESTNUT", "MAPLE", "BIRCH", "HOLLY", "ROSE", "ST JAMES", "ST JOHNS", "ST MARYS", "ABBEY",
    "PRIORY", "HAWTHORN", "MEADOW", "FARM", "ORCHARD", "SPRING", "WINDMILL", "COLLEGE", "HILLSIDE",
    "BROOK", "KINGSWAY", "CLARENCE", "GLADSTONE", "NELSON", "TRAFALGAR", "DERWENT", "SEVERN", "AVON",
    "BALMORAL", "SANDRINGHAM", "LANCASTER", "CHAPEL", "FOUNTAIN", "HARBOUR", "QUARRY", "FOREST"};
constexpr std::string_view kStreetTypes[] = {"STREET", "ROAD", "LANE", "AVENUE", "CLOSE", "DRIVE",
                                             "GARDENS", "WAY", "CRESCENT", "TERRACE", "PLACE",
                                             "GROVE", "COURT", "HILL", "SQUARE", "WALK", "MEWS"};
// Also serves as ward names, picked by ward number in Postcode.
constexpr std::string_view kLocalities[] = {
    "NEWTOWN", "OLD TOWN", "WESTFIELD", "EASTWOOD", "NORTHGATE", "SOUTHEND", "HIGHFIELD",
    "BROOKSIDE", "FAIRVIEW", "GREENHILL", "MOORSIDE", "LOWER GREEN", "UPPER END", "WOODSIDE",
    "CHURCHTOWN", "MILLBROOK", "ASHFIELD", "THORNTON", "ASTON", "NORTON", "SUTTON", "WESTON"};
constexpr std::string_view kBuildingNames[] = {
    "ROSE COTTAGE", "THE OLD RECTORY", "IVY HOUSE", "THE LODGE", "HILLCREST", "FAIRVIEW",
    "THE COACH HOUSE", "ORCHARD HOUSE", "WILLOW BANK", "THE BARN", "OAKLANDS", "MEADOW VIEW",
    "THE OLD SCHOOL HOUSE", "SUNNYSIDE", "HOLLY LODGE", "BRAMBLES"};
constexpr std::string_view kBlocks[] = {"VICTORIA HOUSE", "ALBION COURT", "RIVERSIDE MILL",
                                        "QUEENS WHARF", "THE MALTINGS", "PARK VIEW",
                                        "CENTURY BUILDINGS", "ST GEORGES COURT"};
constexpr std::string_view kOrgStems[] = {
    "ACME", "NORTHERN", "PREMIER", "CROWN", "UNION", "PHOENIX", "STERLING", "ALPHA", "MERIDIAN",
    "ATLAS", "VANGUARD", "HERITAGE", "PINNACLE", "SUMMIT", "KESTREL", "BEACON", "HARBOUR", "CITY"};
constexpr std::string_view kOrgTypes[] = {"LTD", "PLC", "& SONS", "SERVICES LTD", "PARTNERS",
                                          "TRADING CO", "SOLICITORS", "DENTAL PRACTICE",
                                          "BAKERY", "GARAGE", "SURGERY", "PRIMARY SCHOOL"};
constexpr std::string_view kDepartments[] = {"ACCOUNTS", "SALES", "HUMAN RESOURCES", "ESTATES",
                                             "CUSTOMER SERVICES", "POST ROOM"};

// One district of the sample or of the generated country, with what its
// postcodes share.
struct District {
  // A view, not a copy: for generated districts it points into the static list in
  // CountryDistricts.
  std::string_view outward;  // e.g. "LS12"
  std::string_view town;
  std::string_view county, countyAbbr, tradCounty, adminCounty;
  bool countyNotPostal;
  std::string_view laua;  // 4-character pre-2009 code
  std::string_view lauaName;  // "" when the engine's own table names it
  std::string_view laua9;
  std::string_view country;
  std::string_view stdCode;
  // The grid point that lat and lon belong to. Postcode works out coordinates from the distance to
  // this point.
  int eastingKm, northingKm;
  double lat, lon;
  // When true, each address is written a second time, to the Welsh file.
  bool welsh;
};

// The sample uses these rows as they are. A country-sized source takes them in turn as patterns
// and replaces the outward code and the grid point. They need not be in order, as they are sorted
// before writing.
constexpr District kSampleDistricts[] = {
    {"M1", "MANCHESTER", "GREATER MANCHESTER", "GTR MANCHESTER", "LANCASHIRE", "GREATER MANCHESTER",
     true, "00BN", "", "E08000003", "ENGLAND", "0161", 384, 398, 53.4794, -2.2453, false},
    {"M20", "MANCHESTER", "GREATER MANCHESTER", "GTR MANCHESTER", "LANCASHIRE", "GREATER MANCHESTER",
     true, "00BN", "", "E08000003", "ENGLAND", "0161", 384, 391, 53.4180, -2.2339, false},
    {"LS6", "LEEDS", "WEST YORKSHIRE", "W YORKSHIRE", "YORKSHIRE", "WEST YORKSHIRE", true, "00DA", "",
     "E08000035", "ENGLAND", "0113", 428, 436, 53.8170, -1.5730, false},
    {"LS12", "LEEDS", "WEST YORKSHIRE", "W YORKSHIRE", "YORKSHIRE", "WEST YORKSHIRE", true, "00DA",
     "", "E08000035", "ENGLAND", "0113", 426, 432, 53.7870, -1.5900, false},
    {"W1A", "LONDON", "GREATER LONDON", "GTR LONDON", "MIDDLESEX", "GREATER LONDON", true, "00BK",
     "", "E09000033", "ENGLAND", "020", 528, 181, 51.5186, -0.1438, false},
    {"EC1A", "LONDON", "GREATER LONDON", "GTR LONDON", "MIDDLESEX", "GREATER LONDON", true, "00AA",
     "", "E09000001", "ENGLAND", "020", 532, 181, 51.5178, -0.0990, false},
    {"SW1A", "LONDON", "GREATER LONDON", "GTR LONDON", "MIDDLESEX", "GREATER LONDON", true, "00BK",
     "", "E09000033", "ENGLAND", "020", 530, 179, 51.5010, -0.1250, false},
    {"E1W", "LONDON", "GREATER LONDON", "GTR LONDON", "MIDDLESEX", "GREATER LONDON", true, "00BG",
     "", "E09000030", "ENGLAND", "020", 534, 180, 51.5070, -0.0590, false},
    {"AB10", "ABERDEEN", "ABERDEENSHIRE", "ABERDEENSHIRE", "ABERDEENSHIRE", "ABERDEEN CITY", true,
     "00QA", "", "S12000033", "SCOTLAND", "01224", 393, 805, 57.1437, -2.0981, false},
    {"RH2", "REIGATE", "SURREY", "", "SURREY", "SURREY", false, "43UF", "REIGATE AND BANSTEAD",
     "E07000211", "ENGLAND", "01737", 525, 150, 51.2373, -0.2059, false},
    {"B1", "BIRMINGHAM", "WEST MIDLANDS", "W MIDLANDS", "WARWICKSHIRE", "WEST MIDLANDS", true, "00CN",
     "", "E08000025", "ENGLAND", "0121", 406, 286, 52.4797, -1.9100, false},
    {"ZE1", "SHETLAND", "SHETLAND", "", "SHETLAND", "SHETLAND ISLANDS", false, "00RD", "",
     "S12000027", "SCOTLAND", "01595", 447, 1141, 60.1550, -1.1450, false},
    {"LL55", "CAERNARFON", "GWYNEDD", "", "CAERNARFONSHIRE", "GWYNEDD", false, "00NC", "",
     "W06000002", "WALES", "01286", 248, 362, 53.1400, -4.2700, true},
    {"CF10", "CARDIFF", "SOUTH GLAMORGAN", "S GLAMORGAN", "GLAMORGAN", "CARDIFF", true, "00PT", "",
     "W06000015", "WALES", "029", 318, 176, 51.4800, -3.1790, true},
};

// Welsh-language names of the Welsh districts' towns and street types.
struct WelshName {
  std::string_view english, welsh;
};
// Welsh tries the entries from top to bottom, and each changes one word or phrase where it stands.
// "HIGH STREET" becomes "FAWR STRYD", without a change of word order.
constexpr WelshName kWelshNames[] = {
    {"CARDIFF", "CAERDYDD"}, {"CAERNARFON", "CAERNARFON"}, {"STREET", "STRYD"}, {"ROAD", "FFORDD"},
    {"LANE", "LON"}, {"CLOSE", "CLOS"}, {"HILL", "BRYN"}, {"HIGH", "FAWR"}, {"CHURCH", "EGLWYS"},
    {"STATION", "GORSAF"}, {"MILL", "MELIN"}, {"CASTLE", "CASTELL"}, {"BRIDGE", "PONT"},
    {"SQUARE", "SGWAR"}, {"NEWTOWN", "TREFNEWYDD"}, {"OLD TOWN", "HEN DREF"}};

struct CensusClass {
  std::string_view code, affluence, lifeStage, additional, label;
};
// census.csv is written from this table and the codes in the other files are drawn from it, so
// each code used has its row.
constexpr CensusClass kCensus[] = {
    {"1A1", "Wealthy achievers", "Established home owners in large detached houses",
     "Mature families, high incomes, two or more cars", "Affluent suburbs"},
    {"2B3", "Urban prosperity", "Young professionals in city flats", "Single people, rented flats",
     "City living"},
    {"3C2", "Comfortably off", "Settled families in semi-detached homes", "Couples with children",
     "Suburban families"},
    {"4D1", "Moderate means", "Older terraced streets", "Manual and service workers",
     "Traditional terraces"},
    {"5E4", "Hard pressed", "Social housing estates", "Low incomes, few cars", "Estate living"},
    {"6F1", "Rural communities", "Farming and village households", "Older residents, long tenure",
     "Country living"},
};

class Rng {
 public:
  explicit Rng(uint64_t seed) : gen_(seed) {}
  // Gives 0 to n - 1. For n of 0 it returns 0 without drawing, which also avoids a division by
  // zero.
  uint64_t Below(uint64_t n) { return n ? gen_() % n : 0; }
  // Uses up a draw whatever the answer.
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(gen_) < p; }
  // The size comes from the table's type, so lengthening a table changes what the same seed picks.
  template <typename T, size_t N>
  const T& Pick(const T (&table)[N]) { return table[Below(N)]; }

 private:
  std::mt19937_64 gen_;
};

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside.
// The census texts need this for their commas.
std::string Csv(std::string_view v) {
  if (v.find_first_of(",\"\n") == std::string_view::npos) return std::string(v);
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// One output file with its header line. The file is closed, and its buffer written out, when the
// object goes.
class CsvOut {
 public:
  CsvOut(const std::filesystem::path& path, std::string_view header)
      : file_(std::fopen(path.c_str(), "wb"), &std::fclose) {
    // If the open failed, the pointer is null and unique_ptr does not call fclose on it.
    if (!file_) throw BuildError("cannot write " + path.string());
    // Must come before the first write, since setvbuf may only be used on a stream with no other
    // operation yet. The buffer is 1 MiB and is allocated by the library.
    std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
    // The length is passed because a string_view need not end in a null.
    std::fprintf(file_.get(), "%.*s\n", int(header.size()), header.data());
  }
  // Fields must come in header order and number, which is not checked here. Temporary strings in
  // the call are fine, as they live until the call has ended.
  void Row(std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (auto f : fields) {
      if (!first) std::fputc(',', file_.get());
      first = false;
      const std::string v = Csv(f);
      std::fwrite(v.data(), 1, v.size(), file_.get());
    }
    std::fputc('\n', file_.get());
  }

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
};

std::string Num(long long v) { return std::to_string(v); }
std::string Fixed(double v, int places) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", places, v);
  return buf;
}
// The delivery point suffix of the address at index i: 0 is 1A, 19 is 1Z, 20 is 2A. The digit
// holds up to index 179, and Postcode stops at 150 addresses, so the last is 8N.
std::string Mailcode(int i) {
  std::string m(2, ' ');
  m[0] = static_cast<char>('1' + i / 20);
  m[1] = kUnitLetters[i % 20];
  return m;
}

// Translates the words found in the table and leaves the rest in English.
std::string Welsh(std::string text) {
  for (const auto& w : kWelshNames) {
    for (size_t p = text.find(w.english); p != std::string::npos; p = text.find(w.english, p + 1)) {
      const bool startOk = p == 0 || text[p - 1] == ' ';
      const size_t end = p + w.english.size();
      // Only whole words count: in "HILLSIDE ROAD" the HILL is followed by an S and stays, giving
      // "HILLSIDE FFORDD".
      if (startOk && (end == text.size() || text[end] == ' ')) {
        text.replace(p, w.english.size(), w.welsh);
        // One replacement for each entry. Leaving the loop also avoids searching on from a
        // position in text that has just changed.
        break;
      }
    }
  }
  return text;
}

struct Writers {
  CsvOut addresses, welsh, postcodes, aliases;
};

// Must match the order of the row in Write, and the names must match those in AddressColumns. Both
// address files use it.
constexpr std::string_view kAddressHeader =
    "Postcode,Post Town,Dependent Locality,Double Dependent Locality,Thoroughfare & Descriptor,"
    "Dependent Thoroughfare & Descriptor,Building Number,Building Name,Sub Building Name,PO Box,"
    "Organisation Name,Department Name,UDPRN,Delivery Point Suffix,Number of Households,"
    "Postcode Type,Just Built,Alias Organisations,Alias Departments,Alias Properties,Census Code";
// Must match the order of the long row in Postcode. The names are those that SourceReader looks
// up.
constexpr std::string_view kPostcodeHeader =
    "pcds,oseast1m,osnrth1m,alt_oseast1m,alt_osnrth1m,lat,long,county_name,county_abbr,"
    "county_not_postal,trad_county,admin_county,mailsort,std_code,osward,ward_name,oshlthau,"
    "hlthau_name,nhs_region_code,nhs_region_name,pcon_name,tv_region,oslaua,laua_name,oac,pct,"
    "pct_name,eer,eer_name,ur_code,ur_name,lea,lea_name,lsoa,msoa,osward9,pct9,pcon9,eer9,laua9,"
    "ctry_name,sha,dcc,dcc_name,occupancy_type,address_type";

struct Address {
  std::string locality, dblLocality, street, depStreet, number, building, subBuilding, poBox, org,
      dept, households, type, justBuilt, aliasOrg, aliasDept, aliasProp, census;
};

class Generator {
 public:
  // Keeps references to the options and the writers, so both must outlive the Generator.
  Generator(const SyntheticOptions& o, Writers& w) : opts_(o), rng_(o.seed), w_(w) {}

  // Terminated postcodes and their replacements, found while writing.
  const std::vector<std::pair<std::string, std::string>>& Changes() const { return changes_; }

  // Writes one sector. Calls must bring the sectors of a file in the order they should stand, and
  // postcodes must be from 1 to 400.
  void Sector(const District& d, int sectorDigit, int postcodes, SyntheticTotals& totals) {
    ++totals.sectors;
    // A number for this sector that the country-sized codes in Postcode start from. Sectors are
    // counted first, so it differs from one sector to the next.
    sectorKey_ = totals.sectors * 2654435761u;
    // Each postcode takes at least one record, so only the rest can go to second streets: 380
    // postcodes leave 20, and 400 leave none.
    recordsLeft_ = 400 - postcodes;  // a sector holds 400 location records
    // Unit numbers: an ascending choice of `postcodes` of the 400.
    std::vector<int> units(400);
    for (int i = 0; i < 400; ++i) units[i] = i;
    // A shuffle stopped early: each step swaps into place i a unit not yet chosen, so no unit
    // comes twice and only the first places matter.
    for (int i = 0; i < postcodes; ++i) std::swap(units[i], units[i + rng_.Below(400 - i)]);
    units.resize(postcodes);
    // SourceReader demands rising units within a sector, and the search for a free unit below
    // needs them sorted.
    std::sort(units.begin(), units.end());

    std::vector<std::string> streets;
    // Larger sectors get more streets: 18 postcodes give 6, and 400 give 69. The same name may be
    // drawn twice.
    for (int i = 0; i < 3 + postcodes / 6; ++i)
      streets.push_back(std::string(rng_.Pick(kStreetStems)) + " " + std::string(rng_.Pick(kStreetTypes)));
    // One locality for the whole sector, or none in about four of ten.
    const std::string locality = rng_.Chance(0.6) ? std::string(rng_.Pick(kLocalities)) : "";
    const std::string sectorName = std::string(d.outward) + " " + std::to_string(sectorDigit);
    if (rng_.Chance(0.5)) w_.aliases.Row({sectorName, rng_.Pick(kLocalities)});
    // Gives each sample sector an alias even if the draw above wrote none.
    if (opts_.postcodes == 0) w_.aliases.Row({sectorName, std::string(d.town) + " CENTRAL"});

    // A sector adds one change at most. A sector using all 400 units has no free unit and adds
    // none, and the next one is tried.
    if (changes_.size() < 3) {
      // A terminated postcode of this sector (a unit not in use) replaced by
      // its first postcode.
      for (int u = 399; u >= 0; --u) {
        if (std::binary_search(units.begin(), units.end(), u)) continue;
        // With unit 399 free in sector LS12 3, the terminated postcode is LS12 3ZZ.
        std::string gone = sectorName, first = sectorName;
        gone += kUnitLetters[u / 20];
        gone += kUnitLetters[u % 20];
        first += kUnitLetters[units[0] / 20];
        first += kUnitLetters[units[0] % 20];
        changes_.emplace_back(gone, first);
        break;
      }
    }

    // Each digit moves the sector 700 m east and 500 m north. For M1, at 384 km and 398 km with
    // digit 1, the corner is 381700, 396500. Postcodes spread over 1400 by 1000 m, so neighbouring
    // digits overlap.
    const int sectorE = d.eastingKm * 1000 + sectorDigit * 700 - 3000;
    const int sectorN = d.northingKm * 1000 + sectorDigit * 500 - 2000;
    for (size_t i = 0; i < units.size(); ++i) {
      std::string pc = sectorName;
      pc += kUnitLetters[units[i] / 20];
      pc += kUnitLetters[units[i] % 20];
      Postcode(d, pc, sectorE, sectorN, streets, locality, totals);
    }
  }

 private:
  // Writes the attribute row first, then the addresses: one for a large user, otherwise a street's
  // worth. The texts are drawn in between, so the order of statements here is part of the result.
  void Postcode(const District& d, const std::string& pc, int sectorE, int sectorN,
                const std::vector<std::string>& streets, const std::string& locality,
                SyntheticTotals& totals) {
    ++totals.postcodes;
    const int e = sectorE + static_cast<int>(rng_.Below(1400));
    const int n = sectorN + static_cast<int>(rng_.Below(1000));
    // Turns metres into degrees at about 111200 m to a degree of latitude. For M1, 1500 m south
    // takes about 0.0135 off 53.4794.
    const double lat = d.lat + (n - d.northingKm * 1000) / 111200.0;
    // A degree of longitude shrinks with the cosine of the latitude, so the same distance gives
    // more degrees further north.
    const double lon = d.lon + (e - d.eastingKm * 1000) / (111200.0 * std::cos(d.lat * 3.14159265 / 180));
    // Only the Shetland district gets the second grid reference. No generated outward code begins
    // with ZE, so a country-sized source has none.
    const bool alternate = d.outward == "ZE1";
    const auto& census = rng_.Pick(kCensus);
    const bool devolved = d.country != "ENGLAND";
    // The sample draws every code afresh; a country-sized source draws them
    // from a few values per sector, as real sectors have (the per-sector
    // dictionaries hold at most 256 values).
    auto code = [&](const std::string& prefix, uint64_t range, uint64_t base = 0) {
      // At most three neighbouring values for each kind of code in a sector. Both ways use one
      // draw and stay between base and base + range - 1.
      if (opts_.postcodes) return prefix + Num(static_cast<long long>(base + (sectorKey_ + rng_.Below(3)) % range));
      return prefix + Num(static_cast<long long>(base + rng_.Below(range)));
    };
    std::string ward = std::string(d.laua) + std::string(1, char('A' + rng_.Below(6))) +
                       std::string(1, char('A' + rng_.Below(26)));
    std::string wardName;  // drawn in its place in the row below, for the sample
    if (opts_.postcodes) {
      // There are 156 wards, 6 first letters by 26 second ones, and a sector sees at most four.
      // For w of 30 the letters are B and E, as 30 / 26 is 1 with 4 left over. The name comes from
      // the same w, so within a district a ward code keeps one name.
      const uint64_t w = (sectorKey_ * 7 + rng_.Below(4)) % 156;
      ward = std::string(d.laua) + char('A' + w / 26) + char('A' + w % 26);
      wardName = std::string(d.town) + " " + std::string(kLocalities[w % std::size(kLocalities)]) + " WARD";
    }
    // The items of a braced list are worked out from left to right, so the draws follow column
    // order. Moving a column here therefore changes the random data as well as the layout.
    w_.postcodes.Row({pc, Num(e), Num(n), alternate ? Num(e - 100000) : "", alternate ? Num(n - 80000) : "",
                      Fixed(lat, 6), Fixed(lon, 6), d.county, d.countyAbbr, d.countyNotPostal ? "1" : "0",
                      d.tradCounty, d.adminCounty, code("", 89999, 10000), d.stdCode, ward,
                      opts_.postcodes ? wardName
                                      : std::string(d.town) + " " + std::string(rng_.Pick(kLocalities)) + " WARD",
                      "Q3" + Num(rng_.Below(10)),
                      std::string(d.county) + " HEALTH AUTHORITY", "Y5" + Num(rng_.Below(10)),
                      devolved ? std::string(d.country) : "NORTH OF ENGLAND",
                      std::string(d.town) + " CENTRAL", devolved ? "HTV" : "GRANADA", d.laua, d.lauaName,
                      census.code, "5" + std::string(1, char('A' + rng_.Below(26))) + "T",
                      std::string(d.town) + " PCT", "0" + Num(1 + rng_.Below(9)),
                      devolved ? std::string(d.country) : "NORTH WEST", "A1", "URBAN MAJOR CONURBATION",
                      code("", 600, 300), std::string(d.town) + " EDUCATION AUTHORITY",
                      "E0100" + Num(1000 + rng_.Below(8999)), "E0200" + Num(1000 + rng_.Below(8999)),
                      code("E0500", 8999, 1000), "E1600000" + Num(rng_.Below(9)),
                      code("E1400", 8999, 1000), "E1500000" + Num(1 + rng_.Below(9)), d.laua9,
                      d.country, devolved ? "" : "E1800000" + Num(1 + rng_.Below(9)),
                      devolved ? (d.country == "WALES" ? "W09000043" : "S16000100") : "",
                      devolved ? std::string(d.town) + " CENTRAL" : "", Num(1 + rng_.Below(6)),
                      Num(1 + rng_.Below(7))});

    // About one postcode in a hundred in a country-sized source. The sample has six times that
    // share, so that its few postcodes still show large users.
    if (rng_.Chance(opts_.postcodes ? 0.01 : 0.06)) {
      LargeUser(d, pc, totals);
      return;
    }
    // Most postcodes lie on one street; some on two (two location records).
    const std::string& street = streets[rng_.Below(streets.size())];
    const std::string& second = streets[rng_.Below(streets.size())];
    // The order of tests matters to the random stream: equal street names skip the draw, while a
    // sector out of records still makes it.
    const bool twoStreets = second != street && rng_.Chance(0.08) && recordsLeft_ > 0;
    if (twoStreets) --recordsLeft_;
    const double mean = opts_.postcodes ? opts_.addressesPerPostcode : 6.0;
    // Evenly spread around the mean: for 6 this is 1 + Below(11), so 1 to 11 addresses.
    int count = 1 + static_cast<int>(rng_.Below(static_cast<uint64_t>(2 * mean - 1)));
    count = std::min(count, 150);
    // Starts at an odd number from 1 to 59. Steps of 2 then keep to one side of the street.
    int number = 1 + 2 * static_cast<int>(rng_.Below(30));
    std::vector<Address> out;
    for (int i = 0; i < count; ++i) {
      Address a;
      // The later half goes on the second street: of 7 addresses, the first 3 stay and the last 4
      // move. A block of flats keeps the street of its first flat.
      a.street = (twoStreets && i >= count / 2) ? second : street;
      a.locality = locality;
      // Mostly empty, which SourceReader reads as 0; otherwise 2 to 5.
      a.households = rng_.Chance(0.05) ? Num(2 + rng_.Below(4)) : "";
      a.type = "S";
      // Out of 100: 4 organisations, 8 blocks of flats, 5 named houses and 83 plain numbers. A
      // block adds several addresses, so flats make up more than 8 in 100 addresses.
      const uint64_t kind = rng_.Below(100);
      if (kind < 4) {  // an organisation
        a.org = std::string(rng_.Pick(kOrgStems)) + " " + std::string(rng_.Pick(kOrgTypes));
        if (rng_.Chance(0.2)) a.dept = rng_.Pick(kDepartments);
        if (rng_.Chance(0.3)) a.aliasOrg = std::string(rng_.Pick(kOrgStems)) + " GROUP";
        a.number = Num(number);
        number += 2;
      } else if (kind < 12) {  // flats in a named block
        a.building = rng_.Pick(kBlocks);
        const int flats = 2 + static_cast<int>(rng_.Below(6));
        // Each flat counts as one of the addresses, so i moves along with f. A block that reaches
        // count is cut short.
        for (int f = 1; f <= flats && i < count; ++f, ++i) {
          Address flat = a;
          flat.subBuilding = "FLAT " + Num(f);
          if (f == 1 && rng_.Chance(0.3)) flat.aliasProp = "THE " + std::string(rng_.Pick(kBlocks));
          out.push_back(flat);
        }
        // The outer loop adds one again. A block of 3 begun at i = 4 leaves i at 7, and stepping
        // back to 6 lets the loop go on at 7. The flats are already in out, so the rest of the
        // body is skipped.
        --i;
        continue;
      } else if (kind < 17) {  // a named house
        a.building = rng_.Pick(kBuildingNames);
      } else {
        a.number = Num(number);
        if (rng_.Chance(0.03)) a.number += "";  // numbers stay plain
        // One time in ten the number goes up by 1, which changes between odd and even from there
        // on.
        number += rng_.Chance(0.9) ? 2 : 1;
      }
      // Months run from 1 to 9 and days from 10 to 19, so each date drawn exists.
      if (rng_.Chance(0.01)) a.justBuilt = "2026-0" + Num(1 + rng_.Below(9)) + "-1" + Num(rng_.Below(10));
      // A code of the property's own, beside the postcode's code in the attribute row. It is left
      // empty for most.
      if (rng_.Chance(0.1)) a.census = rng_.Pick(kCensus).code;
      out.push_back(a);
    }
    if (out.size() > 200) out.resize(200);
    Write(d, pc, out, totals);
  }

  // A large user has its postcode to itself, so one address is written. It has no street, locality
  // or number; the town comes from the district.
  void LargeUser(const District& d, const std::string& pc, SyntheticTotals& totals) {
    Address a;
    a.type = "L";
    a.org = std::string(rng_.Pick(kOrgStems)) + " " + std::string(rng_.Pick(kOrgTypes));
    if (rng_.Chance(0.5)) a.poBox = Num(1 + rng_.Below(9999));
    if (rng_.Chance(0.3)) a.dept = rng_.Pick(kDepartments);
    if (rng_.Chance(0.4)) a.building = std::string(rng_.Pick(kOrgStems)) + " HOUSE";
    if (rng_.Chance(0.4)) {
      // Two names in one field, split by the bar that the source format uses for lists.
      a.aliasOrg = std::string(rng_.Pick(kOrgStems)) + " HOLDINGS|" + std::string(rng_.Pick(kOrgStems)) + " GROUP";
      a.aliasDept = rng_.Pick(kDepartments);
    }
    Write(d, pc, {a}, totals);
  }

  // Writes the addresses of one postcode in list order.
  void Write(const District& d, const std::string& pc, const std::vector<Address>& list,
             SyntheticTotals& totals) {
    for (size_t i = 0; i < list.size(); ++i) {
      const Address& a = list[i];
      // Counts an address once, even when it also goes to the Welsh file.
      ++totals.addresses;
      // Runs on through all sectors, so each address has its own number. It starts at 10000000,
      // which gives the 8 digits SourceReader accepts up to 99999999.
      const std::string udprn = Num(static_cast<long long>(10000000 + udprn_++));
      // Starts again at 1A for each postcode, so the third address has 1D.
      const std::string dps = Mailcode(static_cast<int>(i));
      // The number and suffix are fixed before this, so the English and the Welsh row of an
      // address agree on both. Only town, locality and street are translated.
      auto row = [&](CsvOut& out, bool welsh) {
        auto tr = [&](const std::string& s) { return welsh ? Welsh(s) : s; };
        out.Row({pc, tr(std::string(d.town)), tr(a.locality), a.dblLocality, tr(a.street), a.depStreet, a.number,
                 a.building, a.subBuilding, a.poBox, a.org, a.dept, udprn, dps, a.households, a.type,
                 a.justBuilt, a.aliasOrg, a.aliasDept, a.aliasProp, a.census});
      };
      row(w_.addresses, false);
      // The Welsh file gets the Welsh districts' rows in the same order, so it passes the same
      // order checks and can be read with the same postcodes.csv.
      if (d.welsh) row(w_.welsh, true);
    }
  }

  std::vector<std::pair<std::string, std::string>> changes_;
  uint64_t sectorKey_ = 0;
  int recordsLeft_ = 0;
  const SyntheticOptions& opts_;
  Rng rng_;
  Writers& w_;
  uint64_t udprn_ = 0;
};

// Outward codes for a country-sized source, in every shape.
std::vector<District> CountryDistricts(uint64_t sectorsWanted) {
  std::vector<District> districts;
  // The districts hold views into this list, so a second call makes the districts of the first one
  // useless.
  static std::vector<std::string> names;  // keeps the generated outward codes alive
  names.clear();
  names.reserve(sectorsWanted / 4 + 64);
  constexpr std::string_view areas[] = {"B", "E", "G", "L", "M", "N", "S", "W", "AB", "AL", "BA", "BD",
                                         "BH", "BL", "BN", "BR", "BS", "CB", "CF", "CH", "CM", "CO",
                                         "CR", "CT", "CV", "CW", "DA", "DE", "DH", "DL", "DN", "DT",
                                         "DY", "EH", "EX", "FK", "GL", "GU", "HA", "HD", "HG", "HP",
                                         "HU", "HX", "IG", "IP", "KT", "KY", "LA", "LE", "LL", "LN",
                                         "LS", "LU", "ME", "MK", "NE", "NG", "NN", "NP", "NR", "OL",
                                         "OX", "PE", "PL", "PO", "PR", "RG", "RH", "RM", "SA", "SE",
                                         "SG", "SK", "SL", "SM", "SN", "SO", "SP", "SR", "SS", "ST",
                                         "SW", "SY", "TA", "TF", "TN", "TQ", "TR", "TS", "TW", "UB",
                                         "WA", "WD", "WF", "WN", "WR", "WS", "WV", "YO"};
  // Four sectors are written for each district, and a tiny request still gets one district.
  const uint64_t districtsWanted = std::max<uint64_t>(1, sectorsWanted / 4);
  // Runs until enough different names are found, however many tries that takes. With 100 areas, i
  // = 8 gives AB1 and i = 108 gives AB2.
  for (uint64_t i = 0; names.size() < districtsWanted; ++i) {
    const auto area = areas[i % std::size(areas)];
    const uint64_t number = 1 + i / std::size(areas);
    std::string outward = std::string(area) + std::to_string(number % 100);
    // From 100 on, a letter is added in place of a third digit: number 100 in area B gives B2B.
    if (number >= 100) outward = std::string(area) + std::to_string(number % 99 + 1) + char('A' + number / 100 % 20);
    // Spreads some codes ending in A through the list, such as N2A at i = 5. These can meet a name
    // already taken, which the next line passes over.
    if (i % 97 == 5) outward = std::string(area) + std::to_string(number % 9 + 1) + "A";
    if (std::find(names.begin(), names.end(), outward) != names.end()) continue;
    names.push_back(outward);
  }
  // The views are taken only now that the list is complete, since a growing vector could move its
  // strings.
  for (size_t i = 0; i < names.size(); ++i) {
    District d = kSampleDistricts[i % std::size(kSampleDistricts)];
    d.outward = names[i];
    // Spreads the districts over 100 to 649 km east and 20 to 969 km north. District 20 lies at
    // 290 km east.
    d.eastingKm = 100 + static_cast<int>(i * 37 % 550);
    d.northingKm = 20 + static_cast<int>(i * 53 % 950);
    districts.push_back(d);
  }
  return districts;
}

}  // namespace

// Returns the totals of what was written. The sector files are closed on return, so they should
// not be read before that, not even from progress.
SyntheticTotals WriteSyntheticSource(const std::string& folder, const SyntheticOptions& options,
                                     const std::function<void(const SyntheticTotals&)>& progress) {
  namespace fs = std::filesystem;
  // Makes the main folder as well, as it is the parent. Folders that exist are no error, and the
  // files in them are overwritten.
  fs::create_directories(fs::path(folder) / "welsh");
  Writers w{CsvOut(fs::path(folder) / "addresses.csv", kAddressHeader),
            CsvOut(fs::path(folder) / "welsh" / "addresses.csv", kAddressHeader),
            CsvOut(fs::path(folder) / "postcodes.csv", kPostcodeHeader),
            CsvOut(fs::path(folder) / "alias_localities.csv", "Sector,Alias Locality")};
  {
    // In a block of its own so that the finished file is closed at once.
    CsvOut census(fs::path(folder) / "census.csv", "Code,Affluence,Life Stage,Additional Information,Label");
    for (const auto& c : kCensus) census.Row({c.code, c.affluence, c.lifeStage, c.additional, c.label});
  }

  Generator g(options, w);
  SyntheticTotals totals;
  // Districts are written in postcode order: sorted by outward code text.
  std::vector<District> districts;
  if (options.postcodes == 0) {
    districts.assign(std::begin(kSampleDistricts), std::end(kSampleDistricts));
  } else {
    // The number asked for is only approached, at about 164 postcodes a sector. One million gives
    // 6097 sectors, then 1524 districts and so 6096 sectors.
    districts = CountryDistricts(std::max<uint64_t>(1, options.postcodes / 164));
  }
  // Compares plain text, so LS12 comes before LS6. SourceReader accepts this, as it needs each
  // sector's rows together and not the sectors in any order.
  std::sort(districts.begin(), districts.end(),
            [](const District& a, const District& b) { return a.outward < b.outward; });

  // A stream apart from the Generator's, so that a change in how many draws a postcode takes
  // leaves the sector sizes alone.
  Rng sizes(options.seed ^ 0x5EC7);
  for (const auto& d : districts) {
    const int sectorsHere = options.postcodes == 0 ? 1 : 4;
    for (int s = 0; s < sectorsHere; ++s) {
      // The sample takes one digit from 1 to 8 for each district: LS12 at 426 km gives 1 + 2 = 3.
      // A country-sized district has sectors 1 to 4, in rising order.
      const int digit = options.postcodes == 0 ? 1 + static_cast<int>(d.eastingKm % 8) : s + 1;
      int postcodes;
      if (options.postcodes == 0) {
        // Gives 18 to 31 postcodes.
        postcodes = 18 + static_cast<int>(sizes.Below(14));
      } else {
        // Mostly 50 to 300 postcodes, a few near the 400 limit.
        postcodes = sizes.Chance(0.03) ? 380 + static_cast<int>(sizes.Below(21))
                                       : 20 + static_cast<int>(sizes.Below(270));
      }
      g.Sector(d, digit, postcodes, totals);
      // progress may be empty. In a long run it is called after each 256 sectors, and once more at
      // the end with the final totals.
      if (progress && totals.sectors % 256 == 0) progress(totals);
    }
  }

  // Written last, because the Generator finds the changes while it writes the sectors.
  CsvOut changes(fs::path(folder) / "changes.csv", "Terminated,Replacement");
  for (const auto& [gone, replacement] : g.Changes()) changes.Row({gone, replacement});
  if (progress) progress(totals);
  return totals;
}

}  // namespace qen::build
