/*
 * Describes the four public records as field tables and as one text made from those tables. The
 * tables expand from the record field macros, and compile-time checks tie their widths to the real
 * record sizes. On the first RecordDefs call the tables pass through Describe and are joined with
 * commas; later calls return the same stored text.
 */
#include "api/record_defs.h"

#include <array>
#include <cctype>
#include <string>

#include "qen/qen.h"

namespace qen {
namespace {

// The trailing comma lets a field list expand straight into an array initialiser.
#define QEN_FIELD_DEF(name, width) {#name, width},

constexpr FieldDef kLoc[] = {{"VLI", 4}, QEN_PCLOCREC_FIELDS(QEN_FIELD_DEF)};
constexpr FieldDef kAddr[] = {{"VLI", 4}, QEN_PCADDRREC_FIELDS(QEN_FIELD_DEF)};
constexpr FieldDef kLocBasic[] = {{"VLI", 4}, QEN_PCLOCBASICREC_FIELDS(QEN_FIELD_DEF)};
constexpr FieldDef kSearch[] = {{"VLI", 4}, QEN_PCSEARCHREC_FIELDS(QEN_FIELD_DEF)};

#undef QEN_FIELD_DEF

template <size_t N>
constexpr int TotalWidth(const FieldDef (&fields)[N]) {
  int total = 0;
  for (const auto& f : fields) total += f.width;
  return total;
}

// Padding in a record, or a width changed on one side only, stops the build here.
static_assert(TotalWidth(kLoc) == sizeof(PcLocRec));
static_assert(TotalWidth(kAddr) == sizeof(PcAddrRec));
static_assert(TotalWidth(kLocBasic) == sizeof(PcLocBasicRec));
static_assert(TotalWidth(kSearch) == sizeof(PcSearchRec));

void Describe(std::string& out, std::string_view name, std::span<const FieldDef> fields) {
  out += name;
  out += '{';
  for (const auto& f : fields) {
    // The cast matters because tolower is undefined for negative char values. The entry {"VLI", 4}
    // comes out as "vli,4;".
    for (char c : f.name) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out += ',';
    out += std::to_string(f.width);
    out += ';';
  }
  out += '}';
}

std::string BuildRecordDefs() {
  std::string out;
  Describe(out, "pclocrec", kLoc);
  out += ',';
  Describe(out, "pcaddrrec", kAddr);
  out += ',';
  Describe(out, "pclocbasicrec", kLocBasic);
  out += ',';
  Describe(out, "pcsearchrec", kSearch);
  return out;
}

}  // namespace

std::span<const FieldDef> LocRecFields() { return kLoc; }
std::span<const FieldDef> AddrRecFields() { return kAddr; }
std::span<const FieldDef> LocBasicRecFields() { return kLocBasic; }
std::span<const FieldDef> SearchRecFields() { return kSearch; }

const char* RecordDefs() {
  // Built once, even with parallel first callers, and kept until the program ends, so the returned
  // pointer stays valid.
  static const std::string defs = BuildRecordDefs();
  return defs.c_str();
}

}  // namespace qen
