// The address text of a sector (block 3) and its extra-address text
// (block 5): one slice per location record, in record order.
#ifndef QEN_DATABUILD_SECTOR_ADDRESS_TEXT_H_
#define QEN_DATABUILD_SECTOR_ADDRESS_TEXT_H_

#include <string>

#include "databuild/sector_encoding.h"
#include "databuild/sector_sections.h"
#include "databuild/sector_writer.h"

namespace qen::build::sector {

struct AddressTexts {
  std::string addressText;       // block 3
  std::string extraAddressText;  // block 5 (empty when the options have no block 5)
  Ints sliceLengths;             // characters of each record's slice of block 3
  Ints extraLengths;             // and of block 5
};

AddressTexts EncodeAddressTexts(const CheckedSector& s, const SectorSections& sec,
                                const MainFileOptions& opt);

}  // namespace qen::build::sector

#endif  // QEN_DATABUILD_SECTOR_ADDRESS_TEXT_H_
