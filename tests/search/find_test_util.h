// Helpers of the free-text find and UDPRN lookup tests: the fixture folder,
// a data folder built once from the sample source, and reading a search's
// results as a caller does.
#ifndef QEN_TESTS_SEARCH_FIND_TEST_UTIL_H_
#define QEN_TESTS_SEARCH_FIND_TEST_UTIL_H_

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "databuild/data_build.h"
#include "qen/qen.h"
#include "search/json_value.h"

namespace qen::findtest {

namespace fs = std::filesystem;

using Result = std::tuple<std::string, int, int>;  // postcode, location record, address

inline const fs::path& SeedFolder() {
  static const fs::path p = fs::path(QEN_SHARED_DIR) / "conformance" / "seed1";
  return p;
}

// The sample source built into a temporary data folder, once per process;
// removed at exit. Empty when the build failed.
inline const std::string& SampleFolder() {
  struct Built {
    std::string folder;
    Built() {
      const fs::path base = fs::temp_directory_path() / ("qen_find_sample_" + std::to_string(::getpid()));
      fs::remove_all(base);
      try {
        build::BuildDataFolder({std::string(QEN_SOURCE_DIR) + "/sample", base.string(), {}});
        folder = base.string();
      } catch (...) {
        folder.clear();
      }
    }
    ~Built() {
      std::error_code ec;
      if (!folder.empty()) fs::remove_all(folder, ec);
    }
  };
  static const Built built;
  return built.folder;
}

// A fresh opening of the folder for the next calls.
inline void OpenFolder(const std::string& folder) {
  CloseDown();
  SetDataPath(folder.c_str());
}

inline std::string Trimmed(const char* p, std::size_t n) {
  std::string s(p, n);
  const std::size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
  return s;
}
template <std::size_t N>
std::string Trimmed(const char (&f)[N]) {
  return Trimmed(f, N);
}

inline PcLocRec BlankLoc() {
  PcLocRec r;
  std::memset(&r, ' ', sizeof r);
  std::memcpy(r.VLI, "1419", 4);
  return r;
}
inline PcAddrRec BlankAddr() {
  PcAddrRec a;
  std::memset(&a, ' ', sizeof a);
  std::memcpy(a.VLI, "0662", 4);
  return a;
}

// GetMatch until -6 (at most `maxCalls` calls), and for each location record
// its addresses with a non-zero verdict.
inline std::vector<Result> ReadResults(int maxCalls = 100000) {
  std::vector<Result> results;
  for (int n = 0; n < maxCalls; ++n) {
    PcLocRec loc = BlankLoc();
    const std::int32_t r = GetMatch(&loc, 0);
    if (r == QEN_ERR_SEARCH_COMPLETE) break;
    if (r == 0) continue;
    if (r < 0) {
      results.emplace_back("error", r, 0);
      break;
    }
    const std::string postcode = Trimmed(loc.Postcode);
    const int dps = std::atoi(Trimmed(loc.DeliveryPoints).c_str());
    for (int k = 1; k <= dps; ++k) {
      PcAddrRec addr = BlankAddr();
      const std::int32_t v = GetAddress(&addr, k);
      if (v < 0) results.emplace_back("error " + postcode, v, k);
      if (v > 0) results.emplace_back(postcode, r, k);
    }
  }
  return results;
}

// A free-text search: the InitiateSearch result, the results, and the
// first 16 characters of the line buffer afterwards.
struct FindRun {
  std::int32_t initiate = 0;
  std::vector<Result> results;
  std::string head;  // characters 1 to 16 of the buffer after the set-up
};

inline FindRun RunFind(const std::string& line, std::int32_t type = 0x4) {
  std::vector<char> buffer(1024, '\0');
  std::memcpy(buffer.data(), line.data(), std::min(line.size(), buffer.size() - 1));
  FindRun run;
  run.initiate = InitiateSearch(reinterpret_cast<PcSearchRec*>(buffer.data()), type);
  run.head.assign(buffer.data(), 16);
  run.results = ReadResults();
  return run;
}

inline std::set<Result> AsSet(const std::vector<Result>& v) { return {v.begin(), v.end()}; }

inline std::vector<jsontest::Value> ReadJsonArray(const fs::path& file, const char* member = nullptr) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = jsontest::Reader(text.str()).parse();
  if (!parsed) return {};
  if (member == nullptr)
    return parsed->kind == jsontest::Value::Kind::kArray ? parsed->array : std::vector<jsontest::Value>{};
  const jsontest::Value* v = parsed->find(member);
  return v && v->kind == jsontest::Value::Kind::kArray ? v->array : std::vector<jsontest::Value>{};
}

// The rows of a CSV file of the sample source (plain fields, no quotes).
inline std::vector<std::vector<std::string>> ReadSampleCsv(const std::string& name) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(std::string(QEN_SOURCE_DIR) + "/sample/" + name);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> row;
    std::stringstream s(line);
    std::string field;
    while (std::getline(s, field, ',')) row.push_back(field);
    if (!line.empty() && line.back() == ',') row.emplace_back();
    rows.push_back(row);
  }
  return rows;
}

}  // namespace qen::findtest

#endif  // QEN_TESTS_SEARCH_FIND_TEST_UTIL_H_
