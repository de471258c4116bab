// Address match rules of a field search: what makes an address satisfy the
// search terms, and the verdict GetAddress gives while results are read.
#include "search/match_rules.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <span>

#include "auxdata/address_record.h"
#include "decode/get_address.h"
#include "decode/get_postcode.h"
#include "decode/item_stream.h"
#include "decode/sector.h"
#include "qen/qen.h"
#include "runtime/index_file.h"
#include "runtime/record_copy.h"
#include "search/match_fields.h"
#include "search/metaphone.h"
#include "search/search_setup.h"
#include "search/search_state.h"
#include "text/no_case.h"
#include "text/postcode.h"
#include "text/strutil.h"


namespace qen {

namespace {

using match_fields::cut;
using match_fields::fieldOf;
using match_fields::kLocalityBits;
using match_fields::kMaxNumberValue;
using match_fields::kTownCountyTypes;
using match_fields::kWorkChars;
using match_fields::numberValue;
using match_fields::termText;

// Rule buffers: a field of up to 60 characters, a sub-building and building pair.
constexpr std::size_t kFieldChars = 60;
constexpr std::size_t kPairChars = 120;  // sub-building, a space, building

// A zero-terminated copy of (at most cap - 1 characters of) text.
template <std::size_t N>
char* copyInto(char (&buf)[N], std::string_view text) {
  CopyText(buf, text);
  return buf;
}

// Removes punctuation and spaces from a zero-terminated text in place.
char* squeeze(char* s) {
  // Works in the caller's buffer and shortens it, so a text that is needed unchanged later must be
  // copied first, as checkMatch does for its exact test.
  RemovePunctuation(s);
  return RemoveSpaces(s);
}

}  // namespace

// ---- Match rules ----------------------------------------------------------------------

bool checkMatch(std::string_view a, std::size_t width, std::string_view s, CleanupFunction cleanup,
                bool metaphoneOnly, bool nonBlank, int instring, bool exact) {
  // The tests run from strict to loose: blank fields, substring modes, exact text, plain prefix,
  // then sound. Field and term are compared as upper-case copies, so the record itself is not
  // changed.
  a = cut(a, width);
  // A non-blank search ignores the term's text. It looks only at the first character, so it relies
  // on fields being filled from the left.
  if (nonBlank) return !a.empty() && a[0] != ' ';
  if (a.find_first_not_of(' ') == std::string_view::npos) return false;

  char buf[kWorkChars] = {};
  char* F = buf;
  // For these two modes the field gets a space at each end, so that a term carrying its own spaces
  // matches whole words at the edges too: " HIGH " is found in " HIGH ROAD " and " ROAD " ends it.
  if (instring == 1 || instring == 3) {
    buf[0] = ' ';
    CopyText(buf + 1, sizeof buf - 1, a.substr(0, width > 0 ? std::min(a.size(), width - 1) : 0));
    // The clean-up is told two characters less than the buffer holds. This leaves room for the
    // closing space and the NUL written below.
    if (cleanup != nullptr) F = cleanup(buf, sizeof buf - 2);
    RTrim(F);
    const std::size_t len = std::strlen(F);
    F[len] = ' ';
    F[len + 1] = '\0';
  } else {
    CopyText(buf, sizeof buf - 2, a);
    if (cleanup != nullptr) F = cleanup(buf, sizeof buf - 2);
    F = Trim(F);
  }
  // The clean-up may return a pointer other than the one it was given. The later steps edit F in
  // place, so it is accepted only while it points into buf.
  if (F < buf || F >= buf + sizeof buf) return false;
  ToUpper(F);

  char term[kWorkChars] = {};
  CopyText(term, s);
  ToUpper(term);
  std::string_view S = term;

  switch (instring) {
    case 1: return ContainsNoCase(F, S);
    // Modes 2 and 4 drop the field's spaces first, so the term is found across word breaks: "GHRO"
    // is inside "HIGHROAD". Every substring mode returns here and skips the prefix and sound
    // rules.
    case 2: return ContainsNoCase(RemoveSpaces(F), S);
    case 3: return EndsWithNoCase(F, S);
    case 4: return EndsWithNoCase(RemoveSpaces(F), S);
    default: break;
  }

  // Equality is an extra condition and not a verdict: a field that passes still has to satisfy the
  // rules below. Only the field copy is squeezed, so the term must already be free of spaces and
  // punctuation.
  if (exact) {
    char squeezed[kWorkChars];
    if (!EqualNoCase(squeeze(copyInto(squeezed, F)), S)) return false;
  }
  if (*F == '\0' && S.empty()) return true;
  // A leading THE in the term is optional. For "THEGRANGE" against "GRANGE" the term becomes
  // "GRANGE" and matches as a prefix. A term of only "THE" becomes empty and is refused by the
  // next test.
  if (S.starts_with("THE") && !std::string_view(F).starts_with("THE")) {
    squeeze(F);
    if (std::string_view(F).starts_with(S.substr(3))) S.remove_prefix(3);
  }
  if (S.empty() || F[0] != S[0]) return false;
  if (std::string_view(F).starts_with(S)) return true;

  char fieldKey[kSearchKeyLength + 1] = {};
  MetaphoneKeySet keys{};
  if (Metaphone(F, fieldKey, kSearchKeyLength, false) < 0) return false;
  char termText[kWorkChars];
  if (Metaphone(copyInto(termText, S), keys.data(), kSearchKeyLength, true) < 0) return false;
  const std::string_view key(fieldKey, BoundedLength(fieldKey, kSearchKeyLength));
  bool sounds = false;
  // The term can have several keys, stored in slots of kSearchKeyLength + 1 characters, and an
  // empty slot ends them. The field's key need only begin with one of them, so a term covering
  // just the start of a name is still found.
  for (int slot = 0; slot < kKeySetSlots && !sounds; ++slot) {
    const char* k = keys.data() + slot * (kSearchKeyLength + 1);
    const std::string_view alt(k, BoundedLength(k, kSearchKeyLength));
    if (alt.empty()) break;
    sounds = key.starts_with(alt);
  }
  if (!sounds) return false;
  // Sound alone is enough only for a phonetic term. For the others it is a filter, and the field
  // must still begin with the term once spaces and punctuation are removed from it.
  if (metaphoneOnly) return true;
  return std::string_view(squeeze(F)).starts_with(S);
}

bool compareHouseNumber(std::string_view number, std::string_view building, std::string_view subbuilding,
                        const searchContext& sc) {
  const int kind = sc.houseNumberType;
  // A term with no number accepts every address. The digit and range kinds go on even with -1,
  // because their number may be in other members or must fail to match.
  if (sc._houseNumber == -1 && kind != houseNumberIsDigit && kind != houseNumberIsRange) return true;

  number = cut(number, 4);
  if (!number.empty() && IsDigit(number[0])) {
    const std::int32_t v = numberValue(number);
    // The Number field is compared as a plain number, so it can satisfy only a term without a
    // house letter. A wanted 12A has to be found in the building texts below.
    if (kind == houseNumberIsDigit && v == sc._houseNumber && sc.houseLetter == 0) return true;
    if (kind == houseNumberIsRange &&
        ((v == sc._houseNumber && sc.houseLetter == 0) || (v == sc._houseNumber2 && sc.houseLetter2 == 0)))
      return true;
  }

  // A number written in the building or sub-building text (FLAT 12, 12A).
  const auto letterFits = [](char wanted, char after) {
    // A term without a letter accepts whatever follows the digits, so 12 also finds "12A". A term
    // with a letter needs that letter right after the digits, in either case.
    return wanted == 0 || LowerChar(after) == LowerChar(wanted);
  };
  const auto scan = [&](std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
      if (!IsDigit(text[i])) {
        ++i;
        continue;
      }
      std::size_t j = i;
      std::int64_t v = 0;
      while (j < text.size() && IsDigit(text[j])) {
        // The value is capped while it grows, so a long run of digits cannot overflow. In "FLAT
        // 12A" the run gives 12 and the character after it is "A", which fits a wanted 12a.
        v = std::min<std::int64_t>(v * 10 + (text[j] - '0'), kMaxNumberValue);
        ++j;
      }
      const char after = j < text.size() ? text[j] : '\0';
      if (v == sc._houseNumber && letterFits(sc.houseLetter, after)) return true;
      // Either end of a range.
      if (kind == houseNumberIsRange && v == sc._houseNumber2 && letterFits(sc.houseLetter2, after))
        return true;
      // The character after the run is known not to be a digit, so it can be stepped over without
      // losing the start of another number.
      i = j + 1;
    }
    return false;
  };
  return scan(building) || scan(subbuilding);
}

