// Match iteration and address match rules.
#include "search/match.h"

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
#include "search/metaphone.h"
#include "search/search_setup.h"
#include "search/search_state.h"
#include "text/no_case.h"
#include "text/postcode.h"
#include "text/strutil.h"

namespace qen {

namespace {

namespace sf = search_format;

// Work buffers of the rules: a field of up to 120 characters and room for
// what the clean-ups append.
constexpr std::size_t kWorkChars = 256;
constexpr std::size_t kFieldChars = 60;
constexpr std::size_t kPairChars = 120;  // sub-building, a space, building
constexpr std::int32_t kMaxNumberValue = 99999999;

constexpr std::uint32_t kTownCountyTypes = 0x380;
constexpr std::uint32_t kLocalityBits = 0x460;

// ---- Text helpers (every comparison ignores letter case, text/no_case.h) ---------

// The first `width` characters of a field, up to a NUL.
std::string_view cut(std::string_view a, std::size_t width) {
  a = a.substr(0, std::min(a.size(), width));
  const std::size_t nul = a.find('\0');
  return nul == std::string_view::npos ? a : a.substr(0, nul);
}

template <std::size_t N>
std::string_view fieldOf(const char (&f)[N]) {
  return cut(std::string_view(f, N), N);
}

std::int32_t numberValue(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::int64_t v = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i)
    v = std::min<std::int64_t>(v * 10 + (s[i] - '0'), kMaxNumberValue);
  return static_cast<std::int32_t>(v);
}

// A zero-terminated copy of (at most cap - 1 characters of) text.
template <std::size_t N>
char* copyInto(char (&buf)[N], std::string_view text) {
  CopyText(buf, text);
  return buf;
}

// Removes punctuation and spaces from a zero-terminated text in place.
char* squeeze(char* s) {
  RemovePunctuation(s);
  return RemoveSpaces(s);
}

}  // namespace

// ---- Match rules ----------------------------------------------------------------------

bool checkMatch(std::string_view a, std::size_t width, std::string_view s, CleanupFunction cleanup,
                bool metaphoneOnly, bool nonBlank, int instring, bool exact) {
  a = cut(a, width);
  if (nonBlank) return !a.empty() && a[0] != ' ';
  if (a.find_first_not_of(' ') == std::string_view::npos) return false;

  char buf[kWorkChars] = {};
  char* F = buf;
  if (instring == 1 || instring == 3) {
    buf[0] = ' ';
    CopyText(buf + 1, sizeof buf - 1, a.substr(0, width > 0 ? std::min(a.size(), width - 1) : 0));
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
  if (F < buf || F >= buf + sizeof buf) return false;
  ToUpper(F);

  char term[kWorkChars] = {};
  CopyText(term, s);
  ToUpper(term);
  std::string_view S = term;

  switch (instring) {
    case 1: return ContainsNoCase(F, S);
    case 2: return ContainsNoCase(RemoveSpaces(F), S);
    case 3: return EndsWithNoCase(F, S);
    case 4: return EndsWithNoCase(RemoveSpaces(F), S);
    default: break;
  }

  if (exact) {
    char squeezed[kWorkChars];
    if (!EqualNoCase(squeeze(copyInto(squeezed, F)), S)) return false;
  }
  if (*F == '\0' && S.empty()) return true;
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
  for (int slot = 0; slot < kKeySetSlots && !sounds; ++slot) {
    const char* k = keys.data() + slot * (kSearchKeyLength + 1);
    const std::string_view alt(k, BoundedLength(k, kSearchKeyLength));
    if (alt.empty()) break;
    sounds = key.starts_with(alt);
  }
  if (!sounds) return false;
  if (metaphoneOnly) return true;
  return std::string_view(squeeze(F)).starts_with(S);
}

bool compareHouseNumber(std::string_view number, std::string_view building, std::string_view subbuilding,
                        const searchContext& sc) {
  const int kind = sc.houseNumberType;
  if (sc._houseNumber == -1 && kind != houseNumberIsDigit && kind != houseNumberIsRange) return true;

  number = cut(number, 4);
  if (!number.empty() && IsDigit(number[0])) {
    const std::int32_t v = numberValue(number);
    if (kind == houseNumberIsDigit && v == sc._houseNumber && sc.houseLetter == 0) return true;
    if (kind == houseNumberIsRange &&
        ((v == sc._houseNumber && sc.houseLetter == 0) || (v == sc._houseNumber2 && sc.houseLetter2 == 0)))
      return true;
  }

  // A number written in the building or sub-building text (FLAT 12, 12A).
  const auto letterFits = [](char wanted, char after) {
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
        v = std::min<std::int64_t>(v * 10 + (text[j] - '0'), kMaxNumberValue);
        ++j;
      }
      const char after = j < text.size() ? text[j] : '\0';
      if (v == sc._houseNumber && letterFits(sc.houseLetter, after)) return true;
      // Either end of a range.
      if (kind == houseNumberIsRange && v == sc._houseNumber2 && letterFits(sc.houseLetter2, after))
        return true;
      i = j + 1;
    }
    return false;
  };
  return scan(building) || scan(subbuilding);
}

