// The source of the data build: CSV files of delivery points and postcode
// attributes (docs/source-format.md), read one postcode sector at a time.
#ifndef QEN_DATABUILD_SOURCE_H_
#define QEN_DATABUILD_SOURCE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "databuild/csv_reader.h"
#include "databuild/name_table.h"
#include "databuild/reject_log.h"

namespace qen::build {

// One delivery point (a row of addresses.csv), upper case as in the data,
// letters outside the stored alphabet folded (FoldToStored) and the
// just-built date as YYYYMMDD.
struct SourceAddress {
  std::string postcode;  // normalised: "AB1 2CD"
  std::string postTown, dependentLocality, doubleDependentLocality;
  std::string thoroughfare, dependentThoroughfare;
  int buildingNumber = 0;  // 0 when none
  std::string buildingName, subBuildingName, poBox;
  std::string organisation, department;
  uint32_t udprn = 0;
  std::string deliveryPointSuffix;  // "1A"
  int households = 0;
  bool largeUser = false;  // postcode type "L"
  std::string justBuilt;
  std::string aliasOrganisations, aliasDepartments, aliasProperties;  // "|"-separated
  std::string censusCode;                                             // property-level classification code
  uint64_t line = 0;                                                  // source line, for messages
  std::string row;  // the source row as read, for the rejects file
};

// The attributes of one postcode (a row of postcodes.csv). Codes and names as
// in the source; empty when not given.
struct PostcodeAttributes {
  std::string postcode;
  // Grid reference in metres, alternate grid reference, coordinates.
  std::string eastingM, northingM, altEastingM, altNorthingM;
  std::string latitude, longitude;  // decimal degrees, as many places as given
  std::string county, countyAbbr, tradCounty, adminCounty;
  bool countyNotPostal = false;
  std::string mailsort, stdCode;
  std::string wardCode, wardName;
  std::string nhsCode, nhsName, nhsRegionCode, nhsRegionName;
  std::string constituency, tvRegion;
  std::string lauaCode, lauaName;
  std::string censusCode;
  std::string pctCode, pctName, eerCode, eerName;
  std::string urbanRuralCode, urbanRuralName, leaCode, leaName;
  std::string soaLower, soaMiddle;
  std::string wardCode9, pctCode9, constituencyCode9, eerCode9, authorityCode9;
  std::string subCountry, shaCode, dccCode, dccName;
  std::string occupancyType, addressType;  // one digit each
  uint64_t line = 0;
  std::string row;  // the source row as read, for the rejects file
};

// One location record of a postcode: the addresses of the postcode that share
// their street, dependent street, localities and post town, in source order.
// A large-user postcode has one occurrence per address.
struct SourceOccurrence {
  std::vector<SourceAddress> addresses;
};

struct SourcePostcode {
  std::string postcode;  // normalised
  int unit = 0;          // unit number within the sector, 0 to 399
  PostcodeAttributes attributes;
  std::vector<SourceOccurrence> occurrences;
};

struct SourceSector {
  std::string code;                       // 6-character expanded sector code, the sort key
  std::vector<SourcePostcode> postcodes;  // ascending unit number
  std::vector<std::string> aliasLocalities;
};

struct CensusRow {
  std::string code, affluence, lifeStage, additional, label;
};

struct ChangeRow {
  std::string terminated, replacement;
};

// How a reader treats rows it cannot read.
struct SourceOptions {
  // Names of the postcode directory's codes (--names); none when null.
  const NameTable* names = nullptr;
  // Rows that cannot be read are recorded here; when null (or the log has no
  // file) the first one stops the build.
  RejectLog* rejects = nullptr;
  // False: postcodes.csv rows that cannot be read are left out without a
  // report (another reader of the same file reports them).
  bool reportPostcodeRows = true;
};

// Row counts of one source file.
struct SourceRowCounts {
  uint64_t read = 0;      // data rows
  uint64_t rejected = 0;  // rows that could not be read
  uint64_t folded = 0;    // rows in which letters were folded
  uint64_t leftOut = 0;   // rows not for the data: terminated postcodes (doterm),
                          // postcodes.csv rows whose postcode cannot be read
};

// Reads a source folder. The constructor scans the files once to find where
// each sector's rows lie; NextSector then hands the sectors out in sector-code
// order, holding one sector in memory at a time.
class SourceReader {
 public:
  // folder holds addresses.csv and postcodes.csv; addressFile may name
  // another delivery-point file (the Welsh rows) read with the same postcodes.
  explicit SourceReader(const std::string& folder, const std::string& addressFile = "addresses.csv",
                        SourceOptions options = {});
  ~SourceReader();

  size_t SectorCount() const { return order_.size(); }
  uint64_t AddressRows() const { return addressRows_; }
  // Hands out the next sector. Rows that cannot be read are rejected (see
  // SourceOptions) and are not in it; a sector whose rows were all rejected
  // is handed out without postcodes.
  bool NextSector(SourceSector& out);

  // Counts so far (complete once every sector has been handed out).
  const SourceRowCounts& AddressCounts() const { return addressCounts_; }
  const SourceRowCounts& PostcodeCounts() const { return postcodeCounts_; }
  const std::string& AddressPath() const;
  const std::string& PostcodePath() const;
  // The distinct census codes of the live postcode rows and of the address
  // rows, sorted: the census table when the source has none.
  const std::vector<std::string>& CensusCodesFound() const { return censusCodes_; }

  std::vector<CensusRow> CensusTable() const;
  // The columns of postcodes.csv that the reader uses (in source.cc).
  struct PostcodeColumns;
  std::vector<ChangeRow> Changes() const;

 private:
  struct Range {
    uint64_t offset = 0, line = 0, end = 0;
  };
  struct SectorRanges {
    std::vector<Range> addresses, postcodes;
  };
  // Postcodes of the sector that have no usable row, and why.
  using Missing = std::map<std::string, std::string>;
  void Scan();
  void ReadAddresses(const SectorRanges& r, SourceSector& out);
  void ReadPostcodes(const SectorRanges& r, std::map<std::string, PostcodeAttributes>& out, Missing& missing);
  void RejectRow(CsvReader& r, const std::string& reason, bool postcodesFile);

  std::string folder_;
  std::unique_ptr<CsvReader> addresses_, postcodes_;
  std::map<std::string, SectorRanges> sectors_;
  std::vector<std::map<std::string, SectorRanges>::const_iterator> order_;
  size_t next_ = 0;
  uint64_t addressRows_ = 0;
  std::map<std::string, std::vector<std::string>> aliasLocalities_;
  SourceOptions options_;
  std::unique_ptr<RejectLog> ownRejects_;  // when the options give none
  RejectLog* rejects_ = nullptr;
  SourceRowCounts addressCounts_, postcodeCounts_;
  std::vector<std::string> censusCodes_;
  std::unique_ptr<PostcodeColumns> postcodeColumns_;
};

// "AB1 2CD" from any spacing and case; throws BuildError (with where) when
// the text is not a full postcode.
std::string NormalisePostcode(std::string_view text, const std::string& where);
// The 6-character expanded sector code and the unit number of a normalised
// postcode.
std::string SectorCodeOf(const std::string& postcode);
int UnitOf(const std::string& postcode);

}  // namespace qen::build

#endif  // QEN_DATABUILD_SOURCE_H_
