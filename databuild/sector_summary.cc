#include "databuild/sector_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "decode/context_format.h"

namespace qen::build::sector {
namespace {

// The SOA block text of the sector (SoaFileInput::sectorTexts).
std::string SoaText(const CheckedSector& s) {
  return Guard(s.name.shown, [&] {
    ItemStreamWriter w;
    AppendItems(w,
                ContextText(kSOALowerContext, Column(s, [](const SectorLocation& v) { return v.soaLower; })));
    AppendItems(
        w, ContextText(kSOAMiddleContext, Column(s, [](const SectorLocation& v) { return v.soaMiddle; })));
    return w.Take();
  });
}

}  // namespace

WrittenSector SummariseSector(const SectorInput& in, const CheckedSector& s, const SectorSections& sec) {
  WrittenSector info;
  info.code = in.code;
  info.postcodes = static_cast<int>(in.postcodes.size());
  info.records = static_cast<int>(s.recs.size());
  const std::int64_t addresses = CountedAddresses(s);
  if (addresses > std::numeric_limits<std::uint16_t>::max()) {
    throw BuildError(s.name.shown + ": " + std::to_string(addresses) +
                     " addresses, more than the 65535 a sector holds");
  }
  info.addresses = static_cast<int>(addresses);
  info.soaText = SoaText(s);
  for (const Rec& r : s.recs) {
    for (const Addr& a : r.addrs) info.udprns.push_back(a.udprn);
  }
  info.streetNumbers.assign(sec.street.indices.begin(), sec.street.indices.end());
  // Centre of the box around the known grid references, and the radius of
  // the circle around it that holds them all.
  std::int64_t minE = 0, maxE = 0, minN = 0, maxN = 0;
  bool any = false;
  for (const Rec& r : s.recs) {
    if (!r.east || !r.north) continue;
    if (!any) {
      minE = maxE = *r.east;
      minN = maxN = *r.north;
      any = true;
    }
    minE = std::min<std::int64_t>(minE, *r.east);
    maxE = std::max<std::int64_t>(maxE, *r.east);
    minN = std::min<std::int64_t>(minN, *r.north);
    maxN = std::max<std::int64_t>(maxN, *r.north);
  }
  if (any) {
    info.centreE = static_cast<std::int32_t>((minE + maxE) / 2);
    info.centreN = static_cast<std::int32_t>((minN + maxN) / 2);
    double far = 0;
    for (const Rec& r : s.recs) {
      if (!r.east || !r.north) continue;
      const double de = static_cast<double>(*r.east - info.centreE);
      const double dn = static_cast<double>(*r.north - info.centreN);
      far = std::max(far, std::sqrt(de * de + dn * dn));
    }
    // A radius of 0 would take the sector out of every radius search.
    info.radius = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::ceil(far)));
  }
  return info;
}

}  // namespace qen::build::sector
