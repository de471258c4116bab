/*
 * Takes a CSV file through a 64 KiB buffer a byte at a time and splits it into records. The
 * constructor reads the header row with the same ReadRecord that Next uses later, and builds from
 * it the table in which Column looks up names. Buffer position, file offset and line number are
 * shared state that must advance together, so that a record's start can be handed back to SeekTo.
 * Next overwrites the current record, so a view from Field must be used before the next call.
 */
#include "databuild/csv_reader.h"

#include <sys/types.h>

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "databuild/build_report.h"

namespace qen::build {

// Both sides of a lookup pass through here: "Post_Town" and "post town" give the key "posttown".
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
  buffer_.resize(1 << 16);
  // The size stays 0 when the file cannot seek. The position must be back at the start before the
  // header is read.
  if (fseeko(file_.get(), 0, SEEK_END) == 0) {
    const off_t size = ftello(file_.get());
    file_size_ = size > 0 ? static_cast<uint64_t>(size) : 0;
    fseeko(file_.get(), 0, SEEK_SET);
  }
  size_t names = 0;
  if (!ReadRecord(header_, names)) throw BuildError(path + ": no header row");
  header_.resize(names);
  // A UTF-8 byte order mark before the first name is not part of it.
  if (!header_.empty() && header_[0].rfind("\xEF\xBB\xBF", 0) == 0) header_[0].erase(0, 3);
  // emplace keeps the first of two columns whose names give the same key.
  for (size_t i = 0; i < header_.size(); ++i) columns_.emplace(CsvColumnKey(header_[i]), i);
}

bool CsvReader::Refill() {
  buffer_pos_ = 0;
  buffer_len_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
  return buffer_len_ != 0;
}

int CsvReader::Get() {
  if (buffer_pos_ == buffer_len_ && !Refill()) return EOF;
  // The cast keeps a byte of 0xFF from being taken for EOF.
  const int c = static_cast<unsigned char>(buffer_[buffer_pos_++]);
  ++offset_;
  if (c == '\n') ++line_;
  return c;
}

bool CsvReader::ReadRecord(std::vector<std::string>& out, size_t& count) {
  count = 0;
  // Noted before the first byte is taken: line breaks inside quoted fields move line_ on, but the
  // record keeps the line it starts on.
  record_offset_ = offset_;
  record_line_ = line_;
  int c = Get();
  if (c == EOF) return false;
  // The fields are filled in place: their strings keep their storage from
  // one record to the next.
  const auto nextField = [&]() -> std::string& {
    if (count == out.size()) out.emplace_back();
    std::string& f = out[count++];
    f.clear();
    return f;
  };
  std::string* field = &nextField();
  bool quoted = false;
  for (;;) {
    if (quoted) {
      if (c == EOF) throw BuildError(Where() + ": unterminated quoted field");
      if (c == '"') {
        // The next byte decides: "a""b" gives a"b, while anything else ends the quoted part and is
        // handled on the next turn without reading again.
        int d = Get();
        if (d == '"') {
          *field += '"';
        } else {
          quoted = false;
          c = d;
          continue;
        }
      } else {
        *field += static_cast<char>(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      field = &nextField();
    } else if (c == '\n' || c == EOF) {
      // Takes off the CR of a CR LF ending. A last record without a line break also ends here, and
      // the next call returns false.
      if (!field->empty() && field->back() == '\r') field->pop_back();
      return true;
    } else {
      *field += static_cast<char>(c);
      // The ordinary characters that follow in the buffer join the field at
      // once (none of them is a quote, a comma or a line break).
      const char* const start = buffer_.data() + buffer_pos_;
      // The scan stops before a line break, so Get still counts every line.
      const char* const stop = buffer_.data() + buffer_len_;
      const char* q = start;
      while (q != stop && *q != '"' && *q != ',' && *q != '\n') ++q;
      field->append(start, q);
      buffer_pos_ += static_cast<size_t>(q - start);
      offset_ += static_cast<uint64_t>(q - start);
    }
    c = Get();
  }
}

bool CsvReader::Next() {
  for (;;) {
    if (!ReadRecord(fields_, field_count_)) return false;
    // Blank lines carry nothing.
    if (field_count_ == 1 && fields_[0].empty()) continue;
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
  if (column >= field_count_) return {};
  std::string_view v = fields_[column];
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v;
}

std::string CsvReader::RecordText() const {
  std::string out;
  for (size_t k = 0; k < field_count_; ++k) {
    if (k) out += ',';
    const std::string& f = fields_[k];
    if (f.find_first_of(",\"\r\n") == std::string::npos) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::string CsvReader::Where() const { return path_ + " line " + std::to_string(record_line_); }

void CsvReader::SeekTo(uint64_t offset, uint64_t line) {
  if (offset > static_cast<uint64_t>(INT64_MAX) ||
      fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0)
    throw BuildError("cannot seek in " + path_);
  // An emptied buffer makes the next Get read at the new position.
  buffer_pos_ = buffer_len_ = 0;
  offset_ = offset;
  line_ = line;
}

}  // namespace qen::build
