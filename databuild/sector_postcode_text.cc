#include "databuild/sector_postcode_text.h"

#include <string_view>
#include <vector>

#include "databuild/grid_writer.h"
#include "decode/sector_format.h"

namespace qen::build::sector {
namespace {

namespace sf = qen::sector_format;

Ints PerRecord(const CheckedSector& s, int (*f)(const Rec&)) {
  Ints out;
  for (const Rec& r : s.recs) out.push_back(f(r));
  return out;
}

std::vector<GridText> GridColumn(const CheckedSector& s, const MainFileOptions& opt, bool alternate) {
  std::vector<GridText> out;
  for (const Rec& r : s.recs) {
    if (!alternate) {
      out.push_back(r.grid);
    } else if (r.hasAlternate) {
      out.push_back(r.alternate);
    } else {
      out.push_back(opt.copyDefaultGridToAlternate ? r.grid : GridText{});
    }
  }
  return out;
}

}  // namespace

std::string EncodePostcodeText(const CheckedSector& s, const SectorSections& sec, const MainFileOptions& opt,
                               const AddressTexts& a) {
  return Guard(s.name.shown, [&] {
    ItemStreamWriter w;
    const auto array = [&](const Ints& v, baseType type = baseType::zeroBased) { w.NumArray(v, type); };
    const auto marker = [&](std::string_view m, bool filler) {
      w.Raw(m);
      if (filler) w.Raw(std::string_view(&sf::kMarkerFiller, 1));
    };
    Ints units;
    for (const Rec& r : s.recs) units.push_back(r.unit);
    const std::vector<GridText> grid = GridColumn(s, opt, false);

    w.Item(s.name.text);            // P1
    w.Number(CountedAddresses(s));  // P2
    w.Number(static_cast<std::int64_t>(s.recs.size()));
    array(units, baseType::relative);  // P3
    array(Indices(sec.street));        // P4
    array(Indices(sec.loc));
    array(Indices(sec.ward));
    array(Indices(sec.nhs));
    array(a.sliceLengths);  // P5
    w.Flush();              // P6: read from here owing nothing
    AppendItems(w, WriteGridSection(grid));
    marker(sf::kMarkZz, true);
    array(Indices(sec.constituency));  // P7
    array(Indices(sec.tvRegion));
    if (opt.censusTable) {  // P8
      marker(sf::kMarkZz, true);
      array(Indices(sec.census));
    }
    if (sec.p9) {
      marker(sf::kMarkZz, false);
      array(PerRecord(s, [](const Rec& r) { return r.v.occupancyType; }));
      array(PerRecord(s, [](const Rec& r) { return r.v.addressType; }));
    }
    if (sec.p10) {
      marker(sf::kMarkZz, true);
      array(Indices(sec.pct));
    }
    if (sec.p11) {
      marker(sf::kMarkZz, true);
      array(Indices(sec.eer));
      array(Indices(sec.urbanRural));
      array(Indices(sec.lea));
    }
    if (sec.p12) {
      marker(sf::kMarkZz, true);
      AppendItems(w, WriteLatLongSection(grid));
    }
    if (sec.tail) {  // P13, P14
      w.Raw(sf::kMarkZz);
      w.Raw(std::string_view(&sf::kTailLead, 1));
      array(sec.laua ? Indices(sec.lauaDict) : Ints(s.recs.size(), 0));
      if (sec.tailAlternate) {
        const std::vector<GridText> alternate = GridColumn(s, opt, true);
        marker(sf::kMarkGg, true);
        AppendItems(w, WriteGridSection(alternate));
        marker(sf::kMarkLl, true);
        AppendItems(w, WriteLatLongSection(alternate));
        if (sec.tailSixth) {
          marker(sf::kMarkEe, true);
          array(PerRecord(s, [](const Rec& r) { return r.sixthDigits; }));
          if (sec.tailCodes9) {
            marker(sf::kMarkGg, true);
            for (const Dictionary& d : sec.codes9) array(Indices(d));
            if (sec.tailDataNov) {
              marker(sf::kMarkOo, true);
              array(Indices(sec.dataNov));
              if (sec.tailExtraLengths) {
                marker(sf::kMarkKk, true);
                array(a.extraLengths);
                marker(sf::kMarkYy, true);
              }
            }
          }
        }
      }
    }
    return w.Take();
  });
}

}  // namespace qen::build::sector
