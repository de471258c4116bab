// Running the qen command line from the tests, as a user would.
#ifndef QEN_TESTS_CLI_CLI_UTIL_H_
#define QEN_TESTS_CLI_CLI_UTIL_H_

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace qen::clitest {

struct QenRun {
  int status;
  std::string out;  // stdout and stderr together
};

// Runs the qen binary with the arguments (a shell word list) and the given
// redirection of its standard error, after the environment assignments in env.
inline QenRun RunQen(const std::string& args, const std::string& env, const char* stderrTo) {
  const std::string cmd =
      env + (env.empty() ? "" : " ") + std::string(QEN_CLI_PATH) + " " + args + " " + stderrTo;
  QenRun r{-1, {}};
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Runs the qen binary with the arguments (a shell word list), after the
// environment assignments in env when given; stdout and stderr together.
inline QenRun Qen(const std::string& args, const std::string& env = "") { return RunQen(args, env, "2>&1"); }

// The same with standard output only (standard error dropped).
inline QenRun QenOut(const std::string& args, const std::string& env = "") {
  return RunQen(args, env, "2>/dev/null");
}

inline bool Has(const std::string& out, const std::string& what) {
  return out.find(what) != std::string::npos;
}

inline int Count(const std::string& out, const std::string& what) {
  int n = 0;
  for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
  return n;
}

// A data folder built from the bundled sample once per test program with
// `qen build`, removed at exit.
inline const std::string& SampleData() {
  struct Folder {
    std::string path;
    Folder() {
      path = (std::filesystem::temp_directory_path() / ("qen_cli_sample_" + std::to_string(::getpid())))
                 .string();
      std::filesystem::remove_all(path);
      const QenRun b = Qen("build --quiet " + std::string(QEN_SOURCE_DIR) + "/sample " + path);
      if (b.status != 0) ADD_FAILURE() << "building the sample failed: " << b.out;
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Folder folder;
  return folder.path;
}

}  // namespace qen::clitest

#endif  // QEN_TESTS_CLI_CLI_UTIL_H_
