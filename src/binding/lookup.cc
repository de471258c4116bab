#include "binding/lookup.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "engine/default_engine.h"
#include "engine/engine.h"
#include "formatting/format_record.h"
#include "qen/qen.h"
#include "runtime/dataset.h"
#include "text/postcode.h"
#include "text/result_code.h"
#include "text/strutil.h"

namespace qen {
namespace {

using LookupPart = FixedText<kMaxLookupPart>;

constexpr char kLocVli[] = "1419";
constexpr char kAddrVli[] = "0662";
constexpr char kSearchVli[] = "0546";
constexpr std::size_t kVliChars = 4;

// Largest number a record key may carry: location numbers stay far below the
// record-number flag bits.
constexpr long long kMaxKeyNumber = 999'999'999;
constexpr std::size_t kKeyMinDigits = 4;

// Runs a step, answering its result as its number (publicCode), -4 when
// memory runs out and -5 for anything else unexpected, so that no exception
// leaves the binding.
template <class Step>
std::int32_t Guarded(Step&& step) noexcept {
  try {
    return publicCode(step());
  } catch (const std::bad_alloc&) {
    return publicCode(Result::openFailed);
  } catch (...) {
    return publicCode(Result::readFailed);
  }
}

// ---- The engine of the state ------------------------------------------------
// Each call goes to the state's own instance, or to the process-wide default
// instance; an own instance that could not be opened answers with the status
// of its opening (-4).

template <class Operation>
std::int32_t OnEngine(const BindingEngine& e, Operation&& operation) noexcept {
  if (e.ownInstance && e.instance == nullptr) return e.openStatus;
  return Guarded([&] { return operation(e.ownInstance ? *e.instance : defaultEngine()); });
}

std::int32_t PostcodeAt(BindingState& state, std::int32_t recNo) noexcept {
  return OnEngine(state.engine, [&](Engine& en) { return en.getPostcode(&state.internalLocRec, recNo); });
}

std::int32_t AddressAt(BindingState& state, std::int32_t recNo) noexcept {
  return OnEngine(state.engine, [&](Engine& en) { return en.getAddress(&state.internalAddrRec, recNo); });
}

std::int32_t StartSearch(BindingState& state, PcSearchRec* search, std::int32_t type) noexcept {
  return OnEngine(state.engine, [&](Engine& en) { return en.initiateSearch(search, type); });
}

std::int32_t NextMatch(BindingState& state) noexcept {
  return OnEngine(state.engine, [&](Engine& en) { return en.getMatch(&state.internalLocRec, 0); });
}

std::int32_t UdprnAt(BindingState& state, const char* udprn) noexcept {
  return OnEngine(state.engine, [&](Engine& en) {
    return en.lookupUdprn(&state.internalLocRec, &state.internalAddrRec, udprn);
  });
}

// The replacement of a terminated postcode (results as lookupChange): from
// the changes file of an own instance's opened data set, so that the
// replacement comes from the same set of files as the data; for the default
// instance, from the binding's copy of the default folder's file.
std::int32_t ChangeOf(BindingState& state, char (&oldPostcode)[9], char (&newPostcode)[9]) noexcept {
  const BindingEngine& e = state.engine;
  if (!e.ownInstance) return lookupChange(state.changes, defaultDataFolder(), oldPostcode, newPostcode);
  if (e.instance == nullptr) return e.openStatus;
  oldPostcode[8] = '\0';
  const std::int32_t rc =
      OnEngine(e, [&](Engine& en) { return changeCode(en.lookupChange(oldPostcode, newPostcode)); });
  // The instance looks a copy up: the postcode given is normalised here.
  if (rc == 1) CheckPostcode(oldPostcode, nullptr, nullptr);
  return rc;
}

template <std::size_t N>
std::string_view FieldView(const char (&field)[N]) noexcept {
  return {field, BoundedLength(field, N)};
}

void WritePrefixes(BindingState& state, bool withSearch) noexcept {
  if (withSearch) std::memcpy(state.internalSearchRec.VLI, kSearchVli, kVliChars);
  std::memcpy(state.internalLocRec.VLI, kLocVli, kVliChars);
  std::memcpy(state.internalAddrRec.VLI, kAddrVli, kVliChars);
}

void EmptyLines(BindingState& state) noexcept {
  state.formattedOrg[0] = '\0';
  state.formattedProp[0] = '\0';
  state.formattedStreet[0] = '\0';
  state.formattedLocality[0] = '\0';
}

void BuildLines(BindingState& state) noexcept {
  getFormattedQENAddress(state.internalLocRec, state.internalAddrRec, state.formattedOrg, state.formattedProp,
                         state.formattedStreet, state.formattedLocality);
}

// The location record's DeliveryPoints as a number (0 when not a number).
std::int32_t DeliveryPoints(const PcLocRec& loc) noexcept {
  const std::string_view v = TrimView(FieldView(loc.DeliveryPoints));
  std::int32_t n = 0;
  std::from_chars(v.data(), v.data() + v.size(), n);
  return std::max(n, 0);
}

// The postcode part into the location record's Postcode field, space padded.
void SetPostcodeField(PcLocRec& loc, std::string_view postcode) noexcept {
  std::memset(loc.Postcode, ' ', sizeof loc.Postcode);
  postcode = postcode.substr(0, std::min(postcode.size(), postcode.find('\0')));
  std::memcpy(loc.Postcode, postcode.data(), std::min(postcode.size(), sizeof loc.Postcode));
}

bool HasFilter(const BindingState& state) noexcept { return state.filterStr[0] != '\0'; }

// The filter text into filterStr; a second character "=" makes the first the
// directive letter, which is removed (the "=" stays).
void SetFilter(BindingState& state, std::string_view filter) noexcept {
  CopyText(state.filterStr, filter);
  state.directive = 0;
  if (state.filterStr[0] != '\0' && state.filterStr[1] == '=') {
    state.directive = state.filterStr[0];
    std::memmove(state.filterStr, state.filterStr + 1, std::strlen(state.filterStr));
  }
}

bool FilterAccepts(BindingState& state) noexcept {
  return isFilterMatch(state.internalLocRec, state.internalAddrRec, FieldView(state.filterStr),
                       state.directive) != 0;
}

// Moves on to the next address the filter accepts, starting from the address
// just fetched (result addressResult). Running out of location records gives
// -2; a file error of the engine ends the walk with that error. Otherwise the
// result of the accepted address's GetAddress.
std::int32_t SkipRejected(BindingState& state, std::int32_t addressResult) noexcept {
  while (addressResult < 0 || !FilterAccepts(state)) {
    if (addressResult == QEN_ERR_OPEN || addressResult == QEN_ERR_READ) return addressResult;
    ++state.curAddress;
    if (state.curAddress > state.maxAddress) {
      ++state.curLoc;
      if (PostcodeAt(state, state.curLoc) < 0) return QEN_ERR_NO_MATCH;
      state.maxAddress = DeliveryPoints(state.internalLocRec);
      state.curAddress = 1;
    }
    addressResult = AddressAt(state, state.curAddress);
  }
  return addressResult;
}

// Looks the replacement of a postcode up and makes it current: the result of
// GetPostcode for the replacement, or -2 when there is none. postcodePart is
// rewritten with the given postcode in normalised form.
std::int32_t FollowChange(BindingState& state, LookupPart& postcodePart) {
  char oldPostcode[9] = {};
  char newPostcode[9] = {};
  CopyText(oldPostcode, postcodePart.view().substr(0, 8));
  std::memset(newPostcode, ' ', 8);
  if (ChangeOf(state, oldPostcode, newPostcode) < 1) return QEN_ERR_NO_MATCH;
  // The given postcode, normalised (8 characters, space padded), then the
  // rest of the part as it was.
  postcodePart.replace(0, 8, std::string_view(oldPostcode, 8));
  SetPostcodeField(state.internalLocRec, std::string_view(newPostcode, 8));
  const std::int32_t rc = PostcodeAt(state, 1);
  if (rc < 1) return rc < 0 ? rc : QEN_ERR_NO_MATCH;
  CopyText(state.postcodeFrom, postcodePart.view());
  return rc;
}

std::int32_t PostcodeLookup(BindingState& state, bool withFilter) {
  state.searchMode = kSearchModePostcode;
  state.curAddress = 0;
  state.maxAddress = 0;
  const std::string_view lookup = FieldView(state.internalSearchLookup);

  LookupPart postcodePart(lookup);
  LookupPart filterPart;
  const std::size_t comma = lookup.find(',');
  if (withFilter && comma != std::string_view::npos) {
    postcodePart.assign(TrimView(lookup.substr(comma + 1)));
    filterPart.assign(TrimView(lookup.substr(0, comma)));
    SetFilter(state, filterPart);
  }

  SetPostcodeField(state.internalLocRec, postcodePart);
  state.curLoc = 1;
  std::int32_t rc = PostcodeAt(state, 1);

  if (rc < 1 && HasFilter(state) && state.directive == 0) {
    // Perhaps the postcode came first: swap the parts.
    std::swap(postcodePart, filterPart);
    SetFilter(state, filterPart);
    SetPostcodeField(state.internalLocRec, postcodePart);
    const std::int32_t swapped = PostcodeAt(state, state.curLoc);
    if (rc == QEN_ERR_NO_MATCH && swapped == QEN_ERR_INVALID_POSTCODE) {
      // The first order named a valid postcode the data do not hold (perhaps
      // a terminated one): keep it, so that its replacement is looked for.
      std::swap(postcodePart, filterPart);
      SetFilter(state, filterPart);
      SetPostcodeField(state.internalLocRec, postcodePart);
    } else {
      rc = swapped;
    }
  }

  state.postcodeFrom[0] = '\0';
  if (rc == QEN_ERR_NO_MATCH) rc = FollowChange(state, postcodePart);
  if (rc < 1) return rc < 0 ? rc : QEN_ERR_NO_MATCH;

  state.maxAddress = DeliveryPoints(state.internalLocRec);
  state.curAddress = 1;
  std::int32_t arc = AddressAt(state, 1);
  if (HasFilter(state)) arc = SkipRejected(state, arc);

  if (arc >= 0) {
    BuildLines(state);
    return QEN_OK;
  }
  return arc == QEN_ERR_SEARCH_COMPLETE ? QEN_ERR_NO_MATCH : arc;
}

// Tries addresses curAddress to maxAddress of the current match: the first
// with a positive verdict becomes current.
bool NextMatchingAddress(BindingState& state) noexcept {
  for (; state.curAddress <= state.maxAddress; ++state.curAddress) {
    if (AddressAt(state, state.curAddress) > 0) {
      BuildLines(state);
      return true;
    }
  }
  return false;
}

// Walks matches until an address passes. At the first step of a search the
// end of the search reads -2.
std::int32_t SearchLoop(BindingState& state, bool firstStep) noexcept {
  for (;;) {
    const std::int32_t rc = NextMatch(state);
    state.curLoc = rc;
    if (rc < 0) return firstStep && rc == QEN_ERR_SEARCH_COMPLETE ? QEN_ERR_NO_MATCH : rc;
    if (rc == 0) {
      state.curAddress = 1;
      state.maxAddress = 0;
      return kSearchUnderWay;
    }
    state.maxAddress = DeliveryPoints(state.internalLocRec);
    state.curAddress = 1;
    if (NextMatchingAddress(state)) return QEN_OK;
  }
}

std::int32_t FreeTextSearch(BindingState& state) noexcept {
  state.searchMode = kSearchModeSearch;
  // The find reads the text in place of a search record and writes the
  // postcodes it followed into the first 16 characters.
  union {
    PcSearchRec record;
    char text[kSearchLookupChars];
  } work;
  std::memset(work.text, 0, sizeof work.text);
  CopyText(work.text, FieldView(state.internalSearchLookup).substr(0, kMaxInputText));
  const std::int32_t rc = StartSearch(state, &work.record, kSearchTypeFreeText);
  if (rc < 0) return rc;
  if (work.text[0] != ' ' && work.text[0] != '\0') {
    CopyText(state.postcodeFrom, TrimView(std::string_view(work.text, BoundedLength(work.text, 8))));
  }
  return SearchLoop(state, true);
}

std::int32_t UdprnLookup(BindingState& state) noexcept {
  state.searchMode = kSearchModeUdprn;
  char udprn[kSearchUdprnUsed + 1] = {};
  CopyText(udprn, FieldView(state.internalSearchUDPRN));
  const std::int32_t rc = UdprnAt(state, udprn);
  if (rc > 0) {
    BuildLines(state);
    state.curLoc = rc / 256;
    state.curAddress = rc % 256;
    return QEN_OK;
  }
  return rc == QEN_ERR_SEARCH_COMPLETE || rc == 0 ? QEN_ERR_NO_MATCH : rc;
}

std::int32_t FieldSearch(BindingState& state) noexcept {
  state.searchMode = kSearchModeSearch;
  const std::int32_t rc = StartSearch(state, &state.internalSearchRec, kSearchTypeFields);
  if (rc < 0) return rc;
  return SearchLoop(state, true);
}

// An engine code of a keyed lookup: a postcode or record that does not exist
// means the key is wrong.
std::int32_t KeyResult(std::int32_t rc) noexcept {
  return rc == QEN_ERR_INVALID_POSTCODE || rc == QEN_ERR_NO_MATCH ? QEN_ERR_INVALID_RECORD : rc;
}

bool SameFile(const BindingChanges& c, const struct stat& st) noexcept {
  return c.device == st.st_dev && c.inode == st.st_ino && c.size == st.st_size &&
         c.modified == static_cast<std::int64_t>(st.st_mtime);
}

}  // namespace

std::int32_t addressGetFirst(BindingState& state, std::int32_t flags) noexcept {
  return Guarded([&]() -> std::int32_t {
    WritePrefixes(state, true);
    EmptyLines(state);
    state.postcodeFrom[0] = '\0';
    state.filterStr[0] = '\0';
    state.directive = 0;
    if (flags == kLookupPostcode || flags == kLookupPostcodeFilter)
      return PostcodeLookup(state, flags == kLookupPostcodeFilter);
    if (state.internalSearchLookup[0] != '\0') return FreeTextSearch(state);
    if (state.internalSearchUDPRN[0] != '\0') return UdprnLookup(state);
    return FieldSearch(state);
  });
}

std::int32_t addressGetNext(BindingState& state) noexcept {
  return Guarded([&]() -> std::int32_t {
    if (state.searchMode == kSearchModeUdprn) return QEN_ERR_SEARCH_COMPLETE;
    ++state.curAddress;
    if (state.searchMode == kSearchModePostcode) {
      if (state.curAddress > state.maxAddress) {
        ++state.curLoc;
        if (PostcodeAt(state, state.curLoc) < 0) return QEN_ERR_SEARCH_COMPLETE;
        state.maxAddress = DeliveryPoints(state.internalLocRec);
        state.curAddress = 1;
      }
      std::int32_t arc = AddressAt(state, state.curAddress);
      if (HasFilter(state)) arc = SkipRejected(state, arc);
      if (arc < 0) return arc;
      BuildLines(state);
      return QEN_OK;
    }
    if (NextMatchingAddress(state)) return QEN_OK;
    return SearchLoop(state, false);
  });
}

BindingText getRecordKey(const BindingState& state) noexcept {
  BindingText key(TrimView(FieldView(state.internalLocRec.Postcode)));
  const long long number =
      static_cast<long long>(state.curLoc) * 1000 + static_cast<long long>(state.curAddress);
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, number < 0 ? -number : number).ptr;
  const std::size_t n = static_cast<std::size_t>(end - digits);
  if (number < 0) key.append('-');
  for (std::size_t i = n; i < kKeyMinDigits; ++i) key.append('0');
  key.append(std::string_view(digits, n));
  return key;
}

