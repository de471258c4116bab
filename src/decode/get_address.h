// Address records: the GetAddress operation and decoding the addresses of
// the current postcode occurrence (ordinary postcodes and large users).
#ifndef QEN_DECODE_GET_ADDRESS_H_
#define QEN_DECODE_GET_ADDRESS_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "qen/records.h"

namespace qen {

struct dsThread;
struct threadMemory;
struct ItemCursor;

// The operation behind the GetAddress entry point: address RecNo (from 1) of
// the current postcode occurrence into ar, as far as its length prefix asks.
// 0 on success (while a search reads its results: the search's verdict),
// -3 no current postcode or record number out of range, -5 the sector's
// extra-address block could not be read, or the preamble's error.
std::int32_t doGetAddress(threadMemory& tm, PcAddrRec* ar, std::int32_t RecNo);

// Fills addrRec with address recNo of the current postcode occurrence of
// `dst` (results as doGetAddress, without the preamble).
std::int32_t GetAddr(PcAddrRec* addrRec, std::int32_t recNo, dsThread& dst);

// Reads the next item (at most n characters) into the field s (n wide),
// gives it display case unless the request switches case shifting off, and
// pads it with spaces.
void ReadCapitalisedString(std::span<char> s, std::size_t n, ItemCursor& cur, const dsThread& dst);

// The search's verdict on address recNo of the current postcode occurrence
// while it reads its results. The search module supplies it; without one
// every address is answered with 0.
std::int32_t searchAddressVerdict(std::int32_t recNo, dsThread& dst);

}  // namespace qen

#endif  // QEN_DECODE_GET_ADDRESS_H_
