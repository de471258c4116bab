/*
 * Builds an update package as one forward pass of bytes pushed into a sink. EncodeUpdatePackage
 * collects them in memory, while WriteUpdatePackage streams them to disk. Both validate first and
 * then make the same calls in the order the layout demands: the header, one putFile for each file,
 * and the end mark. putFile pulls each file's bytes from a source callback, so it works the same
 * for a vector and for an open stream. Nothing is patched afterwards, so every length must be
 * known before the bytes it describes are written.
 */
#include "databuild/update_package.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

#include "databuild/build_report.h"
#include "databuild/manifest_writer.h"
#include "runtime/dataset.h"
#include "runtime/endian.h"
#include "runtime/manifest_format.h"
#include "runtime/update_format.h"

namespace qen::build {
namespace {

namespace fmt = qen::update_format;
namespace fs = std::filesystem;

// The location text of every entry (the engine does not use it).
constexpr std::string_view kLocation = "qendata";

using Sink = std::function<void(const std::uint8_t*, std::size_t)>;
// Fills the buffer with the next bytes of a file; returns how many (0 at the end).
using Source = std::function<std::size_t(std::uint8_t*, std::size_t)>;

void putU32(const Sink& sink, std::uint32_t v) {
  std::uint8_t b[fmt::kIntBytes];
  writeLittleEndianLong(b, v);
  sink(b, sizeof b);
}

// The length goes first and no terminator follows. A length of 0 in the location's place ends the
// file list, so the location of a real entry must not be empty.
void putText(const Sink& sink, std::string_view s) {
  putU32(sink, static_cast<std::uint32_t>(s.size()));
  sink(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

void checkOptions(const PackageOptions& options, std::size_t fileCount) {
  if (options.chunkBytes == 0) throw BuildError("update package: the chunk size must be at least 1 byte");
  // The installer takes one entry per file plus the release file.
  if (fileCount + 1 > fmt::kMaxJournalEntries)
    throw BuildError("update package: " + std::to_string(fileCount) + " files are more than " +
                     std::to_string(fmt::kMaxJournalEntries - 1) + " in one package");
}

// The name in the message is cut before it is made printable, so an overlong name cannot flood the
// error text.
void checkName(const std::string& name) {
  if (!fmt::isPackageFileName(name) || !isDataSetFileName(name))
    throw BuildError("update package: the file name \"" +
                     fmt::printableName(name.substr(0, 2 * fmt::kMaxTextBytes)) + "\" cannot be installed");
}

// The release stands alone as the first integer. The block after it starts zeroed, so header bytes
// outside the three fields are written as 0.
void putHeader(const Sink& sink, const PackageOptions& options) {
  putU32(sink, static_cast<std::uint32_t>(options.release));
  std::uint8_t header[fmt::kHeaderBytes] = {};
  writeLittleEndianLong(header + fmt::kHeaderFileVerOffset, static_cast<std::uint32_t>(options.fileVer));
  writeLittleEndianLong(header + fmt::kHeaderMajorOffset, static_cast<std::uint32_t>(options.major));
  writeLittleEndianLong(header + fmt::kHeaderMinorOffset, static_cast<std::uint32_t>(options.minor));
  sink(header, sizeof header);
}

// One file entry: location, name, stamp, its chunks and the chunk end.
PackedFile putFile(const Sink& sink, const std::string& name, const Source& source,
                   std::uint32_t chunkBytes) {
  PackedFile packed{name, 0, 0};
  putText(sink, kLocation);
  putText(sink, name);
  const std::uint8_t stamp[fmt::kStampBytes] = {};
  sink(stamp, sizeof stamp);
  std::vector<std::uint8_t> raw(chunkBytes);
  // compressBound gives the worst case for a full chunk, so data that does not compress still
  // fits.
  std::vector<std::uint8_t> z(compressBound(chunkBytes));
  // With 65536-byte chunks a file of 150000 bytes gives chunks of 65536, 65536 and 18928 bytes. An
  // empty file gives none, and its entry goes straight to the chunk end.
  for (;;) {
    const std::size_t n = source(raw.data(), raw.size());
    if (n == 0) break;
    // compress2 takes the buffer's capacity here and replaces it with the compressed length, so it
    // must be set again for every chunk.
    uLongf zSize = z.size();
    if (compress2(z.data(), &zSize, raw.data(), n, Z_BEST_COMPRESSION) != Z_OK)
      throw BuildError("update package: cannot compress " + name);
    putU32(sink, static_cast<std::uint32_t>(zSize));
    putU32(sink, static_cast<std::uint32_t>(n));
    sink(z.data(), zSize);
    packed.size += n;
    ++packed.chunks;
  }
  // The zero stands where the next compressed size would be. A zlib stream is never empty, so no
  // real chunk can be mistaken for it.
  putU32(sink, 0);
  return packed;
}

// The end of the file list: a zero location length.
void putEnd(const Sink& sink) { putU32(sink, 0); }

bool isInstallerName(std::string_view name) {
  return fmt::equalsIgnoringCase(name, fmt::kReleaseFileName) ||
         fmt::equalsIgnoringCase(name, fmt::kPackageFileName) ||
         (name.size() >= fmt::kInstallerPrefix.size() &&
          fmt::equalsIgnoringCase(name.substr(0, fmt::kInstallerPrefix.size()), fmt::kInstallerPrefix));
}

}  // namespace

std::vector<std::uint8_t> EncodeUpdatePackage(const std::vector<PackageFile>& files,
                                              const PackageOptions& options, PackageSummary* summary) {
  checkOptions(options, files.size());
  for (const PackageFile& f : files) checkName(f.name);
  std::vector<std::uint8_t> out;
  const Sink sink = [&out](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); };
  PackageSummary s;
  s.release = options.release;
  putHeader(sink, options);
  for (const PackageFile& f : files) {
    std::size_t at = 0;
    const Source source = [&](std::uint8_t* dest, std::size_t max) {
      // At the end of the content n becomes 0, which stops putFile: 10 bytes in chunks of 4 are
      // handed over as 4, 4, 2 and 0.
      const std::size_t n = std::min(max, f.content.size() - at);
      std::copy_n(f.content.begin() + static_cast<std::ptrdiff_t>(at), n, dest);
      at += n;
      return n;
    };
    s.files.push_back(putFile(sink, f.name, source, options.chunkBytes));
  }
  putEnd(sink);
  s.packageBytes = out.size();
  // Filled in last, so the caller's summary stays untouched when an exception ends the encoding.
  if (summary) *summary = std::move(s);
  return out;
}

std::vector<std::string> PackageableFiles(const std::string& dataFolder) {
  std::error_code ec;
  fs::directory_iterator it(fs::path(dataFolder), ec);
  if (ec) throw BuildError("update package: cannot list " + dataFolder + ": " + ec.message());
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw BuildError("update package: cannot list " + dataFolder + ": " + ec.message());
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    const std::string name = it->path().filename().string();
    // Only the data set's own files: the installer refuses any other.
    if (isInstallerName(name) || !isDataSetFileName(name)) continue;
    // A data set file that a package cannot carry stops the listing with an error instead of being
    // left out silently.
    checkName(name);
    names.push_back(name);
  }
  // Directory order is unspecified; sorting makes the package order depend on the names alone.
  std::sort(names.begin(), names.end());
  return names;
}

PackageSummary WriteUpdatePackage(const std::string& dataFolder, const std::string& packagePath,
                                  const PackageOptions& options) {
  std::vector<std::string> names = PackageableFiles(dataFolder);
  // A package written into the data folder itself is not one of its files.
  std::error_code ec;
  std::erase_if(names, [&](const std::string& name) {
    // Compares the files themselves, not the spelling of their paths. When no package exists yet
    // the call reports an error and returns false, so the name stays in the list.
    return fs::equivalent(fs::path(dataFolder) / name, fs::path(packagePath), ec);
  });
  // The manifest of the files, written beside them, travels in the package:
  // the installer checks every file against it.
  std::erase_if(names, [](const std::string& name) {
    return fmt::equalsIgnoringCase(name, manifest_format::kFileName);
  });
  // Must run before the files are read below, because the manifest is packed from disk like the
  // others. It is given the names without its own.
  WriteManifest(dataFolder, names);
  names.push_back(std::string(manifest_format::kFileName));
  std::sort(names.begin(), names.end());
  // Checked only now so that the count includes the manifest.
  checkOptions(options, names.size());

  // Being in the same folder keeps the rename within one file system, and an earlier package stays
  // in place until then.
  const std::string temp = packagePath + ".part";
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  if (!out) throw BuildError("update package: cannot create " + temp);
  PackageSummary s;
  s.release = options.release;
  const Sink sink = [&](const std::uint8_t* p, std::size_t n) {
    out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
    s.packageBytes += n;
  };
  try {
    putHeader(sink, options);
    for (const std::string& name : names) {
      const fs::path path = fs::path(dataFolder) / name;
      std::ifstream in(path, std::ios::binary);
      if (!in) throw BuildError("update package: cannot read " + path.string());
      const Source source = [&](std::uint8_t* dest, std::size_t max) {
        in.read(reinterpret_cast<char*>(dest), static_cast<std::streamsize>(max));
        // A short last read sets the fail and end flags but not bad, so only bad means an error.
        // The read after it delivers 0 bytes and ends the file.
        if (in.bad()) throw BuildError("update package: cannot read " + path.string());
        return static_cast<std::size_t>(in.gcount());
      };
      s.files.push_back(putFile(sink, name, source, options.chunkBytes));
    }
    putEnd(sink);
    // Closing flushes the buffered bytes. The stream keeps any earlier write error, so the single
    // test after it covers every write of the sink.
    out.close();
    if (!out) throw BuildError("update package: cannot write " + temp);
    fs::rename(temp, packagePath, ec);
    if (ec) throw BuildError("update package: cannot write " + packagePath + ": " + ec.message());
  } catch (...) {
    out.close();
    // The error code overload keeps a failed removal from replacing the exception being rethrown.
    fs::remove(temp, ec);
    throw;
  }
  return s;
}

}  // namespace qen::build
