// qen lookup: the addresses of a postcode (optionally filtered), of a search
// or of a UDPRN, each with its location record and its four display lines.
//
// The lookup runs through the same binding logic the Java Engine class uses
// (binding/lookup.h): a text with a comma is a postcode-plus-filter lookup
// ("SMITH, AB1 2CD", "AB1 2CD, 12", "O=ACME, AB1 2CD"), a terminated postcode
// is followed to its replacement, --find searches free text, --udprn looks a
// delivery point up, and --field NAME=VALUE criteria make a field search.
// With --welsh the Welsh companion data are read directly through the entry
// points (the binding always reads the standard data).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "binding/accessors.h"
#include "binding/binding_state.h"
#include "binding/lookup.h"
#include "cli/command.h"
#include "cli/record_print.h"
#include "formatting/format_record.h"
#include "qen/qen.h"
#include "text/strutil.h"

namespace qen::cli {
namespace {

constexpr std::string_view kUsage =
    "[--data DIR] [--json] [--limit N] (TEXT | --welsh POSTCODE | --find TEXT | --udprn N | "
    "--field NAME=VALUE...)";

// One address of the results with what is shown of it.
struct Result {
  PcLocRec loc;
  PcAddrRec addr;
  std::string org, property, street, locality;
  std::string key;
  std::int32_t location = 0;  // location record number within its postcode
  std::int32_t address = 0;   // address number within the location record
};

// The address record's fields joined, as a reader would list them.
std::string PafLine(const PcAddrRec& addr) {
  std::string line;
  for (const auto& [name, value] : AddressFields(addr)) {
    if (value.empty() || name == "Mailcode" || name == "Udprn" || name == "Households" ||
        name == "CensusCode" || name == "CensusLabel" || name == "Affluence" ||
        name == "Lifestage" || name == "AdditionalCensusInfo")
      continue;
    line += (line.empty() ? "" : ", ") + (name == "POBox" ? "PO Box " + value : value);
  }
  return line;
}

template <std::size_t N>
std::string Trimmed(const char (&field)[N]) {
  return std::string(TrimView(std::string_view(field, BoundedLength(field, N))));
}

// Prints results grouped by location record, as text or as one JSON object.
class ResultPrinter {
 public:
  ResultPrinter(bool json, std::string input) : json_(json), input_(std::move(input)) {}

  void Add(const Result& r) {
    const std::string postcode = Trimmed(r.loc.Postcode);
    const bool newGroup = count_ == 0 || postcode != postcode_ || r.location != location_;
    if (count_ == 0) firstPostcode_ = postcode;
    postcode_ = postcode;
    location_ = r.location;
    ++count_;
    if (json_) {
      if (newGroup) {
        if (count_ > 1) out_ += "]},";
        out_ += "{\"location\":" + JsonObject(LocationFields(r.loc)) + ",\"addresses\":[";
      } else {
        out_ += ",";
      }
      FieldList fields = AddressFields(r.addr);
      fields.emplace_back("RecordKey", r.key);
      fields.emplace_back("FormattedOrg", r.org);
      fields.emplace_back("FormattedProp", r.property);
      fields.emplace_back("FormattedStreet", r.street);
      fields.emplace_back("FormattedLocality", r.locality);
      out_ += JsonObject(fields);
      return;
    }
    if (newGroup) {
      std::printf("%s  location record %d\n", count_ > 1 ? "\n" : "", r.location);
      PrintReadable(LocationFields(r.loc), "  ");
      std::printf("  addresses:\n");
    }
    std::printf("    %3d. %s  [UDPRN %s, %s, key %s]\n", r.address, PafLine(r.addr).c_str(),
                Trimmed(r.addr.Udprn).c_str(), Trimmed(r.addr.Mailcode).c_str(), r.key.c_str());
    std::printf("         organisation: %s\n", r.org.c_str());
    std::printf("         property:     %s\n", r.property.c_str());
    std::printf("         street:       %s\n", r.street.c_str());
    std::printf("         locality:     %s\n", r.locality.c_str());
  }

