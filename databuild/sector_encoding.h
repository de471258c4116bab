// The pieces every part of a sector's encoding shares: messages naming the
// postcode, the sector code, the checked records (sector_validator.h makes
// them) and the assembly of item runs. The encoders of the block texts
// (sector_*_text.h) take a CheckedSector and its SectorSections.
#ifndef QEN_DATABUILD_SECTOR_ENCODING_H_
#define QEN_DATABUILD_SECTOR_ENCODING_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "databuild/build_report.h"
#include "databuild/context_writer.h"
#include "databuild/grid_writer.h"
#include "databuild/item_writer.h"
#include "databuild/sector_writer.h"

namespace qen::build::sector {

using Ints = std::vector<std::int32_t>;
using Strings = std::vector<std::string>;

// ---- Messages ---------------------------------------------------------------

// "AB1 2CD (addresses.csv line 12)", or the postcode alone without a position.
std::string Who(const std::string& postcode, const std::string& where);

[[noreturn]] void Fail(const std::string& who, const std::string& what);

// Runs f; a BuildError it throws is thrown again with `who` in front.
template <class F>
auto Guard(const std::string& who, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const BuildError& e) {
    Fail(who, e.what());
  }
}

std::string Quoted(std::string_view s);

// ---- The sector code ----------------------------------------------------------

struct SectorName {
  std::string outward;  // contracted outward code ("AB1")
  char digit = '0';     // sector digit
  std::string text;     // outward padded to 4, then the digit ("AB1 2")
  std::string shown;    // "sector AB1 2" for messages
};

// The parts of a 6-character sector code; throws BuildError when it is not
// the code of a postcode sector.
SectorName ParseSectorCode(const std::string& code);

// The contracted postcode of a unit of the sector ("AB1 2CD").
std::string UnitPostcode(const SectorName& s, int unit);

bool Blank(std::string_view s);

// ---- Checked records ------------------------------------------------------------

struct Addr {
  std::string who;
  std::string org, dept, building, subBuilding, poBox, justBuilt;
  int number = 0, households = 0, mailcode = 0, census = 0;
  std::string aliasOrg, aliasDept, aliasProp;         // stored lists (ordinary)
  std::optional<std::array<std::string, 3>> luAlias;  // large user's alias items
  std::uint32_t udprn = 0;

  bool HasExtra() const {
    return !justBuilt.empty() || census != 0 || !aliasOrg.empty() || !aliasDept.empty() ||
           !aliasProp.empty() || luAlias.has_value();
  }
};

struct Rec {
  int unit = 0;
  std::string who;
  SectorLocation v;  // cleaned attributes (addresses moved to addrs)
  bool largeUser = false;
  std::vector<Addr> addrs;
  GridText grid;       // default set as stored
  GridText alternate;  // alternate set as stored (when hasAlternate)
  bool hasAlternate = false;
  int sixthDigits = 0;
  std::optional<std::int32_t> east, north;  // default grid in tens of metres
};

// A sector whose every record and address has been checked and cleaned.
struct CheckedSector {
  SectorName name;
  std::vector<Rec> recs;        // the location records in postcode order
  std::string aliasLocalities;  // the stored alias-locality item
};

// Addresses of the sector as its postcode text counts them.
std::int64_t CountedAddresses(const CheckedSector& s);

// One value per record.
template <class F>
Strings Column(const CheckedSector& s, F&& f) {
  Strings out;
  out.reserve(s.recs.size());
  for (const Rec& r : s.recs) out.push_back(f(r.v));
  return out;
}

// ---- Text assembly --------------------------------------------------------------

void AppendItems(ItemStreamWriter& w, const Strings& items);

// The items of a context holding `values`; a count of 0 is written as an
// empty item (which reads as 0).
Strings ContextText(ContextId id, const Strings& values);

// A run of items as text, every item ended; trailing empty items are left
// out when `dropTrailing` (they read as empty at the end of a slice).
std::string ItemsText(Strings items, bool dropTrailing);

void Append(Strings& to, Strings from);

std::string NumArrayItem(const Ints& values, baseType type);

inline Ints Indices(const Dictionary& d) { return Ints(d.indices.begin(), d.indices.end()); }

}  // namespace qen::build::sector

#endif  // QEN_DATABUILD_SECTOR_ENCODING_H_
