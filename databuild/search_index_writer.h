// Builds the search index of the index file (metaphone key blocks, index
// entries, text list, STD index) and the letter-triple tables of the add-on
// file, from the searchable texts of every sector. Layout:
// search/search_format.h. Each index is written by its own module:
// search_key_writer (key blocks and entries), search_text_list_writer,
// search_std_writer and search_triple_writer; search_text_forms gives the
// forms of a text each of them takes.
//
//   SearchIndexBuilder search;
//   for (each sector, in sector-number order)
//     search.AddSector(SearchSectorFrom(sectorInput, number, streetNumbers));
//   SearchIndexOutput out = search.Finish(sectorCount);
//   indexInput.search = std::move(out.regions);         // -> BuildIndexFile
//   WriteAddonFile(folder + "/qenmaro.orv", out.tripleTables);
//
// Texts are given as the address and location records hold them; the builder
// cleans each one the way the search cleans a term of its field type (and
// the way the match rules clean the field), so that a term finds every text
// it can match: organisation, building and sub-building texts are indexed
// under each of their organisation and building clean-ups, streets under the
// street clean-up, the other types under the general clean-up. Texts with no
// letter have no key and are not indexed.
//
// Memory: texts are held once each in one arena, sector records in 12 bytes,
// triple sets compressed per sector; a country (about 11,000 sectors, 30
// million addresses) stays well under 1 GB.
#ifndef QEN_DATABUILD_SEARCH_INDEX_WRITER_H_
#define QEN_DATABUILD_SEARCH_INDEX_WRITER_H_

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "databuild/addon_writer.h"
#include "databuild/index_writer.h"
#include "databuild/le_bytes.h"
#include "databuild/search_text_forms.h"
#include "databuild/search_text_list_writer.h"
#include "databuild/search_triple_writer.h"
#include "search/search_format.h"

namespace qen::build {

struct SectorInput;  // databuild/sector_writer.h

// One searchable text of a sector.
struct SearchText {
  qen::recType type = qen::orgType;
  std::string text;  // as the record holds it (upper case); blank texts are ignored
  // Position of the postcode in the sector's postcode list (0 to 399; a
  // postcode with several location records has one position per record).
  // Needed for organisation, building, sub-building, street and dependent
  // street texts; ignored for the others.
  int position = -1;
  // Street and dependent street: the street item number of the postcode in
  // the sector (its street and dependent-street context index, 0 to 511).
  int streetNumber = -1;
};

// The searchable content of one sector.
struct SearchSectorInput {
  std::uint32_t sectorNumber = 0;  // position in the sector index
  std::vector<SearchText> texts;
  std::vector<std::string> stdCodes;  // dialling codes as the records hold them ("01234")
  std::string where;                  // for messages, e.g. the sector code
};

// What the builder produces.
struct SearchIndexOutput {
  SearchIndexRegions regions;                  // for IndexFileInput::search
  std::vector<TripleTableInput> tripleTables;  // one per field group, table numbers 0 to 5
  std::vector<std::string> warnings;           // texts shortened, codes skipped, masks widened
};

class SearchIndexBuilder {
 public:
  SearchIndexBuilder();
  ~SearchIndexBuilder();
  SearchIndexBuilder(const SearchIndexBuilder&) = delete;
  SearchIndexBuilder& operator=(const SearchIndexBuilder&) = delete;

  // Adds one sector. Sector numbers must be strictly ascending and at most
  // 32,767. Throws BuildError (naming sector.where) for a bad field type, a
  // position or street number out of range, or a sector out of order;
  // over-long texts are shortened and malformed dialling codes skipped, each
  // with a warning.
  void AddSector(const SearchSectorInput& sector);

  // The regions and triple tables for `sectorCount` sectors (at least the
  // highest sector number added + 1; the tables hold one mask per sector).
  // Throws BuildError when the index would break a limit of the format.
  // The builder is empty afterwards.
  SearchIndexOutput Finish(std::uint32_t sectorCount);

  const std::vector<std::string>& warnings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The searchable texts of one sector of the main-file writer's input:
// street, dependent street, localities, town, county and county
// abbreviation of each location record, the organisation, department,
// building and sub-building of each address (and the sub-building followed
// by the building, as the match rules compare it), the sector's alias
// localities and each record's dialling code. Positions count the location
// records in postcode order. `streetNumbers` holds the street item number of
// each location record in that order (as the sector's street array holds
// it); throws BuildError when its size is not the number of records.
SearchSectorInput SearchSectorFrom(const SectorInput& sector, std::uint32_t sectorNumber,
                                   std::span<const int> streetNumbers);

}  // namespace qen::build

#endif  // QEN_DATABUILD_SEARCH_INDEX_WRITER_H_
