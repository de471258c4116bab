/*
 * Describes the four public records, both as field tables and as one text. The tables are the
 * single source: the accessors expose them as spans, static asserts tie their total widths to the
 * record structs, and Describe turns each into a name with a braced field list. BuildRecordDefs
 * joins the four texts with commas, and RecordDefs keeps the result for later calls.
 */
#include "api/record_defs.h"

#include <array>
#include <cctype>
#include <string>

#include "qen/qen.h"

namespace qen {
namespace {

// The order of the entries is the order in the text. The asserts below compare totals only, so
// moving a field here calls for the same move in its struct.
constexpr FieldDef kLoc[] = {
    {"VLI", 4}, {"Postcode", 8}, {"DepStreet", 60}, {"Street", 60}, {"DblDepLoc", 35},
    {"DepLoc", 35}, {"Town", 30}, {"CountySource", 1}, {"County", 30}, {"CountyAbbr", 20},
    {"Mailsort", 5}, {"STDCode", 8}, {"GridE", 5}, {"GridN", 5}, {"WardCode", 6},
    {"WardName", 50}, {"NHSCode", 3}, {"NHSName", 50}, {"NHSRegionCode", 3}, {"NHSRegion", 40},
    {"DeliveryPoints", 3}, {"UserType", 1}, {"Constituency", 50}, {"TVRegion", 30}, {"Laua", 50},
    {"TradCounty", 30}, {"AdminCounty", 30}, {"CensusCode", 4}, {"Affluence", 30},
    {"LifeStage", 100}, {"AdditionalCensusInfo", 200}, {"OccupancyType", 1}, {"AddressType", 1},
    {"PCTCode", 3}, {"PCTName", 50}, {"EERCode", 2}, {"EERName", 40}, {"UrbanRuralCode", 2},
    {"UrbanRuralName", 60}, {"LEACode", 3}, {"LEAName", 50}, {"Latitude", 7}, {"Longitude", 7},
    {"SOALower", 9}, {"SOAMiddle", 9}, {"LauaCode", 4}, {"GridE6thDigit", 1},
    {"GridN6thDigit", 1}, {"WardCode9", 9}, {"PCTCode9", 9}, {"ConstituencyCode9", 9},
    {"EERCode9", 9}, {"AuthorityCode9", 9}, {"SubCountryName", 20}, {"SHACode", 9},
    {"DCCCode", 9}, {"DCCName", 50}, {"CensusLabel", 50}};

constexpr FieldDef kAddr[] = {
    {"VLI", 4}, {"POBox", 6}, {"Organisation", 60}, {"Department", 60}, {"Number", 4},
    {"SubBuilding", 60}, {"Building", 60}, {"Mailcode", 2}, {"Households", 4}, {"Udprn", 8},
    {"JustBuilt", 10}, {"CensusCode", 4}, {"CensusLabel", 50}, {"Affluence", 30},
    {"Lifestage", 100}, {"AdditionalCensusInfo", 200}};

constexpr FieldDef kLocBasic[] = {
    {"VLI", 4}, {"Postcode", 8}, {"DepStreet", 60}, {"Street", 60}, {"DblDepLoc", 35},
    {"DepLoc", 35}, {"Town", 30}, {"CountySource", 1}, {"County", 30}, {"CountyAbbr", 20},
    {"DeliveryPoints", 3}, {"UserType", 1}};

constexpr FieldDef kSearch[] = {
    {"VLI", 4}, {"PcFrom", 8}, {"PcTo", 8}, {"STDCode", 8}, {"Org", 60}, {"Building", 60},
    {"DepStreet", 60}, {"Street", 60}, {"DblDepLoc", 60}, {"DepLoc", 60}, {"Town", 60},
    {"County", 60}, {"JustBuilt", 20}, {"GridE", 6}, {"GridN", 6}, {"Distance", 6}};

// Being constexpr, the sum can be used in static_assert. For kLocBasic it gives
// 4+8+60+60+35+35+30+1+30+20+3+1 = 287, which must be the size of PcLocBasicRec, with no padding
// between fields.
template <size_t N>
constexpr int TotalWidth(const FieldDef (&fields)[N]) {
  int total = 0;
  for (const auto& f : fields) total += f.width;
  return total;
}

static_assert(TotalWidth(kLoc) == sizeof(PcLocRec));
static_assert(TotalWidth(kAddr) == sizeof(PcAddrRec));
static_assert(TotalWidth(kLocBasic) == sizeof(PcLocBasicRec));
static_assert(TotalWidth(kSearch) == sizeof(PcSearchRec));

// Appends to out, so successive calls build up one string. The last field also gets its semicolon:
// the search record ends in "distance,6;}".
void Describe(std::string& out, std::string_view name, std::span<const FieldDef> fields) {
  out += name;
  out += '{';
  for (const auto& f : fields) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char c : f.name) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out += ',';
    out += std::to_string(f.width);
    out += ';';
  }
  out += '}';
}

std::string BuildRecordDefs() {
  std::string out;
  Describe(out, "pclocrec", kLoc);
  out += ',';
  Describe(out, "pcaddrrec", kAddr);
  out += ',';
  Describe(out, "pclocbasicrec", kLocBasic);
  out += ',';
  Describe(out, "pcsearchrec", kSearch);
  return out;
}

}  // namespace

// The spans view static tables, so they stay valid for the whole run.
std::span<const FieldDef> LocRecFields() { return kLoc; }
std::span<const FieldDef> AddrRecFields() { return kAddr; }
std::span<const FieldDef> LocBasicRecFields() { return kLocBasic; }
std::span<const FieldDef> SearchRecFields() { return kSearch; }

const char* RecordDefs() {
  // Built on the first call, with initialisation that is safe between threads. If building throws,
  // the next call tries again.
  static const std::string defs = BuildRecordDefs();
  return defs.c_str();
}

}  // namespace qen
