#include "engine/dataset_modules.h"

#include "auxdata/alias.h"
#include "auxdata/changes.h"
#include "auxdata/grid1m.h"
#include "auxdata/udprn.h"
#include "engine/update_install.h"
#include "runtime/engine_state.h"
#include "search/search_setup.h"

namespace qen {
namespace {

class EngineModules final : public DatasetModules {
 public:
  bool prepareFolder(std::string_view folder, const threadMemory& tm) const override {
    return recoverDataFolder(folder, &tm);
  }

  bool create(dsThread& dst) const override { return createSearchState(dst); }

  void openFiles(dsThread& dst) const override {
    openUdprnFile(dst);   // when dst.ds->gotUDPRN
    openGrid1mFile(dst);  // when dst.ds->gotGrid1m
    if (dst.ds) openChangesFile(dst.changes, dst.ds->dataPath.data());
  }

  void closeFiles(dsThread& dst) const noexcept override {
    deleteAliasData(dst);
    if (dst.udprn) closeUdprnFile(*dst.udprn, dst);
    if (dst.grid1m) closeGrid1mFile(*dst.grid1m);
    dst.udprn.reset();
    dst.grid1m.reset();
  }

  void release(dsThread& dst) const noexcept override {
    dst.ct.reset();
    dst.sector.reset();
  }
};

const EngineModules kEngineModules;

}  // namespace

const DatasetModules& engineModules() noexcept { return kEngineModules; }

}  // namespace qen
