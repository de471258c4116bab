// Field search set-up: criteria to terms, candidate sectors, WhatIs.
#include "search/search_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "qen/qen.h"
#include "runtime/index_file.h"
#include "runtime/record_copy.h"
#include "search/metaphone.h"
#include "search/search_state.h"
#include "text/no_case.h"
#include "text/postcode.h"
#include "text/strutil.h"

namespace qen {

namespace {

// Room of the work buffers a term or field text is prepared in: a criterion
// or field of up to 120 characters, a marker, appended spaces, and what the
// street clean-up needs.
constexpr std::size_t kWorkChars = 256;
// Characters of one text criterion read into a term.
constexpr std::size_t kCriterionChars = 60;
// Applied to each number read, so that a later step such as the times ten of GetDistanceParams (at
// most 999,999,990) still fits 32 bits.
constexpr std::int32_t kMaxNumberValue = 99999999;

// Taken off a term's wanted types by InitSC when the search was started without alias localities.
constexpr std::uint32_t kAliasBit = TypeBit(aliasLocalityType);
constexpr std::uint32_t kHouseNumberFieldTypes = 0x1E;  // building, sub-building, streets

// A fixed-width field's text: up to its first NUL, spaces removed at both ends.
template <std::size_t N>
std::string_view fieldText(const char (&f)[N]) {
  return TrimView(std::string_view(f, BoundedLength(f, N)));
}

// The value of a decimal number at s: leading spaces, an optional sign, the
// digits that follow (none: 0). Clamped to +-kMaxNumberValue.
std::int32_t numberValue(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  // The index moves past the sign in the same step: "-12" sets negative and leaves i at the "1".
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  std::int64_t v = 0;
  // Clamping at every digit keeps v small enough for the next times ten however long the digit run
  // is; once at the limit, v stays there.
  for (; i < s.size() && IsDigit(s[i]); ++i)
    v = std::min<std::int64_t>(v * 10 + (s[i] - '0'), kMaxNumberValue);
  return static_cast<std::int32_t>(negative ? -v : v);
}

// Links a record of searchRecs at the head of the list, so the list runs newest first.
// matchBuilding relies on this: right after InitSC answers MATCH, searchList is the term just
// made.
void pushTerm(clientThread& ct, searchContext& sc) {
  sc.next = ct.searchList;
  ct.searchList = &sc;
}

// Gives back the entry most recently taken from searchRecs (not linked).
void releaseTerm(clientThread& ct) {
  // Lowers the count and nothing else. The next InitSC takes the same record and overwrites it, so
  // a linked term must be unlinked before it is released.
  if (ct.scNo > 0) --ct.scNo;
}

template <std::size_t N>
void copyText(std::array<char, N>& dest, std::string_view text) {
  CopyText(dest.data(), N, text);
}

// Noise set aside by a clean-up: at most what the term holds, trimmed,
// without a trailing comma.
void setNoise(searchContext& sc, std::string_view noise) {
  char buf[kTermNoiseChars] = {};
  CopyText(buf, noise.substr(0, std::min(noise.size(), kTermNoiseChars - 1)));
  Trim(buf);
  std::size_t n = std::strlen(buf);
  while (n > 0 && buf[n - 1] == ',') buf[--n] = '\0';
  // Dropping the comma can bare a space that stood before it, as in "ABC ,", hence the second
  // trim.
  Trim(buf);
  copyText(sc.noise, buf);
}

// Reads the term markers off the text t (zero-terminated, trailing spaces
// removed) into sc; returns the text without them.
char* readMarkers(char* t, searchContext& sc) {
  // The markers are tried in order and exclude one another: a text that starts with "$", "*" or
  // "+" is not tested for a trailing "^", which then stays in the text.
  std::size_t len = std::strlen(t);
  // A lone marker has to be caught before the branches below; they would read "*" as a substring
  // search for an empty text.
  if (std::strcmp(t, "*") == 0 || std::strcmp(t, "+") == 0) {
    sc.nonblank = 1;
    *t = '\0';
    return t;
  }
  if (t[0] == '$') {
    sc.metaphoneOnly = 1;
    ++t;
  } else if (t[0] == '*') {
    ++t;
    --len;
    // "*PARK*" has become "PARK*" with len 5; the closing marker is cut and instring is 2. "*PARK"
    // has no closing marker and gets 4.
    if (len > 0 && t[len - 1] == '*') {
      sc.instring = 2;
      t[--len] = '\0';
    } else {
      sc.instring = 4;
    }
    // Both "*" forms lose their spaces here, whereas the "+" forms keep theirs.
    RemoveSpaces(t);
  } else if (t[0] == '+') {
    ++t;
    --len;
    if (len > 0 && t[len - 1] == '+') {
      sc.instring = 1;
      t[--len] = '\0';
    } else {
      sc.instring = 3;  // the text must end the field: see InitSC
    }
  } else if (len > 0 && t[len - 1] == '^') {
    sc.exact = true;
    t[--len] = '\0';
  }
  return Trim(t);
}

// -1 stands for "no number", because 0 can be read from a text; wideSearchField tests for -1 when
// it merges terms.
void resetHouseNumber(searchContext& sc) {
  sc.houseNumberType = noHouseNumber;
  sc._houseNumber = -1;
  sc._houseNumber2 = -1;
  sc.houseLetter = 0;
  sc.houseLetter2 = 0;
  sc.houseNumberText.fill('\0');
}

// Compares capitals, so the caller has to upper-case the text first. The digits before the pair
// are not looked at.
bool isOrdinalPair(char a, char b) {
  return (a == 'N' && b == 'D') || (a == 'R' && b == 'D') || (a == 'S' && b == 'T') || (a == 'T' && b == 'H');
}

bool isBlankTerm(const searchContext& sc) { return sc.text[0] == '\0'; }

// The terms created since `stop` was the head of the list (the terms of the
// field being worked on), in list order.
template <class F>
void forFieldTerms(clientThread& ct, const searchContext* stop, F&& f) {
  // p->next is read after f has run, so f may mark a term as deleted but must leave the links
  // alone; removeDeletedEntries unlinks the marked terms afterwards. A null stop walks the whole
  // list.
  for (searchContext* p = ct.searchList; p != nullptr && p != stop; p = p->next) f(*p);
}

}  // namespace

// ---- Clean-ups in the form terms hold --------------------------------------

char* CleanupAllFn(char* s, std::size_t capacity) noexcept {
  (void)capacity;
  return CleanupAll(s);
}

char* CleanupStrFn(char* s, std::size_t capacity) noexcept {
  // In place only if the full width and a terminating NUL fit, which is also the size of the
  // buffer used otherwise.
  if (capacity > kStreetCleanupWidth) return CleanupStr(s);
  // The street clean-up writes its whole width: work on a copy of it.
  char buf[kStreetCleanupWidth + 1] = {};
  CopyText(buf, std::string_view(s, BoundedLength(s, capacity)));
  CleanupStr(buf);
  // The result is cut to the caller's capacity on the way back.
  CopyText(s, capacity, buf);
  return s;
}

char* CleanupOrgFn(char* s, std::size_t capacity) noexcept {
  (void)capacity;
  return CleanupOrg(s);
}

char* CleanupBuildingFn(char* s, std::size_t capacity) noexcept { return CleanupBuilding(s, capacity); }
char* CleanupBuilding2Fn(char* s, std::size_t capacity) noexcept { return CleanupBuilding2(s, capacity); }

// ---- Search state -------------------------------------------------------------

bool createSearchState(SearchState& dst) {
  auto* ct = new (std::nothrow) clientThread;
  if (ct == nullptr) return false;
  // The nothrow new covers the object alone; sizing the mask can still throw. The object is then
  // deleted here, since dst.ct takes ownership only at the end and keeps its former value on
  // failure.
  try {
    // No sector is a candidate until GetSectorRange fills the mask.
    ct->sectorMask.assign(dst.indexMaskSize, 0);
  } catch (...) {
    delete ct;
    return false;
  }
  dst.ct.reset(ct);
  return true;
}

void freeSearchList(SearchState& dst) {
  if (!dst.ct) return;
  // The records keep their old contents; InitSC clears each one as it takes it.
  dst.ct->scNo = 0;
  dst.ct->searchList = nullptr;
  dst.ct->lookupFailure = {};
}

void discardSearch(SearchState& dst) {
  freeSearchList(dst);
  if (dst.ct) dst.ct->searchComplete = true;
}

// Changes links only. The records of removed terms still count in scNo until the list is freed.
void removeDeletedEntries(SearchState& dst) {
  if (!dst.ct) return;
  clientThread& ct = *dst.ct;
  // Deleted terms at the head go first, so that the loop below starts from a live term as prev.
  while (ct.searchList != nullptr && ct.searchList->typesGot == kTypesGotDeleted)
    ct.searchList = ct.searchList->next;
  for (searchContext* prev = ct.searchList; prev != nullptr;) {
    searchContext* p = prev->next;
    if (p != nullptr && p->typesGot == kTypesGotDeleted) {
      // A deleted term that ended its group hands the end mark to the term
      // before it when that one belongs to the same group.
      if (p->last && prev->fieldNo == p->fieldNo && !prev->last) prev->last = true;
      prev->next = p->next;
      // prev stays where it is, so several deleted terms in a row are all unlinked.
      continue;
    }
    prev = p;
  }
}

std::int32_t countSearchSectors(SearchState& dst) {
  // Counts the first noOfSectors bits; what the mask holds beyond them is left out.
  if (!dst.ct || dst.fdCurrent == nullptr) return 0;
  return static_cast<std::int32_t>(dst.ct->sectors().count(dst.fdCurrent->noOfSectors));
}

// ---- Terms ------------------------------------------------------------------------

bool getHouseNumber(char* s, std::size_t size, searchContext& sc) {
  resetHouseNumber(sc);
  if (s == nullptr || !IsDigit(s[0])) return false;

  char copy[kWorkChars];
  // Two characters are held back for the space and the NUL appended below.
  const std::size_t n = BoundedLength(s, std::min(size, kWorkChars - 2));
  std::memcpy(copy, s, n);
  copy[n] = '\0';
  sc._houseNumber = numberValue(copy);
  ToUpper(copy);
  // The space acts as an end mark: a number or letter at the very end of the text passes the same
  // tests as one followed by another word, and "12A" alone is accepted like "12A HIGH ST".
  copy[n] = ' ';
  copy[n + 1] = '\0';

  std::size_t i = 0;
  while (IsDigit(copy[i])) ++i;
  sc.houseNumberType = houseNumberIsDigit;
  // A letter counts as part of the number only before a comma or space. "1ST AVENUE" is an ordinal
  // and loses its number again; "12AB" is refused too but keeps 12 in _houseNumber.
  if (IsLetter(copy[i])) {
    const char next = copy[i + 1];
    if (next == ',' || next == ' ') {
      sc.houseLetter = LowerChar(copy[i]);
      sc.houseNumberType = houseNumberIsAlpha;
      ++i;
    } else if (isOrdinalPair(copy[i], next)) {
      resetHouseNumber(sc);
      return false;
    } else {
      sc.houseNumberType = noHouseNumber;  // _houseNumber keeps the leading number
      return false;
    }
  }
  // Keeps the number as written, in capitals, from the start of the copy. It is called a second
  // time after a range so that the text covers both ends.
  const auto setText = [&](std::size_t upTo) {
    copyText(sc.houseNumberText, std::string_view(copy, std::min(upTo, kHouseNumberTextChars - 1)));
  };
  setText(i);
  if (copy[i] == ' ') ++i;

  // A first number with a letter gets here only with a space before the sign: "12A -14" is an
  // alpha range, while in "12A-14" the letter is followed by "-" and the split was refused above.
  if (copy[i] == '/' || copy[i] == '-') {
    sc.houseNumberType = sc.houseNumberType == houseNumberIsDigit
                             ? static_cast<std::int16_t>(houseNumberIsRange)
                             : kHouseNumberIsAlphaRange;
    ++i;
    // Set before any spaces, which numberValue skips by itself: in "12 - 14" it points at " 14"
    // and yields 14.
    const std::size_t numberStart = i;
    // "12 - 14": the second number may stand after spaces.
    std::size_t j = i;
    while (copy[j] == ' ') ++j;
    if (IsDigit(copy[j])) i = j;
    while (IsDigit(copy[i])) ++i;
    if (IsLetter(copy[i])) {
      sc.houseLetter2 = LowerChar(copy[i]);
      ++i;
      if (copy[i] == ',' || copy[i] == ' ') ++i;
    } else {
      sc._houseNumber2 = numberValue(copy + numberStart);
    }
    setText(i);
  }
  // At most a space, a comma and another space are dropped, so "12, HIGH ST" continues with "HIGH
  // ST".
  if (copy[i] == ' ') ++i;
  if (copy[i] == ',') ++i;
  if (copy[i] == ' ') ++i;
  // At least one digit has been taken off, so the rest fits back into s even with the appended
  // space.
  std::memmove(s, copy + i, std::strlen(copy + i) + 1);
  return true;
}

// Takes the next record of searchRecs, fills it and then either links it into the list or gives it
// back. With doGet, a term whose lookup finds nothing stays linked, so a caller that wants to go
// on without it must unlink it, as matchBuilding does.
matchType InitSC(const char* s, std::int16_t fieldNo, std::size_t size, std::uint32_t typesWanted,
                 CleanupFunction cleanup, bool first, bool doGet, SearchState& dst) {
  if (!dst.ct) return NOMATCH;
  clientThread& ct = *dst.ct;
  // A wide search takes at most 40 records, 8 fields by 5 readings, within the 64 there are.
  if (ct.scNo < 0 || static_cast<std::size_t>(ct.scNo) >= kMaxSearchTerms) return NOMATCH;
  searchContext& sc = ct.searchRecs[static_cast<std::size_t>(ct.scNo++)];
  sc = searchContext{};

  char work[kWorkChars] = {};
  // Reads 120 characters at most, whatever size says, which leaves room in work for the clean-ups
  // and appended characters.
  const std::size_t n = s ? BoundedLength(s, std::min(size, kCriterionChars * 2)) : 0;
  if (n > 0) std::memcpy(work, s, n);
  work[n] = '\0';
  RTrim(work);
  if ((typesWanted & kAliasBit) && !dst.ct->searchAliasLocalities) typesWanted &= ~kAliasBit;
  sc._houseNumber = -1;
  sc.typesWanted = typesWanted;
  sc.fieldNo = fieldNo;
  // New terms go to the head of the list, so the first one created for a field is the one that
  // ends its group there.
  sc.last = first;

  // Markers come off first: getHouseNumber looks at the first character and would not see a number
  // behind a "*".
  char* t = readMarkers(work, sc);

  bool hadHouseNumber = false;
  bool skipCleanup = false;
  if (typesWanted & kHouseNumberFieldTypes) {
    // A name that starts with a number of its own; without this case 125 would be split off as a
    // house number. It is upper-cased here because getHouseNumber, which otherwise does that, is
    // not called.
    if (EqualNoCase(t, "125 business park")) {
      ToUpper(t);
      skipCleanup = true;
    } else {
      hadHouseNumber = getHouseNumber(t, std::strlen(t), sc);
    }
  }
  copyText(sc.text, t);

  if (*t != '\0') {
    // For a building such as "12 THE MEWS" the clean-up is passed over and the leading "THE "
    // stays in the text. The plain comparison is enough, as getHouseNumber has already made
    // capitals.
    if ((typesWanted & kBuildingTypes) && hadHouseNumber && std::strncmp(t, "THE ", 4) == 0)
      skipCleanup = true;
    if ((typesWanted & kStreetTypes) && StartsWithNoCase(t, "BFPO ")) {
      const std::string_view number(t + 5);
      // "BFPO 40" sets the flag, "BFPO ROAD" does not. The empty test is needed because all_of is
      // true for an empty text.
      sc.bfpo = !number.empty() && std::all_of(number.begin(), number.end(), IsDigit);
    }
    char* p = t;
    if (!skipCleanup && cleanup != nullptr) {
      // The room passed on is what remains of work behind any marker already skipped.
      p = cleanup(t, kWorkChars - static_cast<std::size_t>(t - work));
      if (p < t || p > t + std::strlen(t)) p = t;  // a clean-up keeps its pointer inside the text
      // A clean-up drops leading text by returning a pointer further on; what lies before that
      // pointer is kept as noise.
      setNoise(sc, std::string_view(t, static_cast<std::size_t>(p - t)));
    }
    if (*p != '\0') {
      if (sc.instring == 0) {
        // The key has to be made before the next two steps, which take out the punctuation and the
        // spaces between words. Substring searches get no phonetic key.
        Metaphone(p, sc.metaphone.data(), kSearchKeyLength, true);
        RemovePunctuation(p);
        RemoveSpaces(p);
      } else if (sc.instring == 3) {
        // Ends-with: the cleaned field is compared with a space after it, so
        // the text gets one after its clean-up (street and building
        // clean-ups would drop one given before).
        const std::size_t len = std::strlen(p);
        // Added only while the space and its NUL still fit the text field of the term.
        if ((len == 0 || p[len - 1] != ' ') && len + 1 < kTermTextChars) {
          p[len] = ' ';
          p[len + 1] = '\0';
        }
      }
      copyText(sc.text, p);
      if (sc.text[0] == '\0') {
        // Nothing but punctuation: no text to search.
        if (sc.noise[0] != '\0') {
          pushTerm(ct, sc);
          return BLANK;
        }
        releaseTerm(ct);
        return BLANK;
      }
      pushTerm(ct, sc);
      // Without doGet, MATCH means just that the term exists; the sector mask is untouched and the
      // caller does the lookup.
      return doGet ? GetSC(sc, true, ct.sectors(), dst) : MATCH;
    }
    // The clean-up used up the whole text, so the raw text stored earlier must not remain.
    sc.text[0] = '\0';
    if (sc.noise[0] != '\0') {
      pushTerm(ct, sc);
      return BLANK;
    }
    releaseTerm(ct);
    return BLANK;
  }

  if (hadHouseNumber) {
    sc.noise[0] = '\0';
    // No wanted types marks a term that is a house number alone; wideSearchField recognises it by
    // this.
    sc.typesWanted = 0;
    pushTerm(ct, sc);
    return HOUSENUMBER;
  }
  if (sc.nonblank) {
    // No lookup will supply the types found, so every wanted type counts as found.
    sc.typesGot = sc.typesWanted;
    pushTerm(ct, sc);
    return MATCH;
  }
  releaseTerm(ct);
  return BLANK;
}

// ---- Buildings --------------------------------------------------------------------

matchType matchBuilding(const char* building, std::size_t size, SearchState& dst) {
  if (!dst.ct) return NOMATCH;
  clientThread& ct = *dst.ct;
  // Created without a lookup, because the sectors must first be collected apart from the search's
  // mask, to be joined with those of the second reading.
  const matchType r = InitSC(building, 8, size, kBuildingTypes, CleanupBuildingFn, true, false, dst);
  if (r != MATCH) return r;
  searchContext& firstTerm = *ct.searchList;
  if (firstTerm.nonblank) return MATCH;  // restricts no sector

  // With false, GetSC gathers the sectors in indexMask and leaves the intersection to the caller,
  // so the mask has to start empty.
  MaskRef(dst.indexMask).clear();
  if (GetSC(firstTerm, false, ct.sectors(), dst) == NOMATCH) {
    // The first reading names no sector: only the second one is searched.
    ct.searchList = firstTerm.next;
    releaseTerm(ct);
    return InitSC(building, 8, size, kBuildingTypes, CleanupBuilding2Fn, true, true, dst);
  }
  return matchBuildingAndMerge(building, size, dst);
}

matchType matchBuildingAndMerge(const char* building, std::size_t size, SearchState& dst) {
  if (!dst.ct) return NOMATCH;
  clientThread& ct = *dst.ct;
  // A copy, since the lookup of the second reading uses the same indexMask.
  const std::vector<std::uint8_t> firstMask = dst.indexMask;
  // first is false: the first reading, further down the list, already ends the group.
  const matchType r = InitSC(building, 8, size, kBuildingTypes, CleanupBuilding2Fn, false, false, dst);
  if (r == HOUSENUMBER || r == BLANK) return r;
  if (r == NOMATCH) {
    // No room for the second reading: the first one's sectors.
    ct.sectors().andWith(firstMask);
    return MATCH;
  }
  MaskRef(dst.indexMask).clear();
  if (GetSC(*ct.searchList, false, ct.sectors(), dst) != NOMATCH) {
    // The readings are alternatives, so their sectors are joined before they narrow the search.
    // First {3, 5} and second {5, 9} let 3, 5 and 9 remain if they were candidates before;
    // intersecting one after the other would leave just 5.
    MaskRef(dst.indexMask).orWith(firstMask);
    ct.sectors().andWith(dst.indexMask);
  } else {
    ct.sectors().andWith(firstMask);
  }
  return MATCH;
}

// ---- Wide search --------------------------------------------------------------------

matchType wideSearchField(const char* value, std::int16_t fieldNo, SearchState& dst) {
  if (!dst.ct) return NOMATCH;
  clientThread& ct = *dst.ct;
  MaskRef indexMask(dst.indexMask);
  indexMask.clear();
  // Terms ahead of this one in the list belong to the current field; the walks below end at it.
  const searchContext* stop = ct.searchList;

  struct Reading {
    std::uint32_t types;
    CleanupFunction cleanup;
  };
  static constexpr Reading kReadings[] = {
      {kOrgTypes, CleanupOrgFn},
      {kBuildingTypes, CleanupBuildingFn},
      {kBuildingTypes, CleanupBuilding2Fn},
      {kStreetTypes, CleanupStrFn},
      {0x7E0, CleanupAllFn},
  };
  bool created = false;
  bool blank = false;
  matchType result = NOMATCH;
  for (const Reading& reading : kReadings) {
    // No lookup yet: readings with equal text are merged first, so that each distinct text is
    // looked up once for all its types.
    const matchType r =
        InitSC(value, fieldNo, kCriterionChars, reading.types, reading.cleanup, !created, false, dst);
    if (r == MATCH || r == HOUSENUMBER) {
      created = true;
      result = r;
    } else if (r == BLANK) {
      blank = true;
    }
  }
  // A value with nothing but blank readings goes on, because a noise term it left behind must open
  // every sector in the last loop.
  if (result == NOMATCH && !blank) return NOMATCH;

  if (result == MATCH) {
    // One term per distinct text: a later reading with the same text adds
    // its types to the earlier term.
    forFieldTerms(ct, stop, [&](searchContext& a) {
      // A term with bfpo set is left out of the merge on either side.
      if (a.typesGot == kTypesGotDeleted || a.bfpo) return;
      for (searchContext* b = a.next; b != nullptr && b != stop; b = b->next) {
        if (b->typesGot == kTypesGotDeleted || b->bfpo) continue;
        if (std::strcmp(a.text.data(), b->text.data()) != 0) continue;
        // The list runs newest first, so a is the more recent reading and b the older one that is
        // dropped. If b carried the end mark of the group, removeDeletedEntries hands it on.
        const bool aHas = a._houseNumber != -1;
        const bool bHas = b->_houseNumber != -1;
        // Two terms with numbers merge only if the numbers are written alike and both want text or
        // both are a number alone.
        if (aHas && bHas &&
            (std::strcmp(a.houseNumberText.data(), b->houseNumberText.data()) != 0 ||
             (a.typesWanted != 0) != (b->typesWanted != 0)))
          continue;
        // The surviving term takes over the number of the dropped one, which would otherwise be
        // lost with it.
        if (!aHas) {
          a.houseNumberText = b->houseNumberText;
          a.houseLetter = b->houseLetter;
          a._houseNumber = b->_houseNumber;
          a.houseLetter2 = b->houseLetter2;
          a._houseNumber2 = b->_houseNumber2;
          a.houseNumberType = b->houseNumberType;
        }
        a.typesWanted |= b->typesWanted;
        a.typesGot |= b->typesGot;  // only non-blank terms have types before their lookup
        b->typesGot = kTypesGotDeleted;
      }
    });
    removeDeletedEntries(dst);

    forFieldTerms(ct, stop, [&](searchContext& a) {
      // Nothing to look up, as for a house number alone or a non-blank marker; the last loop deals
      // with these.
      if (a.text[0] == '\0' && a.metaphone[0] == '\0') return;
      // Marked and not unlinked, because the walk still needs this term's next. The mask is not
      // cleared between calls, so it gathers the sectors of every reading.
      if (GetSC(a, false, ct.sectors(), dst) == NOMATCH) a.typesGot = kTypesGotDeleted;
    });
    removeDeletedEntries(dst);
    // No reading of this field was found in the index.
    if (ct.searchList == stop) return NOMATCH;
  }

  int terms = 0;
  bool onlyHouseNumber = false;
  forFieldTerms(ct, stop, [&](searchContext& a) {
    ++terms;
    // Holds the value of the last term visited, which is why it is used together with terms == 1.
    onlyHouseNumber = a.typesWanted == 0;
    // A term that names no text restricts no sector.
    if (isBlankTerm(a) && (a.noise[0] != '\0' || a._houseNumber != -1 || a.nonblank)) indexMask.setAll();
  });
  if (terms == 1 && onlyHouseNumber) result = HOUSENUMBER;
  return result;
}

// Fields are read as alternatives within themselves but must all agree: each field's sectors are
// intersected into the search's mask.
std::int32_t wideSearch(PcSearchRecInternal& s, SearchState& dst) {
  if (!dst.ct) return 0;
  clientThread& ct = *dst.ct;
  const char* const fields[] = {s.Org,       s.Building, s.DepStreet, s.Street,
                                s.DblDepLoc, s.DepLoc,   s.Town,      s.County};
  searchContext* head = nullptr;
  searchContext* tail = nullptr;
  std::int16_t fieldNo = 0;
  for (const char* f : fields) {
    char value[kCriterionChars + 1] = {};
    CopyText(value, std::string_view(f, BoundedLength(f, kCriterionChars)));
    Trim(value);
    // Blank fields use up no number, so fieldNo counts the filled ones from 0.
    if (value[0] == '\0') continue;
    // An empty list lets wideSearchField treat everything it creates as this field's. The earlier
    // terms are held by head and tail, and their records stay taken because scNo runs on.
    ct.searchList = nullptr;
    // The answer is not needed: a field that finds nothing leaves indexMask empty, and the next
    // line then clears every candidate.
    wideSearchField(value, fieldNo++, dst);
    ct.sectors().andWith(dst.indexMask);
    // The field's terms go to the end of the collected list, in their order.
    for (searchContext* p = ct.searchList; p != nullptr;) {
      // Fetched first, since the link is cut before p is appended.
      searchContext* next = p->next;
      p->next = nullptr;
      if (tail != nullptr) {
        tail->next = p;
      } else {
        head = p;
      }
      tail = p;
      p = next;
    }
  }
  ct.searchList = head;
  return countSearchSectors(dst);
}

// ---- Postcode range, dialling code, radius ---------------------------------------

Result GetSectorRange(PcSearchRecInternal& s, SearchState& dst) {
  if (!dst.ct || dst.fdCurrent == nullptr) return Result::openFailed;
  clientThread& ct = *dst.ct;
  ct.startSector = ct.endSector = ct.currentSector = -1;
  std::strcpy(ct.IncodeFrom, "0AA");
  std::strcpy(ct.IncodeTo, "9ZZ");
  ct.currentPostcode = 0;
  dst.indexSector = -1;

  char from[kRangeBufSize] = {};
  char to[kRangeBufSize] = {};
  std::memcpy(from, s.PcFrom, sizeof s.PcFrom);
  std::memcpy(to, s.PcTo, sizeof s.PcTo);
  RTrim(from);
  RTrim(to);
  // Without a range every sector is a candidate and the three sector numbers stay -1.
  if (from[0] == '\0' && to[0] == '\0') {
    ct.sectors().setAll();
    return Result::ok;
  }

  char ocFrom[kOutFieldSize] = {}, icFrom[kInCodeSize] = {};
  char ocTo[kOutFieldSize] = {}, icTo[kInCodeSize] = {};
  if (CheckPostcode(from, ocFrom, icFrom) != 1 || CheckPostcode(to, ocTo, icTo) != 1)
    return Result::invalidPostcode;
  // An end given as an outward code alone keeps the default, so "AB1" to "AB1" runs from AB1 0AA
  // to AB1 9ZZ.
  if (icFrom[0] != '\0') CopyText(ct.IncodeFrom, std::string_view(icFrom, BoundedLength(icFrom, 3)));
  if (icTo[0] != '\0') CopyText(ct.IncodeTo, std::string_view(icTo, BoundedLength(icTo, 3)));

  char code[kSectorCodeSize + 4] = {};
  GetSectorCode(code, ocFrom, ct.IncodeFrom);
  CopyText(ct.SectorFrom, std::string_view(code, BoundedLength(code, kSectorCodeLen)));
  // The buffer is used again, and nothing of the first code may remain in it.
  std::memset(code, 0, sizeof code);
  GetSectorCode(code, ocTo, ct.IncodeTo);
  CopyText(ct.SectorTo, std::string_view(code, BoundedLength(code, kSectorCodeLen)));

  const auto& sirs = dst.fdCurrent->sirs;
  const auto sectors =
      static_cast<std::int32_t>(std::min<std::size_t>(sirs.size(), dst.fdCurrent->noOfSectors));
  // Both searches below depend on sirs being in ascending order of these codes. The comparison
  // covers a fixed number of bytes and needs no terminator.
  const auto compare = [&](std::int32_t i, const char* c) {
    return std::memcmp(sirs[static_cast<std::size_t>(i)].Sector.data(), c, kSectorCodeLen);
  };
  // start is the first sector not before SectorFrom, end the last one not after SectorTo. If the
  // ends are the wrong way round, the sector at start already lies past SectorTo, end stays -1 and
  // the answer is noMatch.
  std::int32_t start = -1;
  for (std::int32_t i = 0; i < sectors; ++i) {
    if (compare(i, ct.SectorFrom) >= 0) {
      start = i;
      break;
    }
  }
  if (start < 0) return Result::noMatch;
  std::int32_t end = -1;
  for (std::int32_t i = start; i < sectors; ++i) {
    const int c = compare(i, ct.SectorTo);
    if (c > 0) break;
    end = i;
    if (c == 0) break;
  }
  if (end < 0 || end < start) return Result::noMatch;

  MaskRef mask = ct.sectors();
  mask.clear();
  for (std::int32_t i = start; i <= end; ++i) mask.set(static_cast<std::size_t>(i));
  ct.startSector = start;
  ct.endSector = end;
  ct.currentSector = start;
  return Result::ok;
}

bool getSTDCode(const char* code, SearchState& dst) {
  if (!dst.ct || code == nullptr) return false;
  char text[9] = {};
  CopyText(text, std::string_view(code, BoundedLength(code, 8)));
  Trim(text);
  // The zero is required but adds nothing to the value: "01234" is looked up as 1234, and a text
  // of zeros alone is refused.
  if (text[0] != '0') return false;
  std::uint64_t value = 0;
  for (const char* p = text; IsDigit(*p); ++p) {
    value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return false;  // no such code
  }
  if (value == 0) return false;
  MaskRef indexMask(dst.indexMask);
  indexMask.clear();
  const Answer found = ReadSTDSectors(static_cast<std::uint32_t>(value), indexMask, dst);
  // Recorded so that the caller's noMatchOrFailure can tell an unreadable index from a code that
  // is not there.
  if (!found.ok()) noteLookupFailure(*dst.ct, found.result());
  if (!found.ok() || found.value() == 0) return false;
  dst.ct->sectors().andWith(dst.indexMask);
  return true;
}

std::int32_t calculateDistance(double e1, double n1, double e2, double n2) {
  const double d = std::sqrt((e1 - e2) * (e1 - e2) + (n1 - n2) * (n1 - n2));
  // Written as a negated "less than" so that a NaN is clamped too; converting either a NaN or a
  // value out of range to an integer is undefined.
  if (!(d < static_cast<double>(std::numeric_limits<std::int32_t>::max())))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(d);
}

void GetDistanceParams(SearchState& dst) {
  if (!dst.ct) return;
  dst.ct->refDistance = dst.ct->refGridE = dst.ct->refGridN = 0;
  const PcSearchRecInternal& s = dst.PcSearch;
  const std::string_view distance = fieldText(s.Distance);
  if (distance.empty()) return;
  // Stored in tenths of the unit given: a distance of 5 becomes 50. Zero means no radius, and
  // MatchDistanceParams then returns at once.
  dst.ct->refDistance = numberValue(distance) * 10;
  dst.ct->refGridN = numberValue(fieldText(s.GridN));
  // Without a northing there is no centre, so the radius is switched off again.
  if (dst.ct->refGridN == 0) {
    dst.ct->refDistance = 0;
    dst.ct->refGridE = 0;
    return;
  }
  dst.ct->refGridE = numberValue(fieldText(s.GridE));
}

void MatchDistanceParams(SearchState& dst) {
  if (!dst.ct || dst.fdCurrent == nullptr || dst.ct->refDistance == 0) return;
  const auto& centres = dst.fdCurrent->gridRecs;
  if (centres.empty()) return;
  double east = dst.ct->refGridE;
  double north = dst.ct->refGridN;
  // The flag alone does not move the point; both limits must be passed as well. East 20000 and
  // north 40000 become 2000 and 55000.
  if (dst.ct->NIGridSearch && north > 30000 && east > 10000) {
    east -= 18000;
    north += 15000;
  }
  MaskRef mask = dst.ct->sectors();
  // Stops at the shorter of the two counts; a sector without a centre record keeps its bit.
  const std::size_t n = std::min<std::size_t>(centres.size(), dst.fdCurrent->noOfSectors);
  for (std::size_t i = 0; i < n; ++i) {
    const gridRec& g = centres[i];
    const std::int64_t d = calculateDistance(g.centreE, g.centreN, east, north);
    // Compares the radius with the distance to the near edge of the sector's circle. With
    // refDistance 50 and radius 20, a sector at 70 stays and one at 71 goes. A sector of radius 0
    // is taken off whatever its distance.
    if (g.radius == 0 || std::int64_t{dst.ct->refDistance} < d - std::int64_t{g.radius}) mask.reset(i);
  }
}

// ---- The set-up -------------------------------------------------------------------

namespace {

// One row per criterion, tried in table order. Row k belongs to case k of the matching field
// function, so tables and switches must be changed together.
struct FieldTerm {
  std::int16_t fieldNo;
  std::uint32_t types;
  CleanupFunction cleanup;  // null: the building criterion (matchBuilding)
};

// Standard search.
constexpr FieldTerm kStandardTerms[] = {
    {1, kTownTypes, CleanupAllFn},     {2, kCountyTypes, CleanupAllFn}, {3, kLocalityTypes, CleanupAllFn},
    {4, kLocalityTypes, CleanupAllFn}, {5, kStreetTypes, CleanupStrFn}, {6, kStreetTypes, CleanupStrFn},
    {7, kOrgTypes, CleanupOrgFn},      {8, kBuildingTypes, nullptr},
};

// Case 7, the building, must match field 8 of the table, the number matchBuilding gives its terms
// by itself.
const char* standardField(const PcSearchRecInternal& s, int k) {
  switch (k) {
    case 0: return s.Town;
    case 1: return s.County;
    case 2: return s.DepLoc;
    case 3: return s.DblDepLoc;
    case 4: return s.DepStreet;
    case 5: return s.Street;
    case 6: return s.Org;
    default: return s.Building;
  }
}

// Street-led search.
constexpr FieldTerm kStreetLedTerms[] = {
    {1, kStreetTypes, CleanupStrFn}, {2, kStreetTypes, CleanupStrFn}, {3, 0x3, CleanupOrgFn},
    {4, 0x7, CleanupBuildingFn},     {5, 0x4E0, CleanupAllFn},        {6, 0x4E0, CleanupAllFn},
    {7, 0x4E0, CleanupAllFn},        {8, kCountyTypes, CleanupAllFn},
};

// Here the building has a clean-up of its own in the table, so it becomes a single term and does
// not go through matchBuilding.
const char* streetLedField(const PcSearchRecInternal& s, int k) {
  switch (k) {
    case 0: return s.DepStreet;
    case 1: return s.Street;
    case 2: return s.Org;
    case 3: return s.Building;
    case 4: return s.DepLoc;
    case 5: return s.DblDepLoc;
    case 6: return s.Town;
    default: return s.County;
  }
}

}  // namespace

Answer _doInitiateSearch(char* s, std::int32_t searchType, SearchState& dst) {
  if (!dst.ct || dst.fdCurrent == nullptr) return Result::openFailed;
  clientThread& ct = *dst.ct;
  // Both choices are set afresh for every search and before a term is made, since InitSC reads the
  // alias choice and MatchDistanceParams the grid one.
  dst.ct->searchAliasLocalities = true;
  dst.ct->NIGridSearch = false;
  if (searchType & kSearchNoAliasLocalities) {
    dst.ct->searchAliasLocalities = false;
    searchType &= ~kSearchNoAliasLocalities;
  }
  if (searchType & kSearchIrishGrid) {
    dst.ct->NIGridSearch = true;
    searchType &= ~kSearchIrishGrid;
  }
  if (searchType & kSearchFreeText) return Find(s, dst);

  char* data = nullptr;
  const std::int32_t length = searchDataLength(reinterpret_cast<PcSearchRec*>(s), data, dst);
  copySearchInput(data, length, dst);

  ct.dpsWanted = ct.addrWanted = kAllDeliveryPoints;
  // Also clears the lookup failure of the previous search, which would otherwise fail this one.
  freeSearchList(dst);
  // Stays true until the very end, so an early return leaves no half-built search to iterate.
  ct.searchComplete = true;

  PcSearchRecInternal& rec = dst.PcSearch;
  // Has to come before the other criteria: they intersect with the mask this call fills.
  if (const Result r = GetSectorRange(rec, dst); r != Result::ok) return r;
  if (!fieldText(rec.STDCode).empty() && !getSTDCode(rec.STDCode, dst)) return noMatchOrFailure(ct);
  if (countSearchSectors(dst) == 0) return Answer::of(0);

  // Mode value 3 is neither wide nor street-led and runs as a standard search.
  const std::int32_t mode = searchType & kSearchModeMask;
  if (mode == kSearchWide) {
    wideSearch(rec, dst);
  } else {
    const bool streetLed = mode == kSearchStreetLed;
    for (int k = 0; k < 8; ++k) {
      const FieldTerm& f = streetLed ? kStreetLedTerms[k] : kStandardTerms[k];
      const char* value = streetLed ? streetLedField(rec, k) : standardField(rec, k);
      const matchType r = f.cleanup == nullptr ? matchBuilding(value, kCriterionChars, dst)
                                               : InitSC(value, f.fieldNo, kCriterionChars, f.types, f.cleanup,
                                                        true, true, dst);
      // Blank criteria and lone house numbers let the loop go on; one criterion that finds nothing
      // ends the search.
      if (r == NOMATCH) return noMatchOrFailure(ct);
    }
  }
  // A term whose index could not be read fails the search, even where
  // another reading of its field found sectors.
  if (!ct.lookupFailure.ok()) return ct.lookupFailure.result();

  GetDistanceParams(dst);
  MatchDistanceParams(dst);

  ct.currentSector = 0;
  ct.sectorDone = true;
  ct.searchComplete = false;
  // Counted again, as the text criteria and the radius may have removed sectors since the first
  // count; the answer can be 0.
  return Answer::of(countSearchSectors(dst));
}

Answer startSearch(PcSearchRec* s, std::int32_t searchType, SearchState& dst) {
  if (!dst.ct) return Result::openFailed;
  if (s == nullptr) {
    // A call without a record also ends whatever search was set up before.
    discardSearch(dst);
    return Result::invalidRecord;
  }
  const Answer result = _doInitiateSearch(reinterpret_cast<char*>(s), searchType, dst);
  // Set here for every outcome, the free-text one included, so that only an answer above 0 leaves
  // matches to fetch.
  dst.ct->searchComplete = !result.ok() || result.value() == 0;
  return result;
}

// Joins the types of the whole list. Terms that were not looked up add what InitSC gave them,
// which for a non-blank marker is every type wanted.
std::uint32_t foundTermTypes(const SearchState& dst) {
  std::uint32_t types = 0;
  if (!dst.ct) return types;
  for (const searchContext* p = dst.ct->searchList; p != nullptr; p = p->next)
    if (p->typesGot != kTypesGotDeleted) types |= p->typesGot;
  return types;
}

}  // namespace qen
