// Hand-made data folders for the sector tests: the texts of each sector's
// blocks are written out by the test itself, and this helper only packs them
// (three bytes to four characters through a fixed alphabet) and lays out the
// main data file and a minimal index file (sector index, sector index-index
// and, optionally, a census table).
#ifndef QEN_TESTS_DECODE_SECTOR_FIXTURE_H_
#define QEN_TESTS_DECODE_SECTOR_FIXTURE_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qen::testsector {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// 64 characters: every character the texts below use.
inline constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ~<>*=\\,:?()+-@$|zgleoky.'&/";
static_assert(kAlphabet.size() == 64);

inline void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One block: the length word and the packed text (padded with spaces to
// whole groups of four characters).
inline Bytes packBlock(std::string text) {
  while (text.size() % 4 != 0) text += ' ';
  Bytes packed;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned c[4];
    for (int k = 0; k < 4; ++k) {
      const std::size_t at = kAlphabet.find(text[i + static_cast<std::size_t>(k)]);
      if (at == std::string_view::npos)
        throw std::runtime_error(std::string("character not in the alphabet: ") + text[i + k]);
      c[k] = static_cast<unsigned>(at);
    }
    packed.push_back(static_cast<std::uint8_t>((c[0] << 2) | (c[1] >> 4)));
    packed.push_back(static_cast<std::uint8_t>(((c[1] & 0x0F) << 4) | (c[2] >> 2)));
    packed.push_back(static_cast<std::uint8_t>(((c[2] & 0x03) << 6) | c[3]));
  }
  Bytes out;
  put32(out, static_cast<std::uint32_t>(packed.size()));
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

// The text blocks of one sector, in file order.
struct SectorTexts {
  std::string code;  // 6-character sector code of the index ("AB01 2")
  std::string postcodes, localities, addresses, extraInfo;
  std::optional<std::string> extraAddresses;  // block 5 (data sets with the build flag)
};

struct Folder {
  fs::path dir;
  std::vector<std::uint32_t> sectorLocs;  // offset of each sector in the main file
};

// A text of exactly n characters: `s` padded with spaces (n must not be
// smaller than s).
inline std::string slice(std::string s, std::size_t n) {
  if (s.size() > n) throw std::runtime_error("slice longer than its length: " + s);
  s.resize(n, ' ');
  return s;
}

// Writes qenmar.orv and qenmari.orv for the sectors (in ascending code
// order) into a fresh folder `dir`.
inline Folder writeFolder(const fs::path& dir, const std::vector<SectorTexts>& sectors, bool extraAddressFlag,
                          std::string_view censusTable = {}) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  Folder f{dir, {}};

  Bytes main;
  for (const SectorTexts& s : sectors) {
    f.sectorLocs.push_back(static_cast<std::uint32_t>(main.size()));
    for (const std::string* t : {&s.postcodes, &s.localities, &s.addresses, &s.extraInfo}) {
      const Bytes b = packBlock(*t);
      main.insert(main.end(), b.begin(), b.end());
    }
    if (extraAddressFlag) {
      const Bytes b = packBlock(s.extraAddresses.value_or("N~  "));
      main.insert(main.end(), b.begin(), b.end());
    }
  }
  main.insert(main.end(), kAlphabet.begin(), kAlphabet.end());

  // Index: std, stdi empty; sector index; sector index-index; an index-data
  // index-index of one record when there is a census table (the table is
  // read only behind it); the census table; the header.
  Bytes index;
  const std::size_t siStart = index.size();
  for (std::size_t i = 0; i <= sectors.size(); ++i) {
    std::string code = i < sectors.size() ? sectors[i].code : std::string("ZZZZZZ");
    code.resize(6, ' ');
    index.insert(index.end(), code.begin(), code.end());
    put32(index, i < sectors.size() ? f.sectorLocs[i] : static_cast<std::uint32_t>(main.size()));
  }
  const auto siSize = static_cast<std::uint32_t>(index.size() - siStart);
  index.push_back('A');
  index.push_back('A');
  put32(index, 0);
  const std::uint32_t siiSize = 6;
  std::uint32_t idiiSize = 0;
  if (!censusTable.empty()) {
    index.push_back('A');
    index.push_back('A');
    put32(index, 0);
    idiiSize = 6;
    index.insert(index.end(), censusTable.begin(), censusTable.end());
  }
  const auto censusSize = static_cast<std::uint32_t>(censusTable.size());

  Bytes header(34, 0);
  header[0] = 'T';
  header[1] = 'S';
  header[18] = extraAddressFlag ? 1 : 0;
  const std::uint32_t lengths[13] = {0 /*grid*/, censusSize, 0 /*std*/, 0 /*stdi*/, siSize, siiSize, 0,
                                     0,          0,          0,         0,          0,      idiiSize};
  for (std::uint32_t v : lengths) put32(header, v);
  index.insert(index.end(), header.begin(), header.end());

  std::ofstream(dir / "qenmar.orv", std::ios::binary)
      .write(reinterpret_cast<const char*>(main.data()), static_cast<std::streamsize>(main.size()));
  std::ofstream(dir / "qenmari.orv", std::ios::binary)
      .write(reinterpret_cast<const char*>(index.data()), static_cast<std::streamsize>(index.size()));
  return f;
}

}  // namespace qen::testsector

#endif  // QEN_TESTS_DECODE_SECTOR_FIXTURE_H_
