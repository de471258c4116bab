// Micro-benchmarks of the lookup path.
//
// At start-up a synthetic source of QEN_BENCH_POSTCODES postcodes (default
// 3,000) is generated and built into a data folder under the temporary
// folder (kept between runs; set QEN_BENCH_DATA to use another built data
// folder, and QEN_BENCH_SOURCE for the source it was built from, whose
// postcodes are then looked up; QEN_BENCH_LOOKUPS sets how many different
// postcodes, default 4,096). The benchmarks then look postcodes up the way a
// caller does: GetPostcode for every location record and GetAddress for
// every address, in random and in sorted order; LookupUdprn; and read and
// expand one sector's blocks alone, the floor under any sector load. Each lookup benchmark reports the bytes
// the engine read per lookup (its own count) and the bytes the process read
// from the system per lookup (/proc/self/io).
//
// With --threads N the benchmarks are not run; instead random lookups (as
// BM_LookupRandom) run on 1, 2, 4, ... and N threads at once, each thread with
// its own engine instance, and the lookups per second of each setting are
// printed with their ratio to the one-thread rate. --seconds S sets the time
// of each setting (default 3). It measures the country-sized data of
// scripts/country-bench.sh when that is in its default folder
// (/tmp/qen-country); QEN_BENCH_DATA with QEN_BENCH_SOURCE (the source the
// folder was built from, for its postcodes) names another data folder.
//
// With --cold N the benchmarks are not run either: the data folder's files
// are dropped from the page cache (the folder must be one the bench may do
// that to: never a shared one others measure on), and the first N random
// lookups of a fresh opening are timed, once as the engine reads and once
// with the main, SOA and UDPRN files advised as read at random.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "databuild/csv_reader.h"
#include "databuild/data_build.h"
#include "databuild/synthetic.h"
#include "engine/dataset_modules.h"
#include "engine/default_engine.h"
#include "engine/engine_dataset.h"
#include "qen/engine.h"
#include "qen/qen.h"
#include "runtime/block.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/index_file.h"
#include "runtime/record_copy.h"

namespace fs = std::filesystem;

