#include "engine/update_install.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "decode/resume_index.h"
#include "runtime/dataset.h"
#include "runtime/endian.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/manifest.h"
#include "runtime/manifest_format.h"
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
  Result code;
  std::string message;
};

void step() {
  ++gSteps;
  if (stopRequested(gSteps)) throw Interrupted{};
}

[[noreturn]] void badPackage(std::string message) {
  throw InstallFailure{Result::badPackage, std::move(message)};
}

[[noreturn]] void writeFailed(std::string message) {
  throw InstallFailure{Result::writeFailed, std::move(message) + ": " + std::strerror(errno)};
}

// ---- File-system calls ----------------------------------------------------------
//
// Every call the installer makes on the file system goes through these
// functions, so that a test can make any one of them fail with a chosen
// error (setUpdateFaultHook). An injected failure does nothing and sets errno.

// Like the step hook: set by tests only (under the same lock); the calls are
// counted per thread.
UpdateFaultHook gFaultHook;
thread_local int gCalls = 0;

// True when the call about to be made is to fail (errno is then set).
bool injectedFault() {
  ++gCalls;
  UpdateFaultHook hook;
  {
    const std::lock_guard<std::mutex> lock(gStepHookLock);
    if (!gFaultHook) return false;
    hook = gFaultHook;
  }
  const int err = hook(gCalls);
  if (err == 0) return false;
  errno = err;
  return true;
}

std::FILE* sysOpen(const std::string& path, const char* mode) {
  if (injectedFault()) return nullptr;
  return openFile(path, mode);
}

bool sysRead(void* dest, std::size_t n, std::FILE* f) {
  if (injectedFault()) return false;
  return std::fread(dest, 1, n, f) == n;
}

bool sysWrite(const void* src, std::size_t n, std::FILE* f) {
  if (injectedFault()) return false;
  return std::fwrite(src, 1, n, f) == n;
}

// Flushes a stream and its file to the storage.
bool sysSync(std::FILE* f) {
  if (injectedFault() || std::fflush(f) != 0) return false;
#if defined(__unix__) || defined(__APPLE__)
  if (injectedFault()) return false;
  // A stream without a descriptor (a file held in memory) has nothing to sync.
  if (const int fd = ::fileno(f); fd >= 0 && ::fsync(fd) != 0 && errno != EINVAL) return false;
#endif
  return true;
}

// Closes the stream in every case; false when the close reported a failure.
bool sysClose(std::FILE* f) {
  const bool fault = injectedFault();
  const int saved = errno;
  const bool closed = closeFile(f) == 0;
  if (fault) errno = saved;
  return closed && !fault;
}

bool sysSeek(std::FILE* f, std::int64_t offset, int origin) {
  if (injectedFault()) return false;
  return fseeko(f, static_cast<off_t>(offset), origin) == 0;
}

std::int64_t sysTell(std::FILE* f) {
  if (injectedFault()) return -1;
  return static_cast<std::int64_t>(ftello(f));
}

bool sysRename(const std::string& from, const std::string& to) {
  if (injectedFault()) return false;
  return renameFile(from, to) == 0;
}

bool sysRemove(const std::string& path) {
  if (injectedFault()) return false;
  return removeFile(path) == 0;
}

// What a stat tells about a path. Only "no such file" means absent: any
// other failure leaves it unknown, and nothing may be decided on that.
enum class Presence { kFile, kFolder, kAbsent, kUnknown };

Presence sysStat(const std::string& path) {
  if (injectedFault()) return errno == ENOENT ? Presence::kAbsent : Presence::kUnknown;
#if defined(QEN_MEMORY_FILES)
  if (inMemory(path)) {
    if (memoryFiles().find(path)) return Presence::kFile;
    return memoryFiles().holdsFolder(path) ? Presence::kFolder : Presence::kAbsent;
  }
#endif
#if defined(__unix__) || defined(__APPLE__)
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Presence::kAbsent : Presence::kUnknown;
  return S_ISDIR(st.st_mode) ? Presence::kFolder : Presence::kFile;
#else
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(std::filesystem::path(path), ec);
  if (status.type() == std::filesystem::file_type::not_found) return Presence::kAbsent;
  if (ec) return Presence::kUnknown;
  return status.type() == std::filesystem::file_type::directory ? Presence::kFolder : Presence::kFile;
#endif
}

