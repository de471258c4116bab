// Address records: decoding the addresses of the current postcode
// occurrence (ordinary postcodes and large users).
#ifndef QEN_DECODE_GET_ADDRESS_H_
#define QEN_DECODE_GET_ADDRESS_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "qen/records.h"

namespace qen {

struct dsThread;
struct ItemCursor;

// Fills addrRec with address recNo (from 1) of the current postcode
// occurrence of `dst`, as far as its length prefix asks. 0 on success, -3 no
// current postcode or record number out of range, -5 the sector's
// extra-address block could not be read.
std::int32_t GetAddr(PcAddrRec* addrRec, std::int32_t recNo, dsThread& dst);

// Reads the next item (at most n characters) into the field s (n wide),
// gives it display case unless the request switches case shifting off, and
// pads it with spaces.
void ReadCapitalisedString(std::span<char> s, std::size_t n, ItemCursor& cur, const dsThread& dst);

}  // namespace qen

#endif  // QEN_DECODE_GET_ADDRESS_H_
