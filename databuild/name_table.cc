#include "databuild/name_table.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "databuild/block_packer.h"
#include "databuild/build_report.h"
#include "databuild/csv_reader.h"
#include "databuild/source_text.h"
#include "decode/item_format.h"

namespace qen::build {
namespace {

namespace fs = std::filesystem;

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The leading letters of a column name, in capitals ("LAD23CD" -> "LAD").
std::string KindOf(std::string_view column) {
  std::string kind;
  for (char c : column) {
    const bool lower = c >= 'a' && c <= 'z';
    if (!lower && !(c >= 'A' && c <= 'Z')) break;
    kind += lower ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return kind;
}

// A name as the data files can hold it: a character they cannot store
// becomes a space (a name is no reason to refuse a postcode), runs of
// spaces one, and no space at either end.
std::string Storable(std::string_view s) {
  std::string out;
  for (char c : s) {
    const bool stored =
        c != ' ' &&
        std::find(kDefaultAlphabet.begin(), kDefaultAlphabet.end(), c) != kDefaultAlphabet.end() &&
        !item_format::IsReservedInItem(c) && !(c >= 'a' && c <= 'z');
    if (stored) out += c;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

NameTable::NameTable(const std::string& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw BuildError("names folder " + folder + " is not a folder");
  // The folder's own files only: a folder above it may hold the directory's
  // main file, which is no names file.
  std::vector<std::string> paths;
  fs::directory_iterator it(folder, ec), end;
  if (ec) throw BuildError("cannot read the names folder " + folder + ": " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) throw BuildError("cannot read the names folder " + folder + ": " + ec.message());
    if (!it->is_regular_file(ec)) continue;
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".csv") paths.push_back(it->path().string());
  }
  // A fixed order, so that a code named twice is always named by the same file.
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) ReadFile(p);
}

void NameTable::ReadFile(const std::string& path) {
  CsvReader r(path);
  const auto& header = r.Header();
  std::optional<size_t> code, name;
  for (size_t k = 0; k < header.size(); ++k) {
    const std::string key = CsvColumnKey(header[k]);
    if (!code && EndsWith(key, "cd")) code = k;
    if (!name && EndsWith(key, "nm")) name = k;
  }
  if (!code || !name) {
    if (header.size() < 2) return;  // not a code-and-name file
    code = 0;
    name = 1;
  }
  const std::string kind = KindOf(header[*code]);
  ++files_;
  while (r.Next()) {
    std::string c = FoldToStored(r.Field(*code));
    if (c.empty()) continue;
    bool folded = false;
    std::string n = Storable(FoldToStored(r.Field(*name), &folded));
    if (n.empty()) continue;
    if (folded) ++folded_;
    if (IsGssCode(c)) gss_.try_emplace(std::move(c), std::move(n));
    else other_.try_emplace(kind + "|" + c, std::move(n));
  }
}

std::string_view NameTable::Find(std::string_view code, std::string_view kind) const {
  if (code.empty()) return {};
  if (IsGssCode(code)) {
    auto it = gss_.find(std::string(code));
    return it == gss_.end() ? std::string_view() : std::string_view(it->second);
  }
  std::string key(kind);
  key += '|';
  key += code;
  auto it = other_.find(key);
  return it == other_.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace qen::build
