#include "runtime/update_install.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "auxdata/changes.h"
#include "runtime/dataset.h"
#include "runtime/endian.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/preamble.h"
#include "runtime/update_format.h"

namespace qen {
namespace {

namespace fmt = update_format;

// ---- Steps and their hook ----------------------------------------------------

// The hook is shared by every thread (set by tests only, under the lock);
// the steps are counted per thread, for the operation that thread runs.
std::mutex gStepHookLock;
UpdateStepHook gStepHook;
thread_local int gSteps = 0;

bool stopRequested(int steps) {
  UpdateStepHook hook;
  {
    const std::lock_guard<std::mutex> lock(gStepHookLock);
    if (!gStepHook) return false;
    hook = gStepHook;
  }
  return hook(steps);
}

// Installations and recoveries of the process run one at a time: an engine
// opening a folder must not complete or undo an installation another engine
// is in the middle of.
std::mutex gFolderUpdates;

// Thrown when the hook stops an operation: nothing is cleaned up, as if the
// process had been killed.
struct Interrupted {};

// Thrown for a failed installation that is undone.
struct InstallFailure {
  std::int32_t code;
  std::string message;
};

void step() {
  ++gSteps;
  if (stopRequested(gSteps)) throw Interrupted{};
}

[[noreturn]] void badPackage(std::string message) {
  throw InstallFailure{kUpdateBadPackage, std::move(message)};
}

[[noreturn]] void writeFailed(std::string message) {
  throw InstallFailure{kUpdateWriteFailed, std::move(message) + ": " + std::strerror(errno)};
}

// ---- Paths and files -----------------------------------------------------------

// `name` in `folder`; a folder without a final "/" gets one.
std::string pathIn(std::string_view folder, std::string_view name) {
  // An empty folder gets no slash, so the path stays relative to the current directory and does
  // not become one in the root.
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string tempName(std::size_t n) { return std::string(fmt::kInstallerPrefix) + std::to_string(n); }

// The size test keeps a lone "/" whole, since the root would otherwise become an empty name.
std::string_view withoutFinalSlash(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return folder;
}

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(path), ec);
}

// Flushes a stream and its file to the storage.
bool syncStream(std::FILE* f) {
  if (std::fflush(f) != 0) return false;
#if defined(__unix__) || defined(__APPLE__)
  // EINVAL is how fsync reports a file that does not support syncing; that is not a lost write.
  if (::fsync(::fileno(f)) != 0 && errno != EINVAL) return false;
#endif
  return true;
}

// Makes the renames and removals in a folder durable (best effort).
void syncFolder(std::string_view folder) {
#if defined(__unix__) || defined(__APPLE__)
  const std::string path = folder.empty() ? std::string(".") : std::string(folder);
  // A renamed or new name is stored in the directory, not in the file, so the directory itself
  // needs an fsync.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
#else
  (void)folder;
#endif
}

// Syncs and closes; false when anything of the file may not have been written.
bool finishFile(FileHandle& f) {
  const bool synced = syncStream(f.get());
  // Closes even when the sync failed, and releases the handle first so that its destructor does
  // not close the stream again. fclose can still report a late write error, so its result counts.
  const bool closed = std::fclose(f.release()) == 0;
  return synced && closed;
}

void writeFileWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  FileHandle f(std::fopen(path.c_str(), "wb"));
  if (!f) writeFailed("cannot create " + path);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
    writeFailed("cannot write " + path);
  if (!finishFile(f)) writeFailed("cannot write " + path);
}

// Leaves the stream at its start, ready for reading; -1 when a seek fails.
std::int64_t streamSize(std::FILE* f) {
  if (fseeko(f, 0, SEEK_END) != 0) return -1;
  const auto size = ftello(f);
  if (fseeko(f, 0, SEEK_SET) != 0) return -1;
  return size;
}

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t b[fmt::kIntBytes];
  writeLittleEndianLong(b, v);
  out.insert(out.end(), b, b + fmt::kIntBytes);
}

// ---- Journal -------------------------------------------------------------------

struct JournalEntry {
  std::size_t temp;  // temporary number
  std::string name;  // the file it becomes
};

// Follows the layout in update_format.h. A single entry for temporary 0 named "a.dat" takes 8 + 4
// + 4 + 4 + 5 + 4 = 29 bytes, and the check value covers the first 25.
std::vector<std::uint8_t> encodeJournal(const std::vector<JournalEntry>& entries) {
  std::vector<std::uint8_t> out(fmt::kJournalMagic.begin(), fmt::kJournalMagic.end());
  appendU32(out, static_cast<std::uint32_t>(entries.size()));
  for (const JournalEntry& e : entries) {
    appendU32(out, static_cast<std::uint32_t>(e.temp));
    appendU32(out, static_cast<std::uint32_t>(e.name.size()));
    out.insert(out.end(), e.name.begin(), e.name.end());
  }
  appendU32(out, fmt::fnv1a(out.data(), out.size()));
  return out;
}