  // Ends the output; postcodeFrom names the postcode given when the results
  // belong to its replacement.
  void Finish(std::string_view postcodeFrom) {
    if (json_) {
      std::printf("{\"postcode\":%s,\"locations\":[%s%s],\"postcodeFrom\":%s,\"input\":%s,\"results\":%d}\n",
                  JsonString(firstPostcode_).c_str(), out_.c_str(), count_ > 0 ? "]}" : "",
                  JsonString(postcodeFrom).c_str(), JsonString(input_).c_str(), count_);
      return;
    }
    const std::string_view from = TrimView(postcodeFrom);
    if (!from.empty())
      std::printf("\n  %.*s has been replaced by %s\n", int(from.size()), from.data(),
                  firstPostcode_.c_str());
    std::printf("\n  %d address%s\n", count_, count_ == 1 ? "" : "es");
  }

  int count() const { return count_; }

 private:
  bool json_;
  std::string input_;
  std::string out_;
  std::string firstPostcode_;
  std::string postcode_;
  std::int32_t location_ = 0;
  int count_ = 0;
};

Result FromBinding(const BindingState& s) {
  Result r;
  r.loc = s.internalLocRec;
  r.addr = s.internalAddrRec;
  r.org = s.formattedOrg;
  r.property = s.formattedProp;
  r.street = s.formattedStreet;
  r.locality = s.formattedLocality;
  r.key = std::string(getRecordKey(s).view());
  r.location = s.curLoc;
  r.address = s.curAddress;
  return r;
}

// A field search criterion: --field NAME=VALUE.
struct FieldSetter {
  std::string_view name;
  void (*set)(BindingState&, std::string_view) noexcept;
};
constexpr FieldSetter kFieldSetters[] = {
    {"organisation", setSearchOrganisation}, {"property", setSearchProperty},
    {"street", setSearchStreet},             {"locality", setSearchLocality},
    {"town", setSearchTown},                 {"county", setSearchCounty},
    {"postcode-from", setSearchPostcodeFrom}, {"postcode-to", setSearchPostcodeTo},
    {"std", setSearchSTDCode},               {"just-built", setSearchJustBuilt},
    {"grid-e", setSearchGridE},              {"grid-n", setSearchGridN},
    {"miles", setSearchMiles},               {"km", setSearchKm},
};

bool SetField(BindingState& state, std::string_view criterion) {
  const std::size_t eq = criterion.find('=');
  if (eq == std::string_view::npos) return false;
  for (const auto& f : kFieldSetters) {
    if (f.name == criterion.substr(0, eq)) {
      f.set(state, criterion.substr(eq + 1));
      return true;
    }
  }
  return false;
}

// Walks the binding's results from addressGetFirst(flags) on.
int RunBindingLookup(BindingState& state, std::int32_t flags, const std::string& input, bool json,
                     long limit) {
  ResultPrinter printer(json, input);
  std::int32_t rc = addressGetFirst(state, flags);
  if (rc < 0) return ReportError(rc, json, input);
  while (rc == QEN_OK || rc == kSearchUnderWay) {
    if (rc == QEN_OK) {
      printer.Add(FromBinding(state));
      if (limit > 0 && printer.count() >= limit) break;
    }
    rc = addressGetNext(state);
  }
  // The end of the walk: -6, or -2 when no further address passes a filter.
  const bool ended = rc >= 0 || rc == QEN_ERR_SEARCH_COMPLETE || rc == QEN_ERR_NO_MATCH;
  if (!ended) return ReportError(rc, json, input);
  printer.Finish(state.postcodeFrom);
  return 0;
}

void Blank(void* record, size_t size, const char* vli) {
  std::memset(record, ' ', size);
  std::memcpy(record, vli, 4);
}

// The Welsh companion data, read directly through the entry points.
int RunWelshLookup(const std::string& input, bool json, long limit) {
  constexpr int32_t flags = QEN_FLAG_WELSH;
  ResultPrinter printer(json, input);
  PcLocRec loc;
  Blank(&loc, sizeof loc, "1419");
  std::memcpy(loc.Postcode, input.data(), std::min(input.size(), sizeof loc.Postcode));
  const int32_t count = GetPostcode(&loc, 1 | flags);
  if (count < 0) return ReportError(count, json, input);
  const std::string postcode(loc.Postcode, sizeof loc.Postcode);
  for (int32_t n = 1; n <= count; ++n) {
    Blank(&loc, sizeof loc, "1419");
    std::memcpy(loc.Postcode, postcode.data(), sizeof loc.Postcode);
    const int32_t rc = GetPostcode(&loc, n | flags);
    if (rc < 0) return ReportError(rc, json, input);
    const int points = std::atoi(std::string(loc.DeliveryPoints, sizeof loc.DeliveryPoints).c_str());
    for (int a = 1; a <= points; ++a) {
      Result r;
      r.loc = loc;
      Blank(&r.addr, sizeof r.addr, "0662");
      const int32_t arc = GetAddress(&r.addr, a | flags);
      if (arc < 0) return ReportError(arc, json, input);
      const FormattedLines lines = FormatAddressLines(r.loc, r.addr);
      r.org = lines.org.view();
      r.property = lines.property.view();
      r.street = lines.street.view();
      r.locality = lines.locality.view();
      char number[16];
      std::snprintf(number, sizeof number, "%04d", n * 1000 + a);
      r.key = Trimmed(loc.Postcode) + number;
      r.location = n;
      r.address = a;
      printer.Add(r);
      if (limit > 0 && printer.count() >= limit) {
        printer.Finish({});
        return 0;
      }
    }
  }
  printer.Finish({});
  return 0;
}

int RunLookup(const Args& args) {
  Args rest = args;
  const bool json = TakeFlag(rest, "--json");
  const bool welsh = TakeFlag(rest, "--welsh");
  std::string data, limitText, findText, udprn;
  if (!TakeOption(rest, "--data", data)) {
    const char* env = std::getenv("QEN_DATA");
    data = env ? env : ".";
  }
  const long limit = TakeOption(rest, "--limit", limitText) ? std::atol(limitText.c_str()) : 0;
  const bool find = TakeOption(rest, "--find", findText);
  const bool byUdprn = TakeOption(rest, "--udprn", udprn);
  std::vector<std::string> criteria;
  for (std::string c; TakeOption(rest, "--field", c);) criteria.push_back(c);

  const bool fieldSearch = !criteria.empty();
  const int modes = int(find) + int(byUdprn) + int(fieldSearch) + int(!rest.empty());
  if (modes != 1 || rest.size() > 1 || (welsh && rest.empty())) {
    std::fprintf(stderr, "usage: qen lookup %.*s\n", int(kUsage.size()), kUsage.data());
    return 2;
  }
  if (!setDataPath(data)) {
    std::fprintf(stderr, "qen: data folder path refused: %s\n", data.c_str());
    return 2;
  }
  if (welsh) return RunWelshLookup(rest[0], json, limit);

  auto state = std::make_unique<BindingState>();
  clear(*state);
  if (find) {
    setSearchLookup(*state, findText);
    return RunBindingLookup(*state, kLookupSearch, findText, json, limit);
  }
  if (byUdprn) {
    setSearchUDPRN(*state, udprn);
    return RunBindingLookup(*state, kLookupSearch, udprn, json, limit);
  }
  if (fieldSearch) {
    std::string input;
    for (const auto& c : criteria) {
      if (!SetField(*state, c)) {
        std::fprintf(stderr, "qen: unknown search field: %s\n", c.c_str());
        return 2;
      }
      input += (input.empty() ? "" : " ") + c;
    }
    return RunBindingLookup(*state, kLookupSearch, input, json, limit);
  }
  const std::string& input = rest[0];
  setSearchLookup(*state, input);
  const std::int32_t flags =
      input.find(',') != std::string::npos ? kLookupPostcodeFilter : kLookupPostcode;
  return RunBindingLookup(*state, flags, input, json, limit);
}

}  // namespace

QEN_CLI_COMMAND("lookup", kUsage,
                "a postcode's addresses, filtered (\"SMITH, AB1 2CD\"), or those of a search "
                "or a UDPRN (data folder: --data, $QEN_DATA or .)",
                RunLookup);

}  // namespace qen::cli
