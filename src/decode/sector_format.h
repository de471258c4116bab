// On-disk layout of one postcode sector in the main data file "qenmar.orv".
//
// This header is the single definition of the sector layout, shared by the
// engine's sector reader (decode/sector.cc, get_postcode.cc, get_address.cc)
// and the data build's sector writer. It holds constants and tables only.
//
// Building blocks used below (defined elsewhere):
//   - block: 4-byte little-endian length n + n packed bytes expanding to 4n/3
//     characters through the file's alphabet (runtime/block_format.h).
//   - item: text ended by a separator "~" (or "<", ">", "*hh", "=k", "\"
//     which also owe empty items); number item = decimal text item
//     (decode/item_format.h).
//   - array item: one item coding N small numbers, zero-based or relative
//     (decode/item_format.h). Every array below is zero-based unless marked
//     RELATIVE.
//   - context: a dictionary-coded value list; "own count" contexts start with
//     a number item giving their count, the others take the count named here
//     (decode/context_format.h). NOTE: a context always consumes at least one
//     item after its count, even when the count is 0.
//   - grid / coordinate section: N pairs of trailing-character items
//     (decode/grid_format.h).
//
// ---------------------------------------------------------------------------
// Blocks of a sector, in file order from the sector's offset (SectorIndexRec
// Loc) in the main data file; they follow each other with no gap:
//
//   1. postcode text        (always; at most kMaxBlockBytes packed bytes)
//   2. locality text        (always; at most kMaxBlockBytes)
//   3. address text         (always; at most kMaxBlockBytes)
//   4. extra-information text (always present in the file; at most
//      kMaxBlockBytes). Holds the extra information (see below) from its
//      start. A sector without extra information still stores a block 4
//      whose text starts with an empty item ("~").
//   5. extra-address text   (present for EVERY sector exactly when bit 0 of
//      the index header's buildflag is set; no 64 KiB limit, only the
//      262,144-byte read limit). A sector without extra-address data stores
//      the placeholder text kNoExtraAddressText ("N~  ").
//
// Every block must have at least one group (3 packed bytes): a zero-length
// block fails to read. Texts are padded with spaces to a multiple of 4
// characters (block_format::kPadChar).
//
// In the SOA file "soa.orv" (optional) each sector has one block at
// SOADataStart + soaOffsets[sectorNo]: SOALowerContext then
// SOAMiddleContext, N values each (no own counts).
//
// ---------------------------------------------------------------------------
// Markers: two-character pairs found by direct test at the cursor or by a
// forward scan; they are not items and never consume pending empty items.
// The item just before a marker must therefore be ended by a plain "~" (no
// empty items owed across a marker). "Skip past X and one" places the cursor
// on the second character after the pair: the writer puts kMarkerFiller ("~")
// there. Lower-case markers live in the postcode text, where stored text is
// upper case and digits; the writer must never produce a lower-case marker
// pair inside the items that a forward scan crosses (array codes of the
// postcode text must use the capital-letter and punctuation codes only, never
// bare lower-case letters).
//
// Postcode text (block 1), in order; N = noOfPostcodes (1..kMaxPostcodes):
//   P1  text item (<= kSectorTextWidth chars): the sector text, the outward
//       code padded with spaces to 4 characters followed by the sector digit
//       ("AB1 2", "EC1A1").
//   P2  number item: noOfAddresses; number item: N.
//   P3  RELATIVE array: postcodesArray (unit numbers 0..399, ascending; equal
//       consecutive entries = several occurrences of one postcode).
//   P4  arrays: streetArray, locArray, wardArray, nhsArray.
//   P5  array: length in characters of each postcode occurrence's address
//       slice in block 3 (the reader turns them into running offsets).
//   P6  default grid section (N easting/northing item pairs), then "zz" + one.
//   P7  arrays: constituencyArray, tvRegionArray.
//   P8  only when the index header's censusTableSize != 0: "zz" + one, then
//       array censusCodesArray. (Found by forward scan.)
//   --- optional sections, each tested AT the cursor, in this order; a later
//       one can only be present when all earlier ones are:
//   P9  "zz" (NO filler: the array starts right after the pair): arrays
//       occupancyArray, addressTypeArray (codes 0..9).
//   P10 "zz" [+ optional "~"]: array PCTArray.
//   P11 "zz" [+ optional "~"]: arrays EERArray, UrbanRuralArray, LEAArray.
//   P12 "zz" [+ optional "~"]: default coordinate section (N latitude/
//       longitude item pairs).
//   P13 "zz" found by forward scan: the tail marker. Nothing follows when it is
//       absent. Because P9..P12 are tested at the cursor, a writer that emits
//       the tail must emit P9..P12 before it (otherwise the tail's "zz" would
//       be read as P9).
//   P14 tail, right after P13's "zz":
//       "~", then (when the next character is not a space / end of text)
//       array lauaArray; then:
//     a. "gg" [+ optional "~"] at the cursor: alternate grid section, then
//        "ll" + one, then alternate coordinate section;
//     b. "ee" + one (scan); if the next character is not a space / end:
//        array grid6thDigit (0..99: tens = easting digit, units = northing);
//     c. "gg" + one (scan); if not space / end: arrays WardCodeArray,
//        PCTCodeArray, ConstituencyCodeArray, EERCodeArray,
//        AuthorityCodeArray;
//     d. "oo" + one (scan); if not space / end: array DataNov2012;
//     e. "kk" + one (scan); if not space / end: array of the length in
//        characters of each postcode occurrence's slice in block 5, then
//        "yy" + one.
//     b..e are read only when a. is present, and each only when the one
//     before it carried data: a writer that wants any of b..e writes the
//     alternate sections of a. (a copy of the default set when the data has
//     no alternate set). A space (the block's padding) ends the tail.
//
// Locality text (block 2), from its start; L = count of DepLocContext:
//   L1  DepLocContext (own count L), DblDepLocContext, TownContext,
//       CountyContext, CountyAbbrContext, STDCodeContext, MailsortContext
//       (L values each).
//   L2  WardContext (own count), StreetContext (own count), DepStreetContext
//       (own count), NHSNameContext (own count K), NHSRegionContext (K).
//   L3  array dPtsArray (delivery points per occurrence; 0 = large user).
//   L4  ConstituencyContext (own count), TVRegionContext (own count).
//   L5  optional "ZZ" at the cursor: TradCountyContext, AdminCountyContext
//       (L values each).
//   L6  extra-information position: "ZZ" = the extra information follows
//       inline after the pair; "EE" = it is in block 4; anything else = none.
//       Inline extra information is only seen by full requests (a basic
//       location request always decodes block 4 from its start), so the
//       writer always puts the extra information in block 4, and here
//       either writes "EE" or repeats the same text inline after "ZZ"; it
//       must write L5 when it writes "ZZ" here, or the pair is read as L5.
//       With no extra information, nothing follows L5 (block 4 then holds
//       just an empty alias-locality item).
//
// Extra information (block 4 from its start, or inline after L6's "ZZ"):
//   X1  text item (<= kAliasLocalitiesWidth chars): alias localities,
//       separated by commas (at most kMaxAliasLocalities; empty = none).
//   --- optional, each tested AT the cursor in this order (a later "ZZ"
//       section needs all earlier "ZZ" ones, which may hold zero values; the
//       "DD" section may follow any of them); own counts throughout:
//   X2  "ZZ": CensusCodeContext.
//   X3  "ZZ": PCTContext.
//   X4  "ZZ": EERContext, UrbanRuralContext, LEAContext.
//   X5  "ZZ": LauaContext (its presence switches the built-in laua table off).
//   X6  "ZZ": WardCodeContext, PCTCodeContext, ConstituencyCodeContext,
//       EERCodeContext, AuthorityCodeContext.
//   X7  "DD": DataNov2012Context.
//
// Address text (block 3): the concatenation of one slice per postcode
// occurrence, in postcode order; slice i has the length given by P5.
//   Ordinary occurrence (n = its delivery points, 1..kMaxAddresses):
//   A1  RELATIVE array: mail-code numbers (0..179, see kMailcodeLetters).
//   A2  RELATIVE array: building numbers (0 = none).
//   A3  array: households (0 = not given).
//   A4  BuildingContext, OrgContext, SubBuildingContext, DepContext
//       (n values each).
//   then, in the block-5 slice when the sector has extra-address data,
//   otherwise continuing in the block-3 slice:
//   A5  JustBuiltContext, AliasOrgContext, AliasDeptContext,
//       AliasPropertyContext (n values each; alias lists: "|"-separated
//       entries, one leading space dropped).
//   A6  array: census code numbers (line numbers of the census table; 0 =
//       none; kept to 8 bits).
//   Large user (delivery points 0; exactly one address):
//   U1  one character, skipped (the writer puts kLargeUserLead).
//   U2  optional PO box: decimal digits optionally followed by ")", or "("
//       box text ")". Nothing when there is no PO box.
//   U3  items: organisation (<= 60), department (<= 60), building number
//       (number item), building (<= 60), sub-building (<= 60).
//   then in the block-5 slice when the sector has extra-address data,
//   otherwise continuing:
//   U4  item: just-built date (<= 10).
//   U5  optional kLargeUserAliasMark "e" at the cursor, then three items
//       (<= 10,240 each): organisation, department, property alias lists.
//   U6  number item: census code number.
//
// Extra-address text (block 5): one slice per postcode occurrence in postcode
// order, lengths from P14e, or the placeholder kNoExtraAddressText.
// ---------------------------------------------------------------------------
#ifndef QEN_DECODE_SECTOR_FORMAT_H_
#define QEN_DECODE_SECTOR_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qen::sector_format {