// The entries of a journal image; false unless it is a whole journal naming
// plain files of the folder.
bool parseJournal(const std::vector<std::uint8_t>& bytes, std::vector<JournalEntry>& entries) {
  const std::span<const std::uint8_t> all(bytes);
  std::size_t at = fmt::kJournalMagic.size();
  // The shortest journal has magic, count and check value, 16 bytes. This test also keeps the
  // subtraction for body from wrapping below zero.
  if (bytes.size() < at + 2 * fmt::kIntBytes ||
      !std::equal(fmt::kJournalMagic.begin(), fmt::kJournalMagic.end(), bytes.begin()))
    return false;
  const std::size_t body = bytes.size() - fmt::kIntBytes;
  // Checked before the count and lengths are used, so a journal cut short by an interrupted write
  // is normally refused here.
  if (readLittleEndianLong(all, body) != fmt::fnv1a(bytes.data(), body)) return false;
  const std::uint32_t count = readLittleEndianLong(all, at);
  at += fmt::kIntBytes;
  if (count > fmt::kMaxJournalEntries) return false;
  for (std::uint32_t k = 0; k < count; ++k) {
    // body - at cannot wrap: at is 12 at the start, body is at least 12, and each advance is
    // compared with the bytes left beforehand.
    if (body - at < 2 * fmt::kIntBytes) return false;
    const std::uint32_t temp = readLittleEndianLong(all, at);
    const std::uint32_t length = readLittleEndianLong(all, at + fmt::kIntBytes);
    at += 2 * fmt::kIntBytes;
    // Temporaries must be numbered 0, 1, 2 and so on in entry order, as install writes them; a gap
    // or repeat makes the journal invalid.
    if (temp != k || length > body - at) return false;
    std::string name(reinterpret_cast<const char*>(bytes.data() + at), length);
    at += length;
    // The same rule as for names in a package, so a journal cannot move a file out of the folder
    // or onto one of the installer's own names.
    if (!fmt::isPackageFileName(name)) return false;
    entries.push_back({temp, std::move(name)});
  }
  // Bytes left between the last entry and the check value make the journal invalid as well.
  return at == body;
}

// The difference decides what recover does: a damaged journal is discarded with its temporaries,
// while an unreadable one stops the recovery with everything left in place.
enum class JournalRead { kValid, kDamaged, kUnreadable };

// The entries of a journal file. kDamaged when its content is not a whole
// journal naming plain files of the folder; kUnreadable when the file cannot
// be read at all (it may be valid: nothing is decided then).
JournalRead readJournal(const std::string& path, std::vector<JournalEntry>& entries) {
  entries.clear();
  FileHandle f(std::fopen(path.c_str(), "rb"));
  if (!f) return JournalRead::kUnreadable;
  const std::int64_t size = streamSize(f.get());
  if (size < 0) return JournalRead::kUnreadable;
  // 8 + 8 + 4096 * (8 + 254) = 1073168 bytes. Testing the size against this first avoids a huge
  // allocation for a file that cannot be a journal.
  constexpr std::int64_t kMaxJournalBytes =
      fmt::kJournalMagic.size() + 2 * fmt::kIntBytes +
      std::int64_t{fmt::kMaxJournalEntries} * (2 * fmt::kIntBytes + fmt::kMaxTextBytes);
  if (size > kMaxJournalBytes) return JournalRead::kDamaged;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
    return JournalRead::kUnreadable;
  return parseJournal(bytes, entries) ? JournalRead::kValid : JournalRead::kDamaged;
}

// Removes every file of the installer (temporaries, journal) but `keep`.
// True when something was removed.
bool removeInstallerFiles(std::string_view folder, std::string_view keep) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string listed = folder.empty() ? std::string(".") : std::string(folder);
  fs::directory_iterator it(fs::path(listed), ec);
  if (ec) return false;
  // Names are gathered before anything is deleted, because a directory iterator need not reflect
  // changes made while it runs.
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.size() >= fmt::kInstallerPrefix.size() &&
        fmt::equalsIgnoringCase(std::string_view(name).substr(0, fmt::kInstallerPrefix.size()),
                                fmt::kInstallerPrefix) &&
        name != keep)
      names.push_back(name);
  }
  // A directory lists its files in no fixed order; sorting gives the steps a repeatable one. It is
  // text order, so "qenupd.10" comes before "qenupd.2".
  std::sort(names.begin(), names.end());
  bool removed = false;
  for (const std::string& name : names) {
    if (std::remove(pathIn(folder, name).c_str()) == 0) {
      removed = true;
      step();
    }
  }
  return removed;
}

