/*
 * Holds the process-wide state and the function that replaces the data folder, checking the path
 * before touching QENDir.
 */
#include "runtime/engine_state.h"

#include <cstring>

#include "runtime/dataset.h"

namespace qen {

// Defined here because destroying dsList needs dataset complete.
globalMemory::globalMemory() = default;
globalMemory::~globalMemory() = default;

globalMemory gMem;
threadMemory* tMem = nullptr;
std::int32_t progress = 0;

char QENDir[kQenDirChars] = "/mnt/sdcard/qendata/";

bool setDataFolder(std::string_view path) {
  if (path.empty()) return false;
  const bool addSlash = path.back() != '/';
  const std::size_t total = path.size() + (addSlash ? 1 : 0);
  if (total >= kQenDirChars) return false;
  // A zero byte inside would cut the stored folder short.
  if (std::memchr(path.data(), 0, path.size())) return false;
  std::memcpy(QENDir, path.data(), path.size());
  if (addSlash) QENDir[path.size()] = '/';
  QENDir[total] = 0;
  return true;
}

}  // namespace qen