namespace {

struct BenchData {
  std::string folder;
  std::vector<std::string> randomPcs, sortedPcs;
  std::vector<std::string> allPcs;  // every postcode of the source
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
    const char* givenSource = std::getenv("QEN_BENCH_SOURCE");
    const bool ownSource = !(givenSource && *givenSource);
    const std::string source = ownSource ? (work / "source").string() : std::string(givenSource);
    b.folder = (work / "data").string();
    try {
      if (ownSource && !fs::exists(fs::path(source) / "postcodes.csv")) {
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
      const uint64_t lookups = std::max<uint64_t>(1, EnvNumber("QEN_BENCH_LOOKUPS", 4096));
      for (size_t i = 0; i < lookups; ++i) b.randomPcs.push_back(all[rng() % all.size()]);
      b.sortedPcs = b.randomPcs;
      std::sort(b.sortedPcs.begin(), b.sortedPcs.end());
      b.allPcs = all;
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
// `getPostcode` and `getAddress` are the entry points or an instance's.
template <class GetPc, class GetAddr>
int LookupAllWith(const std::string& pc, GetPc getPostcode, GetAddr getAddress) {
  PcLocRec r;
  Blank(&r, sizeof r, "1419");
  std::memcpy(r.Postcode, pc.data(), std::min(pc.size(), sizeof r.Postcode));
  const int n = getPostcode(&r, 1);
  int addresses = 0;
  for (int rec = 1; rec <= n; ++rec) {
    if (rec > 1 && getPostcode(&r, rec) < 0) break;
    char dp[4] = {r.DeliveryPoints[0], r.DeliveryPoints[1], r.DeliveryPoints[2], 0};
    const int points = std::atoi(dp);
    for (int a = 1; a <= points; ++a) {
      PcAddrRec ar;
      Blank(&ar, sizeof ar, "0662");
      if (getAddress(&ar, a) < 0) break;
      benchmark::DoNotOptimize(ar);
      ++addresses;
    }
  }
  return addresses;
}

int LookupAll(const std::string& pc) { return LookupAllWith(pc, GetPostcode, GetAddress); }

int LookupAllOn(qen_engine* e, const std::string& pc) {
  return LookupAllWith(
      pc, [e](PcLocRec* r, int32_t n) { return qen_get_postcode(e, r, n); },
      [e](PcAddrRec* a, int32_t n) { return qen_get_address(e, a, n); });
}

// A count of /proc/self/io, 0 when unknown: "rchar:" the bytes the process
// has read through system calls, "read_bytes:" those fetched from storage.
uint64_t ProcessIo(const char* which) {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == which) return value;
  return 0;
}

uint64_t SystemBytesRead() { return ProcessIo("rchar:"); }

// Bytes the default instance's opened data set has read, 0 when none.
uint64_t EngineBytesRead() {
  const qen::EngineDataset* dst = qen::currentDataset(qen::defaultEngine().memory());
  return dst ? qen::fileBytesRead(*dst) : 0;
}

// Read calls the process has made.
uint64_t SystemReads() { return ProcessIo("syscr:"); }

// Adds the bytes read per item since `engine` and `system` were taken, and
// the read calls per item since `reads` was.
void CountBytes(benchmark::State& state, uint64_t engine, uint64_t system, uint64_t reads) {
  const auto per = [&](uint64_t bytes) {
    return benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
  };
  state.counters["bytes/lookup"] = per(EngineBytesRead() - engine);
  state.counters["sys bytes/lookup"] = per(SystemBytesRead() - system);
  state.counters["reads/lookup"] = per(SystemReads() - reads);
}

void RunLookups(benchmark::State& state, const std::vector<std::string>& pcs) {
  if (!Data().ok) {
    state.SkipWithError("no data folder");
    return;
  }
  size_t i = 0;
  int64_t addresses = 0;
  LookupAll(pcs[0]);  // the data set is open before counting
  const uint64_t engine = EngineBytesRead(), system = SystemBytesRead(), reads = SystemReads();
  for (auto _ : state) {
    addresses += LookupAll(pcs[i]);
    if (++i == pcs.size()) i = 0;
  }
  CountBytes(state, engine, system, reads);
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
  LookupAll(pcs[0]);
  const uint64_t engine = EngineBytesRead(), system = SystemBytesRead(), reads = SystemReads();
  for (auto _ : state) {
    PcLocRec r;
    Blank(&r, sizeof r, "1419");
    std::memcpy(r.Postcode, pcs[i].data(), std::min(pcs[i].size(), sizeof r.Postcode));
    benchmark::DoNotOptimize(GetPostcode(&r, 1));
    if (++i == pcs.size()) i = 0;
  }
  CountBytes(state, engine, system, reads);
  state.SetItemsProcessed(state.iterations());
}

// UDPRN lookups: the UDPRN of one address of each random postcode (taken
// from the engine's own answers), looked up in that order.
void BM_UdprnRandom(benchmark::State& state) {
  if (!Data().ok) {
    state.SkipWithError("no data folder");
    return;
  }
  static const std::vector<std::string> udprns = [] {
    std::vector<std::string> out;
    std::mt19937_64 rng(104729);
    for (const auto& pc : Data().randomPcs) {
      PcLocRec r;
      Blank(&r, sizeof r, "1419");
      std::memcpy(r.Postcode, pc.data(), std::min(pc.size(), sizeof r.Postcode));
      if (GetPostcode(&r, 1) < 1) continue;
      char dp[4] = {r.DeliveryPoints[0], r.DeliveryPoints[1], r.DeliveryPoints[2], 0};
      const int points = std::atoi(dp);
      if (points < 1) continue;
      PcAddrRec ar;
      Blank(&ar, sizeof ar, "0662");
      if (GetAddress(&ar, 1 + static_cast<int>(rng() % static_cast<uint64_t>(points))) < 0) continue;
      out.emplace_back(ar.Udprn, sizeof ar.Udprn);
    }
    return out;
  }();
  if (udprns.empty()) {
    state.SkipWithError("no UDPRNs");
    return;
  }
  size_t i = 0;
  const uint64_t engine = EngineBytesRead(), system = SystemBytesRead(), reads = SystemReads();
  for (auto _ : state) {
    PcLocRec r;
    PcAddrRec a;
    Blank(&r, sizeof r, "1419");
    Blank(&a, sizeof a, "0662");
    benchmark::DoNotOptimize(LookupUdprn(&r, &a, udprns[i].c_str()));
    if (++i == udprns.size()) i = 0;
  }
  CountBytes(state, engine, system, reads);
  state.SetItemsProcessed(state.iterations());
}

// The default instance's opened data set, none (the benchmark skipped) when
// it has no sectors.
qen::EngineDataset* SectorDataSet(benchmark::State& state) {
  if (!Data().ok) {
    state.SkipWithError("no data folder");
    return nullptr;
  }
  qen::EngineDataset* dst = nullptr;
  int32_t zero = 0;
  if (!qen::defaultEngine().preamble(zero, dst, false) || !dst || !dst->fdCurrent ||
      dst->fdCurrent->sirs.empty()) {
    state.SkipWithError("no sector index");
    return nullptr;
  }
  return dst;
}

// Reading and expanding every block of one sector, sector after sector.
void BM_SectorReadExpand(benchmark::State& state) {
  qen::EngineDataset* dst = SectorDataSet(state);
  if (!dst) return;
  const auto& sirs = dst->fdCurrent->sirs;
  const int blocks = (dst->fdCurrent->ih.buildflag & 1) ? 5 : 4;
  qen::buffer b;
  size_t i = 0;
  for (auto _ : state) {
    if (!qen::fileSeek(0, sirs[i].Loc, qen::kSeekStart, 0, *dst)) {
      state.SkipWithError("cannot seek");
      break;
    }
    for (int k = 0; k < blocks; ++k) {
      uint32_t size = 0;
      if (!qen::getDataBuffNoSizeCheck(size, b, *dst)) break;
    }
    benchmark::DoNotOptimize(b.data());
    if (++i == sirs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  // The next lookup must not trust the file position left here.
  CloseDown();
}

// Reading one sector's blocks as a lookup does (positioned reads of the
// bytes they span) and expanding them, sector after sector.
void BM_SectorHeldExpand(benchmark::State& state) {
  qen::EngineDataset* dst = SectorDataSet(state);
  if (!dst) return;
  const auto& sirs = dst->fdCurrent->sirs;
  const int blocks = (dst->fdCurrent->ih.buildflag & 1) ? 5 : 4;
  qen::HeldBlocks held;
  qen::buffer b;
  size_t i = 0;
  for (auto _ : state) {
    const size_t span =
        i + 1 < sirs.size() && sirs[i + 1].Loc > sirs[i].Loc ? sirs[i + 1].Loc - sirs[i].Loc : 0;
    if (!qen::holdBlocks(held, qen::kMainSlot, sirs[i].Loc, span, 0, *dst)) {
      state.SkipWithError("no memory");
      break;
    }
    std::int64_t at = sirs[i].Loc;
    for (int k = 0; k < blocks; ++k) {
      uint32_t size = 0;
      if (!qen::takeBlock(held, at, false, size, b, *dst)) break;
      at += 4 + static_cast<std::int64_t>(size);
    }
    benchmark::DoNotOptimize(b.data());
    if (++i == sirs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LookupRandom);
BENCHMARK(BM_LookupSorted);
BENCHMARK(BM_PostcodeOnlyRandom);
BENCHMARK(BM_UdprnRandom);
BENCHMARK(BM_SectorReadExpand);
BENCHMARK(BM_SectorHeldExpand);

// ---- The first lookups from a cold page cache (--cold N) ------------------------

// Drops the files of `folder` from the page cache.
void DropFromCache(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const int fd = ::open(entry.path().c_str(), O_RDONLY);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// Times the first `n` random lookups after the folder is dropped from the
// cache and opened afresh (`advise`: its main, SOA and UDPRN files advised
// as read at random).
int RunCold(size_t n, bool advise) {
  const BenchData& d = Data();
  if (!d.ok || d.randomPcs.empty()) return 1;
  CloseDown();
  DropFromCache(d.folder);
  SetDataPath(d.folder.c_str());
  const auto start = std::chrono::steady_clock::now();
  if (Startup() < 0) return 1;
  LookupAll(d.randomPcs[0]);
  qen::EngineDataset* dst = qen::currentDataset(qen::defaultEngine().memory());
  if (!dst) return 1;
  if (advise)
    for (const int slot : {qen::kMainSlot, qen::kSoaSlot, qen::kUdprnSlot})
      if (qen::fileIsOpen(slot, 0, *dst)) qen::fileAdviseRandom(slot, 0, *dst);
  const uint64_t engine = qen::fileBytesRead(*dst), system = SystemBytesRead();
  const uint64_t storage = ProcessIo("read_bytes:");
  std::mt19937_64 rng(4242);
  std::vector<std::string> pcs(n);
  for (std::string& pc : pcs) pc = d.allPcs[rng() % d.allPcs.size()];
  for (const std::string& pc : pcs) LookupAll(pc);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto perLookup = [n](uint64_t bytes) { return static_cast<double>(bytes) / static_cast<double>(n); };
  std::printf(
      "%-22s %8zu lookups %9.3f s %10.0f lookups/s %10.0f bytes/lookup %10.0f sys bytes/lookup %10.0f "
      "storage bytes/lookup\n",
      advise ? "cold, advised random" : "cold", n, seconds, static_cast<double>(n) / seconds,
      perLookup(qen::fileBytesRead(*dst) - engine), perLookup(SystemBytesRead() - system),
      perLookup(ProcessIo("read_bytes:") - storage));
  std::fflush(stdout);
  return 0;
}

// ---- Scaling over threads (--threads N) ----------------------------------------

// CPU time of the calling thread, in seconds.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Rate {
  double perSecond = -1;     // lookups per second of wall time, all threads
  double perCpuSecond = -1;  // lookups per second of CPU time used, per thread
};

// Random lookups per second with `threads` threads, each with its own
// instance and its own random order of the postcodes. The rate per CPU second
// tells contention inside the engine (it stays flat without any) from a
// machine that has fewer free cores than threads.
Rate LookupsPerSecond(int threads, double seconds) {
  const BenchData& d = Data();
  std::vector<qen_engine*> engines;
  for (int t = 0; t < threads; ++t) {
    int32_t status = 0;
    qen_engine* e = qen_open(d.folder.c_str(), &status);
    if (!e) {
      std::fprintf(stderr, "qen_bench: cannot open %s (%d)\n", d.folder.c_str(), status);
      for (qen_engine* o : engines) qen_close(o);
      return {};
    }
    engines.push_back(e);
  }
  std::atomic<bool> go = false, stop = false;
  std::vector<std::uint64_t> counts(static_cast<std::size_t>(threads), 0);
  std::vector<double> cpu(static_cast<std::size_t>(threads), 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::vector<std::string> order = d.randomPcs;
      std::shuffle(order.begin(), order.end(), std::mt19937_64(1000 + static_cast<unsigned>(t)));
      qen_engine* e = engines[static_cast<std::size_t>(t)];
      for (const std::string& pc : order) LookupAllOn(e, pc);  // warm up
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      std::uint64_t n = 0;
      const double cpuStart = ThreadCpuSeconds();
      for (std::size_t i = 0; !stop.load(std::memory_order_relaxed); i = (i + 1) % order.size()) {
        LookupAllOn(e, order[i]);
        ++n;
      }
      cpu[static_cast<std::size_t>(t)] = ThreadCpuSeconds() - cpuStart;
      counts[static_cast<std::size_t>(t)] = n;
    });
  }
  // Every thread warms up before the clock starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(200 + 50 * threads));
  const auto start = std::chrono::steady_clock::now();
  go.store(true, std::memory_order_release);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop.store(true);
  for (std::thread& th : pool) th.join();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (qen_engine* e : engines) qen_close(e);
  std::uint64_t total = 0;
  double cpuTotal = 0;
  for (std::size_t t = 0; t < counts.size(); ++t) {
    total += counts[t];
    cpuTotal += cpu[t];
  }
  return {static_cast<double>(total) / elapsed, cpuTotal > 0 ? static_cast<double>(total) / cpuTotal : 0};
}

int RunScaling(int maxThreads, double seconds) {
  const BenchData& d = Data();
  if (!d.ok || d.randomPcs.empty()) return 1;
  std::vector<int> settings;
  for (int n = 1; n < maxThreads; n *= 2) settings.push_back(n);
  settings.push_back(maxThreads);
  std::printf("data folder %s, %u cores, %.1f s per setting\n", d.folder.c_str(),
              std::thread::hardware_concurrency(), seconds);
  std::printf("%8s %12s %12s %9s %8s %14s\n", "threads", "lookups/s", "per thread", "scaling", "/N",
              "per CPU s");
  double one = 0;
  for (int n : settings) {
    const Rate rate = LookupsPerSecond(n, seconds);
    if (rate.perSecond < 0) return 1;
    if (n == 1) one = rate.perSecond;
    const double scaling = one > 0 ? rate.perSecond / one : 0;
    std::printf("%8d %12.0f %12.0f %8.2fx %8.2f %14.0f\n", n, rate.perSecond, rate.perSecond / n, scaling,
                scaling / n, rate.perCpuSecond);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 0;
  size_t cold = 0;
  double seconds = 3;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--threads" || a == "--seconds" || a == "--cold") && i + 1 < argc) {
      if (a == "--threads") threads = std::atoi(argv[++i]);
      else if (a == "--cold") cold = std::strtoull(argv[++i], nullptr, 10);
      else seconds = std::atof(argv[++i]);
      continue;
    }
    rest.push_back(argv[i]);
  }
  if (threads > 0) {
    // The country-sized data of scripts/country-bench.sh, when it is there
    // and no other folder is named.
    const fs::path country = "/tmp/qen-country";
    const char* given = std::getenv("QEN_BENCH_DATA");
    if ((!given || !*given) && fs::exists(country / "data" / "qenmar.orv") &&
        fs::exists(country / "source" / "postcodes.csv")) {
      ::setenv("QEN_BENCH_DATA", (country / "data").c_str(), 1);
      ::setenv("QEN_BENCH_SOURCE", (country / "source").c_str(), 1);
    }
    return RunScaling(threads, seconds > 0 ? seconds : 3);
  }
  if (cold > 0)
    return RunCold(cold, false) || RunCold(cold, true) || RunCold(cold, false) || RunCold(cold, true);
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
