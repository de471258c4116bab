// The UDPRN index file (layout: auxdata/udprn_format.h), read through file
// slot 4 of the opened data set.
//
// Two directions: the UDPRN of an address of the current sector (getUdprn,
// for address records) and the sector and address position of a UDPRN
// (_lookupUdprn, for the lookup by UDPRN and the free-text find).
//
// The header, sector offsets and index-index are loaded when the data set is
// opened (initUdprnFile) and freed when it is closed (closeUdprnFile). The
// UDPRNs of one sector are decoded on first use and kept until another
// sector's are needed.
#ifndef QEN_AUXDATA_UDPRN_H_
#define QEN_AUXDATA_UDPRN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "auxdata/udprn_format.h"
#include "decode/item_stream.h"
#include "text/result.h"

namespace qen {

struct AuxdataState;
struct OpenedRecord;
struct dsThread;

struct udprnFileHeader {
  std::uint32_t sectorOffsetsSize = 0;
  std::uint32_t dataSize = 0;
  std::uint32_t indexIndexSize = 0;
  std::uint32_t indexSize = 0;
  std::uint16_t maxUdprns = 0;      // not interpreted
  std::uint16_t dataRevision = 0;   // not interpreted
  std::uint16_t indexRevision = 0;  // not interpreted
  std::uint16_t buildNo = 0;        // not interpreted
};

struct udprnIndexIndexRec {
  std::uint16_t high = 0;    // UDPRN / 65,536
  std::uint32_t offset = 0;  // byte offset of the high part's first record in the index
};

// The UDPRN file of one opened data set (AuxdataState::udprn).
struct udprnFileData {
  bool loaded = false;  // header and tables read; false: the data set has no usable file
  udprnFileHeader header;
  std::vector<udprnIndexIndexRec> indexIndex;
  std::vector<std::uint32_t> sectorOffsets;
  // The UDPRNs of one sector, in address order, decoded from the start as far
  // as asked, on from where the last request stopped: udprnData holds the
  // first entries, dpsCount is the list's full count, listText the list's
  // text (in textBuffer or itemArea) and listState where its decoding stands.
  std::int32_t udprnSectorNo = -1;  // the sector they belong to; -1 none
  std::vector<std::uint32_t> udprnData;
  std::uint32_t dpsCount = 0;
  std::string_view listText;
  NumArrayState listState;
  std::uint32_t sectorDecodes = 0;  // sector lists decoded so far (diagnostics)
  // The index records, read whole on the first lookup (empty until then, or
  // when that read failed: lookups then read records one at a time).
  bool indexHeld = false;
  std::vector<std::uint8_t> index;
  // Per sector, the lowest and highest UDPRN of its list once it has been
  // decoded (known: decoded at least once), so a lookup skips sectors that
  // cannot hold the UDPRN without decoding them again.
  struct udprnRange {
    bool known = false;
    std::uint32_t low = 1;
    std::uint32_t high = 0;
  };
  std::vector<udprnRange> sectorRanges;
  // Working buffers of a sector decode, kept so that each decode does not
  // allocate anew.
  std::string textBuffer;
  std::string itemArea;  // a list item broken over lines, put together
};

// A sector holds at most 400 postcode occurrences of at most 255 delivery
// points; no address position beyond this is ever asked for, and a stored
// count above it is cut to it.
inline constexpr std::uint32_t kMaxSectorUdprns = 400 * 255;

// Loads the header, sector offsets and index-index from slot 4 into
// dst.udprn. A failure (slot 4 closed, the feature absent) when the data set
// has no UDPRN file (openFailed) or the file is malformed (readFailed with
// what is wrong: regions beyond its end, tables that cannot be read).
Status initUdprnFile(udprnFileData& udprnData, OpenedRecord& dst);

// Opens the feature for dst: creates dst.udprn and calls initUdprnFile when
// the data set has a UDPRN file. The open hook of the data set calls it.
bool openUdprnFile(AuxdataState& dst);

// Closes slot 4 and frees the tables.
void closeUdprnFile(udprnFileData& udprnData, OpenedRecord& dst);

// Decodes the UDPRNs of the current sector (dst.sectorNo). False when slot 4
// is not open, the sector has no entry or its text cannot be read.
bool loadUdprnData(AuxdataState& dst);

// Writes the UDPRN of address dpsNo (from 0) of the current sector into the
// working address record's Udprn: 8 decimal digits with leading zeros, or 8
// spaces (and false) when there is none.
bool getUdprn(std::int32_t dpsNo, AuxdataState& dst);

// How _lookupUdprn loads the sector it leaves current: for a lookup (its
// unit numbers and delivery points decoded in full, see doGetSectorForLookup)
// or for a postcode (those too decoded as far as asked, see
// doGetSectorForPostcode).
enum class UdprnSectorLoad { forLookup, forPostcode };

// Finds the sector and address position of udprnNo: ok found (sectorNo and
// dpsNo set), noMatch not found, readFailed a sector could not be loaded.
Result _lookupUdprn(udprnFileData* udprnData, std::int32_t& sectorNo, std::int32_t& dpsNo,
                    std::uint32_t udprnNo, dsThread& dst, UdprnSectorLoad load = UdprnSectorLoad::forLookup);

}  // namespace qen

#endif  // QEN_AUXDATA_UDPRN_H_
