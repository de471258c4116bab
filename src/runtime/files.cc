#include "runtime/files.h"

#include <algorithm>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/block_format.h"
#include "runtime/endian.h"
#include "runtime/engine_state.h"

namespace qen {
namespace {

// Files are sought with off_t, built with 64-bit file offsets on every CPU
// (-D_FILE_OFFSET_BITS=64): no file size limit depends on the word size.
static_assert(sizeof(off_t) >= sizeof(std::int64_t), "build with -D_FILE_OFFSET_BITS=64");

bool validSlot(int fno) { return fno >= 0 && fno < kFileSlots; }

// Records an error for a call that named no usable slot.
bool badSlot(int fno, int lineno, dsThread& dst) {
  errno = EBADF;
  fileError(fno, lineno, dst);
  return false;
}

// Re-opens an empty slot from its saved path.
bool ensureOpen(int fno, int lineno, dsThread& dst) {
  if (dst.files[fno]) return true;
  const auto& spec = dst.fileSpecs[fno];
  // Copy the path: fileOpen saves it back into the same place.
  std::array<char, kFileSpecChars> path = spec;
  return fileOpen(path.data(), fno, lineno, dst);
}

}  // namespace

std::string_view errMessText(const binErrInfoRec& e) {
  const void* zero = std::memchr(e.errMess.data(), 0, e.errMess.size());
  const std::size_t n = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) -
                                                        e.errMess.data())
                             : e.errMess.size();
  return {e.errMess.data(), n};
}

void fileError(int fileNo, int lineNo, dsThread& dst) {
  const int err = errno;
  binErrInfoRec& e = dst.errInfo;
  e.errMess.fill(0);
  const char* text = std::strerror(err);
  if (text) {
    const std::size_t n = std::min(std::strlen(text), e.errMess.size());
    std::memcpy(e.errMess.data(), text, n);
  }
  e.errType = kFileErrorType;
  e.errNo = static_cast<std::uint32_t>(err);
  e.errLine = static_cast<std::uint32_t>(lineNo);
  e.fileNo = static_cast<std::uint32_t>(fileNo);
}

bool fileOpen(const char* fspec, int fno, int lineno, dsThread& dst) {
  if (!validSlot(fno)) return badSlot(fno, lineno, dst);
  auto& saved = dst.fileSpecs[fno];
  const std::size_t len = fspec ? std::strlen(fspec) : 0;
  dst.files[fno].reset();
  if (len >= saved.size()) {
    // The path would not survive being saved for re-opening.
    saved.fill(0);
    errno = ENAMETOOLONG;
    fileError(fno, lineno, dst);
    return false;
  }
  saved.fill(0);
  if (len) std::memcpy(saved.data(), fspec, len);
  errno = 0;
  std::FILE* f = len ? std::fopen(saved.data(), "rb") : nullptr;
  if (!f) {
    if (!len) errno = ENOENT;
    fileError(fno, lineno, dst);
    return false;
  }
  dst.files[fno].reset(f);
  // The buffer is given to the stream: without one the C library keeps its
  // own size (often 4,096 bytes) whatever size is asked for.
  FileCloser& keeper = dst.files[fno].get_deleter();
  if (!keeper.buffer) keeper.buffer.reset(new (std::nothrow) char[kStreamBufferBytes]);
  errno = keeper.buffer ? 0 : ENOMEM;
  if (!keeper.buffer || std::setvbuf(f, keeper.buffer.get(), _IOFBF, kStreamBufferBytes) != 0) {
    fileError(fno, lineno, dst);
    return false;
  }
  return true;
}

bool fileRead(int fno, void* dest, std::size_t len, int lineno, dsThread& dst) {
  if (!validSlot(fno)) return badSlot(fno, lineno, dst);
  if (!ensureOpen(fno, lineno, dst)) return false;
  if (len > block_format::kMaxReadBytes) {
    dst.maxBuf = len > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(len);
    return false;
  }
  errno = 0;
  if (len == 0 || !dest || std::fread(dest, len, 1, dst.files[fno].get()) != 1) {
    fileError(fno, lineno, dst);
    return false;
  }
  return true;
}

bool fileGets(int fno, char* dest, int len, int lineno, dsThread& dst) {
  if (!validSlot(fno)) return badSlot(fno, lineno, dst);
  if (!ensureOpen(fno, lineno, dst)) return false;
  errno = 0;
  if (!dest || len < 2 || !std::fgets(dest, len, dst.files[fno].get()) || dest[0] == 0) {
    if (dest && len > 0) dest[0] = 0;
    fileError(fno, lineno, dst);
    return false;
  }
  return true;
}

bool fileSeek(int fno, std::int64_t offset, int fromwhere, int lineno, dsThread& dst) {
  if (!validSlot(fno)) return badSlot(fno, lineno, dst);
  if (!ensureOpen(fno, lineno, dst)) return false;
  errno = 0;
  if (fromwhere != kSeekStart && fromwhere != kSeekCurrent && fromwhere != kSeekEnd) {
    errno = EINVAL;
    fileError(fno, lineno, dst);
    return false;
  }
  if (fseeko(dst.files[fno].get(), static_cast<off_t>(offset), fromwhere) != 0) {
    fileError(fno, lineno, dst);
    return false;
  }
  return true;
}

std::int64_t fileTell(int fno, int lineno, dsThread& dst) {
  if (!validSlot(fno)) {
    badSlot(fno, lineno, dst);
    return -1;
  }
  if (!ensureOpen(fno, lineno, dst)) return -1;
  errno = 0;
  const off_t pos = ftello(dst.files[fno].get());
  if (pos < 0) {
    fileError(fno, lineno, dst);
    return -1;
  }
  return pos;
}

bool fileClose(int fno, int lineno, dsThread& dst) {
  if (!validSlot(fno)) return badSlot(fno, lineno, dst);
  if (!dst.files[fno]) return true;
  errno = 0;
  // Whatever fclose answers, the stream is gone afterwards: the slot is
  // emptied in either case so that the handle is never used again.
  std::FILE* f = dst.files[fno].release();
  if (std::fclose(f) != 0) {
    fileError(fno, lineno, dst);
    return false;
  }
  return true;
}

bool fileEof(int fno, int lineno, dsThread& dst) {
  (void)lineno;
  if (!validSlot(fno) || !dst.files[fno]) return true;
  return std::feof(dst.files[fno].get()) != 0;
}

bool fileIsOpen(int fno, int lineno, dsThread& dst) {
  (void)lineno;
  return validSlot(fno) && dst.files[fno] != nullptr;
}

std::uint32_t fileReadLittleEndianLong(int fno, int lineno, dsThread& dst) {
  std::uint8_t b[4];
  return fileRead(fno, b, sizeof b, lineno, dst) ? readLittleEndianLong(b) : 0;
}

std::uint16_t fileReadLittleEndianShort(int fno, int lineno, dsThread& dst) {
  std::uint8_t b[2];
  return fileRead(fno, b, sizeof b, lineno, dst) ? readLittleEndianShort(b) : 0;
}

std::int64_t fileSize(int fno, int lineno, dsThread& dst) {
  const std::int64_t here = fileTell(fno, lineno, dst);
  if (here < 0) return -1;
  std::FILE* f = dst.files[fno].get();
  errno = 0;
  if (fseeko(f, 0, SEEK_END) != 0) {
    fileError(fno, lineno, dst);
    return -1;
  }
  const off_t end = ftello(f);
  if (end < 0 || fseeko(f, static_cast<off_t>(here), SEEK_SET) != 0) {
    fileError(fno, lineno, dst);
    return -1;
  }
  return end;
}

}  // namespace qen
