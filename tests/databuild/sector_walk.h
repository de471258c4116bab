// A test-side walk over the expanded blocks of one sector of a main data
// file, following the sector layout step by step with the engine's own item,
// context and grid readers. It checks the layout rules a writer must keep
// (no empty items owed across a marker) and exposes every decoded value, so
// that a writer's output and an independent fixture can be read the same way.
#ifndef QEN_TESTS_DATABUILD_SECTOR_WALK_H_
#define QEN_TESTS_DATABUILD_SECTOR_WALK_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "databuild/block_packer.h"
#include "decode/context_format.h"
#include "decode/contexts.h"
#include "decode/grid.h"
#include "decode/item_stream.h"
#include "decode/sector_format.h"

namespace qen::build::testutil {

namespace walk_detail {

// An empty item reads as 0, so with one record the five arrays after the first number of the
// hand-worked "1=2" use up the five items that separator owes and need no text of their own.
inline std::vector<std::int32_t> Array(ItemCursor& c, std::size_t n, baseType t = baseType::zeroBased) {
  std::vector<std::int32_t> v(n);
  StringToNumArray(n, t, v, c);
  return v;
}

// The result is copied into its own string because the buffer ends with the call; the buffer is
// one character longer than the field width.
inline std::string Str(ItemCursor& c, std::size_t size) {
  std::vector<char> buf(size + 1);
  return std::string(ReadString(std::span<char>(buf), size, c));
}

// Moves past the next occurrence of `marker` (and one more character).
inline bool SkipPast(ItemCursor& c, std::string_view marker, bool andOne) {
  // On a miss the cursor goes to the end, so a SpaceOrEnd check that follows sees an absent
  // section. On a hit, `andOne` also steps over the separator after the marker, as in "zz~".
  const std::size_t k = c.Rest().find(marker);
  if (k == std::string_view::npos) {
    c.pos = c.end;
    return false;
  }
  c.Advance(k + marker.size() + (andOne ? 1 : 0));
  return true;
}

// Blocks are padded with spaces when packed, so a blank here means the same as the end of the
// text: no further section.
inline bool SpaceOrEnd(const ItemCursor& c) { return c.AtEnd() || *c.pos == ' '; }

// Turns stored lengths into n + 1 running offsets: lengths 4 and 3 give 0, 4, 7. Record p spans
// out[p] up to out[p + 1], so the last record needs no special case.
inline std::vector<std::int32_t> Offsets(const std::vector<std::int32_t>& lengths) {
  std::vector<std::int32_t> out(lengths.size() + 1, 0);
  for (std::size_t i = 0; i < lengths.size(); ++i) out[i + 1] = out[i] + lengths[i];
  return out;
}

}  // namespace walk_detail

// One address as the slice of its postcode occurrence holds it.
struct WalkedAddress {
  std::string poBox, organisation, department, building, subBuilding, justBuilt;
  std::string aliasOrg, aliasDept, aliasProp;  // stored lists
  // For a large user mailcode and households stay 0, since that slice does not hold them. `census`
  // is a line number counted from 1, with 0 for no code.
  int number = 0, households = 0, mailcode = 0, census = 0;
};

// The decoded sector. Keeps its texts: the contexts point into them.
struct WalkedSector {
  WalkedSector() = default;
  // A copy would own new strings while its cursors and contexts still pointed into the old ones.
  // Deleting the copy also removes the implicit move, so a sector is declared first and filled in
  // place by WalkSector.
  WalkedSector(const WalkedSector&) = delete;
  WalkedSector& operator=(const WalkedSector&) = delete;