bool compareBFPO(std::string_view street, std::string_view wanted, std::size_t width) {
  street = cut(street, width);
  const std::string_view number =
      street.size() > 5 ? TrimView(street.substr(5, width - 5)) : std::string_view{};
  std::string_view want = wanted.size() > 4 ? wanted.substr(4) : std::string_view{};
  while (!want.empty() && want.front() == ' ') want.remove_prefix(1);
  return EqualNoCase(number, want);
}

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
  if (wanted.empty()) return true;
  const std::string_view date = TrimView(fieldOf(ar.JustBuilt));
  if (date.empty()) return false;
  if (wanted == "*") return true;

  const std::size_t dash = wanted.find('-');
  const std::string_view from = TrimView(wanted.substr(0, dash));
  const std::string_view to = dash == std::string_view::npos ? from : TrimView(wanted.substr(dash + 1));
  char start[9] = {}, end[9] = {};
  const auto complete = [](char(&out)[9], std::string_view d, std::string_view year, std::string_view month) {
    if (d.size() != 4 && d.size() != 6 && d.size() != 8) return false;
    std::memcpy(out, d.data(), d.size());
    if (d.size() == 4) std::memcpy(out + 4, year.data(), 4);
    if (d.size() == 6) std::memcpy(out + 6, month.data(), 2);
    return true;
  };
  if (!complete(start, from, "0101", "01") || !complete(end, to, "1231", "31")) return false;
  return std::string_view(start) <= date && date <= std::string_view(end);
}

bool checkAddressFilters(const PcLocRecInternal& r, const PcAddrRecInternal& ar, SearchState& dst) {
  return checkJustBuilt(r, ar, dst);
}

namespace {

std::string_view termText(const searchContext& sc) {
  return std::string_view(sc.text.data(), BoundedLength(sc.text.data(), kTermTextChars));
}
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
    matched = sc.houseNumberType == noHouseNumber;
  } else if (matchField(building, kFieldChars, sc, CleanupBuilding2Fn)) {
    matched = noise.empty() || EqualNoCase(noise, "THE") ||
              compareBuildingNoise(noise, building, noiseLen) == 0 ||
              (!sub.empty() && StartsWithNoCase(sub, noise));
  }
  if (!result) {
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
    decided = true;
    verdict = compareBFPO(fieldOf(r.Street), termText(sc), kFieldChars);
    return verdict;
  }

  char building[kFieldChars + 1] = {};
  char sub[kFieldChars + 1] = {};
  CopyText(building, TrimView(fieldOf(ar.Building)));
  CopyText(sub, TrimView(fieldOf(ar.SubBuilding)));
  const int kind = sc.houseNumberType;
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
      result = sc.typesWanted == 0;
    } else {
      const std::string_view number = termHouseNumber(sc);
      if (EqualNoCase(building, number)) {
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

  if (sc.typesGot == 0 && sc.noise[0] != '\0') sc.typesGot = TypeBit(subBuildingType);
  const std::uint32_t types = sc.typesGot;
  const std::string_view text = termText(sc);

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
  if (!checkAddressFilters(r, ar, dst)) return false;
  if (!dst.ct) return true;
  searchContext* sc = dst.ct->searchList;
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
      return false;
    }
  }
  return true;
}

// The verdict GetAddress returns for an address while search results are read.
std::int32_t searchAddressVerdict(std::int32_t recNo, SearchState& dst) {
  if (!dst.ct || dst.pcRec == nullptr) return 0;
  const clientThread& ct = *dst.ct;
  if (ct.dpsWanted != kAllDeliveryPoints && static_cast<std::uint32_t>(recNo) != ct.addrWanted) return 0;
  return checkAddressMatch(*dst.pcRec, dst.PcAddr, dst) ? 1 : 0;
}

