/*
 * Checksums each named file of a data folder, turns the entries into the manifest text and puts it
 * in place by writing a ".part" file and renaming it. The checksums come first, so an unreadable
 * file throws BuildError before anything is written, and an older manifest stays until the rename.
 */
#include "databuild/manifest_writer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "databuild/build_report.h"
#include "runtime/manifest_format.h"

namespace qen::build {

namespace fs = std::filesystem;

std::vector<ManifestEntry> WriteManifest(const std::string& dataFolder,
                                         const std::vector<std::string>& names) {
  // Sorting a copy leaves the caller's list alone; a name given twice yields two entries.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  std::vector<ManifestEntry> entries;
  for (const std::string& name : sorted) {
    ManifestEntry e;
    e.name = name;
    const std::string path = (fs::path(dataFolder) / name).string();
    if (!checksumFile(path, e.size, e.crc)) throw BuildError("manifest: cannot read " + path);
    entries.push_back(std::move(e));
  }
  const std::string text = formatManifest(entries);
  const fs::path target = fs::path(dataFolder) / std::string(manifest_format::kFileName);
  const fs::path temp = target.string() + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing pushes out the buffered bytes, so the test below also catches errors that appear
    // only then.
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(temp, ec);
      throw BuildError("manifest: cannot write " + temp.string());
    }
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw BuildError("manifest: cannot write " + target.string() + ": " + ec.message());
  }
  return entries;
}

}  // namespace qen::build
