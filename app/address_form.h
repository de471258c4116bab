// The written forms of an address: its four formatted lines and the one-line
// form people write ("Flat 1, St Georges Court, Grove Way, Westfield,
// Birmingham B1 7GD"), the same in every command and in JSON.
#ifndef QEN_APP_ADDRESS_FORM_H_
#define QEN_APP_ADDRESS_FORM_H_

#include <array>
#include <optional>
#include <string>

#include "app/outcome.h"

namespace qen::app {

// Organisation, property, street and locality lines (empty when absent).
struct AddressLines {
  std::string organisation, property, street, locality;
  // The non-empty lines in order.
  std::vector<std::string> present() const;
};
AddressLines FormatLines(const PcLocRec& loc, const PcAddrRec& addr);

// The non-empty lines, then the post town and the postcode, on one line.
std::string WrittenForm(const PcLocRec& loc, const PcAddrRec& addr);
inline std::string WrittenForm(const Address& a) { return WrittenForm(a.loc, a.addr); }

// The county as part of the postal address, or none when the data say it is
// not postal (or it is blank).
std::optional<std::string> PostalCounty(const PcLocRec& loc);

// The key naming a result: the postcode, then location * 1000 + address with
// at least four digits ("B1 7GD1011").
std::string RecordKey(const Address& a);

}  // namespace qen::app

#endif  // QEN_APP_ADDRESS_FORM_H_
