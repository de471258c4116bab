#include "databuild/changes_writer.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "auxdata/changes_format.h"
#include "databuild/build_report.h"
#include "databuild/item_writer.h"
#include "text/postcode.h"

namespace qen::build {
namespace {

namespace fmt = qen::changes_format;

// The 8-character expanded form of a full postcode, or BuildError.
std::string Expanded(const std::string& text, const char* what) {
  const auto parts = CheckPostcode(text);
  if (!parts || parts->inward.empty())
    throw BuildError("changes file: " + std::string(what) + " \"" + text + "\" is not a full postcode");
  return ExpandPostcode(parts->normalised);
}

std::string Shift(std::string_view s) {
  std::string out(s.size(), '\0');
  std::transform(s.begin(), s.end(), out.begin(), [](char c) { return static_cast<char>(fmt::Shifted(c)); });
  return out;
}

// One record: the marker, the flag and the replacement characters.
std::string Record(const std::string& oldE, const std::string& newE) {
  std::string rec(1, static_cast<char>(fmt::Shifted(oldE[fmt::kKeyChars])));
  if (oldE.compare(0, fmt::kFirstMaskedChar, newE, 0, fmt::kFirstMaskedChar) != 0) {
    rec += static_cast<char>(fmt::kFlagFull);
    rec += newE;
    return rec;
  }
  std::uint8_t mask = 0;
  std::string bytes;
  for (std::size_t i = 0; i + fmt::kFirstMaskedChar < fmt::kExpandedChars; ++i) {
    if (oldE[i + fmt::kFirstMaskedChar] != newE[i + fmt::kFirstMaskedChar]) {
      mask = static_cast<std::uint8_t>(mask | (1u << i));
      bytes += newE[i + fmt::kFirstMaskedChar];
    }
  }
  rec += static_cast<char>(fmt::kFlagMask | mask);
  rec += bytes;
  return rec;
}

struct KeyEntry {
  std::string key;     // 7 shifted characters
  std::string offset;  // continuation-marked group offset
};

std::string KeySection(const std::list<KeyEntry>& entries) {
  std::string out;
  for (const KeyEntry& e : entries) out += e.key + e.offset;
  return out;
}

// The first key that also occurs, across entry boundaries, before its own
// entry (the reader would take the false occurrence); entries.end() when the
// section is sound.
std::list<KeyEntry>::iterator FirstMisplacedKey(std::list<KeyEntry>& entries) {
  const std::string section = KeySection(entries);
  std::unordered_map<std::string, std::list<KeyEntry>::iterator> byKey;
  std::unordered_map<std::string, std::size_t> startOf;
  std::vector<bool> isStart(section.size(), false);
  std::size_t at = 0;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    byKey.emplace(it->key, it);
    startOf.emplace(it->key, at);
    isStart[at] = true;
    at += it->key.size() + it->offset.size();
  }
  for (std::size_t p = 0; p + fmt::kKeyChars <= section.size(); ++p) {
    if (isStart[p]) continue;
    const auto found = startOf.find(section.substr(p, fmt::kKeyChars));
    if (found != startOf.end() && found->second > p) return byKey.at(found->first);
  }
  return entries.end();
}

void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string BuildChangesFile(std::span<const PostcodeChange> changes) {
  // first 7 expanded characters -> last unit letter -> new expanded postcode
  std::map<std::string, std::map<char, std::string>> groups;
  for (const PostcodeChange& c : changes) {
    const std::string oldE = Expanded(c.terminated, "terminated postcode");
    const std::string newE = Expanded(c.replacement, "replacement postcode");
    const std::string oldPc = ContractPostcode(oldE);
    if (oldE == newE) throw BuildError("changes file: postcode " + oldPc + " is replaced by itself");
    auto& group = groups[oldE.substr(0, fmt::kKeyChars)];
    const auto [it, added] = group.emplace(oldE[fmt::kKeyChars], newE);
    if (!added && it->second != newE)
      throw BuildError("changes file: terminated postcode " + oldPc +
                       " is given twice with different replacements");
  }

  // Record section: a leading zero byte (no group starts at offset 0, so no
  // offset is written as a zero byte), then each group's records and a zero
  // byte that ends the reader's scan.
  std::string records(1, '\0');
  std::list<KeyEntry> entries;
  for (const auto& [key, group] : groups) {
    if (records.size() > std::numeric_limits<std::uint32_t>::max())
      throw BuildError("changes file: the record section is larger than 4 GiB");
    KeyEntry entry{Shift(key), {}};
    AppendVlNumContinuationMarked(entry.offset, static_cast<std::uint32_t>(records.size()));
    entries.push_back(std::move(entry));
    for (const auto& [last, newE] : group) records += Record(key + last, newE);
    records += '\0';
  }

  // A key must not occur before its own entry; move any that does to the
  // front, where nothing precedes it.
  for (std::size_t round = 0;; ++round) {
    const auto misplaced = FirstMisplacedKey(entries);
    if (misplaced == entries.end()) break;
    if (round > groups.size())
      throw BuildError("changes file: no order of the key section keeps every key unique");
    entries.splice(entries.begin(), entries, misplaced);
  }

  const std::string keys = KeySection(entries);
  if (keys.size() > std::numeric_limits<std::uint32_t>::max() ||
      records.size() > std::numeric_limits<std::uint32_t>::max())
    throw BuildError("changes file: a section is larger than 4 GiB");
  std::string out;
  PutU32(out, static_cast<std::uint32_t>(keys.size()));
  out += keys;
  PutU32(out, static_cast<std::uint32_t>(records.size()));
  out += records;
  return out;
}

void WriteChangesFile(const std::string& path, std::span<const PostcodeChange> changes) {
  const std::string image = BuildChangesFile(changes);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) throw BuildError("changes file: cannot write " + path);
}

}  // namespace qen::build
