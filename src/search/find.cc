// Free-text find: a typed line sorted into a search record and free words.
#include "search/find.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "auxdata/changes.h"
#include "auxdata/udprn.h"
#include "qen/qen.h"
#include "runtime/dataset.h"
#include "search/search_setup.h"
#include "search/search_state.h"
#include "search/udprn_lookup.h"
#include "text/csv.h"
#include "text/postcode.h"
#include "text/strutil.h"

namespace qen {

namespace {

// The high end given when only one piece can be a postcode: no postcode.
constexpr std::string_view kNoPostcode = "zzzzzz";
constexpr std::size_t kUdprnChars = 8;
constexpr std::size_t kSTDCodeChars = 8;

bool isDigitsAndSpaces(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return IsDigit(c) || c == ' '; });
}

template <std::size_t N>
bool fieldBlank(const char (&f)[N]) {
  for (char c : f) {
    if (c == '\0') return true;
    if (c != ' ') return false;
  }
  return true;
}

// Puts text into a record field of the zero-filled search record: cut at the
// width, zeros after it.
void setRecordField(std::span<char> field, std::string_view text) {
  std::fill(field.begin(), field.end(), '\0');
  const std::size_t n = std::min(field.size(), text.size());
  std::copy_n(text.data(), n, field.data());
}

template <std::size_t N>
std::string_view recordFieldText(const char (&f)[N]) {
  return std::string_view(f, BoundedLength(f, N));
}

// A range end as GetPostcodeRange wants it: at most 8 characters in a
// terminated buffer of kRangeBufSize bytes.
void loadRangeEnd(char (&buf)[kRangeBufSize], std::string_view text) {
  std::memset(buf, 0, sizeof buf);
  CopyText(buf, text.substr(0, std::min(text.size(), kPostcodeLen)));
}

// The value of the first digits of s (after leading spaces), at most 8.
std::uint32_t leadingNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::uint32_t v = 0;
  for (std::size_t n = 0; i < s.size() && IsDigit(s[i]) && n < kUdprnChars; ++i, ++n)
    v = v * 10 + static_cast<std::uint32_t>(s[i] - '0');
  return v;
}

// The folder the changes file is looked for in: the data set's own folder,
// else the instance's data folder.
std::string changesFolder(const SearchState& dst) {
  if (dst.ds != nullptr && dst.ds->dataPath[0] != '\0') return dst.ds->dataPath.data();
  return dst.tMem ? std::string(dst.tMem->folder()) : std::string();
}

// Search type of the field set-ups a find makes: standard mode, with the
// alias-locality and grid choices the find was asked for.
std::int32_t fixedFieldSearchType(const SearchState& dst) {
  std::int32_t type = kSearchStandard;
  if (!dst.ct) return type;
  if (!dst.ct->searchAliasLocalities) type |= kSearchNoAliasLocalities;
  if (dst.ct->NIGridSearch) type |= kSearchIrishGrid;
  return type;
}

Answer setUpFields(PcSearchRec& record, SearchState& dst) {
  return _doInitiateSearch(reinterpret_cast<char*>(&record), fixedFieldSearchType(dst), dst);
}

// A UDPRN found: the walk is aimed at its delivery point once every term is
// in place (the terms may leave fewer postcodes of the sector to walk than
// the delivery points are counted over). The count stays as it was.
std::int32_t aimAtUdprn(std::int32_t count, const findPieces& pieces, SearchState& dst) {
  if (count > 0 && pieces.udprnSector >= 0 && dst.ct &&
      dst.ct->sectors().test(static_cast<std::size_t>(pieces.udprnSector)))
    aimAtDeliveryPoint(pieces.udprnSector, pieces.udprnDeliveryPoint, dst);
  return count;
}

}  // namespace

// ---- Pieces ------------------------------------------------------------------------

bool findPieces::usedUp(int i) const noexcept {
  return i < 0 || i >= Fields || Field[static_cast<std::size_t>(i)][0] == '\0';
}

std::string_view findPieces::piece(int i) const noexcept {
  if (i < 0 || i >= Fields) return {};
  const auto& f = Field[static_cast<std::size_t>(i)];
  return std::string_view(f.data(), BoundedLength(f.data(), f.size()));
}

