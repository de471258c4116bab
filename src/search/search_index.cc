/*
 * Looks up one search term and gathers the sectors of its matching index entries in the mask held
 * by the search state. Substring terms branch off to their own lookup; for the others, the
 * metaphone lookup comes first and the entries are then read in sequence up to the term's end. The
 * reads share the position dst.indexCurrent, so each entry must be read or skipped whole before
 * the next.
 */
#include "search/search_index.h"

#include <cstdint>
#include <vector>

#include "search/search_state.h"

namespace qen {

// ---- Term lookup -------------------------------------------------------------

matchType GetSC(searchContext& sc, bool maskInResults, MaskRef sectorMask, SearchState& dst) {
  const Status r = GetSearchContext(sc, maskInResults, sectorMask, dst);
  // This runs before the status is checked, so a term that matched nothing leaves no candidate
  // sectors.
  if (maskInResults) sectorMask.andWith(dst.indexMask);
  if (r.ok()) return MATCH;
  if (lookupFailed(r) && dst.ct) noteLookupFailure(*dst.ct, r);
  return NOMATCH;
}

Status GetSearchContext(searchContext& sc, bool maskInResults, MaskRef sectorMask, SearchState& dst) {
  MaskRef indexMask(dst.indexMask);
  if (maskInResults) indexMask.clear();
  if (sc.instring != 0) return instringLookup(sc, maskInResults, sectorMask, dst);
  if (const Status keys = LookupMetaphones(sc, dst); !keys) return keys;
  bool found = false;
  if (sc.metaphoneOnly) {
    while (dst.indexCurrent < sc.indexEnd) {
      // The text position is read only to get past it; a phonetic-only term accepts entries
      // whatever their text.
      std::int32_t textpos = 0;
      if (const Status read = ReadIndexTextPos(textpos, dst); !read) return read;
      const Status s = ReadEntrySectors(sc, indexMask, dst);
      if (lookupFailed(s)) return s;
      found = found || s.ok();
    }
    return found ? Status{} : Status{Result::noMatch};
  }
  // Each entry's sectors are collected first and added once the entry has
  // been read whole.
  std::vector<std::uint32_t> entrySectors;
  while (dst.indexCurrent < sc.indexEnd) {
    entrySectors.clear();
    std::int32_t textpos = 0;
    if (const Status read = ReadIndexTextPos(textpos, dst); !read) return read;
    // Both ends of the range are included. An entry outside it shares the key but not the text.
    if (textpos < sc.dataStart || textpos > sc.dataEnd) {
      if (const Status skip = SkipEntry(sc, dst); lookupFailed(skip)) return skip;
      continue;
    }
    const Status s = ReadEntrySectors(sc, indexMask, dst, &entrySectors);
    if (lookupFailed(s)) return s;
    found = found || s.ok();
    for (std::uint32_t sector : entrySectors) indexMask.set(sector);
  }
  return found ? Status{} : Status{Result::noMatch};
}

}  // namespace qen
