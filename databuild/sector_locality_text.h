// The locality text of a sector (block 2): the contexts of its localities,
// wards, streets and NHS areas and the number of addresses of each record.
#ifndef QEN_DATABUILD_SECTOR_LOCALITY_TEXT_H_
#define QEN_DATABUILD_SECTOR_LOCALITY_TEXT_H_

#include <string>

#include "databuild/sector_encoding.h"
#include "databuild/sector_sections.h"

namespace qen::build::sector {

std::string EncodeLocalityText(const CheckedSector& s, const SectorSections& sec);

}  // namespace qen::build::sector

#endif  // QEN_DATABUILD_SECTOR_LOCALITY_TEXT_H_