void findPieces::useUp(int i) noexcept {
  if (i >= 0 && i < Fields) Field[static_cast<std::size_t>(i)][0] = '\0';
}

void splitFindLine(std::string_view line, findPieces& pieces) {
  pieces = findPieces{};
  line = line.substr(0, std::min({line.size(), kFindLineChars, line.find('\0')}));
  char text[kFindLineChars + 1] = {};
  CopyText(text, line);
  Trim(text);

  csvSplitter split;
  csvSplitLine(split, text, ',', '"');
  const std::uint32_t n = std::min<std::uint32_t>(split.m_Fields, kFindMaxPieces);
  for (std::uint32_t i = 0; i < n; ++i) {
    auto& entry = pieces.Field[i];
    char work[kFindPieceRoom] = {};
    std::string_view field = csvField(split, i);
    field = TrimView(field);
    CopyText(work, field.substr(0, std::min(field.size(), kFindPieceChars)));
    ToUpper(work);
    RTrim(work);
    CopyText(entry.data(), entry.size(), work);
  }
  pieces.Fields = static_cast<int>(n);
  csvClear(split);
}

bool mayBeAPostcode(std::string_view piece) noexcept {
  if (piece.size() > kPostcodeLen) return false;
  const auto startsWith = [&](char a, char b) {
    return piece.size() >= 2 && UpperChar(piece[0]) == a && UpperChar(piece[1]) == b;
  };
  return !startsWith('D', 'P') && !startsWith('D', 'X') && !startsWith('O', '2');
}

// ---- Postcodes -----------------------------------------------------------------------

void findPostcodes(PcSearchRec& record, int& first, int& last, findPieces& pieces) {
  char low[kRangeBufSize] = {};
  char high[kRangeBufSize] = {};
  bool found = false;
  const int n = pieces.Fields;

  // At the start of the line: the first piece, or the first two.
  if (n >= 1 && mayBeAPostcode(pieces.piece(0))) {
    loadRangeEnd(low, pieces.piece(0));
    loadRangeEnd(high, n >= 2 && mayBeAPostcode(pieces.piece(1)) ? pieces.piece(1) : kNoPostcode);
    const int r = GetPostcodeRange(low, high);
    if (r == 1) {
      first = 1;
      found = true;
    } else if (r == 3) {
      first = 2;
      found = true;
    }
  }

  // Else at its end: the last two pieces, or the last one.
  if (!found && n >= 2 && last >= 1) {
    const bool both = mayBeAPostcode(pieces.piece(last - 1)) && mayBeAPostcode(pieces.piece(last));
    const bool lastAlone = !both && mayBeAPostcode(pieces.piece(last));
    if (both || lastAlone) {
      loadRangeEnd(low, pieces.piece(both ? last - 1 : last));
      loadRangeEnd(high, both ? pieces.piece(last) : kNoPostcode);
      const int r = GetPostcodeRange(low, high);
      if (r == 1 && both) {
        // The postcode is the last piece but one and the last piece is a
        // word: the postcode piece is used up, the word stays to be searched.
        pieces.useUp(last - 1);
        found = true;
      } else if (r == 1 || r == 2) {
        last -= 1;
        found = true;
      } else if (r == 3) {
        last -= 2;
        found = true;
      }
    }
  }
  if (!found) return;

  if (high[0] == '\0') std::memcpy(high, low, sizeof high);
  Trim(low);
  Trim(high);
  if (low[0] != '\0') {
    if (std::strlen(low) <= 4) std::strcat(low, "0AA");
    if (std::strlen(high) <= 4) std::strcat(high, "9ZZ");
  }
  setRecordField(record.PcFrom, low);
  setRecordField(record.PcTo, high);
}

// ---- Prefixed fields ---------------------------------------------------------------

void copyField(std::span<char> dest, int pieceNo, findPieces& pieces) {
  std::string_view value = pieces.piece(pieceNo);
  value = value.size() > 2 ? value.substr(2) : std::string_view{};
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (!value.empty() && value.front() == '"') value.remove_prefix(1);
  std::string text(value);
  if (const std::size_t quote = text.rfind('"'); quote != std::string::npos) text[quote] = ' ';
  setRecordField(dest, text);
  pieces.useUp(pieceNo);
}

