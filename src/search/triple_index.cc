/*
 * Narrows a substring search to candidate sectors by means of letter triples. The text is cut into
 * runs of three letters, a transform table turns each into a bit number, and a sector stays a
 * candidate when its unpacked bitmap has all those bits. Each wanted field group with a table of
 * its own is looked up separately, and the results are joined in the data set's index mask. Where
 * triples cannot decide, sectors are let through rather than ruled out.
 */
#include "search/triple_index.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "decode/item_stream.h"
#include "runtime/endian.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/index_file.h"
#include "search/index_region.h"
#include "search/search_format.h"
#include "text/strutil.h"

namespace qen {
namespace {

namespace sf = search_format;
namespace ixf = index_format;
using namespace index_region;

// Reads `len` bytes of the add-on file at `offset`.
Status readAt(std::int64_t offset, void* dest, std::size_t len, int lineno, OpenedRecord& dst) {
  if (const Status seek = fileSeek(kAddonSlot, offset, kSeekStart, lineno, dst); !seek) return seek;
  return fileRead(kAddonSlot, dest, len, lineno, dst);
}

// The first k triple bits of a substring text: the transform entries of each
// run of three letters of `text` with its spaces removed.
std::vector<std::uint32_t> tripleBits(const std::string& text, std::span<const std::uint8_t> transform) {
  std::string t;
  // Without spaces, triples run across words: "ST ANN" gives STA, TAN and ANN. A run with a digit
  // or other sign is passed over, so "A1BCD" gives only BCD.
  for (char c : text) {
    if (c != ' ') t.push_back(UpperChar(c));
  }
  std::vector<std::uint32_t> bits;
  for (std::size_t k = 0; k + 2 < t.size(); ++k) {
    if (!IsUpperLetter(t[k]) || !IsUpperLetter(t[k + 1]) || !IsUpperLetter(t[k + 2])) continue;
    const std::uint32_t idx = ixf::TransformIndex(t[k], t[k + 1], t[k + 2]);
    bits.push_back(readLittleEndianShort(transform, std::size_t{idx} * ixf::kTransformEntrySize));
  }
  // Repeated bit numbers are dropped, so each bit is tested once per sector.
  std::sort(bits.begin(), bits.end());
  bits.erase(std::unique(bits.begin(), bits.end()), bits.end());
  return bits;
}

// Looks one field group up in its triple table: the matching sectors go to
// `groupMask`. A failure on a read failure or a table that does not fit its
// file.
Status tripleTableLookup(const tripleIndex& ti, const std::string& text, MaskRef groupMask, bool& anyMatch,
                         OpenedRecord& dst) {
  anyMatch = false;
  std::vector<std::uint8_t> transform(ixf::kTransformSize);
  if (const Status read = readAt(ti.transform, transform.data(), transform.size(), kLocTriples, dst); !read)
    return read;
  const std::uint32_t sectors = ti.sectors;
  const std::size_t offsetBytes = ixf::TripleOffsetTableSize(sectors);
  // Checked before the read, so the sector count cannot lead past the table. The table has one
  // entry more than there are sectors, as each mask ends where the next begins.
  if (offsetBytes > ti.offsetSize)
    return Status::corrupt("triple table: more sectors than its offset table holds");
  std::vector<std::uint8_t> offsets(offsetBytes);
  if (const Status read = readAt(ti.offset, offsets.data(), offsets.size(), kLocTriples, dst); !read)
    return read;
  const std::vector<std::uint32_t> bits = tripleBits(text, transform);
  const bool anyOutOfRange =
      std::any_of(bits.begin(), bits.end(), [](std::uint32_t b) { return b >= sf::kTripleCount; });
  auto offsetAt = [&](std::uint32_t k) {
    return readLittleEndianLong(offsets, std::size_t{k} * ixf::kTripleOffsetEntrySize);
  };
  const std::uint32_t areaEnd = offsetAt(sectors);
  // A text such as "12 34" is long enough for a lookup but has no run of three letters.
  if (bits.empty()) {  // no triple to test: every sector of the table matches
    for (std::uint32_t s = 0; s < sectors; ++s) setSector(groupMask, s, dst);
    anyMatch = sectors > 0;
    return {};
  }
  if (anyOutOfRange) return {};  // a triple no bitmap can hold: no sector matches
  std::vector<std::uint8_t> compressed(sf::kMaxCompressedMask);
  std::vector<std::uint8_t> bitmap(ixf::kTripleBitmapBytes);
  std::int64_t filePos = -1;
  for (std::uint32_t s = 0; s < sectors && s < sectorCount(dst); ++s) {
    const std::uint32_t a = offsetAt(s);
    const std::uint32_t b = offsetAt(s + 1);
    // An entry that runs backwards, passes the end of the area or exceeds the buffer leaves its
    // sector out of the group mask.
    if (b < a || b > areaEnd || b - a > sf::kMaxCompressedMask) continue;  // not read
    const std::int64_t pos = std::int64_t{ti.compressedMasks} + a;
    // Seeks only when the last mask did not end here. With masks at 0, 40 and 100, reading the
    // first leaves the file at 40, where the second begins.
    if (pos != filePos) {
      if (const Status seek = fileSeek(kAddonSlot, pos, kSeekStart, kLocTripleMasks, dst); !seek) return seek;
    }
    if (b > a) {
      if (const Status read = fileRead(kAddonSlot, compressed.data(), b - a, kLocTripleMasks, dst); !read)
        return read;
    }
    filePos = pos + (b - a);
    // The bitmap is reused and unpacking writes only what the mask names, so bits of the previous
    // sector would otherwise remain.
    std::fill(bitmap.begin(), bitmap.end(), std::uint8_t{0});
    uncompress(bitmap, std::span<const std::uint8_t>(compressed.data(), b - a));
    const MaskRef bm(bitmap);
    // All triples must be present, but their bits do not show that they stand together in one
    // text, so a match is only a candidate.
    if (std::all_of(bits.begin(), bits.end(), [&](std::uint32_t bit) { return bm.test(bit); })) {
      groupMask.set(s);
      anyMatch = true;
    }
  }
  return {};
}

}  // namespace

Status instringLookup(searchContext& sc, bool maskInResults, MaskRef sectorMask, OpenedRecord& dst) {
  MaskRef indexMask(dst.indexMask);
  const std::string text(sc.text.data(), strnlen(sc.text.data(), sc.text.size()));
  std::uint32_t groupsWanted = 0;
  // Of the wanted types, only those that some triple table covers can be reported as got.
  for (std::uint32_t types : sf::kTripleTableTypes) groupsWanted |= sc.typesWanted & types;
  if (text.size() <= 2) {
    // Too short for a triple: every sector is a candidate, and the match
    // rules test the fields.
    sc.typesGot |= groupsWanted;
    indexMask.setAll();
    if (maskInResults) sectorMask.andWith(dst.indexMask);
    return {};
  }
  SectorMask groupMask(dst.indexMask.size());
  for (std::size_t tf : sf::kTripleLookupOrder) {
    const std::uint32_t types = sc.typesWanted & sf::kTripleTableTypes[tf];
    if (types == 0) continue;
    // Without a table for the group no sector can be excluded, so its types count as found and all
    // sectors stay in.
    if (tf >= dst.tripleFiles || tf >= dst.ti.size() || dst.ti[tf].compressedMasks == 0) {
      sc.typesGot |= types;
      indexMask.setAll();
      continue;
    }
    groupMask.clear();
    bool anyMatch = false;
    if (const Status found = tripleTableLookup(dst.ti[tf], text, groupMask, anyMatch, dst); !found)
      return found;
    if (anyMatch) sc.typesGot |= types;
    // The groups are alternatives, so their sectors are added together. Nothing here clears the
    // index mask first, and what it held on entry stays in the result.
    indexMask.orWith(groupMask.bytes());
  }
  // Done once after all groups; narrowing after each one would keep only sectors that match every
  // group.
  if (maskInResults) sectorMask.andWith(dst.indexMask);
  return {};
}

void uncompress(std::span<std::uint8_t> bitmap, std::span<const std::uint8_t> compressed) noexcept {
  std::size_t i = 0;
  // Input that ends early stops the unpacking, and what was written up to then stays in the
  // bitmap.
  auto next = [&](std::uint32_t& v) -> bool {
    if (i >= compressed.size()) return false;
    i += vlNumberToLong(v, compressed.subspan(i));
    return true;
  };
  auto setBit = [&](std::uint64_t bit) {
    if (bit / 8 < bitmap.size())
      bitmap[bit / 8] = static_cast<std::uint8_t>(bitmap[bit / 8] | (1u << (bit % 8)));
  };
  auto store = [&](std::uint64_t at, std::uint8_t byte) {
    if (at < bitmap.size()) bitmap[at] = byte;
  };
  std::uint32_t cmd = 0;
  while (next(cmd)) {
    // Positions start again from 0 for each command.
    std::uint64_t pos = 0;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    switch (cmd) {
      case sf::kMaskEnd: return;
      case sf::kMaskFfRuns:
        for (;;) {
          if (!next(a)) return;
          if (a == 0) break;
          if (!next(b)) return;
          // The distance counts from the start of the previous run, not its end: the pairs (2, 3)
          // and (1, 4) fill bytes 3 and 4, then byte 7.
          pos += b;
          if (pos < bitmap.size()) {
            const std::uint64_t n = std::min<std::uint64_t>(a, bitmap.size() - pos);
            std::fill_n(bitmap.begin() + static_cast<std::ptrdiff_t>(pos), n, std::uint8_t{0xFF});
          }
        }
        break;
      case sf::kMaskBits:
        for (;;) {
          if (!next(a)) return;
          if (a == 0) break;
          // Distances are stored one higher because 0 ends the list: 6, 4, 0 sets bits 5 and 8.
          pos += a - 1;
          setBit(pos);
        }
        break;
      case sf::kMaskLiterals:
        for (;;) {
          if (!next(a)) return;
          if (a == 0) break;
          pos += a - 1;
          // Copies through a second position, so the next distance counts from the start of this
          // run. A zero byte ends the run and thus cannot be part of it.
          std::uint64_t q = pos;
          while (i < compressed.size() && compressed[i] != 0) store(q++, compressed[i++]);
          if (i >= compressed.size()) return;
          ++i;  // the NUL
        }
        break;
      case sf::kMaskBytes:
        for (;;) {
          if (!next(a)) return;
          if (a == 0) break;
          pos += a - 1;
          if (i >= compressed.size()) return;
          store(pos, compressed[i++]);
        }
        break;
      // Other commands stand for a single bit themselves: kMaskFirstSingleBit + 20 sets bit 20.
      default: setBit(std::uint64_t{cmd} - sf::kMaskFirstSingleBit); break;
    }
  }
}

}  // namespace qen
