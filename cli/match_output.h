// Shared by the commands that print addresses a search or a UDPRN lookup
// found: the data folder option, walking the matches of a search that has
// been set up, and printing them readable or as JSON.
#ifndef QEN_CLI_MATCH_OUTPUT_H_
#define QEN_CLI_MATCH_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/record_print.h"
#include "qen/records.h"

namespace qen::cli {

// Takes "--data DIR" out of args, else $QEN_DATA, else ".".
std::string TakeDataFolder(Args& args);

// Takes "--limit N" (a count of addresses, 0 for all) out of args. False
// when the value is not a number.
bool TakeLimit(Args& args, std::size_t& limit);

// A record blanked with spaces, its length prefix set.
PcLocRec BlankLocation();
PcAddrRec BlankAddress();

// One address of a match: its number within the location record and the
// record itself.
struct MatchedAddress {
  int32_t number = 0;
  PcAddrRec record{};
};
// One location record that GetMatch returned, with its matching addresses.
struct MatchedLocation {
  int32_t recordNo = 0;  // location record number within the postcode
  PcLocRec record{};
  std::vector<MatchedAddress> addresses;
};

struct MatchWalk {
  std::vector<MatchedLocation> locations;
  std::size_t addresses = 0;
  bool cut = false;     // stopped at the address limit
  int32_t error = 0;    // a negative code other than -6 that ended the walk
};

// Walks the search that InitiateSearch has set up: GetMatch until -6, and
// for each location record it returns, GetAddress 1 to its delivery points,
// keeping the addresses whose verdict is not 0. `flags` go with every call
// (the Welsh companion flag). limit 0: no limit.
MatchWalk WalkMatches(int32_t flags, std::size_t limit);

// "12 High Street, Leeds"-style text of an address of a location.
std::string AddressText(const PcLocRec& loc, const PcAddrRec& addr);
// The trimmed text of a fixed-width record field.
std::string FieldText(const char* field, std::size_t width);

// Readable lines, one per address:
//   "AB10 2DA  location 1  address 3  13 St James Close, Aberdeen  [UDPRN 10000001]"
// then a count, or "no address matched".
void PrintWalkReadable(const MatchWalk& walk);
// The JSON array of the walk's locations with their addresses.
std::string WalkJson(const MatchWalk& walk);

}  // namespace qen::cli

#endif  // QEN_CLI_MATCH_OUTPUT_H_
