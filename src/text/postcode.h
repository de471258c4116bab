// UK postcode text forms and the conversions between them.
//
// A postcode is an outward code (area of one or two letters, district of one
// or two digits, optionally one more letter) and an inward code (sector digit
// and two unit letters). The forms used by the engine:
//   normalised   "AB1 2CD ", "A1 2BC  ", "AB12 3CD", "EC1A 1BB" (8 characters,
//                outward only: "AB1     ")
//   expanded     "AB01 2CD", "A 01 2BC", "EC01A1BB" (expandedPostcode)
//   sector code  "AB01 2", "EC01A1"  (expanded outward code + sector digit)
//   outward field "A1  ", "AB1 ", "AB12", "EC1A"
//   unit number  0..399 = 20 * index(first unit letter) + index(second)
//
// All functions work on caller-supplied buffers, keep no state, allocate
// nothing (except the std::string overloads) and never read or write past the
// room documented for each argument.
#ifndef QEN_TEXT_POSTCODE_H_
#define QEN_TEXT_POSTCODE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qen {

// The 20 unit letters, in order; also the mailcode letters.
inline constexpr std::string_view kUnitLetters = "ABDEFGHJLNPQRSTUWXYZ";
// Accepted outward shapes (A letter, N digit) between '#'.
inline constexpr std::string_view kOutwardShapes = "#AN#ANN#AAN#AANN#ANA#AANA#";
inline constexpr int kUnitsPerSector = 400;

// Buffer room the callers provide.
inline constexpr std::size_t kPostcodeLen = 8;          // normalised postcode field
inline constexpr std::size_t kOutFieldSize = 6;         // CheckPostcode oc
inline constexpr std::size_t kInCodeSize = 4;           // CheckPostcode ic
inline constexpr std::size_t kExpandedOutcodeSize = 6;  // ExpandOutcode s
inline constexpr std::size_t kSectorCodeSize = 8;       // GetSectorCode sector
inline constexpr std::size_t kSectorCodeLen = 6;
inline constexpr std::size_t kRangeBufSize = 12;  // makeValidPostcode / GetPostcodeRange

// Index of a unit letter in kUnitLetters, or -1.
constexpr int UnitLetterIndex(char c) noexcept {
  for (std::size_t i = 0; i < kUnitLetters.size(); ++i)
    if (kUnitLetters[i] == c) return static_cast<int>(i);
  return -1;
}

// Expanded postcode: fixed positions, 9 bytes.
struct expandedPostcode {
  char Area[2];          // area letters; a one-letter area is followed by a space
  char District[3];      // two-digit district (leading 0), then letter or space
  char Sector[1];        // sector digit
  char UnitPostcode[2];  // unit letters
  char null;             // NUL
};
static_assert(sizeof(expandedPostcode) == 9);

// Validates and normalises a postcode or outward code.
// in: read as at most 8 characters (need not be terminated when it has 8); on
//     success overwritten with the normalised 8-character form, no terminator
//     written (in must have room for 8 characters).
// oc: receives the outward part, padded to 4 when it has 2 or 3 characters
//     (room for kOutFieldSize bytes); ic: the inward code or "" (room for
//     kInCodeSize bytes). Either may be null. Both are written whether or not
//     the text is valid, except for texts of fewer than 2 characters, which
//     leave in, oc and ic untouched.
// Returns 1 when valid, 0 otherwise.
int CheckPostcode(char* in, char* oc, char* ic) noexcept;

// Status of a possibly partial postcode (read as at most 8 characters):
// 0 full postcode, 3 outward code alone, 1 lacks its last unit letter,
// 2 outward code and sector digit only, -1 none of these.
int isPartialPostcode(const char* postcode) noexcept;

