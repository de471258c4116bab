/*
 * Writes refused source rows as CSV lines, or throws at the first one when no path was given. The
 * file handle decides which: it is null without a path and again after Close, so Close comes after
 * the last Reject.
 */
#include "databuild/reject_log.h"

#include "databuild/build_report.h"

namespace qen::build {
namespace {

// A CSV field, quoted when it needs to be.
std::string CsvField(std::string_view v) {
  if (v.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(v);
  std::string out = "\"";
  for (char c : v) {
    // An inner quote is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

RejectLog::RejectLog(const std::string& path) : path_(path), file_(nullptr, &std::fclose) {
  if (path.empty()) return;
  file_.reset(std::fopen(path.c_str(), "wb"));
  if (!file_) throw BuildError("cannot create the rejects file " + path);
  std::fputs("file,line,reason,row\n", file_.get());
}

void RejectLog::Reject(const std::string& file, uint64_t line, const std::string& reason,
                       std::string_view row) {
  ++count_;
  if (!file_)
    throw BuildError(file + " line " + std::to_string(line) + ": " + reason + std::string(kRejectsHint));
  const std::string out =
      CsvField(file) + "," + std::to_string(line) + "," + CsvField(reason) + "," + CsvField(row) + "\n";
  // A failed write is not reported here; it sets the stream's error flag, which Close reads.
  std::fwrite(out.data(), 1, out.size(), file_.get());
}

void RejectLog::Close() {
  if (!file_) return;
  const bool bad = std::ferror(file_.get()) != 0;
  // Releasing first keeps the unique_ptr from closing the file again.
  const int closed = std::fclose(file_.release());
  if (bad || closed != 0) throw BuildError("cannot write the rejects file " + path_);
}

}  // namespace qen::build
