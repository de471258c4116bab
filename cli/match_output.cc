/*
 * Collects the results of a search that is already set up and renders them as text or JSON.
 * WalkMatches pulls location records from the engine, then the addresses of each, into a
 * MatchWalk, and the two printers read that structure without calling the engine again. The engine
 * holds the search state between calls, so the walk consumes the search as it goes. FieldText
 * turns the fixed-width record fields into strings for both the walk and the printers.
 */
#include "cli/match_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qen/qen.h"

namespace qen::cli {

std::string TakeDataFolder(Args& args) {
  std::string data;
  if (TakeOption(args, "--data", data)) return data;
  const char* env = std::getenv("QEN_DATA");
  // A QEN_DATA that is set but empty counts as unset.
  return env != nullptr && *env != '\0' ? env : ".";
}

bool TakeLimit(Args& args, std::size_t& limit) {
  limit = 0;
  std::string value;
  if (!TakeOption(args, "--limit", value)) return true;
  // Checking for digits alone rejects signs and spaces, which strtoul would accept. Nine digits
  // stay below 2^32, so the conversion cannot overflow even where unsigned long has 32 bits.
  if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
    return false;
  limit = static_cast<std::size_t>(std::strtoul(value.c_str(), nullptr, 10));
  return true;
}

PcLocRec BlankLocation() {
  PcLocRec r;
  std::memset(&r, ' ', sizeof r);
  // Copies just the width of the field, so the literal's terminating NUL does not spill into the
  // next one.
  std::memcpy(r.VLI, "1419", sizeof r.VLI);
  return r;
}

PcAddrRec BlankAddress() {
  PcAddrRec a;
  std::memset(&a, ' ', sizeof a);
  std::memcpy(a.VLI, "0662", sizeof a.VLI);
  return a;
}

// The text ends at the first NUL or at width, whichever comes first, so the field needs no
// terminator. "  12 " with width 5 ends at 4 after the trailing space is dropped, starts at 2 and
// gives "12"; a field of spaces gives "".
std::string FieldText(const char* field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  std::size_t start = 0;
  while (start < n && field[start] == ' ') ++start;
  return std::string(field + start, n - start);
}

MatchWalk WalkMatches(int32_t flags, std::size_t limit) {
  MatchWalk walk;
  for (;;) {
    // Each call gets a freshly blanked record, so nothing from the previous match can remain in
    // it.
    PcLocRec loc = BlankLocation();
    const int32_t r = GetMatch(&loc, flags);
    if (r == QEN_ERR_SEARCH_COMPLETE) break;
    // Zero is neither a match nor the end, so the walk asks again.
    if (r == 0) continue;
    if (r < 0) {
      walk.error = r;
      break;
    }
    MatchedLocation found;
    found.recordNo = r;
    found.record = loc;
    // A blank count converts to 0: the inner loop does not run and the location is dropped below
    // for having no addresses.
    const int points = std::atoi(FieldText(loc.DeliveryPoints, sizeof loc.DeliveryPoints).c_str());
    for (int k = 1; k <= points; ++k) {
      PcAddrRec addr = BlankAddress();
      // The address number and the flags share one argument, so the flag bits must lie above any
      // address number.
      const int32_t verdict = GetAddress(&addr, k | flags);
      if (verdict < 0) {
        walk.error = verdict;
        break;
      }
      if (verdict == 0) continue;
      // The limit is tested after a further address has matched, so cut means that at least one
      // more exists. With limit 5 and exactly 5 matches, cut stays false.
      if (limit != 0 && walk.addresses == limit) {
        walk.cut = true;
        break;
      }
      found.addresses.push_back({k, addr});
      ++walk.addresses;
    }
    // This comes before the exit test so that addresses gathered before a cut or an error are
    // kept.
    if (!found.addresses.empty()) walk.locations.push_back(std::move(found));
    if (walk.cut || walk.error != 0) break;
  }
  return walk;
}

// Empty parts add no separator, so the order of the add calls is the order of the printed text.
std::string AddressText(const PcLocRec& loc, const PcAddrRec& addr) {
  std::string out;
  const auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (!out.empty()) out += ", ";
    out += part;
  };
  const std::string pobox = FieldText(addr.POBox, sizeof addr.POBox);
  add(FieldText(addr.Organisation, sizeof addr.Organisation));
  add(FieldText(addr.Department, sizeof addr.Department));
  add(FieldText(addr.SubBuilding, sizeof addr.SubBuilding));
  add(FieldText(addr.Building, sizeof addr.Building));
  if (!pobox.empty()) add("PO Box " + pobox);
  // The number goes in front of the street.
  std::string street = FieldText(loc.DepStreet, sizeof loc.DepStreet);
  const std::string mainStreet = FieldText(loc.Street, sizeof loc.Street);
  const std::string number = FieldText(addr.Number, sizeof addr.Number);
  // The dependent street goes before the main one: number 12, "Rose Mews" and "High Street" give
  // "12 Rose Mews, High Street". With no street at all the number stands alone.
  if (street.empty()) {
    street = mainStreet;
  } else if (!mainStreet.empty()) {
    street += ", " + mainStreet;
  }
  if (!number.empty()) street = street.empty() ? number : number + " " + street;
  add(street);
  add(FieldText(loc.DblDepLoc, sizeof loc.DblDepLoc));
  add(FieldText(loc.DepLoc, sizeof loc.DepLoc));
  add(FieldText(loc.Town, sizeof loc.Town));
  return out;
}

// An error code in the walk is not printed here; the caller has to look at walk.error.
void PrintWalkReadable(const MatchWalk& walk) {
  for (const MatchedLocation& l : walk.locations) {
    const std::string postcode = FieldText(l.record.Postcode, sizeof l.record.Postcode);
    for (const MatchedAddress& a : l.addresses) {
      std::printf("%-8s  location %d  address %d  %s  [UDPRN %s]\n", postcode.c_str(), l.recordNo,
                  a.number, AddressText(l.record, a.record).c_str(),
                  FieldText(a.record.Udprn, sizeof a.record.Udprn).c_str());
    }
  }
  if (walk.addresses == 0) {
    std::printf("no address matched\n");
    return;
  }
  std::printf("%zu address%s matched in %zu location record%s%s\n", walk.addresses,
              walk.addresses == 1 ? "" : "es", walk.locations.size(),
              walk.locations.size() == 1 ? "" : "s", walk.cut ? " (stopped at the limit)" : "");
}

// The array carries neither cut nor error, so a caller that needs them must read them from the
// walk.
std::string WalkJson(const MatchWalk& walk) {
  std::string out = "[";
  for (std::size_t i = 0; i < walk.locations.size(); ++i) {
    const MatchedLocation& l = walk.locations[i];
    if (i > 0) out += ',';
    out += "{\"postcode\":" + JsonString(FieldText(l.record.Postcode, sizeof l.record.Postcode)) +
           ",\"location_record\":" + std::to_string(l.recordNo) +
           ",\"location\":" + JsonObject(LocationFields(l.record)) + ",\"addresses\":[";
    for (std::size_t k = 0; k < l.addresses.size(); ++k) {
      const MatchedAddress& a = l.addresses[k];
      if (k > 0) out += ',';
      out += "{\"address_record\":" + std::to_string(a.number) +
             ",\"text\":" + JsonString(AddressText(l.record, a.record)) +
             ",\"fields\":" + JsonObject(AddressFields(a.record)) + "}";
    }
    out += "]}";
  }
  return out + "]";
}

}  // namespace qen::cli
