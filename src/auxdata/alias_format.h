// Stored form of alias data inside the main data file's address records.
//
// Where the alias data sit in a sector is the sector layout's
// (decode/sector_format.h: A5 for ordinary addresses, U5 for a large user, X1
// for the alias localities); this header adds the form of one alias list.
//
// An alias list (alternative organisation, department or property names of
// one address) is one text value: its entries in capitals separated by "|".
// One leading space of the value is dropped when it is unpacked, so a value
// may start with a space to protect an entry that would otherwise begin with
// a digit. An empty value is an empty list. A list has at most kMaxEntries
// entries; the reader keeps the first kMaxEntries of a longer one.
//
// Ordinary addresses keep their three lists (organisation, department,
// property) as the values of the address contexts AliasOrgContext,
// AliasDeptContext and AliasPropertyContext, one value per address. A large
// user keeps them in its own address text: after the just-built item, the
// character kLargeUserMarker, then three text items (organisation,
// department, property lists); the marker and the items are left out when
// the large user has no alias data.
//
// Only layout lives here; the reader is auxdata/alias, the writer
// databuild/alias_writer.
#ifndef QEN_AUXDATA_ALIAS_FORMAT_H_
#define QEN_AUXDATA_ALIAS_FORMAT_H_

#include <cstddef>

#include "decode/sector_format.h"

namespace qen::alias_format {

inline constexpr char kEntrySeparator = sector_format::kAliasEntrySeparator;
inline constexpr char kLeadingEscape = ' ';
inline constexpr char kLargeUserMarker = sector_format::kLargeUserAliasMark;
inline constexpr char kLocalitySeparator = sector_format::kAliasLocalitySeparator;

// Alias types, as the caller numbers them.
inline constexpr int kOrganisation = 1;
inline constexpr int kDepartment = 2;
inline constexpr int kProperty = 3;
inline constexpr int kTypeCount = 3;

// Limits of one list (its value is at most kMaxListChars characters).
inline constexpr std::size_t kMaxEntries = 256;
inline constexpr std::size_t kMaxListChars = sector_format::kAliasListWidth;

// Width of the caller's result fields.
inline constexpr std::size_t kAliasDataWidth = 60;
inline constexpr std::size_t kAliasLocalityWidth = sector_format::kAliasLocalityWidth;

}  // namespace qen::alias_format

#endif  // QEN_AUXDATA_ALIAS_FORMAT_H_
