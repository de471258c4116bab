// Fuzzes block reading and expansion: the input is a data file read block by
// block from slot 0 (and slot 5), every block expanded through an alphabet,
// and address slices copied out of the expanded text. Each expanded text
// must have exactly four characters per started group of packed bytes, all
// drawn from the alphabet, and a terminating zero; nothing may be read or
// written outside the buffers.
//
// Input: byte 0 chooses the mix (which slot, with or without the size
// limit, and the slice parameters); the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "engine/engine_dataset.h"
#include "runtime/block.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void CheckExpanded(const qen::buffer& out, std::size_t packedBytes,
                   const qen::block_format::Alphabet& table) {
  const std::size_t chars = qen::block_format::ExpandedChars(packedBytes);
  Check(out.data() != nullptr);
  Check(static_cast<std::size_t>(out.size) >= chars);
  for (std::size_t k = 0; k < chars; ++k) {
    Check(std::memchr(table.data(), out.data()[k], table.size()) != nullptr);
  }
  Check(out.data()[chars] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned mix = data[0];
  std::span<const std::uint8_t> file(data + 1, size - 1);

  qen::block_format::Alphabet table{};
  std::memcpy(table.data(), kAlphabet, table.size());

  // Expansion of the raw bytes.
  {
    qen::buffer out;
    if (qen::expandPacked(file, table, out)) CheckExpanded(out, file.size(), table);
  }

  // The bytes as a data file, read block by block.
  auto dst = std::make_unique<qen::EngineDataset>();
  dst->rTable = table;
  dst->SOArTable = table;
  std::reverse(dst->SOArTable.begin(), dst->SOArTable.end());
  const int slot = (mix & 1) ? qen::kSoaSlot : qen::kMainSlot;
  // fmemopen needs writable storage of at least one byte.
  std::vector<char> storage(file.begin(), file.end());
  storage.push_back(0);
  std::FILE* f = fmemopen(storage.data(), file.size() ? file.size() : 1, "rb");
  if (!f) return 0;
  dst->files[slot].reset(f);

  qen::buffer text;
  std::uint32_t lastSize = 0;
  for (int blocks = 0; blocks < 64; ++blocks) {
    std::uint32_t blockSize = 0;
    qen::Status read;
    if (slot == qen::kSoaSlot) {
      read = qen::getSOABuff(blockSize, text, *dst);
    } else if (mix & 2) {
      read = qen::getDataBuffNoSizeCheck(blockSize, text, *dst);
    } else {
      read = qen::getDataBuff(blockSize, text, *dst);
    }
    if (!read) {
      Check(read.result() == qen::Result::readFailed && !read.reason().empty());
      if (qen::fileEof(slot, 0, *dst)) break;
      // A refusal for size leaves the position after the length word; skip
      // on so that the rest of the input is still exercised.
      continue;
    }
    CheckExpanded(text, blockSize, slot == qen::kSoaSlot ? dst->SOArTable : dst->rTable);
    Check(blockSize <= ((mix & 2) ? qen::block_format::kMaxReadBytes : qen::block_format::kMaxBlockBytes));
    lastSize = blockSize;
  }

  // Address slices of the last text, with offsets and sizes around its ends.
  const std::int32_t textChars = static_cast<std::int32_t>(text.size);
  const std::int32_t offsets[] = {
      0, textChars / 2, textChars, textChars + 1, -1, static_cast<std::int32_t>(mix) * 7};
  const std::int32_t sizes[] = {0, 1, 4, textChars + 5, static_cast<std::int32_t>(mix)};
  for (std::int32_t offset : offsets) {
    for (std::int32_t sliceSize : sizes) {
      qen::buffer slice;
      Check(qen::ReadAddrBuff(slice, offset, sliceSize, text));
      Check(slice.size >= sliceSize);
      Check(slice.data()[sliceSize] == 0);
    }
  }
  (void)lastSize;
  return 0;
}
