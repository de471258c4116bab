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
  // A folder of code-and-name CSV files (those of the ONS Postcode
  // Directory) naming the codes of postcodes.csv; empty: none.
  std::string namesFolder = {};
  // Rows that cannot be stored are written to this CSV file (file, line,
  // reason, row) and left out; empty: the first such row stops the build.
  std::string rejectsFile = {};
};

// What became of the data rows of one source file.
struct SourceFileRows {
  std::string file;       // as named in the source folder ("addresses.csv")
  uint64_t read = 0;      // data rows
  uint64_t written = 0;   // rows stored (postcodes.csv: the postcodes written)
  uint64_t folded = 0;    // rows with letters folded to the stored alphabet
  uint64_t rejected = 0;  // rows that could not be stored
  uint64_t leftOut = 0;   // rows not meant for the data: terminated postcodes
                          // (doterm), postcodes without addresses, postcode
                          // rows whose postcode is not one
};

struct BuildSummary {
  uint64_t sectors = 0, postcodes = 0, locationRecords = 0, addresses = 0;
  bool welsh = false;
  std::vector<std::pair<std::string, uint64_t>> files;  // name, size in bytes
  std::vector<std::string> warnings;                    // texts shortened or skipped in the search index
  std::vector<SourceFileRows> rows;                     // addresses.csv, postcodes.csv, welsh/addresses.csv
  uint64_t rowsRead = 0, rowsWritten = 0, rowsFolded = 0, rowsRejected = 0;  // over `rows`
  uint64_t names = 0;            // codes named by the names folder
  uint64_t namesFolded = 0;      // of them, names with letters folded
  bool censusFromCodes = false;  // the census table was made from the codes found
};

// Reads the source and writes every data file into the data folder (created
// when missing). Throws BuildError, naming the offending row, for a source
// the data files cannot hold (unless a rejects file takes the row); the
// data folder is then left without the half-written files.
BuildSummary BuildDataFolder(const BuildOptions& options);

}  // namespace qen::build

#endif  // QEN_DATABUILD_DATA_BUILD_H_
