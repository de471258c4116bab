// Public fixed-width records of the qen interface.
//
// Every record is plain character data: fields are left-aligned, padded with
// spaces, never terminated, and numbers are decimal text. The offsets are part
// of the binary interface and are checked at compile time below.
#ifndef QEN_RECORDS_H_
#define QEN_RECORDS_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The fields of each record after its length prefix, in order, as
   F(name, width). The structures below, the engine's working copies of them
   and the record-definition string handed out by Start are all laid out from
   these lists. */
/* PcLocRec: the address part, which PcLocBasicRec shares. */
#define QEN_PCLOCREC_BASIC_FIELDS(F) \
  F(Postcode, 8) \
  F(DepStreet, 60) \
  F(Street, 60) \
  F(DblDepLoc, 35) \
  F(DepLoc, 35) \
  F(Town, 30) \
  F(CountySource, 1) \
  F(County, 30) \
  F(CountyAbbr, 20)

/* PcLocRec: mailsort, dialling code, grid and areas. */
#define QEN_PCLOCREC_AREA_FIELDS(F) \
  F(Mailsort, 5) \
  F(STDCode, 8) \
  F(GridE, 5) \
  F(GridN, 5) \
  F(WardCode, 6) \
  F(WardName, 50) \
  F(NHSCode, 3) \
  F(NHSName, 50) \
  F(NHSRegionCode, 3) \
  F(NHSRegion, 40)

/* PcLocRec: the number of delivery points and the user type, which PcLocBasicRec shares. */
#define QEN_PCLOCREC_COUNT_FIELDS(F) \
  F(DeliveryPoints, 3) \
  F(UserType, 1)

/* PcLocRec: the further areas, codes and coordinates. */
#define QEN_PCLOCREC_MORE_FIELDS(F) \
  F(Constituency, 50) \
  F(TVRegion, 30) \
  F(Laua, 50) \
  F(TradCounty, 30) \
  F(AdminCounty, 30) \
  F(CensusCode, 4) \
  F(Affluence, 30) \
  F(LifeStage, 100) \
  F(AdditionalCensusInfo, 200) \
  F(OccupancyType, 1) \
  F(AddressType, 1) \
  F(PCTCode, 3) \
  F(PCTName, 50) \
  F(EERCode, 2) \
  F(EERName, 40) \
  F(UrbanRuralCode, 2) \
  F(UrbanRuralName, 60) \
  F(LEACode, 3) \
  F(LEAName, 50) \
  F(Latitude, 7) \
  F(Longitude, 7) \
  F(SOALower, 9) \
  F(SOAMiddle, 9) \
  F(LauaCode, 4) \
  F(GridE6thDigit, 1) \
  F(GridN6thDigit, 1) \
  F(WardCode9, 9) \
  F(PCTCode9, 9) \
  F(ConstituencyCode9, 9) \
  F(EERCode9, 9) \
  F(AuthorityCode9, 9) \
  F(SubCountryName, 20) \
  F(SHACode, 9) \
  F(DCCCode, 9) \
  F(DCCName, 50) \
  F(CensusLabel, 50)

#define QEN_PCLOCREC_FIELDS(F) \
  QEN_PCLOCREC_BASIC_FIELDS(F) \
  QEN_PCLOCREC_AREA_FIELDS(F) QEN_PCLOCREC_COUNT_FIELDS(F) QEN_PCLOCREC_MORE_FIELDS(F)

#define QEN_PCLOCBASICREC_FIELDS(F) QEN_PCLOCREC_BASIC_FIELDS(F) QEN_PCLOCREC_COUNT_FIELDS(F)

/* PcAddrRec. */
#define QEN_PCADDRREC_FIELDS(F) \
  F(POBox, 6) \
  F(Organisation, 60) \
  F(Department, 60) \
  F(Number, 4) \
  F(SubBuilding, 60) \
  F(Building, 60) \
  F(Mailcode, 2) \
  F(Households, 4) \
  F(Udprn, 8) \
  F(JustBuilt, 10) \
  F(CensusCode, 4) \
  F(CensusLabel, 50) \
  F(Affluence, 30) \
  F(Lifestage, 100) \
  F(AdditionalCensusInfo, 200)

