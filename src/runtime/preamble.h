// The common preamble of the entry points, the record length prefix and the
// copying of results into the caller's records.
#ifndef QEN_RUNTIME_PREAMBLE_H_
#define QEN_RUNTIME_PREAMBLE_H_

#include <cstdint>

#include "runtime/engine_state.h"
#include "text/result.h"

namespace qen {

// The preamble of an operation on the instance state `tm`: opens its data
// folder as the current data set with the set-up `modules` when none is
// (openFailed, with why, when that fails), stamps it as used when
// `isOperation`, takes the flags off `recNo` (Welsh companion, document
// exchange, the reserved bits; 0x01000000 stays) and stores the opened data
// set to work on in `dst`; `dst` is none on failure.
Status entryPointInit(threadMemory& tm, std::int32_t& recNo, bool isOperation, OpenedRecord*& dst,
                      const DatasetModules& modules);

// When bit 0x10000000 is set in `value`, clears it and switches `dst` to its
// Welsh companion if it has one. (The preamble does this; GetMatch applies it
// to its own skipSector.)
void takeWelshFlag(std::int32_t& value, OpenedRecord*& dst);
// Clears the reserved bits 0x20000000 and 0x40000000.
void clearReservedFlags(std::int32_t& value);

// No current address: neither in `dst` nor in the other record of its pair
// of standard data set and Welsh companion.
void forgetCurrentAddress(OpenedRecord& dst);

// Used by GetPostcode: no current address, and the alternate-grid flag
// 0x01000000 of `recNo` taken into `dst.useAlternateGridRefs` (and cleared).
void checkFlags(std::int32_t& recNo, OpenedRecord& dst);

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

#endif  // QEN_RUNTIME_PREAMBLE_H_
