// Loading and caching one postcode sector of the main data file.
//
// A sector is stored as a run of blocks from its offset in the sector index
// (layout in decode/sector_format.h). Loading reads the blocks from slot 0
// (and the sector's SOA block from slot 5), decodes the per-postcode arrays,
// the field contexts, the extra information and the grid data, and keeps the
// result in the opened data set's one cached `Sector` until another sector is
// needed. Consecutive requests in the same sector never touch the file.
//
// Every block is read at its own recorded position, so what a request gets
// does not depend on which request loaded the sector: a full request after a
// short (basic) one reads the extra-information block and the extra-address
// block that the short one left unread.
#ifndef QEN_DECODE_SECTOR_H_
#define QEN_DECODE_SECTOR_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decode/contexts.h"
#include "decode/grid.h"
#include "decode/item_stream.h"
#include "decode/resume_index.h"
#include "decode/sector_format.h"
#include "runtime/block.h"
#include "runtime/buffer.h"
#include "text/result.h"

namespace qen {

struct dsThread;
struct SectorIndexRec;

inline constexpr std::uint32_t kNoSectorLoc = 0xFFFFFFFF;

// Per-postcode arrays of a sector, one entry per postcode occurrence in
// postcode order.
struct sectorDataInfo {
  static constexpr int N = sector_format::kMaxPostcodes;
  std::array<std::int16_t, N> postcodesArray{};  // unit numbers, ascending
  std::array<std::uint8_t, N> dPtsArray{};       // delivery points; 0 = large user
  std::array<std::uint16_t, N> streetArray{};
  std::array<std::uint16_t, N> locArray{};
  std::array<std::uint8_t, N> wardArray{}, nhsArray{}, constituencyArray{}, tvRegionArray{},
      censusCodesArray{}, PCTArray{}, EERArray{}, UrbanRuralArray{}, LEAArray{}, lauaArray{};
  std::array<std::uint8_t, N> occupancyArray{}, addressTypeArray{};
  std::array<std::int32_t, N + 1> addressArray{};       // running offsets in block 3
  std::array<std::int32_t, N + 1> addressExtraArray{};  // running offsets in block 5
  std::array<std::uint8_t, N> grid6thDigit{};
  std::array<std::uint8_t, N> WardCodeArray{}, PCTCodeArray{}, ConstituencyCodeArray{}, EERCodeArray{},
      AuthorityCodeArray{}, DataNov2012{};
};

// The per-postcode arrays whose entries are decoded when first asked for
// (sectorEntry); the address offsets are decoded as addressSlicesOf asks for
// them. The unit numbers and delivery points are decoded in full at load,
// except for a postcode lookup (doGetSectorForPostcode).
enum LazyArrayId : std::uint8_t {
  kLazyWard,
  kLazyNhs,
  kLazyConstituency,
  kLazyTvRegion,
  kLazyCensusCodes,
  kLazyPCT,
  kLazyEER,
  kLazyUrbanRural,
  kLazyLEA,
  kLazyLaua,
  kLazyOccupancy,
  kLazyAddressType,
  kLazyGrid6thDigit,
  kLazyWardCode,
  kLazyPCTCode,
  kLazyConstituencyCode,
  kLazyEERCode,
  kLazyAuthorityCode,
  kLazyDataNov2012,
  kLazyStreet,    // 16-bit entries
  kLazyLocality,  // 16-bit entries
  kLazyUnits,     // sdi.postcodesArray: 16-bit signed, each entry relative to the one before
  kLazyDeliveryPoints,
  kLazyArrayCount
};

// How the item of array `id` is coded: the unit numbers each relative to
// the one before, the others as they are.
constexpr baseType lazyArrayBase(LazyArrayId id) {
  return id == kLazyUnits ? baseType::relative : baseType::zeroBased;
}

// Where a lazily decoded array's item is, and how much of it is decoded.
struct LazyArray {
  ItemCursor item;            // the array item in the postcode text; pos null: absent
  std::uint16_t first = 0;    // entries first .. decoded - 1 hold their values
  std::uint16_t decoded = 0;
  bool pending = false;       // the item has not been decoded in full yet
  // An item whose characters stand together in the text is decoded where it
  // stands, on from where the last request stopped (`state`: before entry
  // `decoded`); any other is decoded from its start each time.
  bool inPlace = false;
  std::string_view text;
  NumArrayState state;
};

// The running offsets of one address block's slices (sdi.addressArray or
// addressExtraArray), decoded from the item of slice lengths up to the
// postcode asked for, on from where the last request stopped.
struct LazyOffsets {
  LazyArray lengths;         // the item of lengths; pos null: absent (every offset 0)
  std::int64_t limit = 0;    // no offset goes beyond it
  std::uint16_t first = 0;   // offsets first .. known hold their values (first > 0: from a resume point)
  std::uint16_t known = 0;
  bool broken = false;  // the length after offset `known` leaves the offsets outside 0..limit
};

// Where the address text of a postcode occurrence lies in blocks 3 and 5.
struct AddressSlices {
  std::int32_t addrOffset = 0, addrSize = 0, addrExtraOffset = 0, addrExtraSize = 0;
};

// Per-address data of the current postcode occurrence.
struct addressDataInfo {
  std::uint8_t mailcode = 0;
  std::uint16_t number = 0;
  std::uint16_t household = 0;
  std::uint16_t propertyCensusCodeNumber = 0;
};

// Lookups in the data set's census table, kept from one sector to the next
// (decode/get_postcode): where each line starts, and the descriptions of
// the codes looked up lately. Made again when the table is another.
struct CensusMemo {
  const char* table = nullptr;  // the table they were made from
  std::size_t tableSize = 0;
  std::vector<std::uint32_t> lineStarts;  // entry k: where the line after the k-th line feed starts
  struct Entry {
    std::string key;            // the code as looked up, with its "~"
    bool found = false;         // the key is in the table
    bool hasLabel = false;      // its line has a label field
    std::array<std::string, 4> fields;  // affluence, life stage, additional information, label
  };
  std::array<Entry, 16> entries;
  std::size_t used = 0, next = 0;
};

// One decoded sector.
struct Sector {
  buffer pcBuff, locBuff, addrBuff, extraInfoBuff;  // blocks 1 to 4
  buffer addressBuff, addressExtraBuff;             // one occurrence's address slices
  buffer addrExtraBuff;                             // block 5
  buffer SOABuff;                                   // the sector's SOA block
  std::int32_t sectorNo = -1;
  char strSector[sector_format::kSectorTextWidth + 1] = {};
  std::uint32_t sectorLoc = kNoSectorLoc;  // offset of the loaded blocks
  sectorDataInfo sdi;
  std::uint16_t noOfPostcodes = 0;
  std::uint16_t noOfAddresses = 0;
  std::int16_t deliveryPoints = 0;  // of the postcode occurrence last returned
  std::int16_t aliasLocalityRecs = 0;
  char aliasLocalities[sector_format::kAliasLocalitiesWidth + 1] = {};
  std::array<std::string_view, sector_format::kMaxAliasLocalities> aliasLocality{};
  GridLocations gridLocs;  // defaultGridLoc, defaultLatLongLoc, alternate...
  SectorGrid grid;         // gridData and alternateGridRefUsed
  // Decoding positions and facts of the loaded sector.
  ItemCursor buff;                   // postcode text cursor after the unit numbers
  ItemCursor extraInfoPos;           // start of the extra postcode information
  bool extraInfoRead = false;        // the extra information has been decoded
  bool gotLaua = false;              // the sector has its local-authority context
  bool use6thDigit = false;          // the grid values decoded carry sixth digits
  std::int32_t lastAddrOffset = -1;  // address slice whose per-address data is decoded
  // The sector's postcode text carries sixth digits of the grid references.
  // Each sector answers for itself: whether another sector was read before
  // does not change the fields of this one.
  bool has6thDigits = false;
  bool gotAddressExtraBuf = false;  // block 5 holds extra address data
  std::uint16_t currentSector = 0;  // not used
  // (The sector's UDPRNs are kept by auxdata/udprn with the UDPRN file.)
  PcContextArray PcContexts;

