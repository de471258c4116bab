// The address record: the decoded address with its UDPRN and, for a large
// user, its own alias lists.
#ifndef QEN_AUXDATA_ADDRESS_RECORD_H_
#define QEN_AUXDATA_ADDRESS_RECORD_H_

#include <cstdint>

#include "qen/records.h"
#include "text/result.h"

namespace qen {

struct AuxdataState;

// Fills addrRec with address recNo (from 1) of the current postcode
// occurrence of `dst`, as far as its length prefix asks: the address fields,
// the UDPRN when the length reaches it, and a large user's alias lists (the
// previous address's lists are freed first). ok, invalidRecord (no current
// postcode or record number out of range) or readFailed (the sector's
// extra-address block could not be read).
Result ReadAddressRecord(PcAddrRec* addrRec, std::int32_t recNo, AuxdataState& dst);

}  // namespace qen

#endif  // QEN_AUXDATA_ADDRESS_RECORD_H_
