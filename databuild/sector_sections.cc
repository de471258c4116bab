#include "databuild/sector_sections.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

#include "decode/context_format.h"
#include "decode/laua_table.h"
#include "text/strutil.h"

namespace qen::build::sector {
namespace {

// Dictionaries whose index arrays are 8-bit hold at most this many values;
// the 16-bit ones (streets, localities) at most the context limit.
constexpr std::size_t kMax8BitValues = 256;
constexpr std::size_t kMax16BitValues = 0xFFFF;

// The name of a local authority in the engine's own table, in capitals, for
// a 4-character code (a leading "00" stands for two spaces, as the engine
// reads ward codes); empty when the table does not have it.
std::string LauaTableName(std::string_view code) {
  std::string key(code.substr(0, std::min<std::size_t>(code.size(), kLauaCodeWidth)));
  key.resize(kLauaCodeWidth, ' ');
  if (key[0] == '0' && key[1] == '0') key[0] = key[1] = ' ';
  for (std::string_view entry : lauaTable()) {
    if (entry.substr(0, kLauaCodeWidth) == key) {
      std::string name(TrimView(entry.substr(kLauaCodeWidth)));
      return ToUpper(name);
    }
  }
  return {};
}

Dictionary Dict(const CheckedSector& s, ContextId id, const Strings& rows, std::size_t maxValues,
                const char* what) {
  return Guard(s.name.shown + " (" + what + ")", [&] { return BuildDictionary(id, rows, maxValues); });
}

Dictionary Dict(const CheckedSector& s, std::span<const ContextId> ids, const std::vector<Strings>& rows,
                std::size_t maxValues, const char* what) {
  return Guard(s.name.shown + " (" + what + ")", [&] { return BuildDictionary(ids, rows, maxValues); });
}

}  // namespace

SectorSections ChooseSections(const CheckedSector& s, const MainFileOptions& opt,
                              const SectorValidator& check) {
  SectorSections sec;
  const auto Any = [&](auto&& f) {
    return std::any_of(s.recs.begin(), s.recs.end(), [&](const Rec& r) { return f(r); });
  };
  {
    const ContextId ids[] = {kDepLocContext,     kDblDepLocContext, kTownContext,       kCountyContext,
                             kCountyAbbrContext, kSTDCodeContext,   kTradCountyContext, kAdminCountyContext};
    std::vector<Strings> rows;
    for (const Rec& r : s.recs) {
      const SectorLocation& v = r.v;
      rows.push_back({v.depLoc, v.dblDepLoc, v.town,
                      ComposeValue({v.countyNotPostal ? "1" : "0", v.county}, kCountyParts), v.countyAbbr,
                      v.stdCode, v.tradCounty, v.adminCounty});
    }
    sec.loc = Dict(s, ids, rows, kMax16BitValues, "localities");
  }
  {
    const ContextId ids[] = {kStreetContext, kDepStreetContext};
    std::vector<Strings> rows;
    for (const Rec& r : s.recs) rows.push_back({r.v.street, r.v.depStreet});
    sec.street = Dict(s, ids, rows, kMax16BitValues, "streets");
  }
  {
    const ContextId ids[] = {kNHSNameContext, kNHSRegionContext};
    std::vector<Strings> rows;
    for (const Rec& r : s.recs) {
      rows.push_back({ComposeValue({r.v.nhsCode, r.v.nhsName}, kNHSNameParts),
                      ComposeValue({r.v.nhsRegionCode, r.v.nhsRegion}, kNHSRegionParts)});
    }
    sec.nhs = Dict(s, ids, rows, kMax8BitValues, "NHS areas");
  }
  sec.ward = Dict(s, kWardContext,
                  Column(s,
                         [](const SectorLocation& v) {
                           return ComposeValue({v.wardCode, v.wardName}, kWardParts);
                         }),
                  kMax8BitValues, "wards");
  sec.constituency =
      Dict(s, kConstituencyContext, Column(s, [](const SectorLocation& v) { return v.constituency; }),
           kMax8BitValues, "constituencies");
  sec.tvRegion = Dict(s, kTVRegionContext, Column(s, [](const SectorLocation& v) { return v.tvRegion; }),
                      kMax8BitValues, "TV regions");
  sec.census = Dict(s, kCensusCodeContext, Column(s, [](const SectorLocation& v) { return v.censusCode; }),
                    kMax8BitValues, "census codes");
  sec.pct = Dict(s, kPCTContext,
                 Column(s,
                        [](const SectorLocation& v) {
                          return ComposeValue({v.pctCode, v.pctName}, kPCTParts);
                        }),
                 kMax8BitValues, "PCTs");
  sec.eer = Dict(s, kEERContext,
                 Column(s,
                        [](const SectorLocation& v) {
                          return ComposeValue({v.eerCode, v.eerName}, kEERParts);
                        }),
                 kMax8BitValues, "EERs");
  sec.urbanRural = Dict(s, kUrbanRuralContext,
                        Column(s,
                               [](const SectorLocation& v) {
                                 return ComposeValue({v.urbanRuralCode, v.urbanRuralName}, kUrbanRuralParts);
                               }),
                        kMax8BitValues, "urban/rural classes");
  sec.lea = Dict(s, kLEAContext,
                 Column(s,
                        [](const SectorLocation& v) {
                          return ComposeValue({v.leaCode, v.leaName}, kLEAParts);
                        }),
                 kMax8BitValues, "LEAs");
  const std::pair<ContextId, std::string SectorLocation::*> codes9[] = {
      {kWardCodeContext, &SectorLocation::wardCode9},
      {kPCTCodeContext, &SectorLocation::pctCode9},
      {kConstituencyCodeContext, &SectorLocation::constituencyCode9},
      {kEERCodeContext, &SectorLocation::eerCode9},
      {kAuthorityCodeContext, &SectorLocation::authorityCode9}};
  for (std::size_t k = 0; k < sec.codes9.size(); ++k) {
    const auto member = codes9[k].second;
    sec.codes9Ids[k] = codes9[k].first;
    sec.codes9[k] = Dict(s, codes9[k].first, Column(s, [&](const SectorLocation& v) { return v.*member; }),
                         kMax8BitValues, "9-character codes");
  }
  sec.dataNov = Dict(
      s, kDataNov2012Context,
      Column(s,
             [](const SectorLocation& v) {
               return ComposeValue({v.subCountryName, v.shaCode, v.dccCode, v.dccName}, kDataNov2012Parts);
             }),
      kMax8BitValues, "country data");

  // What the sector holds beyond the sections every sector has.
  const auto anyValue = [](const Dictionary& d) {
    return std::any_of(d.fields.begin(), d.fields.end(), [](const Strings& f) {
      return std::any_of(f.begin(), f.end(), [](const std::string& s) { return !s.empty(); });
    });
  };
  sec.needCensus = anyValue(sec.census);
  if (sec.needCensus && !opt.censusTable) {
    for (const Rec& r : s.recs) {
      if (!r.v.censusCode.empty()) {
        Fail(r.who,
             "census code " + Quoted(r.v.censusCode) + " cannot be stored: the data set has no census table");
      }
    }
  }
  sec.needOccupancy = Any([](const Rec& r) { return r.v.occupancyType != 0 || r.v.addressType != 0; });
  sec.needPCT = anyValue(sec.pct);
  sec.needEER = anyValue(sec.eer) || anyValue(sec.urbanRural) || anyValue(sec.lea);
  sec.needCoords = Any([](const Rec& r) { return !Blank(r.grid.lat) || !Blank(r.grid.lon); });
  sec.needCodes9 = std::any_of(sec.codes9.begin(), sec.codes9.end(), anyValue);
  sec.needDataNov = anyValue(sec.dataNov);
  sec.needAlternate = Any([](const Rec& r) { return r.hasAlternate; });
  sec.needTradAdmin = Any([](const Rec& r) { return !r.v.tradCounty.empty() || !r.v.adminCounty.empty(); });
  const bool lauaData = Any([](const Rec& r) { return !r.v.lauaCode.empty() || !r.v.lauaName.empty(); });
  sec.useExtra =
      opt.extraAddressBlocks && Any([](const Rec& r) {
        return std::any_of(r.addrs.begin(), r.addrs.end(), [](const Addr& a) { return a.HasExtra(); });
      });

  // The tail of the postcode text: each later part needs the ones before.
  sec.tailExtraLengths = sec.useExtra;
  sec.tailDataNov = sec.needDataNov || sec.tailExtraLengths;
  sec.tailCodes9 = sec.needCodes9 || sec.tailDataNov;
  sec.tailSixth = opt.sixthDigits || sec.tailCodes9;
  sec.tailAlternate = sec.needAlternate || sec.tailSixth;
  sec.laua = lauaData || sec.needCodes9;  // the 9-character codes follow the laua section
  sec.tail = sec.tailAlternate || sec.laua;
  sec.p12 = sec.needCoords || sec.tail;
  sec.p11 = sec.needEER || sec.p12;
  sec.p10 = sec.needPCT || sec.p11;
  sec.p9 = sec.needOccupancy || sec.p10;
  // The extra information: each later "ZZ" section needs the ones before.
  sec.x6 = sec.needCodes9;
  sec.x5 = sec.laua;
  sec.x4 = sec.needEER || sec.x5;
  sec.x3 = sec.needPCT || sec.x4;
  sec.x2 = sec.needCensus || sec.x3;

  if (sec.laua) {
    sec.lauaDict = Dict(s, kLauaContext,
                        Column(s,
                               [](const SectorLocation& v) {
                                 std::string name = v.lauaName;
                                 if (name.empty())
                                   name = LauaTableName(v.lauaCode.empty() ? v.wardCode : v.lauaCode);
                                 return ComposeValue({v.lauaCode, name}, kLauaParts);
                               }),
                        kMax8BitValues, "local authorities");
    for (const std::string& value : sec.lauaDict.fields[0])
      check.CheckChars(value, "local authority", s.name.shown);
  }

  // The format keeps one mailsort code per sector: the first one given.
  for (const Rec& r : s.recs) {
    if (!r.v.mailsort.empty()) {
      sec.mailsort = r.v.mailsort;
      break;
    }
  }
  return sec;
}

}  // namespace qen::build::sector