void getFixedFields(PcSearchRec& record, int first, int last, findPieces& pieces) {
  for (int i = std::max(first, 0); i <= last && i < pieces.Fields; ++i) {
    const std::string_view p = pieces.piece(i);
    if (p.size() <= 2 || p[1] != '=') continue;
    switch (UpperChar(p[0])) {
      case 'C': copyField(record.County, i, pieces); break;
      case 'L':
        if (!fieldBlank(record.DepLoc)) setRecordField(record.DblDepLoc, recordFieldText(record.DepLoc));
        copyField(record.DepLoc, i, pieces);
        break;
      case 'O': copyField(record.Org, i, pieces); break;
      case 'P': copyField(record.Building, i, pieces); break;
      case 'S':
        if (!fieldBlank(record.Street)) setRecordField(record.DepStreet, recordFieldText(record.Street));
        copyField(record.Street, i, pieces);
        break;
      case 'T': copyField(record.Town, i, pieces); break;
      default: break;
    }
  }
}

// ---- The field set-up and replaced postcodes ---------------------------------------

Answer lookupFixedFields(PcSearchRec& record, char* line, SearchState& dst) {
  std::memset(line, ' ', kFindReportChars);
  const Answer firstResult = setUpFields(record, dst);

  const bool singlePostcode =
      !fieldBlank(record.PcFrom) && std::memcmp(record.PcFrom, record.PcTo, sizeof record.PcFrom) == 0;
  if (!singlePostcode || (firstResult.ok() && firstResult.value() > 1)) return firstResult;

  char oldPostcode[kPostcodeLen + 1] = {};
  char newPostcode[kPostcodeLen + 1] = {};
  CopyText(oldPostcode, recordFieldText(record.PcFrom));
  Pad(oldPostcode, kPostcodeLen);
  std::memset(newPostcode, ' ', kPostcodeLen);
  if (!GetChangedPostcode(dst.changes, oldPostcode, newPostcode, changesFolder(dst))) return firstResult;

  char given[sizeof record.PcFrom];
  std::memcpy(given, record.PcFrom, sizeof given);
  std::memcpy(record.PcFrom, newPostcode, sizeof record.PcFrom);
  std::memcpy(record.PcTo, newPostcode, sizeof record.PcTo);
  const Answer newResult = setUpFields(record, dst);
  if (!newResult.ok()) {
    // The replacement cannot be searched: set the search of the given
    // postcode up again, so that the search state matches the result.
    std::memcpy(record.PcFrom, given, sizeof given);
    std::memcpy(record.PcTo, given, sizeof given);
    return setUpFields(record, dst);
  }
  std::memcpy(line, oldPostcode, kPostcodeLen);
  std::memcpy(line + kPostcodeLen, newPostcode, kPostcodeLen);
  return newResult;
}

// ---- UDPRN and dialling code ---------------------------------------------------------

