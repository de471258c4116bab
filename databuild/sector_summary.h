// What the index, SOA and UDPRN files take of an encoded sector: its counts,
// the centre and radius of its grid references, its SOA block text, its
// UDPRNs and the street numbers of its records.
#ifndef QEN_DATABUILD_SECTOR_SUMMARY_H_
#define QEN_DATABUILD_SECTOR_SUMMARY_H_

#include "databuild/sector_encoding.h"
#include "databuild/sector_sections.h"
#include "databuild/sector_writer.h"

namespace qen::build::sector {

// Everything but the offset. Throws BuildError when the sector holds more
// addresses than its count can say.
WrittenSector SummariseSector(const SectorInput& in, const CheckedSector& s, const SectorSections& sec);

}  // namespace qen::build::sector

#endif  // QEN_DATABUILD_SECTOR_SUMMARY_H_
