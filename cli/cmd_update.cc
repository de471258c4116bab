// qen update: writing an update package from a data folder, and installing
// one into a data folder the way the application does.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/json_output.h"
#include "cli/command.h"
#include "cli/index_report.h"
#include "cli/output.h"
#include "databuild/build_report.h"
#include "databuild/resume_writer.h"
#include "databuild/update_package.h"
#include "decode/resume_index.h"
#include "engine/update_install.h"
#include "runtime/update_format.h"
#include "text/result_code.h"

namespace qen::cli {
namespace {

struct UpdateOptions {
  std::string data;
  std::string package;
  std::int32_t release = 1;
  bool releaseGiven = false;
  std::uint32_t chunkBytes = 0;
  bool json = false;
};

int RunPack(const UpdateOptions& o) {
  build::PackageOptions options;
  if (o.releaseGiven) options.release = o.release;
  if (o.chunkBytes != 0) options.chunkBytes = o.chunkBytes;
  build::PackageSummary s;
  try {
    s = build::WriteUpdatePackage(o.data, o.package, options);
  } catch (const build::BuildError& e) {
    return ReportFailure({1, "update_failed", e.what()}, "update pack", o.json);
  }
  if (o.json) {
    app::Json files = app::Json::array();
    for (const auto& f : s.files)
      files.push_back({{"name", f.name}, {"bytes", f.size}, {"chunks", f.chunks}});
    PrintJson({{"command", "update pack"},
               {"package", o.package},
               {"release", s.release},
               {"bytes", s.packageBytes},
               {"file_count", s.files.size()},
               {"files", files}});
  } else {
    std::printf("wrote %s: release %d, %zu files, %llu bytes\n", o.package.c_str(), s.release, s.files.size(),
                (unsigned long long)s.packageBytes);
    for (const auto& f : s.files)
      std::printf("  %-14s %12llu bytes in %u chunk%s\n", f.name.c_str(), (unsigned long long)f.size,
                  f.chunks, f.chunks == 1 ? "" : "s");
  }
  return 0;
}

namespace fs = std::filesystem;

// True when a resume-point file stands beside one of the folder's main files.
bool hasResumeFiles(const std::string& folder) {
  std::error_code ec;
  for (std::string_view main : resume_format::kMainFileNames) {
    if (fs::exists(resumePathFor((fs::path(folder) / std::string(main)).string()), ec)) return true;
  }
  return false;
}

// After an installation that replaced a main file (and so dropped the resume
// points made from it): writes them again for the new files. A failure
// leaves the folder working without them.
std::vector<build::ResumeFileWritten> rewriteResumeFiles(const std::string& folder, bool had) {
  if (!had || hasResumeFiles(folder)) return {};
  build::ResumeWriteOptions ro;
  ro.dataFolder = folder;
  try {
    return build::WriteResumeFiles(ro);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qen update apply: the resume points were not written again: %s\n", e.what());
    return {};
  }
}

int RunApply(const UpdateOptions& o) {
  if (!o.package.empty()) {
    // The installer consumes "update.tmp"; the given package is copied there.
    const fs::path target = fs::path(o.data) / std::string(update_format::kPackageFileName);
    std::error_code ec;
    if (!fs::equivalent(o.package, target, ec)) {
      fs::copy_file(o.package, target, fs::copy_options::overwrite_existing, ec);
      if (ec)
        return ReportFailure(
            {1, "update_failed", "cannot copy " + o.package + " to " + target.string() + ": " + ec.message()},
            "update apply", o.json);
    }
  }
  UpdateReport report;
  const bool hadResume = hasResumeFiles(o.data);
  const Result installed = applyDataUpdate(o.data, &report);
  if (installed != Result::installed)
    return ReportFailure({publicCode(installed), "update_failed",
                          report.error.empty() ? "the update was not installed" : report.error},
                         "update apply", o.json);
  const std::vector<build::ResumeFileWritten> resume = rewriteResumeFiles(o.data, hadResume);
  if (o.json) {
    app::Json files = app::Json::array();
    for (const auto& [name, size] : report.files) files.push_back({{"name", name}, {"bytes", size}});
    PrintJson({{"command", "update apply"},
               {"data_folder", o.data},
               {"release", report.release},
               {"file_count", report.files.size()},
               {"files", files},
               {"resume_file_count", resume.size()},
               {"resume_files", ResumeFilesJson(resume)}});
  } else {
    std::printf("installed release %d into %s: %zu files\n", report.release, o.data.c_str(),
                report.files.size());
    for (const auto& [name, size] : report.files)
      std::printf("  %-14s %12llu bytes\n", name.c_str(), (unsigned long long)size);
    if (!resume.empty()) std::printf("resume points written again for the new files:\n");
    PrintResumeFiles(resume);
  }
  return 0;
}

void SetupUpdate(CLI::App& app, int& exitCode) {
  CLI::App* update =
      app.add_subcommand("update", "write an update package, or install one into a data folder");
  update->require_subcommand(1);

  auto pack = std::make_shared<UpdateOptions>();
  CLI::App* p = update->add_subcommand("pack", "write an update package of a data folder's files");
  p->add_option("DATA_DIR", pack->data, "the data folder to pack")->required()->check(CLI::ExistingDirectory);
  p->add_option("PACKAGE", pack->package, "the package file to write")->required();
  p->add_option("--release", pack->release, "release number of the package")
      ->type_name("N")
      ->each([pack](const std::string&) { pack->releaseGiven = true; });
  p->add_option("--chunk-size", pack->chunkBytes, "bytes per compressed chunk")
      ->type_name("BYTES")
      ->check(NumberAbove(0, false));
  p->add_flag("--json", pack->json, "print JSON (docs/json.md)");
  p->callback([pack, &exitCode] { exitCode = RunPack(*pack); });

  auto apply = std::make_shared<UpdateOptions>();
  CLI::App* a = update->add_subcommand("apply", "install an update package into a data folder");
  a->add_option("DATA_DIR", apply->data, "the data folder")->required()->check(CLI::ExistingDirectory);
  a->add_option("PACKAGE", apply->package, "the package (default: DATA_DIR/update.tmp)");
  a->add_flag("--json", apply->json, "print JSON (docs/json.md)");
  a->callback([apply, &exitCode] { exitCode = RunApply(*apply); });
}

}  // namespace

QEN_CLI_COMMAND(SetupUpdate);

}  // namespace qen::cli
