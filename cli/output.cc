/*
 * Turns the result of a lookup into terminal output and an exit status. PrintOutcome branches on
 * JSON first, then on a failed outcome, then on whether the query lists postcodes or addresses.
 * Address results can be followed by location details, printed by one of the two location helpers.
 * Results and JSON go to standard output, while readable failures go to standard error.
 */
#include "cli/output.h"

#include <cmath>
#include <cstdio>

#include <CLI/CLI.hpp>

#include "api/record_defs.h"
#include "app/address_form.h"
#include "app/record_fields.h"

namespace qen::cli {
namespace {

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The attributes of a postcode a reader looks for first, on one line.
void PrintLocationSummary(const app::Location& l) {
  const PcLocRec& r = l.rec;
  std::string line = app::Text(r.Postcode);
  // The number appears only from 2 up, so location record 1 prints without a suffix.
  if (l.number > 1) line += " (location record " + std::to_string(l.number) + ")";
  line += ": " + app::Text(r.Town);
  if (auto county = app::PostalCounty(r)) line += ", " + *county;
  // Both parts must be present before either is printed. The test is for presence, not value, so a
  // coordinate of 0 still prints.
  const auto e = app::GridEastMetres(r), n = app::GridNorthMetres(r);
  if (e && n) line += "  grid " + std::to_string(*e) + " " + std::to_string(*n) + " m";
  const std::string lat = app::Text(r.Latitude), lon = app::Text(r.Longitude);
  if (!lat.empty() && !lon.empty()) line += "  " + lat + ", " + lon;
  const std::string ward = app::Text(r.WardName), laua = app::Text(r.Laua), pcon = app::Text(r.Constituency);
  if (!ward.empty()) line += "\n  ward " + ward;
  // Whichever of ward and district comes first opens the second line, so without a ward the
  // district brings the line break itself. The std::string is needed because two character
  // pointers cannot be added.
  if (!laua.empty()) line += (ward.empty() ? "\n  " : ", ") + std::string("district ") + laua;
  if (!pcon.empty()) line += ", constituency " + pcon;
  std::printf("%s\n", line.c_str());
}

// Every non-empty field of the location record, by its record field name.
void PrintAllAttributes(const app::Location& l) {
  std::printf("%s, location record %d:\n", app::Text(l.rec.Postcode).c_str(), l.number);
  // The offset is the running sum of the field widths, so the definitions must follow the layout
  // of PcLocRec in order and without gaps.
  std::size_t offset = 0;
  const char* base = reinterpret_cast<const char*>(&l.rec);
  for (const FieldDef& d : LocRecFields()) {
    const std::size_t width = static_cast<std::size_t>(d.width);
    if (d.name != "VLI") {
      const std::string value = app::FieldText(base + offset, width);
      if (!value.empty()) std::printf("  %-22s %s\n", (std::string(d.name) + ":").c_str(), value.c_str());
    }
    // This stands outside the test for VLI because a skipped or empty field still takes up its
    // bytes; otherwise every later field would be read from the wrong place.
    offset += width;
  }
}

}  // namespace

void PrintJson(const app::Json& json) {
  // An indent of -1 keeps the document on one line. The replace handler substitutes invalid UTF-8,
  // where the library's default would throw.
  std::fputs(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str(), stdout);
  std::fputc('\n', stdout);
}

int ReportFailure(const app::Failure& failure, std::string_view command, bool json) {
  if (json) {
    PrintJson(app::FailureJson(failure, command));
  } else {
    // A string_view need not end in a NUL, so its length is passed as the precision.
    std::fprintf(stderr, "qen %.*s: %s\n", int(command.size()), command.data(), failure.message.c_str());
  }
  return 1;
}

void UsageError(const std::string& option, const std::string& message) {
  throw CLI::ValidationError(option, message);
}

int PrintOutcome(const app::Outcome& o, std::string_view command, bool json, const ReadableOptions& options) {
  if (json) {
    PrintJson(app::OutcomeJson(o, command));
    return o.ok() ? 0 : 1;
  }
  // Printed before the failure check, so the reader learns of the new postcode even when the
  // lookup then failed.
  if (o.replaced)
    std::printf("%s has been replaced by %s: the addresses of %s follow\n", o.replaced->from.c_str(),
                o.replaced->to.c_str(), o.replaced->to.c_str());
  if (!o.ok()) return ReportFailure(*o.error, command, false);

  const bool listing = o.query.kind == app::QueryKind::kOutward || o.query.kind == app::QueryKind::kSector;
  if (listing) {
    std::size_t total = 0;
    for (const app::PostcodeCount& p : o.postcodes) {
      std::printf("%-8s  %s\n", p.postcode.c_str(), Plural(p.addresses, "address", "addresses").c_str());
      total += p.addresses;
    }
    std::printf("%s in %s, %s%s\n", Plural(o.postcodes.size(), "postcode", "postcodes").c_str(),
                o.query.postcode.c_str(), Plural(total, "address", "addresses").c_str(),
                o.limited ? " (stopped at the limit)" : "");
    return 0;
  }
  for (const app::Address& a : o.addresses) {
    std::string line;
    if (a.distance) {
      char d[32];
      // Rounds to whole metres, right-aligned in six columns so that the addresses line up: 85.4
      // gives four spaces and "85 m".
      std::snprintf(d, sizeof d, "%6.0f m  ", *a.distance);
      line += d;
    }
    line += app::WrittenForm(a);
    if (options.keys) line += "  [UDPRN " + app::Text(a.addr.Udprn) + ", key " + app::RecordKey(a) + "]";
    std::printf("%s\n", line.c_str());
  }
  std::printf("%s%s\n", Plural(o.addresses.size(), "address", "addresses").c_str(),
              o.limited ? " (stopped at the limit)" : "");
  const bool postcodeLookup =
      o.query.kind == app::QueryKind::kPostcode || o.query.kind == app::QueryKind::kPostcodeFilter;
  // A postcode lookup always reaches the locations; other address queries do so only when
  // attributes are asked for. Listings have already returned, so the options do not affect them.
  if (postcodeLookup || options.attributes) {
    std::printf("\n");
    for (const app::Location& l : o.locations) {
      if (options.attributes) {
        PrintAllAttributes(l);
      } else {
        PrintLocationSummary(l);
      }
    }
  }
  return 0;
}

}  // namespace qen::cli