  // Where the blocks of the loaded sector lie in the main data file, so that
  // blocks 4 and 5 can be taken later from the bytes read (or read after them).
  std::int64_t block4Loc = -1;    // start of block 4 (its length word)
  std::int64_t block5Loc = -1;    // start of block 5; -1 until block 4's length is known
  std::int64_t sectorEnd = -1;    // where the next sector starts; -1 when not known
  bool extraInfoHeld = false;     // extraInfoBuff holds block 4
  bool extraAddressRead = false;  // block 5 has been read (or is known absent)
  bool extraInfoDecoded = false;  // the extra information was found and decoded

  // Arrays decoded on demand (sectorEntry); completeSector decodes the rest.
  std::array<LazyArray, kLazyArrayCount> lazyArrays{};
  LazyOffsets addressOffsets, addressExtraOffsets;  // of sdi.addressArray, addressExtraArray

  // The resume points of the loaded sector, read from the data set's resume
  // file (decode/resume_index.h) when a lookup first needs them (or set
  // directly: resumeRead true, resumeHeld whether `resume` holds them).
  const ResumeFile* resumeFile = nullptr;  // none: every decoding starts at the sector's start
  bool resumeRead = false;                 // `resume` was read (or found absent)
  bool resumeHeld = false;                 // `resume` holds this sector's points
  SectorResume resume;

