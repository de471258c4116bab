// Growable character buffers.
//
// A `buffer` owns storage of `size` + 1 bytes: `size` characters and the byte
// kept for a terminating zero. A default (empty) buffer has no storage and
// capacity 0 and is valid. Buffers only grow; growing does not keep the old
// contents, and fresh storage is all zeros.
#ifndef QEN_RUNTIME_BUFFER_H_
#define QEN_RUNTIME_BUFFER_H_

#include <cstdint>
#include <memory>
#include <string_view>

namespace qen {

struct buffer {
  std::unique_ptr<char[]> addr;  // size + 1 bytes, or none
  std::int32_t size = 0;         // capacity in characters, without the terminator byte

  char* data() { return addr.get(); }
  const char* data() const { return addr.get(); }
  // The text held: the characters before the first zero, never past the
  // capacity. Empty when there is no storage.
  std::string_view text() const;
  void release() {
    addr.reset();
    size = 0;
  }
};

// Gives `buff` fresh zeroed storage of capacity `size` (negative counts as 0).
// Returns false, leaving `buff` empty, when the storage cannot be allocated.
bool getBuffer(buffer& buff, std::int32_t size);

// Ensures a capacity of at least `size`. Does nothing when the buffer is big
// enough already; otherwise the old storage is dropped and fresh zeroed
// storage allocated. Returns false (buffer left empty) on allocation failure.
bool checkBuffsize(buffer& buff, std::int32_t size);

}  // namespace qen

#endif  // QEN_RUNTIME_BUFFER_H_
