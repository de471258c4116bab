// qen update: writing an update package from a data folder, and installing
// one into a data folder the way the application does.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/command.h"
#include "cli/record_print.h"
#include "databuild/build_report.h"
#include "databuild/update_package.h"
#include "runtime/update_format.h"
#include "runtime/update_install.h"

namespace qen::cli {
namespace {

// Packs a data folder into an update package, or installs a package into a data folder. RunUpdate
// takes out --json and the action word, then hands the remaining arguments to RunPack or RunApply.
// Both check their arguments before touching any files, and report through Fail when the work
// itself goes wrong. Wrong usage exits with 2, a failed operation with 1.
constexpr const char* kUsage =
    "usage: qen update pack [--release N] [--chunk-size BYTES] [--json] DATA_DIR PACKAGE\n"
    "       qen update apply [--json] DATA_DIR [PACKAGE]\n";

int Usage() {
  std::fprintf(stderr, "%s", kUsage);
  return 2;
}

// The whole text must be a number within the bounds, both included: "12x" fails because stoll
// stops after two characters. Text without a number, or one too large for long long, makes stoll
// throw, which also gives false. The value may have been changed even then, so use it only after
// true.
bool ParseNumber(const std::string& text, long long low, long long high, long long& value) {
  try {
    std::size_t used = 0;
    value = std::stoll(text, &used);
    return used == text.size() && value >= low && value <= high;
  } catch (const std::exception&) {
    return false;
  }
}

// The code appears only in the JSON output; the exit status is 1 whatever the code is.
int Fail(bool json, const std::string& message, int code) {
  if (json) {
    std::printf("{\"result\":%d,\"error\":%s}\n", code, JsonString(message).c_str());
  } else {
    std::fprintf(stderr, "qen update: %s\n", message.c_str());
  }
  return 1;
}

int RunPack(Args rest, bool json) {
  build::PackageOptions options;
  std::string value;
  long long number = 0;
  if (TakeOption(rest, "--release", value)) {
    // The bounds are those of the 32-bit field, so the cast below cannot change the number.
    if (!ParseNumber(value, INT32_MIN, INT32_MAX, number)) return Usage();
    options.release = static_cast<std::int32_t>(number);
  }
  if (TakeOption(rest, "--chunk-size", value)) {
    // The lower bound of 1 refuses a chunk size of zero.
    if (!ParseNumber(value, 1, UINT32_MAX, number)) return Usage();
    options.chunkBytes = static_cast<std::uint32_t>(number);
  }
  if (rest.size() != 2) return Usage();
  build::PackageSummary s;
  try {
    s = build::WriteUpdatePackage(rest[0], rest[1], options);
  } catch (const build::BuildError& e) {
    return Fail(json, e.what(), 1);
  }
  if (json) {
    std::string files;
    for (const auto& f : s.files) {
      if (!files.empty()) files += ',';
      files.append("{\"name\":").append(JsonString(f.name));
      files.append(",\"size\":").append(std::to_string(f.size));
      files.append(",\"chunks\":").append(std::to_string(f.chunks)).append("}");
    }
    std::printf("{\"package\":%s,\"release\":%d,\"bytes\":%llu,\"files\":[%s]}\n",
                JsonString(rest[1]).c_str(), s.release, (unsigned long long)s.packageBytes,
                files.c_str());
  } else {
    std::printf("wrote %s: release %d, %zu files, %llu bytes\n", rest[1].c_str(), s.release,
                s.files.size(), (unsigned long long)s.packageBytes);
    for (const auto& f : s.files)
      std::printf("  %-14s %12llu bytes in %u chunk%s\n", f.name.c_str(), (unsigned long long)f.size,
                  f.chunks, f.chunks == 1 ? "" : "s");
  }
  return 0;
}

int RunApply(Args rest, bool json) {
  // With the folder alone nothing is copied, and the installer works with what the folder already
  // holds.
  if (rest.empty() || rest.size() > 2) return Usage();
  namespace fs = std::filesystem;
  const std::string& folder = rest[0];
  if (rest.size() == 2) {
    // The installer consumes "update.tmp"; the given package is copied there.
    const fs::path target = fs::path(folder) / std::string(update_format::kPackageFileName);
    std::error_code ec;
    // Copying a file onto itself would fail, so the copy is skipped when the given package already
    // is the target. If the target does not exist yet, the comparison gives false and the copy
    // goes ahead; copy_file sets ec afresh, so an error left by the comparison does not count.
    if (!fs::equivalent(rest[1], target, ec)) {
      fs::copy_file(rest[1], target, fs::copy_options::overwrite_existing, ec);
      if (ec) return Fail(json, "cannot copy " + rest[1] + " to " + target.string() + ": " + ec.message(), 1);
    }
  }
  UpdateReport report;
  const std::int32_t rc = applyDataUpdate(folder, &report);
  if (rc != kUpdateInstalled) return Fail(json, report.error, rc);
  if (json) {
    std::string files;
    for (const auto& [name, size] : report.files) {
      if (!files.empty()) files += ',';
      files.append(JsonString(name)).append(":").append(std::to_string(size));
    }
    // Here "files" is an object that maps each name to its size, whereas pack prints an array of
    // objects.
    std::printf("{\"result\":%d,\"release\":%d,\"files\":{%s}}\n", rc, report.release, files.c_str());
  } else {
    std::printf("installed release %d into %s: %zu files\n", report.release, folder.c_str(),
                report.files.size());
    for (const auto& [name, size] : report.files)
      std::printf("  %-14s %12llu bytes\n", name.c_str(), (unsigned long long)size);
  }
  return 0;
}

int RunUpdate(const Args& args) {
  Args rest = args;
  // Taken before the action is read, so --json may stand on either side of the action word.
  const bool json = TakeFlag(rest, "--json");
  if (rest.empty()) return Usage();
  const std::string action = rest.front();
  // With the action removed, the size checks in RunPack and RunApply count only folders and
  // packages.
  rest.erase(rest.begin());
  if (action == "pack") return RunPack(rest, json);
  if (action == "apply") return RunApply(rest, json);
  return Usage();
}

}  // namespace

QEN_CLI_COMMAND("update",
                "pack [--release N] [--chunk-size BYTES] [--json] DATA_DIR PACKAGE | "
                "apply [--json] DATA_DIR [PACKAGE]",
                "write an update package from a data folder, or install one into a data folder",
                RunUpdate);

}  // namespace qen::cli
