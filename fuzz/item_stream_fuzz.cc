// Fuzzes the item-stream readers, the array decoder and the variable-length
// number readers over arbitrary bytes, and checks that the array encoder's
// output decodes back to the values it was given.
//
// Input: byte 0 chooses the item size and array length, byte 1 the array
// mode and the reader mix; the rest is the text. Every text lives in a heap
// block of its exact size, so any read past its end is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "databuild/item_writer.h"
#include "decode/item_stream.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Reads items until the text is used up, checking the cursor at each step.
void ReadAllItems(const char* begin, std::size_t size, std::size_t itemSize, unsigned mix) {
  qen::ItemCursor cur = qen::ItemCursor::Over({begin, size});
  // Each item either moves the position or uses up one owed item, and a
  // separator owes at most 255 items, so this bounds a well-behaved reader.
  const std::size_t maxReads = 257 * (size + 1);
  auto dest = std::make_unique<char[]>(itemSize + 1);
  std::vector<std::int32_t> numbers(itemSize % 17);
  for (std::size_t reads = 0; reads < maxReads; ++reads) {
    if (cur.AtEnd() && cur.seps == 0) return;
    const char* before = cur.pos;
    switch ((mix + reads) % 4) {
      case 0: {
        const std::string_view got = qen::ReadString({dest.get(), itemSize + 1}, cur);
        Check(got.size() <= itemSize && got.data() == dest.get());
        Check(dest[got.size()] == '\0');
        break;
      }
      case 1: qen::ReadNum(cur); break;
      case 2:
        qen::StringToNumArray(numbers.size() + (mix & 3), static_cast<qen::baseType>(mix >> 7 & 1), numbers,
                              cur);
        break;
      default: qen::SkipItem(cur); break;
    }
    Check(cur.pos >= before && cur.pos >= begin && cur.pos <= begin + size);
  }
  Check(false);  // the reader did not come to the end
}

void DecodeArray(std::string_view item, std::size_t nums, unsigned mix) {
  // The array is shorter, as long as, or longer than nums in turn.
  const std::size_t capacity = mix % 3 == 0 ? nums / 2 : mix % 3 == 1 ? nums : nums + 3;
  std::vector<std::int32_t> out(capacity);
  const auto mode = static_cast<qen::baseType>(mix >> 6 & 1);
  const std::size_t written = qen::DecodeNumArray(item, nums, mode, out);
  Check(written == std::min(nums, capacity));
  for (std::size_t i = written; i < capacity; ++i) Check(out[i] == 0);
}

void VlNumbers(std::span<const std::uint8_t> bytes) {
  for (std::span<const std::uint8_t> s = bytes; !s.empty();) {
    std::uint32_t l = 0;
    const std::size_t n = qen::vlNumberToLong(l, s);
    Check(n >= 1 && n <= s.size());
    s = s.subspan(n);
  }
  for (std::span<const std::uint8_t> s = bytes; !s.empty();) {
    std::uint32_t l = 0;
    const std::size_t n = qen::vlNumToLong(l, s);
    Check(n >= 1 && n <= s.size());
    s = s.subspan(n);
  }
}

// Takes the bytes as 32-bit values, encodes them as an array item and
// decodes it again.
void EncodeRoundTrip(std::span<const std::uint8_t> bytes, unsigned mix) {
  std::vector<std::int32_t> values(std::min<std::size_t>(bytes.size() / 4, 400));
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + 4 * i, 4);
    // Small values most of the time, so that runs and short codes occur.
    if (mix & 1) v = static_cast<std::uint32_t>(static_cast<std::int32_t>(v) % 300);
    values[i] = static_cast<std::int32_t>(v);
  }
  if (values.empty()) return;
  values[0] = values[0] < 0 ? -(values[0] + 1) : values[0];
  const auto mode = static_cast<qen::baseType>(mix >> 1 & 1);
  const std::string item = qen::build::EncodeNumArray(values, mode);
  std::vector<std::int32_t> back(values.size());
  qen::DecodeNumArray(item, back.size(), mode, back);
  Check(back == values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t itemSize = data[0];
  const unsigned mix = data[1];
  const std::size_t textSize = size - 2;
  auto text = std::make_unique<char[]>(textSize ? textSize : 1);
  std::memcpy(text.get(), data + 2, textSize);

  ReadAllItems(text.get(), textSize, itemSize, mix);
  DecodeArray({text.get(), textSize}, itemSize * 2, mix);
  VlNumbers({data + 2, textSize});
  EncodeRoundTrip({data + 2, textSize}, mix);
  return 0;
}
