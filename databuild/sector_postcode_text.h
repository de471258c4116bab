// The postcode text of a sector (block 1): the sector's postcodes and the
// dictionary indices, grid references and codes of each location record.
#ifndef QEN_DATABUILD_SECTOR_POSTCODE_TEXT_H_
#define QEN_DATABUILD_SECTOR_POSTCODE_TEXT_H_

#include <string>

#include "databuild/sector_address_text.h"
#include "databuild/sector_encoding.h"
#include "databuild/sector_sections.h"
#include "databuild/sector_writer.h"

namespace qen::build::sector {

// `a` gives the lengths of the records' address slices.
std::string EncodePostcodeText(const CheckedSector& s, const SectorSections& sec, const MainFileOptions& opt,
                               const AddressTexts& a);

}  // namespace qen::build::sector

#endif  // QEN_DATABUILD_SECTOR_POSTCODE_TEXT_H_
