/*
 * Serves file reads through numbered slots and decides whether a path comes from the file system
 * or, when built with QEN_MEMORY_FILES, from contents held in memory. A read checks the slot
 * number, re-opens an empty slot from its saved path, reads, and leaves the cause of a system
 * failure in dst.errInfo, which fileError fills from errno, so errno has to be right before that
 * call. Stream reads share one position per slot, while the positioned reads take an offset and
 * leave that position alone. The functions at the end open, close, list, rename and remove by
 * path, and slots get their streams from them.
 */
#include "runtime/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>
#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <system_error>

#include "runtime/block_format.h"
#include "runtime/endian.h"

namespace qen {
namespace {

// Files are sought with off_t, built with 64-bit file offsets on every CPU
// (-D_FILE_OFFSET_BITS=64): no file size limit depends on the word size.
static_assert(sizeof(off_t) >= sizeof(std::int64_t), "build with -D_FILE_OFFSET_BITS=64");

bool validSlot(int fno) { return fno >= 0 && fno < kFileSlots; }

// Why a read failed.
constexpr const char* kAboveReadLimit = "read above the read limit";
constexpr const char* kFileEndsFirst = "the file ends first";
constexpr const char* kReadFailed = "the system cannot read the file";
constexpr const char* kCannotSeek = "cannot seek in the file";

// Records an error for a call that named no usable slot.
void noteBadSlot(int fno, int lineno, FileSlots& dst) {
  // No system call has failed here, so errno is set by hand for fileError to pick up.
  errno = EBADF;
  fileError(fno, lineno, dst);
}
Status badSlot(int fno, int lineno, FileSlots& dst) {
  noteBadSlot(fno, lineno, dst);
  return {Result::readFailed, "no such file slot"};
}

// Re-opens an empty slot from its saved path.
Status ensureOpen(int fno, int lineno, FileSlots& dst) {
  // A slot is empty after fileClose or a failed open. With no path saved, the fileOpen below fails
  // with ENOENT.
  if (dst.files[fno]) return {};
  const auto& spec = dst.fileSpecs[fno];
  // Copy the path: fileOpen saves it back into the same place.
  std::array<char, kFileSpecChars> path = spec;
  return fileOpen(path.data(), fno, lineno, dst);
}

}  // namespace

std::string_view errMessText(const binErrInfoRec& e) {
  // A message that fills errMess has no terminator, and the whole array is then the text.
  const void* zero = std::memchr(e.errMess.data(), 0, e.errMess.size());
  const std::size_t n =
      zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - e.errMess.data()) : e.errMess.size();
  return {e.errMess.data(), n};
}

void fileError(int fileNo, int lineNo, FileSlots& dst) {
  // Taken first, since the calls below may change errno.
  const int err = errno;
  binErrInfoRec& e = dst.errInfo;
  e.errMess.fill(0);
  const char* text = std::strerror(err);
  if (text) {
    // The text is cut to the array without reserving room for a zero, which is why errMessText
    // looks for one within bounds.
    const std::size_t n = std::min(std::strlen(text), e.errMess.size());
    std::memcpy(e.errMess.data(), text, n);
  }
  e.errType = kFileErrorType;
  e.errNo = static_cast<std::uint32_t>(err);
  e.errLine = static_cast<std::uint32_t>(lineNo);
  e.fileNo = static_cast<std::uint32_t>(fileNo);
}

