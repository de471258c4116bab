// qen lookup: every location record and address of a postcode.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/command.h"
#include "cli/record_print.h"
#include "qen/qen.h"

namespace qen::cli {
namespace {

void Blank(void* record, size_t size, const char* vli) {
  std::memset(record, ' ', size);
  std::memcpy(record, vli, 4);
}

int RunLookup(const Args& args) {
  Args rest = args;
  const bool json = TakeFlag(rest, "--json");
  const bool welsh = TakeFlag(rest, "--welsh");
  std::string data;
  if (!TakeOption(rest, "--data", data)) {
    const char* env = std::getenv("QEN_DATA");
    data = env ? env : ".";
  }
  if (rest.size() != 1) {
    std::fprintf(stderr, "usage: qen lookup [--data DIR] [--json] [--welsh] POSTCODE\n");
    return 2;
  }
  const std::string& input = rest[0];
  SetDataPath(data.c_str());
  const int32_t flags = welsh ? QEN_FLAG_WELSH : 0;

  PcLocRec loc;
  Blank(&loc, sizeof loc, "1419");
  std::memcpy(loc.Postcode, input.data(), std::min(input.size(), sizeof loc.Postcode));
  const int32_t count = GetPostcode(&loc, 1 | flags);
  if (count < 0) return ReportError(count, json, input);

  std::string out = "{\"postcode\":" + JsonString(LocationFields(loc)[0].second) + ",\"locations\":[";
  for (int32_t n = 1; n <= count; ++n) {
    std::string postcode(loc.Postcode, sizeof loc.Postcode);
    Blank(&loc, sizeof loc, "1419");
    std::memcpy(loc.Postcode, postcode.data(), sizeof loc.Postcode);
    const int32_t rc = GetPostcode(&loc, n | flags);
    if (rc < 0) return ReportError(rc, json, input);
    const FieldList locFields = LocationFields(loc);
    const int points = std::atoi(std::string(loc.DeliveryPoints, sizeof loc.DeliveryPoints).c_str());
    if (json) {
      out += (n > 1 ? ",{\"location\":" : "{\"location\":") + JsonObject(locFields) + ",\"addresses\":[";
    } else {
      std::printf("%s  location record %d of %d\n", n > 1 ? "\n" : "", n, count);
      PrintReadable(locFields, "  ");
      std::printf("  addresses:\n");
    }
    for (int a = 1; a <= points; ++a) {
      PcAddrRec addr;
      Blank(&addr, sizeof addr, "0662");
      const int32_t arc = GetAddress(&addr, a | flags);
      if (arc < 0) return ReportError(arc, json, input);
      const FieldList addrFields = AddressFields(addr);
      if (json) {
        out += (a > 1 ? "," : "") + JsonObject(addrFields);
      } else {
        std::string line;
        for (const auto& [name, value] : addrFields) {
          if (value.empty() || name == "Mailcode" || name == "Udprn" || name == "Households" ||
              name == "CensusCode" || name == "CensusLabel" || name == "Affluence" ||
              name == "Lifestage" || name == "AdditionalCensusInfo")
            continue;
          line += (line.empty() ? "" : ", ") + (name == "POBox" ? "PO Box " + value : value);
        }
        std::printf("    %3d. %s  [UDPRN %s, %s]\n", a, line.c_str(),
                    std::string(addr.Udprn, sizeof addr.Udprn).c_str(),
                    std::string(addr.Mailcode, sizeof addr.Mailcode).c_str());
      }
    }
    if (json) out += "]}";
  }
  if (json) std::printf("%s]}\n", out.c_str());
  return 0;
}

}  // namespace

QEN_CLI_COMMAND("lookup", "[--data DIR] [--json] [--welsh] POSTCODE",
                "print a postcode's attributes and every address (data folder: --data, $QEN_DATA or .)",
                RunLookup);

}  // namespace qen::cli
