// Free-text find: one typed line instead of search fields.
//
// The line is split on commas (the double quote quotes a piece) into at most
// 12 pieces, each trimmed, upper-cased and cut to 60 characters. The pieces
// are sorted, in this order, into
//   - a postcode or postcode range: the first piece (or the first two), else
//     the last piece (or the last two), completed with GetPostcodeRange;
//   - prefixed fields "C=", "L=", "O=", "P=", "S=", "T=" (county, dependent
//     locality, organisation, property, street, town; a second L moves the
//     first to the double dependent locality, a second S to the dependent
//     street; the value may stand in double quotes);
//   - a UDPRN (8 characters of digits or spaces) or a dialling code (digits
//     and spaces, "0" first);
//   - free words: every piece left, each searched as every kind of field.
// The search is then set up like a field search and left for the match
// iteration (search/match.h). A single postcode that no longer exists is
// followed through the changes file to its replacement; the old and the new
// postcode are then written into the first 16 characters of the line buffer.
//
// `Find` itself is declared with the search set-up (search/search_setup.h),
// which hands it the lookup line of a search of type 0x4.
#ifndef QEN_SEARCH_FIND_H_
#define QEN_SEARCH_FIND_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "qen/records.h"
#include "text/result.h"

namespace qen {

struct SearchState;

// Characters of the lookup line read.
inline constexpr std::size_t kFindLineChars = 255;
// Pieces of a line used; characters kept of each; room of a piece entry.
inline constexpr std::size_t kFindMaxPieces = 12;
inline constexpr std::size_t kFindPieceChars = 60;
inline constexpr std::size_t kFindPieceRoom = 128;
// Characters of the line buffer rewritten by every find: the old and the new
// postcode of a replaced postcode (8 each), spaces otherwise. The buffer must
// hold at least this many characters.
inline constexpr std::size_t kFindReportChars = 16;

// The piece table of one find. A piece whose first character is NUL is used
// up (or was empty). A UDPRN piece that was found leaves its sector and
// delivery point here.
struct findPieces {
  std::array<std::array<char, kFindPieceRoom>, kFindMaxPieces> Field{};
  int Fields = 0;
  std::int32_t udprnSector = -1;
  std::int32_t udprnDeliveryPoint = -1;

  bool usedUp(int i) const noexcept;
  std::string_view piece(int i) const noexcept;  // "" when i is no piece
  void useUp(int i) noexcept;
};

// Splits a line into the piece table (the first 12 pieces, trimmed,
// upper-cased, cut to 60 characters).
void splitFindLine(std::string_view line, findPieces& pieces);

// True when the piece can be a postcode: at most 8 characters, not beginning
// with "DP", "DX" or "O2" (any case).
bool mayBeAPostcode(std::string_view piece) noexcept;

// Fills PcFrom and PcTo of the search record from the postcode pieces at the
// start or the end of [first, last], and narrows the range past them.
void findPostcodes(PcSearchRec& record, int& first, int& last, findPieces& pieces);

// Copies the prefixed pieces of [first, last] into their fields and uses them
// up.
void getFixedFields(PcSearchRec& record, int first, int last, findPieces& pieces);

// Copies the value after the "=" of piece pieceNo into the record field dest
// (without its quotes) and uses the piece up.
void copyField(std::span<char> dest, int pieceNo, findPieces& pieces);

// Sets the field search up on the record (standard mode). A single postcode
// that has been replaced is searched again under its replacement; the old
// and the new postcode then go to the first 16 characters of `line`, which
// are spaces otherwise. Results as Find.
Answer lookupFixedFields(PcSearchRec& record, char* line, SearchState& dst);

// Looks the unused all-digit pieces of [first, last] up as a UDPRN (8
// characters) or a dialling code. -1 when no piece was one; otherwise the
// number of candidate sectors left: 1 for a UDPRN found (the search then
// counts delivery points up to it), 0 for one the UDPRN index does not hold.
std::int32_t findSTDcode(int first, int last, findPieces& pieces, SearchState& dst);

}  // namespace qen

#endif  // QEN_SEARCH_FIND_H_
