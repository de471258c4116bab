// Address records: decoding the addresses of the current postcode
// occurrence (ordinary postcodes and large users).
#ifndef QEN_DECODE_GET_ADDRESS_H_
#define QEN_DECODE_GET_ADDRESS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "text/result.h"

namespace qen {

struct dsThread;
struct ItemCursor;

// Number of a large user's own alias lists (organisation, department,
// property).
inline constexpr std::size_t kLargeUserAliasLists = 3;

// What an address carries besides its fields, for the layers that add the
// auxiliary data to the record.
struct AddressExtras {
  bool largeUser = false;
  // A large user's own alias lists followed its text (then in aliasLists).
  bool hasAliasLists = false;
  std::array<std::string, kLargeUserAliasLists> aliasLists;
  // Position of the address among the sector's addresses, from 0.
  std::int32_t sectorAddressIndex = 0;
};

// True when `dst` has a current postcode occurrence in a loaded sector.
bool AddressAvailable(const dsThread& dst);

// Decodes address recNo (from 1) of the current postcode occurrence of `dst`
// into dst.PcAddr (all but its UDPRN) and fills `extras`. ok, invalidRecord
// (no current postcode or record number out of range) or readFailed (the
// sector's extra-address block could not be read).
Result DecodeAddress(std::int32_t recNo, dsThread& dst, AddressExtras& extras);

// Reads the next item (at most n characters) into the field s (n wide),
// gives it display case unless the request switches case shifting off, and
// pads it with spaces.
void ReadCapitalisedString(std::span<char> s, std::size_t n, ItemCursor& cur, const dsThread& dst);

}  // namespace qen

#endif  // QEN_DECODE_GET_ADDRESS_H_
