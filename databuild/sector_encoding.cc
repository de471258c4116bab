/*
 * Holds the helpers that the sector's text encoders share: error messages, the reading of sector
 * codes, unit postcodes, and the assembly of items. Context values become items in ContextText,
 * and ItemsText or AppendItems passes those to an ItemStreamWriter.
 */
#include "databuild/sector_encoding.h"

#include "decode/sector_format.h"
#include "text/postcode.h"
#include "text/strutil.h"

namespace qen::build::sector {

namespace sf = qen::sector_format;

std::string Who(const std::string& postcode, const std::string& where) {
  return where.empty() ? postcode : postcode + " (" + where + ")";
}

[[noreturn]] void Fail(const std::string& who, const std::string& what) {
  throw BuildError(who + ": " + what);
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

SectorName ParseSectorCode(const std::string& code) {
  const std::string what = "sector code " + Quoted(code);
  if (code.size() != 6) throw BuildError(what + " is not 6 characters");
  // "AA" completes the code to a full postcode that can be checked. Building the code again from
  // the checked parts and comparing it refuses input that is a valid postcode start but not in the
  // expanded form.
  const std::string contracted = ContractPostcode(code + "AA");
  const auto parts = CheckPostcode(contracted);
  if (contracted.empty() || !parts || parts->inward.size() != 3 ||
      GetSectorCode(parts->outward, parts->inward) != code) {
    throw BuildError(what + " is not the expanded code of a postcode sector (\"AB01 2\")");
  }
  SectorName n;
  n.outward = std::string(TrimView(parts->outward));
  n.digit = parts->inward[0];
  n.text = parts->outward;
  // The padding keeps the digit at the fifth position: "AB1" gives "AB1 2", "AB12" gives "AB122".
  n.text.resize(4, ' ');
  n.text += n.digit;
  n.shown = "sector " + n.outward + " " + n.digit;
  return n;
}

std::string UnitPostcode(const SectorName& s, int unit) {
  std::string pc = s.outward + " " + s.digit;
  // The unit is a two-place number in base kMailcodesPerDigit: 0 gives the first letter twice,
  // kMailcodesPerDigit + 1 the second letter twice. The range is not checked here.
  pc += sf::kMailcodeLetters[static_cast<std::size_t>(unit / sf::kMailcodesPerDigit)];
  pc += sf::kMailcodeLetters[static_cast<std::size_t>(unit % sf::kMailcodesPerDigit)];
  return pc;
}

bool Blank(std::string_view s) { return TrimView(s).empty(); }

std::int64_t CountedAddresses(const CheckedSector& s) {
  std::int64_t n = 0;
  // A large user is passed as 0 addresses, the same value the locality text stores for it.
  for (const Rec& r : s.recs) n += sf::AddressesCounted(r.largeUser ? 0 : static_cast<int>(r.addrs.size()));
  return n;
}

void AppendItems(ItemStreamWriter& w, const Strings& items) {
  for (const std::string& item : items) w.Item(item);
}

Strings ContextText(ContextId id, const Strings& values) {
  const bool ownCount = kContextSpecs[id].hasItemCount;
  if (std::all_of(values.begin(), values.end(), [](const std::string& v) { return v.empty(); })) {
    // Only empty values (the usual case of most address fields): every item
    // is empty, whether an empty item repeats the value before or not.
    Strings items(std::max<std::size_t>(values.size(), 1) + (ownCount ? 1 : 0));
    // Two empty values with a count give "2" and two empty items; no values at all leave the count
    // empty too, followed by one empty item.
    if (ownCount && !values.empty()) items.front() = std::to_string(values.size());
    return items;
  }
  ContextItems c = WriteContext(id, values);
  if (ownCount && !c.items.empty() && c.items.front() == "0") {
    c.items.front().clear();
  }
  return std::move(c.items);
}

std::string ItemsText(Strings items, bool dropTrailing) {
  if (dropTrailing) {
    while (!items.empty() && items.back().empty()) items.pop_back();
  }
  ItemStreamWriter w;
  AppendItems(w, items);
  return w.Take();
}

void Append(Strings& to, Strings from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

std::string NumArrayItem(const Ints& values, baseType type) { return EncodeNumArray(values, type); }

}  // namespace qen::build::sector
