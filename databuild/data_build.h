// The data build: a source folder of CSV files in, a complete data folder out.
#ifndef QEN_DATABUILD_DATA_BUILD_H_
#define QEN_DATABUILD_DATA_BUILD_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qen::build {

struct BuildProgress {
  uint64_t sectorsDone = 0, sectorsTotal = 0;
  uint64_t addressesDone = 0, addressesTotal = 0;
};

struct BuildOptions {
  std::string sourceFolder;
  std::string dataFolder;
  // Called after every few sectors.
  std::function<void(const BuildProgress&)> progress;
};

struct BuildSummary {
  uint64_t sectors = 0, postcodes = 0, locationRecords = 0, addresses = 0;
  bool welsh = false;
  std::vector<std::pair<std::string, uint64_t>> files;  // name, size in bytes
  std::vector<std::string> warnings;  // texts shortened or skipped in the search index
};

// Reads the source and writes every data file into the data folder (created
// when missing). Throws BuildError, naming the offending row, for a source
// the data files cannot hold; the data folder is then left without the
// half-written files.
BuildSummary BuildDataFolder(const BuildOptions& options);

}  // namespace qen::build

#endif  // QEN_DATABUILD_DATA_BUILD_H_