// The names in a folder; false when it cannot be listed whole.
// The names of the regular files in a folder; false when it cannot be
// listed whole.
bool sysList(std::string_view folder, std::vector<std::string>& names) {
  names.clear();
  if (injectedFault()) return false;
  return listFolder(folder, names);
}

// Makes the renames and removals in a folder durable (best effort).
void syncFolder(std::string_view folder) {
#if defined(__unix__) || defined(__APPLE__)
  if (injectedFault() || inMemory(folder)) return;
  const std::string path = folder.empty() ? std::string(".") : std::string(folder);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
#else
  (void)folder;
#endif
}

// A stream of the installer, closed when it goes.
struct StreamCloser {
  void operator()(std::FILE* f) const noexcept { closeFile(f); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

// ---- Paths and files -----------------------------------------------------------

// `name` in `folder`; a folder without a final "/" gets one.
std::string pathIn(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string tempName(std::size_t n) { return std::string(fmt::kInstallerPrefix) + std::to_string(n); }

std::string_view withoutFinalSlash(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return folder;
}

// Syncs and closes; false when anything of the file may not have been written.
bool finishFile(Stream& f) {
  const bool synced = sysSync(f.get());
  const bool closed = sysClose(f.release());
  return synced && closed;
}

void writeFileWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  Stream f(sysOpen(path, "wb"));
  if (!f) writeFailed("cannot create " + path);
  if (!bytes.empty() && !sysWrite(bytes.data(), bytes.size(), f.get())) writeFailed("cannot write " + path);
  if (!finishFile(f)) writeFailed("cannot write " + path);
}

std::int64_t streamSize(std::FILE* f) {
  if (!sysSeek(f, 0, SEEK_END)) return -1;
  const std::int64_t size = sysTell(f);
  if (size < 0 || !sysSeek(f, 0, SEEK_SET)) return -1;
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
  if (bytes.size() < at + 2 * fmt::kIntBytes ||
      !std::equal(fmt::kJournalMagic.begin(), fmt::kJournalMagic.end(), bytes.begin()))
    return false;
  const std::size_t body = bytes.size() - fmt::kIntBytes;
  if (readLittleEndianLong(all, body) != fmt::fnv1a(bytes.data(), body)) return false;
  const std::uint32_t count = readLittleEndianLong(all, at);
  at += fmt::kIntBytes;
  if (count > fmt::kMaxJournalEntries) return false;
  for (std::uint32_t k = 0; k < count; ++k) {
    if (body - at < 2 * fmt::kIntBytes) return false;
    const std::uint32_t temp = readLittleEndianLong(all, at);
    const std::uint32_t length = readLittleEndianLong(all, at + fmt::kIntBytes);
    at += 2 * fmt::kIntBytes;
    if (temp != k || length > body - at) return false;
    std::string name(reinterpret_cast<const char*>(bytes.data() + at), length);
    at += length;
    if (!fmt::isPackageFileName(name)) return false;
    entries.push_back({temp, std::move(name)});
  }
  return at == body;
}

enum class JournalRead { kValid, kDamaged, kUnreadable };

// The entries of a journal file. kDamaged when its content is not a whole
// journal naming plain files of the folder; kUnreadable when the file cannot
// be read at all (it may be valid: nothing is decided then).
JournalRead readJournal(const std::string& path, std::vector<JournalEntry>& entries) {
  entries.clear();
  Stream f(sysOpen(path, "rb"));
  if (!f) return JournalRead::kUnreadable;
  const std::int64_t size = streamSize(f.get());
  if (size < 0) return JournalRead::kUnreadable;
  constexpr std::int64_t kMaxJournalBytes =
      fmt::kJournalMagic.size() + 2 * fmt::kIntBytes +
      std::int64_t{fmt::kMaxJournalEntries} * (2 * fmt::kIntBytes + fmt::kMaxTextBytes);
  if (size > kMaxJournalBytes) return JournalRead::kDamaged;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!bytes.empty() && !sysRead(bytes.data(), bytes.size(), f.get())) return JournalRead::kUnreadable;
  return parseJournal(bytes, entries) ? JournalRead::kValid : JournalRead::kDamaged;
}

bool isInstallerName(std::string_view name) {
  return name.size() >= fmt::kInstallerPrefix.size() &&
         fmt::equalsIgnoringCase(name.substr(0, fmt::kInstallerPrefix.size()), fmt::kInstallerPrefix);
}

// Removes every file of the installer (temporaries, journal) but `keep`.
// True when all of them are gone; `removed` tells whether any was removed.
bool removeInstallerFiles(std::string_view folder, std::string_view keep, bool& removed) {
  std::vector<std::string> listed;
  if (!sysList(folder, listed)) return false;
  std::vector<std::string> names;
  for (std::string& name : listed)
    if (isInstallerName(name) && name != keep) names.push_back(std::move(name));
  std::sort(names.begin(), names.end());
  bool all = true;
  for (const std::string& name : names) {
    const std::string path = pathIn(folder, name);
    if (sysRemove(path)) {
      removed = true;
      step();
    } else if (sysStat(path) != Presence::kAbsent) {
      all = false;
    }
  }
  return all;
}

enum class Recovery { kClean, kChanged, kFailed };

// Finishes (valid journal) or undoes (no valid journal) an installation.
// A committed installation is only ever completed: whenever the state of a
// file cannot be told, the journal and every temporary stay for the next try.
Recovery recover(std::string_view folder) {
  const std::string journal = pathIn(folder, fmt::kJournalName);
  bool changed = false;
  const Presence journalThere = sysStat(journal);
  if (journalThere == Presence::kUnknown) return Recovery::kFailed;
  if (journalThere == Presence::kAbsent) {
    // Nothing was committed: what an installation left is removed. A
    // temporary that stays does no harm; the next recovery retries.
    removeInstallerFiles(folder, {}, changed);
    if (changed) syncFolder(folder);
    return changed ? Recovery::kChanged : Recovery::kClean;
  }
  std::vector<JournalEntry> entries;
  const JournalRead read = readJournal(journal, entries);
  if (read == JournalRead::kUnreadable) return Recovery::kFailed;
  if (read == JournalRead::kValid) {
    for (const JournalEntry& e : entries) {
      const std::string temp = pathIn(folder, tempName(e.temp));
      const Presence there = sysStat(temp);
      if (there == Presence::kAbsent) continue;  // moved before the interruption
      if (there != Presence::kFile) return Recovery::kFailed;
      if (!sysRename(temp, pathIn(folder, e.name))) return Recovery::kFailed;
      changed = true;
      step();
    }
    syncFolder(folder);
  }
  // What is left (a damaged journal's temporaries included) is removed,
  // the journal itself last.
  if (!removeInstallerFiles(folder, fmt::kJournalName, changed)) return Recovery::kFailed;
  syncFolder(folder);
  if (!sysRemove(journal) && sysStat(journal) != Presence::kAbsent) return Recovery::kFailed;
  syncFolder(folder);
  step();
  return Recovery::kChanged;
}

bool folderIsOpen(std::string_view folder, const threadMemory* tm) {
  if (!tm) return false;
  const std::string_view wanted = withoutFinalSlash(folder);
  for (const auto& dst : tm->datasetList) {
    if (!dst || !dst->ds) continue;
    const auto& path = dst->ds->dataPath;
    const std::string_view open(path.data(), strnlen(path.data(), path.size()));
    if (withoutFinalSlash(open) == wanted) return true;
  }
  return false;
}

// ---- Names a package may install -------------------------------------------------

// The data set's own files, found in a folder ignoring case, and the release
// file. A package naming anything else is refused whole.
class KnownNames {
 public:
  // False when the folder cannot be listed.
  bool load(std::string_view folder) {
    std::vector<std::string> listed;
    if (!sysList(folder, listed)) return false;
    std::sort(listed.begin(), listed.end());
    const sourceFileTable table = qenmarSourceFiles();
    for (const sourceFile& row : table) {
      const std::string_view known(row.name.data(), strnlen(row.name.data(), row.name.size()));
      if (known.empty()) continue;
      // The spelling the data-set discovery takes: the exact name when the
      // folder has it, else the first of the others.
      std::string spelling;
      for (const std::string& entry : listed) {
        if (entry == known) {
          spelling = entry;
          break;
        }
        if (spelling.empty() && fmt::equalsIgnoringCase(entry, known)) spelling = entry;
      }
      rows_.push_back({std::string(known), std::move(spelling)});
    }
    return true;
  }

