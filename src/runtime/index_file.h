// The index file and the in-memory index tables of a data set.
//
// Opening a data set (`initialize`) opens its data files in their slots,
// loads the two alphabets, reads the index header from the end of the index
// file, computes where each region starts and loads the small tables every
// lookup needs (`fileData`): the sector index, the sector index-index, the
// metaphone top index, the STD index-index, the index-data index-index, the
// census code table and the sector centres. It also reads the SOA header and
// the descriptors of the letter-triple tables of the add-on file. The larger
// regions stay on disk. The on-disk layout is in runtime/index_format.h.
//
// Every stored length and offset is checked against the size of the file
// before it is used; an index whose regions do not fit its file, or a
// truncated file, fails the opening instead of being read past its end.
#ifndef QEN_RUNTIME_INDEX_FILE_H_
#define QEN_RUNTIME_INDEX_FILE_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "text/result.h"

namespace qen {

struct OpenedRecord;

// In-memory header of the index file; the lengths in file order.
struct indexHeadRec {
  std::array<char, 2> build{};  // identifies the data build; not interpreted
  char buildflag = 0;           // bit 0: every sector carries an extra-address block
  std::array<char, 15> notUsed{};
  std::uint32_t gridSize = 0;
  std::uint32_t censusTableSize = 0;
  std::uint32_t stdSize = 0;
  std::uint32_t stdiSize = 0;
  std::uint32_t siSize = 0;
  std::uint32_t siiSize = 0;
  std::uint32_t iSize = 0;
  std::uint32_t iiSize = 0;
  std::uint32_t iiiSize = 0;
  std::uint32_t iiiiSize = 0;
  std::uint32_t idSize = 0;
  std::uint32_t idiSize = 0;
  std::uint32_t idiiSize = 0;
};

// Start of each region, from the start of the index file.
struct indexPosRec {
  std::uint32_t gridRefIndex = 0;
  std::uint32_t censusTable = 0;
  std::uint32_t std = 0;
  std::uint32_t stdi = 0;
  std::uint32_t si = 0;
  std::uint32_t sii = 0;
  std::uint32_t i = 0;
  std::uint32_t ii = 0;
  std::uint32_t iii = 0;
  std::uint32_t iiii = 0;
  std::uint32_t id = 0;
  std::uint32_t idi = 0;
  std::uint32_t idii = 0;
};

struct SectorIndexIndexRec {
  std::array<char, 2> Posttown{};
  std::uint32_t Loc = 0;  // offset within the sector index
};

// One sector: its code and the offset of its first block in the main data
// file. A sector's position in `fileData::sirs` is its sector number.
struct SectorIndexRec {
  std::array<char, 6> Sector{};
  std::uint32_t Loc = 0;
};

struct indexTopRec {
  std::array<char, 3> startMetaphone{};
  std::uint32_t fileloc = 0;  // offset within the metaphone index-index
};

struct STDIndexIndexRec {
  std::uint32_t STDCode = 0;
  std::uint32_t Loc = 0;  // offset of the code's first record within the STD index
};

struct indexDataIndexIndexRec {
  std::array<char, 2> index{};
  std::uint32_t pos = 0;  // offset within the index-data index
};

// Centre and radius of a sector, in the unit of the grid references.
struct gridRec {
  std::int32_t centreE = 0;
  std::int32_t centreN = 0;
  std::int32_t radius = 0;
};

// The loaded index of one data set, shared by its opened records.
struct fileData {
  bool init = false;
  indexHeadRec ih;
  indexPosRec ip;
  std::uint16_t sectorTops = 0;
  std::uint16_t noOfSectors = 0;
  std::vector<SectorIndexIndexRec> sectorTop;
  std::string censusCodes;  // census code table (c_str() is zero-terminated)
  std::vector<SectorIndexRec> sirs;
  std::vector<indexTopRec> indexTop;
  std::int32_t topRecs = 0;
  std::vector<STDIndexIndexRec> stdTop;
  std::uint32_t stdTops = 0;
  std::vector<indexDataIndexIndexRec> idTop;
  std::uint32_t idTops = 0;
  std::vector<gridRec> gridRecs;
};

// Header of the SOA file (slot 5).
struct soaFileHeader {
  std::int32_t sectorOffsetsSize = 0;
  std::int32_t dataSize = 0;
  std::int16_t dataRevision = 0;
  std::int16_t indexRevision = 0;
  std::int16_t buildNo = 0;
};

// Descriptor of one letter-triple table of the add-on file (slot 2).
inline constexpr int kMaxTripleTables = 10;
inline constexpr std::uint16_t kTripleTransformSize = 35156;
struct tripleIndex {
  std::uint32_t sectors = 0;          // M: one compressed mask per sector
  std::uint32_t transform = 0;        // file position of the transform
  std::uint32_t offset = 0;           // file position of the offset table
  std::uint32_t compressedMasks = 0;  // file position of the mask area; 0 when absent
  std::uint16_t offsetSize = 0;       // (M + 2) x 4
  std::uint16_t transformSize = 0;    // 35,156
};

// The index state of an opened data set: the triple-table descriptors of its
// add-on file (copied from its shared tables), the sector mask of the search
// index and the position of the search index reader.
struct IndexState {
  std::array<tripleIndex, kMaxTripleTables> ti{};
  std::uint32_t tripleFiles = 0;
  std::uint32_t tripleSize = 0;
  std::uint32_t indexMaskSize = 0;      // (noOfSectors + 16) / 8
  std::vector<std::uint8_t> indexMask;  // indexMaskSize bytes
  std::int32_t indexCurrent = 0;        // search index reader position
};

// Opens the data files of `dst.ds` in their slots, takes the tables of the
// files (initIndex), sizes the index mask and sets `dst.init`. A failure
// (openFailed, with why: a file that cannot be opened, or what is wrong with
// the index, the alphabets or the SOA header) leaves the record to be closed
// by its caller.
Status initialize(OpenedRecord& dst);

// Gives `dst` the tables of its files (runtime/shared_tables.h): those its
// data set holds already, else those another instance shares for the same
// files, else they are loaded from the open streams (alphabets, index, SOA
// header and offsets, triple descriptors; a missing, truncated or malformed
// add-on file gives no triple tables) and shared. Sets `dst.tables`,
// `dst.fdCurrent` and the record's copies of the alphabets and the triple
// descriptors. A failure (nothing set) says why the files cannot be read:
// readFailed with the file's fault ("index regions longer than the file").
Status initIndex(OpenedRecord& dst);

// Records a non-file error: `errNo` and `errLine` of `dst.errInfo`.
void miscError(int lineNo, int errNo, OpenedRecord& dst);

}  // namespace qen

#endif  // QEN_RUNTIME_INDEX_FILE_H_
