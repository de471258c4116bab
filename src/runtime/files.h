// File slots of an opened data set.
//
// Each opened data set keeps a small table of numbered slots (`FileSlots`,
// the state of this module, of which the opened data set `OpenedRecord` is made),
// one buffered read stream each, together with the path every slot was last
// opened from. A slot that has been closed is re-opened from that path, at
// position 0, by the next read, line read, seek or tell. Every slot function
// takes the slot number `fno`, a location code `lineno` that identifies the
// calling site, and the opened data set; a failure is reported by the result
// (a Status: openFailed for an open, readFailed for the others, with what
// went wrong) and the details (slot, location code, system error number and
// text) are kept in `dst.errInfo`. Nothing is printed and nothing is thrown.
#ifndef QEN_RUNTIME_FILES_H_
#define QEN_RUNTIME_FILES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/result.h"

namespace qen {

inline constexpr int kFileSlots = 12;
inline constexpr std::size_t kFileSpecChars = 1024;  // path capacity, terminator included

// Slot numbers of the data files.
inline constexpr int kMainSlot = 0;   // "qenmar.orv" / "wqenmar.orv"
inline constexpr int kIndexSlot = 1;  // "qenmari.orv" / "wqenmari.orv"
inline constexpr int kAddonSlot = 2;  // "qenmaro.orv" / "wqenmaro.orv"
inline constexpr int kUdprnSlot = 4;  // "qenudprn.orv" or "udprn.orv"
inline constexpr int kSoaSlot = 5;    // "soa.orv"

inline constexpr std::size_t kStreamBufferBytes = 0x4000;  // 16,384 per slot

// Origins of fileSeek.
inline constexpr int kSeekStart = SEEK_SET;
inline constexpr int kSeekCurrent = SEEK_CUR;
inline constexpr int kSeekEnd = SEEK_END;

// A stream owned by its slot.
// Closes a stream; it also owns the buffer a slot gives its stream, freed
// only after the stream is closed (and kept for the slot's next stream).
struct FileCloser {
  std::unique_ptr<char[]> buffer;
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Last error of a data set.
inline constexpr std::uint32_t kFileErrorType = 1;
inline constexpr std::size_t kErrMessChars = 40;
struct binErrInfoRec {
  std::uint32_t errType = 0;                  // 1 = file error
  std::uint32_t errNo = 0;                    // system error number at the failure
  std::uint32_t errLine = 0;                  // the caller's location code
  std::uint32_t fileNo = 0;                   // slot number
  std::array<char, kErrMessChars> errMess{};  // system text, cut to 40 characters, zero-padded
};
// The text of `errMess` (not terminated when it fills all 40 characters).
std::string_view errMessText(const binErrInfoRec& e);

// The slots of one opened data set with its last error.
struct FileSlots {
  std::array<FileHandle, kFileSlots> files;
  std::array<std::array<char, kFileSpecChars>, kFileSlots> fileSpecs{};
  binErrInfoRec errInfo;    // last error of this data set
  std::int32_t maxBuf = 0;  // size of the last refused over-long read
  // Bytes each slot has read, over all its streams (fileBytesRead).
  std::array<std::uint64_t, kFileSlots> bytesRead{};
  // Size of the file each slot's stream reads, once fileHolds has asked
  // (0: not known); forgotten when the slot opens or closes a stream.
  std::array<std::int64_t, kFileSlots> knownSizes{};
};

// Saves `fspec` as the slot's path and opens it for binary reading with a
// 16,384-byte stream buffer. A path that does not fit the slot's path
// (1023 characters) is refused. Any stream already in the slot is closed.
Status fileOpen(const char* fspec, int fno, int lineno, FileSlots& dst);

// Reads exactly `len` bytes into `dest`. A request above 262,144 bytes is
// refused without reading: `len` goes to `dst.maxBuf` and no error is
// recorded. A short read (a request for 0 bytes included) records an error.
Status fileRead(int fno, void* dest, std::size_t len, int lineno, FileSlots& dst);

// Reads exactly `len` bytes at byte `offset` of the slot's file into `dest`
// with positioned reads: the slot's stream position is neither used nor
// moved, and no stream buffer is filled. The same limit and error records as
// fileRead; a negative offset or a file that ends first is a failure (the
// bytes in `dest` are then not to be used).
Status fileReadAt(int fno, void* dest, std::size_t len, std::int64_t offset, int lineno, FileSlots& dst);
// The same, reading at most `len` bytes: the number read (fewer where the
// file ends first), -1 on a failure (recorded).
std::int64_t fileReadAtMost(int fno, void* dest, std::size_t len, std::int64_t offset, int lineno,
                            FileSlots& dst);
// The same, reading only what the system holds in memory: `inMemory` is
// false when the read stopped short of bytes that would have to come from
// storage (those are not read and nothing is recorded). Where the system
// cannot tell, it reads as fileReadAtMost does.
std::int64_t fileReadAtMostInMemory(int fno, void* dest, std::size_t len, std::int64_t offset, bool& inMemory,
                                    int lineno, FileSlots& dst);

// True when the slot's file holds bytes up to file offset `end`, so that
// reading any of them later finds them there. The file's size is asked for
// once per stream (and again when it looks too short). A file that ends
// first is a failure recorded as fileReadAt records a file that ends first.
Status fileHolds(int fno, std::int64_t end, int lineno, FileSlots& dst);
// Makes the next fileHolds of the slot ask for the file's size again.
void fileSizeMayChange(int fno, FileSlots& dst);

// Tells the system that the slot's file is read at random places, so that
// it reads ahead no more than each read asks. True when advised (or the
// file is served from memory, where there is nothing to advise).
bool fileAdviseRandom(int fno, int lineno, FileSlots& dst);

// Bytes read through slot `fno` (every read, line read and positioned read)
// since the data set was opened; fileBytesRead without a slot: all slots.
std::uint64_t fileBytesRead(int fno, const FileSlots& dst);
std::uint64_t fileBytesRead(const FileSlots& dst);

// Reads one line of at most `len` - 1 characters (terminated) into `dest`.
Status fileGets(int fno, char* dest, int len, int lineno, FileSlots& dst);

// Moves the slot's position; `fromwhere` is kSeekStart, kSeekCurrent or
// kSeekEnd.
Status fileSeek(int fno, std::int64_t offset, int fromwhere, int lineno, FileSlots& dst);

// Current position, -1 on failure.
std::int64_t fileTell(int fno, int lineno, FileSlots& dst);

// Closes the slot's stream; true when closed or nothing was open.
bool fileClose(int fno, int lineno, FileSlots& dst);

// True when the stream's end-of-file indicator is set; an empty slot counts
// as being at its end.
bool fileEof(int fno, int lineno, FileSlots& dst);

// True when the slot holds a stream.
bool fileIsOpen(int fno, int lineno, FileSlots& dst);

// Little-endian integers at the slot's position; 0 on failure (callers that
// must tell a failure from a stored 0 use fileRead).
std::uint32_t fileReadLittleEndianLong(int fno, int lineno, FileSlots& dst);
std::uint16_t fileReadLittleEndianShort(int fno, int lineno, FileSlots& dst);

// Records a file error of slot `fileNo` at location `lineNo` with the
// current system error number.
void fileError(int fileNo, int lineNo, FileSlots& dst);

// Size in bytes of the file open in the slot (the position is kept), -1
// when it cannot be told. Used to check stored offsets against the file.
std::int64_t fileSize(int fno, int lineno, FileSlots& dst);

// ---- Where the engine's files come from ----------------------------------------
//
// Every reader and the update installer open, list and change the files of a
// data folder through these calls. Normally they are the file system's. A
// build with QEN_MEMORY_FILES defined (the fuzz build) can hold data folders
// in memory instead (memoryFiles() below): a path held there is served from
// memory, and a folder holding any file there is listed from memory.

// Opens `path` ("rb", "wb"); the stream is closed with std::fclose, or, for
// a stream opened for writing, with closeFile (which stores what was
// written when the file is held in memory).
std::FILE* openFile(const std::string& path, const char* mode);
int closeFile(std::FILE* f);
// The names in `folder` of regular files; false when it cannot be listed.
bool listFolder(std::string_view folder, std::vector<std::string>& names);
// 0 on success, else -1 with errno set, like std::rename and std::remove.
int renameFile(const std::string& from, const std::string& to);
int removeFile(const std::string& path);
// True when files are served from memory for `path` (a file or folder).
bool inMemory(std::string_view path);

#if defined(QEN_MEMORY_FILES)
// The in-memory files: full path (folders separated by "/") to content.
// Streams over a file stay valid while it is held unchanged; replace files
// only while no data set is open.
class MemoryFiles {
 public:
  void put(const std::string& path, std::string content);
  // The same content for several folders or inputs, without a copy.
  void put(const std::string& path, std::shared_ptr<const std::string> content);
  const std::string* find(const std::string& path) const;
  bool erase(const std::string& path);
  bool holdsFolder(std::string_view folder) const;
  std::vector<std::string> namesIn(std::string_view folder) const;
  std::vector<std::pair<std::string, std::string>> filesIn(std::string_view folder) const;
  void clear();

 private:
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> files_;
  // Contents replaced while a stream may still read them.
  std::vector<std::shared_ptr<const std::string>> retired_;
};
MemoryFiles& memoryFiles();
#endif

}  // namespace qen

#endif  // QEN_RUNTIME_FILES_H_
