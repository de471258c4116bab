#include "databuild/sector_validator.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "databuild/alias_writer.h"
#include "databuild/build_report.h"
#include "databuild/context_writer.h"
#include "decode/context_format.h"
#include "decode/grid.h"
#include "decode/item_format.h"
#include "decode/sector_format.h"
#include "runtime/block_format.h"
#include "text/strutil.h"

namespace qen::build::sector {
namespace {

namespace sf = qen::sector_format;
namespace bf = qen::block_format;
namespace itf = qen::item_format;

constexpr int kMaxRecordNumber = 9999;           // Number and Households: 4 characters
constexpr std::uint32_t kMaxUdprn = 99'999'999;  // 8 digits
constexpr int kMaxCensusNumber = 255;            // census code numbers are kept to 8 bits
constexpr std::size_t kAliasEntryWidth = 60;     // an alias entry as it is returned
constexpr int kMaxCodeDigit = 9;                 // occupancy and address type codes

int CheckedNumber(int value, int max, std::string_view field, const std::string& who) {
  if (value < 0 || value > max) {
    Fail(who, std::string(field) + " " + std::to_string(value) + " is not 0 to " + std::to_string(max));
  }
  return value;
}

// Number of a delivery point suffix "1A".."9Z" (digit, then a unit letter).
int MailcodeNumber(std::string_view raw, const std::string& who) {
  std::string m(TrimView(raw));
  ToUpper(m);
  if (m.empty()) return 0;
  const std::size_t letter = m.size() == 2 ? sf::kMailcodeLetters.find(m[1]) : std::string::npos;
  if (m.size() != 2 || m[0] < '1' || m[0] > '9' || letter == std::string::npos) {
    Fail(who, "delivery point suffix " + Quoted(m) + " is not a digit 1-9 and a letter of " +
                  std::string(sf::kMailcodeLetters));
  }
  return (m[0] - '1') * sf::kMailcodesPerDigit + static_cast<int>(letter);
}

}  // namespace

SectorValidator::SectorValidator(const MainFileOptions& opt) : opt_(opt), packer_(opt.alphabet) {
  for (std::size_t row = 0; row < opt.censusCodes.size(); ++row) {
    std::string code(TrimView(opt.censusCodes[row]));
    ToUpper(code);
    censusLines_.emplace(code, static_cast<int>(CensusLineNumber(row)));
  }
}

void SectorValidator::CheckChars(std::string_view text, std::string_view field,
                                 const std::string& who) const {
  for (char c : text) {
    if (itf::IsReservedInItem(c)) {
      Fail(who, std::string(field) + " " + Quoted(text) + " holds " + DescribeChar(c) +
                    ", which would end an item");
    }
    if (IsLowerLetter(c)) {
      Fail(who, std::string(field) + " " + Quoted(text) + " holds the lower-case letter " + DescribeChar(c) +
                    "; stored text is in capitals");
    }
    if (packer_.CodeOf(c) < 0) {
      Fail(who, std::string(field) + " " + Quoted(text) + " holds " + DescribeChar(c) +
                    ", which is not in the alphabet");
    }
  }
}

std::string SectorValidator::Text(std::string_view raw, std::size_t width, std::string_view field,
                                  const std::string& who, bool keepLeadingSpaces) const {
  std::string v(keepLeadingSpaces ? RTrimView(raw) : TrimView(raw));
  ToUpper(v);
  if (v.size() > width) {
    Fail(who,
         std::string(field) + " " + Quoted(v) + " is longer than " + std::to_string(width) + " characters");
  }
  CheckChars(v, field, who);
  return v;
}

CheckedSector SectorValidator::Check(const SectorInput& in) const {
  CheckedSector s;
  s.name = ParseSectorCode(in.code);
  if (in.postcodes.empty()) throw BuildError(s.name.shown + ": the sector has no postcodes");
  int previous = -1;
  std::size_t records = 0;
  for (const SectorPostcode& pc : in.postcodes) {
    if (pc.unit < 0 || pc.unit > sf::kMaxUnitNumber) {
      throw BuildError(s.name.shown + ": unit number " + std::to_string(pc.unit) + " is not 0 to " +
                       std::to_string(sf::kMaxUnitNumber));
    }
    const std::string postcode = UnitPostcode(s.name, pc.unit);
    if (pc.unit == previous) Fail(postcode, "the postcode is given twice in its sector");
    if (pc.unit < previous) {
      Fail(postcode, "postcodes out of order: it follows " + UnitPostcode(s.name, previous));
    }
    previous = pc.unit;
    if (pc.records.empty()) Fail(postcode, "the postcode has no location record");
    records += pc.records.size();
    if (records > static_cast<std::size_t>(sf::kMaxPostcodes)) {
      Fail(postcode, "the sector's location records reach " + std::to_string(records) +
                         " here, more than the " + std::to_string(sf::kMaxPostcodes) + " a sector holds");
    }
    for (const SectorLocation& loc : pc.records) s.recs.push_back(PrepareRecord(loc, pc.unit, postcode));
  }
  for (const std::string& a : in.aliasLocalities) {
    Text(a, sf::kAliasLocalityWidth, "alias locality", s.name.shown);
  }
  s.aliasLocalities = Guard(s.name.shown, [&] { return EncodeAliasLocalities(in.aliasLocalities); });
  CheckChars(s.aliasLocalities, "alias localities", s.name.shown);
  return s;
}

Rec SectorValidator::PrepareRecord(const SectorLocation& loc, int unit, const std::string& postcode) const {
  Rec r;
  r.unit = unit;
  r.who = Who(postcode, loc.where);
  const auto T = [&](const std::string& raw, std::size_t width, const char* field) {
    return Text(raw, width, field, r.who);
  };
  const auto Code = [&](const std::string& raw, std::size_t width, const char* field) {
    return Text(raw, width, field, r.who, true);
  };
  SectorLocation& v = r.v;
  const auto width = [](ContextId id) -> std::size_t { return kContextSpecs[id].size; };
  v.street = T(loc.street, width(kStreetContext), "street");
  v.depStreet = T(loc.depStreet, width(kDepStreetContext), "dependent street");
  v.depLoc = T(loc.depLoc, width(kDepLocContext), "dependent locality");
  v.dblDepLoc = T(loc.dblDepLoc, width(kDblDepLocContext), "double dependent locality");
  v.town = T(loc.town, width(kTownContext), "post town");
  v.countyNotPostal = loc.countyNotPostal;
  v.county = T(loc.county, kCountyParts[1], "county");
  v.countyAbbr = T(loc.countyAbbr, width(kCountyAbbrContext), "county abbreviation");
  v.tradCounty = T(loc.tradCounty, width(kTradCountyContext), "traditional county");
  v.adminCounty = T(loc.adminCounty, width(kAdminCountyContext), "administrative county");
  v.mailsort = T(loc.mailsort, width(kMailsortContext), "mailsort code");
  v.stdCode = T(loc.stdCode, width(kSTDCodeContext), "STD code");
  v.wardCode = Code(loc.wardCode, kWardParts[0], "ward code");
  v.wardName = T(loc.wardName, kWardParts[1], "ward name");
  v.nhsCode = Code(loc.nhsCode, kNHSNameParts[0], "NHS code");
  v.nhsName = T(loc.nhsName, kNHSNameParts[1], "NHS name");
  v.nhsRegionCode = Code(loc.nhsRegionCode, kNHSRegionParts[0], "NHS region code");
  v.nhsRegion = T(loc.nhsRegion, kNHSRegionParts[1], "NHS region");
  v.constituency = T(loc.constituency, width(kConstituencyContext), "constituency");
  v.tvRegion = T(loc.tvRegion, width(kTVRegionContext), "TV region");
  v.censusCode = T(loc.censusCode, width(kCensusCodeContext), "census code");
  v.pctCode = Code(loc.pctCode, kPCTParts[0], "PCT code");
  v.pctName = T(loc.pctName, kPCTParts[1], "PCT name");
  v.eerCode = Code(loc.eerCode, kEERParts[0], "EER code");
  v.eerName = T(loc.eerName, kEERParts[1], "EER name");
  v.urbanRuralCode = Code(loc.urbanRuralCode, kUrbanRuralParts[0], "urban/rural code");
  v.urbanRuralName = T(loc.urbanRuralName, kUrbanRuralParts[1], "urban/rural name");
  v.leaCode = Code(loc.leaCode, kLEAParts[0], "LEA code");
  v.leaName = T(loc.leaName, kLEAParts[1], "LEA name");
  v.lauaCode = Code(loc.lauaCode, kLauaParts[0], "local authority code");
  v.lauaName = T(loc.lauaName, kLauaParts[1], "local authority name");
  v.wardCode9 = T(loc.wardCode9, width(kWardCodeContext), "9-character ward code");
  v.pctCode9 = T(loc.pctCode9, width(kPCTCodeContext), "9-character PCT code");
  v.constituencyCode9 =
      T(loc.constituencyCode9, width(kConstituencyCodeContext), "9-character constituency code");
  v.eerCode9 = T(loc.eerCode9, width(kEERCodeContext), "9-character EER code");
  v.authorityCode9 = T(loc.authorityCode9, width(kAuthorityCodeContext), "9-character authority code");
  v.subCountryName = T(loc.subCountryName, kDataNov2012Parts[0], "country name");
  v.shaCode = T(loc.shaCode, kDataNov2012Parts[1], "SHA code");
  v.dccCode = T(loc.dccCode, kDataNov2012Parts[2], "DCC code");
  v.dccName = T(loc.dccName, kDataNov2012Parts[3], "DCC name");
  v.soaLower = T(loc.soaLower, width(kSOALowerContext), "lower super output area");
  v.soaMiddle = T(loc.soaMiddle, width(kSOAMiddleContext), "middle super output area");
  v.occupancyType = CheckedNumber(loc.occupancyType, kMaxCodeDigit, "occupancy type", r.who);
  v.addressType = CheckedNumber(loc.addressType, kMaxCodeDigit, "address type", r.who);

  r.grid = GridSet(loc.grid, r.who, "grid reference");
  if (loc.grid.grid.present) {
    r.sixthDigits = loc.grid.grid.sixthDigits;
    if (r.sixthDigits < 0 || r.sixthDigits > kMaxSixthDigits) {
      Fail(r.who, "sixth digits " + std::to_string(r.sixthDigits) + " are not 0 to " +
                      std::to_string(kMaxSixthDigits));
    }
    r.east = GridValue(r.grid.gridE);
    r.north = GridValue(r.grid.gridN);
  }
  if (loc.alternateGrid) {
    r.alternate = GridSet(*loc.alternateGrid, r.who, "alternate grid reference");
    r.hasAlternate = loc.alternateGrid->grid.present || !Blank(r.alternate.lat) || !Blank(r.alternate.lon);
  }

  if (loc.addresses.empty()) Fail(r.who, "the location record has no addresses");
  r.largeUser = std::any_of(loc.addresses.begin(), loc.addresses.end(),
                            [](const SectorAddress& a) { return a.largeUser; });
  if (r.largeUser && loc.addresses.size() != 1) {
    Fail(r.who, "a large-user location record holds exactly one address, not " +
                    std::to_string(loc.addresses.size()));
  }
  if (loc.addresses.size() > static_cast<std::size_t>(sf::kMaxAddresses)) {
    Fail(r.who, std::to_string(loc.addresses.size()) + " addresses in one location record, more than the " +
                    std::to_string(sf::kMaxAddresses) + " it holds");
  }
  for (const SectorAddress& a : loc.addresses) r.addrs.push_back(PrepareAddress(a, r, postcode));
  return r;
}

GridText SectorValidator::GridSet(const SectorGridSet& set, const std::string& who, const char* what) const {
  GridText g;
  if (set.grid.present) {
    g.gridE = set.grid.gridE;
    g.gridN = set.grid.gridN;
  }
  if (!set.latitude.empty()) g.lat = set.latitude;
  if (!set.longitude.empty()) g.lon = set.longitude;
  const std::pair<const std::string*, std::size_t> texts[] = {{&g.gridE, kGridWidth},
                                                              {&g.gridN, kGridWidth},
                                                              {&g.lat, kLatLongWidth},
                                                              {&g.lon, kLatLongWidth}};
  for (const auto& [text, width] : texts) {
    if (text->size() != width) {
      Fail(who,
           std::string(what) + " text " + Quoted(*text) + " is not " + std::to_string(width) + " characters");
    }
    CheckChars(*text, what, who);
  }
  return g;
}

Addr SectorValidator::PrepareAddress(const SectorAddress& a, const Rec& r,
                                     const std::string& postcode) const {
  Addr x;
  x.who = a.where.empty() ? r.who : Who(postcode, a.where);
  const auto T = [&](const std::string& raw, std::size_t width, const char* field) {
    return Text(raw, width, field, x.who);
  };
  x.org = T(a.organisation, sf::kLargeUserOrgWidth, "organisation");
  x.dept = T(a.department, sf::kLargeUserDeptWidth, "department");
  x.building = T(a.building, sf::kLargeUserBuildingWidth, "building");
  x.subBuilding = T(a.subBuilding, sf::kLargeUserSubBuildingWidth, "sub-building");
  x.justBuilt = T(a.justBuilt, sf::kJustBuiltWidth, "just-built date");
  x.poBox = T(a.poBox, sf::kPOBoxWidth, "PO box");
  if (!x.poBox.empty()) {
    if (!r.largeUser) Fail(x.who, "PO box " + Quoted(x.poBox) + " is held for large users only");
    if (x.poBox.find(sf::kPOBoxClose) != std::string::npos) {
      Fail(x.who, "PO box " + Quoted(x.poBox) + " holds " + DescribeChar(sf::kPOBoxClose));
    }
  }
  x.number = CheckedNumber(a.number, kMaxRecordNumber, "building number", x.who);
  x.households = CheckedNumber(a.households, kMaxRecordNumber, "number of households", x.who);
  x.mailcode = r.largeUser ? 0 : MailcodeNumber(a.mailcode, x.who);
  x.census = CensusNumber(a.censusCode, x.who);
  if (a.udprn > kMaxUdprn) Fail(x.who, "UDPRN " + std::to_string(a.udprn) + " has more than 8 digits");
  x.udprn = a.udprn;

  const std::string_view lists[] = {a.aliasOrganisations, a.aliasDepartments, a.aliasProperties};
  for (std::string_view list : lists) CheckAliasEntries(list, x.who);
  if (r.largeUser) {
    x.luAlias = Guard(x.who, [&] {
      return LargeUserAliasItems(a.aliasOrganisations, a.aliasDepartments, a.aliasProperties);
    });
    if (x.luAlias) {
      for (const std::string& s : *x.luAlias) CheckChars(s, "alias list", x.who);
    }
  } else {
    x.aliasOrg = Guard(x.who, [&] { return EncodeAliasList(a.aliasOrganisations); });
    x.aliasDept = Guard(x.who, [&] { return EncodeAliasList(a.aliasDepartments); });
    x.aliasProp = Guard(x.who, [&] { return EncodeAliasList(a.aliasProperties); });
    for (const std::string* s : {&x.aliasOrg, &x.aliasDept, &x.aliasProp}) {
      CheckChars(*s, "alias list", x.who);
    }
  }
  return x;
}

void SectorValidator::CheckAliasEntries(std::string_view list, const std::string& who) const {
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t bar = list.find(sf::kAliasEntrySeparator, start);
    const std::size_t end = bar == std::string_view::npos ? list.size() : bar;
    const std::string_view entry = TrimView(list.substr(start, end - start));
    if (entry.size() > kAliasEntryWidth) {
      Fail(who, "alias name " + Quoted(entry) + " is longer than " + std::to_string(kAliasEntryWidth) +
                    " characters");
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
}

int SectorValidator::CensusNumber(std::string_view raw, const std::string& who) const {
  std::string code(TrimView(raw));
  ToUpper(code);
  if (code.empty()) return 0;
  if (!opt_.censusTable) {
    Fail(who, "census code " + Quoted(code) + " cannot be stored: the data set has no census table");
  }
  const auto it = censusLines_.find(code);
  if (it == censusLines_.end()) Fail(who, "census code " + Quoted(code) + " is not in the census table");
  if (it->second > kMaxCensusNumber) {
    Fail(who, "census code " + Quoted(code) + " is on line " + std::to_string(it->second) +
                  " of the census table; an address can refer to lines 1 to " +
                  std::to_string(kMaxCensusNumber) + " only");
  }
  return it->second;
}

void CheckBlockSizes(const SectorName& name, const SectorTexts& t) {
  const auto check = [&](const std::string& text, const char* what, std::size_t limit) {
    const std::size_t packed = bf::PackedBytes(text.size());
    if (packed > limit) {
      throw BuildError(name.shown + ": its " + what + " of " + std::to_string(text.size()) +
                       " characters packs to " + std::to_string(packed) + " bytes, over the " +
                       std::to_string(limit) + " bytes of a block");
    }
  };
  check(t.postcodeText, "postcode text", bf::kMaxBlockBytes);
  check(t.localityText, "locality text", bf::kMaxBlockBytes);
  check(t.addressText, "address text", bf::kMaxBlockBytes);
  check(t.extraInfoText, "extra information", bf::kMaxBlockBytes);
  check(t.extraAddressText, "extra-address text", bf::kMaxReadBytes);
}

}  // namespace qen::build::sector
