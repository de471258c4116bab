// Encoding of alias data for the sector writer (stored form:
// auxdata/alias_format.h; where it sits in a sector: decode/sector_format.h).
//
// For the sector writer:
//  - Ordinary addresses: for each address, EncodeAliasList of its
//    organisation, department and property aliases gives the value to put in
//    AliasOrgContext, AliasDeptContext and AliasPropertyContext (n values
//    each, in address order; the contexts do not repeat an empty value, so an
//    address without aliases simply has an empty value).
//  - Large users: LargeUserAliasItems; when it returns a value, write
//    alias_format::kLargeUserMarker ("e") right after the just-built item
//    (at the cursor: that item must end with a plain "~"), then the three
//    strings as three text items, then the census code number item. When it
//    returns nothing, write neither the marker nor the items.
//  - Alias localities: EncodeAliasLocalities gives the text of the extra
//    information's first item.
// Every function throws BuildError (naming `where`) for data the stored form
// cannot hold.
#ifndef QEN_DATABUILD_ALIAS_WRITER_H_
#define QEN_DATABUILD_ALIAS_WRITER_H_

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qen::build {

// The stored value of one alias list: the entries, trimmed and in capitals,
// joined by "|"; one leading space is put in front when the value would start
// with a digit (so that it can never be taken for a similarity code). Empty
// entries are dropped; no entries give "". An entry may not hold "|" or a
// character that ends an item; at most 256 entries and 10,240 characters.
std::string EncodeAliasList(std::span<const std::string> entries, const std::string& where = {});

// The same from a "|"-separated text (the source form).
std::string EncodeAliasList(std::string_view pipeSeparated, const std::string& where = {});

// The three items of a large user's alias section (organisation, department,
// property lists, each from a "|"-separated text), or nothing when all three
// lists are empty.
std::optional<std::array<std::string, 3>> LargeUserAliasItems(std::string_view organisations,
                                                              std::string_view departments,
                                                              std::string_view properties,
                                                              const std::string& where = {});

// The alias-locality item of a sector: the names, trimmed and in capitals,
// joined by ","; empty names are dropped. A name may not hold "," or a
// character that ends an item; at most 256 names and 2,048 characters.
std::string EncodeAliasLocalities(std::span<const std::string> names, const std::string& where = {});

}  // namespace qen::build

#endif  // QEN_DATABUILD_ALIAS_WRITER_H_
