// Writer of the main data file: one sector's blocks at a time.
//
// A sector is encoded in two steps. First every record and address is
// checked and cleaned (trimmed, upper case, within its width, every
// character storable), so that a refusal can name the postcode and the
// source position. Then the dictionaries are built and the five texts are
// assembled section by section in the order the sector reader takes them.
#include "databuild/sector_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <utility>

#include "databuild/alias_writer.h"
#include "databuild/build_report.h"
#include "databuild/context_writer.h"
#include "databuild/item_writer.h"
#include "decode/context_format.h"
#include "decode/grid.h"
#include "decode/item_format.h"
#include "decode/laua_table.h"
#include "decode/sector_format.h"
#include "runtime/block_format.h"
#include "text/postcode.h"
#include "text/strutil.h"

namespace qen::build {
namespace {

namespace sf = qen::sector_format;
namespace bf = qen::block_format;
namespace itf = qen::item_format;

using Ints = std::vector<std::int32_t>;
using Strings = std::vector<std::string>;

// Dictionaries whose index arrays are 8-bit hold at most this many values;
// the 16-bit ones (streets, localities) at most the context limit.
constexpr std::size_t kMax8BitValues = 256;
constexpr std::size_t kMax16BitValues = 0xFFFF;
constexpr int kMaxRecordNumber = 9999;           // Number and Households: 4 characters
constexpr std::uint32_t kMaxUdprn = 99'999'999;  // 8 digits
constexpr int kMaxCensusNumber = 255;            // census code numbers are kept to 8 bits
constexpr std::size_t kAliasEntryWidth = 60;     // an alias entry as it is returned
constexpr int kMaxCodeDigit = 9;                 // occupancy and address type codes

// ---- Messages ---------------------------------------------------------------

std::string Who(const std::string& postcode, const std::string& where) {
  // An empty position leaves the postcode bare; otherwise "AB1 2CD" with the position "row 7"
  // gives "AB1 2CD (row 7)".
  return where.empty() ? postcode : postcode + " (" + where + ")";
}

// Does not return, so the code after a check can rely on what was tested: CensusNumber, for one,
// dereferences its iterator right after the not-found case has ended here.
[[noreturn]] void Fail(const std::string& who, const std::string& what) {
  throw BuildError(who + ": " + what);
}

// Runs f; a BuildError it throws is thrown again with `who` in front.
template <class F>
auto Guard(const std::string& who, F&& f) -> decltype(f()) {
  // Only BuildError is caught. Other exceptions, such as a failed allocation, pass through
  // unchanged and without the prefix.
  try {
    return f();
  } catch (const BuildError& e) {
    Fail(who, e.what());
  }
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// ---- The sector code ----------------------------------------------------------

struct SectorName {
  std::string outward;  // contracted outward code ("AB1")
  char digit = '0';     // sector digit
  std::string text;     // outward padded to 4, then the digit ("AB1 2")
  std::string shown;    // "sector AB1 2" for messages
};

// Validates the expanded code by making a full postcode of it, splitting that, and expanding the
// parts again. "AB01 2" becomes "AB01 2AA", contracts to "AB1 2AA" and gives the outward code
// "AB1" and the digit '2'.
SectorName ParseSectorCode(const std::string& code) {
  const std::string what = "sector code " + Quoted(code);
  if (code.size() != 6) throw BuildError(what + " is not 6 characters");
  // "AA" only fills the place of the unit letters, because the postcode helpers work on whole
  // postcodes. It is not used after the check.
  const std::string contracted = ContractPostcode(code + "AA");
  const auto parts = CheckPostcode(contracted);
  // The tests run in this order so that parts is not dereferenced when it is empty, and so that
  // inward[0] below is known to exist. The last test wants the very same code back, which leaves
  // each sector one accepted spelling.
  if (contracted.empty() || !parts || parts->inward.size() != 3 ||
      GetSectorCode(parts->outward, parts->inward) != code) {
    throw BuildError(what + " is not the expanded code of a postcode sector (\"AB01 2\")");
  }
  SectorName n;
  n.outward = std::string(TrimView(parts->outward));
  n.digit = parts->inward[0];
  n.text = parts->outward;
  // The padding keeps the digit at index 4 whatever the length of the outward code: "AB1" becomes
  // "AB1 ", and with the digit 2 the text is the five characters "AB1 2".
  n.text.resize(4, ' ');
  n.text += n.digit;
  n.shown = "sector " + n.outward + " " + n.digit;
  return n;
}

// Treats the unit number as two digits in base kMailcodesPerDigit, each an index into the letter
// list. Unit 0 is the first letter twice, and unit kMailcodesPerDigit + 2 is the second letter
// followed by the third. The unit must already be within 0 to kMaxUnitNumber, since the lookups
// are not checked here.
std::string UnitPostcode(const SectorName& s, int unit) {
  std::string pc = s.outward + " " + s.digit;
  pc += sf::kMailcodeLetters[static_cast<std::size_t>(unit / sf::kMailcodesPerDigit)];
  pc += sf::kMailcodeLetters[static_cast<std::size_t>(unit % sf::kMailcodesPerDigit)];
  return pc;
}

// ---- Cleaning and checking ------------------------------------------------------

class Cleaner {
 public:
  explicit Cleaner(const Alphabet& alphabet) : packer_(alphabet) {}

  // Every character of `text` can be stored in an item of the file.
  void CheckChars(std::string_view text, std::string_view field, const std::string& who) const {
    // The first offending character decides the message, and for that character the reserved test
    // comes before the case test and the alphabet test. An empty text passes.
    for (char c : text) {
      if (itf::IsReservedInItem(c)) {
        Fail(who, std::string(field) + " " + Quoted(text) + " holds " + DescribeChar(c) +
                      ", which would end an item");
      }
      // Text from Text() is already in capitals, so this matters for texts that reach the check
      // directly: the grid and latitude/longitude texts and the encoded alias lists.
      if (IsLowerLetter(c)) {
        Fail(who, std::string(field) + " " + Quoted(text) + " holds the lower-case letter " +
                      DescribeChar(c) + "; stored text is in capitals");
      }
      // A negative code is how the packer says that it has no code for the character.
      if (packer_.CodeOf(c) < 0) {
        Fail(who, std::string(field) + " " + Quoted(text) + " holds " + DescribeChar(c) +
                      ", which is not in the alphabet");
      }
    }
  }

  // The text trimmed and in capitals, checked against its width and the
  // alphabet. The code part of a field made of a code and a name keeps its
  // leading spaces ("  AA"): they are part of the code.
  std::string Text(std::string_view raw, std::size_t width, std::string_view field,
                   const std::string& who, bool keepLeadingSpaces = false) const {
    // For "  AA " the result is "  AA" with keepLeadingSpaces and "AA" without it. Trailing spaces
    // go in both cases.
    std::string v(keepLeadingSpaces ? RTrimView(raw) : TrimView(raw));
    ToUpper(v);
    // The width is measured after trimming, so blanks around a value do not count against it, but
    // leading spaces that were kept do. A value that is too long is refused, not cut.
    if (v.size() > width) {
      Fail(who, std::string(field) + " " + Quoted(v) + " is longer than " + std::to_string(width) +
                    " characters");
    }
    CheckChars(v, field, who);
    return v;
  }

 private:
  // Used here for its character lookup alone. The blocks are packed by the packer of
  // MainFileWriter, which AddSector pairs with the same alphabet option.
  BlockPacker packer_;
};

int CheckedNumber(int value, int max, std::string_view field, const std::string& who) {
  // Both ends are allowed. A value out of range is refused and not clamped, so a bad source number
  // cannot turn into a plausible one.
  if (value < 0 || value > max) {
    Fail(who,
         std::string(field) + " " + std::to_string(value) + " is not 0 to " + std::to_string(max));
  }
  return value;
}

// Number of a delivery point suffix "1A".."9Z" (digit, then a unit letter).
int MailcodeNumber(std::string_view raw, const std::string& who) {
  std::string m(TrimView(raw));
  ToUpper(m);
  // A missing suffix gets number 0, the number that digit 1 with the first unit letter also has.
  if (m.empty()) return 0;
  // The length is tested before m[1] is read. Any other length gives npos and so ends in the
  // refusal below.
  const std::size_t letter = m.size() == 2 ? sf::kMailcodeLetters.find(m[1]) : std::string::npos;
  if (m.size() != 2 || m[0] < '1' || m[0] > '9' || letter == std::string::npos) {
    Fail(who, "delivery point suffix " + Quoted(m) + " is not a digit 1-9 and a letter of " +
                  std::string(sf::kMailcodeLetters));
  }
  // Digit 1 adds nothing and each higher digit adds one full run of letters: 3 with the second
  // letter gives 2 * kMailcodesPerDigit + 1.
  return (m[0] - '1') * sf::kMailcodesPerDigit + static_cast<int>(letter);
}

// The name of a local authority in the engine's own table, in capitals, for
// a 4-character code (a leading "00" stands for two spaces, as the engine
// reads ward codes); empty when the table does not have it.
std::string LauaTableName(std::string_view code) {
  // The code is cut or padded to the width of the table's codes. Cutting lets a longer ward code
  // be passed: "00AAFA" becomes "00AA" and, two lines below, "  AA".
  std::string key(code.substr(0, std::min<std::size_t>(code.size(), kLauaCodeWidth)));
  key.resize(kLauaCodeWidth, ' ');
  if (key[0] == '0' && key[1] == '0') key[0] = key[1] = ' ';
  for (std::string_view entry : lauaTable()) {
    // A table entry is the code in its first kLauaCodeWidth characters with the name straight
    // after it. The first entry that matches is taken.
    if (entry.substr(0, kLauaCodeWidth) == key) {
      std::string name(TrimView(entry.substr(kLauaCodeWidth)));
      return ToUpper(name);
    }
  }
  return {};
}

// The latitude and longitude texts have a fixed width, so one without a value is a run of spaces
// and would not pass a test with empty().
bool Blank(std::string_view s) { return TrimView(s).empty(); }

// ---- Prepared records -----------------------------------------------------------

struct Addr {
  // Postcode and source position, put in front of any message about this address.
  std::string who;
  std::string org, dept, building, subBuilding, poBox, justBuilt;
  // In each of these 0 is also the value when nothing was given, except that a mailcode of 0 may
  // be a real suffix.
  int number = 0, households = 0, mailcode = 0, census = 0;
  std::string aliasOrg, aliasDept, aliasProp;         // stored lists (ordinary)
  std::optional<std::array<std::string, 3>> luAlias;  // large user's alias items
  // Not stored in any of the five texts. It goes into the udprns list of WrittenSector.
  std::uint32_t udprn = 0;

  // Covers the fields that the slice functions put into their extra part. A single address for
  // which this is true moves the extra part of all the sector's addresses to block 5, so a field
  // added to that part has to be added here too.
  bool HasExtra() const {
    return !justBuilt.empty() || census != 0 || !aliasOrg.empty() || !aliasDept.empty() ||
           !aliasProp.empty() || luAlias.has_value();
  }
};

struct Rec {
  // A postcode with three location records gives three Recs with the same unit. The rows of the
  // stored arrays are these records, not the postcodes.
  int unit = 0;
  std::string who;
  SectorLocation v;  // cleaned attributes (addresses moved to addrs)
  // When set, addrs has exactly one entry; PrepareRecord refuses anything else.
  bool largeUser = false;
  std::vector<Addr> addrs;
  GridText grid;       // default set as stored
  GridText alternate;  // alternate set as stored (when hasAlternate)
  bool hasAlternate = false;
  // Stays 0 when the record has no default grid reference.
  int sixthDigits = 0;
  // Left unset for a record without a grid reference; Info() leaves such records out of the
  // sector's centre and radius.
  std::optional<std::int32_t> east, north;  // default grid in tens of metres
};

// ---- Text assembly helpers ------------------------------------------------------

void AppendItems(ItemStreamWriter& w, const Strings& items) {
  for (const std::string& item : items) w.Item(item);
}

// The items of a context holding `values`; a count of 0 is written as an
// empty item (which reads as 0).
Strings ContextText(ContextId id, const Strings& values) {
  // Some contexts start with an item that says how many values follow. The code below has to allow
  // for that item both when it builds the items itself and when WriteContext does.
  const bool ownCount = kContextSpecs[id].hasItemCount;
  // all_of is true for an empty list, so that case lands here as well. Three empty values give "3"
  // and three empty items with an own count, or just three empty items without one. No values at
  // all give two empty items with an own count and one without.
  if (std::all_of(values.begin(), values.end(), [](const std::string& v) { return v.empty(); })) {
    // Only empty values (the usual case of most address fields): every item
    // is empty, whether an empty item repeats the value before or not.
    Strings items(std::max<std::size_t>(values.size(), 1) + (ownCount ? 1 : 0));
    if (ownCount && !values.empty()) items.front() = std::to_string(values.size());
    return items;
  }
  ContextItems c = WriteContext(id, values);
  if (ownCount && !c.items.empty() && c.items.front() == "0") {
    c.items.front().clear();
  }
  // The items are a member of a local object, which a return statement does not move by itself, so
  // the move is spelled out to avoid a copy.
  return std::move(c.items);
}

// A run of items as text, every item ended; trailing empty items are left
// out when `dropTrailing` (they read as empty at the end of a slice).
std::string ItemsText(Strings items, bool dropTrailing) {
  // {"A", "", "B", "", ""} keeps its first three items: the empty one in the middle holds the
  // place of "B". When all items are empty the result is an empty text, which BuildAddressTexts
  // has to handle.
  if (dropTrailing) {
    while (!items.empty() && items.back().empty()) items.pop_back();
  }
  ItemStreamWriter w;
  AppendItems(w, items);
  return w.Take();
}

// Takes the source by value and moves its strings out, so a caller passes a temporary or a list it
// no longer needs.
void Append(Strings& to, Strings from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

std::string NumArrayItem(const Ints& values, baseType type) { return EncodeNumArray(values, type); }

// ---- The encoder ----------------------------------------------------------------

class SectorEncoder {
 public:
  // Keeps references to both arguments, which must outlive the encoder; EncodeSector creates one
  // and runs it in a single expression. A malformed sector code already throws from here.
  SectorEncoder(const SectorInput& in, const MainFileOptions& opt)
      : in_(in), opt_(opt), clean_(opt.alphabet), name_(ParseSectorCode(in.code)) {
    for (std::size_t row = 0; row < opt.censusCodes.size(); ++row) {
      std::string code(TrimView(opt.censusCodes[row]));
      ToUpper(code);
      // emplace keeps an existing entry, so a code listed twice refers to its first line. The keys
      // are trimmed and in capitals because CensusNumber looks codes up in that form.
      censusLines_.emplace(code, static_cast<int>(CensusLineNumber(row)));
    }
  }

  // To be called once per encoder, since the steps append to the members. Prepare fills recs_, and
  // BuildDictionaries needs them and sets the section flags that all later steps read. A refusal
  // at any step leaves no partial result.
  SectorTexts Run() {
    Prepare();
    BuildDictionaries();
    SectorTexts t;
    // Has to come before PostcodeText, which writes the slice lengths collected here.
    BuildAddressTexts(t);
    t.postcodeText = PostcodeText();
    t.localityText = LocalityText();
    t.extraInfoText = ExtraInfoText();
    t.info = Info();
    CheckSizes(t);
    return t;
  }

 private:
  // ---- Checking the input -------------------------------------------------------

  void Prepare() {
    if (in_.postcodes.empty()) throw BuildError(name_.shown + ": the sector has no postcodes");
    // Below every valid unit, so that the first postcode passes both order tests even when its
    // unit is 0.
    int previous = -1;
    std::size_t records = 0;
    for (const SectorPostcode& pc : in_.postcodes) {
      // Tested before UnitPostcode is called, because that uses the number as an index into the
      // letters.
      if (pc.unit < 0 || pc.unit > sf::kMaxUnitNumber) {
        throw BuildError(name_.shown + ": unit number " + std::to_string(pc.unit) +
                         " is not 0 to " + std::to_string(sf::kMaxUnitNumber));
      }
      const std::string postcode = UnitPostcode(name_, pc.unit);
      if (pc.unit == previous) Fail(postcode, "the postcode is given twice in its sector");
      if (pc.unit < previous) {
        Fail(postcode, "postcodes out of order: it follows " + UnitPostcode(name_, previous));
      }
      previous = pc.unit;
      if (pc.records.empty()) Fail(postcode, "the postcode has no location record");
      records += pc.records.size();
      // The limit counts location records, not distinct postcodes: each record takes a row of its
      // own in the stored arrays. The running total is tested before the records of this postcode
      // are prepared.
      if (records > static_cast<std::size_t>(sf::kMaxPostcodes)) {
        Fail(postcode, "the sector's location records reach " + std::to_string(records) +
                           " here, more than the " + std::to_string(sf::kMaxPostcodes) +
                           " a sector holds");
      }
      for (const SectorLocation& loc : pc.records)
        recs_.push_back(PrepareRecord(loc, pc.unit, postcode));
    }
    for (const std::string& a : in_.aliasLocalities) {
      // Called for its checks alone; the cleaned text is dropped. EncodeAliasLocalities gets the
      // list as it was given, which is why its result has its characters checked again below.
      clean_.Text(a, sf::kAliasLocalityWidth, "alias locality", name_.shown);
    }
    aliasLocalities_ =
        Guard(name_.shown, [&] { return EncodeAliasLocalities(in_.aliasLocalities); });
    clean_.CheckChars(aliasLocalities_, "alias localities", name_.shown);
  }

  // Builds a cleaned copy and leaves the input alone. The grid sets and the addresses go to
  // members of Rec, so the fields for them in r.v are not filled and must not be read later.
  Rec PrepareRecord(const SectorLocation& loc, int unit, const std::string& postcode) {
    Rec r;
    r.unit = unit;
    r.who = Who(postcode, loc.where);
    const auto T = [&](const std::string& raw, std::size_t width, const char* field) {
      return clean_.Text(raw, width, field, r.who);
    };
    // Serves the code half of code-and-name pairs where leading spaces have to survive. The
    // 9-character codes and the SHA and DCC codes go through T and lose theirs.
    const auto Code = [&](const std::string& raw, std::size_t width, const char* field) {
      return clean_.Text(raw, width, field, r.who, true);
    };
    SectorLocation& v = r.v;
    // A field that is a whole context value takes its width from the context table. A field that
    // is one part of a composed value takes the width of that part instead.
    const auto width = [](ContextId id) -> std::size_t { return kContextSpecs[id].size; };
    v.street = T(loc.street, width(kStreetContext), "street");
    v.depStreet = T(loc.depStreet, width(kDepStreetContext), "dependent street");
    v.depLoc = T(loc.depLoc, width(kDepLocContext), "dependent locality");
    v.dblDepLoc = T(loc.dblDepLoc, width(kDblDepLocContext), "double dependent locality");
    v.town = T(loc.town, width(kTownContext), "post town");
    v.countyNotPostal = loc.countyNotPostal;
    // Part 0 of the county value is the not-postal flag, added as "0" or "1" when the dictionary
    // is built, so the name has the width of part 1.
    v.county = T(loc.county, kCountyParts[1], "county");
    v.countyAbbr = T(loc.countyAbbr, width(kCountyAbbrContext), "county abbreviation");
    v.tradCounty = T(loc.tradCounty, width(kTradCountyContext), "traditional county");
    v.adminCounty = T(loc.adminCounty, width(kAdminCountyContext), "administrative county");
    v.mailsort = T(loc.mailsort, width(kMailsortContext), "mailsort code");
    v.stdCode = T(loc.stdCode, width(kSTDCodeContext), "STD code");
    v.wardCode = Code(loc.wardCode, kWardParts[0], "ward code");
    v.wardName = T(loc.wardName, kWardParts[1], "ward name");
    v.nhsCode = Code(loc.nhsCode, kNHSNameParts[0], "NHS code");
    v.nhsName = T(loc.nhsName, kNHSNameParts[1], "NHS name");
    v.nhsRegionCode = Code(loc.nhsRegionCode, kNHSRegionParts[0], "NHS region code");
    v.nhsRegion = T(loc.nhsRegion, kNHSRegionParts[1], "NHS region");
    v.constituency = T(loc.constituency, width(kConstituencyContext), "constituency");
    v.tvRegion = T(loc.tvRegion, width(kTVRegionContext), "TV region");
    v.censusCode = T(loc.censusCode, width(kCensusCodeContext), "census code");
    v.pctCode = Code(loc.pctCode, kPCTParts[0], "PCT code");
    v.pctName = T(loc.pctName, kPCTParts[1], "PCT name");
    v.eerCode = Code(loc.eerCode, kEERParts[0], "EER code");
    v.eerName = T(loc.eerName, kEERParts[1], "EER name");
    v.urbanRuralCode = Code(loc.urbanRuralCode, kUrbanRuralParts[0], "urban/rural code");
    v.urbanRuralName = T(loc.urbanRuralName, kUrbanRuralParts[1], "urban/rural name");
    v.leaCode = Code(loc.leaCode, kLEAParts[0], "LEA code");
    v.leaName = T(loc.leaName, kLEAParts[1], "LEA name");
    v.lauaCode = Code(loc.lauaCode, kLauaParts[0], "local authority code");
    v.lauaName = T(loc.lauaName, kLauaParts[1], "local authority name");
    v.wardCode9 = T(loc.wardCode9, width(kWardCodeContext), "9-character ward code");
    v.pctCode9 = T(loc.pctCode9, width(kPCTCodeContext), "9-character PCT code");
    v.constituencyCode9 =
        T(loc.constituencyCode9, width(kConstituencyCodeContext), "9-character constituency code");
    v.eerCode9 = T(loc.eerCode9, width(kEERCodeContext), "9-character EER code");
    v.authorityCode9 =
        T(loc.authorityCode9, width(kAuthorityCodeContext), "9-character authority code");
    v.subCountryName = T(loc.subCountryName, kDataNov2012Parts[0], "country name");
    v.shaCode = T(loc.shaCode, kDataNov2012Parts[1], "SHA code");
    v.dccCode = T(loc.dccCode, kDataNov2012Parts[2], "DCC code");
    v.dccName = T(loc.dccName, kDataNov2012Parts[3], "DCC name");
    v.soaLower = T(loc.soaLower, width(kSOALowerContext), "lower super output area");
    v.soaMiddle = T(loc.soaMiddle, width(kSOAMiddleContext), "middle super output area");
    v.occupancyType = CheckedNumber(loc.occupancyType, kMaxCodeDigit, "occupancy type", r.who);
    v.addressType = CheckedNumber(loc.addressType, kMaxCodeDigit, "address type", r.who);

    r.grid = GridSet(loc.grid, r.who, "grid reference");
    // Sixth digits and numeric coordinates have a meaning only with a grid reference. Latitude and
    // longitude may still be present without one.
    if (loc.grid.grid.present) {
      r.sixthDigits = loc.grid.grid.sixthDigits;
      if (r.sixthDigits < 0 || r.sixthDigits > kMaxSixthDigits) {
        Fail(r.who, "sixth digits " + std::to_string(r.sixthDigits) + " are not 0 to " +
                        std::to_string(kMaxSixthDigits));
      }
      // Taken from the texts that GridSet has checked for width, so the numbers agree with what is
      // stored.
      r.east = GridValue(r.grid.gridE);
      r.north = GridValue(r.grid.gridN);
    }
    if (loc.alternateGrid) {
      r.alternate = GridSet(*loc.alternateGrid, r.who, "alternate grid reference");
      // An alternate set that is given but holds nothing counts as absent. GridColumn then treats
      // the record like any other without a set, which includes the option to copy the default
      // grid.
      r.hasAlternate =
          loc.alternateGrid->grid.present || !Blank(r.alternate.lat) || !Blank(r.alternate.lon);
    }

    if (loc.addresses.empty()) Fail(r.who, "the location record has no addresses");
    // Must be known before the addresses are prepared: PrepareAddress uses it to decide on the PO
    // box, the delivery point suffix and the form of the alias lists.
    r.largeUser = std::any_of(loc.addresses.begin(), loc.addresses.end(),
                              [](const SectorAddress& a) { return a.largeUser; });
    // LargeUserSlices encodes the first address only, so a second one would be lost without this
    // refusal.
    if (r.largeUser && loc.addresses.size() != 1) {
      Fail(r.who, "a large-user location record holds exactly one address, not " +
                      std::to_string(loc.addresses.size()));
    }
    if (loc.addresses.size() > static_cast<std::size_t>(sf::kMaxAddresses)) {
      Fail(r.who, std::to_string(loc.addresses.size()) +
                      " addresses in one location record, more than the " +
                      std::to_string(sf::kMaxAddresses) + " it holds");
    }
    for (const SectorAddress& a : loc.addresses) r.addrs.push_back(PrepareAddress(a, r, postcode));
    return r;
  }

  // Starts from the default texts of GridText and replaces those that are given. Nothing is
  // trimmed, padded or put in capitals here, so the given texts must arrive in their final form.
  GridText GridSet(const SectorGridSet& set, const std::string& who, const char* what) const {
    GridText g;
    if (set.grid.present) {
      g.gridE = set.grid.gridE;
      g.gridN = set.grid.gridN;
    }
    if (!set.latitude.empty()) g.lat = set.latitude;
    if (!set.longitude.empty()) g.lon = set.longitude;
    const std::pair<const std::string*, std::size_t> texts[] = {{&g.gridE, kGridWidth},
                                                                {&g.gridN, kGridWidth},
                                                                {&g.lat, kLatLongWidth},
                                                                {&g.lon, kLatLongWidth}};
    // All four texts are checked, the defaults included, because these texts are stored at a fixed
    // width.
    for (const auto& [text, width] : texts) {
      if (text->size() != width) {
        Fail(who, std::string(what) + " text " + Quoted(*text) + " is not " +
                      std::to_string(width) + " characters");
      }
      clean_.CheckChars(*text, what, who);
    }
    return g;
  }

  Addr PrepareAddress(const SectorAddress& a, const Rec& r, const std::string& postcode) {
    Addr x;
    // A source position of the address takes the place of the record's position and is not added
    // to it. Without one, messages fall back to the record.
    x.who = a.where.empty() ? r.who : Who(postcode, a.where);
    const auto T = [&](const std::string& raw, std::size_t width, const char* field) {
      return clean_.Text(raw, width, field, x.who);
    };
    // The large-user widths are applied to ordinary addresses as well.
    x.org = T(a.organisation, sf::kLargeUserOrgWidth, "organisation");
    x.dept = T(a.department, sf::kLargeUserDeptWidth, "department");
    x.building = T(a.building, sf::kLargeUserBuildingWidth, "building");
    x.subBuilding = T(a.subBuilding, sf::kLargeUserSubBuildingWidth, "sub-building");
    x.justBuilt = T(a.justBuilt, sf::kJustBuiltWidth, "just-built date");
    x.poBox = T(a.poBox, sf::kPOBoxWidth, "PO box");
    if (!x.poBox.empty()) {
      if (!r.largeUser) Fail(x.who, "PO box " + Quoted(x.poBox) + " is held for large users only");
      // PoBoxText may put the box between an opening and a closing mark, and a closing mark inside
      // it would end the box too early.
      if (x.poBox.find(sf::kPOBoxClose) != std::string::npos) {
        Fail(x.who, "PO box " + Quoted(x.poBox) + " holds " + DescribeChar(sf::kPOBoxClose));
      }
    }
    x.number = CheckedNumber(a.number, kMaxRecordNumber, "building number", x.who);
    x.households = CheckedNumber(a.households, kMaxRecordNumber, "number of households", x.who);
    // A large user has no delivery point suffix. One that is given is ignored without being
    // checked.
    x.mailcode = r.largeUser ? 0 : MailcodeNumber(a.mailcode, x.who);
    x.census = CensusNumber(a.censusCode, x.who);
    if (a.udprn > kMaxUdprn)
      Fail(x.who, "UDPRN " + std::to_string(a.udprn) + " has more than 8 digits");
    x.udprn = a.udprn;

    const std::string_view lists[] = {a.aliasOrganisations, a.aliasDepartments, a.aliasProperties};
    // The entries are measured before encoding, while the names are still separate and can be
    // quoted in the message one by one.
    for (std::string_view list : lists) CheckAliasEntries(list, x.who);
    if (r.largeUser) {
      // The three lists of a large user are encoded together and may give no items at all. An
      // ordinary address below gets three independent lists.
      x.luAlias = Guard(x.who, [&] {
        return LargeUserAliasItems(a.aliasOrganisations, a.aliasDepartments, a.aliasProperties);
      });
      if (x.luAlias) {
        for (const std::string& s : *x.luAlias) clean_.CheckChars(s, "alias list", x.who);
      }
    } else {
      x.aliasOrg = Guard(x.who, [&] { return EncodeAliasList(a.aliasOrganisations); });
      x.aliasDept = Guard(x.who, [&] { return EncodeAliasList(a.aliasDepartments); });
      x.aliasProp = Guard(x.who, [&] { return EncodeAliasList(a.aliasProperties); });
      for (const std::string* s : {&x.aliasOrg, &x.aliasDept, &x.aliasProp}) {
        clean_.CheckChars(*s, "alias list", x.who);
      }
    }
    return x;
  }

  void CheckAliasEntries(std::string_view list, const std::string& who) const {
    std::size_t start = 0;
    // The comparison includes the end position, so an empty list and a list that ends with a
    // separator are both looked at once more as an empty entry, which passes. The loop ends at the
    // first entry with no separator after it.
    while (start <= list.size()) {
      const std::size_t bar = list.find(sf::kAliasEntrySeparator, start);
      const std::size_t end = bar == std::string_view::npos ? list.size() : bar;
      const std::string_view entry = TrimView(list.substr(start, end - start));
      if (entry.size() > kAliasEntryWidth) {
        Fail(who, "alias name " + Quoted(entry) + " is longer than " +
                      std::to_string(kAliasEntryWidth) + " characters");
      }
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
  }

  int CensusNumber(std::string_view raw, const std::string& who) const {
    std::string code(TrimView(raw));
    ToUpper(code);
    // Comes before the test for a census table, so that data without census codes can be built
    // with no table. The result 0 means no code.
    if (code.empty()) return 0;
    if (!opt_.censusTable) {
      Fail(who,
           "census code " + Quoted(code) + " cannot be stored: the data set has no census table");
    }
    const auto it = censusLines_.find(code);
    if (it == censusLines_.end())
      Fail(who, "census code " + Quoted(code) + " is not in the census table");
    if (it->second > kMaxCensusNumber) {
      Fail(who, "census code " + Quoted(code) + " is on line " + std::to_string(it->second) +
                    " of the census table; an address can refer to lines 1 to " +
                    std::to_string(kMaxCensusNumber) + " only");
    }
    return it->second;
  }

  // ---- Dictionaries and section choice ---------------------------------------------

  template <class F>
  Strings Column(F&& f) const {
    // Row i of the result belongs to record i. The dictionaries' index arrays keep this order, so
    // nothing may reorder recs_ after Prepare.
    Strings out;
    out.reserve(recs_.size());
    for (const Rec& r : recs_) out.push_back(f(r.v));
    return out;
  }

  template <class F>
  bool Any(F&& f) const {
    return std::any_of(recs_.begin(), recs_.end(), [&](const Rec& r) { return f(r); });
  }

  Dictionary Dict(ContextId id, const Strings& rows, std::size_t maxValues,
                  const char* what) const {
    // Adds the kind of value to the message, as in "sector AB1 2 (wards): ...", since
    // BuildDictionary is given no name for its rows.
    return Guard(name_.shown + " (" + what + ")",
                 [&] { return BuildDictionary(id, rows, maxValues); });
  }

  Dictionary Dict(std::span<const ContextId> ids, const std::vector<Strings>& rows,
                  std::size_t maxValues, const char* what) const {
    return Guard(name_.shown + " (" + what + ")",
                 [&] { return BuildDictionary(ids, rows, maxValues); });
  }

  static Ints Indices(const Dictionary& d) { return Ints(d.indices.begin(), d.indices.end()); }

  // Works in three stages: dictionaries from the cleaned records, then flags for what the sector
  // holds, then flags for which sections are written. The local authority dictionary comes last
  // because it is built only if those flags ask for it.
  void BuildDictionaries() {
    {
      // LocalityText reads these columns by position, as loc_.fields[0] to fields[7], so the order
      // here, in the rows below and there must stay the same. One index selects a whole row, so
      // two records that differ in the county alone cannot share a locality entry.
      const ContextId ids[] = {kDepLocContext,     kDblDepLocContext,  kTownContext,
                               kCountyContext,     kCountyAbbrContext, kSTDCodeContext,
                               kTradCountyContext, kAdminCountyContext};
      std::vector<Strings> rows;
      for (const Rec& r : recs_) {
        const SectorLocation& v = r.v;
        rows.push_back({v.depLoc, v.dblDepLoc, v.town,
                        ComposeValue({v.countyNotPostal ? "1" : "0", v.county}, kCountyParts),
                        v.countyAbbr, v.stdCode, v.tradCounty, v.adminCounty});
      }
      loc_ = Dict(ids, rows, kMax16BitValues, "localities");
    }
    {
      // The street is column 0 and the dependent street column 1, as LocalityText expects.
      // WrittenSector also gets the index into this dictionary for each record.
      const ContextId ids[] = {kStreetContext, kDepStreetContext};
      std::vector<Strings> rows;
      for (const Rec& r : recs_) rows.push_back({r.v.street, r.v.depStreet});
      street_ = Dict(ids, rows, kMax16BitValues, "streets");
    }
    {
      const ContextId ids[] = {kNHSNameContext, kNHSRegionContext};
      std::vector<Strings> rows;
      for (const Rec& r : recs_) {
        rows.push_back({ComposeValue({r.v.nhsCode, r.v.nhsName}, kNHSNameParts),
                        ComposeValue({r.v.nhsRegionCode, r.v.nhsRegion}, kNHSRegionParts)});
      }
      nhs_ = Dict(ids, rows, kMax8BitValues, "NHS areas");
    }
    // Code and name are joined into one value, so the same name under two codes makes two
    // different wards.
    ward_ = Dict(kWardContext, Column([](const SectorLocation& v) {
                   return ComposeValue({v.wardCode, v.wardName}, kWardParts);
                 }),
                 kMax8BitValues, "wards");
    constituency_ =
        Dict(kConstituencyContext, Column([](const SectorLocation& v) { return v.constituency; }),
             kMax8BitValues, "constituencies");
    tvRegion_ = Dict(kTVRegionContext, Column([](const SectorLocation& v) { return v.tvRegion; }),
                     kMax8BitValues, "TV regions");
    census_ = Dict(kCensusCodeContext, Column([](const SectorLocation& v) { return v.censusCode; }),
                   kMax8BitValues, "census codes");
    pct_ = Dict(kPCTContext, Column([](const SectorLocation& v) {
                  return ComposeValue({v.pctCode, v.pctName}, kPCTParts);
                }),
                kMax8BitValues, "PCTs");
    eer_ = Dict(kEERContext, Column([](const SectorLocation& v) {
                  return ComposeValue({v.eerCode, v.eerName}, kEERParts);
                }),
                kMax8BitValues, "EERs");
    urbanRural_ =
        Dict(kUrbanRuralContext, Column([](const SectorLocation& v) {
               return ComposeValue({v.urbanRuralCode, v.urbanRuralName}, kUrbanRuralParts);
             }),
             kMax8BitValues, "urban/rural classes");
    lea_ = Dict(kLEAContext, Column([](const SectorLocation& v) {
                  return ComposeValue({v.leaCode, v.leaName}, kLEAParts);
                }),
                kMax8BitValues, "LEAs");
    // This order is the stored order: the index arrays in the postcode text and the values in the
    // extra information are both written by looping over codes9_.
    const std::pair<ContextId, std::string SectorLocation::*> codes9[] = {
        {kWardCodeContext, &SectorLocation::wardCode9},
        {kPCTCodeContext, &SectorLocation::pctCode9},
        {kConstituencyCodeContext, &SectorLocation::constituencyCode9},
        {kEERCodeContext, &SectorLocation::eerCode9},
        {kAuthorityCodeContext, &SectorLocation::authorityCode9}};
    for (std::size_t k = 0; k < codes9_.size(); ++k) {
      const auto member = codes9[k].second;
      codes9Ids_[k] = codes9[k].first;
      codes9_[k] = Dict(codes9[k].first, Column([&](const SectorLocation& v) { return v.*member; }),
                        kMax8BitValues, "9-character codes");
    }
    // Country, SHA and DCC data share one value and therefore one index array.
    dataNov_ = Dict(kDataNov2012Context, Column([](const SectorLocation& v) {
                      return ComposeValue({v.subCountryName, v.shaCode, v.dccCode, v.dccName},
                                          kDataNov2012Parts);
                    }),
                    kMax8BitValues, "country data");

    // What the sector holds beyond the sections every sector has.
    const auto anyValue = [](const Dictionary& d) {
      // Looks at the distinct values, not at the records: a dictionary that holds nothing but
      // empty strings means no record uses the field.
      return std::any_of(d.fields.begin(), d.fields.end(), [](const Strings& f) {
        return std::any_of(f.begin(), f.end(), [](const std::string& s) { return !s.empty(); });
      });
    };
    // This is the census code of the location record. The number kept for each address is separate
    // and does not count here.
    needCensus_ = anyValue(census_);
    // Without a census table PostcodeText writes no index array for these codes, so stored values
    // could not be reached. The loop is there to name the first record concerned.
    if (needCensus_ && !opt_.censusTable) {
      for (const Rec& r : recs_) {
        if (!r.v.censusCode.empty()) {
          Fail(r.who, "census code " + Quoted(r.v.censusCode) +
                          " cannot be stored: the data set has no census table");
        }
      }
    }
    needOccupancy_ =
        Any([](const Rec& r) { return r.v.occupancyType != 0 || r.v.addressType != 0; });
    needPCT_ = anyValue(pct_);
    // The three dictionaries share one section, so data in any of them brings in all three.
    needEER_ = anyValue(eer_) || anyValue(urbanRural_) || anyValue(lea_);
    // Covers the default set alone. Latitude and longitude of an alternate set make hasAlternate
    // true and are counted below.
    needCoords_ = Any([](const Rec& r) { return !Blank(r.grid.lat) || !Blank(r.grid.lon); });
    needCodes9_ = std::any_of(codes9_.begin(), codes9_.end(), anyValue);
    needDataNov_ = anyValue(dataNov_);
    needAlternate_ = Any([](const Rec& r) { return r.hasAlternate; });
    needTradAdmin_ =
        Any([](const Rec& r) { return !r.v.tradCounty.empty() || !r.v.adminCounty.empty(); });
    const bool lauaData =
        Any([](const Rec& r) { return !r.v.lauaCode.empty() || !r.v.lauaName.empty(); });
    // Needs both the option and some extra data. Otherwise the extra part stays at the end of each
    // block 3 slice.
    useExtra_ = opt_.extraAddressBlocks && Any([](const Rec& r) {
                  return std::any_of(r.addrs.begin(), r.addrs.end(),
                                     [](const Addr& a) { return a.HasExtra(); });
                });

    // The tail of the postcode text: each later part needs the ones before.
    tailExtraLengths_ = useExtra_;
    // The order of these assignments matters, as each flag takes in the one just computed. Extra
    // lengths alone turn on every flag from here to p9_ except laua_, whose array is then written
    // as zeros to hold its place.
    tailDataNov_ = needDataNov_ || tailExtraLengths_;
    tailCodes9_ = needCodes9_ || tailDataNov_;
    // With the sixthDigits option each sector gets the tail and all the sections before it, even
    // when it has no data for them.
    tailSixth_ = opt_.sixthDigits || tailCodes9_;
    tailAlternate_ = needAlternate_ || tailSixth_;
    laua_ = lauaData || needCodes9_;  // the 9-character codes follow the laua section
    tail_ = tailAlternate_ || laua_;
    p12_ = needCoords_ || tail_;
    p11_ = needEER_ || p12_;
    p10_ = needPCT_ || p11_;
    p9_ = needOccupancy_ || p10_;
    // The extra information: each later "ZZ" section needs the ones before.
    x6_ = needCodes9_;
    // laua_ is already true whenever needCodes9_ is, so x6_ need not be added here. EER data alone
    // turns on x4_, x3_ and x2_, and the PCT and census sections then hold empty values if the
    // sector has none.
    x5_ = laua_;
    x4_ = needEER_ || x5_;
    x3_ = needPCT_ || x4_;
    x2_ = needCensus_ || x3_;

    if (laua_) {
      lauaDict_ = Dict(kLauaContext, Column([](const SectorLocation& v) {
                         // The name given in the record wins. Otherwise the engine's table is
                         // asked, by the local authority code or, if that is empty, by the ward
                         // code. A name found through the ward code is stored with an empty local
                         // authority code.
                         std::string name = v.lauaName;
                         if (name.empty())
                           name = LauaTableName(v.lauaCode.empty() ? v.wardCode : v.lauaCode);
                         return ComposeValue({v.lauaCode, name}, kLauaParts);
                       }),
                       kMax8BitValues, "local authorities");
      // Names from the engine's table have not been through Cleaner::Text, so their characters are
      // checked here for the first time.
      for (const std::string& s : lauaDict_.fields[0])
        clean_.CheckChars(s, "local authority", name_.shown);
    }

    // The format keeps one mailsort code per sector: the first one given.
    for (const Rec& r : recs_) {
      if (!r.v.mailsort.empty()) {
        mailsort_ = r.v.mailsort;
        break;
      }
    }
  }

  // ---- Address slices ------------------------------------------------------------

  static std::string PoBoxText(const std::string& box, std::string_view stream) {
    // An empty stream gives a character that is neither a digit nor a mark, so no separation is
    // added for it.
    const char next = stream.empty() ? '\0' : stream.front();
    // No separator stands between the PO box and the first item, so the two must be told apart by
    // their characters. An organisation that starts with a digit is therefore preceded by an empty
    // pair of marks when there is no box.
    if (box.empty()) {
      // Text that starts like a PO box must not be taken for one.
      return IsDigit(next) || next == sf::kPOBoxOpen ? std::string{sf::kPOBoxOpen, sf::kPOBoxClose}
                                                     : "";
    }
    // Only a number without leading zeros is written bare: "0" and "12" are, while "012" and "A1"
    // go between marks and so keep their exact text.
    const bool numeric =
        std::all_of(box.begin(), box.end(), IsDigit) && (box.size() == 1 || box[0] != '0');
    // The closing mark keeps the digits of the box from running into those of the next text. Box
    // 12 before "4 SEASONS" is written as 12, the mark, then "4 SEASONS"; before "SEASONS" it is
    // just 12.
    if (numeric) return IsDigit(next) || next == sf::kPOBoxClose ? box + sf::kPOBoxClose : box;
    return sf::kPOBoxOpen + box + sf::kPOBoxClose;
  }

  // An empty item stands for 0, which lets it be dropped when it comes at the end of a slice.
  static std::string NumberItem(int n) { return n == 0 ? std::string() : std::to_string(n); }

  // Slice texts of a large user: block 3, and block 5 when useExtra_.
  std::pair<std::string, std::string> LargeUserSlices(const Addr& a) const {
    // The position of an item tells what it is, so empty fields keep their place and can go only
    // from the end.
    Strings main = {a.org, a.dept, NumberItem(a.number), a.building, a.subBuilding};
    const std::string census = NumberItem(a.census);
    // The extra part: the just-built item, then "e" and the alias items when
    // there are some, then the census code number.
    const auto extraText = [&](Strings before) {
      // `before` holds the items that share a text with the extra part: none when that part goes
      // to block 5, the main items otherwise.
      before.push_back(a.justBuilt);
      if (!a.luAlias) {
        before.push_back(census);
        return ItemsText(std::move(before), true);
      }
      // No item may be dropped here, even if the just-built date is empty, because the mark has to
      // follow directly on the end of that item.
      std::string text = ItemsText(std::move(before), false);  // the "e" is tested at the cursor
      text += sf::kLargeUserAliasMark;
      return text + ItemsText({(*a.luAlias)[0], (*a.luAlias)[1], (*a.luAlias)[2], census}, true);
    };
    std::string stream, extra;
    if (useExtra_) {
      stream = ItemsText(std::move(main), true);
      extra = extraText({});
    } else {
      stream = extraText(std::move(main));
    }
    std::string slice(1, sf::kLargeUserLead);
    // The stream must be complete at this point, since its first character decides how the box is
    // written.
    slice += PoBoxText(a.poBox, stream);
    slice += stream;
    return {std::move(slice), std::move(extra)};
  }

  // Stores the addresses by column: all suffixes, then all numbers, and so on. Value i of each
  // column belongs to address i, so every column gets one entry per address even when the field is
  // empty.
  std::pair<std::string, std::string> OrdinarySlices(const Rec& r) const {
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
      // The two slice functions use different layouts. What tells the reader which one applies is
      // the address count in the locality text, where a large user has 0.
      Strings main = {NumArrayItem(mailcodes, baseType::relative),
                      NumArrayItem(numbers, baseType::relative),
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
      if (useExtra_)
        return std::pair{ItemsText(std::move(main), true), ItemsText(std::move(extra), true)};
      // The parts are joined before trailing items are dropped. If the department items at the end
      // of the main part are empty, they must remain when extra items follow, or those would be
      // read in their place.
      Append(main, std::move(extra));
      return std::pair{ItemsText(std::move(main), true), std::string()};
    });
  }

  void BuildAddressTexts(SectorTexts& t) {
    for (const Rec& r : recs_) {
      auto [slice, extra] = r.largeUser ? LargeUserSlices(r.addrs.front()) : OrdinarySlices(r);
      // Every slice has a character: the reader tells occurrences apart by
      // where their slices start.
      if (slice.empty()) slice = std::string(1, itf::kSepOne);
      // The lengths are taken after an empty slice has been replaced. The slices are joined with
      // nothing between them, so the lengths alone give their starts: 12, 1 and 7 mean starts at
      // 0, 12 and 13. An extra slice may have length 0.
      sliceLengths_.push_back(static_cast<std::int32_t>(slice.size()));
      extraLengths_.push_back(static_cast<std::int32_t>(extra.size()));
      t.addressText += slice;
      t.extraAddressText += extra;
    }
    if (!opt_.extraAddressBlocks) {
      t.extraAddressText.clear();
    } else if (!useExtra_) {
      // AddSector writes a fifth block for each sector when the option is on, so a sector without
      // extra data needs a text that says so.
      t.extraAddressText = std::string(sf::kNoExtraAddressText);
    } else if (t.extraAddressText.starts_with(sf::kNoExtraAddressText)) {
      throw BuildError(name_.shown + ": extra-address text starts like the mark of no extra data");
    }
  }

  // ---- Postcode text (block 1) ---------------------------------------------------

  Ints PerRecord(int (*f)(const Rec&)) const {
    // Takes a plain function pointer, so the lambdas passed here cannot capture anything.
    Ints out;
    for (const Rec& r : recs_) out.push_back(f(r));
    return out;
  }

  std::vector<GridText> GridColumn(bool alternate) const {
    std::vector<GridText> out;
    for (const Rec& r : recs_) {
      if (!alternate) {
        out.push_back(r.grid);
      } else if (r.hasAlternate) {
        out.push_back(r.alternate);
      } else {
        // The column needs an entry for each record. Without an alternate set that is either the
        // default set again or an empty one, depending on the option.
        out.push_back(opt_.copyDefaultGridToAlternate ? r.grid : GridText{});
      }
    }
    return out;
  }

  // Writes one row per record in each array, mostly as numbers into the value lists of the
  // locality text and the extra information. The order of the calls is the format, and each
  // optional part is governed by a flag from BuildDictionaries.
  std::string PostcodeText() const {
    return Guard(name_.shown, [&] {
      ItemStreamWriter w;
      const auto array = [&](const Ints& v, baseType type = baseType::zeroBased) {
        w.NumArray(v, type);
      };
      const auto marker = [&](std::string_view m, bool filler) {
        w.Raw(m);
        // The filler is a single character and not a terminated string, hence the view of length
        // 1.
        if (filler) w.Raw(std::string_view(&sf::kMarkerFiller, 1));
      };
      Ints units;
      // The units never decrease, because Prepare has checked the order, and they repeat for the
      // records of one postcode.
      for (const Rec& r : recs_) units.push_back(r.unit);
      const std::vector<GridText> grid = GridColumn(false);

      w.Item(name_.text);         // P1
      w.Number(noOfAddresses());  // P2
      w.Number(static_cast<std::int64_t>(recs_.size()));
      array(units, baseType::relative);  // P3
      array(Indices(street_));           // P4
      array(Indices(loc_));
      array(Indices(ward_));
      array(Indices(nhs_));
      array(sliceLengths_);  // P5
      w.Flush();             // P6: read from here owing nothing
      AppendItems(w, WriteGridSection(grid));
      marker(sf::kMarkZz, true);
      array(Indices(constituency_));  // P7
      array(Indices(tvRegion_));
      // Depends on the option and not on needCensus_, so with a census table the array is present
      // in every sector, whether or not the sector has such codes.
      if (opt_.censusTable) {  // P8
        marker(sf::kMarkZz, true);
        array(Indices(census_));
      }
      if (p9_) {
        // This is the one marker in the text that is written through the helper without its
        // filler.
        marker(sf::kMarkZz, false);
        array(PerRecord([](const Rec& r) { return r.v.occupancyType; }));
        array(PerRecord([](const Rec& r) { return r.v.addressType; }));
      }
      if (p10_) {
        marker(sf::kMarkZz, true);
        array(Indices(pct_));
      }
      if (p11_) {
        marker(sf::kMarkZz, true);
        array(Indices(eer_));
        array(Indices(urbanRural_));
        array(Indices(lea_));
      }
      if (p12_) {
        marker(sf::kMarkZz, true);
        // Uses the same column of default sets as the grid section above, so both sections have
        // the same rows.
        AppendItems(w, WriteLatLongSection(grid));
      }
      if (tail_) {  // P13, P14
        w.Raw(sf::kMarkZz);
        // The tail has a lead character where other sections have the filler.
        w.Raw(std::string_view(&sf::kTailLead, 1));
        // A tail that is needed for other reasons still starts with this array, so one zero per
        // record is written when there is no local authority data.
        array(laua_ ? Indices(lauaDict_) : Ints(recs_.size(), 0));
        // The nesting follows the flags: each inner one implies those around it. Local authority
        // data on its own ends the tail after the array above.
        if (tailAlternate_) {
          const std::vector<GridText> alternate = GridColumn(true);
          marker(sf::kMarkGg, true);
          AppendItems(w, WriteGridSection(alternate));
          marker(sf::kMarkLl, true);
          AppendItems(w, WriteLatLongSection(alternate));
          if (tailSixth_) {
            marker(sf::kMarkEe, true);
            array(PerRecord([](const Rec& r) { return r.sixthDigits; }));
            if (tailCodes9_) {
              marker(sf::kMarkGg, true);
              // Five arrays in the order of codes9_. If a later part forces them in a sector
              // without such codes, they refer to empty values.
              for (const Dictionary& d : codes9_) array(Indices(d));
              if (tailDataNov_) {
                marker(sf::kMarkOo, true);
                array(Indices(dataNov_));
                if (tailExtraLengths_) {
                  marker(sf::kMarkKk, true);
                  // Block 5 is divided by these lengths in the same way as block 3 is by
                  // sliceLengths_.
                  array(extraLengths_);
                  marker(sf::kMarkYy, true);
                }
              }
            }
          }
        }
      }
      return w.Take();
    });
  }

  // ---- Locality text (block 2) ---------------------------------------------------

  std::string LocalityText() const {
    return Guard(name_.shown, [&] {
      ItemStreamWriter w;
      const auto context = [&](ContextId id, const Strings& values) {
        AppendItems(w, ContextText(id, values));
      };
      // The values are written in dictionary order, since the index arrays of the postcode text
      // refer to them by position.
      context(kDepLocContext, loc_.fields[0]);  // L1
      context(kDblDepLocContext, loc_.fields[1]);
      context(kTownContext, loc_.fields[2]);
      context(kCountyContext, loc_.fields[3]);
      context(kCountyAbbrContext, loc_.fields[4]);
      context(kSTDCodeContext, loc_.fields[5]);
      // The mailsort context has one value per locality entry, so the sector's single code is
      // repeated loc_.count() times.
      context(kMailsortContext, Strings(loc_.count(), mailsort_));
      context(kWardContext, ward_.fields[0]);  // L2
      context(kStreetContext, street_.fields[0]);
      context(kDepStreetContext, street_.fields[1]);
      context(kNHSNameContext, nhs_.fields[0]);
      context(kNHSRegionContext, nhs_.fields[1]);
      // A count of 0 marks a large user. It cannot be mistaken for an empty record, because
      // PrepareRecord refuses a record without addresses.
      w.NumArray(PerRecord([](const Rec& r) {  // L3
                   return r.largeUser ? 0 : static_cast<int>(r.addrs.size());
                 }),
                 baseType::zeroBased);
      context(kConstituencyContext, constituency_.fields[0]);  // L4
      context(kTVRegionContext, tvRegion_.fields[0]);
      // Both contexts are written if either has data. Their rows belong to the locality
      // dictionary, so no further index array is needed.
      if (needTradAdmin_) {  // L5
        w.Raw(sf::kMarkZZ);
        context(kTradCountyContext, loc_.fields[6]);
        context(kAdminCountyContext, loc_.fields[7]);
      }
      w.Raw(sf::kMarkEE);  // L6: the extra information is block 4
      return w.Take();
    });
  }

  // ---- Extra information (block 4) -------------------------------------------------

  std::string ExtraInfoText() const {
    return Guard(name_.shown, [&] {
      ItemStreamWriter w;
      const auto context = [&](ContextId id, const Strings& values) {
        AppendItems(w, ContextText(id, values));
      };
      // Written in every sector, as an empty item when there are no alias localities.
      w.Item(aliasLocalities_);  // X1
      // This section and the four after it start with the same mark, so their order alone tells
      // them apart. That is why a later section requires the earlier ones.
      if (x2_) {
        w.Raw(sf::kMarkZZ);
        context(kCensusCodeContext, census_.fields[0]);
      }
      if (x3_) {
        w.Raw(sf::kMarkZZ);
        context(kPCTContext, pct_.fields[0]);
      }
      if (x4_) {
        w.Raw(sf::kMarkZZ);
        context(kEERContext, eer_.fields[0]);
        context(kUrbanRuralContext, urbanRural_.fields[0]);
        context(kLEAContext, lea_.fields[0]);
      }
      if (x5_) {
        w.Raw(sf::kMarkZZ);
        context(kLauaContext, lauaDict_.fields[0]);
      }
      if (x6_) {
        w.Raw(sf::kMarkZZ);
        for (std::size_t k = 0; k < codes9_.size(); ++k)
          context(codes9Ids_[k], codes9_[k].fields[0]);
      }
      // Has a mark of its own and so does not depend on the sections above. The flag is the one
      // for real data: when the index array exists only because the extra lengths follow it, no
      // values are written here.
      if (needDataNov_) {  // X7
        w.Raw(sf::kMarkDD);
        context(kDataNov2012Context, dataNov_.fields[0]);
      }
      return w.Take();
    });
  }

  // Not part of any block; the text goes into WrittenSector. It holds one lower and one
  // upper-level value list with an entry per record, without a dictionary.
  std::string SoaText() const {
    return Guard(name_.shown, [&] {
      ItemStreamWriter w;
      AppendItems(w, ContextText(kSOALowerContext,
                                 Column([](const SectorLocation& v) { return v.soaLower; })));
      AppendItems(w, ContextText(kSOAMiddleContext,
                                 Column([](const SectorLocation& v) { return v.soaMiddle; })));
      return w.Take();
    });
  }

  // ---- Summary ---------------------------------------------------------------------

  std::int64_t noOfAddresses() const {
    // Large users go in as 0, the same value that the locality text stores for them. The sum is
    // kept in 64 bits so that Info can test it against the 16-bit limit.
    std::int64_t n = 0;
    for (const Rec& r : recs_)
      n += sf::AddressesCounted(r.largeUser ? 0 : static_cast<int>(r.addrs.size()));
    return n;
  }

  // Leaves the offset unset; MainFileWriter::Append fills it in once the position in the file is
  // known.
  WrittenSector Info() const {
    WrittenSector info;
    info.code = in_.code;
    info.postcodes = static_cast<int>(in_.postcodes.size());
    info.records = static_cast<int>(recs_.size());
    const std::int64_t addresses = noOfAddresses();
    if (addresses > std::numeric_limits<std::uint16_t>::max()) {
      throw BuildError(name_.shown + ": " + std::to_string(addresses) +
                       " addresses, more than the 65535 a sector holds");
    }
    info.addresses = static_cast<int>(addresses);
    info.soaText = SoaText();
    // Same order of records and addresses as in the address slices, so the n-th number belongs to
    // the n-th stored address.
    for (const Rec& r : recs_) {
      for (const Addr& a : r.addrs) info.udprns.push_back(a.udprn);
    }
    info.streetNumbers.assign(street_.indices.begin(), street_.indices.end());
    // Centre of the box around the known grid references, and the radius of
    // the circle around it that holds them all.
    std::int64_t minE = 0, maxE = 0, minN = 0, maxN = 0;
    bool any = false;
    for (const Rec& r : recs_) {
      // Both coordinates are needed. If no record has them, centre and radius keep the default
      // values of WrittenSector.
      if (!r.east || !r.north) continue;
      // The first record sets all four limits. Starting from 0 instead would stretch the box to
      // the origin of the grid.
      if (!any) {
        minE = maxE = *r.east;
        minN = maxN = *r.north;
        any = true;
      }
      minE = std::min<std::int64_t>(minE, *r.east);
      maxE = std::max<std::int64_t>(maxE, *r.east);
      minN = std::min<std::int64_t>(minN, *r.north);
      maxN = std::max<std::int64_t>(maxN, *r.north);
    }
    if (any) {
      // The division drops a remainder: eastings 100 and 107 give 103, northings 200 and 203 give
      // 201.
      info.centreE = static_cast<std::int32_t>((minE + maxE) / 2);
      info.centreN = static_cast<std::int32_t>((minN + maxN) / 2);
      double far = 0;
      for (const Rec& r : recs_) {
        if (!r.east || !r.north) continue;
        const double de = static_cast<double>(*r.east - info.centreE);
        const double dn = static_cast<double>(*r.north - info.centreN);
        // Measured from the rounded centre, so the rounding is covered. For (100, 200) and (107,
        // 203) around (103, 201) the distances are about 3.16 and 4.47, and rounding up gives a
        // radius of 5, which is 50 metres.
        far = std::max(far, std::sqrt(de * de + dn * dn));
      }
      // A radius of 0 would take the sector out of every radius search.
      info.radius = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::ceil(far)));
    }
    return info;
  }

  // Runs on the finished texts before anything is written to the file. The limits are in packed
  // bytes, so the character count is converted first.
  void CheckSizes(const SectorTexts& t) const {
    const auto check = [&](const std::string& text, const char* what, std::size_t limit) {
      const std::size_t packed = bf::PackedBytes(text.size());
      if (packed > limit) {
        throw BuildError(name_.shown + ": its " + what + " of " + std::to_string(text.size()) +
                         " characters packs to " + std::to_string(packed) + " bytes, over the " +
                         std::to_string(limit) + " bytes of a block");
      }
    };
    check(t.postcodeText, "postcode text", bf::kMaxBlockBytes);
    check(t.localityText, "locality text", bf::kMaxBlockBytes);
    check(t.addressText, "address text", bf::kMaxBlockBytes);
    check(t.extraInfoText, "extra information", bf::kMaxBlockBytes);
    // This block has a limit of its own, the same one that AddSector passes when it packs the
    // text.
    check(t.extraAddressText, "extra-address text", bf::kMaxReadBytes);
  }

  // Both are references to the caller's objects and are valid only as long as those live.
  const SectorInput& in_;
  const MainFileOptions& opt_;
  Cleaner clean_;
  SectorName name_;
  // Census code, trimmed and in capitals, to its line number in the census table.
  std::map<std::string, int> censusLines_;
  // Filled by Prepare and left as it is afterwards; a record's position here is its row in every
  // per-record array.
  std::vector<Rec> recs_;
  std::string aliasLocalities_;
  std::string mailsort_;

  Dictionary loc_, street_, nhs_, ward_, constituency_, tvRegion_, census_, pct_, eer_, urbanRural_,
      lea_, lauaDict_, dataNov_;
  std::array<Dictionary, 5> codes9_;
  // Context of the dictionary at the same position in codes9_, kept so that ExtraInfoText can
  // write the values under the right one.
  std::array<ContextId, 5> codes9Ids_{};

  // One entry per record each, in the order of recs_.
  Ints sliceLengths_, extraLengths_;

  // These say what data the sector holds, except useExtra_, which also depends on an option. The
  // flags in the groups below say which sections get written, and may be true for a section
  // without data.
  bool needCensus_ = false, needOccupancy_ = false, needPCT_ = false, needEER_ = false,
       needCoords_ = false, needCodes9_ = false, needDataNov_ = false, needAlternate_ = false,
       needTradAdmin_ = false, useExtra_ = false;
  bool tailExtraLengths_ = false, tailDataNov_ = false, tailCodes9_ = false, tailSixth_ = false,
       tailAlternate_ = false, laua_ = false, tail_ = false;
  // The p flags govern optional sections of PostcodeText, and the x flags those of ExtraInfoText.
  bool p9_ = false, p10_ = false, p11_ = false, p12_ = false;
  bool x2_ = false, x3_ = false, x4_ = false, x5_ = false, x6_ = false;
};

}  // namespace

std::string SectorPostcodeText(const std::string& sectorCode, int unit) {
  // Tested first because UnitPostcode does not check its index. For "AB01 2" and unit 0 the result
  // is "AB1 2" followed by the first unit letter twice.
  if (unit < 0 || unit > sf::kMaxUnitNumber) {
    throw BuildError("unit number " + std::to_string(unit) + " is not 0 to " +
                     std::to_string(sf::kMaxUnitNumber));
  }
  return UnitPostcode(ParseSectorCode(sectorCode), unit);
}

SectorTexts EncodeSector(const SectorInput& sector, const MainFileOptions& options) {
  // Each sector gets a new encoder, so nothing is carried over from one to the next.
  return SectorEncoder(sector, options).Run();
}

// ---- MainFileWriter ---------------------------------------------------------------

MainFileWriter::MainFileWriter(std::string path, MainFileOptions options)
    : path_(std::move(path)), options_(std::move(options)), packer_(options_.alphabet) {
  // An existing file of that name is emptied at once, and the destructor deletes the file unless
  // Finish succeeds.
  out_.open(path_, std::ios::binary | std::ios::trunc);
  if (!out_) throw BuildError("cannot create the main data file " + path_);
}

// A file that was not finished lacks its alphabet and is removed. It is closed first, as some
// platforms cannot delete an open file, and the error-code form of remove keeps a failed deletion
// from throwing out of the destructor.
MainFileWriter::~MainFileWriter() {
  if (finished_) return;
  out_.close();
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

WrittenSector MainFileWriter::AddSector(const SectorInput& sector) {
  if (finished_) throw BuildError("the main data file " + path_ + " is already finished");
  // The order is checked before the costly encoding. The sector is then encoded and packed
  // completely in memory, so a refusal up to that point adds nothing to the file.
  CheckOrder(sector.code);
  SectorTexts t = EncodeSector(sector, options_);
  // The packed bytes stay here after the write so that AddCopyOfLastSector can take them for
  // another file.
  lastPacked_.clear();
  const std::string where = "sector " + Quoted(sector.code);
  Guard(where, [&] {
    packer_.AppendBlock(lastPacked_, t.postcodeText);
    packer_.AppendBlock(lastPacked_, t.localityText);
    packer_.AppendBlock(lastPacked_, t.addressText);
    packer_.AppendBlock(lastPacked_, t.extraInfoText);
    // Decided by the option and not by the sector, so that all sectors of a file have the same
    // number of blocks.
    if (options_.extraAddressBlocks)
      packer_.AppendBlock(lastPacked_, t.extraAddressText, bf::kMaxReadBytes);
    return 0;
  });
  lastInfo_ = std::move(t.info);
  return Append(lastPacked_, lastInfo_);
}

WrittenSector MainFileWriter::AddCopyOfLastSector(const MainFileWriter& from) {
  if (finished_) throw BuildError("the main data file " + path_ + " is already finished");
  // The alphabet decides how characters are packed, and extraAddressBlocks how many blocks a
  // sector has, so the packed bytes fit another file only if both agree.
  if (from.options_.alphabet != options_.alphabet ||
      from.options_.extraAddressBlocks != options_.extraAddressBlocks)
    throw BuildError("a sector can only be copied between main data files of the same options");
  CheckOrder(from.lastInfo_.code);
  // The bytes are reused as they are, with no second encoding. Append works on its own copy of the
  // information and gives it the offset in this file.
  return Append(from.lastPacked_, from.lastInfo_);
}

void MainFileWriter::CheckOrder(const std::string& code) const {
  // A plain string comparison is enough because the codes are expanded: "AB02 1" sorts before
  // "AB10 1", whereas "AB2 1" would sort after it. The first sector has no predecessor to compare
  // with.
  if (sectors_ > 0 && code <= lastCode_) {
    throw BuildError("sector code " + Quoted(code) + " follows " + Quoted(lastCode_) +
                     ": sectors must come in ascending order, each once");
  }
}

WrittenSector MainFileWriter::Append(const Bytes& bytes, WrittenSector info) {
  const std::string where = "sector " + Quoted(info.code);
  // Room for the alphabet is counted with every sector, so that Finish can still add it after the
  // last one.
  if (offset_ + bytes.size() + bf::kAlphabetTrailerBytes >
      std::numeric_limits<std::uint32_t>::max()) {
    throw BuildError(where + ": the main data file would pass the 4 GiB its offsets can reach");
  }
  out_.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Tested before the members change, so a failed write leaves the offset, the last code and the
  // count as they were.
  if (!out_) throw BuildError("cannot write the main data file " + path_);
  // The sector starts where the file ended before this write: with offset_ at 1000 and 300 bytes
  // to add, the sector gets 1000 and offset_ becomes 1300.
  info.offset = static_cast<std::uint32_t>(offset_);
  offset_ += bytes.size();
  lastCode_ = info.code;
  ++sectors_;
  return info;
}

std::uint32_t MainFileWriter::Finish() {
  if (finished_) throw BuildError("the main data file " + path_ + " is already finished");
  const auto& a = options_.alphabet;
  out_.write(a.data(), static_cast<std::streamsize>(a.size()));
  // Closed before the stream is tested, because buffered data may reach the disk only now and an
  // error would not show earlier.
  out_.close();
  if (!out_) throw BuildError("cannot write the main data file " + path_);
  // Set only after everything is written, so that a failed Finish still lets the destructor remove
  // the file.
  finished_ = true;
  // The position of the alphabet, which is also the total size of the sectors without it. It fits
  // into 32 bits because Append has kept to that limit.
  return static_cast<std::uint32_t>(offset_);
}

}  // namespace qen::build
