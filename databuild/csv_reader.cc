#include "databuild/csv_reader.h"

#include <cctype>

#include "databuild/build_report.h"

namespace qen::build {

std::string CsvColumnKey(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == ' ' || c == '_' || c == '&' || c == '-') continue;
    key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return key;
}

CsvReader::CsvReader(const std::string& path)
    : path_(path), file_(std::fopen(path.c_str(), "rb"), &std::fclose) {
  if (!file_) throw BuildError("cannot open " + path);
  std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 16);
  if (std::fseek(file_.get(), 0, SEEK_END) == 0) {
    long size = std::ftell(file_.get());
    file_size_ = size > 0 ? static_cast<uint64_t>(size) : 0;
    std::fseek(file_.get(), 0, SEEK_SET);
  }
  if (!ReadRecord(header_)) throw BuildError(path + ": no header row");
  // A UTF-8 byte order mark before the first name is not part of it.
  if (!header_.empty() && header_[0].rfind("\xEF\xBB\xBF", 0) == 0) header_[0].erase(0, 3);
  for (size_t i = 0; i < header_.size(); ++i) columns_.emplace(CsvColumnKey(header_[i]), i);
}

int CsvReader::Get() {
  int c = std::fgetc(file_.get());
  if (c != EOF) ++offset_;
  if (c == '\n') ++line_;
  return c;
}

bool CsvReader::ReadRecord(std::vector<std::string>& out) {
  out.clear();
  record_offset_ = offset_;
  record_line_ = line_;
  int c = Get();
  if (c == EOF) return false;
  std::string field;
  bool quoted = false;
  for (;;) {
    if (quoted) {
      if (c == EOF) throw BuildError(Where() + ": unterminated quoted field");
      if (c == '"') {
        int d = Get();
        if (d == '"') {
          field += '"';
        } else {
          quoted = false;
          c = d;
          continue;
        }
      } else {
        field += static_cast<char>(c);
      }
    } else if (c == '"' ) {
      quoted = true;
    } else if (c == ',') {
      out.push_back(std::move(field));
      field.clear();
    } else if (c == '\n' || c == EOF) {
      if (!field.empty() && field.back() == '\r') field.pop_back();
      out.push_back(std::move(field));
      return true;
    } else {
      field += static_cast<char>(c);
    }
    c = Get();
  }
}

bool CsvReader::Next() {
  for (;;) {
    if (!ReadRecord(fields_)) return false;
    // Blank lines carry nothing.
    if (fields_.size() == 1 && fields_[0].empty()) continue;
    return true;
  }
}

std::optional<size_t> CsvReader::Column(std::string_view name) const {
  auto it = columns_.find(CsvColumnKey(name));
  if (it == columns_.end()) return std::nullopt;
  return it->second;
}

size_t CsvReader::RequireColumn(std::string_view name) const {
  auto c = Column(name);
  if (!c) throw BuildError(path_ + ": missing column \"" + std::string(name) + "\"");
  return *c;
}

std::string_view CsvReader::Field(size_t column) const {
  if (column >= fields_.size()) return {};
  std::string_view v = fields_[column];
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v;
}

std::string CsvReader::Where() const {
  return path_ + " line " + std::to_string(record_line_);
}

void CsvReader::SeekTo(uint64_t offset, uint64_t line) {
  if (std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0)
    throw BuildError("cannot seek in " + path_);
  offset_ = offset;
  line_ = line;
}

}  // namespace qen::build
