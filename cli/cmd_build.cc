// qen build: writes a data folder from a source folder of CSV files.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/json_output.h"
#include "cli/command.h"
#include "cli/index_report.h"
#include "cli/output.h"
#include "databuild/build_report.h"
#include "databuild/data_build.h"
#include "databuild/resume_writer.h"

namespace qen::cli {
namespace {

// Turns the parsed command line into one build run and one report. SetupBuild binds the options to
// a shared BuildCommandOptions, and its callback stores the result of RunBuild in the caller's
// exit code. RunBuild writes the data folder first, then derives the resume files from it unless
// told not to, and hands both results to the JSON or the text printer. Progress goes to standard
// error, so standard output carries the report alone.
struct BuildCommandOptions {
  std::string source;
  std::string data;
  std::string names;
  std::string rejects;
  bool json = false;
  bool quiet = false;
  bool noResumePoints = false;
};

using ull = unsigned long long;

void PrintBuildJson(const BuildCommandOptions& o, const build::BuildSummary& s,
                    const std::vector<build::ResumeFileWritten>& resume, double secs) {
  app::Json files = app::Json::array();
  for (const auto& [name, size] : s.files) files.push_back({{"name", name}, {"bytes", size}});
  app::Json warnings = app::Json::array();
  // JSON strings have to be UTF-8, so each warning passes through app::Utf8 before it enters the
  // array.
  for (const auto& w : s.warnings) warnings.push_back(app::Utf8(w));
  app::Json sources = app::Json::array();
  for (const auto& r : s.rows)
    sources.push_back({{"file", r.file},
                       {"read", r.read},
                       {"written", r.written},
                       {"folded", r.folded},
                       {"rejected", r.rejected},
                       {"left_out", r.leftOut}});
  app::Json j = {{"command", "build"},
                 {"data_folder", o.data},
                 {"sectors", s.sectors},
                 {"postcodes", s.postcodes},
                 {"location_records", s.locationRecords},
                 {"addresses", s.addresses},
                 {"welsh", s.welsh},
                 {"seconds", secs},
                 {"warning_count", s.warnings.size()},
                 {"warnings", warnings},
                 {"rows_read", s.rowsRead},
                 {"rows_written", s.rowsWritten},
                 {"rows_folded", s.rowsFolded},
                 {"rows_rejected", s.rowsRejected},
                 {"source_count", s.rows.size()},
                 {"sources", sources},
                 {"names", s.names},
                 {"names_folded", s.namesFolded},
                 {"census_from_codes", s.censusFromCodes},
                 {"file_count", s.files.size()},
                 {"files", files}};
  // The count and the list are present even when no resume file was written (0 and an empty vector
  // under --no-resume-points), whereas rejects_file appears only when --rejects was given.
  j["resume_file_count"] = resume.size();
  j["resume_files"] = ResumeFilesJson(resume);
  if (!o.rejects.empty()) j["rejects_file"] = o.rejects;
  PrintJson(j);
}

void PrintBuildText(const BuildCommandOptions& o, const build::BuildSummary& s,
                    const std::vector<build::ResumeFileWritten>& resume, double secs) {
  // The casts to ull matter: %llu expects exactly unsigned long long, and a 64-bit counter may be
  // a different type of the same width on some platforms.
  std::printf("built %s in %.1f s: %llu sectors, %llu postcodes, %llu location records, %llu addresses%s\n",
              o.data.c_str(), secs, (ull)s.sectors, (ull)s.postcodes, (ull)s.locationRecords,
              (ull)s.addresses, s.welsh ? ", with the Welsh companion" : "");
  std::printf("rows: %llu read, %llu written, %llu folded, %llu rejected\n", (ull)s.rowsRead,
              (ull)s.rowsWritten, (ull)s.rowsFolded, (ull)s.rowsRejected);
  for (const auto& r : s.rows)
    std::printf("  %-20s %llu read, %llu written, %llu folded, %llu rejected, %llu left out\n",
                r.file.c_str(), (ull)r.read, (ull)r.written, (ull)r.folded, (ull)r.rejected, (ull)r.leftOut);
  if (s.names) std::printf("names: %llu codes named from %s\n", (ull)s.names, o.names.c_str());
  for (const auto& [name, size] : s.files) std::printf("  %-14s %12llu bytes\n", name.c_str(), (ull)size);
  // Under --no-resume-points the vector is empty, so the heading is left out rather than printed
  // above nothing.
  if (!resume.empty()) std::printf("derived files (optional, not in the manifest):\n");
  PrintResumeFiles(resume);
  for (const auto& w : s.warnings) std::printf("warning: %s\n", w.c_str());
}

int RunBuild(const BuildCommandOptions& o) {
  // The initialiser is positional: source, data, an empty third member, names, rejects. Several of
  // these are strings, so reordering the members of BuildOptions could swap two paths without a
  // compile error.
  build::BuildOptions options{o.source, o.data, {}, o.names, o.rejects};
  const auto start = std::chrono::steady_clock::now();
  if (!o.quiet) {
    // The lambda holds start by reference, which works because start lives in this function until
    // the build has returned. The leading \r redraws the same line, and the flush shows it
    // although no newline follows.
    options.progress = [&](const build::BuildProgress& p) {
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "\rsectors %llu/%llu  addresses %llu/%llu  %.0f s", (ull)p.sectorsDone,
                   (ull)p.sectorsTotal, (ull)p.addressesDone, (ull)p.addressesTotal, secs);
      std::fflush(stderr);
    };
  }
  build::BuildSummary s;
  try {
    s = build::BuildDataFolder(options);
  } catch (const build::BuildError& e) {
    // The progress line has no newline of its own, so one is printed here to keep the error
    // message from landing on the same line.
    if (!o.quiet) std::fprintf(stderr, "\n");
    return ReportFailure({1, "build_failed", e.what()}, "build", o.json);
  }
  if (!o.quiet) std::fprintf(stderr, "\n");
  // The resume points are derived from the main and index files just
  // written; a failure to write them leaves a folder that works without.
  std::vector<build::ResumeFileWritten> resume;
  if (!o.noResumePoints) {
    build::ResumeWriteOptions ro;
    ro.dataFolder = o.data;
    // This phase counts its progress from a fresh clock, while the seconds in the final report run
    // from start and so cover both the build and the resume points.
    if (!o.quiet) ro.progress = SectorProgress(std::chrono::steady_clock::now());
    try {
      resume = build::WriteResumeFiles(ro);
    } catch (const std::exception& e) {
      if (!o.quiet) std::fprintf(stderr, "\n");
      // The exit code is 1 although the data folder has already been written. The code
      // build_failed is shared with the first phase, and the "resume points: " prefix is what
      // tells the two apart.
      return ReportFailure({1, "build_failed", std::string("resume points: ") + e.what()}, "build", o.json);
    }
    if (!o.quiet) std::fprintf(stderr, "\n");
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (o.json) {
    PrintBuildJson(o, s, resume, secs);
  } else {
    PrintBuildText(o, s, resume, secs);
  }
  return 0;
}

void SetupBuild(CLI::App& app, int& exitCode) {
  // CLI11 keeps references to the fields bound below and fills them during parsing, after this
  // function has returned. The callback's copy of the shared pointer keeps them alive until then.
  // exitCode is held by reference, so it must outlive the app.
  auto o = std::make_shared<BuildCommandOptions>();
  CLI::App* c =
      app.add_subcommand("build", "write a data folder from CSV source files (docs/source-format.md)");
  c->add_option("SOURCE_DIR", o->source, "the folder of source CSV files")
      ->required()
      ->check(CLI::ExistingDirectory);
  // Unlike SOURCE_DIR, this folder is not required to exist when the command line is parsed.
  c->add_option("DATA_DIR", o->data, "the data folder to write")->required();
  c->add_option("--names", o->names, "a folder of code-and-name CSV files naming the codes of postcodes.csv")
      ->type_name("DIR")
      ->check(CLI::ExistingDirectory);
  c->add_option("--rejects", o->rejects,
                "write rows that cannot be stored to FILE and leave them out (without it the first such row "
                "stops the build)")
      ->type_name("FILE");
  c->add_flag("--no-resume-points", o->noResumePoints,
              "do not write the resume-point files (optional, derived; qen index writes them later)");
  c->add_flag("--json", o->json, "print JSON (docs/json.md)");
  c->add_flag("--quiet", o->quiet, "no progress");
  c->callback([o, &exitCode] { exitCode = RunBuild(*o); });
}

}  // namespace

// SetupBuild is in an unnamed namespace, so no other source file can call it, and this line is its
// one use here. Without it the subcommand would not be registered.
QEN_CLI_COMMAND(SetupBuild);

}  // namespace qen::cli