Answer readAddressWithVerdict(PcAddrRec* addrRec, std::int32_t recNo, SearchState& dst) {
  if (const Result read = ReadAddressRecord(addrRec, recNo, dst); read != Result::ok) return read;
  return Answer::of(dst.lookForMatch ? searchAddressVerdict(recNo, dst) : 0);
}

// ---- Iteration --------------------------------------------------------------------------

bool GetSectorIndexRec(std::int32_t n, SearchState& dst) {
  if (n == dst.indexSector && dst.sir != nullptr) return true;
  const fileData* fd = dst.fdCurrent;
  if (fd != nullptr && n >= 0 && static_cast<std::size_t>(n) < fd->sirs.size()) {
    dst.sir = &fd->sirs[static_cast<std::size_t>(n)];
    dst.indexSector = n;
  } else {
    dst.sir = nullptr;
    dst.indexSector = -1;
  }
  return true;
}

namespace {

// Loads the search's current sector (kept when it is loaded already). The
// iteration reads the arrays decoded at load and fills location records
// through GetLocationInfo, so the rest is decoded only as far as asked.
bool loadCurrentSector(SearchState& dst) {
  const std::int32_t n = dst.ct->currentSector;
  GetSectorIndexRec(n, dst);
  if (dst.sir == nullptr) return false;
  dst.sectorNo = n;
  return GetPostcodesForLookup(*dst.sir, dst).ok() && dst.sector;
}

// The same while an index entry is being read: the index file position is
// kept.
bool loadCurrentSectorKeepingIndex(SearchState& dst) {
  const std::int32_t at = dst.indexCurrent;
  const bool loaded = loadCurrentSector(dst);
  return SeekIndexEntries(at, dst).ok() && loaded;
}

void markPostcode(std::array<std::uint8_t, kPostcodeMaskBytes>& mask, std::size_t p) {
  MaskRef(std::span<std::uint8_t>(mask)).set(p);
}

bool anyPositionIn(std::array<std::uint8_t, kPostcodeMaskBytes>& mask, std::size_t from, std::size_t end) {
  const MaskRef ref{std::span<std::uint8_t>(mask)};
  return ref.findNext(from, std::min<std::size_t>(end, sf::kMaxPostcodePositions)) >= 0;
}

// GetPostcodeMask with the read status: `read` tells why when the entry
// could not be read to its end.
bool postcodeMaskOfEntry(searchContext& sc, SearchState& dst, Status& read) {
  clientThread& ct = *dst.ct;
  read = {};
  bool marked = false;
  for (;;) {
    indexSectorRec rec;
    if (read = ReadIndexSectorRec(rec, dst); !read) return marked;
    const auto type = static_cast<int>(rec.type());
    const bool wanted = type < kRecTypeCount && (sc.typesGot & (std::uint32_t{1} << type)) != 0 &&
                        static_cast<std::int32_t>(rec.sectorNo()) == ct.currentSector;
    if (wanted) {
      switch (type) {
        case orgType:
        case buildingType:
        case subBuildingType:
          if (rec.postcodeNo() < sf::kMaxPostcodePositions) {
            markPostcode(ct.indexPostcodeMask, rec.postcodeNo());
            marked = true;
          }
          break;
        case streetType:
        case depStreetType: {
          if (rec.extraWords() >= 1 && !anyPositionIn(ct.postcodeMask, sf::StreetRangeFirst(rec.extraInfo[0]),
                                                      sf::StreetRangeEnd(rec.extraInfo[0])))
            break;
          if (!loadCurrentSectorKeepingIndex(dst)) break;
          const Sector& s = *dst.sector;
          const int n = std::min<int>(s.noOfPostcodes, sectorDataInfo::N);
          for (int p = 0; p < n; ++p) {
            if (s.sdi.streetArray[static_cast<std::size_t>(p)] == rec.postcodeNo()) {
              markPostcode(ct.indexPostcodeMask, static_cast<std::size_t>(p));
              marked = true;
            }
          }
          break;
        }
        case depLocType:
        case dblDepLocType: {
          if (!loadCurrentSectorKeepingIndex(dst)) break;
          const PcContext& c = dst.sector->ctx(type == depLocType ? kDepLocContext : kDblDepLocContext);
          if (GetPostcodeMatches(c, sc, dst)) marked = true;
          break;
        }
        default:  // town, county, county abbreviation, alias locality
          ct.indexPostcodeMask.fill(0xFF);
          marked = true;
          break;
      }
    }
    if (rec.isLast() || dst.indexCurrent >= sc.indexEnd) return marked;
  }
}

}  // namespace

