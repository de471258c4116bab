// The names of the codes of the postcode directory, read from the code-and-
// name CSV files that come with it (a folder given to the build with
// --names). Each file has a code column whose name ends in "CD" and a name
// column whose name ends in "NM" ("WD24CD,WD24NM"); a file without them has
// its codes in the first column and its names in the second.
#ifndef QEN_DATABUILD_NAME_TABLE_H_
#define QEN_DATABUILD_NAME_TABLE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qen::build {

class NameTable {
 public:
  NameTable() = default;
  // Reads every .csv file of the folder (not of its subfolders). Throws BuildError
  // when the folder cannot be read or a file has no header row.
  explicit NameTable(const std::string& folder);

  // The name (in capitals, letters folded as the data files store them, any
  // other character they cannot store made a space) of a code. A 9-character statistical code is unique across the files; any
  // other code ("A1", an urban/rural indicator) is looked up among the files
  // whose code column starts with `kind` ("RU11IND" for kind "RU").
  // Empty when no file names it.
  std::string_view Find(std::string_view code, std::string_view kind) const;

  bool empty() const { return gss_.empty() && other_.empty(); }
  std::size_t size() const { return gss_.size() + other_.size(); }
  std::size_t files() const { return files_; }
  // Names in which letters were folded.
  uint64_t folded() const { return folded_; }

 private:
  void ReadFile(const std::string& path);

  std::unordered_map<std::string, std::string> gss_;    // code -> name
  std::unordered_map<std::string, std::string> other_;  // kind + "|" + code -> name
  std::size_t files_ = 0;
  uint64_t folded_ = 0;
};

}  // namespace qen::build

#endif  // QEN_DATABUILD_NAME_TABLE_H_
