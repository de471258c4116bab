/*
 * Tests, changes, combines and counts the bits of byte masks, both for a view of borrowed bytes
 * and for a mask that owns them. The bounds checks make a bit past the end read as clear and drop
 * writes to it, so sector numbers need no check by the caller. The owning mask writes through its
 * view and has code of its own here only for reading.
 */
#include "search/sector_mask.h"

#include <algorithm>
#include <bit>

namespace qen {

bool MaskRef::test(std::size_t bit) const noexcept {
  return bit / 8 < bytes_.size() && (bytes_[bit / 8] & (1u << (bit % 8))) != 0;
}

void MaskRef::set(std::size_t bit) noexcept {
  if (bit / 8 < bytes_.size())
    bytes_[bit / 8] = static_cast<std::uint8_t>(bytes_[bit / 8] | (1u << (bit % 8)));
}

void MaskRef::reset(std::size_t bit) noexcept {
  if (bit / 8 < bytes_.size())
    bytes_[bit / 8] = static_cast<std::uint8_t>(bytes_[bit / 8] & ~(1u << (bit % 8)));
}

void MaskRef::fill(std::uint8_t value) noexcept { std::fill(bytes_.begin(), bytes_.end(), value); }

void MaskRef::andWith(std::span<const std::uint8_t> other) noexcept {
  for (std::size_t k = 0; k < bytes_.size(); ++k) {
    bytes_[k] = k < other.size() ? static_cast<std::uint8_t>(bytes_[k] & other[k]) : 0;
  }
}

void MaskRef::orWith(std::span<const std::uint8_t> other) noexcept {
  const std::size_t n = std::min(bytes_.size(), other.size());
  for (std::size_t k = 0; k < n; ++k) bytes_[k] = static_cast<std::uint8_t>(bytes_[k] | other[k]);
}

bool MaskRef::any() const noexcept {
  return std::any_of(bytes_.begin(), bytes_.end(), [](std::uint8_t b) { return b != 0; });
}

std::size_t MaskRef::count(std::size_t limit) const noexcept {
  limit = std::min(limit, bitCount());
  std::size_t n = 0;
  // Whole bytes are counted at once and the rest bit by bit: a limit of 20 takes bytes 0 and 1,
  // then bits 16 to 19.
  const std::size_t whole = limit / 8;
  for (std::size_t k = 0; k < whole; ++k) n += static_cast<std::size_t>(std::popcount(bytes_[k]));
  for (std::size_t bit = whole * 8; bit < limit; ++bit) n += test(bit) ? 1 : 0;
  return n;
}

std::int64_t MaskRef::findNext(std::size_t from, std::size_t limit) const noexcept {
  limit = std::min(limit, bitCount());
  for (std::size_t bit = from; bit < limit; ++bit) {
    // Skips a zero byte in one step: from bit 8, the 7 added here and the loop's own increment
    // lead to bit 16.
    if (bit % 8 == 0 && bytes_[bit / 8] == 0) {
      bit += 7;
      continue;
    }
    if (test(bit)) return static_cast<std::int64_t>(bit);
  }
  return -1;
}

bool SectorMask::test(std::size_t bit) const noexcept {
  return bit / 8 < bytes_.size() && (bytes_[bit / 8] & (1u << (bit % 8))) != 0;
}

bool SectorMask::any() const noexcept {
  return std::any_of(bytes_.begin(), bytes_.end(), [](std::uint8_t b) { return b != 0; });
}

std::size_t SectorMask::count(std::size_t limit) const noexcept {
  std::size_t n = 0;
  limit = std::min(limit, bytes_.size() * 8);
  for (std::size_t bit = 0; bit < limit; ++bit) n += test(bit) ? 1 : 0;
  return n;
}

}  // namespace qen