/* PcSearchRec. */
#define QEN_PCSEARCHREC_FIELDS(F) \
  F(PcFrom, 8) \
  F(PcTo, 8) \
  F(STDCode, 8) \
  F(Org, 60) \
  F(Building, 60) \
  F(DepStreet, 60) \
  F(Street, 60) \
  F(DblDepLoc, 60) \
  F(DepLoc, 60) \
  F(Town, 60) \
  F(County, 60) \
  F(JustBuilt, 20) \
  F(GridE, 6) \
  F(GridN, 6) \
  F(Distance, 6)

/* One field of a record structure. Every record but Grid1mRec begins with
   its four-character length prefix, VLI. */
#define QEN_RECORD_FIELD(name, width) char name[width];

/* Location (postcode) record, 1419 characters. */
typedef struct PcLocRec {
  char VLI[4];
  QEN_PCLOCREC_FIELDS(QEN_RECORD_FIELD)
} PcLocRec;

/* Address (delivery point) record, 662 characters. */
typedef struct PcAddrRec {
  char VLI[4];
  QEN_PCADDRREC_FIELDS(QEN_RECORD_FIELD)
} PcAddrRec;

/* Short location record, 287 characters: PcLocRec up to CountyAbbr, then
   DeliveryPoints and UserType. */
typedef struct PcLocBasicRec {
  char VLI[4];
  QEN_PCLOCBASICREC_FIELDS(QEN_RECORD_FIELD)
} PcLocBasicRec;

/* Search criteria, 546 characters. */
typedef struct PcSearchRec {
  char VLI[4];
  QEN_PCSEARCHREC_FIELDS(QEN_RECORD_FIELD)
} PcSearchRec;

/* One-metre grid reference of a postcode, 48 characters. */
typedef struct Grid1mRec {
  // This record has no length prefix: the postcode to look up starts at offset 0.
  char Postcode[8];
  char GridE[10];
  char GridN[10];
  char Latitude[10];
  char Longitude[10];
} Grid1mRec;

#ifdef __cplusplus
}  // extern "C"
#endif