  // The name under which the package's file `name` is installed: the
  // spelling already in the folder, so that the file the data set reads is
  // the one replaced, else the package's own; none for a name the data set
  // does not know.
  std::optional<std::string> installedName(std::string_view name) const {
    if (fmt::equalsIgnoringCase(name, fmt::kReleaseFileName)) return std::string(fmt::kReleaseFileName);
    if (fmt::equalsIgnoringCase(name, manifest_format::kFileName))
      return std::string(manifest_format::kFileName);
    for (const Row& row : rows_) {
      if (!fmt::equalsIgnoringCase(name, row.known)) continue;
      return row.inFolder.empty() ? std::string(name) : row.inFolder;
    }
    return std::nullopt;
  }

 private:
  struct Row {
    std::string known, inFolder;
  };
  std::vector<Row> rows_;
};

// ---- Reading the package -------------------------------------------------------

class PackageReader {
 public:
  PackageReader(std::FILE* f, std::uint64_t size) : f_(f), left_(size) {}

  std::uint64_t remaining() const { return left_; }

  // False when the package ends before `n` bytes; a read error throws.
  bool bytes(void* dest, std::size_t n) {
    if (n > left_) return false;
    if (n && !sysRead(dest, n, f_)) writeFailed("cannot read the update package");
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
    if (length == 0) return false;
    if (length > fmt::kMaxTextBytes)
      badPackage(std::string("a ") + what + " of " + std::to_string(length) + " bytes is longer than 254");
    out.assign(length, '\0');
    if (!bytes(out.data(), length)) badPackage(std::string("the package ends early (") + what + ")");
    return true;
  }

