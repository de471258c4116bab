#include "engine/default_engine.h"

namespace qen {

Engine& defaultEngine() {
  // Never destroyed: calls made while the process exits still find it.
  static Engine* const engine = new Engine();
  return *engine;
}

std::string_view defaultDataFolder() { return defaultEngine().folder(); }

bool setDataFolder(std::string_view path) { return defaultEngine().setFolder(path); }

Status GetChange(char* oldPostcode, char* newPostcode) {
  return defaultEngine().getChange(oldPostcode, newPostcode);
}

}  // namespace qen
