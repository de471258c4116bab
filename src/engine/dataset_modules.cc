/*
 * Plugs the engine's own steps into the opening and closing of a data set. The runtime calls these
 * overrides with a base-class record, which engineDataset casts back; that cast holds because
 * newRecord creates each such record as an EngineDataset.
 */
#include "engine/dataset_modules.h"

#include <memory>
#include <new>

#include "auxdata/alias.h"
#include "auxdata/changes.h"
#include "auxdata/grid1m.h"
#include "auxdata/udprn.h"
#include "engine/engine_dataset.h"
#include "engine/update_install.h"
#include "search/search_setup.h"

namespace qen {
namespace {

class EngineModules final : public DatasetModules {
 public:
  // Passing tm lets recoverDataFolder leave a folder alone that this instance already has open.
  bool prepareFolder(std::string_view folder, const threadMemory& tm) const override {
    return recoverDataFolder(folder, &tm);
  }

  std::unique_ptr<OpenedRecord> newRecord() const noexcept override {
    // Exhausted memory gives an empty pointer instead of an exception, which noexcept would turn
    // into termination.
    return std::unique_ptr<OpenedRecord>(new (std::nothrow) EngineDataset());
  }

  bool create(OpenedRecord& record) const override { return createSearchState(engineDataset(record)); }

  void openFiles(OpenedRecord& record) const override {
    EngineDataset& dst = engineDataset(record);
    openUdprnFile(dst);   // when dst.ds->gotUDPRN
    openGrid1mFile(dst);  // when dst.ds->gotGrid1m
    if (dst.ds) openChangesFile(dst.changes, dst.ds->dataPath.data());
  }

  void closeFiles(OpenedRecord& record) const noexcept override {
    EngineDataset& dst = engineDataset(record);
    deleteAliasData(dst);
    // Both close calls take the object itself, so they must come before the resets that destroy
    // it.
    if (dst.udprn) closeUdprnFile(*dst.udprn, dst);
    if (dst.grid1m) closeGrid1mFile(*dst.grid1m);
    dst.udprn.reset();
    dst.grid1m.reset();
  }

  void release(OpenedRecord& record) const noexcept override {
    EngineDataset& dst = engineDataset(record);
    dst.ct.reset();
    dst.sector.reset();
  }
};

const EngineModules kEngineModules;

}  // namespace

const DatasetModules& engineModules() noexcept { return kEngineModules; }

std::unique_ptr<EngineDataset> openEngineDataset(dataset& ds, threadMemory& tm) {
  // Ownership moves through the raw pointer; a failed opening stays an empty pointer.
  return std::unique_ptr<EngineDataset>(engineDataset(loadDatasetFDLocal(ds, tm, kEngineModules).release()));
}

}  // namespace qen
