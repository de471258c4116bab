/*
 * Writes a whole byte buffer to a file and turns stream failures into BuildErrors.
 */
#include "databuild/le_bytes.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "databuild/build_report.h"

namespace qen::build {

void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    throw BuildError("cannot create \"" + path + "\": " + std::strerror(errno));
  }
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what the stream still buffers, so the check below also catches a failed flush.
  out.close();
  if (!out) {
    throw BuildError("cannot write \"" + path + "\": " + std::strerror(errno));
  }
}

}  // namespace qen::build
