#include "cli/index_report.h"

#include <cstdio>

namespace qen::cli {

using ull = unsigned long long;

namespace {

double ShareOf(const build::ResumeFileWritten& w) {
  return w.mainBytes == 0 ? 0.0 : 100.0 * static_cast<double>(w.bytes) / static_cast<double>(w.mainBytes);
}

}  // namespace

std::function<void(std::uint64_t, std::uint64_t)> SectorProgress(std::chrono::steady_clock::time_point start) {
  return [start](std::uint64_t done, std::uint64_t total) {
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "\rresume points: sectors %llu/%llu  %.0f s", (ull)done, (ull)total, secs);
    std::fflush(stderr);
  };
}

void PrintResumeFiles(const std::vector<build::ResumeFileWritten>& written) {
  for (const auto& w : written) {
    std::printf("  %-14s %12llu bytes, %.2f%% of %s; %llu sectors, %llu resume points\n", w.file.c_str(),
                (ull)w.bytes, ShareOf(w), w.mainFile.c_str(), (ull)w.sectors, (ull)w.points);
  }
}

app::Json ResumeFilesJson(const std::vector<build::ResumeFileWritten>& written) {
  app::Json files = app::Json::array();
  for (const auto& w : written) {
    files.push_back({{"name", w.file},
                     {"bytes", w.bytes},
                     {"main_file", w.mainFile},
                     {"main_bytes", w.mainBytes},
                     {"sectors", w.sectors},
                     {"points", w.points}});
  }
  return files;
}

}  // namespace qen::cli