// kClean means nothing had to be done and kChanged that files were moved or removed. After kFailed
// the journal is still in the folder, so a later call can try again.
enum class Recovery { kClean, kChanged, kFailed };

// Finishes (valid journal) or undoes (no valid journal) an installation.
Recovery recover(std::string_view folder) {
  const std::string journal = pathIn(folder, fmt::kJournalName);
  bool changed = false;
  if (exists(journal)) {
    std::vector<JournalEntry> entries;
    const JournalRead read = readJournal(journal, entries);
    if (read == JournalRead::kUnreadable) return Recovery::kFailed;
    if (read == JournalRead::kValid) {
      for (const JournalEntry& e : entries) {
        const std::string temp = pathIn(folder, tempName(e.temp));
        if (!exists(temp)) continue;  // moved before the interruption
        // A failed move returns with the journal and the remaining temporaries untouched. The next
        // run skips the entries already moved, whose temporaries are gone, and resumes at this
        // one.
        if (std::rename(temp.c_str(), pathIn(folder, e.name).c_str()) != 0) return Recovery::kFailed;
        changed = true;
        step();
      }
      // The moves must reach the storage before the journal goes. Otherwise a power loss could
      // keep the removal but lose a move, with no record left to finish it.
      syncFolder(folder);
    }
    // What is left (a damaged journal's temporaries included) is removed,
    // the journal itself last.
    if (removeInstallerFiles(folder, fmt::kJournalName)) changed = true;
    syncFolder(folder);
    // A failed removal matters only if the journal is still there; one that has already vanished
    // is as good as removed.
    if (std::remove(journal.c_str()) != 0 && exists(journal)) return Recovery::kFailed;
    syncFolder(folder);
    step();
    changed = true;
  } else if (removeInstallerFiles(folder, {})) {
    syncFolder(folder);
    changed = true;
  }
  return changed ? Recovery::kChanged : Recovery::kClean;
}

// Compares the paths as text apart from final slashes: "data/" matches "data", but two different
// spellings of one folder do not match. Without engine memory no data set is open.
bool folderIsOpen(std::string_view folder, const threadMemory* tm) {
  if (!tm) return false;
  const std::string_view wanted = withoutFinalSlash(folder);
  for (const auto& dst : tm->datasetList) {
    if (!dst || !dst->ds) continue;
    const auto& path = dst->ds->dataPath;
    // strnlen bounds the search by the array's size, in case the path fills it without a
    // terminating zero.
    const std::string_view open(path.data(), strnlen(path.data(), path.size()));
    if (withoutFinalSlash(open) == wanted) return true;
  }
  return false;
}

// ---- Reading the package -------------------------------------------------------


class PackageReader {
 public:
  // size is the whole package's length; left_ counts down from it as data is read.
  PackageReader(std::FILE* f, std::uint64_t size) : f_(f), left_(size) {}

  std::uint64_t remaining() const { return left_; }

  bool bytes(void* dest, std::size_t n) {
    // Refuses a length beyond the end of the package before reading anything.
    if (n > left_) return false;
    if (n && std::fread(dest, 1, n, f_) != n) return false;
    left_ -= n;
    return true;
  }
  bool u32(std::uint32_t& v) {
    std::uint8_t b[fmt::kIntBytes];
    if (!bytes(b, sizeof b)) return false;
    v = readLittleEndianLong(b);
    return true;
  }
  // A length-prefixed text of at most kMaxTextBytes; false at a zero length.
  bool text(std::string& out, const char* what) {
    std::uint32_t length = 0;
    if (!u32(length)) badPackage(std::string("the package ends early (") + what + " length)");
    // Zero is the regular end mark and the only case that returns false; a truncated or over-long
    // text throws instead, so callers need not tell the two apart.
    if (length == 0) return false;
    if (length > fmt::kMaxTextBytes)
      badPackage(std::string("a ") + what + " of " + std::to_string(length) +
                 " bytes is longer than 254");
    out.assign(length, '\0');
    if (!bytes(out.data(), length)) badPackage(std::string("the package ends early (") + what + ")");
    return true;
  }

 private:
  std::FILE* f_;
  std::uint64_t left_;
};

// Kept across chunks and files, so that the vectors reuse their capacity instead of allocating for
// each chunk.
struct Buffers {
  std::vector<std::uint8_t> in;
  std::vector<std::uint8_t> out;
};

