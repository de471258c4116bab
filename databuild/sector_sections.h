// The second step of a sector's encoding: the dictionaries of the sector's
// values and the choice of the sections its block texts hold beyond those
// every sector has (each later section needs the ones before it).
#ifndef QEN_DATABUILD_SECTOR_SECTIONS_H_
#define QEN_DATABUILD_SECTOR_SECTIONS_H_

#include <array>
#include <string>

#include "databuild/context_writer.h"
#include "databuild/sector_encoding.h"
#include "databuild/sector_validator.h"
#include "databuild/sector_writer.h"

namespace qen::build::sector {

struct SectorSections {
  // Dictionaries: of the localities (dependent locality, double dependent
  // locality, town, county, county abbreviation, STD code, traditional and
  // administrative county), the streets (street, dependent street), the NHS
  // areas (name, region), and one per further attribute.
  Dictionary loc, street, nhs, ward, constituency, tvRegion, census, pct, eer, urbanRural, lea, lauaDict,
      dataNov;
  std::array<Dictionary, 5> codes9;  // the 9-character codes
  std::array<ContextId, 5> codes9Ids{};
  std::string mailsort;  // the one mailsort code of the sector: the first given

  // What the sector holds beyond the sections every sector has.
  bool needCensus = false, needOccupancy = false, needPCT = false, needEER = false, needCoords = false,
       needCodes9 = false, needDataNov = false, needAlternate = false, needTradAdmin = false,
       useExtra = false;
  // The tail of the postcode text (block 1).
  bool tailExtraLengths = false, tailDataNov = false, tailCodes9 = false, tailSixth = false,
       tailAlternate = false, laua = false, tail = false;
  // The optional sections P9 to P12 of the postcode text.
  bool p9 = false, p10 = false, p11 = false, p12 = false;
  // The "ZZ" sections X2 to X6 of the extra information (block 4).
  bool x2 = false, x3 = false, x4 = false, x5 = false, x6 = false;
};

// Builds the dictionaries and chooses the sections. Throws BuildError when a
// dictionary outgrows its index array or a value cannot be stored.
SectorSections ChooseSections(const CheckedSector& s, const MainFileOptions& opt,
                              const SectorValidator& check);

}  // namespace qen::build::sector

#endif  // QEN_DATABUILD_SECTOR_SECTIONS_H_