bool GetPostcodeMatches(const PcContext& context, const searchContext& sc, SearchState& dst) {
  if (!dst.ct || !dst.sector) return false;
  clientThread& ct = *dst.ct;
  const Sector& s = *dst.sector;
  const std::string_view text = termText(sc);
  const int n = std::min<int>(s.noOfPostcodes, sectorDataInfo::N);
  bool marked = false;
  for (std::size_t i = 0; i < context.items; ++i) {
    bool matches = sc.metaphoneOnly != 0;
    if (!matches) {
      char value[kWorkChars] = {};
      CopyText(value, ContextValue(context, i));
      CleanupAll(value);
      RemoveSpaces(value);
      const std::string_view cleaned(value);
      const auto offset = static_cast<std::size_t>(std::max<int>(context.capitaliseOffset, 0));
      matches = offset <= cleaned.size() && StartsWithNoCase(cleaned.substr(offset), text);
    }
    if (!matches) continue;
    for (int p = 0; p < n; ++p) {
      if (s.sdi.locArray[static_cast<std::size_t>(p)] == i) {
        markPostcode(ct.indexPostcodeMask, static_cast<std::size_t>(p));
        marked = true;
      }
    }
  }
  return marked;
}

bool GetPostcodeMask(searchContext& sc, SearchState& dst) {
  if (!dst.ct) return false;
  Status read;
  return postcodeMaskOfEntry(sc, dst, read);
}

Status LookupPostcodes(searchContext& sc, SearchState& dst) {
  if (!dst.ct || sc.indexEnd <= sc.indexStart || sc.indexStart < 0) return Result::noMatch;
  if (const Status seek = SeekIndexEntries(sc.indexStart, dst); !seek) return seek;
  bool marked = false;
  while (dst.indexCurrent < sc.indexEnd) {
    std::int32_t textpos = 0;
    if (const Status read = ReadIndexTextPos(textpos, dst); !read) return read;
    if (!sc.metaphoneOnly && (textpos < sc.dataStart || textpos > sc.dataEnd)) {
      const Status skip = SkipEntry(sc, dst);
      if (lookupFailed(skip)) return skip;
      if (!skip) break;  // the range ended inside the entry
      continue;
    }
    Status read;
    if (postcodeMaskOfEntry(sc, dst, read)) marked = true;
    if (!read) return read;
  }
  return marked ? Status{} : Status{Result::noMatch};
}

Answer GetNextSector(SearchState& dst) {
  clientThread& ct = *dst.ct;
  const std::size_t sectors = dst.fdCurrent != nullptr ? dst.fdCurrent->noOfSectors : 0;
  const std::int64_t next =
      ct.sectors().findNext(static_cast<std::size_t>(std::max<std::int32_t>(ct.currentSector, 0)), sectors);
  if (next < 0) {
    ct.searchComplete = true;
    return Result::searchComplete;
  }
  ct.currentSector = static_cast<std::int32_t>(next);
  dst.sectorNo = ct.currentSector;
  ct.sectors().reset(static_cast<std::size_t>(next));
  ct.postcodeMask.fill(0xFF);
  ct.indexPostcodeMask.fill(0);

  // Each search field's group of alternatives restricts the postcodes to
  // those the index names for one of its terms, unless one of them is a
  // term that names no text or a substring term, which can match anywhere.
  for (searchContext* p = ct.searchList; p != nullptr;) {
    searchContext* end = p;
    while (!end->last && end->next != nullptr && end->next->fieldNo == p->fieldNo) end = end->next;
    bool restricts = true;
    for (searchContext* q = p;; q = q->next) {
      if (q->typesGot != kTypesGotDeleted && (q->text[0] == '\0' || q->instring != 0)) restricts = false;
      if (q == end) break;
    }
    if (restricts) {
      ct.indexPostcodeMask.fill(0);
      for (searchContext* q = p;; q = q->next) {
        if (q->typesGot != kTypesGotDeleted) {
          if (q->typesGot & kTownCountyTypes) {
            ct.indexPostcodeMask.fill(0xFF);
          } else if (const Status found = LookupPostcodes(*q, dst); lookupFailed(found)) {
            // The sector is left: the index cannot tell its postcodes.
            noteLookupFailure(ct, found);
            ct.indexPostcodeMask.fill(0);
            ct.postcodeMask.fill(0);
            return found.result();
          }
        }
        if (q == end) break;
      }
      MaskRef(std::span<std::uint8_t>(ct.postcodeMask)).andWith(ct.indexPostcodeMask);
      ct.indexPostcodeMask.fill(0);
    }
    p = end->next;
  }
  return Answer::of(
      std::any_of(ct.postcodeMask.begin(), ct.postcodeMask.end(), [](std::uint8_t b) { return b != 0; }) ? 1
                                                                                                         : 0);
}

