// The record-definition string handed out by Start: a description of the
// four public records, built from the same field tables as the records.
#ifndef QEN_API_RECORD_DEFS_H_
#define QEN_API_RECORD_DEFS_H_

#include <span>
#include <string_view>

namespace qen {

struct FieldDef {
  std::string_view name;
  int width;
};

std::span<const FieldDef> LocRecFields();
std::span<const FieldDef> AddrRecFields();
std::span<const FieldDef> LocBasicRecFields();
std::span<const FieldDef> SearchRecFields();

// "pclocrec{vli,4;postcode,8;...}" with its terminating zero; 1280 characters.
const char* RecordDefs();

}  // namespace qen

#endif  // QEN_API_RECORD_DEFS_H_
