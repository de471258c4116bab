// An engine instance: its folder, opening and closing its data sets, and
// the data updates of its folder. The operations are in lookup_ops.cc,
// search_ops.cc and aux_ops.cc.
#include "engine/engine.h"

#include <array>
#include <cstring>
#include <string>

#include "engine/dataset_modules.h"
#include "engine/engine_dataset.h"
#include "engine/preamble.h"
#include "qen/qen.h"
#include "runtime/dataset.h"
#include "runtime/engine_state.h"

namespace qen {

Engine::Engine() = default;

Engine::~Engine() { closeDatasets(); }

bool Engine::setFolder(std::string_view path) { return setDataFolder(tm_, path); }

Status Engine::preamble(std::int32_t& recNo, EngineDataset*& dst, bool isOperation) {
  return entryPointInit(tm_, recNo, isOperation, dst);
}

Status Engine::open() {
  std::int32_t recNo = 0;
  EngineDataset* dst = nullptr;
  return preamble(recNo, dst, false);
}

Status Engine::openFolder(const char* path) {
  if (path == nullptr || !setFolder(std::string_view(path, strnlen(path, kQenDirChars)))) {
    return Status::unopenable("the data folder is refused");
  }
  return open();
}

void Engine::closeDatasets() noexcept { qen::closeDatasets(tm_); }

std::int32_t Engine::needDataUpdate(std::int32_t newVersion, std::int32_t rollBack) noexcept {
  return qen::needDataUpdate(folder(), newVersion, rollBack, &tm_);
}

Result Engine::applyDataUpdate(UpdateReport* report) noexcept {
  // The installation closes this instance's data sets: it works on a copy of
  // the folder.
  const std::array<char, kQenDirChars> dataFolder = tm_.QENDir;
  return qen::applyDataUpdate(dataFolder.data(), report, &tm_);
}

}  // namespace qen