bool parseRecordKey(std::string_view key, RecordKey& out) noexcept {
  if (key.size() > kMaxRecordKey) return false;
  std::size_t start = key.size();
  while (start > 0 && IsDigit(key[start - 1])) --start;
  const std::string_view postcode = key.substr(0, start);
  std::string_view digits = key.substr(start);
  if (digits.size() < kKeyMinDigits || postcode.empty() || postcode.size() > 8) return false;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  long long number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size() || number > kMaxKeyNumber) return false;
  out = RecordKey{};
  std::memcpy(out.postcode, postcode.data(), postcode.size());
  out.location = static_cast<std::int32_t>(number / 1000);
  out.address = static_cast<std::int32_t>(number % 1000);
  return true;
}

std::int32_t jumpToRecord(BindingState& state, std::string_view key) noexcept {
  return Guarded([&]() -> std::int32_t {
    WritePrefixes(state, false);
    EmptyLines(state);
    RecordKey k;
    if (key.size() <= kKeyMinDigits || !parseRecordKey(key, k)) return QEN_ERR_INVALID_RECORD;
    SetPostcodeField(state.internalLocRec, k.postcode);
    const std::int32_t prc = PostcodeAt(state, k.location);
    if (prc < 0) return KeyResult(prc);
    const std::int32_t arc = AddressAt(state, k.address);
    if (arc < 0) return KeyResult(arc);
    BuildLines(state);
    return QEN_OK;
  });
}

