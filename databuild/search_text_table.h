// Compact storage of the search index builder: chunked vectors that never
// copy when they grow, and the table of distinct texts with their keys.
#ifndef QEN_DATABUILD_SEARCH_TEXT_TABLE_H_
#define QEN_DATABUILD_SEARCH_TEXT_TABLE_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "databuild/build_report.h"
#include "search/search_format.h"

namespace qen::build {

// A vector in fixed chunks: growing never copies, and nothing is held twice.
template <class T, std::size_t kChunk = 65536>
class ChunkedVector {
 public:
  void push_back(const T& v) {
    if (size_ % kChunk == 0) chunks_.push_back(std::make_unique<T[]>(kChunk));
    chunks_.back()[size_ % kChunk] = v;
    ++size_;
  }
  T& operator[](std::size_t k) { return chunks_[k / kChunk][k % kChunk]; }
  const T& operator[](std::size_t k) const { return chunks_[k / kChunk][k % kChunk]; }
  std::size_t size() const { return size_; }
  // Releases the chunks that hold only elements before `k`.
  void ReleaseBefore(std::size_t k) {
    for (; released_ < k / kChunk && released_ < chunks_.size(); ++released_) chunks_[released_].reset();
  }
  void Clear() {
    chunks_.clear();
    chunks_.shrink_to_fit();
    size_ = 0;
    released_ = 0;
  }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  std::size_t size_ = 0;
  std::size_t released_ = 0;
};

// Distinct texts, each held once in a chunked arena (no text spans chunks),
// with an open-addressing hash table of their ids and each text's key.
class TextTable {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 22;

  // The id of `s`, added with `key` when new.
  std::uint32_t Intern(std::string_view s, std::string_view key) {
    if (slots_.empty() || (size() + 1) * 2 > slots_.size()) Grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t h = std::hash<std::string_view>{}(s)&mask;
    while (slots_[h] != 0) {
      const std::uint32_t id = slots_[h] - 1;
      if (Text(id) == s) return id;
      h = (h + 1) & mask;
    }
    const auto id = static_cast<std::uint32_t>(size());
    if (id == 0xFFFFFFFEu || (chunks_.size() + 1) * std::uint64_t{kChunkBytes} > 0xFFFFFFFFull) {
      throw BuildError("the search index holds too many distinct texts");
    }
    Store(s);
    std::array<char, search_format::kKeyChars> k{};
    std::memcpy(k.data(), key.data(), std::min(key.size(), k.size()));
    keys_.push_back(k);
    slots_[h] = id + 1;
    return id;
  }

  std::string_view Text(std::uint32_t id) const {
    const std::uint32_t at = where_[id];
    return std::string_view(chunks_[at / kChunkBytes].get() + at % kChunkBytes, lengths_[id]);
  }
  std::string_view Key(std::uint32_t id) const {
    const auto& k = keys_[id];
    return std::string_view(k.data(), strnlen(k.data(), k.size()));
  }
  std::size_t size() const { return lengths_.size(); }

  // Releases the texts (the keys stay).
  void DropTexts() {
    chunks_.clear();
    chunks_.shrink_to_fit();
    where_.Clear();
    slots_ = {};
    used_ = kChunkBytes;
  }

 private:
  void Store(std::string_view s) {
    if (used_ + s.size() > kChunkBytes) {
      chunks_.push_back(std::make_unique<char[]>(kChunkBytes));
      used_ = 0;
    }
    const auto at = static_cast<std::uint32_t>((chunks_.size() - 1) * kChunkBytes + used_);
    std::memcpy(chunks_.back().get() + used_, s.data(), s.size());
    used_ += s.size();
    where_.push_back(at);
    lengths_.push_back(static_cast<std::uint8_t>(s.size()));
  }

  void Grow() {
    std::vector<std::uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t id = 0; id < size(); ++id) {
      std::size_t h = std::hash<std::string_view>{}(Text(id)) & mask;
      while (slots[h] != 0) h = (h + 1) & mask;
      slots[h] = id + 1;
    }
    slots_ = std::move(slots);
  }

  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t used_ = kChunkBytes;
  ChunkedVector<std::uint32_t> where_;
  ChunkedVector<std::uint8_t> lengths_;
  ChunkedVector<std::array<char, search_format::kKeyChars>> keys_;
  std::vector<std::uint32_t> slots_;  // id + 1, 0 empty
};

// Hands memory freed by the build's large tables back to the system, so
// that the next phase does not add to it.
void ReleaseFreedMemory();

}  // namespace qen::build

#endif  // QEN_DATABUILD_SEARCH_TEXT_TABLE_H_
