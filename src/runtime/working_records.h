// Working copies of the public records, held by each opened data set
// (RecordState, below).
//
// Each has the fields of its public record (include/qen/records.h) without the
// length prefix, followed by a reserved tail. Operations build their results
// here and copy them out as far as the caller's length prefix asks.
#ifndef QEN_RUNTIME_WORKING_RECORDS_H_
#define QEN_RUNTIME_WORKING_RECORDS_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "qen/records.h"

namespace qen {

// 1415 data characters, then 50 reserved.
struct PcLocRecInternal {
  char Postcode[8];
  char DepStreet[60];
  char Street[60];
  char DblDepLoc[35];
  char DepLoc[35];
  char Town[30];
  char CountySource[1];
  char County[30];
  char CountyAbbr[20];
  char Mailsort[5];
  char STDCode[8];
  char GridE[5];
  char GridN[5];
  char WardCode[6];
  char WardName[50];
  char NHSCode[3];
  char NHSName[50];
  char NHSRegionCode[3];
  char NHSRegion[40];
  char DeliveryPoints[3];
  char UserType[1];
  char Constituency[50];
  char TVRegion[30];
  char Laua[50];
  char TradCounty[30];
  char AdminCounty[30];
  char CensusCode[4];
  char Affluence[30];
  char LifeStage[100];
  char AdditionalCensusInfo[200];
  char OccupancyType[1];
  char AddressType[1];
  char PCTCode[3];
  char PCTName[50];
  char EERCode[2];
  char EERName[40];
  char UrbanRuralCode[2];
  char UrbanRuralName[60];
  char LEACode[3];
  char LEAName[50];
  char Latitude[7];
  char Longitude[7];
  char SOALower[9];
  char SOAMiddle[9];
  char LauaCode[4];
  char GridE6thDigit[1];
  char GridN6thDigit[1];
  char WardCode9[9];
  char PCTCode9[9];
  char ConstituencyCode9[9];
  char EERCode9[9];
  char AuthorityCode9[9];
  char SubCountryName[20];
  char SHACode[9];
  char DCCCode[9];
  char DCCName[50];
  char CensusLabel[50];
  char reserved[50];
};
inline constexpr int kPcLocRecData = 1415;
static_assert(sizeof(PcLocRecInternal) == sizeof(PcLocRec) - 4 + 50);
static_assert(offsetof(PcLocRecInternal, Postcode) + 4 == offsetof(PcLocRec, Postcode));
static_assert(offsetof(PcLocRecInternal, DeliveryPoints) + 4 == offsetof(PcLocRec, DeliveryPoints));
static_assert(offsetof(PcLocRecInternal, UserType) + 4 == offsetof(PcLocRec, UserType));
static_assert(offsetof(PcLocRecInternal, Constituency) + 4 == offsetof(PcLocRec, Constituency));
static_assert(offsetof(PcLocRecInternal, CensusLabel) + 4 == offsetof(PcLocRec, CensusLabel));

// 658 data characters, then 64 reserved.
struct PcAddrRecInternal {
  char POBox[6];
  char Organisation[60];
  char Department[60];
  char Number[4];
  char SubBuilding[60];
  char Building[60];
  char Mailcode[2];
  char Households[4];
  char Udprn[8];
  char JustBuilt[10];
  char CensusCode[4];
  char CensusLabel[50];
  char Affluence[30];
  char Lifestage[100];
  char AdditionalCensusInfo[200];
  char reserved[64];
};
inline constexpr int kPcAddrRecData = 658;
static_assert(sizeof(PcAddrRecInternal) == sizeof(PcAddrRec) - 4 + 64);
static_assert(offsetof(PcAddrRecInternal, POBox) + 4 == offsetof(PcAddrRec, POBox));
static_assert(offsetof(PcAddrRecInternal, Mailcode) + 4 == offsetof(PcAddrRec, Mailcode));
static_assert(offsetof(PcAddrRecInternal, AdditionalCensusInfo) + 4 == offsetof(PcAddrRec, AdditionalCensusInfo));

// 542 data characters, then 140 reserved.
struct PcSearchRecInternal {
  char PcFrom[8];
  char PcTo[8];
  char STDCode[8];
  char Org[60];
  char Building[60];
  char DepStreet[60];
  char Street[60];
  char DblDepLoc[60];
  char DepLoc[60];
  char Town[60];
  char County[60];
  char JustBuilt[20];
  char GridE[6];
  char GridN[6];
  char Distance[6];
  char reserved[140];
};
inline constexpr int kPcSearchRecData = 542;
static_assert(sizeof(PcSearchRecInternal) == sizeof(PcSearchRec) - 4 + 140);
static_assert(offsetof(PcSearchRecInternal, PcFrom) + 4 == offsetof(PcSearchRec, PcFrom));
static_assert(offsetof(PcSearchRecInternal, Distance) + 4 == offsetof(PcSearchRec, Distance));

// Length-prefix bookkeeping of one record kind (see preamble.h, getVli).
struct vliData {
  std::int16_t valueIfZero = 0;     // data length for the prefix "0000"; the full length
  std::int16_t valueIfMissing = 0;  // data length of a legacy record without a prefix
  std::int16_t maxValue = 0;        // largest data length served
  std::array<char, 4> lastVli{};    // the last prefix seen
  std::int16_t lastValue = 0;       // the data length that lastVli gave
};
inline constexpr vliData kLocVliInitial{1415, 458, 1415, {'1', '4', '1', '9'}, 1415};
inline constexpr vliData kAddrVliInitial{658, 252, 658, {'0', '6', '6', '2'}, 658};
inline constexpr vliData kSearchVliInitial{542, 542, 542, {'0', '5', '4', '6'}, 542};

// The working records of an opened data set, the length-prefix bookkeeping
// of the records its callers hand in (runtime/preamble.h), and what the last
// requests left for the next ones.
struct RecordState {
  PcLocRecInternal PcLoc{};
  PcAddrRecInternal PcAddr{};
  PcSearchRecInternal PcSearch{};
  PcLocRecInternal* pcRec = nullptr;  // the current location record; none without a current postcode
  vliData locVliData = kLocVliInitial;
  vliData addrVliData = kAddrVliInitial;
  vliData searchVliData = kSearchVliInitial;
  std::int32_t destVli = 0;           // location data length of the last location request
  std::int32_t addressRecordNo = -1;  // number of the last address fetched, -1 when none
  bool lookForMatch = false;          // search results are being read
  bool useAlternateGridRefs = false;  // request flag 0x01000000
};

}  // namespace qen

#endif  // QEN_RUNTIME_WORKING_RECORDS_H_
