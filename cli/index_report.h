// Reporting the resume-point files written by qen index and qen build.
#ifndef QEN_CLI_INDEX_REPORT_H_
#define QEN_CLI_INDEX_REPORT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/json_output.h"
#include "databuild/resume_writer.h"

namespace qen::cli {

// Progress on standard error: sectors done of the total, and the time.
std::function<void(std::uint64_t, std::uint64_t)> SectorProgress(std::chrono::steady_clock::time_point start);

// One line a file: its size and its share of the main data file.
void PrintResumeFiles(const std::vector<build::ResumeFileWritten>& written);

// The files as JSON objects (docs/json.md).
app::Json ResumeFilesJson(const std::vector<build::ResumeFileWritten>& written);

}  // namespace qen::cli

#endif  // QEN_CLI_INDEX_REPORT_H_
