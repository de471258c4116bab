// qen grid: the one-metre grid reference and coordinates of a postcode.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/data_folder.h"
#include "app/json_output.h"
#include "app/lookup.h"
#include "cli/command.h"
#include "cli/output.h"

namespace qen::cli {
namespace {

// Answers one postcode with its grid reference and coordinates. RunGrid joins the words, opens the
// engine on the resolved data folder, asks GridLookup and prints the outcome, with a dash for each
// missing value in the text form.
struct GridOptions {
  std::vector<std::string> words;
  std::string data;
  bool json = false;
};

int RunGrid(const GridOptions& o) {
  std::string postcode;
  // An unquoted postcode arrives as two words: "B1" and "7GD" become "B1 7GD".
  for (const std::string& w : o.words) postcode += (postcode.empty() ? "" : " ") + w;
  app::Failure failure;
  app::EngineHandle engine = app::OpenEngine(app::ResolveDataFolder(o.data), failure);
  if (!engine) return ReportFailure(failure, "grid", o.json);
  const app::GridOutcome g = app::GridLookup(engine.get(), postcode);
  if (o.json) {
    // In JSON mode the outcome is printed whether or not it holds an error, and the exit code
    // alone tells them apart here.
    PrintJson(app::GridJson(g));
    return g.error ? 1 : 0;
  }
  if (g.error) return ReportFailure(*g.error, "grid", false);
  const auto text = [](const auto& v) { return v ? std::to_string(*v) : std::string("-"); };
  // Both buffers start as "-" and keep it when the coordinate is absent. Reading g.answer relies
  // on GridLookup filling it whenever error is empty.
  char lat[32] = "-", lon[32] = "-";
  if (g.answer->latitude) std::snprintf(lat, sizeof lat, "%.6f", *g.answer->latitude);
  if (g.answer->longitude) std::snprintf(lon, sizeof lon, "%.6f", *g.answer->longitude);
  std::printf("%s  easting %s m  northing %s m  latitude %s  longitude %s\n", g.answer->postcode.c_str(),
              text(g.answer->gridE).c_str(), text(g.answer->gridN).c_str(), lat, lon);
  return 0;
}

void SetupGrid(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<GridOptions>();
  CLI::App* c = app.add_subcommand("grid", "a postcode's one-metre grid reference (metres) and coordinates");
  c->add_option("POSTCODE", o->words, "the postcode")->required();
  AddDataOption(c, o->data);
  c->add_flag("--json", o->json, "print JSON (docs/json.md)");
  c->callback([o, &exitCode] { exitCode = RunGrid(*o); });
}

}  // namespace

QEN_CLI_COMMAND(SetupGrid);

}  // namespace qen::cli
