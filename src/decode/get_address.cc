// Address records of the current postcode occurrence.
#include "decode/get_address.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "decode/contexts.h"
#include "decode/decode_state.h"
#include "decode/get_postcode.h"
#include "decode/item_stream.h"
#include "decode/sector.h"
#include "runtime/block.h"
#include "runtime/record_copy.h"
#include "runtime/working_records.h"
#include "text/fields.h"
#include "text/postcode.h"
#include "text/strutil.h"

namespace qen {

namespace sf = sector_format;

namespace {

// Takes the width from the array's own type, so a call cannot pass a length that disagrees with
// the record field.
template <std::size_t N>
std::span<char> fieldOf(char (&f)[N]) {
  return {f, N};
}

// A number written left-aligned in a 4-character field, its first 4
// characters; a leading "0" (the number 0) shows as a space.
void numberField(std::span<char> f, std::int64_t value) {
  char text[24];
  char* const end = text + sizeof text;
  char* first = end;  // the digits are written from the last one back
  const bool neg = value < 0;
  std::uint64_t v = neg ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    *--first = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (neg) *--first = '-';
  const std::size_t shown = std::min(static_cast<std::size_t>(end - first), f.size());
  std::copy_n(first, shown, f.begin());
  std::fill(f.begin() + static_cast<std::ptrdiff_t>(shown), f.end(), ' ');
  if (!f.empty() && f[0] == '0') f[0] = ' ';
}

// The per-address arrays of an ordinary occurrence's slice, in the order of
// Sector::adiArrays.
enum AddressArrayId : std::size_t { kMailcodes, kNumbers, kHouseholds, kCensusNumbers };

// The address contexts of an ordinary occurrence's slice, in the order of
// their texts: those of the address slice, then those of the extra slice.
constexpr std::array<ContextId, 4> kSliceContexts = {kBuildingContext, kOrgContext, kSubBuildingContext,
                                                     kDepContext};
constexpr std::array<ContextId, 4> kExtraSliceContexts = {kJustBuiltContext, kAliasOrgContext,
                                                          kAliasDeptContext, kAliasPropertyContext};

// Takes the array item at the cursor as StringToNumArray reads it: where it
// stands when its characters stand together, else put together in
// a.joined. Its entries are decoded later (decodeAddressesTo).
void takeAddressArray(Sector::AddressArray& a, ItemCursor& cur) {
  const ItemCursor start = cur;
  std::string_view item;
  if (!TakeArrayItem(cur, item)) {
    cur = start;
    a.joined.assign(item_format::kArrayItemChars + 1, '\0');
    item = ReadString(std::span<char>(a.joined), cur);
  }
  a.text = item;
  a.state = StartNumArray(item);
}

// Forgets the per-address data: the address contexts are not set and the
// arrays hold nothing (for a slice copied over the one they read that is
// not an ordinary occurrence's).
void clearAddressItems(Sector& s) {
  for (const auto& ids : {kSliceContexts, kExtraSliceContexts})
    for (ContextId id : ids) initContext(s.ctx(id), id);
  for (Sector::AddressArray& a : s.adiArrays) {
    a.text = {};
    a.state = {};
  }
  s.adiCount = 0;
  s.adiDecoded = 0;
}

// Finds the items of the current ordinary occurrence's slices (copied into
// addressBuff and addressExtraBuff) for n addresses: the arrays and the
// address contexts are set to be decoded as addresses are asked for.
void setOrdinarySlice(Sector& s, std::size_t n, const dsThread& dst) {
  const auto count = static_cast<std::uint16_t>(n);
  ItemCursor cur =
      ItemCursor::Over(std::string_view(s.addressBuff.data(), static_cast<std::size_t>(dst.addrSize)));
  for (AddressArrayId id : {kMailcodes, kNumbers, kHouseholds}) takeAddressArray(s.adiArrays[id], cur);
  for (ContextId id : kSliceContexts) setPcContextLazy(s.ctx(id), count, cur);
  if (s.gotAddressExtraBuf) {
    cur = ItemCursor::Over(
        std::string_view(s.addressExtraBuff.data(), static_cast<std::size_t>(dst.addrExtraSize)));
  }
  for (ContextId id : kExtraSliceContexts) setPcContextLazy(s.ctx(id), count, cur);
  takeAddressArray(s.adiArrays[kCensusNumbers], cur);
  s.adiCount = static_cast<std::int32_t>(std::min<std::size_t>(n, sf::kMaxAddresses));
  s.adiDecoded = 0;
}

// Entries of the per-address arrays decoded at a time, at least: the next
// addresses are usually asked for next.
constexpr std::int32_t kAddressStep = 16;

// Decodes the per-address arrays at least up to entry upTo - 1, on from
// where the last request stopped. The entries are those a decoding of the
// whole arrays gives.
void decodeAddressesTo(Sector& s, std::int32_t upTo) {
  const std::int32_t from = s.adiDecoded;
  if (upTo <= from) return;
  upTo = std::min(std::max(upTo, from + kAddressStep), s.adiCount);
  const auto k = static_cast<std::size_t>(upTo - from);
  std::array<std::int32_t, sf::kMaxAddresses> nums{};
  const auto decode = [&](AddressArrayId id, baseType type) {
    Sector::AddressArray& a = s.adiArrays[id];
    std::size_t at = 0;
    if (from == 0) nums[at++] = static_cast<std::int32_t>(a.state.v);  // entry 0 as it stands
    DecodeNumArrayFrom(a.text, type, a.state, std::span<std::int32_t>(nums.data() + at, k - at));
    return std::span<const std::int32_t>(nums.data(), k);
  };
  const auto entries = std::span(s.adi).subspan(static_cast<std::size_t>(from), k);
  auto v = decode(kMailcodes, baseType::relative);
  for (std::size_t i = 0; i < k; ++i) entries[i].mailcode = static_cast<std::uint8_t>(v[i]);
  v = decode(kNumbers, baseType::relative);
  for (std::size_t i = 0; i < k; ++i) entries[i].number = static_cast<std::uint16_t>(v[i]);
  v = decode(kHouseholds, baseType::zeroBased);
  for (std::size_t i = 0; i < k; ++i) entries[i].household = static_cast<std::uint16_t>(v[i]);
  v = decode(kCensusNumbers, baseType::zeroBased);
  for (std::size_t i = 0; i < k; ++i) entries[i].propertyCensusCodeNumber = static_cast<std::uint8_t>(v[i]);
  s.adiDecoded = upTo;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The PO box part of a large user's text at the cursor.
void readPOBox(PcAddrRecInternal& a, ItemCursor& cur) {
  std::span<char> box = fieldOf(a.POBox);
  // Zeros mark the unused part, so the end of the box text can be found below and turned into
  // spaces.
  std::fill(box.begin(), box.end(), '\0');
  if (!cur.AtEnd() && isDigit(*cur.pos)) {
    std::uint64_t v = 0;
    while (!cur.AtEnd() && isDigit(*cur.pos)) {
      // Once v reaches 1000000000000 further digits are consumed but not added, which prevents
      // overflow and still leaves the cursor after the number. The field then gets at most 999999,
      // so "1234567" reads as 999999.
      if (v < 1000000000000ULL) v = v * 10 + static_cast<std::uint64_t>(*cur.pos - '0');
      cur.Advance(1);
    }
    SetFieldNumber(box, static_cast<std::int64_t>(std::min<std::uint64_t>(v, 999999)));
    if (!cur.AtEnd() && *cur.pos == sf::kPOBoxClose) cur.Advance(1);
  } else if (!cur.AtEnd() && *cur.pos == sf::kPOBoxOpen) {
    cur.Advance(1);
    std::size_t n = 0;
    while (!cur.AtEnd() && *cur.pos != sf::kPOBoxClose) {
      // Text longer than the field is cut, but reading goes on to the closing mark so that the
      // organisation is read from the right place.
      if (n < box.size()) box[n++] = *cur.pos;
      cur.Advance(1);
    }
    if (!cur.AtEnd()) cur.Advance(1);
  }
  auto end = std::find(box.begin(), box.end(), '\0');
  std::fill(end, box.end(), ' ');
}

Result largeUserAddress(std::int32_t recNo, Sector& s, dsThread& dst, AddressExtras& extras) {
  PcAddrRecInternal& a = dst.PcAddr;
  ItemCursor& cur = dst.b;
  cur.Advance(1);
  if (recNo != 1) return Result::invalidRecord;

  readPOBox(a, cur);
  ReadCapitalisedString(fieldOf(a.Organisation), sf::kLargeUserOrgWidth, cur, dst);
  ReadCapitalisedString(fieldOf(a.Department), sf::kLargeUserDeptWidth, cur, dst);
  numberField(fieldOf(a.Number), ReadNum(cur));
  ReadCapitalisedString(fieldOf(a.Building), sf::kLargeUserBuildingWidth, cur, dst);
  ReadCapitalisedString(fieldOf(a.SubBuilding), sf::kLargeUserSubBuildingWidth, cur, dst);

  if (s.gotAddressExtraBuf) {
    cur = ItemCursor::Over(
        std::string_view(s.addressExtraBuff.data(), static_cast<std::size_t>(dst.addrExtraSize)));
  }
  char justBuilt[sf::kJustBuiltWidth + 1] = {};
  ReadString(std::span<char>(justBuilt), sf::kJustBuiltWidth, cur);
  SetField(a.JustBuilt, justBuilt);

  if (!cur.AtEnd() && *cur.pos == sf::kLargeUserAliasMark) {
    cur.Advance(1);
    extras.hasAliasLists = true;
    std::vector<char> item(sf::kAliasListWidth + 1);
    for (std::string& list : extras.aliasLists)
      list = ReadString(std::span<char>(item), sf::kAliasListWidth, cur);
  }
  getCensusCodeAndDescriptions(ReadNum(cur), dst);
  std::memcpy(a.Mailcode, sf::kLargeUserMailcode.data(), 2);
  ClearField(a.Households);
  return Result::ok;
}

Result ordinaryAddress(std::int32_t recNo, std::int32_t n, Sector& s, dsThread& dst) {
  PcAddrRecInternal& a = dst.PcAddr;
  ClearField(a.POBox);
  const std::int32_t limit = n == 0 ? 1 : n;
  if (recNo < 1 || recNo > limit || recNo > s.adiCount) return Result::invalidRecord;
  decodeAddressesTo(s, recNo);
  const auto i = static_cast<std::size_t>(recNo - 1);
  const addressDataInfo& e = s.adi[i];
  mailcodeFromInt(a.Mailcode, e.mailcode);
  numberField(fieldOf(a.Number), e.number);
  numberField(fieldOf(a.Households), e.household);
  const ContextReturn how = contextReturnFor(dst);
  getPcContextItem(fieldOf(a.Building), i, s.ctx(kBuildingContext), how);
  getPcContextItem(fieldOf(a.Organisation), i, s.ctx(kOrgContext), how);
  getPcContextItem(fieldOf(a.SubBuilding), i, s.ctx(kSubBuildingContext), how);
  getPcContextItem(fieldOf(a.Department), i, s.ctx(kDepContext), how);
  getPcContextItem(fieldOf(a.JustBuilt), i, s.ctx(kJustBuiltContext), how);
  getCensusCodeAndDescriptions(e.propertyCensusCodeNumber, dst);
  return Result::ok;
}

// Number of addresses of the sector's postcode occurrences before pcWanted:
// the position of the occurrence's first address among the sector's.
std::int32_t addressesBefore(Sector& s, std::int32_t pcWanted) {
  return sectorAddressesBefore(s, static_cast<std::size_t>(std::max<std::int32_t>(pcWanted, 0)));
}

}  // namespace

void ReadCapitalisedString(std::span<char> s, std::size_t n, ItemCursor& cur, const dsThread& dst) {
  n = std::min(n, s.size());
  char text[sf::kLargeUserOrgWidth + 1] = {};
  // The local buffer bounds the read too: a width above kLargeUserOrgWidth still reads no more
  // than that many characters.
  const std::size_t room = std::min(n, sizeof text - 1);
  ReadString(std::span<char>(text, room + 1), room, cur);
  SetField(s.first(n), text);
  if (!contextReturnFor(dst).noCaseShift) Capitalise(s.data(), n);
  // Capitalise keeps the space padding; make sure nothing but spaces follows.
  auto end = std::find(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), '\0');
  std::fill(end, s.begin() + static_cast<std::ptrdiff_t>(n), ' ');
}

bool AddressAvailable(const dsThread& dst) {
  return dst.pcRec != nullptr && dst.sector && dst.sector->sectorLoc != kNoSectorLoc;
}

Result DecodeAddress(std::int32_t recNo, dsThread& dst, AddressExtras& extras) {
  if (!AddressAvailable(dst)) return Result::invalidRecord;
  Sector& s = *dst.sector;

  dst.b.seps = 0;
  const std::int32_t n = s.deliveryPoints;
  const bool largeUser = dst.pcRec->UserType[0] == 'L';

  // Addresses need the sector's extra-address block, which a short location
  // request leaves unread.
  const bool hadExtra = s.extraAddressRead;
  if (!ensureAddressExtra(dst)) return Result::readFailed;
  if (!hadExtra) s.lastAddrOffset = -1;

  if (dst.addrOffset != s.lastAddrOffset || s.adiPostcode != dst.pcWanted) {
    // The slices copied now replace the text the address items were read
    // from: an ordinary occurrence sets them again below, anything else
    // leaves none.
    s.lastAddrOffset = -1;
    s.adiPostcode = -1;
    const bool copied =
        readAddressSlice(s, dst) && (!s.gotAddressExtraBuf || readAddressExtraSlice(s, dst));
    if (!copied || largeUser) clearAddressItems(s);
    if (!copied) return Result::readFailed;
    s.lastAddrOffset = dst.addrOffset;
    s.adiPostcode = dst.pcWanted;
    s.adiAddressesBefore = addressesBefore(s, dst.pcWanted);
    if (!largeUser) setOrdinarySlice(s, static_cast<std::size_t>(std::max(n, 0)), dst);
  }

  dst.b = ItemCursor::Over(std::string_view(s.addressBuff.data(), static_cast<std::size_t>(dst.addrSize)));

  const Result result =
      largeUser ? largeUserAddress(recNo, s, dst, extras) : ordinaryAddress(recNo, n, s, dst);
  if (result != Result::ok) return result;
  extras.largeUser = largeUser;
  extras.sectorAddressIndex = s.adiAddressesBefore + recNo - 1;
  return Result::ok;
}

}  // namespace qen
