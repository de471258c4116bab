// qen build: writes a data folder from a source folder of CSV files.
#include <chrono>
#include <cstdio>
#include <string>

#include "cli/command.h"
#include "cli/record_print.h"
#include "databuild/build_report.h"
#include "databuild/data_build.h"

namespace qen::cli {
namespace {

int RunBuild(const Args& args) {
  Args rest = args;
  const bool json = TakeFlag(rest, "--json");
  const bool quiet = TakeFlag(rest, "--quiet");
  std::string names, rejects;
  TakeOption(rest, "--names", names);
  TakeOption(rest, "--rejects", rejects);
  if (rest.size() != 2) {
    std::fprintf(stderr, "usage: qen build [--json] [--quiet] [--names DIR] [--rejects FILE] SOURCE_DIR DATA_DIR\n");
    return 2;
  }
  build::BuildOptions options{rest[0], rest[1], {}, names, rejects};
  const auto start = std::chrono::steady_clock::now();
  if (!quiet) {
    options.progress = [&](const build::BuildProgress& p) {
      const double secs =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "\rsectors %llu/%llu  addresses %llu/%llu  %.0f s",
                   (unsigned long long)p.sectorsDone, (unsigned long long)p.sectorsTotal,
                   (unsigned long long)p.addressesDone, (unsigned long long)p.addressesTotal, secs);
      std::fflush(stderr);
    };
  }
  build::BuildSummary s;
  try {
    s = build::BuildDataFolder(options);
  } catch (const build::BuildError& e) {
    if (!quiet) std::fprintf(stderr, "\n");
    if (json) {
      std::printf("{\"error\":%s}\n", JsonString(e.what()).c_str());
    } else {
      std::fprintf(stderr, "qen build: %s\n", e.what());
    }
    return 1;
  }
  if (!quiet) std::fprintf(stderr, "\n");
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (json) {
    std::string files;
    for (const auto& [name, size] : s.files) {
      if (!files.empty()) files += ',';
      files.append(JsonString(name)).append(":").append(std::to_string(size));
    }
    std::string rows;
    for (const auto& r : s.rows) {
      if (!rows.empty()) rows += ',';
      rows.append(JsonString(r.file))
          .append(":{\"read\":").append(std::to_string(r.read))
          .append(",\"written\":").append(std::to_string(r.written))
          .append(",\"folded\":").append(std::to_string(r.folded))
          .append(",\"rejected\":").append(std::to_string(r.rejected))
          .append(",\"leftOut\":").append(std::to_string(r.leftOut)).append("}");
    }
    std::printf("{\"sectors\":%llu,\"postcodes\":%llu,\"locationRecords\":%llu,\"addresses\":%llu,"
                "\"welsh\":%s,\"seconds\":%.2f,\"warnings\":%zu,\"files\":{%s},"
                "\"rowsRead\":%llu,\"rowsWritten\":%llu,\"rowsFolded\":%llu,\"rowsRejected\":%llu,"
                "\"names\":%llu,\"rows\":{%s}}\n",
                (unsigned long long)s.sectors, (unsigned long long)s.postcodes,
                (unsigned long long)s.locationRecords, (unsigned long long)s.addresses,
                s.welsh ? "true" : "false", secs, s.warnings.size(), files.c_str(),
                (unsigned long long)s.rowsRead, (unsigned long long)s.rowsWritten,
                (unsigned long long)s.rowsFolded, (unsigned long long)s.rowsRejected,
                (unsigned long long)s.names, rows.c_str());
  } else {
    std::printf("built %s in %.1f s: %llu sectors, %llu postcodes, %llu location records, %llu addresses%s\n",
                rest[1].c_str(), secs, (unsigned long long)s.sectors, (unsigned long long)s.postcodes,
                (unsigned long long)s.locationRecords, (unsigned long long)s.addresses,
                s.welsh ? ", with the Welsh companion" : "");
    std::printf("rows: %llu read, %llu written, %llu folded, %llu rejected\n", (unsigned long long)s.rowsRead,
                (unsigned long long)s.rowsWritten, (unsigned long long)s.rowsFolded,
                (unsigned long long)s.rowsRejected);
    for (const auto& r : s.rows)
      std::printf("  %-20s %llu read, %llu written, %llu folded, %llu rejected, %llu left out\n", r.file.c_str(),
                  (unsigned long long)r.read, (unsigned long long)r.written, (unsigned long long)r.folded,
                  (unsigned long long)r.rejected, (unsigned long long)r.leftOut);
    if (s.names) std::printf("names: %llu codes named from %s\n", (unsigned long long)s.names, names.c_str());
    for (const auto& [name, size] : s.files) std::printf("  %-14s %12llu bytes\n", name.c_str(), (unsigned long long)size);
    for (const auto& w : s.warnings) std::printf("warning: %s\n", w.c_str());
  }
  return 0;
}

}  // namespace

QEN_CLI_COMMAND("build", "[--json] [--quiet] [--names DIR] [--rejects FILE] SOURCE_DIR DATA_DIR",
                "write a data folder from CSV source files (docs/source-format.md)", RunBuild);

}  // namespace qen::cli
