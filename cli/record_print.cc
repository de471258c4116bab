/*
 * Turns fixed-layout records into name and value pairs and prints those as text or JSON. A table
 * of field definitions drives the split, so the printing code knows nothing of a record's layout.
 * ReportError gives engine error codes the same choice of text or JSON.
 */
#include "cli/record_print.h"

#include <cstdio>

#include "api/messages.h"

namespace qen::cli {

// Offsets are the running sum of the widths, so defs must list the fields in record order without
// gaps. The length prefix yields no pair but still advances the offset. Trailing spaces and NULs
// are cut, while leading spaces stay.
FieldList Fields(const char* record, std::span<const FieldDef> defs) {
  FieldList out;
  size_t offset = 0;
  for (const auto& d : defs) {
    if (d.name != "VLI") {
      std::string_view v(record + offset, static_cast<size_t>(d.width));
      while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.remove_suffix(1);
      // The value is copied, but the name is kept as a view, so the text behind it must outlive
      // the list.
      out.emplace_back(d.name, std::string(v));
    }
    offset += static_cast<size_t>(d.width);
  }
  return out;
}

FieldList LocationFields(const PcLocRec& r) {
  return Fields(reinterpret_cast<const char*>(&r), LocRecFields());
}
FieldList AddressFields(const PcAddrRec& a) {
  return Fields(reinterpret_cast<const char*>(&a), AddrRecFields());
}

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonObject(const FieldList& fields) {
  std::string out = "{";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += JsonString(fields[i].first) + ':' + JsonString(fields[i].second);
  }
  return out + "}";
}

void PrintReadable(const FieldList& fields, const char* indent) {
  for (const auto& [name, value] : fields) {
    if (value.empty()) continue;
    // The precision is one more than the name's length, to take in the colon.
    std::printf("%s%-22.*s %s\n", indent, int(name.size()) + 1, (std::string(name) + ":").c_str(),
                value.c_str());
  }
}

// JSON goes to stdout as a result, text to stderr. The return value 1 can serve as the command's
// exit status.
int ReportError(int code, bool json, std::string_view what) {
  const char* message = ErrorText(code);
  if (json) {
    std::printf("{\"error\":%d,\"message\":%s,\"input\":%s}\n", code, JsonString(message).c_str(),
                JsonString(what).c_str());
  } else {
    std::fprintf(stderr, "qen: %.*s: %s (%d)\n", int(what.size()), what.data(), message, code);
  }
  return 1;
}

}  // namespace qen::cli
