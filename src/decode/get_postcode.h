// Postcode lookup: finding one postcode occurrence and filling its location
// record from the loaded sector, and the description lookups
// (local-authority table, census code table).
#ifndef QEN_DECODE_GET_POSTCODE_H_
#define QEN_DECODE_GET_POSTCODE_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "decode/contexts.h"
#include "qen/records.h"
#include "text/result.h"

namespace qen {

struct dsThread;
struct SectorIndexRec;

// Data length of the short location record PcLocBasicRec.
inline constexpr std::int32_t kBasicLocationData = 283;

// The lookup of the GetPostcode operation on `dst` (the flags taken off
// recNo already): finds occurrence recNo (from 1) of the postcode in
// r->Postcode and fills r as far as its length prefix asks. Answers the
// number of occurrences, or invalidPostcode, noMatch (not found),
// invalidRecord (record number out of range), readFailed.
Answer lookupPostcode(PcLocRec* r, std::int32_t recNo, dsThread& dst);

// Finds the 6-character sector code in the sector index: dst.sir and
// dst.sectorNo are set when found (dst.sir none otherwise).
bool GetSectorIndex(const char* sectorCode, dsThread& dst);

// Makes sector `sir` current for a location request: a failure (readFailed,
// with why) when it cannot be loaded.
Status GetPostcodes(const SectorIndexRec& sir, dsThread& dst);

// As GetPostcodes, leaving the arrays and grid entries that only the
// location record reads to be decoded as GetLocationInfo asks for them
// (see doGetSectorForLookup): for callers that read nothing else of them.
Status GetPostcodesForLookup(const SectorIndexRec& sir, dsThread& dst);

// As GetPostcodesForLookup, leaving the unit numbers and delivery points to
// be decoded as well, as far as they are asked for (sectorEntry, findUnit,
// postcodeOfAddress; see doGetSectorForPostcode): for callers that read
// them through those only.
Status GetPostcodesForPostcode(const SectorIndexRec& sir, dsThread& dst);

// Fills the working location record for the postcode at dst.pcWanted of the
// current sector; `destVli` is the data length of the caller's record (283
// or less: only the fields of the short record). ok, or readFailed when a
// field holds characters it cannot hold (a damaged file).
Result GetLocationInfo(std::int32_t destVli, dsThread& dst);

// How context values are returned for the current request of `dst`.
ContextReturn contextReturnFor(const dsThread& dst);

// The local-authority name of a ward code (its first 4 characters; a code
// starting "00" is looked up with two spaces instead) into dest, zero-filled
// after the name; dest is left as it is when the code is not in the table.
void getLaua(std::string_view wardcode, std::span<char> dest);

// Descriptions of the census code of the location record (level 0) or the
// address record (level 1), from the census table of the index.
void getCensusCodeDescriptions(int isPropertyLevel, dsThread& dst);

// Sets the address record's census code from its line number in the census
// table (0: none), then fills its descriptions.
void getCensusCodeAndDescriptions(int censusCodeNumber, dsThread& dst);

}  // namespace qen

#endif  // QEN_DECODE_GET_POSTCODE_H_
