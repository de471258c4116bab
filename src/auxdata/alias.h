// Alias localities of the current sector and alias data (alternative
// organisation, department and property names) of the current address
// (stored form: auxdata/alias_format.h).
//
// The three alias lists belong to the current address: deleteAliasData
// frees them at the start of every GetAddress; a large user's are refilled
// there (setLargeUserAliasData); an ordinary address's are unpacked from its
// address contexts by every GetAliasData. Alias localities belong to the
// loaded sector.
#ifndef QEN_AUXDATA_ALIAS_H_
#define QEN_AUXDATA_ALIAS_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auxdata/alias_format.h"
#include "text/result.h"

namespace qen {

struct AuxdataState;
struct dsThread;

// One unpacked alias list.
struct AliasData {
  std::vector<std::string> record;  // the entries, in display case
  std::int32_t records = 0;         // number of entries
};

// The three lists of the opened data set (AuxdataState::aliasData), for alias
// types 1 (organisation), 2 (department) and 3 (property).
struct AliasLists {
  std::array<AliasData, alias_format::kTypeCount> lists;
};

// Alias locality recNo (from 1) of the sector loaded in `dst` into dest (35
// characters, padded with spaces); answers the number of alias localities,
// or invalidRecord when dest is none, recNo is out of range or no sector is
// loaded (dest untouched). The work of the GetAliasLocality operation.
Answer readAliasLocality(char* dest, std::int32_t recNo, const dsThread& dst);

// Entry `item` (from 1) of list `aliasType` (1 to 3) of the current address
// of `dst` into aliasData (60 characters, padded with spaces); returns the
// number of entries of that list; invalidRecord when aliasType is not 1 to
// 3, aliasData is none or there is no current address (aliasData untouched)
// or when item is out of range (aliasData all spaces); openFailed when there
// is no memory. The work of the GetAliasData operation.
Answer readAliasData(char* aliasData, std::int32_t aliasType, std::int32_t item, AuxdataState& dst);

// Unpacks one stored list: one leading space dropped, entries split at "|"
// (the first 256 kept), each given display case over its whole length. A
// text that is empty once the space is dropped gives no entries.
void unpackAliasField(AliasData& ad, std::string_view text);

// Reads a large user's three lists (organisation, department, property; up
// to 10,240 characters each) at the main cursor dst.b and unpacks each that
// is not empty, as setLargeUserAliasData does; the caller sets
// dst.largeUserAliasData.
void getLargeUserAliasData(AuxdataState& dst);
// Unpacks a large user's three lists from their stored texts (empty: none).
void setLargeUserAliasData(std::span<const std::string, alias_format::kTypeCount> texts, AuxdataState& dst);

// Frees the three lists and clears dst.largeUserAliasData.
void deleteAliasData(AuxdataState& dst);

}  // namespace qen

#endif  // QEN_AUXDATA_ALIAS_H_
