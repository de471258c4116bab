// Readers of the item stream of an expanded block text, of array items and of
// variable-length numbers (coding in decode/item_format.h).
//
// Every reader works in place on a bounded text: it never reads at or beyond
// the end of its span, nor past a zero byte inside it, and never writes beyond
// the destination it is given. Malformed input gives some value, never a fault.
#ifndef QEN_DECODE_ITEM_STREAM_H_
#define QEN_DECODE_ITEM_STREAM_H_

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "decode/item_format.h"

namespace qen {

// A cursor over an expanded text: the next character to read, the end of the
// text, and the number of empty items still owed before `pos` is read.
// A plain value: copy it to save a position, assign it back to restore.
struct ItemCursor {
  const char* pos = nullptr;  // next character to read
  const char* end = nullptr;  // one past the last character that may be read
  std::uint16_t seps = 0;     // empty items owed before the next character is read

  // A cursor at the start of `text`, owing nothing. The text ends at its end
  // or at its first zero byte, whichever comes first.
  static constexpr ItemCursor Over(std::string_view text) {
    return ItemCursor{text.data(), text.data() + text.size(), 0};
  }

  // True when no character is left: at the end of the span or on a zero byte.
  constexpr bool AtEnd() const { return pos == end || *pos == item_format::kTerminator; }

  // The characters from the position to the end of the span (a zero byte
  // inside them still ends the text for the readers).
  constexpr std::string_view Rest() const {
    return pos == nullptr ? std::string_view{} : std::string_view(pos, static_cast<std::size_t>(end - pos));
  }

  // True when the text at the position starts with `s` (pending empty items
  // are not considered).
  constexpr bool StartsWith(std::string_view s) const { return Rest().starts_with(s); }

