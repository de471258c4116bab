/*
 * Builds data files as byte vectors and writes them into a temporary directory. The append helpers
 * put single values at the end of a vector, and blocks, sector indexes and whole index files are
 * composed from them. writeMinimalDataFolder joins these into a main file and an index whose
 * offsets agree with each other.
 */
#include "runtime/runtime_util.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace qen::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qen-runtime-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so tmpl holds the real name only after this call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::filesystem::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void appendLE32(Bytes& b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

void appendLE16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void appendText(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

Bytes block(const Bytes& packed) {
  Bytes b;
  appendLE32(b, static_cast<std::uint32_t>(packed.size()));
  b.insert(b.end(), packed.begin(), packed.end());
  return b;
}

Bytes withAlphabet(const Bytes& content, std::string_view alphabet) {
  Bytes b = content;
  appendText(b, alphabet);
  return b;
}

Bytes indexFile(const IndexRegions& r) {
  Bytes b;
  for (const Bytes* region : {&r.std, &r.stdi, &r.si, &r.sii, &r.i, &r.ii, &r.iii, &r.iiii, &r.id, &r.idi,
                              &r.idii, &r.census, &r.grid}) {
    b.insert(b.end(), region->begin(), region->end());
  }
  // Header, 86 bytes: build (2), 16 uninterpreted, buildflag (1), 15
  // reserved, then the thirteen lengths from offset 34.
  appendText(b, "T1");
  b.insert(b.end(), 16, 0);
  b.push_back(static_cast<std::uint8_t>(r.buildflag));
  b.insert(b.end(), 15, 0);
  // The lengths follow another order than the regions above: grid and census come first here but
  // last in the data. Thirteen lengths of 4 bytes after offset 34 give the 86 bytes.
  for (const Bytes* region : {&r.grid, &r.census, &r.std, &r.stdi, &r.si, &r.sii, &r.i, &r.ii, &r.iii,
                              &r.iiii, &r.id, &r.idi, &r.idii}) {
    appendLE32(b, static_cast<std::uint32_t>(region->size()));
  }
  return b;
}

Bytes sectorIndex(const std::vector<std::string>& codes, const std::vector<std::uint32_t>& locs) {
  Bytes b;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    // Longer codes are cut to 6 characters but shorter ones are not padded, and would shift the
    // 10-byte records after them.
    appendText(b, codes[k].substr(0, 6));
    appendLE32(b, locs[k]);
  }
  appendText(b, "ZZ99 9");  // the record after the last sector
  appendLE32(b, 0xFFFFFFFF);
  return b;
}

void writeMinimalDataFolder(const std::filesystem::path& dir, int sectors, std::string_view mainName,
                            std::string_view indexName) {
  Bytes main;
  std::vector<std::string> codes;
  std::vector<std::uint32_t> locs;
  for (int s = 0; s < sectors; ++s) {
    codes.push_back("AB1 " + std::to_string(s % 10) + " ");
    // The offset is taken before the block is appended; each block is 4 + 3 = 7 bytes, giving 0,
    // 7, 14. The codes start at "AB1 0 " and repeat after ten sectors.
    locs.push_back(static_cast<std::uint32_t>(main.size()));
    const Bytes blk = block({0x00, 0x10, 0x83});  // "ABCD" in base64
    main.insert(main.end(), blk.begin(), blk.end());
  }
  writeFile(dir / std::string(mainName), withAlphabet(main, kBase64));
  IndexRegions r;
  r.si = sectorIndex(codes, locs);
  appendText(r.sii, "AB");
  appendLE32(r.sii, 0);
  writeFile(dir / std::string(indexName), indexFile(r));
}

}  // namespace qen::testing