 private:
  std::FILE* f_;
  std::uint64_t left_;
};

struct Buffers {
  std::vector<std::uint8_t> in;
  std::vector<std::uint8_t> out;
};

// What one file of a package inflated to.
struct Inflated {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::string kept;  // the content itself, when asked for (the manifest)
};

// Inflates the chunks of one file into `temp`.
Inflated writeChunks(PackageReader& r, const std::string& temp, const std::string& name, Buffers& buf,
                     bool keep) {
  Stream out(sysOpen(temp, "wb"));
  if (!out) writeFailed("cannot create " + temp);
  Inflated result;
  result.crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  std::uint64_t& total = result.size;
  for (int chunk = 1;; ++chunk) {
    const std::string where = "chunk " + std::to_string(chunk) + " of " + name;
    std::uint32_t packed = 0, size = 0;
    if (!r.u32(packed)) badPackage("the package ends early (" + where + ")");
    if (packed == 0) break;
    if (!r.u32(size) || packed > r.remaining()) badPackage("the package ends early (" + where + ")");
    if (size > std::uint64_t{packed} * fmt::kMaxInflateRatio)
      badPackage(where + " cannot inflate to " + std::to_string(size) + " bytes");
    buf.in.resize(packed);
    if (!r.bytes(buf.in.data(), packed)) badPackage("the package ends early (" + where + ")");
    buf.out.resize(std::max<std::size_t>(size, 1));
    uLongf produced = size;
    const int z = uncompress(buf.out.data(), &produced, buf.in.data(), packed);
    if (z != Z_OK || produced != size)
      badPackage(where + " does not inflate to its " + std::to_string(size) + " bytes");
    if (size && !sysWrite(buf.out.data(), size, out.get())) writeFailed("cannot write " + temp);
    result.crc = static_cast<std::uint32_t>(crc32(result.crc, buf.out.data(), size));
    if (keep) {
      if (result.kept.size() + size > manifest_format::kMaxBytes) badPackage(name + " is too long");
      result.kept.append(reinterpret_cast<const char*>(buf.out.data()), size);
    }
    total += size;
    step();
  }
  if (!finishFile(out)) writeFailed("cannot write " + temp);
  return result;
}

bool isManifestName(std::string_view name) {
  return fmt::equalsIgnoringCase(name, manifest_format::kFileName);
}

// Every file the package carries must match its line in the package's
// manifest, when it has one.
void checkAgainstManifest(const std::optional<std::string>& manifestText,
                          const std::vector<std::pair<std::string, Inflated>>& files) {
  if (!manifestText) return;
  const auto manifest = parseManifest(*manifestText);
  if (!manifest) badPackage("the package's manifest is damaged");
  for (const auto& [name, inflated] : files) {
    if (isManifestName(name) || fmt::equalsIgnoringCase(name, fmt::kReleaseFileName)) continue;
    const ManifestEntry* e = findManifestEntry(*manifest, name);
    if (!e) continue;
    if (e->size != inflated.size || e->crc != inflated.crc)
      badPackage(name + " does not match the package's manifest (damaged in the package)");
  }
}

// The folder's manifest brought up to date for a package that carries none:
// the lines of the files it installs are replaced. None when the folder has
// no readable manifest.
std::optional<std::string> updatedManifest(std::string_view folder,
                                           const std::vector<std::pair<std::string, Inflated>>& files) {
  const std::string path = pathIn(folder, manifest_format::kFileName);
  Stream f(sysOpen(path, "rb"));
  if (!f) return std::nullopt;
  const std::int64_t size = streamSize(f.get());
  if (size < 0 || static_cast<std::uint64_t>(size) > manifest_format::kMaxBytes) return std::nullopt;
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!text.empty() && !sysRead(text.data(), text.size(), f.get())) return std::nullopt;
  auto entries = parseManifest(text);
  if (!entries) return std::nullopt;
  for (const auto& file : files) {
    const std::string& name = file.first;
    if (fmt::equalsIgnoringCase(name, fmt::kReleaseFileName)) continue;
    std::erase_if(*entries, [&](const ManifestEntry& e) { return fmt::equalsIgnoringCase(e.name, name); });
    entries->push_back({name, file.second.size, file.second.crc});
  }
  return formatManifest(*entries);
}

