// The length prefixes of the records the callers hand in and the copying of
// results into them (and of a search record out of one).
#ifndef QEN_RUNTIME_RECORD_COPY_H_
#define QEN_RUNTIME_RECORD_COPY_H_

#include <cstdint>

#include "runtime/working_records.h"

namespace qen {

// Reads the length prefix of a record: `position` points at the record and is
// advanced past the prefix when there is one. Returns the data length (0 to
// `v.maxValue`): the full length for "0000" (the prefix is rewritten with the
// full record length), `v.valueIfMissing` when the first four characters are
// not all digits (a legacy record without prefix), else the prefix minus 4,
// cut to `v.maxValue` (the prefix is then rewritten). A prefix below "0004"
// gives 0: nothing is copied.
std::int32_t getVli(char*& position, vliData& v);

// The data lengths of the three record kinds, with `data` set to the first
// data character (after the prefix, or the record itself for a legacy one).
std::int32_t locationDataLength(PcLocRec* r, char*& data, RecordState& dst);
std::int32_t addressDataLength(PcAddrRec* ar, char*& data, RecordState& dst);
std::int32_t searchDataLength(PcSearchRec* s, char*& data, RecordState& dst);

// Copy `dataLength` characters (clamped to 0 .. the working record's data
// length) of the working location record to `data`. For a short location
// record (data length 283), DeliveryPoints and UserType then go to record
// offset 283 (data offset 279), where that layout keeps them.
void copyLocationResult(char* data, std::int32_t dataLength, const RecordState& dst);
// The same for the working address record.
void copyAddressResult(char* data, std::int32_t dataLength, const RecordState& dst);
// Fills the working search record with spaces and copies `dataLength`
// characters (clamped) of the caller's search record into it.
void copySearchInput(const char* data, std::int32_t dataLength, RecordState& dst);

inline constexpr std::int32_t kBasicLocDataLength = 283;

}  // namespace qen

#endif  // QEN_RUNTIME_RECORD_COPY_H_
