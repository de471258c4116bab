// A fresh folder under the system's temporary folder, removed with its files
// at the end of the scope.
#ifndef QEN_TESTS_TEMP_FOLDER_H_
#define QEN_TESTS_TEMP_FOLDER_H_

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qen::test {

class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "qen") {
    std::string name = (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder as text, with a trailing "/".
  std::string folder() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

}  // namespace qen::test

#endif  // QEN_TESTS_TEMP_FOLDER_H_
