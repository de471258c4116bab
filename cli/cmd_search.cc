// qen search: the addresses matching search criteria, one option per
// criterion.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "cli/command.h"
#include "cli/match_output.h"
#include "cli/record_print.h"
#include "qen/qen.h"

namespace qen::cli {
namespace {

// Builds one search record from the command line, starts the search with it and prints the
// matching addresses. Each text option fills a fixed-width field, the grid options fill a centre
// and a radius, and the mode and switches become bits of the search type. Everything is checked
// before the data folder is set and InitiateSearch is called; WalkMatches then collects the
// addresses. The exit status is 0 with matches, and 1 with none.
constexpr const char* kUsage =
    "usage: qen search [--data DIR] [--json] [--welsh] [--limit N] [--mode standard|wide|street]\n"
    "                  [--org TEXT] [--property TEXT] [--street TEXT] [--dep-street TEXT]\n"
    "                  [--locality TEXT] [--dbl-locality TEXT] [--town TEXT] [--county TEXT]\n"
    "                  [--from POSTCODE] [--to POSTCODE] [--std CODE] [--just-built DATES]\n"
    "                  [--grid-e E --grid-n N (--km R | --miles R)] [--no-alias] [--irish-grid]\n";

int Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "qen search: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

// Fields start as spaces, so a criterion that is not given stays blank. VLI is written after the
// fill, which would otherwise wipe it.
PcSearchRec BlankSearch() {
  PcSearchRec s;
  std::memset(&s, ' ', sizeof s);
  std::memcpy(s.VLI, "0546", sizeof s.VLI);
  return s;
}

// The text criteria: option, field.
struct TextOption {
  const char* option;
  // Returns the field's address within the record passed in, so the table itself is not tied to
  // one record.
  char* (*field)(PcSearchRec&);
  std::size_t width;
};

// Expands to two initialisers, the accessor and the width, both from the same member name, so a
// table row cannot pair a field with another field's width.
#define QEN_SEARCH_FIELD(name) [](PcSearchRec& s) { return s.name; }, sizeof(PcSearchRec::name)
const TextOption kTextOptions[] = {
    {"--org", QEN_SEARCH_FIELD(Org)},
    {"--property", QEN_SEARCH_FIELD(Building)},
    {"--street", QEN_SEARCH_FIELD(Street)},
    {"--dep-street", QEN_SEARCH_FIELD(DepStreet)},
    {"--locality", QEN_SEARCH_FIELD(DepLoc)},
    {"--dbl-locality", QEN_SEARCH_FIELD(DblDepLoc)},
    {"--town", QEN_SEARCH_FIELD(Town)},
    {"--county", QEN_SEARCH_FIELD(County)},
    {"--from", QEN_SEARCH_FIELD(PcFrom)},
    {"--to", QEN_SEARCH_FIELD(PcTo)},
    {"--std", QEN_SEARCH_FIELD(STDCode)},
    {"--just-built", QEN_SEARCH_FIELD(JustBuilt)},
};
#undef QEN_SEARCH_FIELD

// Pads with spaces to the full width and writes no terminator. A value that is too long or holds a
// NUL is refused before the field is touched.
bool Put(char* field, std::size_t width, const std::string& value) {
  if (value.size() > width || value.find('\0') != std::string::npos) return false;
  std::memset(field, ' ', width);
  std::memcpy(field, value.data(), value.size());
  return true;
}

// A whole number of at most six digits.
bool GridValue(const std::string& text, long& value) {
  // Accepting digits only rules out signs, spaces and decimal points, which strtol or a caller
  // might otherwise let through; six digits always fit a long.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::strtol(text.c_str(), nullptr, 10);
  return true;
}

// A radius in kilometres or miles as the criterion's units of 100 metres
// (at least 1 for any radius above 0).
bool RadiusValue(const std::string& text, double metresPerUnit, long& value) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Empty text needs its own test, because strtod then stops at the terminator just as it does
  // after a complete number.
  if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(v) || v <= 0) return false;
  // 5 km gives 5 * 1000 / 100 = 50 units, and 5 miles give 80.47, rounded to 80. A radius of 0.01
  // km rounds to 0 and is raised to 1 below.
  const double units = std::round(v * metresPerUnit / 100.0);
  if (units > 999999) return false;
  value = std::max(1L, static_cast<long>(units));
  return true;
}

