// Bit masks: bit n is bit (n mod 8) of byte n / 8. Used for sector masks (one
// bit per sector number) and postcode masks (one bit per postcode position).
#ifndef QEN_SEARCH_SECTOR_MASK_H_
#define QEN_SEARCH_SECTOR_MASK_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qen {

// Number of bytes of a sector mask for `sectors` sectors.
constexpr std::uint32_t SectorMaskBytes(std::uint32_t sectors) { return (sectors + 16) / 8; }

// A view of a mask held elsewhere (OpenedRecord::indexMask, a search's sector
// mask, a 50-byte postcode mask). Bits past the end read as 0 and are never
// written.
class MaskRef {
 public:
  MaskRef() = default;
  MaskRef(std::span<std::uint8_t> bytes) noexcept : bytes_(bytes) {}     // NOLINT: implicit by design
  MaskRef(std::vector<std::uint8_t>& bytes) noexcept : bytes_(bytes) {}  // NOLINT

  std::span<std::uint8_t> bytes() const noexcept { return bytes_; }
  std::size_t byteCount() const noexcept { return bytes_.size(); }
  std::size_t bitCount() const noexcept { return bytes_.size() * 8; }

  bool test(std::size_t bit) const noexcept;
  void set(std::size_t bit) noexcept;
  void reset(std::size_t bit) noexcept;
  void fill(std::uint8_t value) noexcept;  // every byte
  void clear() noexcept { fill(0); }
  void setAll() noexcept { fill(0xFF); }
  // Byte-wise AND / OR with `other`; bytes of this mask past the end of
  // `other` are cleared by andWith and kept by orWith.
  void andWith(std::span<const std::uint8_t> other) noexcept;
  void orWith(std::span<const std::uint8_t> other) noexcept;
  bool any() const noexcept;
  // Number of set bits below `limit`.
  std::size_t count(std::size_t limit) const noexcept;
  // First set bit at or after `from` and below `limit`; -1 when none.
  std::int64_t findNext(std::size_t from, std::size_t limit) const noexcept;

 private:
  std::span<std::uint8_t> bytes_;
};

// A mask that owns its bytes (scratch masks, a search's sector mask).
class SectorMask {
 public:
  SectorMask() = default;
  explicit SectorMask(std::size_t bytes) : bytes_(bytes, 0) {}
  void resize(std::size_t bytes) { bytes_.assign(bytes, 0); }

  MaskRef ref() noexcept { return MaskRef(bytes_); }
  operator MaskRef() noexcept { return ref(); }  // NOLINT: implicit by design
  std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
  std::span<std::uint8_t> bytes() noexcept { return bytes_; }
  std::size_t byteCount() const noexcept { return bytes_.size(); }

  bool test(std::size_t bit) const noexcept;
  void set(std::size_t bit) noexcept { ref().set(bit); }
  void reset(std::size_t bit) noexcept { ref().reset(bit); }
  void clear() noexcept { ref().clear(); }
  void setAll() noexcept { ref().setAll(); }
  bool any() const noexcept;
  std::size_t count(std::size_t limit) const noexcept;

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace qen

#endif  // QEN_SEARCH_SECTOR_MASK_H_
