/*
 * Builds and destroys the global memory and sets the data folder, checking the whole path before a
 * byte of the old one is overwritten.
 */
#include "runtime/engine_state.h"

#include <cstring>

#include "runtime/dataset.h"

namespace qen {

// Defined here because deleting the entries of dsList needs the complete `dataset`.
globalMemory::globalMemory() = default;
globalMemory::~globalMemory() = default;

bool setDataFolder(threadMemory& tm, std::string_view path) {
  if (path.empty()) return false;
  const bool addSlash = path.back() != '/';
  const std::size_t total = path.size() + (addSlash ? 1 : 0);
  if (total >= kQenDirChars) return false;
  // A zero byte inside the path would end it early, as folder() reads QENDir as a C string.
  if (std::memchr(path.data(), 0, path.size())) return false;
  char* dir = tm.QENDir.data();
  std::memcpy(dir, path.data(), path.size());
  if (addSlash) dir[path.size()] = '/';
  dir[total] = 0;
  return true;
}

}  // namespace qen