// Inflates the chunks of one file into `temp`; returns the file's size.
std::uint64_t writeChunks(PackageReader& r, const std::string& temp, const std::string& name,
                          Buffers& buf) {
  FileHandle out(std::fopen(temp.c_str(), "wb"));
  if (!out) writeFailed("cannot create " + temp);
  std::uint64_t total = 0;
  for (int chunk = 1;; ++chunk) {
    const std::string where = "chunk " + std::to_string(chunk) + " of " + name;
    std::uint32_t packed = 0, size = 0;
    if (!r.u32(packed)) badPackage("the package ends early (" + where + ")");
    // The end mark has no uncompressed size after it. If it comes first, the file is simply empty.
    if (packed == 0) break;
    // The packed size is compared with what is left of the package before the input buffer is
    // resized to it.
    if (!r.u32(size) || packed > r.remaining()) badPackage("the package ends early (" + where + ")");
    // Ten packed bytes may state at most 10320. The product is taken in 64 bits because 5000000 *
    // 1032 already exceeds 32 bits. The test runs before the output buffer is sized from the
    // stated value.
    if (size > std::uint64_t{packed} * fmt::kMaxInflateRatio)
      badPackage(where + " cannot inflate to " + std::to_string(size) + " bytes");
    buf.in.resize(packed);
    if (!r.bytes(buf.in.data(), packed)) badPackage("the package ends early (" + where + ")");
    // At least one byte, so that data() points to real storage even for a chunk that inflates to
    // nothing.
    buf.out.resize(std::max<std::size_t>(size, 1));
    uLongf produced = size;
    const int z = uncompress(buf.out.data(), &produced, buf.in.data(), packed);
    // uncompress stores the real length in produced, so a stream that yields fewer bytes than
    // stated is refused too.
    if (z != Z_OK || produced != size)
      badPackage(where + " does not inflate to its " + std::to_string(size) + " bytes");
    if (size && std::fwrite(buf.out.data(), 1, size, out.get()) != size)
      writeFailed("cannot write " + temp);
    total += size;
    step();
  }
  if (!finishFile(out)) writeFailed("cannot write " + temp);
  return total;
}

// ---- Installing ----------------------------------------------------------------

// Files written by an installation that is not committed yet.
struct Uncommitted {
  std::string_view folder;
  std::vector<std::string> paths;

  void removeAll() noexcept {
    // Results are ignored: a path is listed before its file is created, so some may not exist.
    for (const std::string& p : paths) std::remove(p.c_str());
    syncFolder(folder);
  }
};

