// An opened data set without files for the set-up and match-rule tests: a
// hand-made in-memory index (sector table, sector centres) and the search
// state, so that terms can be created and addresses tested without any data
// file.
#ifndef QEN_TESTS_SEARCH_SEARCH_STATE_FIXTURE_H_
#define QEN_TESTS_SEARCH_SEARCH_STATE_FIXTURE_H_

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "engine/engine_dataset.h"
#include "runtime/engine_state.h"
#include "runtime/index_file.h"
#include "search/search_setup.h"

namespace qen::setuptest {

struct SearchFixture {
  fileData fd;
  EngineDataset dst;

  // Sectors named by their 6-character codes, in sector-code order.
  explicit SearchFixture(std::initializer_list<std::string_view> sectorCodes = {"AB01 1"}) {
    for (std::string_view code : sectorCodes) {
      SectorIndexRec r;
      std::memcpy(r.Sector.data(), code.data(), 6);
      fd.sirs.push_back(r);
    }
    fd.noOfSectors = static_cast<std::uint16_t>(fd.sirs.size());
    fd.init = true;
    dst.fdCurrent = &fd;
    dst.indexMaskSize = (std::uint32_t{fd.noOfSectors} + 16) / 8;
    dst.indexMask.assign(dst.indexMaskSize, 0);
    createSearchState(dst);
    dst.ct->searchAliasLocalities = true;
    std::memset(&dst.PcSearch, ' ', sizeof dst.PcSearch);
  }

  clientThread& ct() { return *dst.ct; }
  PcSearchRecInternal& criteria() { return dst.PcSearch; }

  // The term most recently created.
  searchContext& head() { return *ct().searchList; }
  int terms() {
    int n = 0;
    for (const searchContext* p = ct().searchList; p != nullptr; p = p->next) ++n;
    return n;
  }
};

inline std::string_view textOf(const searchContext& sc) { return sc.text.data(); }
inline std::string_view noiseOf(const searchContext& sc) { return sc.noise.data(); }

}  // namespace qen::setuptest

#endif  // QEN_TESTS_SEARCH_SEARCH_STATE_FIXTURE_H_
