// The binding's setters, getters, error texts and data folder.
//
// Setters store search input in the binding state and never call the engine.
// Each takes the text as given (cut at kMaxInputText characters and at an
// embedded NUL) and stores it by the field copy rule: the first bytes of the
// text, at most the field's width, are copied; a shorter text is followed by
// zero bytes up to the width, a text as long or longer fills the field
// without terminator. The grid setters turn metres into tens of metres and
// the radius setters miles or kilometres into units of 100 metres first.
//
// Getters read the current result back: a field of the location or address
// record, terminated after its width and trimmed of spaces at both ends; the
// one-character fields as they are; the formatted lines and postcodeFrom as
// stored; and a few with rules of their own (county source, abbreviated
// county, grid metre digit and letter). Every result fits a BindingText.
//
// The lists below give each method once; the JNI layer (binding/jni_engine.cc)
// exports one Java method per entry.
#ifndef QEN_BINDING_ACCESSORS_H_
#define QEN_BINDING_ACCESSORS_H_

#include <string_view>

#include "binding/binding_state.h"
#include "formatting/fixed_text.h"

namespace qen {

// Text returned by a getter, a record key or a list line: at most 511
// characters (longer results are cut).
inline constexpr std::size_t kBindingTextChars = 511;
using BindingText = FixedText<kBindingTextChars>;

// ---- Setters ----------------------------------------------------------------

// (method, search record field): plain field copy.
#define QEN_BINDING_FIELD_SETTERS(X) \
  X(setSearchPostcodeFrom, PcFrom) \
  X(setSearchPostcodeTo, PcTo) \
  X(setSearchSTDCode, STDCode) \
  X(setSearchOrganisation, Org) \
  X(setSearchProperty, Building) \
  X(setSearchStreet, Street) \
  X(setSearchLocality, DepLoc) \
  X(setSearchTown, Town) \
  X(setSearchCounty, County) \
  X(setSearchJustBuilt, JustBuilt)

// Setters with a conversion of their own.
#define QEN_BINDING_OTHER_SETTERS(X) \
  X(setSearchLookup) \
  X(setSearchUDPRN) \
  X(setSearchGridE) \
  X(setSearchGridN) \
  X(setSearchMiles) \
  X(setSearchKm)

#define QEN_BINDING_DECLARE_SETTER(method, ...) \
  void method(BindingState& state, std::string_view text) noexcept;
QEN_BINDING_FIELD_SETTERS(QEN_BINDING_DECLARE_SETTER)
QEN_BINDING_OTHER_SETTERS(QEN_BINDING_DECLARE_SETTER)
#undef QEN_BINDING_DECLARE_SETTER

// ---- Getters ----------------------------------------------------------------

// (method, record member of the state, field): the field trimmed.
#define QEN_BINDING_TRIMMED_GETTERS(X) \
  X(getPostcode, internalLocRec, Postcode) \
  X(getPAFDepStreet, internalLocRec, DepStreet) \
  X(getPAFStreet, internalLocRec, Street) \
  X(getPAFDblDepLoc, internalLocRec, DblDepLoc) \
  X(getPAFDepLoc, internalLocRec, DepLoc) \
  X(getTown, internalLocRec, Town) \
  X(getCountyOptional, internalLocRec, County) \
  X(getMailsortCode, internalLocRec, Mailsort) \
  X(getSTDCode, internalLocRec, STDCode) \
  X(getWardCode, internalLocRec, WardCode9) \
  X(getWardName, internalLocRec, WardName) \
  X(getSHACode, internalLocRec, SHACode) \
  X(getSHAName, internalLocRec, NHSName) \
  X(getNHSRegionCode, internalLocRec, NHSRegionCode) \
  X(getNHSRegionName, internalLocRec, NHSRegion) \
  X(getConstituencyCode, internalLocRec, ConstituencyCode9) \
  X(getConstituencyName, internalLocRec, Constituency) \
  X(getDevolvedConstituencyCode, internalLocRec, DCCCode) \
  X(getDevolvedConstituencyName, internalLocRec, DCCName) \
  X(getTvRegion, internalLocRec, TVRegion) \
  X(getAuthorityCode, internalLocRec, AuthorityCode9) \
  X(getAuthorityName, internalLocRec, Laua) \
  X(getCountyTraditional, internalLocRec, TradCounty) \
  X(getCountyAdministrative, internalLocRec, AdminCounty) \
  X(getVexalineCode, internalLocRec, CensusCode) \
  X(getVexalineLabel, internalLocRec, CensusLabel) \
  X(getAffluence, internalLocRec, Affluence) \
  X(getLifestage, internalLocRec, LifeStage) \
  X(getAdditionalCensusInfo, internalLocRec, AdditionalCensusInfo) \
  X(getCCGCode, internalLocRec, PCTCode9) \
  X(getCCGName, internalLocRec, PCTName) \
  X(getEERCode, internalLocRec, EERCode9) \
  X(getEERName, internalLocRec, EERName) \
  X(getUrbanRuralCode, internalLocRec, UrbanRuralCode) \
  X(getUrbanRuralName, internalLocRec, UrbanRuralName) \
  X(getLEACode, internalLocRec, LEACode) \
  X(getLEAName, internalLocRec, LEAName) \
  X(getLatitude, internalLocRec, Latitude) \
  X(getLongitude, internalLocRec, Longitude) \
  X(getSOALower, internalLocRec, SOALower) \
  X(getSOAMiddle, internalLocRec, SOAMiddle) \
  X(getSubCountryName, internalLocRec, SubCountryName) \
  X(getPAFPOBox, internalAddrRec, POBox) \
  X(getPAFOrganisation, internalAddrRec, Organisation) \
  X(getPAFDepartment, internalAddrRec, Department) \
  X(getPAFNumber, internalAddrRec, Number) \
  X(getPAFSubBuilding, internalAddrRec, SubBuilding) \
  X(getPAFBuilding, internalAddrRec, Building) \
  X(getDPS, internalAddrRec, Mailcode) \
  X(getHouseholds, internalAddrRec, Households) \
  X(getUDPRN, internalAddrRec, Udprn) \
  X(getJustBuilt, internalAddrRec, JustBuilt)

// (method, location record field): the one character, not trimmed.
#define QEN_BINDING_CHAR_GETTERS(X) \
  X(getPostcodeType, UserType) \
  X(getOccupancy, OccupancyType) \
  X(getAddressType, AddressType)

// (method, state member): the terminated text as stored.
#define QEN_BINDING_STORED_GETTERS(X) \
  X(getPostcodeFrom, postcodeFrom) \
  X(getOrganisation, formattedOrg) \
  X(getProperty, formattedProp) \
  X(getStreet, formattedStreet) \
  X(getLocality, formattedLocality)

// Getters with a rule of their own:
//   getCountyPostal               County trimmed; empty when CountySource is "1"
//   getCountyAbbreviatedPostal    CountyAbbr trimmed, or County when CountyAbbr
//                                 begins with a space; empty when CountySource is "1"
//   getCountyAbbreviatedOptional  the same whatever CountySource says
//   getGridE                      GridE trimmed, its metre digit appended when
//                                 not empty
//   getGridN                      as getGridE; then a first letter P or O
//                                 becomes 12, U or T 11, Z or Y 10
#define QEN_BINDING_OTHER_GETTERS(X) \
  X(getCountyPostal) \
  X(getCountyAbbreviatedPostal) \
  X(getCountyAbbreviatedOptional) \
  X(getGridE) \
  X(getGridN)

#define QEN_BINDING_DECLARE_GETTER(method, ...) BindingText method(const BindingState& state) noexcept;
QEN_BINDING_TRIMMED_GETTERS(QEN_BINDING_DECLARE_GETTER)
QEN_BINDING_CHAR_GETTERS(QEN_BINDING_DECLARE_GETTER)
QEN_BINDING_STORED_GETTERS(QEN_BINDING_DECLARE_GETTER)
QEN_BINDING_OTHER_GETTERS(QEN_BINDING_DECLARE_GETTER)
#undef QEN_BINDING_DECLARE_GETTER

// ---- Other methods ----------------------------------------------------------

// The user's text for a code of addressGetFirst, addressGetNext or
// jumpToRecord ("" for 0 and -6, "Unexpected Error" for unknown codes).
const char* errorText(int errorCode) noexcept;

// Makes path the data folder (a "/" is appended when it has none). The folder
// is read at the next opening of the data set; the binding's postcode changes
// file follows it at the next lookup. An empty path, a path with a NUL, or
// one that does not fit the engine's folder buffer is refused and the
// previous folder stays. Returns whether the folder was set.
bool setDataPath(std::string_view path) noexcept;

// The field copy rule: text (cut at kMaxInputText and at a NUL) into the
// width bytes at field.
void fieldCopy(char* field, std::size_t width, std::string_view text) noexcept;

}  // namespace qen

#endif  // QEN_BINDING_ACCESSORS_H_
