// Layout of the field contexts of a sector: the 40 contexts and their
// settings, the similarity coding of successive values and the thoroughfare
// type table that street values refer to by number.
//
// Shared by the engine's context reader (decode/contexts.h) and the data
// build's context writer (databuild/context_writer.h).
#ifndef QEN_DECODE_CONTEXT_FORMAT_H_
#define QEN_DECODE_CONTEXT_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qen {

// The 40 contexts of a sector, by their position in the sector's array.
enum ContextId : uint8_t {
  kDepStreetContext = 0,
  kStreetContext = 1,
  kDblDepLocContext = 2,
  kDepLocContext = 3,
  kTownContext = 4,
  kCountyContext = 5,
  kReservedContext6 = 6,  // never set
  kCountyAbbrContext = 7,
  kMailsortContext = 8,
  kSTDCodeContext = 9,
  kWardContext = 10,
  kNHSNameContext = 11,
  kNHSRegionContext = 12,
  kBuildingContext = 13,
  kOrgContext = 14,
  kSubBuildingContext = 15,
  kDepContext = 16,
  kConstituencyContext = 17,
  kTVRegionContext = 18,
  kTradCountyContext = 19,
  kAdminCountyContext = 20,
  kCensusCodeContext = 21,
  kPCTContext = 22,
  kEERContext = 23,
  kUrbanRuralContext = 24,
  kLEAContext = 25,
  kJustBuiltContext = 26,
  kSOALowerContext = 27,
  kSOAMiddleContext = 28,
  kAliasOrgContext = 29,
  kAliasDeptContext = 30,
  kAliasPropertyContext = 31,
  kLauaContext = 32,
  kWardCodeContext = 33,
  kPCTCodeContext = 34,
  kConstituencyCodeContext = 35,
  kEERCodeContext = 36,
  kAuthorityCodeContext = 37,
  kDataNov2012Context = 38,
  kPropertyCensusCodeContext = 39,  // never set
};

inline constexpr size_t kContextCount = 40;

// Fixed settings of one context.
struct ContextSpec {
  uint16_t size;             // field width: a value is at most this long
  int16_t capitaliseOffset;  // first character given display case; -1 never
  bool isStreetType;         // values carry a thoroughfare type number
  bool isSameIfNull;         // an empty stored item repeats the previous value
  bool hasItemCount;         // the text starts with its own count of values
  bool skipLeadingSpace;     // a leading space of a stored item is an escape
};

namespace context_detail {
constexpr ContextSpec Spec(uint16_t size, int16_t capOffset = 0, bool street = false, bool sameIfNull = true,
                           bool ownCount = false, bool skipSpace = true) {
  return ContextSpec{size, capOffset, street, sameIfNull, ownCount, skipSpace};
}
}  // namespace context_detail

// Settings of the 40 contexts, indexed by ContextId.
inline constexpr std::array<ContextSpec, kContextCount> kContextSpecs = [] {
  using context_detail::Spec;
  constexpr bool T = true, F = false;
  return std::array<ContextSpec, kContextCount>{
      Spec(60, 0, T, T, T, T),      // 0 DepStreet
      Spec(60, 0, T, T, T, T),      // 1 Street
      Spec(35),                     // 2 DblDepLoc
      Spec(35, 0, F, T, T, T),      // 3 DepLoc
      Spec(30),                     // 4 Town
      Spec(31, 1),                  // 5 CountySource (1) + County (30)
      Spec(0),                      // 6 reserved
      Spec(20),                     // 7 CountyAbbr
      Spec(5, -1),                  // 8 Mailsort
      Spec(8, -1),                  // 9 STDCode
      Spec(56, 6, F, F, T, F),      // 10 WardCode (6) + WardName (50)
      Spec(53, 3, F, F, T, T),      // 11 NHSCode (3) + NHSName (50)
      Spec(43, 3, F, F, F, T),      // 12 NHSRegionCode (3) + NHSRegion (40)
      Spec(60),                     // 13 Building
      Spec(60, 0, F, F, F, T),      // 14 Organisation
      Spec(60),                     // 15 SubBuilding
      Spec(60, 0, F, F, F, T),      // 16 Department
      Spec(50, 0, F, F, T, T),      // 17 Constituency
      Spec(30, 0, F, F, T, T),      // 18 TVRegion
      Spec(30, 0, F, F, F, T),      // 19 TradCounty
      Spec(30, 0, F, F, F, T),      // 20 AdminCounty
      Spec(4, -1, F, T, T, T),      // 21 CensusCode
      Spec(53, 3, F, F, T, F),      // 22 PCTCode (3) + PCTName (50)
      Spec(42, 2, F, F, T, F),      // 23 EERCode (2) + EERName (40)
      Spec(62, 2, F, F, T, F),      // 24 UrbanRuralCode (2) + UrbanRuralName (60)
      Spec(53, 3, F, F, T, F),      // 25 LEACode (3) + LEAName (50)
      Spec(10, 0, F, F, F, T),      // 26 JustBuilt
      Spec(9, -1),                  // 27 SOALower
      Spec(9, -1),                  // 28 SOAMiddle
      Spec(10240, -1, F, F, F, T),  // 29 alias organisations
      Spec(10240, -1, F, F, F, T),  // 30 alias departments
      Spec(10240, -1, F, F, F, T),  // 31 alias properties
      Spec(54, 4, F, F, T, F),      // 32 LauaCode (4) + Laua (50)
      Spec(9, 0, F, F, T, F),       // 33 WardCode9
      Spec(9, 0, F, F, T, F),       // 34 PCTCode9
      Spec(9, 0, F, F, T, F),       // 35 ConstituencyCode9
      Spec(9, 0, F, F, T, F),       // 36 EERCode9
      Spec(9, 0, F, F, T, F),       // 37 AuthorityCode9
      Spec(88, -1, F, F, T, F),     // 38 SubCountryName, SHACode, DCCCode, DCCName
      Spec(4, -1),                  // 39 reserved
  };
}();

