// The process-wide default instance, on which the entry points of qen.h run.
// Only the interface edge (src/api, the binding's process-wide calls, tools
// and tests) reaches it; the modules get the state of their instance passed.
// It is defined below both top layers so that api and binding share it
// without including each other.
#ifndef QEN_ENGINE_DEFAULT_ENGINE_H_
#define QEN_ENGINE_DEFAULT_ENGINE_H_

#include <cstdint>
#include <string_view>

#include "engine/engine.h"

namespace qen {

// The default instance, created at first use and kept for the process.
Engine& defaultEngine();

// The default instance's data folder, and its choice (see Engine::setFolder).
std::string_view defaultDataFolder();
bool setDataFolder(std::string_view path);

// Engine::getChange on the default instance.
Status GetChange(char* oldPostcode, char* newPostcode);

}  // namespace qen

#endif  // QEN_ENGINE_DEFAULT_ENGINE_H_