std::int32_t GetSearchLocationInfo(SearchState& dst) {
  Sector& s = *dst.sector;
  const sectorDataInfo& sdi = s.sdi;
  PcLocRecInternal& r = dst.PcLoc;
  const auto p = static_cast<std::size_t>(std::clamp(dst.pcWanted, 0, sectorDataInfo::N - 1));
  const ContextReturn how = contextReturnFor(dst);

  std::uint32_t types = 0;
  for (const searchContext* sc = dst.ct->searchList; sc != nullptr; sc = sc->next)
    if (sc->typesGot != kTypesGotDeleted) types |= sc->typesGot;
  const auto loc = static_cast<std::size_t>(sdi.locArray[p]);
  const auto street = static_cast<std::size_t>(sdi.streetArray[p]);
  const auto into = [](char* f, std::size_t width) { return std::span<char>(f, width); };

  if (types & kLocalityBits) {
    getPcContextItem(into(r.DepLoc, sizeof r.DepLoc), loc, s.ctx(kDepLocContext), how);
    getPcContextItem(into(r.DblDepLoc, sizeof r.DblDepLoc), loc, s.ctx(kDblDepLocContext), how);
  }
  if (types & kTownTypes) getPcContextItem(into(r.Town, sizeof r.Town), loc, s.ctx(kTownContext), how);
  if (types & kCountyTypes) {
    // The county context holds the source character and the county.
    char* countyFields = reinterpret_cast<char*>(&r) + offsetof(PcLocRecInternal, CountySource);
    getPcContextItem(into(countyFields, sizeof r.CountySource + sizeof r.County), loc, s.ctx(kCountyContext),
                     how);
    getPcContextItem(into(r.CountyAbbr, sizeof r.CountyAbbr), loc, s.ctx(kCountyAbbrContext), how);
    getPcContextItem(into(r.TradCounty, sizeof r.TradCounty), loc, s.ctx(kTradCountyContext), how);
    getPcContextItem(into(r.AdminCounty, sizeof r.AdminCounty), loc, s.ctx(kAdminCountyContext), how);
  }
  if (types & kStreetTypes) {
    getPcContextItem(into(r.Street, sizeof r.Street), street, s.ctx(kStreetContext), how);
    getPcContextItem(into(r.DepStreet, sizeof r.DepStreet), street, s.ctx(kDepStreetContext), how);
  }

  const int d = sdi.dPtsArray[p];
  s.deliveryPoints = static_cast<std::int16_t>(d);
  char points[4] = {};
  std::snprintf(points, sizeof points, "%d", d);
  std::memset(r.DeliveryPoints, ' ', sizeof r.DeliveryPoints);
  std::memcpy(r.DeliveryPoints, points, std::strlen(points));
  r.UserType[0] = ' ';
  if (d == 0) {
    r.DeliveryPoints[0] = '1';
    r.UserType[0] = 'L';
  }

  dst.addrOffset = sdi.addressArray[p];
  dst.addrSize = sdi.addressArray[p + 1] - dst.addrOffset;
  dst.addrExtraOffset = sdi.addressExtraArray[p];
  dst.addrExtraSize = sdi.addressExtraArray[p + 1] - dst.addrExtraOffset;
  return 0;
}

bool checkDistance(const PcLocRecInternal& r, SearchState& dst) {
  if (!dst.ct || dst.ct->refDistance == 0) return true;
  double east = numberValue(TrimView(fieldOf(r.GridE)));
  double north = numberValue(TrimView(fieldOf(r.GridN)));
  if (dst.ct->refGridE <= 17999 && dst.ct->refGridN >= 50001 && dst.ct->refGridN <= 60999) {
    east -= 18000;
    north += 15000;
  }
  return calculateDistance(east, north, dst.ct->refGridE, dst.ct->refGridN) <= dst.ct->refDistance;
}