// The number is taken after five characters of the street, "BFPO" and a space, but after four of
// the term, whose space is optional. Both "BFPO12" and "BFPO 12" therefore find the street "BFPO
// 12".
bool compareBFPO(std::string_view street, std::string_view wanted, std::size_t width) {
  street = cut(street, width);
  const std::string_view number =
      street.size() > 5 ? TrimView(street.substr(5, width - 5)) : std::string_view{};
  std::string_view want = wanted.size() > 4 ? wanted.substr(4) : std::string_view{};
  while (!want.empty() && want.front() == ' ') want.remove_prefix(1);
  return EqualNoCase(number, want);
}

// Returns 0 for a match and 1 for a difference, in the manner of strcmp. A len of -1 compares the
// whole texts, otherwise only the first len characters count. Callers deal with empty noise
// themselves, since a len of 0 would fit any non-empty text.
int compareBuildingNoise(std::string_view noise, std::string_view comp, int len) {
  if (comp.empty()) return 1;
  if (len == -1) {
    if (EqualNoCase(noise, comp)) return 0;
  } else {
    const auto n = static_cast<std::size_t>(std::max(len, 0));
    const std::string_view a = noise.substr(0, std::min(n, noise.size()));
    const std::string_view b = comp.substr(0, std::min(n, comp.size()));
    if (EqualNoCase(a, b)) return 0;
  }
  // The second try ignores spaces, punctuation and one leading word for a flat. Noise "FLAT 3"
  // with len 6 against "APT 3" becomes "FLAT3" and "APT3", then "3" and "3", which match.
  char nbuf[kWorkChars], cbuf[kWorkChars];
  std::string_view n = squeeze(copyInto(nbuf, noise));
  std::string_view c = squeeze(copyInto(cbuf, comp));
  if (len != -1) c = c.substr(0, std::min(c.size(), n.size()));
  const auto dropFlatWord = [](std::string_view& t) {
    for (std::string_view w : {"FLAT", "APT", "APARTMENT"}) {
      if (StartsWithNoCase(t, w)) {
        t.remove_prefix(w.size());
        return;
      }
    }
  };
  dropFlatWord(n);
  dropFlatWord(c);
  return EqualNoCase(n, c) ? 0 : 1;
}