// Widths of the record fields a multi-field context is the concatenation of
// (each at full width, the last one up to the end of the value).
inline constexpr std::array<uint16_t, 2> kCountyParts = {1, 30};
inline constexpr std::array<uint16_t, 2> kWardParts = {6, 50};
inline constexpr std::array<uint16_t, 2> kNHSNameParts = {3, 50};
inline constexpr std::array<uint16_t, 2> kNHSRegionParts = {3, 40};
inline constexpr std::array<uint16_t, 2> kPCTParts = {3, 50};
inline constexpr std::array<uint16_t, 2> kEERParts = {2, 40};
inline constexpr std::array<uint16_t, 2> kUrbanRuralParts = {2, 60};
inline constexpr std::array<uint16_t, 2> kLEAParts = {3, 50};
inline constexpr std::array<uint16_t, 2> kLauaParts = {4, 50};
inline constexpr std::array<uint16_t, 4> kDataNov2012Parts = {20, 9, 9, 50};

// Similarity coding of a stored item against the previous value. An item
// that starts with digits followed by one of the markers takes a prefix of
// the previous value ("P$text"), a suffix of it ("M|text"), or both
// ("P$M|text", "M|P$text").
inline constexpr char kPrefixMarker = '$';
inline constexpr char kSuffixMarker = '|';
// A leading space escapes an item (in contexts that skip a leading space).
inline constexpr char kEscapeSpace = ' ';
// Work area of a prefix/suffix result; results are cut at one less.
inline constexpr size_t kSimilarityArea = 200;
inline constexpr size_t kMaxSimilarLength = kSimilarityArea - 1;

// Thoroughfare types. A street value stored as digits N followed by a name
// reads as the name followed by entry N. Entries 1 to 210 are used; 211 to
// 220 are empty. The numbers are part of the data format.
inline constexpr size_t kThDescEntries = 220;
inline constexpr size_t kThDescUsed = 210;
inline constexpr size_t kThDescWidth = 12;  // a space, the word, terminator

