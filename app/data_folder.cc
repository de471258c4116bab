/*
 * Chooses the data folder and opens the engine on it, turning what can go wrong into a named
 * failure. OpenEngine calls CheckDataFolder first, which tests the folder, then the presence of
 * the main files, then whether each known file found can be opened. Only when that passes is
 * qen_open tried, so its failures point to the contents of the files.
 */
#include "app/data_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "qen/qen.h"

namespace qen::app {
namespace {

namespace fs = std::filesystem;

// The files without which no lookup can be answered.
constexpr std::string_view kMainFiles[] = {"qenmar.orv", "qenmari.orv"};
// Every file the engine may open.
constexpr std::string_view kDataFiles[] = {"qenmar.orv",   "qenmari.orv",  "qenmaro.orv", "qenudprn.orv",
                                           "grids1m.orv",  "soa.orv",      "changes.orv", "wqenmar.orv",
                                           "wqenmari.orv", "wqenmaro.orv", "udprn.orv"};

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal takes the length of a and would
  // read past the end of a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

Failure Fail(std::string name, std::string message) {
  return Failure{QEN_ERR_OPEN, std::move(name), std::move(message)};
}

}  // namespace

std::string ResolveDataFolder(const std::string& given) {
  if (!given.empty()) return given;
  const char* env = std::getenv("QEN_DATA");
  // A variable that is set but empty counts as unset, and the current folder is used.
  return env != nullptr && *env != '\0' ? env : ".";
}

std::optional<Failure> CheckDataFolder(const std::string& folder) {
  std::error_code ec;
  const fs::file_status st = fs::status(folder, ec);
  if (ec || !fs::exists(st)) return Fail("no_data_folder", "the data folder " + folder + " does not exist");
  if (!fs::is_directory(st)) return Fail("no_data_folder", "the data folder " + folder + " is not a folder");

  // The folder's files by their names as the engine finds them (in any case).
  std::vector<std::pair<std::string, fs::path>> found;
  fs::directory_iterator it(folder, ec);
  if (ec) return Fail("file_unreadable", "the data folder " + folder + " cannot be listed: " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // The listed name is stored beside the real path: a file QENMAR.ORV is found as qenmar.orv,
    // while messages and open calls use its name on disk.
    for (std::string_view known : kDataFiles)
      if (SameNameIgnoringCase(name, known)) found.emplace_back(std::string(known), it->path());
  }
  std::string missing;
  // All missing main files are gathered into one message. The hint to build the data is added only
  // when the folder holds none of the known files.
  for (std::string_view main : kMainFiles) {
    const bool present =
        std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.first == main; });
    if (!present) missing += (missing.empty() ? "" : ", ") + std::string(main);
  }
  if (!missing.empty()) {
    const bool none = found.empty();
    return Fail(
        "data_files_missing",
        "the data folder " + folder + " has no " + missing +
            (none ? " (it holds no data files: build one with `qen build SOURCE_DIR " + folder + "`)" : ""));
  }
  for (const auto& [name, path] : found) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
      // Saved at once, because building the message may call functions that change errno.
      const int err = errno;
      return Fail("file_unreadable",
                  "the data file " + path.string() + " cannot be read: " + std::strerror(err));
    }
    ::close(fd);
    // Opening a folder read-only succeeds on POSIX systems, so the open above does not catch a
    // folder that bears the name of a data file.
    if (fs::is_directory(path, ec))
      return Fail("file_unreadable", "the data file " + path.string() + " is a folder");
  }
  return std::nullopt;
}

EngineHandle OpenEngine(const std::string& folder, Failure& failure) {
  if (auto problem = CheckDataFolder(folder)) {
    failure = std::move(*problem);
    return nullptr;
  }
  std::int32_t status = 0;
  EngineHandle engine(qen_open(folder.c_str(), &status));
  if (!engine) {
    // A negative status from the engine is kept as the code; otherwise QEN_ERR_OPEN takes its
    // place, so a failure does not carry a success code.
    failure =
        Failure{status < 0 ? status : QEN_ERR_OPEN, status == QEN_ERR_READ ? "read_error" : "open_failed",
                "the data files in " + folder +
                    " could not be opened: they are damaged, cut short or of another format"};
  }
  return engine;
}

}  // namespace qen::app
