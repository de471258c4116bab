// The address record: the decoded address with its UDPRN and, for a large
// user, its own alias lists.
#ifndef QEN_AUXDATA_ADDRESS_RECORD_H_
#define QEN_AUXDATA_ADDRESS_RECORD_H_

#include <cstdint>

#include "qen/records.h"

namespace qen {

struct AuxdataState;

// Fills addrRec with address recNo (from 1) of the current postcode
// occurrence of `dst`, as far as its length prefix asks: the address fields,
// the UDPRN when the length reaches it, and a large user's alias lists (the
// previous address's lists are freed first). 0 on success, -3 no current
// postcode or record number out of range, -5 the sector's extra-address block
// could not be read.
std::int32_t ReadAddressRecord(PcAddrRec* addrRec, std::int32_t recNo, AuxdataState& dst);

}  // namespace qen

#endif  // QEN_AUXDATA_ADDRESS_RECORD_H_
