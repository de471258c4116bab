// Writer of the main data file "qenmar.orv" (and of the Welsh "wqenmar.orv",
// which has the same layout): the blocks of one postcode sector at a time,
// then the file's alphabet. The layout is decode/sector_format.h.
//
//   MainFileWriter out(folder + "/qenmar.orv", options);
//   for (each sector, in ascending sector code)
//     WrittenSector w = out.AddSector(sector);   // -> index, SOA and UDPRN files
//   IndexFileInput.sectorDataEnd = out.Finish();
//
// The input describes one sector in plain values (upper-case text as the
// records show it, numbers as numbers); the writer builds the dictionaries,
// codes similar values against each other, checks every limit of the format
// and throws BuildError naming the postcode (and the source position given in
// `where`) when the data does not fit. Memory is bounded by one sector.
#ifndef QEN_DATABUILD_SECTOR_WRITER_H_
#define QEN_DATABUILD_SECTOR_WRITER_H_

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "databuild/block_packer.h"
#include "databuild/grid_writer.h"
#include "databuild/index_writer.h"

namespace qen::build {

// One address (delivery point) of a location record. Text is stored in
// capitals (lower-case letters are raised) and trimmed; the code part of a
// code-and-name pair (ward, NHS, PCT, EER, urban/rural, LEA, local
// authority) keeps its leading spaces ("  AA").
struct SectorAddress {
  std::string organisation;  // <= 60
  std::string department;    // <= 60
  std::string building;      // building name, <= 60
  std::string subBuilding;   // <= 60
  int number = 0;            // building number 1..9999; 0: none
  std::string poBox;         // <= 6; held for large users only (an error otherwise)
  std::string mailcode;      // delivery point suffix "1A".."9Z"; empty: "1A"
  int households = 0;        // 1..9999; 0: not given
  std::string justBuilt;     // <= 10
  std::string censusCode;    // property census code, one of MainFileOptions::censusCodes; "" none
  // Alternative names, entries separated by "|" (the source form).
  std::string aliasOrganisations, aliasDepartments, aliasProperties;
  bool largeUser = false;   // the address is a large-user location record of its own
  std::uint32_t udprn = 0;  // 0: none
  std::string where;        // source position for messages, e.g. "addresses.csv line 12"
};

// Grid reference and coordinates of one set (default or alternate).
struct SectorGridSet {
  StoredGrid grid;        // GridFromMetres(); grid.present false: not known
  std::string latitude;   // FormatCoordinate(); empty: not known
  std::string longitude;  // FormatCoordinate(); empty: not known
};

// One location record of a postcode (one entry of the sector's postcode
// list): every attribute a PcLocRec carries, and its addresses.
struct SectorLocation {
  std::string street, depStreet;               // thoroughfares in full ("HIGH STREET"), <= 60
  std::string depLoc, dblDepLoc;               // <= 35
  std::string town;                            // <= 30
  bool countyNotPostal = false;                // CountySource "1" (else "0")
  std::string county;                          // <= 30
  std::string countyAbbr;                      // <= 20
  std::string tradCounty, adminCounty;         // <= 30
  std::string mailsort;                        // <= 5; the format holds one per sector (the first given)
  std::string stdCode;                         // <= 8
  std::string wardCode, wardName;              // 6, 50
  std::string nhsCode, nhsName;                // 3, 50
  std::string nhsRegionCode, nhsRegion;        // 3, 40
  std::string constituency;                    // <= 50
  std::string tvRegion;                        // <= 30
  std::string censusCode;                      // <= 4 (needs MainFileOptions::censusTable)
  std::string pctCode, pctName;                // 3, 50
  std::string eerCode, eerName;                // 2, 40
  std::string urbanRuralCode, urbanRuralName;  // 2, 60
  std::string leaCode, leaName;                // 3, 50
  std::string lauaCode, lauaName;              // 4, 50; a code without a name is named from the
                                               // engine's local-authority table
  std::string wardCode9, pctCode9, constituencyCode9, eerCode9, authorityCode9;  // <= 9
  std::string subCountryName;                                                    // <= 20
  std::string shaCode, dccCode;                                                  // <= 9
  std::string dccName;                                                           // <= 50
  std::string soaLower, soaMiddle;                                               // <= 9 (the SOA file)
  int occupancyType = 0;                                                         // 0..9
  int addressType = 0;                                                           // 0..9
  SectorGridSet grid;                          // default set, with its sixth digits
  std::optional<SectorGridSet> alternateGrid;  // sixth digits of this set are not kept
  // 1..200 ordinary addresses, or exactly one address with largeUser set.
  std::vector<SectorAddress> addresses;
  std::string where;  // source position for messages
};

// A postcode of the sector: its unit number and its location records.
struct SectorPostcode {
  int unit = 0;                         // 0..399 (GetUnitInt of the inward code)
  std::vector<SectorLocation> records;  // at least one
};

// One postcode sector.
struct SectorInput {
  std::string code;                       // 6-character sector code ("AB01 2", "EC01A1")
  std::vector<SectorPostcode> postcodes;  // strictly ascending unit numbers
  std::vector<std::string> aliasLocalities;
};

// Choices that hold for the whole file (they must agree with the index file
// and be the same for every sector).
struct MainFileOptions {
  Alphabet alphabet = kDefaultAlphabet;
  // Every sector carries an extra-address block (block 5): the index header's
  // buildflag bit, IndexFileInput::extraAddressBlocks. Keeps the per-address
  // extras out of the 64 KiB address block.
  bool extraAddressBlocks = true;
  // The index file has a census table (IndexFileInput::census not empty);
  // census codes (of postcodes and of addresses) can only be stored then.
  bool censusTable = true;
  // Codes of the census table's rows, in row order (IndexFileInput::census):
  // an address's census code is stored as its row's line number.
  std::vector<std::string> censusCodes;
  // Every sector stores the sixth digits of its grid references. The engine
  // keeps the first sector's answer for the whole data set, so the data set
  // should decide once. Sectors that need the sections behind the sixth
  // digits (9-character codes, country data, extra-address block) write them
  // anyway (as 0 when the grid is unknown).
  bool sixthDigits = true;
  // A sector that must store an alternate grid set while some of its records
  // have none stores their default set there (true) or blanks (false).
  bool copyDefaultGridToAlternate = true;
};

// What the index, SOA and UDPRN files need of a written sector.
struct WrittenSector {
  std::string code;          // the 6-character sector code
  std::uint32_t offset = 0;  // of its first block in the main data file
  std::int32_t centreE = 0;  // centre of its default grid references, tens of metres
  std::int32_t centreN = 0;
  std::int32_t radius = 0;            // covers every grid reference; 0 when none is known
  int postcodes = 0;                  // distinct postcodes
  int records = 0;                    // location records (entries of the postcode list)
  int addresses = 0;                  // addresses, a large user counting one
  std::string soaText;                // text of its SOA block (SoaFileInput::sectorTexts)
  std::vector<std::uint32_t> udprns;  // one per address in address order (UdprnFileWriter)
  std::vector<int> streetNumbers;     // street item number of each location record (search index)