  std::string pcText, locText, addrText, extraText, extraAddrText, soaText;
  std::string strSector;
  int noOfAddresses = 0, n = 0;
  // Entry p of these arrays belongs to location record p, and a postcode with several records
  // repeats its unit. Street, locality and ward entries are indexes into the contexts, while dPts
  // holds the number of addresses, with 0 marking a large user.
  std::vector<std::int32_t> units, street, loc, ward, nhs, addrOffsets, constituency, tv, census, occupancy,
      addressType, pct, eer, urbanRural, lea, laua, sixth, dataNov, extraOffsets, dPts;
  std::array<std::vector<std::int32_t>, 5> codes9;
  bool gotLaua = false, got6thDigit = false, gotAddressExtra = false;
  bool hasTradAdmin = false, extraInline = false, extraInBlock4 = false;
  // Mutable because Addresses is const yet reports here as well, so a test should look at it again
  // after reading addresses.
  mutable std::string problems;  // layout rules broken, one line each
  GridLocations locs;
  PcContextArray ctx;
  std::vector<std::string> aliasLocalities;

  std::string Value(ContextId id, std::size_t i) const { return std::string(ContextValue(ctx[id], i)); }

  // A grid set decoded as a request would get it.
  std::vector<GridData> Grid(bool alternate) const {
    SectorGrid g;
    getGridData(g, static_cast<std::size_t>(n), locs, alternate, got6thDigit);
    return g.gridData;
  }

