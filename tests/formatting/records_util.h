// Builders of public records for the formatting tests: every field starts as
// spaces, the named fields are filled like the engine fills them.
#ifndef QEN_TESTS_FORMATTING_RECORDS_UTIL_H_
#define QEN_TESTS_FORMATTING_RECORDS_UTIL_H_

#include <cstring>
#include <string_view>

#include "qen/records.h"
#include "text/fields.h"

namespace qen::test {

struct AddrFields {
  std::string_view number = {};
  std::string_view subBuilding = {};
  std::string_view building = {};
  std::string_view organisation = {};
  std::string_view department = {};
  std::string_view poBox = {};
};

inline PcAddrRec MakeAddr(const AddrFields& f) {
  PcAddrRec r;
  std::memset(&r, ' ', sizeof r);
  SetField(r.Number, f.number);
  SetField(r.SubBuilding, f.subBuilding);
  SetField(r.Building, f.building);
  SetField(r.Organisation, f.organisation);
  SetField(r.Department, f.department);
  SetField(r.POBox, f.poBox);
  return r;
}

struct LocFields {
  std::string_view depStreet = {};
  std::string_view street = {};
  std::string_view dblDepLoc = {};
  std::string_view depLoc = {};
};

inline PcLocRec MakeLoc(const LocFields& f) {
  PcLocRec r;
  std::memset(&r, ' ', sizeof r);
  SetField(r.DepStreet, f.depStreet);
  SetField(r.Street, f.street);
  SetField(r.DblDepLoc, f.dblDepLoc);
  SetField(r.DepLoc, f.depLoc);
  return r;
}

}  // namespace qen::test

#endif  // QEN_TESTS_FORMATTING_RECORDS_UTIL_H_