  // Moves the position forward by up to n characters, never past the end.
  constexpr void Advance(std::size_t n) {
    const auto left = static_cast<std::size_t>(end - pos);
    pos += n < left ? n : left;
  }
};

// The first character at or after p (before end) that is not part of an
// item's text: a separator, a line feed or carriage return, or the zero
// byte; end when there is none.
const char* FindItemBreak(const char* p, const char* end);

// The empty items a plain one-character separator ("~", "<", ">") owes
// after the item it ends; kNotPlainSeparator for any other character.
inline constexpr std::uint16_t kNotPlainSeparator = 0xFFFF;
inline constexpr std::array<std::uint16_t, 256> kPlainSeparatorOwes = [] {
  std::array<std::uint16_t, 256> t{};
  t.fill(kNotPlainSeparator);
  t[static_cast<unsigned char>(item_format::kSepOne)] = item_format::kSepOneCount - 1;
  t[static_cast<unsigned char>(item_format::kSepTwo)] = item_format::kSepTwoCount - 1;
  t[static_cast<unsigned char>(item_format::kSepThree)] = item_format::kSepThreeCount - 1;
  return t;
}();
constexpr std::uint16_t PlainSeparatorOwes(char c) { return kPlainSeparatorOwes[static_cast<unsigned char>(c)]; }

// Reads the next item as text into `dest`, storing at most `size` characters
// and never more than dest.size() - 1, then a terminating zero; further
// characters of the item are consumed and dropped. An empty destination
// stores nothing (the item is skipped). Returns the stored characters.
std::string_view ReadString(std::span<char> dest, std::size_t size, ItemCursor& cur);

// As above with size = dest.size() - 1.
std::string_view ReadString(std::span<char> dest, ItemCursor& cur);

// Reading with no destination resets the cursor's count of owed empty items.
inline void ReadString(std::nullptr_t, ItemCursor& cur) { cur.seps = 0; }

// Reads the next item as ReadString(area, size, cur) would and returns its
// text (at most `size` characters and at most area.size() - 1), without a
// terminating zero: a view into the cursor's own text when the item's
// characters stand together there (no line feed or carriage return among
// them), otherwise a view of the copy made in `area`.
std::string_view ReadItemText(std::span<char> area, std::size_t size, ItemCursor& cur);

// One item of a text read in place: its characters (all of them).
struct ItemSpan {
  const char* first = nullptr;
  std::uint32_t length = 0;
};

// Reads items as long as they stand together in the text and each is ended
// by "~", "<" or ">" (owed empty items are read as empty spans), at most
// out.size() of them, into `out`, moving the cursor past them; returns how
// many were read. It stops before any other item (one with a line feed or
// carriage return inside, one ended by another separator or by the end of
// the text), which the caller reads the general way. Several short items
// are found from one look at 16 characters.
std::size_t ScanItems(ItemCursor& cur, std::span<ItemSpan> out);

// Consumes the next item without storing it.
void SkipItem(ItemCursor& cur);

// Consumes the next n items without storing them (as n SkipItem calls).
void SkipItems(ItemCursor& cur, std::size_t n);

// Reads the next item as a decimal number (leading blanks and a sign allowed,
// as the standard text-to-integer conversion); an empty item is 0. Values
// beyond the 32-bit range saturate.
std::int32_t ReadNum(ItemCursor& cur);

// ReadNum on the main cursor `b` of an opened data set.
template <class DataSet>
requires requires(DataSet& d) {
  { d.b } -> std::same_as<ItemCursor&>;
}
std::int32_t ReadNumber(DataSet& dst) { return ReadNum(dst.b); }

// Decodes the text of one array item into entries 0 to nums - 1 of numArray:
// first every entry of numArray is set to 0, then entries are written, never
// at or beyond numArray.size() and never at or beyond nums. Returns the
// number of entries written (min(nums, numArray.size())). Arithmetic wraps
// modulo 2^32; a code cut short by the end of the item is dropped, and the
// entries left are filled from the code before it.
std::size_t DecodeNumArray(std::string_view item, std::size_t nums, baseType bType,
                           std::span<std::int32_t> numArray);

// Reads the next item (up to item_format::kArrayItemChars characters) as an
// array of `nums` numbers into numArray (see DecodeNumArray).
std::size_t StringToNumArray(std::size_t nums, baseType bType, std::span<std::int32_t> numArray,
                             ItemCursor& cur);

// Where the decoding of an array item stands between two entries: the
// offset in the item of the next code, the last entry's value, the
// difference of the code in force and the entries of its run still owed.
// Any values are safe to decode from (an offset beyond the item means the
// item is used up).
struct NumArrayState {
  std::uint32_t at = 0;
  std::uint32_t v = 0;
  std::uint32_t d = 0;
  std::uint32_t rem = 0;
};

// The state after entry 0 of `item` (entry 0's value is its `v`).
NumArrayState StartNumArray(std::string_view item);

// Decodes the out.size() entries that follow state `st` of `item` into
// `out`, as DecodeNumArray gives them, and moves `st` past them.
void DecodeNumArrayFrom(std::string_view item, baseType bType, NumArrayState& st, std::span<std::int32_t> out);

// The text of the array item at `cur` as StringToNumArray decodes it in
// place; none when the item is read through a work area (a line feed or
// carriage return inside it).
std::optional<std::string_view> ArrayItemInPlace(ItemCursor cur);

// Consumes the next item, as SkipItem does; true, with the text
// ArrayItemInPlace gives in `item`, when its characters stand together.
bool TakeArrayItem(ItemCursor& cur, std::string_view& item);

// Reads a last-marked variable-length number from the start of `s` into `l`
// and returns the number of bytes it took. Data that ends before a marked
// byte gives the value of the bytes present and takes them all. Values keep
// their low 32 bits.
std::size_t vlNumberToLong(std::uint32_t& l, std::span<const std::uint8_t> s);

// Reads a continuation-marked variable-length number from the start of `s`
// into `l` and returns the number of bytes it took (0 only for empty data,
// which gives 0). The first byte is taken whatever its top bit. Values keep
// their low 32 bits.
std::size_t vlNumToLong(std::uint32_t& l, std::span<const std::uint8_t> s);

}  // namespace qen

#endif  // QEN_DECODE_ITEM_STREAM_H_
