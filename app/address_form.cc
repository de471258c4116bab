/*
 * Builds the text forms of an address from its location and address records. FormatLines trims the
 * four formatted lines, WrittenForm joins the non-empty ones with town and postcode, and
 * PostalCounty and RecordKey derive the county and the key. No state is kept between calls.
 */
#include "app/address_form.h"

#include <cstdio>

#include "app/record_fields.h"
#include "formatting/format_record.h"

namespace qen::app {

std::vector<std::string> AddressLines::present() const {
  std::vector<std::string> out;
  for (const std::string* line : {&organisation, &property, &street, &locality})
    if (!line->empty()) out.push_back(*line);
  return out;
}

AddressLines FormatLines(const PcLocRec& loc, const PcAddrRec& addr) {
  const FormattedLines f = FormatAddressLines(loc, addr);
  const auto trimmed = [](std::string_view v) { return FieldText(v.data(), v.size()); };
  return {trimmed(f.org.view()), trimmed(f.property.view()), trimmed(f.street.view()),
          trimmed(f.locality.view())};
}

std::string WrittenForm(const PcLocRec& loc, const PcAddrRec& addr) {
  std::string out;
  for (const std::string& line : FormatLines(loc, addr).present()) {
    if (!out.empty()) out += ", ";
    out += line;
  }
  const std::string town = Text(loc.Town);
  const std::string postcode = Text(loc.Postcode);
  if (!town.empty()) {
    if (!out.empty()) out += ", ";
    out += town;
  }
  if (!postcode.empty()) {
    // After a town the postcode follows a space; without one it takes a comma, as in "Grove Way,
    // B1 7GD".
    if (!out.empty()) out += town.empty() ? ", " : " ";
    out += postcode;
  }
  return out;
}

std::optional<std::string> PostalCounty(const PcLocRec& loc) {
  if (loc.CountySource[0] == '1') return std::nullopt;
  std::string county = Text(loc.County);
  if (county.empty()) return std::nullopt;
  return county;
}

std::string RecordKey(const Address& a) {
  char number[24];
  // Multiplied as long long, so a large location number does not overflow an int. Location 1,
  // address 11 gives 1011; location 0, address 7 gives 0007.
  std::snprintf(number, sizeof number, "%04lld", static_cast<long long>(a.location) * 1000 + a.address);
  return Text(a.loc.Postcode) + number;
}

}  // namespace qen::app
