#include "search/search_index.h"

#include <cstdint>
#include <vector>

#include "search/search_state.h"

namespace qen {

// ---- Term lookup -------------------------------------------------------------

matchType GetSC(searchContext& sc, bool maskInResults, MaskRef sectorMask, SearchState& dst) {
  const matchType r = GetSearchContext(sc, maskInResults, sectorMask, dst);
  if (maskInResults) sectorMask.andWith(dst.indexMask);
  return r;
}

matchType GetSearchContext(searchContext& sc, bool maskInResults, MaskRef sectorMask, SearchState& dst) {
  MaskRef indexMask(dst.indexMask);
  if (maskInResults) indexMask.clear();
  if (sc.instring != 0) return instringLookup(sc, maskInResults, sectorMask, dst);
  if (!LookupMetaphones(sc, dst)) return NOMATCH;
  bool found = false;
  if (sc.metaphoneOnly) {
    while (dst.indexCurrent < sc.indexEnd) {
      std::int32_t textpos = 0;
      if (!ReadIndexTextPos(textpos, dst)) return NOMATCH;
      const EntryStep s = ReadEntrySectors(sc, indexMask, dst);
      if (s == EntryStep::kError) return NOMATCH;
      found = found || s == EntryStep::kFound;
    }
    return found ? MATCH : NOMATCH;
  }
  // Each entry's sectors are collected first and added once the entry has
  // been read whole.
  std::vector<std::uint32_t> entrySectors;
  while (dst.indexCurrent < sc.indexEnd) {
    entrySectors.clear();
    std::int32_t textpos = 0;
    if (!ReadIndexTextPos(textpos, dst)) return NOMATCH;
    if (textpos < sc.dataStart || textpos > sc.dataEnd) {
      if (SkipEntry(sc, dst) == EntryStep::kError) return NOMATCH;
      continue;
    }
    const EntryStep s = ReadEntrySectors(sc, indexMask, dst, &entrySectors);
    if (s == EntryStep::kError) return NOMATCH;
    found = found || s == EntryStep::kFound;
    for (std::uint32_t sector : entrySectors) indexMask.set(sector);
  }
  return found ? MATCH : NOMATCH;
}

}  // namespace qen
