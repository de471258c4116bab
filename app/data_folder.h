// Opening an engine on a data folder, with a message that names what is
// wrong when it cannot be opened: no such folder, a folder without the main
// data files (named), a file that cannot be read (named).
#ifndef QEN_APP_DATA_FOLDER_H_
#define QEN_APP_DATA_FOLDER_H_

#include <memory>
#include <optional>
#include <string>

#include "app/outcome.h"
#include "qen/engine.h"

namespace qen::app {

struct EngineCloser {
  void operator()(qen_engine* engine) const noexcept { qen_close(engine); }
};
using EngineHandle = std::unique_ptr<qen_engine, EngineCloser>;

// The data folder to use: the given one, else $QEN_DATA when set and not
// empty, else the current folder.
std::string ResolveDataFolder(const std::string& given);

// What keeps the folder from being used as a data folder, or none.
std::optional<Failure> CheckDataFolder(const std::string& folder);

// Opens an engine on the folder; on failure the handle is empty and failure
// says why.
EngineHandle OpenEngine(const std::string& folder, Failure& failure);

}  // namespace qen::app

#endif  // QEN_APP_DATA_FOLDER_H_