std::int32_t install(std::string_view folder, UpdateReport& report, threadMemory* tm) {
  const std::string packagePath = pathIn(folder, fmt::kPackageFileName);
  FileHandle package(std::fopen(packagePath.c_str(), "rb"));
  if (!package) {
    report.error = "no update package " + packagePath;
    return kUpdateNoPackage;
  }
  step();

  // The installing instance lets go of its data files, and opens the new
  // set at its next call.
  if (tm) closeDatasets(*tm);
  step();

  // An earlier installation that was interrupted is finished first: its
  // temporaries must not be mixed with this one's.
  if (recover(folder) == Recovery::kFailed) {
    package.reset();
    std::remove(packagePath.c_str());
    report.error = "an earlier update of " + std::string(folder) + " cannot be completed";
    return kUpdateWriteFailed;
  }

  Uncommitted written{folder, {}};
  try {
    const std::int64_t size = streamSize(package.get());
    if (size < 0) writeFailed("cannot read " + packagePath);
    PackageReader r(package.get(), static_cast<std::uint64_t>(size));

    std::uint32_t version = 0;
    std::array<std::uint8_t, fmt::kHeaderBytes> header{};
    if (!r.u32(version) || !r.bytes(header.data(), header.size()))
      badPackage("the package ends early (header)");
    report.release = static_cast<std::int32_t>(version);
    step();

    std::vector<JournalEntry> entries;
    Buffers buf;
    std::string location, name;
    while (r.text(location, "location text") && r.text(name, "file name")) {
      if (!fmt::isPackageFileName(name)) badPackage("refused file name \"" + fmt::printableName(name) + "\"");
      if (entries.size() + 1 >= fmt::kMaxJournalEntries) badPackage("too many files in the package");
      std::array<std::uint8_t, fmt::kStampBytes> stamp{};
      if (!r.bytes(stamp.data(), stamp.size())) badPackage("the package ends early (stamp of " + name + ")");
      const std::size_t n = entries.size();
      const std::string temp = pathIn(folder, tempName(n));
      written.paths.push_back(temp);
      const std::uint64_t bytes = writeChunks(r, temp, name, buf);
      entries.push_back({n, name});
      report.files.emplace_back(name, bytes);
      step();
    }
    package.reset();

    // The new release number, as the last file of the installation.
    {
      const std::size_t n = entries.size();
      const std::string temp = pathIn(folder, tempName(n));
      written.paths.push_back(temp);
      std::vector<std::uint8_t> release(fmt::kReleaseFileBytes);
      writeLittleEndianLong(release.data(), version);
      writeFileWhole(temp, release);
      entries.push_back({n, std::string(fmt::kReleaseFileName)});
      step();
    }

    // Nothing may stop the moves once committed: a file can replace a file
    // (or a link), never a folder.
    for (const JournalEntry& e : entries) {
      std::error_code ec;
      const auto status = std::filesystem::symlink_status(pathIn(folder, e.name), ec);
      if (!ec && status.type() == std::filesystem::file_type::directory)
        throw InstallFailure{kUpdateWriteFailed, "cannot replace the folder " + pathIn(folder, e.name)};
    }

    // The commit: the journal, written whole, then renamed into place.
    const std::string journalTemp = pathIn(folder, fmt::kJournalTempName);
    written.paths.push_back(journalTemp);
    writeFileWhole(journalTemp, encodeJournal(entries));
    syncFolder(folder);
    step();
    const std::string journal = pathIn(folder, fmt::kJournalName);
    if (std::rename(journalTemp.c_str(), journal.c_str()) != 0) writeFailed("cannot write " + journal);
    syncFolder(folder);
  } catch (const InstallFailure& failure) {
    package.reset();
    written.removeAll();
    std::remove(packagePath.c_str());
    report.error = failure.message;
    report.files.clear();
    return failure.code;
  } catch (const std::bad_alloc&) {
    package.reset();
    written.removeAll();
    std::remove(packagePath.c_str());
    report.error = "no memory";
    report.files.clear();
    return kUpdateWriteFailed;
  }
  step();

  // Committed: from here on the installation is only ever completed.
  std::remove(packagePath.c_str());
  step();
  const char* const pending =
      "the new files cannot all be moved into place yet; the next opening of the folder retries";
  try {
    if (recover(folder) == Recovery::kFailed) {
      report.error = pending;
      return kUpdatePending;
    }
  } catch (const std::bad_alloc&) {
    report.error = pending;
    return kUpdatePending;
  }
  return kUpdateInstalled;
}

}  // namespace

// False for a missing file or one shorter than four bytes; release is then left unchanged.
bool readInstalledRelease(std::string_view dataFolder, std::int32_t& release) {
  const std::string path = pathIn(dataFolder, fmt::kReleaseFileName);
  FileHandle f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  std::uint8_t b[fmt::kReleaseFileBytes];
  if (std::fread(b, 1, sizeof b, f.get()) != sizeof b) return false;
  release = static_cast<std::int32_t>(readLittleEndianLong(b));
  return true;
}

std::int32_t needDataUpdate(std::string_view dataFolder, std::int32_t newVersion,
                            std::int32_t rollBack, const threadMemory* tm) noexcept {
  try {
    recoverDataFolder(dataFolder, tm);
    std::int32_t installed = 0;
    if (!readInstalledRelease(dataFolder, installed)) return 1;
    if (installed < newVersion) return 1;
    if (rollBack == 1) return installed != newVersion ? 1 : 0;
    return 0;
  } catch (...) {
    return 0;
  }
}

std::int32_t applyDataUpdate(std::string_view dataFolder, UpdateReport* report,
                             threadMemory* tm) noexcept {
  UpdateReport local;
  UpdateReport& out = report ? *report : local;
  out = UpdateReport{};
  gSteps = 0;
  try {
    const std::lock_guard<std::mutex> one(gFolderUpdates);
    return install(dataFolder, out, tm);
  } catch (const Interrupted&) {
    return kUpdateInterrupted;
  } catch (...) {
    return kUpdateWriteFailed;
  }
}

bool recoverDataFolder(std::string_view dataFolder, const threadMemory* tm) noexcept {
  if (folderIsOpen(dataFolder, tm)) return true;
  gSteps = 0;
  try {
    const std::lock_guard<std::mutex> one(gFolderUpdates);
    return recover(dataFolder) != Recovery::kFailed;
  } catch (...) {
    return false;
  }
}

void setUpdateStepHook(UpdateStepHook hook) {
  const std::lock_guard<std::mutex> lock(gStepHookLock);
  gStepHook = std::move(hook);
}

}  // namespace qen
