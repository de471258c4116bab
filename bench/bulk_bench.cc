// Bulk lookups (qen lookup --csv) against the engine's own lookup rate.
//
// The data folder is the one lookup_bench.cc prepares (QEN_BENCH_POSTCODES,
// or QEN_BENCH_DATA with QEN_BENCH_SOURCE). BM_BulkRowsCsv reads a CSV of
// random postcodes and writes every row with its result, as the command
// does; BM_BulkPostcodeOnly is the bare qen_get_postcode on an instance for
// the same postcodes, the rate the bulk rows should keep up with.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/bulk.h"
#include "app/data_folder.h"
#include "databuild/csv_reader.h"

namespace {

namespace fs = std::filesystem;

struct BulkData {
  qen::app::EngineHandle engine;
  std::vector<std::string> postcodes;  // random order
  std::string csv;                     // a header and one postcode a row
};

const BulkData& Data() {
  static BulkData d = [] {
    BulkData b;
    const char* postcodesEnv = std::getenv("QEN_BENCH_POSTCODES");
    const std::string postcodes = postcodesEnv && *postcodesEnv ? postcodesEnv : "3000";
    const fs::path work = fs::temp_directory_path() / ("qen-bench-" + postcodes);
    const char* dataEnv = std::getenv("QEN_BENCH_DATA");
    const char* sourceEnv = std::getenv("QEN_BENCH_SOURCE");
    const std::string folder = dataEnv && *dataEnv ? dataEnv : (work / "data").string();
    const std::string source = sourceEnv && *sourceEnv ? sourceEnv : (work / "source").string();
    if (!fs::exists(fs::path(source) / "postcodes.csv")) return b;  // lookup_bench.cc writes it
    qen::build::CsvReader r(source + "/postcodes.csv");
    const size_t c = r.RequireColumn("pcds");
    std::vector<std::string> all;
    while (r.Next()) all.emplace_back(r.Field(c));
    if (all.empty()) return b;
    std::mt19937_64 rng(104729);
    for (size_t i = 0; i < 4096; ++i) b.postcodes.push_back(all[rng() % all.size()]);
    b.csv = "postcode\n";
    for (const std::string& p : b.postcodes) b.csv += p + "\n";
    qen::app::Failure failure;
    b.engine = qen::app::OpenEngine(folder, failure);
    return b;
  }();
  return d;
}

void BM_BulkRowsCsv(benchmark::State& state) {
  const BulkData& d = Data();
  if (!d.engine) {
    state.SkipWithError("no data folder (run the lookup benchmarks first)");
    return;
  }
  std::size_t rows = 0;
  for (auto _ : state) {
    std::istringstream in(d.csv);
    std::ostringstream out;
    qen::app::Failure failure;
    const auto summary = qen::app::RunBulk(d.engine.get(), in, out, {}, {}, failure);
    rows += summary ? summary->rows : 0;
    benchmark::DoNotOptimize(out.str().size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(rows));
}

void BM_BulkPostcodeOnly(benchmark::State& state) {
  const BulkData& d = Data();
  if (!d.engine) {
    state.SkipWithError("no data folder (run the lookup benchmarks first)");
    return;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    PcLocRec r;
    std::memset(&r, ' ', sizeof r);
    std::memcpy(r.VLI, "1419", 4);
    std::memcpy(r.Postcode, d.postcodes[i].data(), std::min(d.postcodes[i].size(), sizeof r.Postcode));
    benchmark::DoNotOptimize(qen_get_postcode(d.engine.get(), &r, 1));
    if (++i == d.postcodes.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_BulkRowsCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkPostcodeOnly);