  IndexSector ToIndexSector() const { return {code, offset, centreE, centreN, radius}; }
};

// The expanded texts of one sector's blocks, before packing.
struct SectorTexts {
  std::string postcodeText;      // block 1
  std::string localityText;      // block 2
  std::string addressText;       // block 3
  std::string extraInfoText;     // block 4
  std::string extraAddressText;  // block 5 (empty when the options have no block 5)
  WrittenSector info;            // everything but the offset
};

// Encodes one sector (no file access). Throws BuildError for data the format
// cannot hold, naming the postcode and the source position.
SectorTexts EncodeSector(const SectorInput& sector, const MainFileOptions& options = {});

// Writes the main data file sector by sector.
class MainFileWriter {
 public:
  // Creates (replaces) the file at `path`; throws BuildError when it cannot.
  explicit MainFileWriter(std::string path, MainFileOptions options = {});
  // A writer destroyed before Finish removes its unfinished file.
  ~MainFileWriter();
  MainFileWriter(const MainFileWriter&) = delete;
  MainFileWriter& operator=(const MainFileWriter&) = delete;

  // Encodes the sector and appends its blocks. Sectors must come in strictly
  // ascending sector code. Nothing is written for a sector that is refused.
  WrittenSector AddSector(const SectorInput& sector);
  // Appends the blocks of the sector that `from` wrote last, unchanged: a
  // data set whose sector is the same as another's (the Welsh companion's
  // sectors without Welsh-language rows) costs no second encoding.
  WrittenSector AddCopyOfLastSector(const MainFileWriter& from);

  // Appends the alphabet and closes the file. Returns the offset just past
  // the last sector (IndexFileInput::sectorDataEnd).
  std::uint32_t Finish();

  const MainFileOptions& options() const { return options_; }
  bool extraAddressBlocks() const { return options_.extraAddressBlocks; }
  std::uint32_t offset() const { return static_cast<std::uint32_t>(offset_); }
  std::size_t sectors() const { return sectors_; }

 private:
  std::string path_;
  MainFileOptions options_;
  BlockPacker packer_;
  std::ofstream out_;
  std::uint64_t offset_ = 0;
  std::size_t sectors_ = 0;
  std::string lastCode_;
  bool finished_ = false;
  Bytes lastPacked_;        // the blocks of the last sector added
  WrittenSector lastInfo_;  // and what it gave

  void CheckOrder(const std::string& code) const;
  WrittenSector Append(const Bytes& bytes, WrittenSector info);
};

// The contracted text of a postcode of a sector ("AB1 2CD"), for messages.
std::string SectorPostcodeText(const std::string& sectorCode, int unit);

}  // namespace qen::build

#endif  // QEN_DATABUILD_SECTOR_WRITER_H_