// thDesc[N - 1] is entry N, a space followed by the type word.
inline constexpr std::array<std::string_view, kThDescEntries> thDesc = {
    " ROAD",       " STREET",     " LANE",      " AVENUE",    " CLOSE",    " DRIVE",     " COURT",
    " CRESCENT",   " WAY",        " PLACE",     " TERRACE",   " GARDENS",  " GROVE",     " HILL",
    " WALK",       " PARK",       " GREEN",     " VIEW",      " SQUARE",   " RISE",      " ROW",
    " END",        " PARADE",     " BANK",      " VILLAS",    " MEWS",     " GATE",      " COMMON",
    " BROADWAY",   " MEAD",       " VALE",      " PATH",      " MEADOW",   " FIELD",     " CROSS",
    " APPROACH",   " CHASE",      " CORNER",    " SIDE",      " WOOD",     " FOLD",      " FIELDS",
    " DROVE",      " PLEASANT",   " ORCHARD",   " BRAE",      " HEIGHTS",  " BROW",      " GRANGE",
    " BOULEVARD",  " MEADOWS",    " WYND",      " CAUSEWAY",  " LOAN",     " ARCADE",    " RIDE",
    " RIDGE",      " ESPLANADE",  " PROMENADE", " QUAY",      " PADDOCK",  " DALE",      " LANES",
    " ACRE",       " PASSAGE",    " STRAND",    " GLADE",     " DENE",     " QUADRANT",  " HEAD",
    " WHARF",      " SPINNEY",    " HIGHWAY",   " CIRCUS",    " DOWN",     " LAWN",      " CREST",
    " COPSE",      " PASS",       " ARCHES",    " LAWNS",     " BUTTS",    " PIECE",     " RIDINGS",
    " PADDOCKS",   " COPPICE",    " ALLEY",     " CLIFF",     " PLAIN",    " ROYD",      " FURLONG",
    " KNOLL",      " PASTURES",   " REACH",     " GROUND",    " WALL",     " MEADS",     " BAR",
    " EMBANKMENT", " HYDE",       " VUE",       " DYKE",      " RIDING",   " PIER",      " RANGE",
    " CUT",        " MEADE",      " DYKES",     " PASTURE",   " QUAYSIDE", " VISTA",     " QUADRANGLE",
    " FURLONGS",   " VILLE",      " DROVEWAY",  " WATER",     " PALLANT",  " PIKE",      " TWITTEN",
    " PLAZA",      " ING",        " PATCH",     " WITHIN",    " STEINE",   " WITHOUT",   " BARS",
    " HOW",        " WHARFE",     " CUTTING",   " WYNDE",     " PYKE",     " TURNING",   " CUTTINGS",
    " ACRES",      " ALMSHOUSES", " AXE",       " BANKS",     " BOTTOM",   " BRIDGE",    " BROOK",
    " CIRCLE",     " AIRPORT",    " BUILDINGS", " BUNGALOWS", " CENTRE",   " WESTGATE",  " WAYE",
    " COTTAGES",   " COTTS",      " COURTYARD", " COVERT",    " CROFT",    " DELL",      " DOCK",
    " DOCKS",      " DOWNS",      " VIADUCT",   " EASTGATE",  " EDGE",     " ELMS",      " ENDS",
    " ESTATE",     " FEN",        " FLATS",     " FOREGATE",  " FORK",     " GARTH",     " VALLEY",
    " GLEBE",      " GLEN",       " GORSE",     " HEATH",     " TYE",      " HEY",       " HEYS",
    " HILLS",      " HOLLOW",     " HOUSES",    " JUNCTION",  " KNOWE",    " LEA",       " LEAS",
    " LEAZE",      " LEES",       " LEY",       " LEYS",      " LINK",     " LOANING",   " LOKE",
    " MALL",       " MARKET",     " MARSH",     " MOUNT",     " TOP",      " NORTHGATE", " OVAL",
    " STILE",      " PAVEMENT",   " POINT",     " PORTWAY",   " PRECINCT", " PYGHTLE",   " QUAD",
    " QUARTERS",   " RETREAT",    " RIDDINGS",  " RING",      " ROADS",    " STEPS",     " SOUTHGATE",
};

// Entry N of the thoroughfare table (with its leading space); empty when N
// is not a used entry.
constexpr std::string_view ThoroughfareType(long n) {
  if (n < 1 || n > static_cast<long>(kThDescUsed)) return {};
  return thDesc[static_cast<size_t>(n - 1)];
}

namespace context_detail {
constexpr bool CheckThDesc() {
  for (size_t i = 0; i < kThDescUsed; ++i) {
    if (thDesc[i].size() < 2 || thDesc[i].size() >= kThDescWidth || thDesc[i][0] != ' ') return false;
  }
  for (size_t i = kThDescUsed; i < kThDescEntries; ++i) {
    if (!thDesc[i].empty()) return false;
  }
  return true;
}
}  // namespace context_detail
static_assert(context_detail::CheckThDesc());
static_assert(ThoroughfareType(1) == " ROAD" && ThoroughfareType(2) == " STREET");
static_assert(ThoroughfareType(210) == " SOUTHGATE" && ThoroughfareType(211).empty());
static_assert(ThoroughfareType(99) == " EMBANKMENT" && ThoroughfareType(146) == " WESTGATE");

}  // namespace qen

#endif  // QEN_DECODE_CONTEXT_FORMAT_H_
