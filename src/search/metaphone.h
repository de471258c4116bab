// Phonetic keys of search terms and indexed texts: Metaphone in its compact
// letter-class form, with an adjust step that widens the key of a word the
// user may not have finished typing into up to six alternatives.
//
// The search index is built with exactly these keys: every rule here is part
// of the index format.
#ifndef QEN_SEARCH_METAPHONE_H_
#define QEN_SEARCH_METAPHONE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qen {

// The key length the search uses.
inline constexpr int kSearchKeyLength = 8;
// A key set: 8 slots of kSearchKeyLength + 1 bytes (72 bytes).
inline constexpr int kKeySetSlots = 8;
using MetaphoneKeySet = std::array<char, kKeySetSlots*(kSearchKeyLength + 1)>;

// Computes the key of source (NUL-terminated) into dest. dest holds one key of
// maxmetaph + 1 bytes, or, when adjustForIncompleteLookups, a key set of
// 8 x (maxmetaph + 1) bytes. Returns 0, or -1 when source holds no letter (or
// maxmetaph is not a positive length), leaving dest untouched.
int Metaphone(const char* source, char* dest, int16_t maxmetaph, bool adjustForIncompleteLookups);

// The adjust step on a key already in slot 0 of dest; word is the source text
// as given to Metaphone.
void adjustMetaphone(const char* word, char* dest, int16_t maxmetaph);

// Conveniences for C++ callers.
// The key (at most kSearchKeyLength characters); empty when there is no letter.
std::string MetaphoneKey(std::string_view word);
// The non-empty slots of the adjusted key set.
std::array<std::string, kKeySetSlots> MetaphoneKeys(std::string_view word);

}  // namespace qen

#endif  // QEN_SEARCH_METAPHONE_H_
