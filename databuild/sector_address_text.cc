/*
 * Writes the addresses of each location record as one slice of block 3 and, when the sector uses
 * it, one of block 5. EncodeAddressTexts sends each record to the large-user or the ordinary
 * encoder, joins the slices in record order and notes their lengths. With useExtra the additional
 * fields form the second text; without it they follow the main items in the first, in the same
 * order.
 */
#include "databuild/sector_address_text.h"

#include <algorithm>
#include <utility>

#include "decode/context_format.h"
#include "decode/item_format.h"
#include "decode/sector_format.h"
#include "text/strutil.h"

namespace qen::build::sector {
namespace {

namespace sf = qen::sector_format;
namespace itf = qen::item_format;

// The form depends on the first character of the text that follows. Box "12" stays bare before a
// letter, but before a digit it gets the closing mark, or its number would run on into the text. A
// box that is not a plain number, such as "A7" or "012", stands between both marks.
std::string PoBoxText(const std::string& box, std::string_view stream) {
  const char next = stream.empty() ? '\0' : stream.front();
  if (box.empty()) {
    // Text that starts like a PO box must not be taken for one.
    return IsDigit(next) || next == sf::kPOBoxOpen ? std::string{sf::kPOBoxOpen, sf::kPOBoxClose} : "";
  }
  const bool numeric = std::all_of(box.begin(), box.end(), IsDigit) && (box.size() == 1 || box[0] != '0');
  if (numeric) return IsDigit(next) || next == sf::kPOBoxClose ? box + sf::kPOBoxClose : box;
  return sf::kPOBoxOpen + box + sf::kPOBoxClose;
}

// An absent number becomes an empty item, which can be dropped at the end of a slice.
std::string NumberItem(int n) { return n == 0 ? std::string() : std::to_string(n); }

// Slice texts of a large user: block 3, and block 5 when useExtra.
std::pair<std::string, std::string> LargeUserSlices(const Addr& a, bool useExtra) {
  Strings main = {a.org, a.dept, NumberItem(a.number), a.building, a.subBuilding};
  const std::string census = NumberItem(a.census);
  // The extra part: the just-built item, then "e" and the alias items when
  // there are some, then the census code number.
  const auto extraText = [&](Strings before) {
    before.push_back(a.justBuilt);
    if (!a.luAlias) {
      before.push_back(census);
      return ItemsText(std::move(before), true);
    }
    std::string text = ItemsText(std::move(before), false);  // the "e" is tested at the cursor
    text += sf::kLargeUserAliasMark;
    return text + ItemsText({(*a.luAlias)[0], (*a.luAlias)[1], (*a.luAlias)[2], census}, true);
  };
  std::string stream, extra;
  if (useExtra) {
    stream = ItemsText(std::move(main), true);
    extra = extraText({});
  } else {
    stream = extraText(std::move(main));
  }
  std::string slice(1, sf::kLargeUserLead);
  // The stream must be complete by now, since PoBoxText looks at its first character.
  slice += PoBoxText(a.poBox, stream);
  slice += stream;
  return {std::move(slice), std::move(extra)};
}

std::pair<std::string, std::string> OrdinarySlices(const Rec& r, bool useExtra) {
  // One column per field with one value per address, so the same index in every column is the same
  // address.
  Ints mailcodes, numbers, households, census;
  Strings building, org, subBuilding, dept, justBuilt, aliasOrg, aliasDept, aliasProp;
  for (const Addr& a : r.addrs) {
    mailcodes.push_back(a.mailcode);
    numbers.push_back(a.number);
    households.push_back(a.households);
    census.push_back(a.census);
    building.push_back(a.building);
    org.push_back(a.org);
    subBuilding.push_back(a.subBuilding);
    dept.push_back(a.dept);
    justBuilt.push_back(a.justBuilt);
    aliasOrg.push_back(a.aliasOrg);
    aliasDept.push_back(a.aliasDept);
    aliasProp.push_back(a.aliasProp);
  }
  return Guard(r.who, [&] {
    Strings main = {NumArrayItem(mailcodes, baseType::relative), NumArrayItem(numbers, baseType::relative),
                    NumArrayItem(households, baseType::zeroBased)};
    Append(main, ContextText(kBuildingContext, building));
    Append(main, ContextText(kOrgContext, org));
    Append(main, ContextText(kSubBuildingContext, subBuilding));
    Append(main, ContextText(kDepContext, dept));
    Strings extra = ContextText(kJustBuiltContext, justBuilt);
    Append(extra, ContextText(kAliasOrgContext, aliasOrg));
    Append(extra, ContextText(kAliasDeptContext, aliasDept));
    Append(extra, ContextText(kAliasPropertyContext, aliasProp));
    extra.push_back(NumArrayItem(census, baseType::zeroBased));
    // Trailing empty items are dropped only from a finished text. When the extra items follow in
    // the same slice, the empty items of main must stay, or the extra ones would move into their
    // places.
    if (useExtra) return std::pair{ItemsText(std::move(main), true), ItemsText(std::move(extra), true)};
    Append(main, std::move(extra));
    return std::pair{ItemsText(std::move(main), true), std::string()};
  });
}

}  // namespace

AddressTexts EncodeAddressTexts(const CheckedSector& s, const SectorSections& sec,
                                const MainFileOptions& opt) {
  AddressTexts t;
  for (const Rec& r : s.recs) {
    // A large-user record needs at least one address, and only its first is written.
    auto [slice, extra] =
        r.largeUser ? LargeUserSlices(r.addrs.front(), sec.useExtra) : OrdinarySlices(r, sec.useExtra);
    // Every slice has a character: the reader tells occurrences apart by
    // where their slices start.
    if (slice.empty()) slice = std::string(1, itf::kSepOne);
    // Measured after the filler character is set, so the lengths add up to the size of the address
    // text.
    t.sliceLengths.push_back(static_cast<std::int32_t>(slice.size()));
    t.extraLengths.push_back(static_cast<std::int32_t>(extra.size()));
    t.addressText += slice;
    t.extraAddressText += extra;
  }
  if (!opt.extraAddressBlocks) {
    t.extraAddressText.clear();
  } else if (!sec.useExtra) {
    // The mark fills block 5 when the additional fields are in block 3; real extra text that
    // begins the same way could not be told from it, hence the error below.
    t.extraAddressText = std::string(sf::kNoExtraAddressText);
  } else if (t.extraAddressText.starts_with(sf::kNoExtraAddressText)) {
    throw BuildError(s.name.shown + ": extra-address text starts like the mark of no extra data");
  }
  return t;
}

}  // namespace qen::build::sector