// Number of blocks of a sector in the main data file, in reading order.
enum class SectorBlock : int {
  kPostcodeText = 1,      // block 1
  kLocalityText = 2,      // block 2
  kAddressText = 3,       // block 3
  kExtraInfoText = 4,     // block 4
  kExtraAddressText = 5,  // block 5 (only when kBuildFlagExtraAddress)
};

// Bit of the index header's buildflag byte: every sector carries block 5.
inline constexpr std::uint8_t kBuildFlagExtraAddress = 0x01;

// Text that starts block 5 when the sector has no extra-address data.
inline constexpr std::string_view kNoExtraAddressText = "N~  ";

// ---- Limits ---------------------------------------------------------------
inline constexpr int kMaxPostcodes = 400;                   // postcode occurrences per sector
inline constexpr int kMaxUnitNumber = 399;                  // unit numbers 0..399
inline constexpr int kMaxAddresses = 200;                   // addresses of one occurrence
inline constexpr int kMaxDeliveryPoints = 255;              // dPtsArray entries are 8-bit
inline constexpr std::size_t kSectorTextWidth = 7;          // P1
inline constexpr std::size_t kAliasLocalitiesWidth = 2048;  // X1
inline constexpr int kMaxAliasLocalities = 256;             // X1
inline constexpr std::size_t kAliasLocalityWidth = 35;      // one alias locality returned
inline constexpr std::size_t kAliasListWidth = 10240;       // U5 items, alias contexts

