// Writers of the item coding (decode/item_format.h): item streams whose runs
// of empty items cost the fewest separator characters, array items in compact
// codes, and the two forms of variable-length numbers.
//
// Every character written is a capital, a digit or one of the coding
// characters that every alphabet holds (databuild/block_packer.h); no
// lower-case letter is ever produced, so no section marker can appear inside
// what these writers emit.
#ifndef QEN_DATABUILD_ITEM_WRITER_H_
#define QEN_DATABUILD_ITEM_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decode/item_format.h"

namespace qen::build {

// The shortest run of separator characters whose counts add up to `units`
// (units = 1 for an item followed by no empty item, 1 + E for an item followed
// by E empty items; E alone for E empty items at the start of a stream).
// Empty for 0.
std::string SeparatorRun(std::size_t units);

// The array item (without its separator) that decodes, read with
// nums = values.size() and the same bType, to exactly `values`. Entry 0 is
// written as a leading decimal number, so it must not be negative (throws
// BuildError). Throws BuildError too when the item would be longer than the
// reader's work area (item_format::kArrayItemChars).
std::string EncodeNumArray(std::span<const std::int32_t> values, baseType bType);

// Builds an item stream. Items are appended one by one; empty items are only
// counted, and each run of them is written, together with the end of the
// item before it, as the shortest separator run when the next item, raw text
// or the end of the stream comes.
class ItemStreamWriter {
 public:
  // Appends an item. An empty text is an empty item. Throws BuildError when
  // the text holds a separator character, a line feed, a carriage return or
  // a zero byte.
  void Item(std::string_view text);

  // Appends n empty items.
  void Empty(std::size_t n = 1);

  // Appends a number item in decimal ("-12", "0").
  void Number(std::int64_t value);

  // Appends an array item (EncodeNumArray).
  void NumArray(std::span<const std::int32_t> values, baseType bType);

  // Ends the open item and the pending empty items, then appends `chars`
  // as they stand (section markers and the like). No item is open after it.
  void Raw(std::string_view chars);

  // Ends the open item and the pending empty items.
  void Flush();

  // The stream so far, every item ended.
  const std::string& Text();

  // The stream, every item ended; the writer is left empty.
  std::string Take();

 private:
  std::string text_;
  bool open_ = false;        // an item has been written and awaits its separator
  std::size_t pending_ = 0;  // empty items owed after it
};

// Appends `value` as a last-marked variable-length number (the last byte has
// its top bit set): 5 is 0x85, 133 is 0x01 0x85.
void AppendVlNumberLastMarked(std::vector<std::uint8_t>& out, std::uint32_t value);
void AppendVlNumberLastMarked(std::string& out, std::uint32_t value);

// Appends `value` as a continuation-marked variable-length number (every byte
// after the first has its top bit set): 5 is 0x05, 133 is 0x01 0x85.
void AppendVlNumContinuationMarked(std::vector<std::uint8_t>& out, std::uint32_t value);
void AppendVlNumContinuationMarked(std::string& out, std::uint32_t value);

}  // namespace qen::build

#endif  // QEN_DATABUILD_ITEM_WRITER_H_