Status fileOpen(const char* fspec, int fno, int lineno, FileSlots& dst) {
  if (!validSlot(fno)) return Status::unopenable("no such file slot");
  auto& saved = dst.fileSpecs[fno];
  const std::size_t len = fspec ? std::strlen(fspec) : 0;
  // The previous stream and its size are given up before the path is looked at, so a refused path
  // leaves the slot empty and not on the old file.
  dst.files[fno].reset();
  dst.knownSizes[fno] = 0;
  if (len >= saved.size()) {
    // The path would not survive being saved for re-opening.
    saved.fill(0);
    errno = ENAMETOOLONG;
    fileError(fno, lineno, dst);
    return Status::unopenable("path too long");
  }
  // As len is below the array size, clearing first leaves at least one zero after the path, and
  // ensureOpen can hand it back as a C string.
  saved.fill(0);
  if (len) std::memcpy(saved.data(), fspec, len);
  errno = 0;
  std::FILE* f = len ? openFile(std::string(saved.data(), len), "rb") : nullptr;
  if (!f) {
    // Nothing was opened for an empty path, so errno is still 0 and needs a value.
    if (!len) errno = ENOENT;
    fileError(fno, lineno, dst);
    return Status::unopenable("cannot open the file");
  }
  dst.files[fno].reset(f);
  // The buffer is given to the stream: without one the C library keeps its
  // own size (often 4,096 bytes) whatever size is asked for.
  FileCloser& keeper = dst.files[fno].get_deleter();
  // The deleter stays with the slot when its stream goes, so a buffer it still holds serves the
  // next file. The nothrow form turns a lack of memory into ENOMEM below instead of an exception.
  if (!keeper.buffer) keeper.buffer.reset(new (std::nothrow) char[kStreamBufferBytes]);
  errno = keeper.buffer ? 0 : ENOMEM;
  // setvbuf has to come before any other operation on the stream.
  if (!keeper.buffer || std::setvbuf(f, keeper.buffer.get(), _IOFBF, kStreamBufferBytes) != 0) {
    fileError(fno, lineno, dst);
    return Status::unopenable("no stream buffer");
  }
  return {};
}

// Reads at the stream's position and succeeds only with all `len` bytes; on a short read `dest`
// holds the part that was there and the position has moved.
Status fileRead(int fno, void* dest, std::size_t len, int lineno, FileSlots& dst) {
  if (!validSlot(fno)) return badSlot(fno, lineno, dst);
  if (const Status s = ensureOpen(fno, lineno, dst); !s) return s.as(Result::readFailed);
  if (len > block_format::kMaxReadBytes) {
    // A refused length goes to maxBuf, capped at the largest int32_t, and errInfo keeps its
    // earlier content.
    dst.maxBuf = len > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(len);
    return {Result::readFailed, kAboveReadLimit};
  }
  errno = 0;
  const std::size_t got = len && dest ? std::fread(dest, 1, len, dst.files[fno].get()) : 0;
  dst.bytesRead[fno] += got;
  if (len == 0 || got != len) {
    // `len` is tested first because the end-of-file flag may still stand from an earlier read, and
    // an empty request did not run into the end.
    const bool ended = len != 0 && std::feof(dst.files[fno].get()) != 0;
    fileError(fno, lineno, dst);
    return {Result::readFailed, ended ? kFileEndsFirst : kReadFailed};
  }
  return {};
}