int RunSearch(const Args& args) {
  Args rest = args;
  const bool json = TakeFlag(rest, "--json");
  const bool welsh = TakeFlag(rest, "--welsh");
  const bool noAlias = TakeFlag(rest, "--no-alias");
  const bool irishGrid = TakeFlag(rest, "--irish-grid");
  const std::string data = TakeDataFolder(rest);
  std::size_t limit = 0;
  if (!TakeLimit(rest, limit)) return Usage("--limit takes a number");

  PcSearchRec s = BlankSearch();
  bool any = false;
  for (const TextOption& o : kTextOptions) {
    std::string value;
    if (!TakeOption(rest, o.option, value)) continue;
    if (!Put(o.field(s), o.width, value)) {
      std::fprintf(stderr, "qen search: %s takes at most %zu characters\n", o.option, o.width);
      return 2;
    }
    any = true;
  }
  // One end of a postcode range alone is the range of that end.
  const std::string from = FieldText(s.PcFrom, sizeof s.PcFrom);
  const std::string to = FieldText(s.PcTo, sizeof s.PcTo);
  // True only when exactly one end is filled; two given ends, or none, stay as they are.
  if (from.empty() != to.empty()) {
    Put(s.PcFrom, sizeof s.PcFrom, from.empty() ? to : from);
    Put(s.PcTo, sizeof s.PcTo, from.empty() ? to : from);
  }

  std::string gridE, gridN, km, miles;
  const bool hasE = TakeOption(rest, "--grid-e", gridE);
  const bool hasN = TakeOption(rest, "--grid-n", gridN);
  const bool hasKm = TakeOption(rest, "--km", km);
  const bool hasMiles = TakeOption(rest, "--miles", miles);
  if (hasE || hasN || hasKm || hasMiles) {
    // The equality catches both wrong cases at once: neither unit given, and both given.
    if (!hasE || !hasN || hasKm == hasMiles)
      return Usage("a radius needs --grid-e, --grid-n and one of --km or --miles");
    long e = 0, n = 0, radius = 0;
    if (!GridValue(gridE, e) || !GridValue(gridN, n))
      return Usage("--grid-e and --grid-n take whole numbers (units of 10 metres, as GridE/GridN)");
    if (!RadiusValue(hasKm ? km : miles, hasKm ? 1000.0 : 1609.344, radius))
      return Usage("--km and --miles take a number above 0");
    Put(s.GridE, sizeof s.GridE, std::to_string(e));
    Put(s.GridN, sizeof s.GridN, std::to_string(n));
    Put(s.Distance, sizeof s.Distance, std::to_string(radius));
    any = true;
  }

  std::string mode = "standard";
  TakeOption(rest, "--mode", mode);
  int32_t type = 0;
  if (mode == "standard") {
    type = 0;
  } else if (mode == "wide") {
    type = 1;
  } else if (mode == "street") {
    type = 2;
  } else {
    return Usage("--mode is standard, wide or street");
  }
  // This has to follow the last TakeOption call, since only then is everything left over an
  // unknown option or a stray argument.
  if (!rest.empty()) return Usage(("unexpected argument '" + rest.front() + "'").c_str());
  if (!any) return Usage("give at least one criterion");
  // The modes use only the two lowest bits, so the switches can be added without changing the
  // mode: wide with --no-alias gives 1 | 8 = 9.
  if (noAlias) type |= 0x8;
  if (irishGrid) type |= 0x10;

  SetDataPath(data.c_str());
  const int32_t flags = welsh ? QEN_FLAG_WELSH : 0;
  const int32_t sectors = InitiateSearch(&s, type | flags);
  // Finding nothing is not an error here: it goes on to print an empty result, and the JSON form
  // shows the code under "initiate".
  if (sectors < 0 && sectors != QEN_ERR_NO_MATCH) return ReportError(sectors, json, "search");

  MatchWalk walk;
  // WalkMatches is not given the search record, so it depends on the InitiateSearch call just made
  // and must come after it.
  if (sectors > 0) walk = WalkMatches(flags, limit);
  if (walk.error != 0) return ReportError(walk.error, json, "search");
  if (json) {
    std::printf("{\"initiate\":%d,\"matched\":%zu,\"limited\":%s,\"results\":%s}\n", sectors,
                walk.addresses, walk.cut ? "true" : "false", WalkJson(walk).c_str());
  } else {
    PrintWalkReadable(walk);
  }
  return walk.addresses > 0 ? 0 : 1;
}

}  // namespace

QEN_CLI_COMMAND("search",
                "[--data DIR] [--json] [--mode standard|wide|street] [--org|--property|--street|"
                "--dep-street|--locality|--dbl-locality|--town|--county TEXT] [--from/--to POSTCODE] "
                "[--std CODE] [--grid-e E --grid-n N --km|--miles R] [--just-built DATES] [--limit N]",
                "print the addresses matching search criteria (exit 1 when none matched)", RunSearch);

}  // namespace qen::cli
