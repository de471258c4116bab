// Lookups and the walk over their results, on the binding state.
//
// addressGetFirst turns the input of the setters into results and leaves the
// state on the first address: a postcode lookup, a postcode with a filter
// ("SMITH, AB1 2CD" or "AB1 2CD, SMITH", the filter optionally led by a
// directive letter and "=": "O=ACME, AB1 2CD"), a search by free text or by
// fields, or a lookup by UDPRN. addressGetNext moves to the next address.
// After every successful step the location and address records of the state
// hold the result and its four formatted lines are rebuilt.
//
// A postcode that is not in the data but has a replacement in the changes
// file is followed to its replacement; postcodeFrom then holds the postcode
// given, in normalised form. The changes file is that of the state's engine:
// for an own instance the one of the data set it opened, for the default
// instance the binding's copy of its folder's file (lookupChange).
//
// getRecordKey names the current result by a short text (its postcode and
// the decimal location * 1000 + address, at least four digits) and
// jumpToRecord returns to the result a key names. getAddressList renders the
// current result as one pick-list line.
//
// The engine is reached only through the interface of the state's engine
// (binding/binding_state.h): its own instance (qen/engine.h), or the exported
// entry points of the default instance; never with record-number flags.
// Results are the engine's codes (qen/qen.h); no exception leaves these
// functions.
#ifndef QEN_BINDING_LOOKUP_H_
#define QEN_BINDING_LOOKUP_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "binding/accessors.h"
#include "binding/binding_state.h"
#include "qen/records.h"

namespace qen {

// addressGetFirst flags; any other value asks for a search (free text when a
// lookup text is set, else a UDPRN lookup when a UDPRN is set, else a field
// search).
inline constexpr std::int32_t kLookupPostcode = 1;
inline constexpr std::int32_t kLookupPostcodeFilter = 2;
inline constexpr std::int32_t kLookupSearch = 0;

// Result of addressGetFirst and addressGetNext while a search is under way
// and has not found a match yet: call addressGetNext again.
inline constexpr std::int32_t kSearchUnderWay = 5;

// Search types handed to InitiateSearch.
inline constexpr std::int32_t kSearchTypeFields = 0;
inline constexpr std::int32_t kSearchTypeFreeText = 4;

// Longest postcode part and filter part of a postcode lookup; longer parts
// are cut.
inline constexpr std::size_t kMaxLookupPart = 254;
// Longest record key read; a longer key is refused (-3).
inline constexpr std::size_t kMaxRecordKey = 254;

// 0 a result is current; kSearchUnderWay; or a negative engine code (-6 at
// the first step reads -2).
std::int32_t addressGetFirst(BindingState& state, std::int32_t flags) noexcept;

// 0 the next result is current; kSearchUnderWay; -6 no more results; -2 no
// further address passes the filter; another negative engine code.
std::int32_t addressGetNext(BindingState& state) noexcept;

// The key of the current result: the trimmed postcode of the location record
// followed by curLoc * 1000 + curAddress, zero-padded to four digits.
BindingText getRecordKey(const BindingState& state) noexcept;

// Makes the result named by key current (the walk's counters and searchMode
// are left as they are). 0, -3 when the key is malformed or names no record,
// or another negative engine code.
std::int32_t jumpToRecord(BindingState& state, std::string_view key) noexcept;

// The pick-list line of the current result: the 8-character postcode field,
// four spaces and a tab, each non-empty formatted line followed by ", ",
// then the post town trimmed and in upper case; cut at 511 characters.
BindingText getAddressList(const BindingState& state) noexcept;

// ---- Parts, exposed for tests -----------------------------------------------

// A record key taken apart: the postcode is every character before the
// trailing run of digits (so the inward code's two letters end it), the
// number is that run. Keys written for location records 1 to 9 have four
// digits; records from 10 on have more, and read back the same way.
struct RecordKey {
  char postcode[9] = {};  // at most 8 characters, terminated
  std::int32_t location = 0;
  std::int32_t address = 0;
};
// False when the key cannot name a record: more than kMaxRecordKey
// characters, fewer than four trailing digits, no postcode before them or one
// of more than 8 characters, or a number beyond 999,999,999.
bool parseRecordKey(std::string_view key, RecordKey& out) noexcept;

// The replacement of a terminated postcode from "changes.orv" of the data
// folder `folder`. The file is loaded at the first lookup and loaded again
// when the folder changes or the file is replaced. oldPostcode: at most 8
// characters, terminated within 9 bytes; rewritten in normalised form when
// valid. newPostcode: 8 characters (9 bytes), the replacement contracted and
// padded with spaces. Results: 1, -1 not a valid postcode, -2 no replacement,
// -4 no changes file in the folder.
std::int32_t lookupChange(BindingChanges& changes, std::string_view folder, char (&oldPostcode)[9],
                          char (&newPostcode)[9]) noexcept;

}  // namespace qen

#endif  // QEN_BINDING_LOOKUP_H_
