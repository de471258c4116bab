/*
 * Writes the locality text of a sector as one item stream: the dictionaries of localities, wards,
 * streets and further attributes, with the address count of each record between them. The order of
 * the calls is the layout, so moving one changes the stored text. Only the traditional and
 * administrative counties are optional, and they follow a mark of their own.
 */
#include "databuild/sector_locality_text.h"

#include "decode/context_format.h"
#include "decode/sector_format.h"

namespace qen::build::sector {

namespace sf = qen::sector_format;

std::string EncodeLocalityText(const CheckedSector& s, const SectorSections& sec) {
  return Guard(s.name.shown, [&] {
    ItemStreamWriter w;
    const auto context = [&](ContextId id, const Strings& values) {
      AppendItems(w, ContextText(id, values));
    };
    context(kDepLocContext, sec.loc.fields[0]);  // L1
    context(kDblDepLocContext, sec.loc.fields[1]);
    context(kTownContext, sec.loc.fields[2]);
    context(kCountyContext, sec.loc.fields[3]);
    context(kCountyAbbrContext, sec.loc.fields[4]);
    context(kSTDCodeContext, sec.loc.fields[5]);
    // The sector has one mailsort value, repeated for each locality entry so that this context is
    // as long as those before it.
    context(kMailsortContext, Strings(sec.loc.count(), sec.mailsort));
    context(kWardContext, sec.ward.fields[0]);  // L2
    context(kStreetContext, sec.street.fields[0]);
    context(kDepStreetContext, sec.street.fields[1]);
    context(kNHSNameContext, sec.nhs.fields[0]);
    context(kNHSRegionContext, sec.nhs.fields[1]);
    Ints addresses;  // L3
    // A large user is stored as 0, however many addresses its record holds.
    for (const Rec& r : s.recs) addresses.push_back(r.largeUser ? 0 : static_cast<int>(r.addrs.size()));
    w.NumArray(addresses, baseType::zeroBased);
    context(kConstituencyContext, sec.constituency.fields[0]);  // L4
    context(kTVRegionContext, sec.tvRegion.fields[0]);
    if (sec.needTradAdmin) {  // L5
      w.Raw(sf::kMarkZZ);
      context(kTradCountyContext, sec.loc.fields[6]);
      context(kAdminCountyContext, sec.loc.fields[7]);
    }
    w.Raw(sf::kMarkEE);  // L6: the extra information is block 4
    return w.Take();
  });
}

}  // namespace qen::build::sector
