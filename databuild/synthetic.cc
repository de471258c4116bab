/*
 * Writes a synthetic set of address source files as CSV: a small sample over fixed districts when
 * options.postcodes is 0, otherwise a country-sized source of roughly the requested size.
 * WriteSyntheticSource opens the files, sorts the districts, picks a size for each sector and
 * hands it to Generator, whose path runs from sector to postcode to address rows. One seeded
 * generator feeds all the contents, so the order and number of draws are part of the result: an
 * added, removed or moved draw changes everything after it for the same seed.
 */
#include "databuild/synthetic.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "databuild/build_report.h"

namespace qen::build {
namespace {

// The 20 letters of a unit, so that two of them number 400 units, 0 to 399. They stand in
// ascending order, which makes ascending unit numbers come out as ascending postcode text. The
// divisor 20 is written out where units and mailcodes are built and must match the length.
constexpr std::string_view kUnitLetters = "ABDEFGHJLNPQRSTUWXYZ";

// Pick takes an index modulo the table length, so adding, removing or reordering entries in this
// or another picked table changes what existing seeds produce.
constexpr std::string_view kStreetStems[] = {
    "HIGH",     "STATION",  "CHURCH",   "MILL",        "PARK",      "VICTORIA",   "QUEEN",     "KING",
    "MANOR",    "SCHOOL",   "GEORGE",   "ALBERT",      "NEW",       "WEST",       "NORTH",     "SOUTH",
    "EAST",     "MARKET",   "BRIDGE",   "CASTLE",      "GROVE",     "WELLINGTON", "OXFORD",    "CAMBRIDGE",
    "YORK",     "RICHMOND", "ELM",      "OAK",         "ASH",       "BEECH",      "WILLOW",    "CHESTNUT",
    "MAPLE",    "BIRCH",    "HOLLY",    "ROSE",        "ST JAMES",  "ST JOHNS",   "ST MARYS",  "ABBEY",
    "PRIORY",   "HAWTHORN", "MEADOW",   "FARM",        "ORCHARD",   "SPRING",     "WINDMILL",  "COLLEGE",
    "HILLSIDE", "BROOK",    "KINGSWAY", "CLARENCE",    "GLADSTONE", "NELSON",     "TRAFALGAR", "DERWENT",
    "SEVERN",   "AVON",     "BALMORAL", "SANDRINGHAM", "LANCASTER", "CHAPEL",     "FOUNTAIN",  "HARBOUR",
    "QUARRY",   "FOREST"};
constexpr std::string_view kStreetTypes[] = {"STREET",  "ROAD", "LANE",     "AVENUE",  "CLOSE", "DRIVE",
                                             "GARDENS", "WAY",  "CRESCENT", "TERRACE", "PLACE", "GROVE",
                                             "COURT",   "HILL", "SQUARE",   "WALK",    "MEWS"};
constexpr std::string_view kLocalities[] = {
    "NEWTOWN",  "OLD TOWN",  "WESTFIELD", "EASTWOOD",    "NORTHGATE", "SOUTHEND", "HIGHFIELD",  "BROOKSIDE",
    "FAIRVIEW", "GREENHILL", "MOORSIDE",  "LOWER GREEN", "UPPER END", "WOODSIDE", "CHURCHTOWN", "MILLBROOK",
    "ASHFIELD", "THORNTON",  "ASTON",     "NORTON",      "SUTTON",    "WESTON"};
constexpr std::string_view kBuildingNames[] = {
    "ROSE COTTAGE",         "THE OLD RECTORY", "IVY HOUSE",   "THE LODGE", "HILLCREST", "FAIRVIEW",
    "THE COACH HOUSE",      "ORCHARD HOUSE",   "WILLOW BANK", "THE BARN",  "OAKLANDS",  "MEADOW VIEW",
    "THE OLD SCHOOL HOUSE", "SUNNYSIDE",       "HOLLY LODGE", "BRAMBLES"};
constexpr std::string_view kBlocks[] = {"VICTORIA HOUSE",    "ALBION COURT",    "RIVERSIDE MILL",
                                        "QUEENS WHARF",      "THE MALTINGS",    "PARK VIEW",
                                        "CENTURY BUILDINGS", "ST GEORGES COURT"};
constexpr std::string_view kOrgStems[] = {
    "ACME",  "NORTHERN", "PREMIER",  "CROWN",    "UNION",  "PHOENIX", "STERLING", "ALPHA",   "MERIDIAN",
    "ATLAS", "VANGUARD", "HERITAGE", "PINNACLE", "SUMMIT", "KESTREL", "BEACON",   "HARBOUR", "CITY"};
constexpr std::string_view kOrgTypes[] = {"LTD",      "PLC",        "& SONS",     "SERVICES LTD",
                                          "PARTNERS", "TRADING CO", "SOLICITORS", "DENTAL PRACTICE",
                                          "BAKERY",   "GARAGE",     "SURGERY",    "PRIMARY SCHOOL"};
constexpr std::string_view kDepartments[] = {"ACCOUNTS",          "SALES",    "HUMAN RESOURCES", "ESTATES",
                                             "CUSTOMER SERVICES", "POST ROOM"};

// One district of the sample or of the generated country, with what its
// postcodes share.
struct District {
  std::string_view outward;  // e.g. "LS12"
  std::string_view town;
  std::string_view county, countyAbbr, tradCounty, adminCounty;
  bool countyNotPostal;
  std::string_view laua;      // 4-character pre-2009 code
  std::string_view lauaName;  // "" when the engine's own table names it
  std::string_view laua9;
  std::string_view country;
  std::string_view stdCode;
  // The centre of the district on the grid in whole kilometres. Postcode measures its offset in
  // metres from here and applies the same offset to the latitude and longitude below.
  int eastingKm, northingKm;
  int32_t latMicro, lonMicro;  // latitude and longitude in millionths of a degree
  // When set, Write gives each address a second row in the Welsh file.
  bool welsh;
};

constexpr District kSampleDistricts[] = {
    {"M1", "MANCHESTER", "GREATER MANCHESTER", "GTR MANCHESTER", "LANCASHIRE", "GREATER MANCHESTER", true,
     "00BN", "", "E08000003", "ENGLAND", "0161", 384, 398, 53'479'400, -2'245'300, false},
    {"M20", "MANCHESTER", "GREATER MANCHESTER", "GTR MANCHESTER", "LANCASHIRE", "GREATER MANCHESTER", true,
     "00BN", "", "E08000003", "ENGLAND", "0161", 384, 391, 53'418'000, -2'233'900, false},
    {"LS6", "LEEDS", "WEST YORKSHIRE", "W YORKSHIRE", "YORKSHIRE", "WEST YORKSHIRE", true, "00DA", "",
     "E08000035", "ENGLAND", "0113", 428, 436, 53'817'000, -1'573'000, false},
    {"LS12", "LEEDS", "WEST YORKSHIRE", "W YORKSHIRE", "YORKSHIRE", "WEST YORKSHIRE", true, "00DA", "",
     "E08000035", "ENGLAND", "0113", 426, 432, 53'787'000, -1'590'000, false},
    {"W1A", "LONDON", "GREATER LONDON", "GTR LONDON", "MIDDLESEX", "GREATER LONDON", true, "00BK", "",
     "E09000033", "ENGLAND", "020", 528, 181, 51'518'600, -143'800, false},
    {"EC1A", "LONDON", "GREATER LONDON", "GTR LONDON", "MIDDLESEX", "GREATER LONDON", true, "00AA", "",
     "E09000001", "ENGLAND", "020", 532, 181, 51'517'800, -99'000, false},
    {"SW1A", "LONDON", "GREATER LONDON", "GTR LONDON", "MIDDLESEX", "GREATER LONDON", true, "00BK", "",
     "E09000033", "ENGLAND", "020", 530, 179, 51'501'000, -125'000, false},
    {"E1W", "LONDON", "GREATER LONDON", "GTR LONDON", "MIDDLESEX", "GREATER LONDON", true, "00BG", "",
     "E09000030", "ENGLAND", "020", 534, 180, 51'507'000, -59'000, false},
    {"AB10", "ABERDEEN", "ABERDEENSHIRE", "ABERDEENSHIRE", "ABERDEENSHIRE", "ABERDEEN CITY", true, "00QA", "",
     "S12000033", "SCOTLAND", "01224", 393, 805, 57'143'700, -2'098'100, false},
    {"RH2", "REIGATE", "SURREY", "", "SURREY", "SURREY", false, "43UF", "REIGATE AND BANSTEAD", "E07000211",
     "ENGLAND", "01737", 525, 150, 51'237'300, -205'900, false},
    {"B1", "BIRMINGHAM", "WEST MIDLANDS", "W MIDLANDS", "WARWICKSHIRE", "WEST MIDLANDS", true, "00CN", "",
     "E08000025", "ENGLAND", "0121", 406, 286, 52'479'700, -1'910'000, false},
    {"ZE1", "SHETLAND", "SHETLAND", "", "SHETLAND", "SHETLAND ISLANDS", false, "00RD", "", "S12000027",
     "SCOTLAND", "01595", 447, 1141, 60'155'000, -1'145'000, false},
    {"LL55", "CAERNARFON", "GWYNEDD", "", "CAERNARFONSHIRE", "GWYNEDD", false, "00NC", "", "W06000002",
     "WALES", "01286", 248, 362, 53'140'000, -4'270'000, true},
    {"CF10", "CARDIFF", "SOUTH GLAMORGAN", "S GLAMORGAN", "GLAMORGAN", "CARDIFF", true, "00PT", "",
     "W06000015", "WALES", "029", 318, 176, 51'480'000, -3'179'000, true},
};

// Welsh-language names of the Welsh districts' towns and street types.
struct WelshName {
  std::string_view english, welsh;
};
// Applied in table order by Welsh, each entry at most once per text. Entries match whole words
// only, and an entry may span two words, as OLD TOWN does.
constexpr WelshName kWelshNames[] = {{"CARDIFF", "CAERDYDD"},   {"CAERNARFON", "CAERNARFON"},
                                     {"STREET", "STRYD"},       {"ROAD", "FFORDD"},
                                     {"LANE", "LON"},           {"CLOSE", "CLOS"},
                                     {"HILL", "BRYN"},          {"HIGH", "FAWR"},
                                     {"CHURCH", "EGLWYS"},      {"STATION", "GORSAF"},
                                     {"MILL", "MELIN"},         {"CASTLE", "CASTELL"},
                                     {"BRIDGE", "PONT"},        {"SQUARE", "SGWAR"},
                                     {"NEWTOWN", "TREFNEWYDD"}, {"OLD TOWN", "HEN DREF"}};

struct CensusClass {
  std::string_view code, affluence, lifeStage, additional, label;
};
// Written out whole as census.csv. The codes in postcode and address rows are picked from this
// same table, so each of them has its line there.
constexpr CensusClass kCensus[] = {
    {"1A1", "Wealthy achievers", "Established home owners in large detached houses",
     "Mature families, high incomes, two or more cars", "Affluent suburbs"},
    {"2B3", "Urban prosperity", "Young professionals in city flats", "Single people, rented flats",
     "City living"},
    {"3C2", "Comfortably off", "Settled families in semi-detached homes", "Couples with children",
     "Suburban families"},
    {"4D1", "Moderate means", "Older terraced streets", "Manual and service workers", "Traditional terraces"},
    {"5E4", "Hard pressed", "Social housing estates", "Low incomes, few cars", "Estate living"},
    {"6F1", "Rural communities", "Farming and village households", "Older residents, long tenure",
     "Country living"},
};

// Random draws in integer arithmetic over the 64-bit Mersenne Twister, whose
// output the C++ standard fixes: a seed gives the same draws with every
// compiler, standard library and CPU. (The standard distributions are not
// fixed that way, so none is used.)
class Rng {
 public:
  explicit Rng(uint64_t seed) : gen_(seed) {}
  // An n of 0 gives 0 without taking a draw, so a range that can become 0 also changes how far the
  // sequence advances.
  uint64_t Below(uint64_t n) { return n ? gen_() % n : 0; }
  // True with a probability of perMille / 1000: the draw taken as a fraction
  // of 2^64, below the threshold.
  bool Chance(uint64_t perMille) { return gen_() < perMille * kThousandth; }
  template <typename T, size_t N>
  const T& Pick(const T (&table)[N]) {
    return table[Below(N)];
  }
  // A draw whose value is not used: kept where one was once used, so that a
  // seed goes on giving the source it always gave.
  void Skip() { gen_.discard(1); }

 private:
  // Rounded down, so that 1000 times it still fits in 64 bits. A perMille above 1000 would wrap
  // round to a small threshold and make the event rare instead of certain.
  static constexpr uint64_t kThousandth = UINT64_MAX / 1000;
  std::mt19937_64 gen_;
};

// Integer division rounded to nearest (halves away from zero); d > 0.
constexpr int64_t DivRound(int64_t n, int64_t d) { return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d); }

// The cosine of an angle of 0 to 90 degrees given in millionths of a degree,
// in billionths, from its Taylor series in integer arithmetic.
constexpr int64_t CosineNano(int64_t microdegrees) {
  constexpr int64_t kOne = 1'000'000'000;
  // At 90 degrees the product is about 2.8e17, well inside 64 bits. The later products of term and
  // x2 stay below about 3.1e18, so nothing overflows in the stated range.
  const int64_t x = microdegrees * 3'141'592'654 / 180'000'000;  // radians, in billionths
  const int64_t x2 = x * x / kOne;
  int64_t term = kOne, sum = kOne;
  for (int64_t k = 1; k <= 12; ++k) {
    // Each term comes from the one before: times x squared, divided by the next two factors of the
    // factorial (1*2, then 3*4, and so on), with the sign turned. Dividing by kOne brings the
    // product of two billionths values back to billionths.
    term = -(term * x2 / kOne) / ((2 * k - 1) * (2 * k));
    sum += term;
  }
  return sum;
}
// Checked at compile time, at 0 degrees exactly and at 60 degrees, where the cosine is one half,
// to within 10 billionths.
static_assert(CosineNano(0) == 1'000'000'000);
static_assert(CosineNano(60'000'000) > 499'999'990 && CosineNano(60'000'000) < 500'000'010);

// Metres north of a district's centre as millionths of a degree of latitude,
// and metres east as millionths of a degree of longitude at its latitude.
constexpr int64_t kMetresPerDegree = 111'200;
// For example 1112 m north is 1112 * 1000000 / 111200 = 10000 millionths, a hundredth of a degree.
int32_t LatitudeOffset(int64_t metresNorth) {
  return static_cast<int32_t>(DivRound(metresNorth * 1'000'000, kMetresPerDegree));
}
int32_t LongitudeOffset(int64_t metresEast, int32_t latMicro) {
  // Micrometres per degree of longitude.
  const int64_t perDegree = kMetresPerDegree * CosineNano(latMicro < 0 ? -latMicro : latMicro) / 1000;
  // Metres times 10^12 is micrometres times millionths of a degree, which matches the unit of
  // perDegree. At 60 degrees perDegree is about 55.6e9, so 1000 m east gives about 17986. The
  // latitude must stay clear of the poles, where perDegree goes to zero.
  return static_cast<int32_t>(DivRound(metresEast * 1'000'000'000'000, perDegree));
}

// Quotes a field only when it holds a comma, a quote or a newline, and doubles the quotes inside
// it: 5" PIPE becomes "5"" PIPE". Other text passes through unchanged.
std::string Csv(std::string_view v) {
  if (v.find_first_of(",\"\n") == std::string_view::npos) return std::string(v);
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

class CsvOut {
 public:
  // Binary mode keeps each line end a single newline on every platform. The file closes with the
  // object, since fclose is the deleter, and the deleter is not run when opening failed.
  CsvOut(const std::filesystem::path& path, std::string_view header)
      : file_(std::fopen(path.c_str(), "wb"), &std::fclose) {
    if (!file_) throw BuildError("cannot write " + path.string());
    // The buffer has to be set before the first write to the stream, so this stays ahead of the
    // header line.
    std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
    std::fprintf(file_.get(), "%.*s\n", int(header.size()), header.data());
  }
  // Values are matched to the header by position alone. The views may point at temporaries of the
  // calling expression, because they are written out before the call returns.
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
// Millionths as a decimal with six places.
std::string Micro(int64_t v) {
  // The magnitude is taken in unsigned arithmetic, so even the lowest int64_t has one. The sign is
  // printed apart from the digits because the whole part may be 0: -59000 becomes -0.059000.
  const uint64_t a = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%llu.%06llu", v < 0 ? "-" : "",
                static_cast<unsigned long long>(a / 1'000'000),
                static_cast<unsigned long long>(a % 1'000'000));
  return buf;
}
// A mean given in units, in tenths.
uint64_t MeanTenths(double mean) {
  // A mean that is zero, negative, not a number or a million and more gives 0, which the caller
  // turns into one address per postcode. Otherwise it rounds to the nearest tenth: 2.34 gives 23.
  return mean > 0 && mean < 1e6 ? static_cast<uint64_t>(mean * 10 + 0.5) : 0;
}

// A digit and a letter from the position of an address in its postcode: 0 is 1A, 19 is 1Z, 25 is
// 2G. The first character stays a digit only up to position 179.
std::string Mailcode(int i) {
  std::string m(2, ' ');
  m[0] = static_cast<char>('1' + i / 20);
  m[1] = kUnitLetters[i % 20];
  return m;
}

// Translates word by word and keeps the English word order: CHURCH LANE becomes EGLWYS LON. Words
// not in the table stay as they are.
std::string Welsh(std::string text) {
  for (const auto& w : kWelshNames) {
    for (size_t p = text.find(w.english); p != std::string::npos; p = text.find(w.english, p + 1)) {
      // The match must begin and end at a space or at the edge of the text, so HILL is replaced in
      // MILL HILL but not in HILLSIDE. After a failed match the search goes on one character
      // further.
      const bool startOk = p == 0 || text[p - 1] == ' ';
      const size_t end = p + w.english.size();
      if (startOk && (end == text.size() || text[end] == ' ')) {
        text.replace(p, w.english.size(), w.welsh);
        // Leaving here keeps the search from running on in the changed text. A second occurrence
        // of the same word stays in English.
        break;
      }
    }
  }
  return text;
}

// The outputs a Generator writes to while it runs. The member order is the order of the braces in
// WriteSyntheticSource.
struct Writers {
  CsvOut addresses, welsh, postcodes, aliases;
};

// Write lists its values in exactly this order, for both the English and the Welsh file, so a
// column added here needs its value at the same place there.
constexpr std::string_view kAddressHeader =
    "Postcode,Post Town,Dependent Locality,Double Dependent Locality,Thoroughfare & Descriptor,"
    "Dependent Thoroughfare & Descriptor,Building Number,Building Name,Sub Building Name,PO Box,"
    "Organisation Name,Department Name,UDPRN,Delivery Point Suffix,Number of Households,"
    "Postcode Type,Just Built,Alias Organisations,Alias Departments,Alias Properties,Census Code";
constexpr std::string_view kPostcodeHeader =
    "pcds,oseast1m,osnrth1m,alt_oseast1m,alt_osnrth1m,lat,long,county_name,county_abbr,"
    "county_not_postal,trad_county,admin_county,mailsort,std_code,osward,ward_name,oshlthau,"
    "hlthau_name,nhs_region_code,nhs_region_name,pcon_name,tv_region,oslaua,laua_name,oac,pct,"
    "pct_name,eer,eer_name,ur_code,ur_name,lea,lea_name,lsoa,msoa,osward9,pct9,pcon9,eer9,laua9,"
    "ctry_name,sha,dcc,dcc_name,occupancy_type,address_type";

// The text of one address before it is written. A field left empty becomes an empty column.
struct Address {
  std::string locality, dblLocality, street, depStreet, number, building, subBuilding, poBox, org, dept,
      households, type, justBuilt, aliasOrg, aliasDept, aliasProp, census;
};

// Fills the files one sector at a time. Sector sets the state that the postcodes of that sector
// share (sectorKey_ and recordsLeft_), Postcode and LargeUser make up the addresses, and Write
// numbers and writes them. The random sequence, the udprn_ counter and the collected changes run
// on across sectors, so the order of the Sector calls affects the output.
class Generator {
 public:
  // Keeps references to the options and the writers, so both must outlive the generator.
  Generator(const SyntheticOptions& o, Writers& w) : opts_(o), rng_(o.seed), w_(w) {}

  // Terminated postcodes and their replacements, found while writing.
  const std::vector<std::pair<std::string, std::string>>& Changes() const { return changes_; }

  // Needs between 1 and 400 postcodes: with none there is no units[0] to serve as a replacement,
  // and with more the choice would run past the 400 units.
  void Sector(const District& d, int sectorDigit, int postcodes, SyntheticTotals& totals) {
    ++totals.sectors;
    // Derived from the running number of the sector and not drawn, so it takes nothing from the
    // random sequence. It gives each sector its own starting point for the codes chosen in
    // Postcode.
    sectorKey_ = totals.sectors * 2654435761u;
    recordsLeft_ = 400 - postcodes;  // a sector holds 400 location records
    // Unit numbers: an ascending choice of `postcodes` of the 400.
    std::vector<int> units(400);
    for (int i = 0; i < 400; ++i) units[i] = i;
    // A partial shuffle: each step swaps a unit not yet chosen into place i, so the first places
    // hold distinct units after just as many draws as there are postcodes.
    for (int i = 0; i < postcodes; ++i) std::swap(units[i], units[i + rng_.Below(400 - i)]);
    units.resize(postcodes);
    // The sort puts the postcodes in ascending order in the files, and the binary search below
    // depends on it.
    std::sort(units.begin(), units.end());

    // Every draw has a statement of its own, so that the order of the draws
    // is the order of the statements: the operands of one expression may be
    // evaluated in any order. The statements keep the order in which the
    // first sources were drawn (a street's type before its stem, say), so
    // that every seed still gives the source it gave then.
    std::vector<std::string> streets;
    // 18 postcodes get 6 streets and 400 get 69. The same name can be drawn twice; Postcode
    // compares the text of two streets and so treats such a pair as one.
    for (int i = 0; i < 3 + postcodes / 6; ++i) {
      const std::string_view type = rng_.Pick(kStreetTypes);
      const std::string_view stem = rng_.Pick(kStreetStems);
      streets.push_back(std::string(stem) + " " + std::string(type));
    }
    std::string locality;
    // One draw for the whole sector: its addresses either all carry this locality or all have
    // none.
    if (rng_.Chance(600)) locality = rng_.Pick(kLocalities);
    const std::string sectorName = std::string(d.outward) + " " + std::to_string(sectorDigit);
    if (rng_.Chance(500)) {
      const std::string_view alias = rng_.Pick(kLocalities);
      w_.aliases.Row({sectorName, alias});
    }
    // Gives every sample sector at least one alias, whatever the draw above decided.
    if (opts_.postcodes == 0) w_.aliases.Row({sectorName, std::string(d.town) + " CENTRAL"});

    // The first three sectors with a free unit supply one change each. A sector using all 400
    // units has none to give, and the loop then ends without adding anything.
    if (changes_.size() < 3) {
      // A terminated postcode of this sector (a unit not in use) replaced by
      // its first postcode.
      for (int u = 399; u >= 0; --u) {
        // Going down from 399 finds the highest unit not in use, so the terminated postcode is
        // never one that is also written as live. Usually it ends in ZZ.
        if (std::binary_search(units.begin(), units.end(), u)) continue;
        std::string gone = sectorName, first = sectorName;
        gone += kUnitLetters[u / 20];
        gone += kUnitLetters[u % 20];
        first += kUnitLetters[units[0] / 20];
        first += kUnitLetters[units[0] % 20];
        changes_.emplace_back(gone, first);
        break;
      }
    }

    // Places sectors along a diagonal through the district. Sector 3 of LS12 starts at 426000 +
    // 2100 - 3000 = 425100 east and 432000 + 1500 - 2000 = 431500 north, and Postcode scatters its
    // points up to 1400 m and 1000 m beyond that corner.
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
  // Draws and writes the postcode row first, then the addresses: either a single large user or a
  // list of ordinary ones. An early return or a skipped draw here shifts everything that follows
  // in the sequence.
  void Postcode(const District& d, const std::string& pc, int sectorE, int sectorN,
                const std::vector<std::string>& streets, const std::string& locality,
                SyntheticTotals& totals) {
    ++totals.postcodes;
    const int e = sectorE + static_cast<int>(rng_.Below(1400));
    const int n = sectorN + static_cast<int>(rng_.Below(1000));
    // The same metre offset from the centre moves both the grid reference and the latitude or
    // longitude, so the two stay in step within a district.
    const int64_t lat = d.latMicro + LatitudeOffset(n - d.northingKm * 1000);
    const int64_t lon = d.lonMicro + LongitudeOffset(e - d.eastingKm * 1000, d.latMicro);
    // The alternative grid reference is filled for this one outward code and left empty for the
    // others. The areas of CountryDistricts cannot produce it, so it occurs only in the sample.
    const bool alternate = d.outward == "ZE1";
    const auto& census = rng_.Pick(kCensus);
    const bool devolved = d.country != "ENGLAND";
    // The sample draws every code afresh; a country-sized source draws them
    // from a few values per sector, as real sectors have (the per-sector
    // dictionaries hold at most 256 values).
    auto code = [&](const std::string& prefix, uint64_t range, uint64_t base = 0) {
      // Three neighbouring values per sector, wrapping at the end of the range. With a base of
      // 10000 and a range of 89999 the result runs from 10000 to 99998, so its length never
      // varies.
      if (opts_.postcodes)
        return prefix + Num(static_cast<long long>(base + (sectorKey_ + rng_.Below(3)) % range));
      return prefix + Num(static_cast<long long>(base + rng_.Below(range)));
    };
    auto letter = [&](uint64_t letters) {
      return std::string(1, static_cast<char>('A' + rng_.Below(letters)));
    };
    // Drawn in both modes, although the country-sized source replaces the ward below. Moving these
    // draws into the sample branch would change the sequence of the other mode.
    const std::string wardSecond = letter(26);
    const std::string wardFirst = letter(6);
    std::string ward = std::string(d.laua) + wardFirst + wardSecond;
    std::string wardName;  // drawn in its place below, for the sample
    if (opts_.postcodes) {
      // At most four wards per sector out of 156, which is 6 first letters times 26 second
      // letters: 30 gives BE. The name comes from the same number, so a ward code repeated in a
      // town keeps the same name.
      const uint64_t w = (sectorKey_ * 7 + rng_.Below(4)) % 156;
      ward = std::string(d.laua) + char('A' + w / 26) + char('A' + w % 26);
      wardName = std::string(d.town) + " " + std::string(kLocalities[w % std::size(kLocalities)]) + " WARD";
    }
    const std::string mailsort = code("", 89999, 10000);
    if (!opts_.postcodes) {
      const std::string_view wardPlace = rng_.Pick(kLocalities);
      wardName = std::string(d.town) + " " + std::string(wardPlace) + " WARD";
    }
    const std::string healthArea = "Q3" + Num(rng_.Below(10));
    const std::string nhsRegion = "Y5" + Num(rng_.Below(10));
    const std::string pct = "5" + letter(26) + "T";
    const std::string eer = "0" + Num(1 + rng_.Below(9));
    const std::string lea = code("", 600, 300);
    const std::string lsoa = "E0100" + Num(1000 + rng_.Below(8999));
    const std::string msoa = "E0200" + Num(1000 + rng_.Below(8999));
    const std::string ward9 = code("E0500", 8999, 1000);
    const std::string pct9 = "E1600000" + Num(rng_.Below(9));
    const std::string pcon9 = code("E1400", 8999, 1000);
    const std::string eer9 = "E1500000" + Num(1 + rng_.Below(9));
    // Stays empty outside England, just as the dcc columns of the row below stay empty inside it.
    std::string sha;
    if (!devolved) sha = "E1800000" + Num(1 + rng_.Below(9));
    const std::string occupancy = Num(1 + rng_.Below(6));
    const std::string addressType = Num(1 + rng_.Below(7));
    // The values follow kPostcodeHeader by position. They were all drawn beforehand, so nothing in
    // this list touches the random sequence.
    w_.postcodes.Row({pc,
                      Num(e),
                      Num(n),
                      alternate ? Num(e - 100000) : "",
                      alternate ? Num(n - 80000) : "",
                      Micro(lat),
                      Micro(lon),
                      d.county,
                      d.countyAbbr,
                      d.countyNotPostal ? "1" : "0",
                      d.tradCounty,
                      d.adminCounty,
                      mailsort,
                      d.stdCode,
                      ward,
                      wardName,
                      healthArea,
                      std::string(d.county) + " HEALTH AUTHORITY",
                      nhsRegion,
                      devolved ? std::string(d.country) : "NORTH OF ENGLAND",
                      std::string(d.town) + " CENTRAL",
                      devolved ? "HTV" : "GRANADA",
                      d.laua,
                      d.lauaName,
                      census.code,
                      pct,
                      std::string(d.town) + " PCT",
                      eer,
                      devolved ? std::string(d.country) : "NORTH WEST",
                      "A1",
                      "URBAN MAJOR CONURBATION",
                      lea,
                      std::string(d.town) + " EDUCATION AUTHORITY",
                      lsoa,
                      msoa,
                      ward9,
                      pct9,
                      pcon9,
                      eer9,
                      d.laua9,
                      d.country,
                      sha,
                      devolved ? (d.country == "WALES" ? "W09000043" : "S16000100") : "",
                      devolved ? std::string(d.town) + " CENTRAL" : "",
                      occupancy,
                      addressType});

    // One postcode in a hundred, or six in a hundred in the sample, belongs to a large user and
    // holds a single address.
    if (rng_.Chance(opts_.postcodes ? 10 : 60)) {
      LargeUser(d, pc, totals);
      return;
    }
    // Most postcodes lie on one street; some on two (two location records).
    const std::string& street = streets[rng_.Below(streets.size())];
    const std::string& second = streets[rng_.Below(streets.size())];
    // The budget is tested last, so the chance is drawn whether or not records remain. Since each
    // postcode already counts for one of the 400 records, a second street is allowed only while
    // spare ones are left.
    const bool twoStreets = second != street && rng_.Chance(80) && recordsLeft_ > 0;
    if (twoStreets) --recordsLeft_;
    // Addresses per postcode: 1 to twice the mean less one (in tenths).
    const uint64_t meanTenths = opts_.postcodes ? MeanTenths(opts_.addressesPerPostcode) : 60;
    // The sample has 60 tenths, so the range is (120 - 10) / 10 = 11 and the count 1 to 11, with a
    // mean of 6. A mean below one address gives a range of 0 and a count of 1.
    const uint64_t countRange = meanTenths >= 10 ? (2 * meanTenths - 10) / 10 : 0;
    int count = 1 + static_cast<int>(rng_.Below(countRange));
    // This also keeps Mailcode within its digits: the last possible position, 149, gives 8N.
    count = std::min(count, 150);
    // Starts on an odd number from 1 to 59. Numbers then go up by 2, as on one side of a street,
    // with an occasional step of 1 that changes sides.
    int number = 1 + 2 * static_cast<int>(rng_.Below(30));
    std::vector<Address> out;
    for (int i = 0; i < count; ++i) {
      Address a;
      // With two streets the first half of the list takes one and the rest the other: of 5
      // addresses, 0 and 1 lie on the first and 2 to 4 on the second. A block of flats keeps the
      // street of its first flat.
      a.street = (twoStreets && i >= count / 2) ? second : street;
      a.locality = locality;
      if (rng_.Chance(50)) a.households = Num(2 + rng_.Below(4));
      a.type = "S";
      // Out of 100: 4 organisations, 8 blocks of flats, 5 named houses and 83 plain numbers.
      // Blocks and named houses have no number and do not advance it.
      const uint64_t kind = rng_.Below(100);
      if (kind < 4) {  // an organisation
        a.org = Organisation();
        if (rng_.Chance(200)) a.dept = rng_.Pick(kDepartments);
        if (rng_.Chance(300)) a.aliasOrg = std::string(rng_.Pick(kOrgStems)) + " GROUP";
        a.number = Num(number);
        number += 2;
      } else if (kind < 12) {  // flats in a named block
        a.building = rng_.Pick(kBlocks);
        const int flats = 2 + static_cast<int>(rng_.Below(6));
        // Each flat is an address of its own and uses up one of the count, so the block of 2 to 7
        // flats is cut short when the count is reached. Only the first flat may carry an alias.
        for (int f = 1; f <= flats && i < count; ++f, ++i) {
          Address flat = a;
          flat.subBuilding = "FLAT " + Num(f);
          if (f == 1 && rng_.Chance(300)) flat.aliasProp = "THE " + std::string(rng_.Pick(kBlocks));
          out.push_back(flat);
        }
        // The inner loop has already stepped past the last flat, and the outer loop steps once
        // more; without this one address would be lost after each block.
        --i;
        continue;
      } else if (kind < 17) {  // a named house
        a.building = rng_.Pick(kBuildingNames);
      } else {
        a.number = Num(number);
        rng_.Skip();
        number += rng_.Chance(900) ? 2 : 1;
      }
      if (rng_.Chance(10)) {  // a just-built date, as YYYYMMDD
        const uint64_t day = rng_.Below(10);
        const uint64_t month = 1 + rng_.Below(9);
        // The month has one digit, 1 to 9, and the day is 10 to 19, so the text always has 8
        // digits and is a real date: month 3 and day 7 give 20260317.
        a.justBuilt = "20260" + Num(month) + "1" + Num(day);
      }
      // One address in ten gets its own code, picked apart from the one in the postcode row; the
      // others leave the column empty.
      if (rng_.Chance(100)) a.census = rng_.Pick(kCensus).code;
      out.push_back(a);
    }
    if (out.size() > 200) out.resize(200);
    Write(d, pc, out, totals);
  }

  // Writes the one address of a large-user postcode, type L, with an organisation but without
  // street or number.
  void LargeUser(const District& d, const std::string& pc, SyntheticTotals& totals) {
    Address a;
    a.type = "L";
    a.org = Organisation();
    if (rng_.Chance(500)) a.poBox = Num(1 + rng_.Below(9999));
    if (rng_.Chance(300)) a.dept = rng_.Pick(kDepartments);
    if (rng_.Chance(400)) a.building = std::string(rng_.Pick(kOrgStems)) + " HOUSE";
    if (rng_.Chance(400)) {
      const std::string_view group = rng_.Pick(kOrgStems);
      const std::string_view holdings = rng_.Pick(kOrgStems);
      // Several aliases share one column, separated by a bar. The group is drawn before the
      // holdings although it is written after it.
      a.aliasOrg = std::string(holdings) + " HOLDINGS|" + std::string(group) + " GROUP";
      a.aliasDept = rng_.Pick(kDepartments);
    }
    Write(d, pc, {a}, totals);
  }

  std::string Organisation() {
    const std::string_view type = rng_.Pick(kOrgTypes);
    const std::string_view stem = rng_.Pick(kOrgStems);
    return std::string(stem) + " " + std::string(type);
  }

  // Takes no random draws, so the number of files written does not affect the sequence. The
  // position in the list becomes the delivery point suffix.
  void Write(const District& d, const std::string& pc, const std::vector<Address>& list,
             SyntheticTotals& totals) {
    for (size_t i = 0; i < list.size(); ++i) {
      const Address& a = list[i];
      ++totals.addresses;
      // The counter runs through the whole source, so no number repeats across postcodes. The
      // English and the Welsh row of an address share it, along with the suffix.
      const std::string udprn = Num(static_cast<long long>(10000000 + udprn_++));
      const std::string dps = Mailcode(static_cast<int>(i));
      auto row = [&](CsvOut& out, bool welsh) {
        // Only the town, the locality and the street go through the translation. Building names,
        // organisations and the other fields are the same in both files.
        auto tr = [&](const std::string& s) { return welsh ? Welsh(s) : s; };
        out.Row({pc,
                 tr(std::string(d.town)),
                 tr(a.locality),
                 a.dblLocality,
                 tr(a.street),
                 a.depStreet,
                 a.number,
                 a.building,
                 a.subBuilding,
                 a.poBox,
                 a.org,
                 a.dept,
                 udprn,
                 dps,
                 a.households,
                 a.type,
                 a.justBuilt,
                 a.aliasOrg,
                 a.aliasDept,
                 a.aliasProp,
                 a.census});
      };
      row(w_.addresses, false);
      if (d.welsh) row(w_.welsh, true);
    }
  }

  std::vector<std::pair<std::string, std::string>> changes_;
  uint64_t sectorKey_ = 0;
  int recordsLeft_ = 0;
  const SyntheticOptions& opts_;
  Rng rng_;
  Writers& w_;
  // Counts the addresses written so far and is never reset between sectors.
  uint64_t udprn_ = 0;
};

// Outward codes for a country-sized source, in every shape. The districts'
// outward codes are views of the strings in names.
std::vector<District> CountryDistricts(uint64_t sectorsWanted, std::vector<std::string>& names) {
  std::vector<District> districts;
  // Cleared first because the size of names is the loop's measure of progress and its positions
  // become the district numbers.
  names.clear();
  constexpr std::string_view areas[] = {
      "B",  "E",  "G",  "L",  "M",  "N",  "S",  "W",  "AB", "AL", "BA", "BD", "BH", "BL", "BN", "BR", "BS",
      "CB", "CF", "CH", "CM", "CO", "CR", "CT", "CV", "CW", "DA", "DE", "DH", "DL", "DN", "DT", "DY", "EH",
      "EX", "FK", "GL", "GU", "HA", "HD", "HG", "HP", "HU", "HX", "IG", "IP", "KT", "KY", "LA", "LE", "LL",
      "LN", "LS", "LU", "ME", "MK", "NE", "NG", "NN", "NP", "NR", "OL", "OX", "PE", "PL", "PO", "PR", "RG",
      "RH", "RM", "SA", "SE", "SG", "SK", "SL", "SM", "SN", "SO", "SP", "SR", "SS", "ST", "SW", "SY", "TA",
      "TF", "TN", "TQ", "TR", "TS", "TW", "UB", "WA", "WD", "WF", "WN", "WR", "WS", "WV", "YO"};
  // Each district later receives four sectors. The division rounds down but never below one
  // district, so 3 wanted sectors still produce 4.
  const uint64_t districtsWanted = std::max<uint64_t>(1, sectorsWanted / 4);
  for (uint64_t i = 0; names.size() < districtsWanted; ++i) {
    // Goes through all the areas before the number rises: i of 0 gives B1, 1 gives E1 and, with
    // 100 areas, 100 gives B2.
    const auto area = areas[i % std::size(areas)];
    const uint64_t number = 1 + i / std::size(areas);
    std::string outward = std::string(area) + std::to_string(number % 100);
    // From number 100 on the code becomes a digit or two and a letter, to stay within the length
    // of an outward code: number 100 of area B gives B2B.
    if (number >= 100)
      outward = std::string(area) + std::to_string(number % 99 + 1) + char('A' + number / 100 % 20);
    // Now and then a code of area, digit and A is put in, for the shape of W1A: i of 5 gives N2A.
    if (i % 97 == 5) outward = std::string(area) + std::to_string(number % 9 + 1) + "A";
    // The shapes above can meet in the same code. A repeat is passed over, and the loop goes on
    // until enough distinct ones exist.
    if (std::find(names.begin(), names.end(), outward) != names.end()) continue;
    names.push_back(outward);
  }
  // Every name is in place before the first view of one is taken.
  for (size_t i = 0; i < names.size(); ++i) {
    // Copies a sample district in rotation, so the town, the codes and the latitude and longitude
    // come from it. Only the outward code and the grid position are replaced.
    District d = kSampleDistricts[i % std::size(kSampleDistricts)];
    // A view, not a copy: names must stay unchanged and outlive the districts. Short strings may
    // keep their text inside the string object, so even a reallocation of the vector would break
    // it.
    d.outward = names[i];
    d.eastingKm = 100 + static_cast<int>(i * 37 % 550);
    d.northingKm = 20 + static_cast<int>(i * 53 % 950);
    districts.push_back(d);
  }
  return districts;
}

}  // namespace

SyntheticTotals WriteSyntheticSource(const std::string& folder, const SyntheticOptions& options,
                                     const std::function<void(const SyntheticTotals&)>& progress) {
  namespace fs = std::filesystem;
  // Makes the target folder too, as the parent of this one. It has to come before the writers,
  // which open a file inside it.
  fs::create_directories(fs::path(folder) / "welsh");
  Writers w{CsvOut(fs::path(folder) / "addresses.csv", kAddressHeader),
            CsvOut(fs::path(folder) / "welsh" / "addresses.csv", kAddressHeader),
            CsvOut(fs::path(folder) / "postcodes.csv", kPostcodeHeader),
            CsvOut(fs::path(folder) / "alias_localities.csv", "Sector,Alias Locality")};
  {
    // The inner scope closes this file, and so flushes it, before the generation starts.
    CsvOut census(fs::path(folder) / "census.csv", "Code,Affluence,Life Stage,Additional Information,Label");
    for (const auto& c : kCensus) census.Row({c.code, c.affluence, c.lifeStage, c.additional, c.label});
  }

  Generator g(options, w);
  SyntheticTotals totals;
  // Districts are written in postcode order: sorted by outward code text.
  std::vector<District> districts;
  // Holds the text that the outward views of the districts point into, so it must live as long as
  // they do. The sort below moves only the views.
  std::vector<std::string> outwardCodes;
  if (options.postcodes == 0) {
    districts.assign(std::begin(kSampleDistricts), std::end(kSampleDistricts));
  } else {
    // The sector sizes drawn below average about 162, so dividing by 164 brings the total near the
    // wanted number without meeting it exactly. 1640000 postcodes ask for 10000 sectors, hence
    // 2500 districts.
    districts = CountryDistricts(std::max<uint64_t>(1, options.postcodes / 164), outwardCodes);
  }
  // The order is that of text, not of numbers: LS12 comes before LS6.
  std::sort(districts.begin(), districts.end(),
            [](const District& a, const District& b) { return a.outward < b.outward; });

  // The sizes have a sequence of their own, so how many postcodes a sector gets does not depend on
  // how many draws the contents of earlier sectors took.
  Rng sizes(options.seed ^ 0x5EC7);
  for (const auto& d : districts) {
    const int sectorsHere = options.postcodes == 0 ? 1 : 4;
    for (int s = 0; s < sectorsHere; ++s) {
      // The sample derives the digit, 1 to 8, from the easting, so its sectors do not all end in
      // the same one: LS12 has 426 % 8 = 2 and gets sector 3. The country-sized source uses 1 to 4
      // in order.
      const int digit = options.postcodes == 0 ? 1 + static_cast<int>(d.eastingKm % 8) : s + 1;
      int postcodes;
      if (options.postcodes == 0) {
        postcodes = 18 + static_cast<int>(sizes.Below(14));
      } else {
        // Mostly 50 to 300 postcodes, a few near the 400 limit.
        postcodes = sizes.Chance(30) ? 380 + static_cast<int>(sizes.Below(21))
                                     : 20 + static_cast<int>(sizes.Below(270));
      }
      g.Sector(d, digit, postcodes, totals);
      // Reports every 256 sectors; an empty function is allowed and means no reports.
      if (progress && totals.sectors % 256 == 0) progress(totals);
    }
  }

  // Written last because the generator collects the changes while it writes the sectors.
  CsvOut changes(fs::path(folder) / "changes.csv", "Terminated,Replacement");
  for (const auto& [gone, replacement] : g.Changes()) changes.Row({gone, replacement});
  // The closing report comes with the final totals even when fewer than 256 sectors were written.
  // Most of the files are still open at this point and are flushed only as the function returns.
  if (progress) progress(totals);
  return totals;
}

}  // namespace qen::build