// Large-user field widths (U3, U4).
inline constexpr std::size_t kLargeUserOrgWidth = 60;
inline constexpr std::size_t kLargeUserDeptWidth = 60;
inline constexpr std::size_t kLargeUserBuildingWidth = 60;
inline constexpr std::size_t kLargeUserSubBuildingWidth = 60;
inline constexpr std::size_t kJustBuiltWidth = 10;
inline constexpr std::size_t kPOBoxWidth = 6;
inline constexpr std::size_t kNumberFieldWidth = 4;  // Number / Households in records

// Width of the item area of a number item and of an array item (decoder side).
inline constexpr std::size_t kNumberItemWidth = 20;

// ---- Markers --------------------------------------------------------------
// Postcode text (block 1), lower case.
inline constexpr std::string_view kMarkZz = "zz";  // P6, P8..P13
inline constexpr std::string_view kMarkGg = "gg";  // P14a, P14c
inline constexpr std::string_view kMarkLl = "ll";  // P14a (alternate coordinates)
inline constexpr std::string_view kMarkEe = "ee";  // P14b (sixth digits)
inline constexpr std::string_view kMarkOo = "oo";  // P14d (DataNov2012)
inline constexpr std::string_view kMarkKk = "kk";  // P14e (extra-address lengths)
inline constexpr std::string_view kMarkYy = "yy";  // P14e (end)
// Locality text and extra information, upper case.
inline constexpr std::string_view kMarkZZ = "ZZ";  // L5, L6 inline, X2..X6
inline constexpr std::string_view kMarkEE = "EE";  // L6: extra information in block 4
inline constexpr std::string_view kMarkDD = "DD";  // X7
// Character after the markers that are "skipped past and one" (and the
// optional "~" after the P10..P12 / P14a markers).
inline constexpr char kMarkerFiller = '~';
// Character that starts the P14 tail right after the tail marker.
inline constexpr char kTailLead = '~';
// A space (or the end of the text) where a tail array would start: no data.
inline constexpr char kTailEnd = ' ';

// ---- Address slices -------------------------------------------------------
inline constexpr char kLargeUserLead = 'L';           // U1 (any character; skipped)
inline constexpr char kPOBoxOpen = '(';               // U2 text form
inline constexpr char kPOBoxClose = ')';              // U2 both forms
inline constexpr char kLargeUserAliasMark = 'e';      // U5
inline constexpr char kAliasLocalitySeparator = ',';  // X1
inline constexpr char kAliasEntrySeparator = '|';     // A5 / U5 alias lists

// Mail codes: number i (0..179) is the digit '1' + i / 20 followed by
// kMailcodeLetters[i % 20].
inline constexpr std::string_view kMailcodeLetters = "ABDEFGHJLNPQRSTUWXYZ";
inline constexpr int kMailcodesPerDigit = 20;
inline constexpr int kMaxMailcodeNumber = 179;  // "9Z"
inline constexpr std::string_view kLargeUserMailcode = "1A";

// Length of the short location record's data (a basic location request).
inline constexpr int kBasicLocationDataLength = 283;
// An address record whose data is longer than this reaches its Udprn field.
inline constexpr int kAddressDataLengthBeforeUdprn = 256;

// ---- Address counts for UDPRN positions ----------------------------------
// The UDPRN array of a sector holds one entry per address in sector order:
// each postcode occurrence counts its delivery points, a large user counts 1.
constexpr int AddressesCounted(int delivery_points) { return delivery_points == 0 ? 1 : delivery_points; }

static_assert(kMailcodeLetters.size() == kMailcodesPerDigit);
static_assert(kMaxMailcodeNumber == 9 * kMailcodesPerDigit - 1);
static_assert(kNoExtraAddressText.size() == 4);

}  // namespace qen::sector_format

#endif  // QEN_DECODE_SECTOR_FORMAT_H_
