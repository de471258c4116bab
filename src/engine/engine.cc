// An engine instance: its folder, opening and closing its data sets, and
// the data updates of its folder. The operations are in lookup_ops.cc,
// search_ops.cc and aux_ops.cc.
#include "engine/engine.h"

#include <array>
#include <string>

#include "engine/dataset_modules.h"
#include "runtime/dataset.h"
#include "runtime/engine_state.h"
#include "runtime/preamble.h"

namespace qen {

Engine::Engine() = default;

Engine::~Engine() { closeDatasets(); }

bool Engine::setFolder(std::string_view path) { return setDataFolder(tm_, path); }

std::int32_t Engine::preamble(std::int32_t& recNo, dsThread*& dst, bool isOperation) {
  return entryPointInit(tm_, recNo, isOperation, dst, engineModules());
}

std::int32_t Engine::open() {
  std::int32_t recNo = 0;
  dsThread* dst = nullptr;
  return preamble(recNo, dst, false);
}

void Engine::closeDatasets() noexcept { qen::closeDatasets(tm_); }

std::int32_t Engine::needDataUpdate(std::int32_t newVersion, std::int32_t rollBack) noexcept {
  return qen::needDataUpdate(folder(), newVersion, rollBack, &tm_);
}

std::int32_t Engine::applyDataUpdate(UpdateReport* report) noexcept {
  // The installation closes this instance's data sets: it works on a copy of
  // the folder.
  const std::array<char, kQenDirChars> dataFolder = tm_.QENDir;
  return qen::applyDataUpdate(dataFolder.data(), report, &tm_);
}

}  // namespace qen