std::int32_t findSTDcode(int first, int last, findPieces& pieces, SearchState& dst) {
  if (!dst.ct || dst.fdCurrent == nullptr) return -1;
  clientThread& ct = *dst.ct;
  std::int32_t result = -1;
  for (int i = std::max(first, 0); i <= last && i < pieces.Fields; ++i) {
    if (pieces.usedUp(i)) continue;
    const std::string_view p = pieces.piece(i);
    if (!isDigitsAndSpaces(p)) continue;

    if (p.size() == kUdprnChars) {
      std::int32_t sectorNo = -1;
      std::int32_t dpsNo = -1;
      const bool found =
          dst.udprn && _lookupUdprn(dst.udprn.get(), sectorNo, dpsNo, leadingNumber(p), dst) == Result::ok &&
          sectorNo >= 0 && static_cast<std::size_t>(sectorNo) < dst.fdCurrent->noOfSectors && dpsNo >= 0;
      MaskRef mask = ct.sectors();
      mask.clear();
      if (!found) {
        pieces.udprnSector = pieces.udprnDeliveryPoint = -1;
        result = 0;
        continue;
      }
      pieces.useUp(i);
      pieces.udprnSector = sectorNo;
      pieces.udprnDeliveryPoint = dpsNo;
      mask.set(static_cast<std::size_t>(sectorNo));
      ct.dpsWanted = static_cast<std::uint32_t>(dpsNo);
      ct.addrWanted = kAllDeliveryPoints;
      // The delivery points of the sector are counted from its first
      // postcode: no inward-code limits may skip any, and no radius applies.
      ct.startSector = ct.endSector = -1;
      std::strcpy(ct.IncodeFrom, "0AA");
      std::strcpy(ct.IncodeTo, "9ZZ");
      ct.currentSector = 0;
      ct.currentPostcode = 0;
      ct.sectorDone = true;
      ct.searchComplete = false;
      dst.ct->refDistance = dst.ct->refGridE = dst.ct->refGridN = 0;
      result = 1;
    } else {
      char code[kSTDCodeChars + 1] = {};
      CopyText(code, p.substr(0, std::min(p.size(), kSTDCodeChars)));
      Pad(code, kSTDCodeChars);
      if (getSTDCode(code, dst)) {
        pieces.useUp(i);
        result = countSearchSectors(dst);
        break;
      }
    }
  }
  return result;
}

// ---- Find ----------------------------------------------------------------------------

Answer Find(char* line, SearchState& dst) {
  if (!dst.ct || dst.fdCurrent == nullptr) return Result::openFailed;
  clientThread& ct = *dst.ct;
  freeSearchList(dst);
  if (line == nullptr) return Result::invalidRecord;

  PcSearchRec record;
  std::memset(&record, 0, sizeof record);
  std::memcpy(record.VLI, "0546", sizeof record.VLI);

  findPieces pieces;
  splitFindLine(std::string_view(line, BoundedLength(line, kFindLineChars)), pieces);

  int first = 0;
  int last = pieces.Fields - 1;
  findPostcodes(record, first, last, pieces);
  getFixedFields(record, first, last, pieces);

  const Answer fixed = lookupFixedFields(record, line, dst);
  if (!fixed.ok()) return fixed;
  std::int32_t count = fixed.value();

  // A UDPRN or dialling code decides the candidate sectors (none for a
  // UDPRN the index does not hold).
  if (const std::int32_t code = findSTDcode(first, last, pieces, dst); code >= 0) count = code;
  if (!ct.lookupFailure.ok()) return ct.lookupFailure.result();

  bool wordsLeft = false;
  for (int i = std::max(first, 0); i <= last; ++i) wordsLeft = wordsLeft || !pieces.usedUp(i);
  if (!wordsLeft) return Answer::of(aimAtUdprn(count, pieces, dst));

  // Free words: each piece searched as every kind of field, its terms
  // appended after those of the fields.
  searchContext* head = ct.searchList;
  searchContext* tail = head;
  while (tail != nullptr && tail->next != nullptr) tail = tail->next;
  const auto append = [&] {
    for (searchContext* p = ct.searchList; p != nullptr;) {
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
    ct.searchList = head;
  };

  const std::size_t sectors = dst.fdCurrent->noOfSectors;
  for (int i = std::max(first, 0); i <= last; ++i) {
    if (pieces.usedUp(i)) continue;
    char value[kFindPieceRoom] = {};
    CopyText(value, pieces.piece(i));
    MaskRef(dst.indexMask).clear();
    ct.searchList = nullptr;
    const matchType r = wideSearchField(value, static_cast<std::int16_t>(i), dst);
    if (r == NOMATCH || !ct.lookupFailure.ok()) {
      ct.searchList = nullptr;
      append();
      return noMatchOrFailure(ct);
    }
    if (r == MATCH) {
      MaskRef indexMask(dst.indexMask);
      ct.sectors().andWith(dst.indexMask);
      if (indexMask.count(sectors) == 0) {
        append();
        return Answer::of(0);
      }
      count = countSearchSectors(dst);
      if (count == 0) {
        append();
        return Answer::of(0);
      }
    }
    append();
  }
  ct.searchList = head;
  return Answer::of(aimAtUdprn(count, pieces, dst));
}

}  // namespace qen