  // The bytes of the sector's blocks as read from the main data file: blocks
  // 1 and 2 and block 3's length word (`held`), block 4 and block 5's length
  // word (`tailHeld`, unless `held` reaches them); and those of its SOA block.
  HeldBlocks held, tailHeld, soaHeld;

  // Block 3 kept packed: when the alphabet holds no zero byte the address
  // text is expanded a slice at a time as addresses are read (see
  // readAddressSlice), reading only the bytes of the slices asked for;
  // addrBuff is then not used.
  PackedBlock addrPacked;
  std::uint32_t addrPackedLength = 0;
  bool addrPackedOnly = false;
  // Block 5 likewise (readAddressExtraSlice); addrExtraBuff is then not used.
  PackedBlock addrExtraPacked;
  std::uint32_t addrExtraPackedLength = 0;
  bool addrExtraPackedOnly = false;

  // Per-address data of the current postcode occurrence (decode/get_address),
  // decoded up to the address asked for, on from where the last request
  // stopped. The address contexts and adiArrays read the occurrence's slices
  // in addressBuff and addressExtraBuff, which stay until the next slice is
  // copied there.
  std::array<addressDataInfo, sector_format::kMaxAddresses> adi{};
  std::int32_t adiCount = 0;      // entries of adi the occurrence has
  std::int32_t adiDecoded = 0;    // entries 0 .. adiDecoded - 1 hold their values
  std::int32_t adiPostcode = -1;  // the occurrence (pcWanted) they belong to
  std::int32_t adiAddressesBefore = 0;  // addresses of the occurrences before it
  struct AddressArray {
    std::string_view text;  // the array item (in an address slice, or in `joined`)
    std::string joined;     // the item put together when it is broken over lines
    NumArrayState state;    // before entry adiDecoded
  };
  // Mail codes, building numbers, households, census code numbers.
  std::array<AddressArray, 4> adiArrays;
  CensusMemo census;

