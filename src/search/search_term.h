// A search term as the search set-up fills it and the index lookup reads it,
// and the results of the set-up and lookup steps.
#ifndef QEN_SEARCH_SEARCH_TERM_H_
#define QEN_SEARCH_SEARCH_TERM_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "search/metaphone.h"

namespace qen {

// Results of the search set-up and lookup steps.
enum matchType : int { MATCH = 0, NOMATCH = 1, HOUSENUMBER = 2, BLANK = 3 };

// Search term. Filled by the search set-up; the lookup fills the index and
// data ranges and typesGot. Text fields are zero-terminated.
inline constexpr std::size_t kTermTextChars = 64;
inline constexpr std::size_t kTermNoiseChars = 32;
inline constexpr std::size_t kHouseNumberTextChars = 32;
inline constexpr std::uint32_t kTypesGotDeleted = 0xFFFFFFFF;  // typesGot of a merged-away term

struct searchContext {
  MetaphoneKeySet metaphone{};                // 8 slots of 9; the first empty slot ends the set
  std::int8_t instring = 0;                   // 0 prefix search; 1-4 substring search kinds
  std::int8_t nonblank = 0;                   // 1: the field need only be non-blank
  std::int8_t metaphoneOnly = 0;              // 1: match by sound alone
  std::array<char, kTermTextChars> text{};    // cleaned term text, upper case
  std::array<char, kTermNoiseChars> noise{};  // building words set aside by the clean-up
  std::int16_t fieldNo = 0;
  std::uint32_t typesWanted = 0;  // bits of recType
  bool exact = false;
  bool bfpo = false;
  std::int32_t indexStart = 0;  // offset in region i of the first entry to scan
  std::int32_t indexEnd = 0;    // offset in region i where the scan ends (exclusive)
  std::int32_t dataStart = 0;   // lowest text position of a text beginning with `text`
  std::int32_t dataEnd = 0;     // highest such text position
  std::uint32_t typesGot = 0;   // types found; kTypesGotDeleted: merged away
  std::array<char, kHouseNumberTextChars> houseNumberText{};
  char houseLetter = 0;
  std::int32_t _houseNumber = -1;
  char houseLetter2 = 0;
  std::int32_t _houseNumber2 = -1;
  std::int16_t houseNumberType = 0;
  searchContext* next = nullptr;
  bool last = false;  // last term of its search field
};

}  // namespace qen

#endif  // QEN_SEARCH_SEARCH_TERM_H_
