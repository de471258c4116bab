// Update packages: the file that the engine installs as "update.tmp" in a
// data folder (layout: runtime/update_format.h). A package carries the
// release number it installs and any number of data files, each split into
// chunks that are compressed one by one in zlib format.
#ifndef QEN_DATABUILD_UPDATE_PACKAGE_H_
#define QEN_DATABUILD_UPDATE_PACKAGE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace qen::build {

struct PackageOptions {
  std::int32_t release = 1;          // newVersion: the release the package installs
  std::uint32_t chunkBytes = 65536;  // uncompressed bytes per chunk (the last may be shorter)
  std::int32_t fileVer = 1;          // header fields, not used by the engine
  std::int32_t major = 0;
  std::int32_t minor = 0;
};

// One file to carry in a package.
struct PackageFile {
  std::string name;  // plain file name in the data folder
  std::vector<std::uint8_t> content;
};

struct PackedFile {
  std::string name;
  std::uint64_t size = 0;    // uncompressed bytes
  std::uint32_t chunks = 0;  // non-empty chunks
};

struct PackageSummary {
  std::int32_t release = 0;
  std::vector<PackedFile> files;  // in package order
  std::uint64_t packageBytes = 0;
};

// The bytes of a package holding `files` in the given order. Throws
// BuildError for a file name the engine would refuse, a chunk size of 0 or
// more files than one installation takes.
std::vector<std::uint8_t> EncodeUpdatePackage(const std::vector<PackageFile>& files,
                                              const PackageOptions& options,
                                              PackageSummary* summary = nullptr);

// The data files of a folder, sorted by name: every regular file but the
// release file, an update package and the installer's own files. Throws
// BuildError when the folder cannot be listed or holds a file whose name a
// package cannot carry.
std::vector<std::string> PackageableFiles(const std::string& dataFolder);

// Writes the package of every data file of `dataFolder` (PackageableFiles) to
// `packagePath`, reading each file chunk by chunk. The package is written
// under a temporary name beside packagePath and renamed when complete.
// Throws BuildError.
PackageSummary WriteUpdatePackage(const std::string& dataFolder, const std::string& packagePath,
                                  const PackageOptions& options);

}  // namespace qen::build

#endif  // QEN_DATABUILD_UPDATE_PACKAGE_H_
