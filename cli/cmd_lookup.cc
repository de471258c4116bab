// qen lookup: a postcode's addresses (optionally filtered: "9, B1 7GD"), the
// postcodes of an outward code or a sector, a written address, a UDPRN or
// search criteria; or, with --csv, every row of a file.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/bulk.h"
#include "app/data_folder.h"
#include "app/geo.h"
#include "app/lookup.h"
#include "app/query.h"
#include "cli/command.h"
#include "cli/output.h"

namespace qen::cli {
namespace {

// Runs one lookup in one of five modes: plain text, free text, UDPRN, search fields or a whole CSV
// file. RunLookup checks that exactly one mode was chosen and turns the fields into a search
// request before it opens the engine, so a usage error costs no data access. A CSV goes to
// RunBulkFile, which streams rows through the engine under a ProgressBar; the other modes each
// yield an Outcome that PrintOutcome prints.
struct LookupOptions {
  std::vector<std::string> text;
  std::string data;
  bool json = false;
  bool welsh = false;
  bool attributes = false;
  bool keys = false;
  bool noAlias = false;
  std::size_t limit = 0;
  std::string find;
  std::string udprn;
  std::vector<std::string> fields;
  std::string csv;
  std::string column;
  std::string format;
  std::string output;
  bool noProgress = false;
};

// --field NAME=VALUE: the criterion names of qen search.
struct FieldName {
  // The spelling accepted on the command line, with hyphens.
  const char* option;
  // The name put into the search request, which can differ in more than the hyphen: "std" becomes
  // "std_code".
  const char* criterion;
};
// The grid, coordinate and radius names are missing here because FieldRequest handles them itself
// and combines them into one centre.
constexpr FieldName kFieldNames[] = {
    {"organisation", "organisation"},
    {"property", "property"},
    {"street", "street"},
    {"dependent-street", "dependent_street"},
    {"locality", "locality"},
    {"double-locality", "double_locality"},
    {"town", "town"},
    {"county", "county"},
    {"postcode-from", "postcode_from"},
    {"postcode-to", "postcode_to"},
    {"std", "std_code"},
    {"just-built", "just_built"},
};

// Every failure, including the exceptions of std::stod, falls through to the single UsageError at
// the end. That call must not return, since no value follows it.
double Number(const std::string& option, const std::string& text) {
  try {
    std::size_t used = 0;
    const double v = std::stod(text, &used);
    // std::stod stops at the first character it cannot use, so "12abc" gives 12 with used at 2
    // against a size of 5 and is refused. It also parses "inf" and "nan", which isfinite turns
    // away.
    if (used == text.size() && std::isfinite(v)) return v;
  } catch (const std::exception&) {
  }
  UsageError(option, "'" + text + "' is not a number");
}

// Collects the fields in any order and checks the centre only after the loop, when all its parts
// are known. A repeated centre field replaces the earlier value, while a repeated criterion is
// appended again.
app::SearchRequest FieldRequest(const std::vector<std::string>& fields) {
  app::SearchRequest request;
  std::optional<double> e, n, lat, lon, radius;
  for (const std::string& f : fields) {
    const std::size_t eq = f.find('=');
    const std::string name = f.substr(0, eq);
    // The missing '=' is tested first because npos + 1 wraps to 0, and substr would then copy the
    // whole field as its value.
    const std::string value = eq == std::string::npos ? std::string() : f.substr(eq + 1);
    if (eq == std::string::npos) UsageError("--field", "'" + f + "' is not NAME=VALUE");
    if (name == "grid-e") {
      e = Number("--field grid-e", value);
    } else if (name == "grid-n") {
      n = Number("--field grid-n", value);
    } else if (name == "lat") {
      lat = Number("--field lat", value);
    } else if (name == "lon") {
      lon = Number("--field lon", value);
    } else if (name == "km" || name == "miles" || name == "metres") {
      // The radius is kept in metres whatever the unit: miles=2 becomes 3218.688. The three units
      // share one variable, so the last one given wins.
      const double unit = name == "km" ? 1000.0 : name == "miles" ? 1609.344 : 1.0;
      radius = Number("--field " + name, value) * unit;
    } else {
      bool known = false;
      for (const FieldName& k : kFieldNames) {
        if (name != k.option) continue;
        known = true;
        // The width is compared with the number of bytes, so a character that takes two bytes in
        // UTF-8 counts twice.
        if (value.size() > app::CriterionWidth(k.criterion))
          UsageError("--field " + name,
                     "takes at most " + std::to_string(app::CriterionWidth(k.criterion)) + " characters");
        request.criteria.emplace_back(k.criterion, value);
      }
      if (!known) UsageError("--field", "unknown search field '" + name + "'");
    }
  }
  // Converts a centre given by coordinates into e and n, so that the checks below serve both
  // forms. The test for a mixed centre has to come before e and n are assigned, or it would no
  // longer tell which form the user gave.
  if (lat || lon) {
    if (e || n) UsageError("--field", "give the centre as grid-e and grid-n or as lat and lon");
    if (!lat || !lon) UsageError("--field", "a centre by coordinates needs lat and lon");
    const auto grid = app::LatLonToGrid(*lat, *lon);
    if (!grid) UsageError("--field lat", "the point is outside the national grid of Great Britain");
    e = static_cast<double>(grid->easting);
    n = static_cast<double>(grid->northing);
  }
  if (e || n || radius) {
    // A centre without a radius is refused just like a radius without a centre.
    if (!e || !n || !radius)
      UsageError("--field",
                 "a radius needs grid-e and grid-n (metres) or lat and lon, and km, miles or metres");
    if (*e < 0 || *n < 0 || *radius <= 0)
      UsageError("--field", "grid-e and grid-n are metres, the radius above 0");
    // The casts drop the fraction, so an easting of 407500.9 becomes 407500. lat and lon stay
    // empty when the centre was given as a grid reference.
    request.centre =
        app::Centre{static_cast<std::int64_t>(*e), static_cast<std::int64_t>(*n), lat, lon, *radius};
  }
  return request;
}

// A progress bar on standard error when it is a terminal.
class ProgressBar {
 public:
  // Descriptor 2 is standard error. When it is redirected to a file the bar stays off, which keeps
  // the \r redraws out of logs. A total of 0 means the size is unknown.
  explicit ProgressBar(std::uint64_t total, bool shown) : total_(total), shown_(shown && ::isatty(2)) {}
  void Update(std::size_t rows, std::uint64_t bytes) {
    if (!shown_) return;
    const double secs = Seconds();
    // The cap at 1 also protects the drawing: a larger part would make kWidth - filled negative,
    // and that would convert to a huge string length. With 50 of 200 bytes read, part is 0.25,
    // filled is 7 (7.5 cut down), 23 spaces follow and the label says 25%.
    const double part =
        total_ > 0 ? std::min(1.0, static_cast<double>(bytes) / static_cast<double>(total_)) : 0;
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(part * kWidth);
    std::fprintf(stderr, "\r[%s%s] %3.0f%%  %zu rows  %.0f rows/s ", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), part * 100, rows, secs > 0 ? rows / secs : 0.0);
    std::fflush(stderr);
    drawn_ = true;
  }
  void Done() {
    // Update sets drawn_ only after printing, so a hidden bar or a run without updates adds no
    // stray newline.
    if (drawn_) std::fprintf(stderr, "\n");
  }
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::uint64_t total_;
  bool shown_;
  bool drawn_ = false;
  // Timing starts when the bar is constructed and runs even when the bar is hidden, because
  // RunBulkFile takes the seconds of its summary from here.
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

int RunBulkFile(qen_engine* engine, const LookupOptions& o, const app::RunOptions& run) {
  std::ifstream in(o.csv, std::ios::binary);
  if (!in) return ReportFailure({QEN_ERR_OPEN, "file_unreadable", "cannot read " + o.csv}, "lookup", o.json);
  std::ofstream file;
  if (!o.output.empty()) {
    // The input has been opened by now, so an unreadable CSV leaves an existing output file
    // untouched. From here on its old content is gone, even if the run fails later.
    file.open(o.output, std::ios::binary | std::ios::trunc);
    if (!file)
      return ReportFailure({QEN_ERR_OPEN, "file_unreadable", "cannot write " + o.output}, "lookup", o.json);
  }
  std::ostream& out = o.output.empty() ? std::cout : file;
  // Lets std::cout buffer apart from C stdio, which is faster for many rows. After this, printf
  // output to stdout could appear out of order with the rows; the messages below go to stderr.
  std::ios::sync_with_stdio(false);
  app::BulkOptions options;
  options.column = o.column;
  // An explicit --format wins over --json: "--format csv --json" writes CSV, and --json alone
  // selects JSON Lines.
  options.format = o.format == "jsonl" || (o.format.empty() && o.json) ? app::BulkFormat::kJsonLines
                                                                       : app::BulkFormat::kCsv;
  options.run = run;
  std::error_code ec;
  const auto size = std::filesystem::file_size(o.csv, ec);
  // If the size cannot be read, the total is 0: the bar stays at 0% but still counts rows.
  ProgressBar bar(ec ? 0 : size, !o.noProgress);
  app::Failure failure;
  const auto summary = app::RunBulk(
      engine, in, out, options, [&](std::size_t rows, std::uint64_t bytes) { bar.Update(rows, bytes); },
      failure);
  bar.Done();
  // Pushes out the buffered rows before the closing message is printed.
  out.flush();
  if (!summary) {
    failure.message = o.csv + ": " + failure.message;
    // The failure is plain text on standard error even under --json, apart from rows that may
    // already have gone to out.
    std::fprintf(stderr, "qen lookup: %s\n", failure.message.c_str());
    return 1;
  }
  const double secs = bar.Seconds();
  // Builds a suffix such as " (a 2, b 1)" for two error names, and stays empty when no row failed.
  std::string errors;
  for (const auto& [name, count] : summary->errorsByName)
    errors += (errors.empty() ? " (" : ", ") + name + " " + std::to_string(count);
  if (!errors.empty()) errors += ")";
  std::fprintf(stderr,
               "qen lookup: %zu rows of column '%s': %zu matched, %zu errors%s in %.1f s (%.0f rows/s)\n",
               summary->rows, summary->column.c_str(), summary->matched, summary->errors, errors.c_str(),
               secs, secs > 0 ? summary->rows / secs : 0.0);
  // Rows that failed are counted in the summary but do not change the exit code; a run that
  // completes returns 0.
  return 0;
}

int RunLookup(const LookupOptions& o) {
  std::string text;
  for (const std::string& word : o.text) text += (text.empty() ? "" : " ") + word;
  // Counts the modes in use, so "B1 7GD" together with --csv makes 2 and is refused below.
  const int modes = int(!text.empty()) + int(!o.find.empty()) + int(!o.udprn.empty()) +
                    int(!o.fields.empty()) + int(!o.csv.empty());
  if (modes == 0) UsageError("TEXT", "give a postcode or an address (or --find, --udprn, --field, --csv)");
  if (modes > 1) UsageError("TEXT", "give one of TEXT, --find, --udprn, --field and --csv");
  // Text made only of spaces is not empty, so it counts as a mode above and is caught here
  // instead.
  if (!text.empty() && app::NormaliseSpaces(text).empty()) UsageError("TEXT", "the lookup text is blank");
  if (!o.format.empty() && o.csv.empty()) UsageError("--format", "goes with --csv");

  app::RunOptions run;
  run.limit = o.limit;
  run.welsh = o.welsh;
  run.noAlias = o.noAlias;
  app::SearchRequest request;
  if (!o.fields.empty()) request = FieldRequest(o.fields);

  app::Failure failure;
  const std::string folder = app::ResolveDataFolder(o.data);
  app::EngineHandle engine = app::OpenEngine(folder, failure);
  if (!engine) return ReportFailure(failure, "lookup", o.json);
  // The bulk run borrows the engine; the handle in this function keeps it open until the run
  // returns.
  if (!o.csv.empty()) return RunBulkFile(engine.get(), o, run);

  app::Outcome outcome;
  // The checks above leave exactly one mode set, so the order of these branches does not decide
  // anything and the last one can rely on text being filled.
  if (!o.find.empty()) {
    outcome = app::FreeText(engine.get(), o.find, run);
  } else if (!o.udprn.empty()) {
    outcome = app::UdprnLookup(engine.get(), o.udprn, run);
  } else if (!o.fields.empty()) {
    outcome = app::Search(engine.get(), request, run);
  } else {
    outcome = app::Lookup(engine.get(), text, run);
  }
  return PrintOutcome(outcome, "lookup", o.json, {o.attributes, o.keys});
}

void SetupLookup(CLI::App& app, int& exitCode) {
  // The bound fields are filled during parsing, after this function has ended, and the callback's
  // shared pointer keeps them alive.
  auto o = std::make_shared<LookupOptions>();
  CLI::App* c = app.add_subcommand(
      "lookup",
      "look up a postcode (\"B1 7GD\"), a postcode with a filter (\"9, B1 7GD\"), an outward code or "
      "sector (\"B1\", \"B1 7\": their postcodes), or a written address (\"9 Grove Way Birmingham\")");
  // TEXT is not marked as required, because four options can take its place; RunLookup enforces
  // the choice.
  c->add_option("TEXT", o->text, "what to look up (several words make one text)");
  AddDataOption(c, o->data);
  c->add_flag("--json", o->json, "print JSON (docs/json.md)");
  AddLimitOption(c, o->limit, "addresses (postcodes for an outward code or sector)");
  c->add_flag("--welsh", o->welsh, "use the Welsh companion data");
  c->add_flag("--attributes", o->attributes, "print every attribute of each postcode");
  c->add_flag("--keys", o->keys, "print each address's UDPRN and record key");
  c->add_flag("--no-alias", o->noAlias, "do not search alias localities");
  c->add_option("--find", o->find, "a free-text address, searched")->type_name("TEXT");
  c->add_option("--udprn", o->udprn, "the address of a UDPRN")->type_name("N");
  c->add_option("--field", o->fields,
                "a search criterion NAME=VALUE: organisation, property, street, dependent-street, locality, "
                "double-locality, town, county, postcode-from, postcode-to, std, just-built, grid-e, grid-n "
                "(metres) or lat, lon (degrees), km, miles, metres")
      ->type_name("NAME=VALUE");
  c->add_option("--csv", o->csv, "look up every row of a CSV file (column postcode or address, or --column)")
      ->type_name("FILE");
  c->add_option("--column", o->column, "the column of --csv to look up")->type_name("NAME");
  c->add_option("--format", o->format, "output of --csv: csv (default) or jsonl (JSON Lines; also --json)")
      ->check(CLI::IsMember({"csv", "jsonl"}));
  c->add_option("--output", o->output, "write the rows of --csv to FILE instead of standard output")
      ->type_name("FILE");
  c->add_flag("--no-progress", o->noProgress, "no progress bar for --csv");
  c->callback([o, &exitCode] { exitCode = RunLookup(*o); });
}

}  // namespace

// The one use of SetupLookup, which other source files cannot name.
QEN_CLI_COMMAND(SetupLookup);

}  // namespace qen::cli