BindingText getAddressList(const BindingState& state) noexcept {
  BindingText line(FieldView(state.internalLocRec.Postcode));
  line.append("    \t");
  for (const char* text :
       {state.formattedOrg, state.formattedProp, state.formattedStreet, state.formattedLocality}) {
    if (text[0] == '\0') continue;
    line.append(std::string_view(text, BoundedLength(text, kFormattedLineChars)));
    line.append(", ");
  }
  BindingText town(TrimView(FieldView(state.internalLocRec.Town)));
  town.upper();
  line.append(town);
  return line;
}

std::int32_t lookupChange(BindingChanges& changes, std::string_view folder, char (&oldPostcode)[9],
                          char (&newPostcode)[9]) noexcept {
  return Guarded([&]() -> std::int32_t {
    oldPostcode[8] = '\0';
    const std::string spec = changesFileSpec(std::string(folder));
    struct stat st {};
    const bool present = ::stat(spec.c_str(), &st) == 0;
    if (!present || !changes.file.changesInit || spec != changes.loadedSpec || !SameFile(changes, st)) {
      changes.file = changesState{};
      changes.loadedSpec.clear();
      if (!present || !findChangesFile(changes.file, spec) || !doInit(changes.file)) {
        changes.file = changesState{};
        return QEN_ERR_OPEN;
      }
      changes.loadedSpec = spec;
      changes.device = st.st_dev;
      changes.inode = st.st_ino;
      changes.size = st.st_size;
      changes.modified = static_cast<std::int64_t>(st.st_mtime);
    }
    return changeCode(getchange(changes.file, oldPostcode, newPostcode));
  });
}

}  // namespace qen
