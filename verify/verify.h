// Checking a data folder end to end: every file's header against its
// length, every sector's blocks read and decoded (every location record and
// address), every index entry inside its region, the UDPRN and grid tables
// consistent with the sector index, and, when the folder has one, every file
// against its manifest ("qenmanifest.txt": size and CRC-32).
//
// The checks use the engine's own readers on a data set opened for the
// purpose; the process-wide engine state is not touched.
#ifndef QEN_VERIFY_VERIFY_H_
#define QEN_VERIFY_VERIFY_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qen::verify {

// One thing found wrong: the file and what is wrong with it.
struct Problem {
  std::string file;
  std::string what;
};

struct Report {
  std::string folder;
  std::vector<std::string> files;  // the data files found, as spelt in the folder
  std::uint64_t sectors = 0;       // sectors read and decoded (Welsh companion included)
  std::uint64_t postcodes = 0;     // location records decoded
  std::uint64_t addresses = 0;     // addresses decoded
  bool manifestChecked = false;    // the folder has a manifest and it was read
  std::vector<Problem> problems;   // damage; empty when the folder is sound
  std::vector<std::string> notes;  // remarks that are not damage

  bool sound() const { return problems.empty(); }
};

// Called now and then with the sectors checked so far and their total.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Checks the data folder `folder`. Never throws.
Report VerifyDataFolder(const std::string& folder, const Progress& progress = {});

}  // namespace qen::verify

#endif  // QEN_VERIFY_VERIFY_H_
