// Fuzzy comparison of names: comparison strings, abbreviation expansion and
// the field matcher built on them.
//
// The result filter decides whether a word the user typed names a field of an
// address that may be written differently ("ST" and "SAINT" or "STREET", "RD"
// and "ROAD", "FLAT" and "APARTMENT", Roman and Arabic numerals, with or
// without "THE", "LIMITED", punctuation, doubled letters or a plural S):
//
//   MakeCompareStr  an aggressive key: abbreviations folded to one short form,
//                   noise dropped, only letters and digits kept. Two texts
//                   with equal keys are taken to be the same name.
//   MakeAbbrStr     the text with abbreviations expanded to whole words,
//                   still readable and word-separated.
//   matchField      the comparison of two free texts (a filter text and one
//                   address field) built on both.
//
// Both sides of a comparison always go through the same transformation, so the
// replacement tables define classes of equivalent texts, not display forms.
// Texts are single-byte; every function reads at most kMaxCompareText
// characters of its input (the rest is ignored) and works in fixed buffers.
#ifndef QEN_FORMATTING_COMPARE_STRINGS_H_
#define QEN_FORMATTING_COMPARE_STRINGS_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "formatting/fixed_text.h"

namespace qen {

// Longest text handled; longer input is cut, and rewrites that would grow a
// text beyond it are cut as well.
inline constexpr std::size_t kMaxCompareText = 255;
using CompareText = FixedText<kMaxCompareText>;

// Where an abbreviation is replaced.
enum : int {
  EXP_START = 0,  // only at the beginning of the text
  EXP_END = 1,    // only at the end
  EXP_ANY = 2,    // at the beginning, at the end and anywhere in between
};

// Match levels of matchField. Only SAFE_MATCH is used; ADVANCED_MATCH is
// accepted and compares exactly as SAFE_MATCH.
enum : int {
  SAFE_MATCH = 0,
  ADVANCED_MATCH = 1,
};

// Results of matchField other than 0 (no match).
inline constexpr int kFieldMatch = 1;
inline constexpr int kFieldPartialMatch = -3;  // one text is the other plus a short tail

// ---- Replacement primitives --------------------------------------------------

// Replaces the abbreviation abbrSrc by exp in str where abbrSrc stands as a
// whole word (bounded by the text ends, spaces, or a following dot, which is
// taken with it), in the positions pos allows. Comparison ignores letter case;
// every replacement is followed by trimming spaces at both ends. Returns 1
// when anything was replaced, else 0. An empty abbrSrc replaces nothing.
//   ("ST", "STREET", EXP_ANY):  ST JOHNS ST -> STREET JOHNS STREET,
//                               HIGH ST. -> HIGH STREET, FIRST AVENUE stays
//   ("RD", "ROAD", EXP_END):    MILL RD. -> MILL ROAD, RD END stays
int expAbbr(CompareText& str, std::string_view abbrSrc, std::string_view exp, int pos) noexcept;
// The same on a terminated string in a buffer of strSize bytes (read up to its
// NUL within the buffer, at most kMaxCompareText characters; the result is cut
// to fit the buffer and terminated).
int expAbbr(char* str, std::size_t strSize, std::string_view abbrSrc, std::string_view exp, int pos) noexcept;

// As expAbbr, without word boundaries: abbrSrc matches any character sequence
// (so "THE" at EXP_START removes the first three letters of THEATRE as well as
// of THE GREEN). An empty str or abbrSrc returns 0.
int expAbbr2(CompareText& str, std::string_view abbrSrc, std::string_view exp, int pos) noexcept;
int expAbbr2(char* str, std::size_t strSize, std::string_view abbrSrc, std::string_view exp,
             int pos) noexcept;

// ---- Words -------------------------------------------------------------------

// One word of at most kWordTypeSize - 1 characters, terminated.
inline constexpr std::size_t kWordTypeSize = 512;
struct WordType {
  char text[kWordTypeSize];
  std::string_view view() const noexcept;
};

// Splits str at single spaces into words (consecutive spaces give empty
// words). When a space is met while the last of words.size() entries is being
// filled, the rest of the text is dropped. Returns the number of words
// started (at least 1 for any text, 0 only when words is empty).
//   "A  B" -> A, "", B;   with room for 2: "X Y Z" -> X, Y
int SplitWords(std::string_view str, std::span<WordType> words) noexcept;

// ---- Builders ----------------------------------------------------------------

// The comparison key of src (upper case, letters and digits only):
//   ST MARYS CHURCH, SAINT MARY'S CHURCH -> STMARYCHURCH
//   FLAT 2, APARTMENT 2 -> APT2;   ACME LIMITED, ACME LTD, ACME PLC -> ACM
CompareText MakeCompareText(std::string_view src) noexcept;
// The same into a terminated destination of destSize bytes (cut to fit).
void MakeCompareStr(std::string_view src, char* dest, std::size_t destSize) noexcept;
template <std::size_t N>
void MakeCompareStr(std::string_view src, char (&dest)[N]) noexcept {
  MakeCompareStr(src, dest, N);
}
std::string MakeCompareStr(std::string_view src);

// The abbreviation string of src (upper case, abbreviations expanded):
//   IND. EST. -> INDUSTRIAL ESTATE;   N. HIGH ST -> NORTH HIGH STREET;
//   'THE OLD MILL' -> OLD MILL
CompareText MakeAbbrText(std::string_view src) noexcept;
void MakeAbbrStr(std::string_view src, char* dest, std::size_t destSize) noexcept;
template <std::size_t N>
void MakeAbbrStr(std::string_view src, char (&dest)[N]) noexcept {
  MakeAbbrStr(src, dest, N);
}
std::string MakeAbbrStr(std::string_view src);

// Removes the trade suffixes LTD, LTD., PLC, PLC., " CO" plus one character
// and " CO" from the end, each when the text is long enough. The last step of
// both builders.
void CutTradeSuffixes(CompareText& text) noexcept;

// ---- Small tests -------------------------------------------------------------

// 1 when str is not empty and consists of digits only, else 0.
int isNumeric(std::string_view str) noexcept;

// 1 when strp (letter case ignored, one trailing dot allowed) is nothing but a
// thoroughfare-type word such as RD, ROAD, STREET or CRESCENT, else 0.
// ST and ROAD END give 0.
int isStreetEndingOnly(std::string_view strp) noexcept;

// ---- Field matching ----------------------------------------------------------

// Compares two free texts (neither is changed): 1 when they name the same
// thing, -3 when one is the other plus a short tail at a word boundary (a
// partial match), 0 otherwise. Letter case, surrounding spaces, abbreviations,
// punctuation, plurals, A/E spelling variants, number ranges and bracketed
// additions are tolerated; house numbers at the start and end of the texts
// must be written identically. Texts of one or two characters match only
// when equal. Callers treat any non-zero result as a match.
//   FLAT 2 / FLAT 12 -> 0;  12 HIGH ST / 12A HIGH ST -> 0;  ACME / ACME LTD -> 1
// matchType, needAdvanced and orgMatch are kept for the callers that pass
// them: every level compares as SAFE_MATCH, *needAdvanced (when given) is set
// to 0, and orgMatch has no effect.
int matchField(std::string_view str1ss, std::string_view str2ss, int matchType = SAFE_MATCH,
               int* needAdvanced = nullptr, bool orgMatch = false) noexcept;

// Integer value of the leading digits of s (0 when there are none). Very long
// digit runs saturate instead of overflowing.
long long LeadingValue(std::string_view s) noexcept;

}  // namespace qen

#endif  // QEN_FORMATTING_COMPARE_STRINGS_H_
