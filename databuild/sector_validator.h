// The first step of a sector's encoding: every record and address of the
// input is checked and cleaned (trimmed, upper case, within its width, every
// character storable), so that a refusal can name the postcode and the
// source position; and, once the block texts are made, their packed sizes
// are checked against the limits of a block.
#ifndef QEN_DATABUILD_SECTOR_VALIDATOR_H_
#define QEN_DATABUILD_SECTOR_VALIDATOR_H_

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "databuild/block_packer.h"
#include "databuild/sector_encoding.h"
#include "databuild/sector_writer.h"

namespace qen::build::sector {

class SectorValidator {
 public:
  explicit SectorValidator(const MainFileOptions& opt);

  // The sector's records, checked and cleaned. Throws BuildError for data the
  // format cannot hold, naming the postcode and the source position.
  CheckedSector Check(const SectorInput& in) const;

  // Every character of `text` can be stored in an item of the file.
  void CheckChars(std::string_view text, std::string_view field, const std::string& who) const;

  // The text trimmed and in capitals, checked against its width and the
  // alphabet. The code part of a field made of a code and a name keeps its
  // leading spaces ("  AA"): they are part of the code.
  std::string Text(std::string_view raw, std::size_t width, std::string_view field, const std::string& who,
                   bool keepLeadingSpaces = false) const;

 private:
  Rec PrepareRecord(const SectorLocation& loc, int unit, const std::string& postcode) const;
  GridText GridSet(const SectorGridSet& set, const std::string& who, const char* what) const;
  Addr PrepareAddress(const SectorAddress& a, const Rec& r, const std::string& postcode) const;
  void CheckAliasEntries(std::string_view list, const std::string& who) const;
  int CensusNumber(std::string_view raw, const std::string& who) const;

  const MainFileOptions& opt_;
  BlockPacker packer_;
  std::map<std::string, int> censusLines_;  // census code -> its line of the census table
};

// Throws BuildError when a block text packs to more bytes than its block holds.
void CheckBlockSizes(const SectorName& name, const SectorTexts& t);

}  // namespace qen::build::sector

#endif  // QEN_DATABUILD_SECTOR_VALIDATOR_H_
