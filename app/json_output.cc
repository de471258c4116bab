/*
 * Turns lookup results, queries and failures into JSON. OutcomeJson and GridJson build whole
 * answers, with the query first and then either an error or the results; AddressJson,
 * LocationJson, QueryJson and ErrorJson supply the parts. The Opt overloads turn blank or absent
 * values into null, so a key stays present when its value is missing. Utf8 makes record and input
 * text fit for JSON, which must be valid UTF-8.
 */
#include "app/json_output.h"

#include <cstddef>
#include <cstdint>

#include "app/address_form.h"
#include "app/record_fields.h"

namespace qen::app {
namespace {

// A text field: the value, or null when blank.
Json Opt(const std::string& text) { return text.empty() ? Json(nullptr) : Json(Utf8(text)); }
// Taking the field by reference to an array keeps its width N, which a plain char pointer would
// lose.
template <std::size_t N>
Json Opt(const char (&field)[N]) {
  return Opt(Text(field));
}
template <class T>
Json Opt(const std::optional<T>& value) {
  // Absent becomes null, so a real value of 0, such as a distance, stays distinct from no value.
  return value ? Json(*value) : Json(nullptr);
}

// Says where a text field lies in PcLocRec and under which key it is written, so that LocationJson
// can handle the whole table in one loop.
struct TextField {
  const char* key;
  std::size_t offset;
  std::size_t width;
};
// Offset and width come from the same member, so they follow a change in the record's layout. The
// members must be char arrays for the width to be the length of the text.
#define QEN_LOC_FIELD(key, member) \
  TextField { key, offsetof(PcLocRec, member), sizeof(PcLocRec::member) }
// The text attributes of a location record, in record order.
constexpr TextField kLocationText[] = {
    QEN_LOC_FIELD("dependent_street", DepStreet),
    QEN_LOC_FIELD("street", Street),
    QEN_LOC_FIELD("double_dependent_locality", DblDepLoc),
    QEN_LOC_FIELD("dependent_locality", DepLoc),
    QEN_LOC_FIELD("post_town", Town),
    QEN_LOC_FIELD("county", County),
    QEN_LOC_FIELD("county_abbr", CountyAbbr),
    QEN_LOC_FIELD("mailsort", Mailsort),
    QEN_LOC_FIELD("std_code", STDCode),
    QEN_LOC_FIELD("ward_code", WardCode),
    QEN_LOC_FIELD("ward_name", WardName),
    QEN_LOC_FIELD("nhs_code", NHSCode),
    QEN_LOC_FIELD("nhs_name", NHSName),
    QEN_LOC_FIELD("nhs_region_code", NHSRegionCode),
    QEN_LOC_FIELD("nhs_region", NHSRegion),
    QEN_LOC_FIELD("user_type", UserType),
    QEN_LOC_FIELD("constituency", Constituency),
    QEN_LOC_FIELD("tv_region", TVRegion),
    QEN_LOC_FIELD("laua", Laua),
    QEN_LOC_FIELD("trad_county", TradCounty),
    QEN_LOC_FIELD("admin_county", AdminCounty),
    QEN_LOC_FIELD("census_code", CensusCode),
    QEN_LOC_FIELD("affluence", Affluence),
    QEN_LOC_FIELD("life_stage", LifeStage),
    QEN_LOC_FIELD("additional_census_info", AdditionalCensusInfo),
    QEN_LOC_FIELD("occupancy_type", OccupancyType),
    QEN_LOC_FIELD("address_type", AddressType),
    QEN_LOC_FIELD("pct_code", PCTCode),
    QEN_LOC_FIELD("pct_name", PCTName),
    QEN_LOC_FIELD("eer_code", EERCode),
    QEN_LOC_FIELD("eer_name", EERName),
    QEN_LOC_FIELD("urban_rural_code", UrbanRuralCode),
    QEN_LOC_FIELD("urban_rural_name", UrbanRuralName),
    QEN_LOC_FIELD("lea_code", LEACode),
    QEN_LOC_FIELD("lea_name", LEAName),
    QEN_LOC_FIELD("soa_lower", SOALower),
    QEN_LOC_FIELD("soa_middle", SOAMiddle),
    QEN_LOC_FIELD("laua_code", LauaCode),
    QEN_LOC_FIELD("ward_code9", WardCode9),
    QEN_LOC_FIELD("pct_code9", PCTCode9),
    QEN_LOC_FIELD("constituency_code9", ConstituencyCode9),
    QEN_LOC_FIELD("eer_code9", EERCode9),
    QEN_LOC_FIELD("authority_code9", AuthorityCode9),
    QEN_LOC_FIELD("sub_country_name", SubCountryName),
    QEN_LOC_FIELD("sha_code", SHACode),
    QEN_LOC_FIELD("dcc_code", DCCCode),
    QEN_LOC_FIELD("dcc_name", DCCName),
    QEN_LOC_FIELD("census_label", CensusLabel),
};
#undef QEN_LOC_FIELD

}  // namespace

// Keeps ASCII and well-formed UTF-8, and reads any other byte as Latin-1. A lone E9 becomes C3 A9,
// while C3 A9 in the input passes unchanged, so applying it twice does no harm.
std::string Utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A well-formed multi-byte sequence (shortest form, no surrogate, at
    // most U+10FFFF) is kept as it is.
    const std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // The length is 0 when the byte cannot start a sequence. One that would run past the end of
    // the text is refused before its bytes are read.
    bool valid = len != 0 && i + len <= text.size();
    std::uint32_t cp = len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (std::size_t k = 1; valid && k < len; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      // Each following byte adds six bits: E2 82 AC gives 2, then 82, then 20AC in hexadecimal.
      cp = (cp << 6) | (next & 0x3Fu);
    }
    if (valid) {
      // Indexed by length, this is the smallest code point that needs so many bytes. C0 80 decodes
      // to 0, below 0x80, and is refused; the first two entries only fill the places of unused
      // lengths.
      constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = cp >= kShortest[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (valid) {
      out.append(text.substr(i, len));
      i += len;
      continue;
    }
    // Only this one byte is consumed, so the next is tried as a start of its own. Since it is at
    // least 0x80, its eight bits fit a two-byte sequence led by C2 or C3.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
    ++i;
  }
  return out;
}

// Gives the same address in three ways: as one line of text, as the formatted lines, and as the
// separate fields under "paf", so a reader need not take the text apart.
Json AddressJson(const Address& a) {
  const AddressLines lines = FormatLines(a.loc, a.addr);
  Json j;
  j["text"] = Utf8(WrittenForm(a));
  // Made an array explicitly, so that an address without lines gives [] and not null.
  Json present = Json::array();
  for (const std::string& line : lines.present()) present.push_back(Utf8(line));
  j["lines"] = std::move(present);
  j["formatted"] = {{"organisation", Opt(lines.organisation)},
                    {"property", Opt(lines.property)},
                    {"street", Opt(lines.street)},
                    {"locality", Opt(lines.locality)}};
  j["post_town"] = Opt(a.loc.Town);
  j["county"] = Opt(PostalCounty(a.loc));
  // Written without Opt, so it is a string even when the record has no postcode.
  j["postcode"] = Text(a.loc.Postcode);
  j["udprn"] = Opt(a.addr.Udprn);
  j["paf"] = {{"organisation", Opt(a.addr.Organisation)},
              {"department", Opt(a.addr.Department)},
              {"po_box", Opt(a.addr.POBox)},
              {"sub_building", Opt(a.addr.SubBuilding)},
              {"building", Opt(a.addr.Building)},
              {"number", Opt(a.addr.Number)},
              {"dependent_street", Opt(a.loc.DepStreet)},
              {"street", Opt(a.loc.Street)},
              {"double_dependent_locality", Opt(a.loc.DblDepLoc)},
              {"dependent_locality", Opt(a.loc.DepLoc)},
              {"post_town", Opt(a.loc.Town)},
              {"postcode", Text(a.loc.Postcode)}};
  j["delivery_point_suffix"] = Opt(a.addr.Mailcode);
  const auto households = FieldNumber(a.addr.Households, sizeof a.addr.Households);
  // Null when the field is not a number or is negative; 0 is kept as a real count.
  j["households"] = households && *households >= 0 ? Json(*households) : Json(nullptr);
  j["just_built"] = Opt(a.addr.JustBuilt);
  j["census"] = {{"code", Opt(a.addr.CensusCode)},
                 {"label", Opt(a.addr.CensusLabel)},
                 {"affluence", Opt(a.addr.Affluence)},
                 {"lifestage", Opt(a.addr.Lifestage)},
                 {"additional_info", Opt(a.addr.AdditionalCensusInfo)}};
  j["record_key"] = RecordKey(a);
  j["location_record"] = a.location;
  j["address_record"] = a.address;
  j["distance_m"] = Opt(a.distance);
  return j;
}

Json LocationJson(const PcLocRec& rec, std::int32_t number) {
  Json j;
  j["postcode"] = Text(rec.Postcode);
  j["location_record"] = number;
  j["delivery_points"] = DeliveryPoints(rec);
  j["grid_e"] = Opt(GridEastMetres(rec));
  j["grid_n"] = Opt(GridNorthMetres(rec));
  const auto lat = FieldDecimal(rec.Latitude, sizeof rec.Latitude);
  const auto lon = FieldDecimal(rec.Longitude, sizeof rec.Longitude);
  // A value that is not a number or lies outside its range becomes null. Latitude and longitude
  // are tested separately, so one can be present without the other.
  j["latitude"] = lat && *lat >= -90 && *lat <= 90 ? Json(*lat) : Json(nullptr);
  j["longitude"] = lon && *lon >= -180 && *lon <= 180 ? Json(*lon) : Json(nullptr);
  // The table below writes the county whether postal or not, so this flag tells the two apart. It
  // uses the same test as PostalCounty.
  j["county_postal"] = rec.CountySource[0] != '1';
  // The offsets in kLocationText count bytes from the start of the record, so it is viewed as
  // chars, which the aliasing rules allow.
  const char* base = reinterpret_cast<const char*>(&rec);
  for (const TextField& f : kLocationText) j[f.key] = Opt(FieldText(base + f.offset, f.width));
  return j;
}

Json QueryJson(const Query& q) {
  Json j;
  j["input"] = q.input ? Json(Utf8(*q.input)) : Json(nullptr);
  j["kind"] = std::string(KindName(q.kind));
  j["postcode"] = Opt(q.postcode);
  j["filter"] = Opt(q.filter);
  j["line"] = Opt(q.line);
  // No criteria gives null rather than an empty object, in line with the other absent parts of a
  // query.
  if (q.criteria.empty()) {
    j["criteria"] = nullptr;
  } else {
    Json c = Json::object();
    for (const auto& [name, value] : q.criteria) c[name] = Utf8(value);
    j["criteria"] = std::move(c);
  }
  if (q.centre) {
    j["centre"] = {{"grid_e", q.centre->gridE},
                   {"grid_n", q.centre->gridN},
                   {"latitude", Opt(q.centre->latitude)},
                   {"longitude", Opt(q.centre->longitude)},
                   {"radius_m", q.centre->radiusMetres}};
  } else {
    j["centre"] = nullptr;
  }
  return j;
}

Json ErrorJson(const Failure& f) {
  // A braced list whose items are all pairs led by a string becomes a JSON object, not an array of
  // arrays. The other braced returns here rely on this too.
  return {{"code", f.code}, {"name", f.name}, {"message", Utf8(f.message)}};
}

Json ReplacedJson(const std::optional<Replacement>& r) {
  if (!r) return nullptr;
  return {{"from", r->from}, {"to", r->to}};
}

Json FailureJson(const Failure& f, std::string_view command) {
  return {{"command", std::string(command)}, {"error", ErrorJson(f)}};
}

Json GridJson(const GridOutcome& g) {
  Json j;
  j["command"] = "grid";
  j["query"] = QueryJson(g.query);
  // A missing answer without an error is reported as an internal failure, so the code below can
  // read the answer without a further test.
  if (g.error || !g.answer) {
    j["error"] = ErrorJson(g.error ? *g.error : Failure{-5, "internal", "no answer"});
    return j;
  }
  j["postcode"] = g.answer->postcode;
  j["grid_e"] = Opt(g.answer->gridE);
  j["grid_n"] = Opt(g.answer->gridN);
  j["latitude"] = Opt(g.answer->latitude);
  j["longitude"] = Opt(g.answer->longitude);
  return j;
}

Json OutcomeJson(const Outcome& outcome, std::string_view command) {
  Json j;
  j["command"] = std::string(command);
  j["query"] = QueryJson(outcome.query);
  // An error ends the object here: it has command, query and error but none of the result keys. A
  // successful one has no "error" key, so its presence tells the two apart.
  if (outcome.error) {
    j["error"] = ErrorJson(*outcome.error);
    return j;
  }
  j["replaced"] = ReplacedJson(outcome.replaced);
  // This list and the two below start as arrays, so one without entries is written as [] and can
  // be looped over like any other.
  Json addresses = Json::array();
  for (const Address& a : outcome.addresses) addresses.push_back(AddressJson(a));
  // The counts are the lengths of the lists in this answer, taken from the outcome itself and so
  // not affected by the moves.
  j["address_count"] = outcome.addresses.size();
  j["addresses"] = std::move(addresses);
  Json locations = Json::array();
  for (const Location& l : outcome.locations) locations.push_back(LocationJson(l.rec, l.number));
  j["location_count"] = outcome.locations.size();
  j["locations"] = std::move(locations);
  Json postcodes = Json::array();
  for (const PostcodeCount& p : outcome.postcodes)
    postcodes.push_back(
        {{"postcode", p.postcode}, {"address_count", p.addresses}, {"distance_m", Opt(p.distance)}});
  j["postcode_count"] = outcome.postcodes.size();
  j["postcodes"] = std::move(postcodes);
  j["limited"] = outcome.limited;
  return j;
}

}  // namespace qen::app
