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

/* Location (postcode) record, 1419 characters. */
typedef struct PcLocRec {
  // The record's own length as four zero-padded digits, "1419" for this layout. The caller writes
  // it before the call, and with no terminator it runs straight into Postcode.
  char VLI[4];
  // A full-length postcode such as "AB10 2DA" takes all eight characters and leaves no room for a
  // zero, while "M1 1AA" is followed by two spaces. Copy by width, not with string functions.
  char Postcode[8];
  char DepStreet[60];
  char Street[60];
  char DblDepLoc[35];
  char DepLoc[35];
  char Town[30];
  // One-character fields are declared as arrays too, so the same width-based copying and sizeof
  // work on them as on the longer fields.
  char CountySource[1];
  char County[30];
  char CountyAbbr[20];
  char Mailsort[5];
  char STDCode[8];
  // Five characters here, but six in PcSearchRec and ten in Grid1mRec, so a copy between records
  // must go by the width of each side.
  char GridE[5];
  char GridN[5];
  char WardCode[6];
  char WardName[50];
  char NHSCode[3];
  char NHSName[50];
  char NHSRegionCode[3];
  char NHSRegion[40];
  // A count of at most 999, which bounds the record numbers 1, 2, 3 and so on passed to
  // GetAddress. Take out exactly three characters before converting: UserType follows at once, and
  // a digit there would be read as part of the number.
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
  // Stored 938 characters after GridE (1234 against 296). Reading six characters from GridE would
  // pick up the first character of GridN instead.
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
} PcLocRec;

/* Address (delivery point) record, 662 characters. */
typedef struct PcAddrRec {
  char VLI[4];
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
  // From here to the end, the three fields have the same widths and order as the run starting at
  // Affluence in PcLocRec, 330 characters in all. CensusLabel stands before the run here but at
  // the very end of PcLocRec, so the census fields as a whole do not match as one block.
  char Affluence[30];
  char Lifestage[100];
  char AdditionalCensusInfo[200];
} PcAddrRec;

/* Short location record, 287 characters: PcLocRec up to CountyAbbr, then
   DeliveryPoints and UserType. */
typedef struct PcLocBasicRec {
  char VLI[4];
  char Postcode[8];
  char DepStreet[60];
  char Street[60];
  char DblDepLoc[35];
  char DepLoc[35];
  char Town[30];
  char CountySource[1];
  char County[30];
  char CountyAbbr[20];
  // At offset 283, where PcLocRec holds Mailsort; the full record has this count at 458. Only the
  // part up to CountyAbbr can be read through either type.
  char DeliveryPoints[3];
  char UserType[1];
} PcLocBasicRec;

/* Search criteria, 546 characters. */
typedef struct PcSearchRec {
  // For a free-text search the caller passes a plain character line through this pointer type, so
  // these bytes are then the start of the line and not a length.
  char VLI[4];
  char PcFrom[8];
  char PcTo[8];
  char STDCode[8];
  // This and the next seven criteria are 60 wide, even where the location record is narrower (35
  // for DepLoc, 30 for Town). Copying a whole criterion into such a field would overrun it.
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
// Expands to two assertions, the second left without its semicolon for the line that uses the
// macro. The null pointer is never followed, because sizeof does not evaluate its operand. The
// messages read like "PcLocRec.Town width".
#define QEN_FIELD_AT(rec, field, off, width)                                   \
  static_assert(offsetof(rec, field) == (off), #rec "." #field " offset");    \
  static_assert(sizeof(((rec*)0)->field) == (width), #rec "." #field " width")
#else
// C checks the offset alone and ignores the width argument; a changed width still shows up as a
// wrong offset in the next field checked.
#define QEN_FIELD_AT(rec, field, off, width)                                   \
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
// The sizes catch a field added after the last one, which no offset check would notice. For this
// record, 1369 + 50 = 1419, the number callers write in VLI.
static_assert(sizeof(PcLocRec) == 1419, "PcLocRec size");
static_assert(sizeof(PcAddrRec) == 662, "PcAddrRec size");
static_assert(sizeof(PcLocBasicRec) == 287, "PcLocBasicRec size");
static_assert(sizeof(PcSearchRec) == 546, "PcSearchRec size");
static_assert(sizeof(Grid1mRec) == 48, "Grid1mRec size");
#endif

#undef QEN_FIELD_AT

#endif  // QEN_RECORDS_H_
