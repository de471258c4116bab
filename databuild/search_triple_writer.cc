/*
 * Turns the letter-triple bitmaps of the sectors into compressed masks. AddSector counts the set
 * bits of each table and keeps the bitmap compressed; Finish ranks the triples by those counts,
 * renumbers the kept masks by rank and compresses them again. The ranks depend on the counts of
 * the whole build, so the sectors must all be added before Finish. Both steps go through
 * EncodeTripleMask, which tries several encodings and keeps the shortest.
 */
#include "databuild/search_triple_writer.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "databuild/item_writer.h"
#include "search/triple_index.h"

namespace qen::build {
namespace {

namespace sf = qen::search_format;

void Vln(Bytes& out, std::uint32_t v) { AppendVlNumberLastMarked(out, v); }

// Each set bit as a command of its own.
Bytes EncodeSingles(const std::vector<std::uint32_t>& bits) {
  Bytes out;
  for (std::uint32_t b : bits) Vln(out, b + sf::kMaskFirstSingleBit);
  Vln(out, sf::kMaskEnd);
  return out;
}

// One bit command.
Bytes EncodeBits(const std::vector<std::uint32_t>& bits) {
  Bytes out;
  Vln(out, sf::kMaskBits);
  std::uint32_t prev = 0;
  for (std::uint32_t b : bits) {
    // The distance is raised by 1 because 0 ends the list: bits 3, 4 and 10 give 4, 2, 7 and then
    // 0.
    Vln(out, b - prev + 1);
    prev = b;
  }
  Vln(out, 0);
  Vln(out, sf::kMaskEnd);
  return out;
}

// Runs of non-zero bytes: 0xFF runs of at least `ffMin` bytes (0: none) as
// command 1, other runs as literals (command 3), single bytes as command 4.
Bytes EncodeRuns(std::span<const std::uint8_t> bm, std::size_t ffMin) {
  struct Seg {
    std::uint32_t start, len;
  };
  std::vector<Seg> ff, literal, single;
  auto flush = [&](std::size_t a, std::size_t b) {
    if (b == a + 1) single.push_back({static_cast<std::uint32_t>(a), 1});
    if (b > a + 1) literal.push_back({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b - a)});
  };
  // Splits each non-zero stretch at its long 0xFF runs; ls is the start of the part not yet
  // flushed. With ffMin 3, the bytes 00 12 FF FF FF 07 05 give a single at 1, an 0xFF run of 3 at
  // 2 and a literal of 2 at 5; with ffMin 0 they are one literal of 6 at 1.
  std::size_t i = 0;
  while (i < bm.size()) {
    if (bm[i] == 0) {
      ++i;
      continue;
    }
    std::size_t e = i;
    while (e < bm.size() && bm[e] != 0) ++e;
    std::size_t ls = i;
    std::size_t j = i;
    while (j < e) {
      if (ffMin != 0 && bm[j] == 0xFF) {
        std::size_t k = j;
        while (k < e && bm[k] == 0xFF) ++k;
        if (k - j >= ffMin) {
          flush(ls, j);
          ff.push_back({static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(k - j)});
          ls = k;
        }
        j = k;
      } else {
        ++j;
      }
    }
    flush(ls, e);
    i = e;
  }
  Bytes out;
  if (!ff.empty()) {
    Vln(out, sf::kMaskFfRuns);
    std::uint32_t prev = 0;
    for (const Seg& s : ff) {
      // The length comes first and is at least 1, so the closing 0 cannot be taken for a run and
      // the distance needs no added 1.
      Vln(out, s.len);
      Vln(out, s.start - prev);
      prev = s.start;
    }
    Vln(out, 0);
  }
  if (!literal.empty()) {
    Vln(out, sf::kMaskLiterals);
    std::uint32_t prev = 0;
    for (const Seg& s : literal) {
      Vln(out, s.start - prev + 1);
      out.insert(out.end(), bm.begin() + s.start, bm.begin() + s.start + s.len);
      // A literal holds no zero byte, so this 0 can end it without a stored length.
      out.push_back(0);
      prev = s.start;
    }
    Vln(out, 0);
  }
  if (!single.empty()) {
    Vln(out, sf::kMaskBytes);
    std::uint32_t prev = 0;
    for (const Seg& s : single) {
      Vln(out, s.start - prev + 1);
      out.push_back(bm[s.start]);
      prev = s.start;
    }
    Vln(out, 0);
  }
  Vln(out, sf::kMaskEnd);
  return out;
}

// A mask that sets every bit: used when the exact mask does not fit.
Bytes AllSetMask() {
  Bytes out;
  Vln(out, sf::kMaskFfRuns);
  Vln(out, sf::kTripleBitmapBytes);
  Vln(out, 0);
  Vln(out, 0);
  Vln(out, sf::kMaskEnd);
  return out;
}

}  // namespace

