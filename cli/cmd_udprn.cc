// qen udprn: the address that carries a UDPRN.
#include <cstdio>
#include <string>

#include "cli/command.h"
#include "cli/match_output.h"
#include "cli/record_print.h"
#include "qen/qen.h"

namespace qen::cli {
namespace {

// Checks and normalises a UDPRN, looks it up and prints the address with its location record.
// LookupUdprn fills the two blank records and returns one number that holds both the location and
// the address position. A number without an address is reported as an ordinary result with exit
// status 1, apart from other failures, which go to ReportError.
int RunUdprn(const Args& args) {
  Args rest = args;
  const bool json = TakeFlag(rest, "--json");
  const bool welsh = TakeFlag(rest, "--welsh");
  const std::string data = TakeDataFolder(rest);
  // Nine characters leave room for the letter and eight digits.
  if (rest.size() != 1 || rest[0].empty() || rest[0].size() > 9) {
    std::fprintf(stderr, "usage: qen udprn [--data DIR] [--json] [--welsh] NUMBER\n");
    return 2;
  }
  const std::string& number = rest[0];
  const bool lettered = number[0] == 'W' || number[0] == 'w';
  const std::string digits = lettered ? number.substr(1) : number;
  // Catches what the length test above lets through: a lone W, which leaves no digits, and nine
  // digits without a letter.
  if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789") != std::string::npos) {
    std::fprintf(stderr, "qen udprn: a UDPRN is up to 8 digits, optionally after W\n");
    return 2;
  }
  // The switch and the typed letter lead to the same text: "w123" and --welsh with "123" both
  // become "W123", and using both still adds one W.
  const std::string text = (welsh || lettered ? "W" : "") + digits;

  SetDataPath(data.c_str());
  PcLocRec loc = BlankLocation();
  PcAddrRec addr = BlankAddress();
  const int32_t r = LookupUdprn(&loc, &addr, text.c_str());
  if (r == QEN_ERR_NO_MATCH) {
    if (json) {
      std::printf("{\"udprn\":%s,\"result\":%d,\"message\":%s}\n", JsonString(digits).c_str(), r,
                  JsonString("no address has this UDPRN").c_str());
    } else {
      std::printf("no address has UDPRN %s\n", digits.c_str());
    }
    return 1;
  }
  if (r < 0) return ReportError(r, json, number);

  // The address number is in the low eight bits and the location number above them: 515 is 2 * 256
  // + 3, so location 2, address 3.
  const int32_t locationNo = r >> 8;
  const int32_t addressNo = r & 0xFF;
  const std::string postcode = FieldText(loc.Postcode, sizeof loc.Postcode);
  if (json) {
    std::printf(
        "{\"udprn\":%s,\"result\":%d,\"postcode\":%s,\"location_record\":%d,\"address_record\":%d,"
        "\"text\":%s,\"location\":%s,\"address\":%s}\n",
        JsonString(digits).c_str(), r, JsonString(postcode).c_str(), locationNo, addressNo,
        JsonString(AddressText(loc, addr)).c_str(), JsonObject(LocationFields(loc)).c_str(),
        JsonObject(AddressFields(addr)).c_str());
  } else {
    std::printf("%-8s  location %d  address %d  %s  [UDPRN %s]\n", postcode.c_str(), locationNo,
                addressNo, AddressText(loc, addr).c_str(),
                FieldText(addr.Udprn, sizeof addr.Udprn).c_str());
    PrintReadable(AddressFields(addr), "  ");
  }
  return 0;
}

}  // namespace

QEN_CLI_COMMAND("udprn", "[--data DIR] [--json] [--welsh] NUMBER",
                "print the address that carries a UDPRN (exit 1 when none does)", RunUdprn);

}  // namespace qen::cli