bool checkJustBuilt(const PcLocRecInternal& r, const PcAddrRecInternal& ar, SearchState& dst) {
  (void)r;
  const std::string_view wanted = RTrimView(fieldOf(dst.PcSearch.JustBuilt));
  // A blank filter lets every address pass, but once a filter is given an address without a date
  // fails. "*" asks only that there is a date.
  if (wanted.empty()) return true;
  const std::string_view date = TrimView(fieldOf(ar.JustBuilt));
  if (date.empty()) return false;
  if (wanted == "*") return true;

  const std::size_t dash = wanted.find('-');
  const std::string_view from = TrimView(wanted.substr(0, dash));
  const std::string_view to = dash == std::string_view::npos ? from : TrimView(wanted.substr(dash + 1));
  char start[9] = {}, end[9] = {};
  // Fills a date of year, or year and month, up to eight characters, taking the earliest day for
  // the start and the latest for the end. "2019-202003" becomes 20190101 to 20200331. Other
  // lengths are refused, so an open range such as "2019-" matches nothing.
  const auto complete = [](char(&out)[9], std::string_view d, std::string_view year, std::string_view month) {
    if (d.size() != 4 && d.size() != 6 && d.size() != 8) return false;
    std::memcpy(out, d.data(), d.size());
    if (d.size() == 4) std::memcpy(out + 4, year.data(), 4);
    if (d.size() == 6) std::memcpy(out + 6, month.data(), 2);
    return true;
  };
  if (!complete(start, from, "0101", "01") || !complete(end, to, "1231", "31")) return false;
  // Year, month and day stand in that order, so comparing the texts compares the dates, and both
  // ends belong to the range. An end such as 20190231 is no real date but still works as an upper
  // bound.
  return std::string_view(start) <= date && date <= std::string_view(end);
}

