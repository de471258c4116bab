// The extra information of a sector (block 4): its alias localities and the
// contexts of the attributes beyond the locality text's.
#ifndef QEN_DATABUILD_SECTOR_EXTRA_INFO_TEXT_H_
#define QEN_DATABUILD_SECTOR_EXTRA_INFO_TEXT_H_

#include <string>

#include "databuild/sector_encoding.h"
#include "databuild/sector_sections.h"

namespace qen::build::sector {

std::string EncodeExtraInfoText(const CheckedSector& s, const SectorSections& sec);

}  // namespace qen::build::sector

#endif  // QEN_DATABUILD_SECTOR_EXTRA_INFO_TEXT_H_