  PcContext& ctx(ContextId id) { return PcContexts[id]; }
  const PcContext& ctx(ContextId id) const { return PcContexts[id]; }
  std::string_view aliasLocalityAt(int i) const {
    return i >= 0 && i < aliasLocalityRecs ? aliasLocality[static_cast<std::size_t>(i)] : std::string_view{};
  }
};

// True when the last location request of `dst` was for the short location
// record (data length 283).
bool isBasicRequest(const dsThread& dst);

// Makes the sector of index record `sir` (its number in dst.sectorNo) loaded
// and current. A failure (readFailed, with why) on a read failure or a
// sector whose data breaks the layout.
Status getSector(const SectorIndexRec& sir, dsThread& dst);
Status doGetSector(const SectorIndexRec& sir, dsThread& dst);

// As doGetSector, leaving the arrays that only the location record reads,
// the grid entries and the context values to be decoded as a postcode
// lookup asks for them (sectorEntry, gridEntryAt, ContextValue). Any later
// doGetSector or getSector of the sector completes them. The unit numbers
// (sdi.postcodesArray) and delivery points (sdi.dPtsArray) are held in full.
Status doGetSectorForLookup(const SectorIndexRec& sir, dsThread& dst);

// As doGetSectorForLookup, leaving the unit numbers and delivery points to
// be decoded as well, as findUnit, sectorEntry and sectorAddressesBefore
// ask for them: for the lookup of one postcode. A later
// doGetSectorForLookup (or completeSectorUnits) of the sector decodes them
// in full.
Status doGetSectorForPostcode(const SectorIndexRec& sir, dsThread& dst);

// Decodes the unit numbers and delivery points of the loaded sector in full
// when they are not yet.
void completeSectorUnits(Sector& s);

// The postcode occurrences of unit number `unit` in the loaded sector, as a
// scan of the unit numbers from the start finds them: the first position
// holding it (the scan stops there, or with none as soon as it passes a
// greater unit) and how many consecutive positions hold it. The unit
// numbers are decoded as far as the scan goes, starting at the last resume
// point before which every unit is smaller.
struct UnitRun {
  std::int32_t first = -1;  // -1: none
  std::int32_t count = 0;
};
UnitRun findUnit(Sector& s, int unit);

// The postcode occurrence of the loaded sector whose addresses hold the
// sector's address number `address` (from 0, counting
// sector_format::AddressesCounted addresses for each occurrence), with the
// number of addresses before it in `before`; -1 when the sector has fewer
// addresses. The delivery points are decoded from the last resume point
// before which there are at most `address` addresses.
std::int32_t postcodeOfAddress(Sector& s, std::uint32_t address, std::uint32_t& before);

// The number of addresses of the sector's postcode occurrences before p
// (sector_format::AddressesCounted of each delivery-point entry), from the
// running count of the resume point before p when there is one.
std::int32_t sectorAddressesBefore(Sector& s, std::size_t p);

// Brings the decoding of the contexts indexed by postcode (the two
// small-area code lists) to the resume point before postcode p when they
// have decoded nothing yet, so that value p is decoded from there.
void resumeContextsFor(Sector& s, std::size_t p);

// Entry p of array `id` of the loaded sector (0 beyond its postcodes),
// decoding the array up to it (from the resume point before p when the
// sector has one, or on from where the last request stopped); p at or
// beyond the postcodes decodes it in full.
std::int32_t sectorEntry(Sector& s, LazyArrayId id, std::size_t p);

// Grid entry p of the loaded sector (gridEntryAt), starting the decoding of
// a fresh default set at the resume point before p when there is one.
const GridData* sectorGridEntry(Sector& s, std::size_t p);

// The sdi array of an 8-bit array `id` (not kLazyStreet, kLazyLocality or
// kLazyUnits).
std::array<std::uint8_t, sectorDataInfo::N>& lazyArrayOf(sectorDataInfo& sdi, LazyArrayId id);

// Entry p of the sdi array of `id` as it stands (0 beyond the array).
std::int32_t heldEntry(const sectorDataInfo& sdi, LazyArrayId id, std::size_t p);

// The address slices of postcode p of the loaded sector (as a full decoding
// of the offsets gives them), decoding the offsets up to it. False, with
// `out` zero, when a slice length up to p leaves its block.
bool addressSlicesOf(Sector& s, std::size_t p, AddressSlices& out);

// Decodes every array entry and grid entry still left to be decoded, so that
// the sector's arrays and gridData hold what a full decoding gives. False
// when the address-slice offsets break the layout.
bool completeSector(Sector& s);

// The sector and postcode the requests of an opened data set work on, with
// the loaded sector (decode/sector, decode/get_postcode, decode/get_address,
// search/match).
struct SectorRelease {
  void operator()(Sector* s) const noexcept;  // freeSector
};
struct SectorSelection {
  std::unique_ptr<Sector, SectorRelease> sector;  // the one cached sector
  ItemCursor b;                                   // main cursor of the sector being decoded
  const SectorIndexRec* sir = nullptr;            // sector index record found
  std::int32_t sectorNo = -1;                     // number of the sector being loaded
  std::int32_t indexSector = -1;
  std::int64_t pcTell = -1;   // sector offset loaded for location requests, -1 none
  std::int32_t pcWanted = 0;  // index of the chosen postcode in the sector
  // The current postcode's slice of the address blocks.
  std::int32_t addrOffset = 0, addrSize = 0, addrExtraOffset = 0, addrExtraSize = 0;
  bool getAddresses = false;
  bool noPad = false;
  // search/match: set while candidate addresses are tested, so that decoded
  // texts keep their stored case.
  bool noCaseShift = false;
  // decode/resume_index: the resume file of the data set's main file,
  // opened at the first sector load (none when absent or not matching).
  std::unique_ptr<ResumeFile> resumeFile;
  bool resumeTried = false;
};

// Cache steps: make dst.sector the record for dst.sectorNo (creating it, or
// replacing a record of another sector); a new zero-filled record; freeing
// one. False when no memory.
bool getSavedSector(const SectorIndexRec& sir, dsThread& dst);
Sector* getNewSector(dsThread& dst);
void freeSector(Sector* s);

// Decoding steps of a load (exposed for the search and the tests).
bool readPostcodeBuffer(dsThread& dst);
int readExtraInfo(dsThread& dst);
int GetPostcodes2(dsThread& dst);

// Copies the address text of the current postcode occurrence (dst.addrOffset,
// dst.addrSize) from block 3 into s.addressBuff, as ReadAddrBuff does,
// reading the slice's bytes when they are not held. False (the slice then
// all zeros) when they cannot be read.
bool readAddressSlice(Sector& s, dsThread& dst);

// Copies the extra-address text of the current postcode occurrence
// (dst.addrExtraOffset, dst.addrExtraSize) from block 5 into
// s.addressExtraBuff, as ReadAddrBuffExtra does (and fails as
// readAddressSlice does).
bool readAddressExtraSlice(Sector& s, dsThread& dst);

// Reads block 5 of the loaded sector when the data set has extra-address
// blocks and it has not been read yet. A failure (readFailed, with why) on a
// read failure or offsets that do not fit the block.
Status ensureAddressExtra(dsThread& dst);


}  // namespace qen

#endif  // QEN_DECODE_SECTOR_H_
