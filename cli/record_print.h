// Printing the public records: readable text or JSON.
#ifndef QEN_CLI_RECORD_PRINT_H_
#define QEN_CLI_RECORD_PRINT_H_

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/record_defs.h"
#include "qen/records.h"

namespace qen::cli {

// (field name, trimmed value) of every field after the length prefix.
using FieldList = std::vector<std::pair<std::string_view, std::string>>;
FieldList Fields(const char* record, std::span<const FieldDef> defs);
FieldList LocationFields(const PcLocRec& r);
FieldList AddressFields(const PcAddrRec& a);

std::string JsonString(std::string_view s);
// {"Name":"value",...}, every field.
std::string JsonObject(const FieldList& fields);
// "  Name: value" lines, non-empty fields only.
void PrintReadable(const FieldList& fields, const char* indent);

// Prints {"error":code,"message":...} or "qen: message (code)".
int ReportError(int code, bool json, std::string_view what);

}  // namespace qen::cli

#endif  // QEN_CLI_RECORD_PRINT_H_
