/*
 * Writes block 4 as one item stream: the alias localities first, then the optional sections in a
 * fixed order. A section is present only when its flag in SectorSections is set, and a mark goes
 * before its contexts. A BuildError on the way is thrown again with the sector's name.
 */
#include "databuild/sector_extra_info_text.h"

#include <cstddef>

#include "decode/context_format.h"
#include "decode/sector_format.h"

namespace qen::build::sector {

namespace sf = qen::sector_format;

std::string EncodeExtraInfoText(const CheckedSector& s, const SectorSections& sec) {
  return Guard(s.name.shown, [&] {
    ItemStreamWriter w;
    const auto context = [&](ContextId id, const Strings& values) {
      AppendItems(w, ContextText(id, values));
    };
    w.Item(s.aliasLocalities);  // X1
    if (sec.x2) {
      w.Raw(sf::kMarkZZ);
      context(kCensusCodeContext, sec.census.fields[0]);
    }
    if (sec.x3) {
      w.Raw(sf::kMarkZZ);
      context(kPCTContext, sec.pct.fields[0]);
    }
    if (sec.x4) {
      w.Raw(sf::kMarkZZ);
      context(kEERContext, sec.eer.fields[0]);
      context(kUrbanRuralContext, sec.urbanRural.fields[0]);
      context(kLEAContext, sec.lea.fields[0]);
    }
    if (sec.x5) {
      w.Raw(sf::kMarkZZ);
      context(kLauaContext, sec.lauaDict.fields[0]);
    }
    if (sec.x6) {
      w.Raw(sf::kMarkZZ);
      // codes9Ids runs parallel to codes9: the id at k names the context for the dictionary at k,
      // so both must keep the same order and length.
      for (std::size_t k = 0; k < sec.codes9.size(); ++k) context(sec.codes9Ids[k], sec.codes9[k].fields[0]);
    }
    if (sec.needDataNov) {  // X7
      w.Raw(sf::kMarkDD);
      context(kDataNov2012Context, sec.dataNov.fields[0]);
    }
    return w.Take();
  });
}

}  // namespace qen::build::sector
