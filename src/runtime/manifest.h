// Reading and checking a data folder's manifest (layout:
// runtime/manifest_format.h).
#ifndef QEN_RUNTIME_MANIFEST_H_
#define QEN_RUNTIME_MANIFEST_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qen {

struct ManifestEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

// The entries of a manifest's text; none when it is not a whole, well-formed
// manifest.
std::optional<std::vector<ManifestEntry>> parseManifest(std::string_view text);

// The manifest's text for `entries`, in their order.
std::string formatManifest(const std::vector<ManifestEntry>& entries);

// The entry of `name` (compared ignoring case), or none.
const ManifestEntry* findManifestEntry(const std::vector<ManifestEntry>& entries, std::string_view name);

// Size and CRC-32 of a file, read whole; false when it cannot be read.
bool checksumFile(const std::string& path, std::uint64_t& size, std::uint32_t& crc);

}  // namespace qen

#endif  // QEN_RUNTIME_MANIFEST_H_
