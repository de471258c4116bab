// Fuzzes the search index reader: the input is either a compressed triple
// mask, decoded into a bitmap of its exact size, or the search regions of an
// index file, looked up with a handful of terms of every kind. Nothing may
// be read or written outside the buffers, every lookup must end in MATCH or
// NOMATCH, and no sector above the data set's count may be set.
//
// Input: byte 0 chooses the mode (even: a mask); for the regions, bytes 1 to
// 16 are eight 16-bit lengths (std, stdi, i, ii, iii, id, idi, idii, cut to
// what the input holds) and the rest is the regions in that order.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_dataset.h"
#include "runtime/dataset.h"
#include "runtime/endian.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/index_file.h"
#include "search/metaphone.h"
#include "search/search_format.h"
#include "search/search_index.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct TempFile {
  std::string path = "/tmp/qen-search-fuzz-" + std::to_string(static_cast<long>(getpid()));
  ~TempFile() { std::remove(path.c_str()); }
};

bool WriteAll(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

constexpr std::uint16_t kSectors = 7;

void Mask(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bitmap(qen::search_format::kTripleBitmapBytes, 0);
  qen::uncompress(bitmap, std::span<const std::uint8_t>(data, size));
}

void Regions(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return;
  std::uint32_t len[8];
  std::size_t left = size - 16;
  for (int k = 0; k < 8; ++k) {
    len[k] =
        std::min<std::uint32_t>(qen::readLittleEndianShort(data + 2 * k), static_cast<std::uint32_t>(left));
    left -= len[k];
  }
  static const TempFile temp;
  if (!WriteAll(temp.path, data + 16, size - 16)) return;

  auto ds = std::make_unique<qen::dataset>();
  auto dst = std::make_unique<qen::EngineDataset>();
  qen::fileData fd;
  qen::indexHeadRec& ih = fd.ih;
  ih.stdSize = len[0];
  ih.stdiSize = len[1];
  ih.iSize = len[2];
  ih.iiSize = len[3];
  ih.iiiSize = len[4];
  ih.idSize = len[5];
  ih.idiSize = len[6];
  ih.idiiSize = len[7];
  qen::indexPosRec& ip = fd.ip;
  ip.std = 0;
  ip.stdi = ip.std + ih.stdSize;
  ip.i = ip.stdi + ih.stdiSize;
  ip.ii = ip.i + ih.iSize;
  ip.iii = ip.ii + ih.iiSize;
  ip.id = ip.iii + ih.iiiSize;
  ip.idi = ip.id + ih.idSize;
  ip.idii = ip.idi + ih.idiSize;
  const std::uint8_t* base = data + 16;
  for (std::uint32_t k = 0; k + 7 <= ih.iiiSize; k += 7) {
    qen::indexTopRec r;
    std::memcpy(r.startMetaphone.data(), base + ip.iii + k, 3);
    r.fileloc = qen::readLittleEndianLong(base + ip.iii + k + 3);
    fd.indexTop.push_back(r);
  }
  for (std::uint32_t k = 0; k + 6 <= ih.idiiSize; k += 6) {
    qen::indexDataIndexIndexRec r;
    std::memcpy(r.index.data(), base + ip.idii + k, 2);
    r.pos = qen::readLittleEndianLong(base + ip.idii + k + 2);
    fd.idTop.push_back(r);
  }
  for (std::uint32_t k = 0; k + 8 <= ih.stdiSize; k += 8) {
    fd.stdTop.push_back(
        {qen::readLittleEndianLong(base + ip.stdi + k), qen::readLittleEndianLong(base + ip.stdi + k + 4)});
  }
  fd.topRecs = static_cast<std::int32_t>(fd.indexTop.size());
  fd.idTops = static_cast<std::uint32_t>(fd.idTop.size());
  fd.stdTops = static_cast<std::uint32_t>(fd.stdTop.size());
  fd.noOfSectors = kSectors;
  fd.init = true;
  dst->ds = ds.get();
  dst->fdCurrent = &fd;
  dst->indexMaskSize = qen::SectorMaskBytes(kSectors);
  dst->indexMask.assign(dst->indexMaskSize, 0);
  if (!qen::fileOpen(temp.path.c_str(), qen::kIndexSlot, 1, *dst)) return;

  auto checkMask = [&](const std::vector<std::uint8_t>& m) {
    for (std::size_t bit = kSectors; bit < m.size() * 8; ++bit) Check(!(m[bit / 8] & (1u << (bit % 8))));
  };
  const char* const words[] = {"HIGH", "A", "STATION ROAD", "ZZ", "BISHOPS STORTFORD", "1ST AVENUE"};
  for (int k = 0; k < 6; ++k) {
    qen::searchContext sc;
    sc.typesWanted = 0x7FF;
    sc.metaphoneOnly = static_cast<std::int8_t>(k % 3 == 1);
    qen::Metaphone(words[k], sc.metaphone.data(), qen::kSearchKeyLength, true);
    std::string text = words[k];
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    std::memcpy(sc.text.data(), text.data(), text.size());
    std::vector<std::uint8_t> sectorMask(dst->indexMaskSize, 0xFF);
    const qen::matchType r = qen::GetSC(sc, true, sectorMask, *dst);
    Check(r == qen::MATCH || r == qen::NOMATCH);
    checkMask(sectorMask);
    checkMask(dst->indexMask);
  }
  for (std::uint32_t code : {191u, 2890u, 0u}) {
    std::vector<std::uint8_t> mask(dst->indexMaskSize, 0);
    const qen::Answer found = qen::ReadSTDSectors(code, mask, *dst);
    Check(!found.ok() || found.value() >= 0);
    checkMask(mask);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if (data[0] % 2 == 0) {
    Mask(data + 1, size - 1);
  } else {
    Regions(data + 1, size - 1);
  }
  return 0;
}
