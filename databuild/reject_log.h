// Source rows the data files cannot hold. With a rejects file every such row
// is written there (file, line, reason, the row itself) and the build goes
// on without it; without one the first such row stops the build.
#ifndef QEN_DATABUILD_REJECT_LOG_H_
#define QEN_DATABUILD_REJECT_LOG_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace qen::build {

class RejectLog {
 public:
  // An empty path: no rejects file. Otherwise the file is created (replaced)
  // with its header row; throws BuildError when it cannot be.
  explicit RejectLog(const std::string& path = {});
  RejectLog(const RejectLog&) = delete;
  RejectLog& operator=(const RejectLog&) = delete;

  bool keepsGoing() const { return file_ != nullptr; }

  // Records the row at `line` of `file`. Without a rejects file this throws
  // BuildError "FILE line N: REASON", with a hint to --rejects.
  void Reject(const std::string& file, uint64_t line, const std::string& reason, std::string_view row = {});

  uint64_t count() const { return count_; }
  // Flushes and closes the file; throws BuildError when it could not be written.
  void Close();

 private:
  std::string path_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  uint64_t count_ = 0;
};

// The hint a build error ends with when there is no rejects file.
inline constexpr std::string_view kRejectsHint =
    " (run with --rejects FILE to write such rows to FILE and build the rest)";

}  // namespace qen::build

#endif  // QEN_DATABUILD_REJECT_LOG_H_
