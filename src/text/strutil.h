// String helpers shared by every part of the engine.
//
// The engine keeps text in two shapes: fixed-width, space-padded record fields
// (no terminator) and zero-terminated work strings. The helpers below edit a
// zero-terminated work string in place and return it; a null argument is
// returned as it came. The std::string overloads do the same on a string and
// return it.
//
// Text is single-byte: only A-Z and a-z are letters, only 0-9 are digits, and
// bytes of 128 and above are neither. Case changes touch ASCII letters only.
#ifndef QEN_TEXT_STRUTIL_H_
#define QEN_TEXT_STRUTIL_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace qen {

// Character classes (locale independent, safe for any byte value).
constexpr bool IsLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool IsUpperLetter(char c) noexcept { return c >= 'A' && c <= 'Z'; }
constexpr bool IsLowerLetter(char c) noexcept { return c >= 'a' && c <= 'z'; }
constexpr char UpperChar(char c) noexcept { return IsLowerLetter(c) ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char LowerChar(char c) noexcept { return IsUpperLetter(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// ---- Zero-terminated work strings, edited in place -------------------------

// Remove trailing / leading / both kinds of space characters (' ' only; tabs
// and other white space stay). A string of spaces becomes empty.
char* RTrim(char* s) noexcept;
char* LTrim(char* s) noexcept;
char* Trim(char* s) noexcept;

// Turns s into an sz-character field: from the first NUL within the first sz
// characters up to position sz-1 every character becomes a space. No
// terminator is written; a string that already fills sz characters is left as
// it is. s must have room for sz characters.
char* Pad(char* s, std::size_t sz) noexcept;

// Upper-cases every ASCII letter; other bytes stay.
char* ToUpper(char* s) noexcept;

// Deletes every space character.
char* RemoveSpaces(char* s) noexcept;

// Replaces every character that is neither letter nor digit by a space; the
// length is unchanged.
char* RemovePunctuation(char* s) noexcept;

// Normalises text for index and field comparison: letters upper-cased, digits
// kept, a run of spaces reduced to its first space, everything else dropped
// (without ending a run of spaces, so "A - B" gives "A B"). Leading and
// trailing single spaces are kept.
char* CleanupAll(char* s) noexcept;

// ---- House numbers ----------------------------------------------------------

enum houseNumberType : int {
  noHouseNumber = 0,
  houseNumberIsDigit = 1,
  houseNumberIsAlpha = 2,
  houseNumberIsRange = 3,
};

// Longest text GetLeadingNumber and Capitalise work on; longer input is cut.
inline constexpr std::size_t kMaxWorkText = 255;

// Splits a leading house number off a building text.
//   12 HIGH ST  -> num "12",      rest "HIGH ST", houseNumberIsDigit
//   12A HIGH ST -> num "12A",     rest "HIGH ST", houseNumberIsAlpha
//   12-14 HIGH  -> num "12-14",   rest "HIGH",    houseNumberIsRange
//   7AB HOUSE   -> num "7",       rest "AB HOUSE", houseNumberIsAlpha
//   HIGH ST     -> num "",        rest "HIGH ST", noHouseNumber
// Returns num, or nullptr when the text starts with an ordinal (1ST, 22ND,
// 3RD, 14TH): num is then empty and rest is not written. str is read as at
// most kMaxWorkText characters. num and rest receive at most numSize-1 and
// restSize-1 characters and are always terminated (when their size is not 0);
// rest may be the same buffer as str. numType may be null.
char* GetLeadingNumber(char* num, std::size_t numSize, char* rest, std::size_t restSize, const char* str,
                       houseNumberType* numType) noexcept;

template <std::size_t N, std::size_t M>
char* GetLeadingNumber(char (&num)[N], char (&rest)[M], const char* str, houseNumberType* numType) noexcept {
  return GetLeadingNumber(num, N, rest, M, str, numType);
}

struct LeadingNumber {
  std::string num;
  std::string rest;
  houseNumberType type = noHouseNumber;
  bool ordinal = false;  // the text starts with an ordinal; num empty, rest = the text
};
LeadingNumber GetLeadingNumber(std::string_view str);

// ---- Display case -----------------------------------------------------------

// Rewrites the first size characters of s (at most kMaxWorkText; the rest of a
// longer field is left as it is) in display case:
//   CHURCH OF ENGLAND -> Church of England, MCDONALD -> McDonald,
//   STOCKTON-ON-TEES -> Stockton-on-Tees, ST JOHN'S -> St John's,
//   PO BOX 12 -> PO Box 12, ACME (UK) PLC -> Acme (UK) PLC, FLAT 2A -> Flat 2a.
// Stops at a NUL inside the field and NUL-fills the rest of the size
// characters after it; space padding is kept. s must have room for size
// characters (it need not be terminated).
char* Capitalise(char* s, std::size_t size) noexcept;

// The fix-up table applied at the end of Capitalise (PO Box, BFPO, UK, PLC,
// roman numerals, TV ...). Edits the zero-terminated temp in place; it never
// changes the length.
void adjustForSpecials(char* temp) noexcept;

// ---- std::string overloads --------------------------------------------------

std::string& RTrim(std::string& s);
std::string& LTrim(std::string& s);
std::string& Trim(std::string& s);
std::string_view TrimView(std::string_view s) noexcept;   // both ends
std::string_view RTrimView(std::string_view s) noexcept;  // trailing spaces
std::string& ToUpper(std::string& s);
std::string& RemoveSpaces(std::string& s);
std::string& RemovePunctuation(std::string& s);
std::string& CleanupAll(std::string& s);
// Capitalises the first min(size(), kMaxWorkText) characters; stops at an
// embedded NUL like the buffer form (the string keeps its length).
std::string& Capitalise(std::string& s);
// A copy of s cut or space-padded to exactly sz characters.
std::string PadCopy(std::string_view s, std::size_t sz);

// ---- Bounded copies ---------------------------------------------------------

// Copies at most dstSize-1 characters of src (up to its first NUL) into dst and
// terminates it. Returns the number of characters copied. Nothing is written
// when dstSize is 0.
std::size_t CopyText(char* dst, std::size_t dstSize, std::string_view src) noexcept;
template <std::size_t N>
std::size_t CopyText(char (&dst)[N], std::string_view src) noexcept {
  return CopyText(dst, N, src);
}

// Length of s up to its first NUL, looking at no more than max characters.
std::size_t BoundedLength(const char* s, std::size_t max) noexcept;

}  // namespace qen

#endif  // QEN_TEXT_STRUTIL_H_
