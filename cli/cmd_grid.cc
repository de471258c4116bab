// qen grid: the one-metre grid reference and coordinates of a postcode.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/command.h"
#include "cli/record_print.h"
#include "qen/qen.h"

namespace qen::cli {
namespace {

// Looks up the grid record of one postcode and prints it as text or as JSON. The command sets the
// data folder, puts the postcode into a blank record, lets LookupGrid1m complete that record in
// place, and trims the padding off its fixed-width fields before printing them.
std::string Trimmed(const char* field, size_t width) {
  std::string s(field, width);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

int RunGrid(const Args& args) {
  Args rest = args;
  const bool json = TakeFlag(rest, "--json");
  std::string data;
  // The option wins over the QEN_DATA environment variable; with neither, the current folder is
  // used.
  if (!TakeOption(rest, "--data", data)) {
    const char* env = std::getenv("QEN_DATA");
    data = env ? env : ".";
  }
  if (rest.size() != 1) {
    std::fprintf(stderr, "usage: qen grid [--data DIR] [--json] POSTCODE\n");
    return 2;
  }
  SetDataPath(data.c_str());
  Grid1mRec g;
  std::memset(&g, ' ', sizeof g);
  // The field has a fixed width, so a longer argument is cut to it, and a shorter one keeps the
  // spaces of the fill behind it.
  std::memcpy(g.Postcode, rest[0].data(), std::min(rest[0].size(), sizeof g.Postcode));
  const int32_t rc = LookupGrid1m(&g);
  if (rc < 0) return ReportError(rc, json, rest[0]);
  const std::string pc = Trimmed(g.Postcode, sizeof g.Postcode), e = Trimmed(g.GridE, sizeof g.GridE),
                    n = Trimmed(g.GridN, sizeof g.GridN), lat = Trimmed(g.Latitude, sizeof g.Latitude),
                    lon = Trimmed(g.Longitude, sizeof g.Longitude);
  if (json) {
    std::printf("{\"Postcode\":%s,\"GridE\":%s,\"GridN\":%s,\"Latitude\":%s,\"Longitude\":%s}\n",
                JsonString(pc).c_str(), JsonString(e).c_str(), JsonString(n).c_str(), JsonString(lat).c_str(),
                JsonString(lon).c_str());
  } else {
    std::printf("%s  easting %s m  northing %s m  latitude %s  longitude %s\n", pc.c_str(), e.c_str(), n.c_str(),
                lat.c_str(), lon.c_str());
  }
  return 0;
}

}  // namespace

QEN_CLI_COMMAND("grid", "[--data DIR] [--json] POSTCODE",
                "print a postcode's one-metre grid reference and coordinates", RunGrid);

}  // namespace qen::cli
