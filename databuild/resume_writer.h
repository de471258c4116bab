// Writes the resume-point files of a built data folder (layout in
// src/decode/resume_format.h): one beside each main data file, standard and
// Welsh. They are derived from the main and index files alone, so they can
// be written again at any time for a folder built elsewhere or updated.
#ifndef QEN_DATABUILD_RESUME_WRITER_H_
#define QEN_DATABUILD_RESUME_WRITER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decode/resume_format.h"

namespace qen::build {

// What was written beside one main data file.
struct ResumeFileWritten {
  std::string mainFile;  // the main data file's name ("qenmar.orv")
  std::string file;      // the derived file's name ("qenmar.resume")
  std::uint64_t mainBytes = 0;
  std::uint64_t bytes = 0;  // size of the derived file
  std::uint64_t sectors = 0;
  std::uint64_t points = 0;  // resume points held
};

struct ResumeWriteOptions {
  std::string dataFolder;
  std::uint32_t spacing = resume_format::kDefaultSpacing;
  // Called after every few sectors with the sectors done and the total.
  std::function<void(std::uint64_t, std::uint64_t)> progress;
};

// Writes the files (each to a temporary name first, then renamed over the
// old one). A sector that cannot be read gets no resume points. Throws
// std::runtime_error when the folder cannot be opened as a data folder or a
// file cannot be written.
std::vector<ResumeFileWritten> WriteResumeFiles(const ResumeWriteOptions& options);

}  // namespace qen::build

#endif  // QEN_DATABUILD_RESUME_WRITER_H_