// ---- Installing ----------------------------------------------------------------

// Files written by an installation that is not committed yet.
struct Uncommitted {
  std::string_view folder;
  std::vector<std::string> paths;

  void removeAll() noexcept {
    for (const std::string& p : paths) sysRemove(p);
    syncFolder(folder);
  }
};

Result install(std::string_view folder, UpdateReport& report, threadMemory* tm) {
  const std::string packagePath = pathIn(folder, fmt::kPackageFileName);
  Stream package(sysOpen(packagePath, "rb"));
  if (!package) {
    report.error = "no update package " + packagePath;
    return Result::noPackage;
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
    sysRemove(packagePath);
    report.error = "an earlier update of " + std::string(folder) + " cannot be completed";
    return Result::writeFailed;
  }

  Uncommitted written{folder, {}};
  try {
    const std::int64_t size = streamSize(package.get());
    if (size < 0) writeFailed("cannot read " + packagePath);
    PackageReader r(package.get(), static_cast<std::uint64_t>(size));
    KnownNames known;
    if (!known.load(folder)) writeFailed("cannot list " + std::string(folder));

    std::uint32_t version = 0;
    std::array<std::uint8_t, fmt::kHeaderBytes> header{};
    if (!r.u32(version) || !r.bytes(header.data(), header.size()))
      badPackage("the package ends early (header)");
    report.release = static_cast<std::int32_t>(version);
    step();

    std::vector<JournalEntry> entries;
    std::vector<std::pair<std::string, Inflated>> inflatedFiles;
    std::optional<std::string> manifestText;
    Buffers buf;
    std::string location, name;
    while (r.text(location, "location text") && r.text(name, "file name")) {
      const std::optional<std::string> target = known.installedName(name);
      if (!target || !fmt::isPackageFileName(*target))
        badPackage("refused file name \"" + fmt::printableName(name) + "\": not a file of the data set");
      if (entries.size() + 1 >= fmt::kMaxJournalEntries) badPackage("too many files in the package");
      std::array<std::uint8_t, fmt::kStampBytes> stamp{};
      if (!r.bytes(stamp.data(), stamp.size())) badPackage("the package ends early (stamp of " + name + ")");
      const std::size_t n = entries.size();
      const std::string temp = pathIn(folder, tempName(n));
      written.paths.push_back(temp);
      const bool keep = isManifestName(*target);
      Inflated inflated = writeChunks(r, temp, name, buf, keep);
      if (keep) manifestText = std::move(inflated.kept);
      entries.push_back({n, *target});
      report.files.emplace_back(*target, inflated.size);
      inflatedFiles.emplace_back(*target, std::move(inflated));
      step();
    }
    package.reset();
    checkAgainstManifest(manifestText, inflatedFiles);

    // A folder's manifest must go on describing its files.
    if (!manifestText) {
      if (const std::optional<std::string> updated = updatedManifest(folder, inflatedFiles)) {
        const std::size_t n = entries.size();
        const std::string temp = pathIn(folder, tempName(n));
        written.paths.push_back(temp);
        writeFileWhole(temp, std::vector<std::uint8_t>(updated->begin(), updated->end()));
        entries.push_back({n, std::string(manifest_format::kFileName)});
        step();
      }
    }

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
    // (or a link), never a folder, and a place whose state cannot be told is
    // not taken.
    for (const JournalEntry& e : entries) {
      const std::string target = pathIn(folder, e.name);
      const Presence there = sysStat(target);
      if (there == Presence::kFolder)
        throw InstallFailure{Result::writeFailed, "cannot replace the folder " + target};
      if (there == Presence::kUnknown) writeFailed("cannot check " + target);
    }

    // Resume points made from a main file being replaced go before it does.
    {
      std::vector<std::string> names;
      for (const JournalEntry& e : entries) names.push_back(e.name);
      dropResumeFiles(folder, names);
    }

    // The commit: the journal, written whole, then renamed into place.
    const std::string journalTemp = pathIn(folder, fmt::kJournalTempName);
    written.paths.push_back(journalTemp);
    writeFileWhole(journalTemp, encodeJournal(entries));
    syncFolder(folder);
    step();
    const std::string journal = pathIn(folder, fmt::kJournalName);
    if (!sysRename(journalTemp, journal)) writeFailed("cannot write " + journal);
    syncFolder(folder);
  } catch (const InstallFailure& failure) {
    package.reset();
    written.removeAll();
    sysRemove(packagePath);
    report.error = failure.message;
    report.files.clear();
    return failure.code;
  } catch (const std::bad_alloc&) {
    package.reset();
    written.removeAll();
    sysRemove(packagePath);
    report.error = "no memory";
    report.files.clear();
    return Result::writeFailed;
  }
  step();

  // Committed: from here on the installation is only ever completed.
  sysRemove(packagePath);
  step();
  const char* const pending =
      "the new files cannot all be moved into place yet; the next opening of the folder retries";
  try {
    if (recover(folder) == Recovery::kFailed) {
      report.error = pending;
      return Result::updatePending;
    }
  } catch (const std::bad_alloc&) {
    report.error = pending;
    return Result::updatePending;
  }
  return Result::installed;
}

}  // namespace