Answer _doGetMatch(PcLocRec* r, std::int32_t skipSector, SearchState& dst) {
  if (!dst.ct || dst.fdCurrent == nullptr) return Result::openFailed;
  clientThread& ct = *dst.ct;
  char* data = nullptr;
  const std::int32_t length = locationDataLength(r, data, dst);
  if (length != dst.destVli) {
    dst.destVli = length;
    dst.pcTell = -1;
  }
  dst.lookForMatch = true;
  dst.pcRec = nullptr;
  if (ct.searchComplete) return Result::searchComplete;

  if (skipSector != 0 || ct.sectorDone) {
    const Answer next = GetNextSector(dst);
    if (!next.ok() || next.value() == 0) return next;
    ct.currentPostcode = 0;
    ct.sectorDone = false;
  }

  const bool counting = ct.dpsWanted != kAllDeliveryPoints;
  std::uint32_t counted = 0;
  for (;;) {
    dst.pcRec = &dst.PcLoc;
    if (!loadCurrentSector(dst)) {
      ct.sectorDone = true;
      dst.pcRec = nullptr;
      return Result::readFailed;
    }
    ReadString(nullptr, dst.b);
    Sector& s = *dst.sector;
    const auto postcodes = static_cast<std::size_t>(std::min<int>(s.noOfPostcodes, sectorDataInfo::N));
    MaskRef mask{std::span<std::uint8_t>(ct.postcodeMask)};
    const std::int64_t found = mask.findNext(ct.currentPostcode, postcodes);
    if (found < 0) {
      ct.sectorDone = true;
      return Answer::of(0);
    }
    const auto p = static_cast<std::size_t>(found);
    ct.currentPostcode = static_cast<std::uint16_t>(p);
    mask.reset(p);
    dst.pcWanted = static_cast<std::int32_t>(p);

    // The postcode: the sector's text (outward code padded to 4, sector
    // digit) and the unit letters.
    char postcode[kPostcodeLen + 1] = {};
    std::memset(postcode, ' ', 5);
    std::memcpy(postcode, s.strSector, BoundedLength(s.strSector, 5));
    if (!GetUnitFromInt(postcode + 4, s.sdi.postcodesArray[p])) continue;
    const char* inward = postcode + 4;
    if (ct.currentSector == ct.startSector && std::memcmp(inward, ct.IncodeFrom, 3) < 0) continue;
    if (ct.currentSector == ct.endSector && std::memcmp(inward, ct.IncodeTo, 3) > 0) continue;

    PcLocRecInternal& loc = dst.PcLoc;
    ContractPostcode(loc.Postcode, postcode);
    Pad(loc.Postcode, kPostcodeLen);
    dst.noCaseShift = true;
    GetSearchLocationInfo(dst);

    const std::int32_t addresses = numberValue(fieldOf(loc.DeliveryPoints));
    bool isResult = false;
    bool failed = false;
    PcAddrRec address;
    std::memset(&address, ' ', sizeof address);
    std::memcpy(address.VLI, "0662", sizeof address.VLI);
    for (std::int32_t k = 1; k <= addresses; ++k) {
      if (counting) {
        if (counted == ct.dpsWanted && ct.addrWanted == kAllDeliveryPoints) {
          ct.addrWanted = static_cast<std::uint32_t>(k);
          isResult = true;
          break;
        }
        ++counted;
        continue;
      }
      const Answer verdict = readAddressWithVerdict(&address, k, dst);
      if (verdict.ok() && verdict.value() > 0) {
        isResult = true;
        break;
      }
      if (verdict.result() == Result::readFailed) {
        failed = true;
        break;
      }
    }
    dst.noCaseShift = false;
    if (failed) {
      ct.sectorDone = true;
      dst.pcRec = nullptr;
      return Result::readFailed;
    }
    if (!isResult) continue;
    if (GetLocationInfo(dst.destVli, dst) != Result::ok) {
      ct.sectorDone = true;
      dst.pcRec = nullptr;
      return Result::readFailed;
    }
    if (checkDistance(loc, dst)) break;
  }

  copyLocationResult(data, length, dst);
  const Sector& s = *dst.sector;
  std::int32_t recordNo = 1;
  const auto unit = s.sdi.postcodesArray[static_cast<std::size_t>(dst.pcWanted)];
  for (std::int32_t i = dst.pcWanted - 1; i >= 0 && s.sdi.postcodesArray[static_cast<std::size_t>(i)] == unit;
       --i)
    ++recordNo;
  return Answer::of(recordNo);
}

}  // namespace qen
