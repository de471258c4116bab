// A streaming reader of CSV files with a header row (RFC 4180 quoting:
// fields in double quotes may hold commas, line breaks and doubled quotes).
#ifndef QEN_DATABUILD_CSV_READER_H_
#define QEN_DATABUILD_CSV_READER_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qen::build {

class CsvReader {
 public:
  // Opens path and reads its header row; throws BuildError when it cannot.
  explicit CsvReader(const std::string& path);
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // Reads the next record; false at the end of the file.
  bool Next();

  // Index of a header column, or nullopt. Names compare without regard to
  // case, spaces, underscores and "&".
  std::optional<size_t> Column(std::string_view name) const;
  // The column's index; throws BuildError naming the file when it is missing.
  size_t RequireColumn(std::string_view name) const;

  // Field of the current record, trimmed of surrounding spaces; empty when
  // the record is shorter or the column is absent.
  std::string_view Field(size_t column) const;
  std::string_view Field(std::optional<size_t> column) const {
    return column ? Field(*column) : std::string_view();
  }

  // The current record as a CSV line (without its line break), for reports.
  std::string RecordText() const;
  // Names of the header row, as given.
  const std::vector<std::string>& Header() const { return header_; }

  // File offset at which the current record starts, and its line number.
  uint64_t RecordOffset() const { return record_offset_; }
  uint64_t Line() const { return record_line_; }
  const std::string& Path() const { return path_; }
  // "file.csv line 12": for error messages.
  std::string Where() const;

  // Continues reading at a record start returned by RecordOffset.
  void SeekTo(uint64_t offset, uint64_t line);
  uint64_t FileSize() const { return file_size_; }

 private:
  // Reads one record into out[0 .. count - 1] (strings beyond the count are
  // kept for their storage); false at the end of the file.
  bool ReadRecord(std::vector<std::string>& out, size_t& count);
  int Get();
  bool Refill();

  std::string path_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  uint64_t offset_ = 0;
  uint64_t line_ = 1;
  uint64_t record_offset_ = 0;
  uint64_t record_line_ = 0;
  uint64_t file_size_ = 0;
  std::vector<std::string> header_;
  std::unordered_map<std::string, size_t> columns_;
  std::vector<std::string> fields_;
  size_t field_count_ = 0;  // fields of the current record in fields_
  // Read buffer: the file is read in large pieces and taken a byte at a time.
  std::vector<char> buffer_;
  size_t buffer_pos_ = 0, buffer_len_ = 0;
};

// The key under which a header name is looked up.
std::string CsvColumnKey(std::string_view name);

}  // namespace qen::build

#endif  // QEN_DATABUILD_CSV_READER_H_
