/*
 * Measures the text held in owned character storage and replaces that storage with zeroed memory
 * when more capacity is needed.
 */
#include "runtime/buffer.h"

#include <cstring>
#include <new>

namespace qen {

std::string_view buffer::text() const {
  if (!addr || size <= 0) return {};
  const char* p = addr.get();
  const void* zero = std::memchr(p, 0, static_cast<std::size_t>(size));
  const std::size_t n =
      zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : static_cast<std::size_t>(size);
  return {p, n};
}

bool getBuffer(buffer& buff, std::int32_t size) {
  if (size < 0) size = 0;
  buff.release();
  // The trailing () zeroes the array, so the extra byte already terminates the text; a size of 0
  // still allocates that byte.
  char* storage = new (std::nothrow) char[static_cast<std::size_t>(size) + 1]();
  if (!storage) return false;
  buff.addr.reset(storage);
  buff.size = size;
  return true;
}

bool checkBuffsize(buffer& buff, std::int32_t size) {
  if (buff.addr && buff.size >= size) return true;
  return getBuffer(buff, size);
}

}  // namespace qen
