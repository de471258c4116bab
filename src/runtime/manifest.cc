/*
 * Turns manifest text into a list of entries and back, and computes from a file's bytes the two
 * values an entry holds. Parsing is all or nothing: one bad line or repeated name rejects the
 * whole text. The parser uses the name lookup to catch repeats, and the writer produces the strict
 * line form that the parser demands. No state is kept between calls.
 */
#include "runtime/manifest.h"

#include <zlib.h>

#include <charconv>
#include <cstdio>
#include <memory>

#include "runtime/files.h"
#include "runtime/manifest_format.h"
#include "runtime/update_format.h"

namespace qen {
namespace {

namespace mfmt = manifest_format;

bool parseLine(std::string_view line, ManifestEntry& e) {
  const std::size_t s1 = line.find(' ');
  const std::size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
  // Exactly two spaces are accepted, so a doubled or trailing space fails the line.
  if (s2 == std::string_view::npos || line.find(' ', s2 + 1) != std::string_view::npos) return false;
  const std::string_view name = line.substr(0, s1);
  const std::string_view size = line.substr(s1 + 1, s2 - s1 - 1);
  const std::string_view crc = line.substr(s2 + 1);
  if (!update_format::isPackageFileName(name) || size.empty() || crc.size() != mfmt::kCrcDigits) return false;
  for (const char c : name)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  // Checked by hand because from_chars in base 16 would also take upper-case digits.
  for (const char c : crc)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  auto [sp, sec] = std::from_chars(size.data(), size.data() + size.size(), e.size);
  // Rejects a size beyond 64 bits and trailing characters: "12x" stops at the x, short of the end.
  if (sec != std::errc() || sp != size.data() + size.size()) return false;
  auto [cp, cec] = std::from_chars(crc.data(), crc.data() + crc.size(), e.crc, 16);
  if (cec != std::errc() || cp != crc.data() + crc.size()) return false;
  e.name = std::string(name);
  return true;
}

}  // namespace

std::optional<std::vector<ManifestEntry>> parseManifest(std::string_view text) {
  // The final newline guarantees that each find below succeeds; with npos, end + 1 would wrap to 0
  // and consume nothing.
  if (text.size() > mfmt::kMaxBytes || text.empty() || text.back() != '\n') return std::nullopt;
  std::vector<ManifestEntry> entries;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (first) {
      if (line != mfmt::kFirstLine) return std::nullopt;
      first = false;
      continue;
    }
    ManifestEntry e;
    if (!parseLine(line, e) || findManifestEntry(entries, e.name)) return std::nullopt;
    entries.push_back(std::move(e));
  }
  if (first) return std::nullopt;
  // A text with only the first line gives an empty list, not nullopt.
  return entries;
}

std::string formatManifest(const std::vector<ManifestEntry>& entries) {
  std::string out(mfmt::kFirstLine);
  out += '\n';
  for (const ManifestEntry& e : entries) {
    char crc[16];
    // Zero-padded because parseLine requires all eight digits: 0x1a2b becomes "00001a2b".
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(e.crc));
    out += e.name + ' ' + std::to_string(e.size) + ' ' + crc + '\n';
  }
  return out;
}

// The result points into `entries`, so it is valid only while that vector is unchanged.
const ManifestEntry* findManifestEntry(const std::vector<ManifestEntry>& entries, std::string_view name) {
  for (const ManifestEntry& e : entries)
    if (update_format::equalsIgnoringCase(e.name, name)) return &e;
  return nullptr;
}

bool checksumFile(const std::string& path, std::uint64_t& size, std::uint32_t& crc) {
  struct Closer {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> f(openFile(path, "rb"));
  if (!f) return false;
  std::unique_ptr<unsigned char[]> buf(new unsigned char[1 << 16]);
  uLong c = crc32(0L, Z_NULL, 0);
  size = 0;
  for (;;) {
    const std::size_t n = std::fread(buf.get(), 1, 1 << 16, f.get());
    if (n) c = crc32(c, buf.get(), static_cast<uInt>(n));
    size += n;
    // A short read means end of file or an error; ferror below tells them apart. On a read error
    // `size` already holds a partial count, while `crc` is untouched.
    if (n < (1u << 16)) break;
  }
  if (std::ferror(f.get())) return false;
  crc = static_cast<std::uint32_t>(c);
  return true;
}

}  // namespace qen