Bytes EncodeTripleMask(std::span<const std::uint8_t> bitmap) {
  std::vector<std::uint32_t> bits;
  for (std::size_t k = 0; k < bitmap.size(); ++k) {
    if (bitmap[k] == 0) continue;
    for (unsigned b = 0; b < 8; ++b) {
      if (bitmap[k] & (1u << b)) bits.push_back(static_cast<std::uint32_t>(k * 8 + b));
    }
  }
  if (bits.empty()) return Bytes{static_cast<std::uint8_t>(0x80 | sf::kMaskEnd)};
  Bytes best = EncodeSingles(bits);
  // c is a copy out of the list, so it may be moved from; on equal sizes the earlier form stays.
  for (Bytes c : {EncodeBits(bits), EncodeRuns(bitmap, 3), EncodeRuns(bitmap, 0)}) {
    if (c.size() < best.size()) best = std::move(c);
  }
  return best;
}

TripleTablesBuilder::TripleTablesBuilder() {
  for (auto& f : frequency_) f.assign(sf::kTripleCount, 0);
}

// Call once per sector: a second call would replace the mask but count its triples again. A sector
// that does not use a table has an empty entry there or none, while even an all-zero bitmap
// encodes to one byte, so empty means not used.
void TripleTablesBuilder::AddSector(std::uint32_t sectorNumber, const SectorTriples& triples) {
  for (std::size_t tf = 0; tf < sf::kTripleTables; ++tf) {
    if (!triples.used[tf]) continue;
    const auto& bm = triples.bitmaps[tf];
    for (std::size_t k = 0; k < bm.size(); ++k) {
      if (bm[k] == 0) continue;
      for (unsigned b = 0; b < 8; ++b) {
        if (bm[k] & (1u << b)) ++frequency_[tf][k * 8 + b];
      }
    }
    if (canonical_[tf].size() <= sectorNumber) canonical_[tf].resize(sectorNumber + 1);
    canonical_[tf][sectorNumber] = EncodeTripleMask(bm);
  }
}

std::vector<TripleTableInput> TripleTablesBuilder::Finish(std::uint32_t sectorCount,
                                                          std::vector<std::string>& warnings) {
  std::vector<TripleTableInput> tables;
  std::vector<std::uint8_t> canonicalBm(sf::kTripleBitmapBytes);
  std::vector<std::uint8_t> bm(sf::kTripleBitmapBytes);
  for (std::size_t tf = 0; tf < sf::kTripleTables; ++tf) {
    std::vector<std::uint32_t> byFrequency(sf::kTripleCount);
    std::iota(byFrequency.begin(), byFrequency.end(), 0u);
    const auto& freq = frequency_[tf];
    // Stable, so triples of equal frequency keep their natural order.
    std::stable_sort(byFrequency.begin(), byFrequency.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return freq[a] > freq[b]; });
    std::vector<std::uint16_t> transform(sf::kTransformEntries, 0);
    for (std::uint32_t rank = 0; rank < sf::kTripleCount; ++rank) {
      // Inverts the sorted list: if triple 10 is the third most frequent, byFrequency[2] is 10 and
      // transform[10] becomes 2.
      transform[byFrequency[rank]] = static_cast<std::uint16_t>(rank);
    }
    TripleTableInput table;
    for (std::uint16_t v : transform) AppendLe16(table.transform, v);
    table.masks.reserve(sectorCount);
    for (std::uint32_t s = 0; s < sectorCount; ++s) {
      const Bytes* c = s < canonical_[tf].size() ? &canonical_[tf][s] : nullptr;
      if (c == nullptr || c->empty()) {
        table.masks.push_back(Bytes{static_cast<std::uint8_t>(0x80 | sf::kMaskEnd)});
        continue;
      }
      std::fill(canonicalBm.begin(), canonicalBm.end(), std::uint8_t{0});
      qen::uncompress(canonicalBm, *c);
      std::fill(bm.begin(), bm.end(), std::uint8_t{0});
      for (std::size_t k = 0; k < canonicalBm.size(); ++k) {
        if (canonicalBm[k] == 0) continue;
        for (unsigned b = 0; b < 8; ++b) {
          if (!(canonicalBm[k] & (1u << b))) continue;
          // Byte 1, bit 2 is triple 10; with transform[10] = 2 it sets bit 2 of byte 0.
          const std::uint16_t bit = transform[k * 8 + b];
          bm[bit / 8] = static_cast<std::uint8_t>(bm[bit / 8] | (1u << (bit % 8)));
        }
      }
      Bytes mask = EncodeTripleMask(bm);
      if (mask.size() > sf::kMaxCompressedMask) {
        warnings.push_back("sector " + std::to_string(s) + ": the letter triples of table " +
                           std::to_string(tf) + " do not fit a compressed mask; every triple is set");
        // A full mask may name triples the sector lacks, but it never hides one that it holds.
        mask = AllSetMask();
      }
      table.masks.push_back(std::move(mask));
    }
    // Frees this table's kept masks before the next table is built.
    canonical_[tf] = {};
    tables.push_back(std::move(table));
  }
  for (auto& f : frequency_) f.assign(sf::kTripleCount, 0);
  return tables;
}

}  // namespace qen::build