bool readInstalledRelease(std::string_view dataFolder, std::int32_t& release) {
  const std::string path = pathIn(dataFolder, fmt::kReleaseFileName);
  Stream f(openFile(path, "rb"));
  if (!f) return false;
  std::uint8_t b[fmt::kReleaseFileBytes];
  if (std::fread(b, 1, sizeof b, f.get()) != sizeof b) return false;
  release = static_cast<std::int32_t>(readLittleEndianLong(b));
  return true;
}

std::int32_t needDataUpdate(std::string_view dataFolder, std::int32_t newVersion, std::int32_t rollBack,
                            const threadMemory* tm) noexcept {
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

Result applyDataUpdate(std::string_view dataFolder, UpdateReport* report, threadMemory* tm) noexcept {
  UpdateReport local;
  UpdateReport& out = report ? *report : local;
  out = UpdateReport{};
  gSteps = 0;
  gCalls = 0;
  try {
    const std::lock_guard<std::mutex> one(gFolderUpdates);
    return install(dataFolder, out, tm);
  } catch (const Interrupted&) {
    return Result::interrupted;
  } catch (...) {
    return Result::writeFailed;
  }
}

bool recoverDataFolder(std::string_view dataFolder, const threadMemory* tm) noexcept {
  if (folderIsOpen(dataFolder, tm)) return true;
  gSteps = 0;
  gCalls = 0;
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

void setUpdateFaultHook(UpdateFaultHook hook) {
  const std::lock_guard<std::mutex> lock(gStepHookLock);
  gFaultHook = std::move(hook);
}

}  // namespace qen