namespace {

#if defined(QEN_MEMORY_FILES)
// The content a slot's stream is served from, none for a file of the file
// system.
const std::string* memoryContent(int fno, const FileSlots& dst) {
  const auto& spec = dst.fileSpecs[static_cast<std::size_t>(fno)];
  // The saved path may be looked at only up to the array's end, hence the bounded length.
  const std::string path(spec.data(), strnlen(spec.data(), spec.size()));
  return inMemory(path) ? memoryFiles().find(path) : nullptr;
}
#endif

// One positioned read of at most `len` bytes; with `inMemory`, only of bytes
// the system holds in memory (-1 with errno EAGAIN when the first of them
// is not), unless the system cannot tell, which then clears `*canTell`.
ssize_t readOnce(int fd, std::uint8_t* dest, std::size_t len, off_t offset, bool* canTell) {
// Android's C library declares preadv2 only from API level 33.
#if defined(RWF_NOWAIT) && (!defined(__ANDROID__) || __ANDROID_API__ >= 33)
  if (canTell != nullptr && *canTell) {
    iovec v{dest, len};
    const ssize_t n = preadv2(fd, &v, 1, offset, RWF_NOWAIT);
    // These are real answers: bytes read (0 at the end of the file), bytes not in memory, or an
    // interrupted call that readAt repeats.
    if (n >= 0 || errno == EAGAIN || errno == EINTR) return n;
    // The three errors excluded here mean that the kernel or file system does not take the flag.
    // They lead to the plain read below, while another error is a true failure.
    if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return n;
    *canTell = false;
  }
#else
  if (canTell != nullptr) *canTell = false;
#endif
  // pread does not move the descriptor's offset, so the buffered stream on the same descriptor
  // keeps its place.
  return pread(fd, dest, len, offset);
}

// Copies what the file holds of [offset, offset + len) to `dest`; the
// number of bytes copied, -1 on a failure of the system. With `inMemory`:
// only what the system holds in memory, `*inMemory` cleared when it stops
// short of bytes that would have to come from storage.
std::int64_t readAt(int fno, std::uint8_t* dest, std::size_t len, std::int64_t offset, FileSlots& dst,
                    bool* inMemory = nullptr) {
  std::FILE* f = dst.files[static_cast<std::size_t>(fno)].get();
#if defined(QEN_MEMORY_FILES)
  if (const std::string* content = memoryContent(fno, dst)) {
    const auto size = static_cast<std::int64_t>(content->size());
    // Leaving here keeps `size - offset` positive below. With 100 bytes held, offset 90 and len 20
    // give 10 bytes, and offset 100 gives 0.
    if (offset >= size) return 0;
    const std::size_t n = std::min(len, static_cast<std::size_t>(size - offset));
    std::memcpy(dest, content->data() + offset, n);
    return static_cast<std::int64_t>(n);
  }
#endif
  const int fd = fileno(f);
  if (fd < 0) return -1;
  // True only when the caller gave `inMemory`, so the pointer may be written wherever this still
  // holds. Once readOnce clears it, the remaining rounds use pread and may wait for storage.
  bool canTell = inMemory != nullptr;
  std::size_t done = 0;
  while (done < len) {
    const ssize_t n = readOnce(fd, dest + done, len - done,
                               static_cast<off_t>(offset) + static_cast<off_t>(done), &canTell);
    if (n < 0 && errno == EINTR) continue;
    // The bytes copied in earlier rounds are kept and returned as the count.
    if (n < 0 && errno == EAGAIN && canTell) {
      *inMemory = false;
      break;
    }
    if (n < 0) return -1;
    if (n == 0) break;  // the file ends first
    // A read may give less than asked without being at the end. For 8,192 bytes, a first answer of
    // 4,096 makes the next round ask for 4,096 at offset + 4,096.
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

}  // namespace

namespace {

// Common body of the positioned reads. A file that ends early gives a smaller count, possibly 0,
// and is no error; -1 is kept for failures.
std::int64_t readAtMost(int fno, void* dest, std::size_t len, std::int64_t offset, bool* inMemory, int lineno,
                        FileSlots& dst) {
  if (!validSlot(fno)) {
    noteBadSlot(fno, lineno, dst);
    return -1;
  }
  if (!ensureOpen(fno, lineno, dst)) return -1;
  // Only maxBuf tells of this refusal, so fileReadAt compares the length again to name the reason.
  if (len > block_format::kMaxReadBytes) {
    dst.maxBuf = len > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(len);
    return -1;
  }
  errno = 0;
  // A negative offset is not passed to the system; it fails below with this number.
  if (offset < 0) errno = EINVAL;
  const std::int64_t got = len && dest && offset >= 0
                               ? readAt(fno, static_cast<std::uint8_t*>(dest), len, offset, dst, inMemory)
                               : -1;
  if (got < 0) {
    fileError(fno, lineno, dst);
    return -1;
  }
  dst.bytesRead[fno] += static_cast<std::uint64_t>(got);
  return got;
}

}  // namespace

std::int64_t fileReadAtMost(int fno, void* dest, std::size_t len, std::int64_t offset, int lineno,
                            FileSlots& dst) {
  return readAtMost(fno, dest, len, offset, nullptr, lineno, dst);
}

std::int64_t fileReadAtMostInMemory(int fno, void* dest, std::size_t len, std::int64_t offset, bool& inMemory,
                                    int lineno, FileSlots& dst) {
  // Stays true when the read fails, so the result has to be checked for -1 before this flag means
  // anything.
  inMemory = true;
  return readAtMost(fno, dest, len, offset, &inMemory, lineno, dst);
}

Status fileReadAt(int fno, void* dest, std::size_t len, std::int64_t offset, int lineno, FileSlots& dst) {
  const std::int64_t got = fileReadAtMost(fno, dest, len, offset, lineno, dst);
  if (got < 0) return {Result::readFailed, len > block_format::kMaxReadBytes ? kAboveReadLimit : kReadFailed};
  // An early end is a failure here, unlike in fileReadAtMost. The bytes that were there are
  // already in `dest`, and errInfo gets error number 0 because no system call failed.
  if (got != static_cast<std::int64_t>(len)) {
    errno = 0;  // the file ends first
    fileError(fno, lineno, dst);
    return {Result::readFailed, kFileEndsFirst};
  }
  return {};
}

namespace {

// Size of the slot's open file, -1 when the system cannot tell.
std::int64_t openFileSize(int fno, const FileSlots& dst) {
#if defined(QEN_MEMORY_FILES)
  if (const std::string* content = memoryContent(fno, dst)) return static_cast<std::int64_t>(content->size());
#endif
  // Asking the descriptor leaves the stream's position and buffer untouched, unlike fileSize,
  // which seeks.
  const int fd = fileno(dst.files[fno].get());
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

}  // namespace

Status fileHolds(int fno, std::int64_t end, int lineno, FileSlots& dst) {
  if (!validSlot(fno)) return badSlot(fno, lineno, dst);
  if (const Status s = ensureOpen(fno, lineno, dst); !s) return s.as(Result::readFailed);
  // With a known size of 5,000, an end of 4,000 passes without a system call and 6,000 asks again,
  // so growth is noticed. A file that shrank is not noticed until fileSizeMayChange. An end of 0
  // or less passes at once.
  if (end <= dst.knownSizes[fno]) return {};
  errno = 0;
  const std::int64_t size = openFileSize(fno, dst);
  if (size < 0) {
    fileError(fno, lineno, dst);
    return {Result::readFailed, kReadFailed};
  }
  // Kept even when the check below fails, since smaller ends can still be answered from it.
  dst.knownSizes[fno] = size;
  if (end > size) {
    errno = 0;  // the file ends first
    fileError(fno, lineno, dst);
    return {Result::readFailed, kFileEndsFirst};
  }
  return {};
}

void fileSizeMayChange(int fno, FileSlots& dst) {
  // Size 0 stands for unknown: the next fileHolds with an end above 0 asks the system again.
  if (validSlot(fno)) dst.knownSizes[fno] = 0;
}

bool fileAdviseRandom(int fno, int lineno, FileSlots& dst) {
  // The status is a failure, so this records the error and returns false.
  if (!validSlot(fno)) return badSlot(fno, lineno, dst).ok();
  if (!ensureOpen(fno, lineno, dst)) return false;
#if defined(QEN_MEMORY_FILES)
  // Content held in memory has no descriptor to advise, and this counts as success.
  if (memoryContent(fno, dst)) return true;
#endif
  const int fd = fileno(dst.files[fno].get());
  const int rc = fd < 0 ? EBADF : posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  if (rc != 0) {
    // posix_fadvise returns its error instead of setting errno, where fileError looks for it.
    errno = rc;
    fileError(fno, lineno, dst);
    return false;
  }
  return true;
}

std::uint64_t fileBytesRead(int fno, const FileSlots& dst) {
  // `dst` is const, so a bad slot number is answered with 0 and no error is recorded.
  return validSlot(fno) ? dst.bytesRead[static_cast<std::size_t>(fno)] : 0;
}

std::uint64_t fileBytesRead(const FileSlots& dst) {
  std::uint64_t total = 0;
  // Opening and closing leave the counters alone, so the total includes files a slot held before.
  for (const std::uint64_t n : dst.bytesRead) total += n;
  return total;
}

Status fileGets(int fno, char* dest, int len, int lineno, FileSlots& dst) {
  if (!validSlot(fno)) return badSlot(fno, lineno, dst);
  if (const Status s = ensureOpen(fno, lineno, dst); !s) return s.as(Result::readFailed);
  errno = 0;
  // Below 2 there is no room for a character and the terminator. A line that begins with a zero
  // byte reads as an empty string and is treated as a failure.
  if (!dest || len < 2 || !std::fgets(dest, len, dst.files[fno].get()) || dest[0] == 0) {
    // After a failure the caller finds an empty string and not stale text.
    if (dest && len > 0) dest[0] = 0;
    fileError(fno, lineno, dst);
    return {Result::readFailed, kFileEndsFirst};
  }
  // Counts the newline that fgets keeps, but nothing after a zero byte inside the line.
  dst.bytesRead[fno] += std::strlen(dest);
  return {};
}

Status fileSeek(int fno, std::int64_t offset, int fromwhere, int lineno, FileSlots& dst) {
  if (!validSlot(fno)) return badSlot(fno, lineno, dst);
  if (const Status s = ensureOpen(fno, lineno, dst); !s) return s.as(Result::readFailed);
  errno = 0;
  // Checked here so that an unknown origin is reported as EINVAL without reaching the stream.
  if (fromwhere != kSeekStart && fromwhere != kSeekCurrent && fromwhere != kSeekEnd) {
    errno = EINVAL;
    fileError(fno, lineno, dst);
    return {Result::readFailed, kCannotSeek};
  }
  if (fseeko(dst.files[fno].get(), static_cast<off_t>(offset), fromwhere) != 0) {
    fileError(fno, lineno, dst);
    return {Result::readFailed, kCannotSeek};
  }
  return {};
}

std::int64_t fileTell(int fno, int lineno, FileSlots& dst) {
  if (!validSlot(fno)) {
    noteBadSlot(fno, lineno, dst);
    return -1;
  }
  // An empty slot is opened just to answer, and the position is then 0.
  if (!ensureOpen(fno, lineno, dst)) return -1;
  errno = 0;
  const off_t pos = ftello(dst.files[fno].get());
  if (pos < 0) {
    fileError(fno, lineno, dst);
    return -1;
  }
  return pos;
}

bool fileClose(int fno, int lineno, FileSlots& dst) {
  if (!validSlot(fno)) return badSlot(fno, lineno, dst).ok();
  // Closing an empty slot succeeds, so closing twice does no harm. The path stays in fileSpecs,
  // and a later read opens the file again from its start.
  if (!dst.files[fno]) return true;
  errno = 0;
  // Whatever fclose answers, the stream is gone afterwards: the slot is
  // emptied in either case so that the handle is never used again.
  std::FILE* f = dst.files[fno].release();
  dst.knownSizes[fno] = 0;
  // fileOpen opens for reading only, so its streams are not among the pending writes that
  // closeFile looks after.
  if (std::fclose(f) != 0) {
    fileError(fno, lineno, dst);
    return false;
  }
  return true;
}

bool fileEof(int fno, int lineno, FileSlots& dst) {
  (void)lineno;
  // Unlike the reads, this does not re-open an empty slot; it reports the end.
  if (!validSlot(fno) || !dst.files[fno]) return true;
  // The flag is set by a stream read that tried to pass the end. Reading exactly up to the last
  // byte does not set it, nor do positioned reads.
  return std::feof(dst.files[fno].get()) != 0;
}

bool fileIsOpen(int fno, int lineno, FileSlots& dst) {
  (void)lineno;
  return validSlot(fno) && dst.files[fno] != nullptr;
}

std::uint32_t fileReadLittleEndianLong(int fno, int lineno, FileSlots& dst) {
  std::uint8_t b[4];
  // The result 0 stands for a failed read as well as a stored zero. The bytes 34 12 00 00 (hex)
  // give 0x1234, which is 4,660.
  return fileRead(fno, b, sizeof b, lineno, dst) ? readLittleEndianLong(b) : 0;
}

std::uint16_t fileReadLittleEndianShort(int fno, int lineno, FileSlots& dst) {
  std::uint8_t b[2];
  return fileRead(fno, b, sizeof b, lineno, dst) ? readLittleEndianShort(b) : 0;
}

std::int64_t fileSize(int fno, int lineno, FileSlots& dst) {
  // Has to come first: it opens an empty slot, so the stream used below exists, and gives the
  // position to return to.
  const std::int64_t here = fileTell(fno, lineno, dst);
  if (here < 0) return -1;
  std::FILE* f = dst.files[fno].get();
  errno = 0;
  if (fseeko(f, 0, SEEK_END) != 0) {
    fileError(fno, lineno, dst);
    return -1;
  }
  const off_t end = ftello(f);
  // The size is reported only when the stream is back where it was; a failed return would make the
  // next fileRead start at the wrong place.
  if (end < 0 || fseeko(f, static_cast<off_t>(here), SEEK_SET) != 0) {
    fileError(fno, lineno, dst);
    return -1;
  }
  return end;
}

// ---- Where the engine's files come from ----------------------------------------

namespace {

#if defined(QEN_MEMORY_FILES)
// "a//b/" -> "a/b": the form paths are held in.
std::string normalPath(std::string_view path) {
  std::string out;
  for (const char c : path) {
    // Only repeated slashes are folded. Dots are kept, so "./a" and "a" are different keys.
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string_view parentOf(std::string_view path) {
  // "a/b/c" gives "a/b"; both "/a" and "a" give an empty parent.
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Streams opened for writing a file held in memory, and where they write.
struct Pending {
  std::string path;
  // Allocated by the stream, which may move it as the content grows; closeFile frees it.
  char* buffer = nullptr;
  std::size_t size = 0;
};
std::map<std::FILE*, std::unique_ptr<Pending>>& pendingWrites() {
  static std::map<std::FILE*, std::unique_ptr<Pending>> pending;
  return pending;
}
#endif

}  // namespace

#if defined(QEN_MEMORY_FILES)
MemoryFiles& memoryFiles() {
  // One store for the whole process, shared by every engine instance in it.
  static MemoryFiles files;
  return files;
}

void MemoryFiles::put(const std::string& path, std::string content) {
  put(path, std::make_shared<const std::string>(std::move(content)));
}

void MemoryFiles::put(const std::string& path, std::shared_ptr<const std::string> content) {
  auto& held = files_[normalPath(path)];
  // Replaced content is set aside and not freed, because a stream from openFile may still be
  // reading straight out of it.
  if (held) retired_.push_back(std::move(held));
  held = std::move(content);
}

const std::string* MemoryFiles::find(const std::string& path) const {
  const auto it = files_.find(normalPath(path));
  // The pointer outlives a later put or erase of the path, as both move the content to retired_;
  // clear ends it.
  return it == files_.end() ? nullptr : it->second.get();
}

bool MemoryFiles::erase(const std::string& path) {
  const auto it = files_.find(normalPath(path));
  if (it == files_.end()) return false;
  retired_.push_back(std::move(it->second));
  files_.erase(it);
  return true;
}

bool MemoryFiles::holdsFolder(std::string_view folder) const {
  // The closing slash keeps "a/b" from matching "a/bc/x".
  const std::string prefix = normalPath(folder) + "/";
  // Keys are sorted, so those with the prefix stand together. Only a file directly in the folder
  // counts: "a/b/c/x" alone does not make "a/b" a held folder.
  for (auto it = files_.lower_bound(prefix); it != files_.end() && it->first.starts_with(prefix); ++it)
    if (it->first.find('/', prefix.size()) == std::string::npos) return true;
  return false;
}

std::vector<std::string> MemoryFiles::namesIn(std::string_view folder) const {
  const std::string key = normalPath(folder);
  std::vector<std::string> names;
  // For the folder "a/b" and the file "a/b/x.orv", the name starts after 3 + 1 characters.
  for (const auto& [p, c] : files_)
    if (parentOf(p) == key) names.push_back(p.substr(key.size() + 1));
  return names;
}

std::vector<std::pair<std::string, std::string>> MemoryFiles::filesIn(std::string_view folder) const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& name : namesIn(folder))
    out.emplace_back(name, *find(std::string(folder) + "/" + name));
  std::sort(out.begin(), out.end());
  return out;
}

// Frees the retired contents too, so streams reading from memory and pointers from find have to be
// gone before this call.
void MemoryFiles::clear() {
  files_.clear();
  retired_.clear();
}
#endif

bool inMemory(std::string_view path) {
#if defined(QEN_MEMORY_FILES)
  const MemoryFiles& m = memoryFiles();
  // A path beside held files counts even when it is not held itself. With "d/a.orv" in memory,
  // "d/b.orv" is created there when written and is reported missing when read, whatever the disk
  // holds.
  return m.find(std::string(path)) != nullptr || m.holdsFolder(path) ||
         m.holdsFolder(parentOf(normalPath(path)));
#else
  (void)path;
  return false;
#endif
}

std::FILE* openFile(const std::string& path, const char* mode) {
#if defined(QEN_MEMORY_FILES)
  if (inMemory(path)) {
    MemoryFiles& m = memoryFiles();
    // The written file appears in the store only when the stream is closed through closeFile; a
    // plain fclose would not put it there.
    if (mode[0] == 'w') {
      // The stream writes to the buffer and size it is given: they must stay
      // where they are until it is closed.
      auto p = std::make_unique<Pending>();
      p->path = normalPath(path);
      std::FILE* f = open_memstream(&p->buffer, &p->size);
      if (f) pendingWrites()[f] = std::move(p);
      return f;
    }
    const std::string* content = m.find(path);
    if (!content) {
      // Tells a held folder opened as a file from a name that is missing in it.
      errno = m.holdsFolder(path) ? EISDIR : ENOENT;
      return nullptr;
    }
    // An empty stream for an empty file: fmemopen takes no empty buffer.
    if (content->empty()) return std::fopen("/dev/null", "rb");
    // The stream reads the held string in place without a copy. The cast is harmless because "rb"
    // does not write.
    return fmemopen(const_cast<char*>(content->data()), content->size(), "rb");
  }
#endif
  return std::fopen(path.c_str(), mode);
}

int closeFile(std::FILE* f) {
#if defined(QEN_MEMORY_FILES)
  auto& pending = pendingWrites();
  if (const auto it = pending.find(f); it != pending.end()) {
    // Taken out of the map before the entry goes, since the stream still writes through this
    // record's buffer and size while closing.
    const std::unique_ptr<Pending> p = std::move(it->second);
    pending.erase(it);
    const int rc = std::fclose(f);
    // fclose flushes and settles buffer and size, so they are read only after it. A failed close
    // stores nothing, and the earlier content of the path remains.
    if (rc == 0) memoryFiles().put(p->path, std::string(p->buffer, p->size));
    std::free(p->buffer);
    return rc;
  }
#endif
  return std::fclose(f);
}

bool listFolder(std::string_view folder, std::vector<std::string>& names) {
  names.clear();
#if defined(QEN_MEMORY_FILES)
  if (memoryFiles().holdsFolder(folder)) {
    names = memoryFiles().namesIn(folder);
    return true;
  }
#endif
  namespace fs = std::filesystem;
  std::error_code ec;
  // An empty folder name means the current directory.
  const std::string listed = folder.empty() ? std::string(".") : std::string(folder);
  fs::directory_iterator it(fs::path(listed), ec);
  if (ec) return false;
  // An increment that fails turns the iterator into the end value, so the loop stops and the final
  // return reports the error; `names` then holds a partial list.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    std::error_code kindError;
    // An entry whose kind cannot be told is skipped like a folder and does not fail the listing.
    if (!it->is_regular_file(kindError)) continue;
    names.push_back(it->path().filename().string());
  }
  return !ec;
}

int renameFile(const std::string& from, const std::string& to) {
#if defined(QEN_MEMORY_FILES)
  if (inMemory(from) || inMemory(to)) {
    MemoryFiles& m = memoryFiles();
    const std::string* content = m.find(from);
    // A source that is only on disk ends here too: nothing is moved between the file system and
    // memory.
    if (!content) {
      errno = ENOENT;
      return -1;
    }
    std::string moved = *content;
    // Erased before the put, so that renaming a file to its own name keeps it; the other order
    // would remove the new entry.
    m.erase(from);
    m.put(to, std::move(moved));
    return 0;
  }
#endif
  return std::rename(from.c_str(), to.c_str());
}

int removeFile(const std::string& path) {
#if defined(QEN_MEMORY_FILES)
  if (inMemory(path)) {
    // Only files can be removed from memory; a held folder or a missing name in it gives ENOENT.
    if (memoryFiles().erase(path)) return 0;
    errno = ENOENT;
    return -1;
  }
#endif
  return std::remove(path.c_str());
}

}  // namespace qen