#ifdef __cplusplus
#define QEN_FIELD_AT(rec, field, off, width) \
  static_assert(offsetof(rec, field) == (off), #rec "." #field " offset"); \
  static_assert(sizeof(((rec*)0)->field) == (width), #rec "." #field " width")
#else
#define QEN_FIELD_AT(rec, field, off, width) \
  _Static_assert(offsetof(rec, field) == (off), #rec "." #field " offset")
#endif

// Each offset is the previous offset plus the previous width, since character arrays need no
// padding. Widening Town (202, 30) by one would move CountySource from 232 to 233 and stop the
// build.
QEN_FIELD_AT(PcLocRec, VLI, 0, 4);
QEN_FIELD_AT(PcLocRec, Postcode, 4, 8);
QEN_FIELD_AT(PcLocRec, DepStreet, 12, 60);
QEN_FIELD_AT(PcLocRec, Street, 72, 60);
QEN_FIELD_AT(PcLocRec, DblDepLoc, 132, 35);
QEN_FIELD_AT(PcLocRec, DepLoc, 167, 35);
QEN_FIELD_AT(PcLocRec, Town, 202, 30);
QEN_FIELD_AT(PcLocRec, CountySource, 232, 1);
QEN_FIELD_AT(PcLocRec, County, 233, 30);
QEN_FIELD_AT(PcLocRec, CountyAbbr, 263, 20);
QEN_FIELD_AT(PcLocRec, Mailsort, 283, 5);
QEN_FIELD_AT(PcLocRec, STDCode, 288, 8);
QEN_FIELD_AT(PcLocRec, GridE, 296, 5);
QEN_FIELD_AT(PcLocRec, GridN, 301, 5);
QEN_FIELD_AT(PcLocRec, WardCode, 306, 6);
QEN_FIELD_AT(PcLocRec, WardName, 312, 50);
QEN_FIELD_AT(PcLocRec, NHSCode, 362, 3);
QEN_FIELD_AT(PcLocRec, NHSName, 365, 50);
QEN_FIELD_AT(PcLocRec, NHSRegionCode, 415, 3);
QEN_FIELD_AT(PcLocRec, NHSRegion, 418, 40);
QEN_FIELD_AT(PcLocRec, DeliveryPoints, 458, 3);
QEN_FIELD_AT(PcLocRec, UserType, 461, 1);
QEN_FIELD_AT(PcLocRec, Constituency, 462, 50);
QEN_FIELD_AT(PcLocRec, TVRegion, 512, 30);
QEN_FIELD_AT(PcLocRec, Laua, 542, 50);
QEN_FIELD_AT(PcLocRec, TradCounty, 592, 30);
QEN_FIELD_AT(PcLocRec, AdminCounty, 622, 30);
QEN_FIELD_AT(PcLocRec, CensusCode, 652, 4);
QEN_FIELD_AT(PcLocRec, Affluence, 656, 30);
QEN_FIELD_AT(PcLocRec, LifeStage, 686, 100);
QEN_FIELD_AT(PcLocRec, AdditionalCensusInfo, 786, 200);
QEN_FIELD_AT(PcLocRec, OccupancyType, 986, 1);
QEN_FIELD_AT(PcLocRec, AddressType, 987, 1);
QEN_FIELD_AT(PcLocRec, PCTCode, 988, 3);
QEN_FIELD_AT(PcLocRec, PCTName, 991, 50);
QEN_FIELD_AT(PcLocRec, EERCode, 1041, 2);
QEN_FIELD_AT(PcLocRec, EERName, 1043, 40);
QEN_FIELD_AT(PcLocRec, UrbanRuralCode, 1083, 2);
QEN_FIELD_AT(PcLocRec, UrbanRuralName, 1085, 60);
QEN_FIELD_AT(PcLocRec, LEACode, 1145, 3);
QEN_FIELD_AT(PcLocRec, LEAName, 1148, 50);
QEN_FIELD_AT(PcLocRec, Latitude, 1198, 7);
QEN_FIELD_AT(PcLocRec, Longitude, 1205, 7);
QEN_FIELD_AT(PcLocRec, SOALower, 1212, 9);
QEN_FIELD_AT(PcLocRec, SOAMiddle, 1221, 9);
QEN_FIELD_AT(PcLocRec, LauaCode, 1230, 4);
QEN_FIELD_AT(PcLocRec, GridE6thDigit, 1234, 1);
QEN_FIELD_AT(PcLocRec, GridN6thDigit, 1235, 1);
QEN_FIELD_AT(PcLocRec, WardCode9, 1236, 9);
QEN_FIELD_AT(PcLocRec, PCTCode9, 1245, 9);
QEN_FIELD_AT(PcLocRec, ConstituencyCode9, 1254, 9);
QEN_FIELD_AT(PcLocRec, EERCode9, 1263, 9);
QEN_FIELD_AT(PcLocRec, AuthorityCode9, 1272, 9);
QEN_FIELD_AT(PcLocRec, SubCountryName, 1281, 20);
QEN_FIELD_AT(PcLocRec, SHACode, 1301, 9);
QEN_FIELD_AT(PcLocRec, DCCCode, 1310, 9);
QEN_FIELD_AT(PcLocRec, DCCName, 1319, 50);
QEN_FIELD_AT(PcLocRec, CensusLabel, 1369, 50);

QEN_FIELD_AT(PcAddrRec, VLI, 0, 4);
QEN_FIELD_AT(PcAddrRec, POBox, 4, 6);
QEN_FIELD_AT(PcAddrRec, Organisation, 10, 60);
QEN_FIELD_AT(PcAddrRec, Department, 70, 60);
QEN_FIELD_AT(PcAddrRec, Number, 130, 4);
QEN_FIELD_AT(PcAddrRec, SubBuilding, 134, 60);
QEN_FIELD_AT(PcAddrRec, Building, 194, 60);
QEN_FIELD_AT(PcAddrRec, Mailcode, 254, 2);
QEN_FIELD_AT(PcAddrRec, Households, 256, 4);
QEN_FIELD_AT(PcAddrRec, Udprn, 260, 8);
QEN_FIELD_AT(PcAddrRec, JustBuilt, 268, 10);
QEN_FIELD_AT(PcAddrRec, CensusCode, 278, 4);
QEN_FIELD_AT(PcAddrRec, CensusLabel, 282, 50);
QEN_FIELD_AT(PcAddrRec, Affluence, 332, 30);
QEN_FIELD_AT(PcAddrRec, Lifestage, 362, 100);
QEN_FIELD_AT(PcAddrRec, AdditionalCensusInfo, 462, 200);

// This offset fixes the total width of the fields before it: 4+8+60+60+35+35+30+1+30 = 263, the
// same as in PcLocRec.
QEN_FIELD_AT(PcLocBasicRec, CountyAbbr, 263, 20);
QEN_FIELD_AT(PcLocBasicRec, DeliveryPoints, 283, 3);
QEN_FIELD_AT(PcLocBasicRec, UserType, 286, 1);

QEN_FIELD_AT(PcSearchRec, VLI, 0, 4);
QEN_FIELD_AT(PcSearchRec, PcFrom, 4, 8);
QEN_FIELD_AT(PcSearchRec, PcTo, 12, 8);
QEN_FIELD_AT(PcSearchRec, STDCode, 20, 8);
QEN_FIELD_AT(PcSearchRec, Org, 28, 60);
QEN_FIELD_AT(PcSearchRec, Building, 88, 60);
QEN_FIELD_AT(PcSearchRec, DepStreet, 148, 60);
QEN_FIELD_AT(PcSearchRec, Street, 208, 60);
QEN_FIELD_AT(PcSearchRec, DblDepLoc, 268, 60);
QEN_FIELD_AT(PcSearchRec, DepLoc, 328, 60);
QEN_FIELD_AT(PcSearchRec, Town, 388, 60);
QEN_FIELD_AT(PcSearchRec, County, 448, 60);
// Follows the eight 60-character criteria that start at 28: 28 + 8 × 60 = 508.
QEN_FIELD_AT(PcSearchRec, JustBuilt, 508, 20);
QEN_FIELD_AT(PcSearchRec, GridE, 528, 6);
QEN_FIELD_AT(PcSearchRec, GridN, 534, 6);
QEN_FIELD_AT(PcSearchRec, Distance, 540, 6);

QEN_FIELD_AT(Grid1mRec, Postcode, 0, 8);
QEN_FIELD_AT(Grid1mRec, GridE, 8, 10);
QEN_FIELD_AT(Grid1mRec, GridN, 18, 10);
QEN_FIELD_AT(Grid1mRec, Latitude, 28, 10);
QEN_FIELD_AT(Grid1mRec, Longitude, 38, 10);

#ifdef __cplusplus
static_assert(sizeof(PcLocRec) == 1419, "PcLocRec size");
static_assert(sizeof(PcAddrRec) == 662, "PcAddrRec size");
static_assert(sizeof(PcLocBasicRec) == 287, "PcLocBasicRec size");
static_assert(sizeof(PcSearchRec) == 546, "PcSearchRec size");
static_assert(sizeof(Grid1mRec) == 48, "Grid1mRec size");
#endif

#undef QEN_FIELD_AT
#undef QEN_RECORD_FIELD

#endif  // QEN_RECORDS_H_