// Completes a partial postcode for one end of a range. pc (room for
// kRangeBufSize bytes) receives the completed copy of the first 8 characters
// of postcode, trailing spaces trimmed; aOrZ is the fill letter ('A' low end,
// 'Z' high end). An outward code alone gets "0AA" / "9ZZ" (no space).
// Returns the isPartialPostcode status.
int makeValidPostcode(char* pc, const char* postcode, char aOrZ) noexcept;

// Turns one or two typed (possibly partial) postcodes into the low and high
// end of a range, in place. Both buffers have room for kRangeBufSize bytes and
// are read as at most 8 characters. Returns (1 if the first is usable) + (2 if
// the second is usable):
//   AB1, ""     -> AB10AA, AB19ZZ, 1     AB1 2CD, "" -> AB1 2CD, "", 1
//   "", AB1 2   -> AB1 2AA, AB1 2ZZ, 2   neither     -> "", "", 0
int GetPostcodeRange(char* postcode1, char* postcode2) noexcept;

// Expands a postcode in normalised or unspaced form (read as at most 8
// characters). p is filled with 8 characters and its NUL; fewer than 3
// characters give all spaces.
void ExpandPostcode(const char* s, expandedPostcode* p) noexcept;

// Contracts a 7- or 8-character expanded postcode (or outward field + inward
// code, e.g. "A1  2BC") into the normalised form: dest is an 8-character field
// (room for 8), NUL-padded when shorter, unterminated when exactly 8. Fewer
// than 7 characters (after trailing spaces are cut) give an empty dest. dest
// and source may be the same buffer. source is read as at most 8 characters.
void ContractPostcode(char* dest, const char* source) noexcept;

// Rewrites an outward code (2-4 characters, optionally space padded; read as
// at most 5 characters) in place into the 5-character expanded outward code:
// AB1 -> "AB01 ", A1 -> "A 01 ", EC1A -> "EC01A", AB12 -> "AB12 ". A code
// already expanded comes back unchanged. s has room for kExpandedOutcodeSize
// bytes. Returns s.
char* ExpandOutcode(char* s) noexcept;

// Builds the sector code (expanded outward code + first character of incode)
// from an outward code in any of the forms above (read as at most 5
// characters). sector has room for kSectorCodeSize bytes and is terminated.
void GetSectorCode(char* sector, const char* outcode, const char* incode) noexcept;

// Unit number of an inward code ("2AA" -> 0, "2ZZ" -> 399): positions 1 and 2
// are the unit letters (position 0 is not looked at). -1 when either is not a
// unit letter or the text is shorter than 3 characters.
int GetUnitInt(const char* incode) noexcept;

// Writes the unit letters of unit number uInt into positions 1 and 2 of incode
// (room for 3 characters); the other positions are left as they are.
// Returns false and writes nothing when uInt is outside 0..399.
bool GetUnitFromInt(char* incode, int uInt) noexcept;

// Writes the two mailcode characters of number i (0..255) into m[0], m[1]
// (no terminator): '1' + i/20, then kUnitLetters[i % 20]; 0 -> "1A",
// 21 -> "2B". A number outside 0..255 writes two spaces.
void mailcodeFromInt(char* m, int i) noexcept;

// ---- std::string conveniences ------------------------------------------------

struct PostcodeParts {
  std::string normalised;  // 8 characters
  std::string outward;     // the outward field (padded to 4 for 2-3 characters)
  std::string inward;      // 3 characters or empty
};
// The parts of a valid postcode or outward code, or nullopt.
std::optional<PostcodeParts> CheckPostcode(std::string_view text);
// The 8-character expanded form.
std::string ExpandPostcode(std::string_view s);
// The contracted form up to its first NUL (no NUL padding; "" when too short).
std::string ContractPostcode(std::string_view source);
std::string ExpandOutcode(std::string_view outcode);
std::string GetSectorCode(std::string_view outcode, std::string_view incode);
int GetUnitInt(std::string_view incode) noexcept;
std::string mailcodeFromInt(int i);

}  // namespace qen

#endif  // QEN_TEXT_POSTCODE_H_