  std::vector<WalkedAddress> Addresses(std::size_t p) const {
    using namespace walk_detail;
    // The cursor runs over these local slices, so values are copied into strings before the
    // return. The just-built date, alias lists and census number come from the block 5 slice when
    // there is one.
    const std::string slice = addrText.substr(addrOffsets[p], addrOffsets[p + 1] - addrOffsets[p]);
    std::string xslice;
    if (gotAddressExtra) {
      xslice = extraAddrText.substr(extraOffsets[p], extraOffsets[p + 1] - extraOffsets[p]);
    }
    ItemCursor c = ItemCursor::Over(slice);
    std::vector<WalkedAddress> out;
    // A large user has one address and no arrays. After the skipped lead character, a digit starts
    // a PO box number and an open mark starts a box kept as text. "L123)3M UK<7~" gives box 123,
    // drops the close mark, then reads organisation "3M UK", an empty department and number 7.
    if (dPts[p] == 0) {
      WalkedAddress a;
      c.Advance(1);
      if (!c.AtEnd() && *c.pos >= '0' && *c.pos <= '9') {
        long v = 0;
        while (!c.AtEnd() && *c.pos >= '0' && *c.pos <= '9') v = v * 10 + (*c.pos++ - '0');
        a.poBox = std::to_string(v);
        if (!c.AtEnd() && *c.pos == sector_format::kPOBoxClose) c.Advance(1);
      } else if (!c.AtEnd() && *c.pos == sector_format::kPOBoxOpen) {
        c.Advance(1);
        while (!c.AtEnd() && *c.pos != sector_format::kPOBoxClose) a.poBox += *c.pos++;
        c.Advance(1);
      }
      a.organisation = Str(c, 60);
      a.department = Str(c, 60);
      a.number = ReadNum(c);
      a.building = Str(c, 60);
      a.subBuilding = Str(c, 60);
      // The new cursor owes nothing from the address slice, so empty items at the end of that
      // slice can be left out by the writer.
      if (gotAddressExtra) c = ItemCursor::Over(xslice);
      a.justBuilt = Str(c, 10);
      // The alias lists are present only behind an "e"; without it the three strings stay empty
      // and the census number comes next.
      if (c.StartsWith("e")) {
        if (c.seps != 0) problems += "empty items owed at e\n";
        c.Advance(1);
        a.aliasOrg = Str(c, sector_format::kAliasListWidth);
        a.aliasDept = Str(c, sector_format::kAliasListWidth);
        a.aliasProp = Str(c, sector_format::kAliasListWidth);
      }
      a.census = ReadNum(c);
      out.push_back(a);
      return out;
    }
    const std::size_t k = static_cast<std::size_t>(dPts[p]);
    // Several addresses are stored column by column, so these reads must keep their order: three
    // number arrays, four text contexts, the four extra contexts, then the census numbers. Entry i
    // of each column makes up address i.
    const auto mail = Array(c, k, baseType::relative);
    const auto num = Array(c, k, baseType::relative);
    const auto hh = Array(c, k);
    PcContextArray a;
    initContexts(a);
    for (ContextId id : {kBuildingContext, kOrgContext, kSubBuildingContext, kDepContext}) {
      setPcContext(a[id], static_cast<std::uint16_t>(k), c);
    }
    if (gotAddressExtra) c = ItemCursor::Over(xslice);
    for (ContextId id : {kJustBuiltContext, kAliasOrgContext, kAliasDeptContext, kAliasPropertyContext}) {
      setPcContext(a[id], static_cast<std::uint16_t>(k), c);
    }
    const auto census = Array(c, k);
    for (std::size_t i = 0; i < k; ++i) {
      WalkedAddress w;
      w.mailcode = mail[i];
      w.number = num[i];
      w.households = hh[i];
      w.census = census[i];
      w.building = std::string(ContextValue(a[kBuildingContext], i));
      w.organisation = std::string(ContextValue(a[kOrgContext], i));
      w.subBuilding = std::string(ContextValue(a[kSubBuildingContext], i));
      w.department = std::string(ContextValue(a[kDepContext], i));
      w.justBuilt = std::string(ContextValue(a[kJustBuiltContext], i));
      w.aliasOrg = std::string(ContextValue(a[kAliasOrgContext], i));
      w.aliasDept = std::string(ContextValue(a[kAliasDeptContext], i));
      w.aliasProp = std::string(ContextValue(a[kAliasPropertyContext], i));
      out.push_back(w);
    }
    return out;
  }
};

// Walks the texts of a sector's blocks (block 5 empty when the file has
// none) as the sector reader does.
inline void WalkSector(WalkedSector& s, std::string pc, std::string lc, std::string ac, std::string xc,
                       std::string ec, std::string soa, bool censusTable) {
  using namespace walk_detail;
  namespace sf = qen::sector_format;
  // The texts move in before a cursor is made, because cursors and contexts point into these
  // members. Problems and alias localities are appended to and some flags are not cleared, so each
  // walk needs a fresh WalkedSector.
  s.pcText = std::move(pc);
  s.locText = std::move(lc);
  s.addrText = std::move(ac);
  s.extraText = std::move(xc);
  s.extraAddrText = std::move(ec);
  s.soaText = std::move(soa);
  initContexts(s.ctx);

  // `seps` holds the empty items the last separator still owes. It must be 0 at a marker, or those
  // items would be read on the far side of it.
  const auto marker = [&](const ItemCursor& c, std::string_view m) {
    if (c.seps != 0) s.problems += "empty items owed across marker " + std::string(m) + "\n";
  };
  // Leaves the cursor alone when the marker is not next, so an absent optional section uses up
  // nothing and the following test sees the same text.
  const auto at = [&](ItemCursor& c, std::string_view m, bool optionalTilde) {
    if (!c.StartsWith(m)) return false;
    marker(c, m);
    c.Advance(m.size());
    if (optionalTilde && c.StartsWith("~")) c.Advance(1);
    return true;
  };

  // Block 1.
  ItemCursor c = ItemCursor::Over(s.pcText);
  s.strSector = Str(c, sf::kSectorTextWidth);
  s.noOfAddresses = ReadNum(c);
  s.n = ReadNum(c);
  const auto n = static_cast<std::size_t>(s.n);
  s.units = Array(c, n, baseType::relative);
  s.street = Array(c, n);
  s.loc = Array(c, n);
  s.ward = Array(c, n);
  s.nhs = Array(c, n);
  s.addrOffsets = Offsets(Array(c, n));
  if (c.seps != 0) s.problems += "empty items owed at the grid section\n";
  // The grid text is not decoded here: its start is noted for Grid, with nothing owed, and the
  // walk jumps to the marker behind it.
  s.locs.defaultGridLoc = ItemCursor{c.pos, c.end, 0};
  SkipPast(c, sf::kMarkZz, true);
  s.constituency = Array(c, n);
  s.tv = Array(c, n);
  // Defaults for sections the text may lack: index 0 for each record, and empty block 5 slices.
  s.census.assign(n, 0);
  s.occupancy.assign(n, 0);
  s.addressType.assign(n, 0);
  s.pct.assign(n, 0);
  s.eer.assign(n, 0);
  s.urbanRural.assign(n, 0);
  s.lea.assign(n, 0);
  s.laua.assign(n, 0);
  s.sixth.assign(n, 0);
  s.dataNov.assign(n, 0);
  for (auto& v : s.codes9) v.assign(n, 0);
  s.extraOffsets.assign(n + 1, 0);
  // The text does not say whether it holds census indexes, so the caller has to. With the wrong
  // flag the sections after this point would be read into the wrong arrays.
  if (censusTable) {
    marker(c, sf::kMarkZz);
    SkipPast(c, sf::kMarkZz, true);
    s.census = Array(c, n);
  }
  if (at(c, sf::kMarkZz, false)) {
    s.occupancy = Array(c, n);
    s.addressType = Array(c, n);
  }
  if (at(c, sf::kMarkZz, true)) s.pct = Array(c, n);
  if (at(c, sf::kMarkZz, true)) {
    s.eer = Array(c, n);
    s.urbanRural = Array(c, n);
    s.lea = Array(c, n);
  }
  if (at(c, sf::kMarkZz, true)) s.locs.defaultLatLongLoc = ItemCursor{c.pos, c.end, 0};
  if (SkipPast(c, sf::kMarkZz, false) && c.StartsWith("~")) {
    c.Advance(1);
    if (!SpaceOrEnd(c)) {
      s.gotLaua = true;
      s.laua = Array(c, n);
    }
    if (at(c, sf::kMarkGg, true)) {
      s.locs.alternateGridLoc = ItemCursor{c.pos, c.end, 0};
      SkipPast(c, sf::kMarkLl, true);
      s.locs.alternateLatLongLoc = ItemCursor{c.pos, c.end, 0};
      SkipPast(c, sf::kMarkEe, true);
      // Set as soon as the marker is passed, before it is known whether digits follow.
      s.got6thDigit = true;
      // From here each section is reached only through the one before it, and a blank ends the
      // chain. A sector with 9-character codes therefore also needs the alternate grid and sixth
      // digit sections ahead of them.
      if (!SpaceOrEnd(c)) {
        s.sixth = Array(c, n);
        SkipPast(c, sf::kMarkGg, true);
        if (!SpaceOrEnd(c)) {
          for (auto& v : s.codes9) v = Array(c, n);
          SkipPast(c, sf::kMarkOo, true);
          if (!SpaceOrEnd(c)) {
            s.dataNov = Array(c, n);
            SkipPast(c, sf::kMarkKk, true);
            if (!SpaceOrEnd(c)) {
              s.extraOffsets = Offsets(Array(c, n));
              SkipPast(c, sf::kMarkYy, true);
            }
          }
        }
      }
    }
  }

  // Block 2.
  c = ItemCursor::Over(s.locText);
  const auto set = [&](ContextId id, std::uint16_t items) { return setPcContext(s.ctx[id], items, c); };
  // Zero items lets the text give the count, the "1" in the hand-worked "1>TOWN". L is then reused
  // for the lists that share the locality index, as K is for the NHS regions.
  const std::uint16_t L = set(kDepLocContext, 0);
  for (ContextId id : {kDblDepLocContext, kTownContext, kCountyContext, kCountyAbbrContext, kSTDCodeContext,
                       kMailsortContext}) {
    set(id, L);
  }
  set(kWardContext, 0);
  set(kStreetContext, 0);
  set(kDepStreetContext, 0);
  const std::uint16_t K = set(kNHSNameContext, 0);
  set(kNHSRegionContext, K);
  s.dPts = Array(c, n);
  set(kConstituencyContext, 0);
  set(kTVRegionContext, 0);
  if (at(c, sf::kMarkZZ, false)) {
    s.hasTradAdmin = true;
    set(kTradCountyContext, L);
    set(kAdminCountyContext, L);
  }
  ItemCursor x{};
  // The first mark belongs to the traditional and administrative counties, so inline extra
  // information needs a second one. The other mark sends the walk to block 4 instead.
  if (at(c, sf::kMarkZZ, false)) {
    s.extraInline = true;
    x = c;
  } else if (at(c, sf::kMarkEE, false)) {
    s.extraInBlock4 = true;
    x = ItemCursor::Over(s.extraText);
  }

  // Extra information.
  if (x.pos != nullptr) {
    const std::string aliases = Str(x, sf::kAliasLocalitiesWidth);
    std::size_t start = 0;
    while (!aliases.empty()) {
      const std::size_t comma = aliases.find(',', start);
      // For the last name `comma` is npos and substr takes what is left, so "NETHERBY,OVERBY"
      // gives two names.
      s.aliasLocalities.push_back(aliases.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    const auto xset = [&](ContextId id) { setPcContext(s.ctx[id], 0, x); };
    if (at(x, sf::kMarkZZ, false)) xset(kCensusCodeContext);
    if (at(x, sf::kMarkZZ, false)) xset(kPCTContext);
    if (at(x, sf::kMarkZZ, false)) {
      xset(kEERContext);
      xset(kUrbanRuralContext);
      xset(kLEAContext);
    }
    // The extra information decides: indexes in block 1 without a list of authorities here leave
    // gotLaua false.
    s.gotLaua = false;
    if (at(x, sf::kMarkZZ, false)) {
      xset(kLauaContext);
      s.gotLaua = true;
    }
    if (at(x, sf::kMarkZZ, false)) {
      for (ContextId id : {kWardCodeContext, kPCTCodeContext, kConstituencyCodeContext, kEERCodeContext,
                           kAuthorityCodeContext}) {
        xset(id);
      }
    }
    if (at(x, sf::kMarkDD, false)) xset(kDataNov2012Context);
  }
  if (!s.soaText.empty()) {
    ItemCursor sc = ItemCursor::Over(s.soaText);
    // SOA codes are stored one per record, so they are looked up by record number and not through
    // an index array.
    setPcContext(s.ctx[kSOALowerContext], static_cast<std::uint16_t>(n), sc);
    setPcContext(s.ctx[kSOAMiddleContext], static_cast<std::uint16_t>(n), sc);
  }
  // A block 5 that starts with the placeholder text counts as none; Addresses then reads the
  // extras from the address slice.
  s.gotAddressExtra =
      !s.extraAddrText.empty() && !std::string_view(s.extraAddrText).starts_with(sf::kNoExtraAddressText);
}

// The expanded texts of the blocks of the sector at `offset` of a main data
// file image (block 5 read when `extraBlock`).
inline std::array<std::string, 5> SectorBlocks(std::span<const std::uint8_t> file, std::size_t offset,
                                               bool extraBlock) {
  Alphabet alphabet{};
  // The alphabet is the last 64 bytes of the file, one character for each 6-bit value.
  for (std::size_t k = 0; k < alphabet.size(); ++k)
    alphabet[k] = static_cast<char>(file[file.size() - 64 + k]);
  std::array<std::string, 5> out;
  std::size_t at = offset;
  for (std::size_t b = 0; b < (extraBlock ? 5u : 4u); ++b) {
    // A little-endian length comes before the packed bytes: a length of 6 at offset 0 puts the
    // next length at offset 10. The top byte is cast before its shift because 128 or more would
    // not fit a signed int there.
    const std::uint32_t len =
        file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<std::uint32_t>(file[at + 3]) << 24;
    out[b] = UnpackBytes(file.subspan(at + 4, len), alphabet);
    at += 4 + len;
  }
  return out;
}

}  // namespace qen::build::testutil

#endif  // QEN_TESTS_DATABUILD_SECTOR_WALK_H_
