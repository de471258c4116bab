// Hand-made data files for the runtime tests. The bytes are laid out here
// directly from the documented file layouts, not through the data build, so
// that the readers are checked against the layouts themselves.
#ifndef QEN_TESTS_RUNTIME_RUNTIME_UTIL_H_
#define QEN_TESTS_RUNTIME_RUNTIME_UTIL_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qen::testing {

using Bytes = std::vector<std::uint8_t>;

// The base64 alphabet: expanding packed bytes through it is base64 encoding,
// so expected texts can be worked out by hand (or checked with any base64 tool).
inline constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Another alphabet: the base64 one reversed.
inline constexpr std::string_view kReversed =
    "/+9876543210zyxwvutsrqponmlkjihgfedcbaZYXWVUTSRQPONMLKJIHGFEDCBA";

// A fresh directory under the system's temporary folder, removed with its
// contents at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The folder as text, with a trailing "/".
  std::string folder() const { return path_.string() + "/"; }
  std::filesystem::path file(std::string_view name) const { return path_ / std::string(name); }

 private:
  std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& p, const Bytes& bytes);
void appendLE32(Bytes& b, std::uint32_t v);
void appendLE16(Bytes& b, std::uint16_t v);
void appendText(Bytes& b, std::string_view s);

// A block: 4-byte little-endian length, then the packed bytes.
Bytes block(const Bytes& packed);

// Main data file (or SOA file): the given content followed by the alphabet.
Bytes withAlphabet(const Bytes& content, std::string_view alphabet);

// The regions of an index file, in file order; the header is computed.
struct IndexRegions {
  Bytes std, stdi, si, sii, i, ii, iii, iiii, id, idi, idii, census, grid;
  char buildflag = 0;
};
Bytes indexFile(const IndexRegions& r);

// A sector index of `codes` (6 characters each) with the given block
// offsets, plus the one extra trailing record.
Bytes sectorIndex(const std::vector<std::string>& codes, const std::vector<std::uint32_t>& locs);

// A minimal consistent data folder: main file (one empty-ish block per
// sector and the base64 alphabet), an index of `sectors` sectors named
// "AB1 1 ", "AB1 2 ", ..., with a one-record sector index-index. Returns
// the names written.
void writeMinimalDataFolder(const std::filesystem::path& dir, int sectors,
                            std::string_view mainName = "qenmar.orv",
                            std::string_view indexName = "qenmari.orv");

}  // namespace qen::testing

#endif  // QEN_TESTS_RUNTIME_RUNTIME_UTIL_H_
