// qen search: the addresses matching search criteria, one option per
// criterion; with a point (metres or --lat/--lon) and a radius, nearest first.
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "app/data_folder.h"
#include "app/geo.h"
#include "app/lookup.h"
#include "cli/command.h"
#include "cli/output.h"

namespace qen::cli {
namespace {

struct SearchOptions {
  std::string data;
  bool json = false, welsh = false, noAlias = false, irishGrid = false, keys = false, attributes = false;
  std::size_t limit = 0;
  std::string mode = "standard";
  std::optional<double> gridE, gridN, lat, lon, km, miles, metres;
  // Criteria in the order of their options: option name, criterion, value.
  struct Text {
    const char* option;
    const char* criterion;
    const char* help;
    std::string value;
  };
  std::vector<Text> texts{
      {"--org", "organisation", "organisation name", {}},
      {"--property", "property", "building or sub-building name", {}},
      {"--street", "street", "street (thoroughfare)", {}},
      {"--dep-street", "dependent_street", "dependent street", {}},
      {"--locality", "locality", "dependent locality", {}},
      {"--dbl-locality", "double_locality", "double dependent locality", {}},
      {"--town", "town", "post town", {}},
      {"--county", "county", "county", {}},
      {"--from", "postcode_from", "first postcode or outward code of a range", {}},
      {"--to", "postcode_to", "last postcode or outward code of a range", {}},
      {"--std", "std_code", "telephone dialling code", {}},
      {"--just-built", "just_built", "just-built dates", {}},
  };
};

int RunSearch(const SearchOptions& o) {
  app::SearchRequest request;
  for (const auto& t : o.texts) {
    if (t.value.empty()) continue;
    if (t.value.size() > app::CriterionWidth(t.criterion))
      UsageError(t.option,
                 "takes at most " + std::to_string(app::CriterionWidth(t.criterion)) + " characters");
    request.criteria.emplace_back(t.criterion, t.value);
  }
  const bool byGrid = o.gridE || o.gridN;
  const bool byCoordinates = o.lat || o.lon;
  const int radii = int(o.km.has_value()) + int(o.miles.has_value()) + int(o.metres.has_value());
  if (byGrid || byCoordinates || radii > 0) {
    if (byGrid && byCoordinates)
      UsageError("--lat", "give the point either as --grid-e/--grid-n or as --lat/--lon");
    if (byGrid && !(o.gridE && o.gridN))
      UsageError(o.gridE ? "--grid-n" : "--grid-e", "both --grid-e and --grid-n are needed");
    if (byCoordinates && !(o.lat && o.lon))
      UsageError(o.lat ? "--lon" : "--lat", "both --lat and --lon are needed");
    if (!byGrid && !byCoordinates)
      UsageError("--km", "a radius needs a point: --grid-e/--grid-n or --lat/--lon");
    if (radii != 1) UsageError("--km", "give one radius: --km, --miles or --metres");
    app::Centre centre;
    if (byGrid) {
      centre.gridE = std::llround(*o.gridE);
      centre.gridN = std::llround(*o.gridN);
    } else {
      const auto grid = app::LatLonToGrid(*o.lat, *o.lon);
      if (!grid) UsageError("--lat", "the point is outside the national grid of Great Britain");
      centre.gridE = grid->easting;
      centre.gridN = grid->northing;
      centre.latitude = *o.lat;
      centre.longitude = *o.lon;
    }
    centre.radiusMetres = o.km ? *o.km * 1000 : o.miles ? *o.miles * 1609.344 : *o.metres;
    request.centre = centre;
  }
  if (request.criteria.empty() && !request.centre)
    UsageError("--street", "give at least one criterion (see --help)");
  request.mode = o.mode == "wide" ? 1 : o.mode == "street" ? 2 : 0;
  request.irishGrid = o.irishGrid;

  app::RunOptions run;
  run.limit = o.limit;
  run.welsh = o.welsh;
  run.noAlias = o.noAlias;
  return PrintOnEngine(o.data, "search", o.json, {o.attributes, o.keys},
                       [&](qen_engine* engine) { return app::Search(engine, request, run); });
}

void SetupSearch(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<SearchOptions>();
  CLI::App* c = app.add_subcommand("search",
                                   "the addresses matching search criteria, or within a radius of a point "
                                   "(nearest first); exit 1 when none matched");
  AddDataOption(c, o->data);
  c->add_flag("--json", o->json, "print JSON (docs/json.md)");
  AddLimitOption(c, o->limit, "addresses");
  for (auto& t : o->texts) c->add_option(t.option, t.value, t.help)->type_name("TEXT");
  const auto positive = NumberAbove(0, false);
  c->add_option("--grid-e", o->gridE, "easting of the centre, metres")
      ->type_name("M")
      ->check(NumberAbove(0, true));
  c->add_option("--grid-n", o->gridN, "northing of the centre, metres")
      ->type_name("M")
      ->check(NumberAbove(0, true));
  c->add_option("--lat", o->lat, "latitude of the centre (WGS84 degrees)")
      ->type_name("DEG")
      ->check(NumberWithin(-90, 90));
  c->add_option("--lon", o->lon, "longitude of the centre (WGS84 degrees)")
      ->type_name("DEG")
      ->check(NumberWithin(-180, 180));
  c->add_option("--km", o->km, "radius in kilometres")->type_name("R")->check(positive);
  c->add_option("--miles", o->miles, "radius in miles")->type_name("R")->check(positive);
  c->add_option("--metres", o->metres, "radius in metres")->type_name("R")->check(positive);
  c->add_option("--mode", o->mode, "standard, wide (every value tried as every field) or street (street-led)")
      ->check(CLI::IsMember({"standard", "wide", "street"}));
  c->add_flag("--welsh", o->welsh, "use the Welsh companion data");
  c->add_flag("--no-alias", o->noAlias, "do not search alias localities");
  c->add_flag("--irish-grid", o->irishGrid, "the centre is on the Irish grid");
  c->add_flag("--keys", o->keys, "print each address's UDPRN and record key");
  c->add_flag("--attributes", o->attributes, "print every attribute of each postcode found");
  c->callback([o, &exitCode] { exitCode = RunSearch(*o); });
}

}  // namespace

QEN_CLI_COMMAND(SetupSearch);

}  // namespace qen::cli
