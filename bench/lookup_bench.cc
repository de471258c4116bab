// Micro-benchmarks of the lookup path.
//
// At start-up a synthetic source of QEN_BENCH_POSTCODES postcodes (default
// 3,000) is generated and built into a data folder under the temporary
// folder (kept between runs; set QEN_BENCH_DATA to use another built data
// folder). The benchmarks then look postcodes up the way a caller does:
// GetPostcode for every location record and GetAddress for every address, in
// random and in sorted order; and read and expand one sector's blocks alone,
// the floor under any sector load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "api/default_engine.h"
#include "databuild/csv_reader.h"
#include "databuild/data_build.h"
#include "databuild/synthetic.h"
#include "qen/qen.h"
#include "runtime/block.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/index_file.h"
#include "runtime/preamble.h"

namespace fs = std::filesystem;

namespace {

struct BenchData {
  std::string folder;
  std::vector<std::string> randomPcs, sortedPcs;
  bool ok = false;
};

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// The postcodes of a source's postcodes.csv.
std::vector<std::string> SourcePostcodes(const std::string& source) {
  std::vector<std::string> all;
  qen::build::CsvReader r(source + "/postcodes.csv");
  const size_t c = r.RequireColumn("pcds");
  while (r.Next()) all.emplace_back(r.Field(c));
  return all;
}

const BenchData& Data() {
  static BenchData d = [] {
    BenchData b;
    const uint64_t postcodes = EnvNumber("QEN_BENCH_POSTCODES", 3000);
    const fs::path work = fs::temp_directory_path() / ("qen-bench-" + std::to_string(postcodes));
    const std::string source = (work / "source").string();
    b.folder = (work / "data").string();
    try {
      if (!fs::exists(fs::path(source) / "postcodes.csv")) {
        qen::build::SyntheticOptions o;
        o.seed = 1;
        o.postcodes = postcodes;
        qen::build::WriteSyntheticSource(source, o);
        fs::remove_all(b.folder);
      }
      if (const char* given = std::getenv("QEN_BENCH_DATA"); given && *given) {
        b.folder = given;
      } else if (!fs::exists(fs::path(b.folder) / "qenmar.orv")) {
        qen::build::BuildDataFolder({source, b.folder, {}});
      }
      const std::vector<std::string> all = SourcePostcodes(source);
      if (all.empty()) return b;
      std::mt19937_64 rng(7919);
      for (size_t i = 0; i < 4096; ++i) b.randomPcs.push_back(all[rng() % all.size()]);
      b.sortedPcs = b.randomPcs;
      std::sort(b.sortedPcs.begin(), b.sortedPcs.end());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qen_bench: cannot prepare the data folder: %s\n", e.what());
      return b;
    }
    SetDataPath(b.folder.c_str());
    b.ok = Startup() >= 0;
    if (!b.ok) std::fprintf(stderr, "qen_bench: cannot open %s\n", b.folder.c_str());
    return b;
  }();
  return d;
}

void Blank(void* p, size_t n, const char* vli) {
  std::memset(p, ' ', n);
  std::memcpy(p, vli, 4);
}

// Every location record and address of a postcode; returns the addresses.
int LookupAll(const std::string& pc) {
  PcLocRec r;
  Blank(&r, sizeof r, "1419");
  std::memcpy(r.Postcode, pc.data(), std::min(pc.size(), sizeof r.Postcode));
  const int n = GetPostcode(&r, 1);
  int addresses = 0;
  for (int rec = 1; rec <= n; ++rec) {
    if (rec > 1 && GetPostcode(&r, rec) < 0) break;
    char dp[4] = {r.DeliveryPoints[0], r.DeliveryPoints[1], r.DeliveryPoints[2], 0};
    const int points = std::atoi(dp);
    for (int a = 1; a <= points; ++a) {
      PcAddrRec ar;
      Blank(&ar, sizeof ar, "0662");
      if (GetAddress(&ar, a) < 0) break;
      benchmark::DoNotOptimize(ar);
      ++addresses;
    }
  }
  return addresses;
}

void RunLookups(benchmark::State& state, const std::vector<std::string>& pcs) {
  if (!Data().ok) {
    state.SkipWithError("no data folder");
    return;
  }
  size_t i = 0;
  int64_t addresses = 0;
  for (auto _ : state) {
    addresses += LookupAll(pcs[i]);
    if (++i == pcs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["addresses/lookup"] =
      benchmark::Counter(static_cast<double>(addresses) / static_cast<double>(state.iterations()));
}

void BM_LookupRandom(benchmark::State& state) { RunLookups(state, Data().randomPcs); }
void BM_LookupSorted(benchmark::State& state) { RunLookups(state, Data().sortedPcs); }

// Only the location record of each postcode (no addresses).
void BM_PostcodeOnlyRandom(benchmark::State& state) {
  if (!Data().ok) {
    state.SkipWithError("no data folder");
    return;
  }
  const auto& pcs = Data().randomPcs;
  size_t i = 0;
  for (auto _ : state) {
    PcLocRec r;
    Blank(&r, sizeof r, "1419");
    std::memcpy(r.Postcode, pcs[i].data(), std::min(pcs[i].size(), sizeof r.Postcode));
    benchmark::DoNotOptimize(GetPostcode(&r, 1));
    if (++i == pcs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// Reading and expanding every block of one sector, sector after sector.
void BM_SectorReadExpand(benchmark::State& state) {
  if (!Data().ok) {
    state.SkipWithError("no data folder");
    return;
  }
  qen::dsThread* dst = nullptr;
  int32_t zero = 0;
  if (qen::entryPointInit(qen::defaultEngine().memory(), zero, false, dst) != 0 || !dst || !dst->fdCurrent ||
      dst->fdCurrent->sirs.empty()) {
    state.SkipWithError("no sector index");
    return;
  }
  const auto& sirs = dst->fdCurrent->sirs;
  const int blocks = (dst->fdCurrent->ih.buildflag & 1) ? 5 : 4;
  qen::buffer b;
  size_t i = 0;
  for (auto _ : state) {
    qen::fileSeek(0, sirs[i].Loc, qen::kSeekStart, 0, *dst);
    for (int k = 0; k < blocks; ++k) {
      uint32_t size = 0;
      qen::getDataBuffNoSizeCheck(size, b, *dst);
    }
    benchmark::DoNotOptimize(b.data());
    if (++i == sirs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  // The next lookup must not trust the file position left here.
  CloseDown();
}

BENCHMARK(BM_LookupRandom);
BENCHMARK(BM_LookupSorted);
BENCHMARK(BM_PostcodeOnlyRandom);
BENCHMARK(BM_SectorReadExpand);

}  // namespace