bool checkAddressFilters(const PcLocRecInternal& r, const PcAddrRecInternal& ar, SearchState& dst) {
  return checkJustBuilt(r, ar, dst);
}

namespace {

std::string_view termNoise(const searchContext& sc) {
  return std::string_view(sc.noise.data(), BoundedLength(sc.noise.data(), kTermNoiseChars));
}
std::string_view termHouseNumber(const searchContext& sc) {
  return std::string_view(sc.houseNumberText.data(),
                          BoundedLength(sc.houseNumberText.data(), kHouseNumberTextChars));
}

bool matchField(std::string_view field, std::size_t width, const searchContext& sc, CleanupFunction cleanup) {
  return checkMatch(field, width, termText(sc), cleanup, sc.metaphoneOnly != 0, sc.nonblank != 0, sc.instring,
                    sc.exact);
}

bool notBlank(std::string_view field) { return field.find_first_not_of(' ') != std::string_view::npos; }

// The building comparison of a term with text (the address's building and
// sub-building texts as prepared for the term).
bool matchBuildingText(const searchContext& sc, std::string_view building, std::string_view sub,
                       bool result) {
  const std::string_view noise = termNoise(sc);
  const int noiseLen = static_cast<int>(noise.size());
  bool matched = false;
  if (matchField(building, kFieldChars, sc, CleanupBuildingFn)) {
    // If the first clean-up fits, the building counts only for a term without a house number, and
    // the second clean-up is not tried. It is the stricter form with the number that would then
    // have to be satisfied.
    matched = sc.houseNumberType == noHouseNumber;
  } else if (matchField(building, kFieldChars, sc, CleanupBuilding2Fn)) {
    // The second clean-up has to be backed by the noise words taken from the term. They fit when
    // there are none, when they are just "THE", or when the building or the sub-building begins
    // with them.
    matched = noise.empty() || EqualNoCase(noise, "THE") ||
              compareBuildingNoise(noise, building, noiseLen) == 0 ||
              (!sub.empty() && StartsWithNoCase(sub, noise));
  }
  if (!result) {
    // The size is two texts of 60 characters, the space between them and the NUL. Joining them
    // finds terms that run across both fields, such as "FLAT 2 ROSE COURT" from "FLAT 2" and "ROSE
    // COURT".
    char pair[kPairChars + 2] = {};
    CopyText(pair, sub);
    const std::size_t len = std::strlen(pair);
    pair[len] = ' ';
    CopyText(pair + len + 1, sizeof pair - len - 1, building);
    const bool found = matchField(sub, kFieldChars, sc, CleanupBuildingFn) ||
                       matchField(sub, kFieldChars, sc, CleanupBuilding2Fn) ||
                       matchField(pair, kPairChars, sc, CleanupBuildingFn) ||
                       matchField(pair, kPairChars, sc, CleanupBuilding2Fn);
    if (found) result = noise.empty() || StartsWithNoCase(sub, noise);
  }
  return result || matched;
}

// The verdict of one term on the address; `decided` is set when the term
// decides the whole address (a house number that does not fit, BFPO).
bool termResult(searchContext& sc, const PcLocRecInternal& r, const PcAddrRecInternal& ar,
                const SearchState& dst, bool& decided, bool& verdict) {
  if (sc.bfpo) {
    // A BFPO term settles the address in both directions. Even when it fits, checkAddressMatch
    // returns at once and does not test the remaining terms.
    decided = true;
    verdict = compareBFPO(fieldOf(r.Street), termText(sc), kFieldChars);
    return verdict;
  }

  // The rules below may move or blank these texts, so they work on copies and leave the address
  // record as it was read.
  char building[kFieldChars + 1] = {};
  char sub[kFieldChars + 1] = {};
  CopyText(building, TrimView(fieldOf(ar.Building)));
  CopyText(sub, TrimView(fieldOf(ar.SubBuilding)));
  const int kind = sc.houseNumberType;
  // With an empty sub-building the number may have been written at the start of the building name.
  // It is moved to the sub-building copy, where the house number comparison below looks for it
  // separately from the name.
  if (kind == houseNumberIsAlpha && sub[0] == '\0' && IsDigit(building[0])) {
    char num[kFieldChars + 1] = {};
    char rest[kFieldChars + 1] = {};
    if (GetLeadingNumber(num, rest, building, nullptr) != nullptr) {
      CopyText(sub, num);
      CopyText(building, rest);
    }
  }

  bool result = false;
  if (sc._houseNumber != -1 || kind == houseNumberIsDigit || kind == houseNumberIsRange) {
    if (kind == noHouseNumber || kind == houseNumberIsDigit) {
      if (!compareHouseNumber(fieldOf(ar.Number), building, sub, sc)) {
        decided = true;
        verdict = false;
        return false;
      }
      // A term made of nothing but a number is satisfied by the number alone. If it also asks for
      // record types, one of the rules below still has to fit.
      result = sc.typesWanted == 0;
    } else {
      const std::string_view number = termHouseNumber(sc);
      if (EqualNoCase(building, number)) {
        // The text that served as the house number is blanked, so that it cannot be used a second
        // time to satisfy the building rules.
        building[0] = '\0';
      } else if (EqualNoCase(sub, number)) {
        sub[0] = '\0';
      } else if (kind == houseNumberIsRange && compareHouseNumber(fieldOf(ar.Number), building, sub, sc)) {
        // A range finds the addresses numbered at either end.
      } else {
        decided = true;
        verdict = false;
        return false;
      }
      result = sc.typesGot == 0;
    }
  }

  // A term with only noise words is tested as a sub-building. The type is stored in the term and
  // so stays set for later addresses, and it must be set before types is read on the next line.
  if (sc.typesGot == 0 && sc.noise[0] != '\0') sc.typesGot = TypeBit(subBuildingType);
  const std::uint32_t types = sc.typesGot;
  const std::string_view text = termText(sc);

  // From here on a rule can only turn result to true. The record types of one term are
  // alternatives, so a term that may be a street or a town needs just one of them to fit.
  if (types & kOrgTypes) {
    if (matchField(fieldOf(ar.Organisation), kFieldChars, sc, CleanupOrgFn) ||
        matchField(fieldOf(ar.Department), kFieldChars, sc, CleanupOrgFn))
      result = true;
  }

  if (types & kBuildingTypes) {
    if (sc.nonblank) {
      if (building[0] != '\0' || sub[0] != '\0') result = true;
    } else if (text.empty()) {
      const std::string_view noise = termNoise(sc);
      const int noiseLen = static_cast<int>(noise.size());
      if (noise.empty() || compareBuildingNoise(noise, building, noiseLen) == 0 ||
          compareBuildingNoise(noise, sub, noiseLen) == 0)
        result = true;
    } else {
      result = matchBuildingText(sc, building, sub, result);
    }
  }

  if (types & kStreetTypes) {
    if (sc.nonblank) {
      if (notBlank(fieldOf(r.Street)) || notBlank(fieldOf(r.DepStreet))) result = true;
    } else if (text.empty() && sc.noise[0] == '\0') {
      result = true;
    } else {
      const std::string_view noise = termNoise(sc);
      // For a street the noise must equal the sub-building or building completely. It is compared
      // with the fields of the record, not the copies, as those may have been blanked as a house
      // number above.
      const bool noiseFits = noise.empty() || EqualNoCase(noise, TrimView(fieldOf(ar.SubBuilding))) ||
                             EqualNoCase(noise, TrimView(fieldOf(ar.Building)));
      if (noiseFits && (matchField(fieldOf(r.Street), kFieldChars, sc, CleanupStrFn) ||
                        matchField(fieldOf(r.DepStreet), kFieldChars, sc, CleanupStrFn)))
        result = true;
    }
  }

  if (types & kLocalityBits) {
    if (text.empty()) {
      if (sc.nonblank && matchField(fieldOf(r.DepLoc), 35, sc, CleanupAllFn)) result = true;
    } else {
      if (matchField(fieldOf(r.DepLoc), 35, sc, CleanupAllFn) ||
          matchField(fieldOf(r.DblDepLoc), 35, sc, CleanupAllFn)) {
        // Alias names are tried only if the search asks for them and the real localities did not
        // fit. They are read from the loaded sector, so dst.sector must still be the one that
        // holds this address.
        result = true;
      } else if (dst.ct && dst.ct->searchAliasLocalities && dst.sector) {
        const Sector& s = *dst.sector;
        for (int i = 0; i < s.aliasLocalityRecs && !result; ++i) {
          const std::string_view alias = s.aliasLocalityAt(i);
          if (matchField(alias.substr(0, std::min<std::size_t>(alias.size(), 35)), 35, sc, CleanupAllFn))
            result = true;
        }
      }
    }
  }

  if (types & kTownTypes) {
    if ((!text.empty() || sc.nonblank) && matchField(fieldOf(r.Town), 30, sc, CleanupAllFn)) result = true;
  }

  if (types & kCountyTypes) {
    if (text.empty()) {
      if (sc.nonblank && matchField(fieldOf(r.County), 30, sc, CleanupAllFn)) result = true;
    } else if (matchField(fieldOf(r.County), 30, sc, CleanupAllFn) ||
               matchField(fieldOf(r.CountyAbbr), 20, sc, CleanupAllFn)) {
      result = true;
    }
  }
  return result;
}

}  // namespace

