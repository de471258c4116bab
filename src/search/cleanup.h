// Clean-ups of search terms and address fields: a term and an address field
// are compared after the same clean-up for their kind of field, so that they
// may differ in street abbreviations or building noise words.
//
// Each clean-up rewrites its text in place and returns a pointer into it:
// what lies before the pointer is the noise set aside, what follows is the
// text to compare.
#ifndef QEN_SEARCH_CLEANUP_H_
#define QEN_SEARCH_CLEANUP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qen {

// Width of the street clean-up of CleanupStr.
inline constexpr std::size_t kStreetCleanupWidth = 60;

// Street and dependent street: CleanupStreet with width 60. s needs room for
// 61 bytes.
char* CleanupStr(char* s) noexcept;
// Saint prefixes and street abbreviations expanded; the result is cut to sz
// characters and the rest of the sz + 1 bytes of s filled with NUL.
char* CleanupStreet(char* s, std::size_t sz) noexcept;
// Upper case, leading punctuation blanked (with its matching closer), trailing
// punctuation other than ")" dropped, trimmed.
void Cleanup(char* s) noexcept;
// s begins with an opening character (double quote, apostrophe or "("): blanks
// its matching closer further on.
void removeMatchingChar(char* s) noexcept;
// Copies the first word of text (up to a space) into first (room firstSize)
// and the rest, without its leading spaces, into rest (room restSize).
char* GetFirstWord(char* first, std::size_t firstSize, char* rest, std::size_t restSize,
                   const char* text) noexcept;

// Organisation and department: pointer past a leading "THE " and "CITY OF ";
// a trailing " LTD", " PLC" or " LIMITED" is cut.
char* CleanupOrg(char* s) noexcept;

// Building and sub-building: pointer past the building noise (floor and flat
// words, house numbers). s must have room for one more character than its
// text; capacity is the size of the buffer.
char* CleanupBuilding(char* s, std::size_t capacity) noexcept;
// The second reading: the same without dropping spaces after the flat words
// and without dropping FIRST, SECOND, UPPER, ... as words of their own.
char* CleanupBuilding2(char* s, std::size_t capacity) noexcept;

char* skipNumber(char* p) noexcept;
bool checkForLetter(const char* p) noexcept;
// Length of building noise phrase n when p begins with it, else 0.
int signcmp(const char* p, uint32_t sig, int n) noexcept;
uint32_t getSignature(const char* s) noexcept;

// Signature of clean-up functions, as search terms hold them.
using CleanupFunction = char* (*)(char* s, std::size_t capacity);

// Conveniences on std::string, returning the text to compare.
std::string CleanStreet(std::string_view s);
std::string CleanOrg(std::string_view s);
std::string CleanBuilding(std::string_view s, bool second = false);

}  // namespace qen

#endif  // QEN_SEARCH_CLEANUP_H_