bool checkAddressMatch(const PcLocRecInternal& r, const PcAddrRecInternal& ar, SearchState& dst) {
  // The date filter comes first and applies even when there is no search, in which case it alone
  // decides.
  if (!checkAddressFilters(r, ar, dst)) return false;
  if (!dst.ct) return true;
  searchContext* sc = dst.ct->searchList;
  // The count bounds the walk to kMaxSearchTerms steps, so that it ends even if the links of the
  // list do not.
  std::size_t guard = 0;
  while (sc != nullptr && guard++ < kMaxSearchTerms) {
    if (sc->typesGot == kTypesGotDeleted) {
      sc = sc->next;
      continue;
    }
    bool decided = false;
    bool verdict = false;
    const bool result = termResult(*sc, r, ar, dst, decided, verdict);
    if (decided) return verdict;
    if (result) {
      // The group is satisfied: skip its remaining alternatives.
      while (!sc->last && sc->next != nullptr && sc->next->fieldNo == sc->fieldNo) sc = sc->next;
      sc = sc->next;
    } else if (sc->next != nullptr && sc->next->fieldNo == sc->fieldNo && !sc->last) {
      sc = sc->next;  // the next alternative
    } else {
      // The term failed and its field has no further alternative. Different fields must all be
      // satisfied, so the remaining ones need not be tested.
      return false;
    }
  }
  return true;
}

// The verdict GetAddress returns for an address while search results are read.
std::int32_t searchAddressVerdict(std::int32_t recNo, SearchState& dst) {
  if (!dst.ct || dst.pcRec == nullptr) return 0;
  const clientThread& ct = *dst.ct;
  // In the delivery-point counting mode only the address found by the count can match. For the
  // others the answer is 0 without a look at the search terms.
  if (ct.dpsWanted != kAllDeliveryPoints && static_cast<std::uint32_t>(recNo) != ct.addrWanted) return 0;
  return checkAddressMatch(*dst.pcRec, dst.PcAddr, dst) ? 1 : 0;
}

Answer readAddressWithVerdict(PcAddrRec* addrRec, std::int32_t recNo, SearchState& dst) {
  // The verdict is taken from dst.PcAddr, so the address must be read first, and a failed read is
  // passed on instead of being judged on the data of an earlier address. Outside a search result
  // lookForMatch is false and the answer is 0.
  if (const Result read = ReadAddressRecord(addrRec, recNo, dst); read != Result::ok) return read;
  return Answer::of(dst.lookForMatch ? searchAddressVerdict(recNo, dst) : 0);
}

}  // namespace qen
