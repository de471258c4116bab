#include "auxdata/changes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "decode/item_stream.h"
#include "runtime/dataset.h"
#include "runtime/files.h"
#include "text/postcode.h"

namespace qen {
namespace {

namespace fmt = qen::changes_format;

bool ReadExactly(std::FILE* f, void* dest, std::size_t n) { return n == 0 || std::fread(dest, 1, n, f) == n; }

bool ReadU32(std::FILE* f, std::uint32_t& v) {
  std::uint8_t b[fmt::kLengthBytes];
  if (!ReadExactly(f, b, sizeof b)) return false;
  // Least significant byte first, whatever the machine's own order: bytes 1, 2, 0, 0 give 1 + 2 *
  // 256 = 513.
  v = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
      static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  return true;
}

std::int64_t FileSize(std::FILE* f) {
  const auto here = ftello(f);
  if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
  const auto size = ftello(f);
  // The earlier position is restored, so measuring does not disturb a reader; a failure to do so
  // counts as an unknown size.
  if (fseeko(f, here, SEEK_SET) != 0) return -1;
  return size;
}

// Position of the first occurrence of key in the key section, or npos.
std::size_t FindKey(std::span<const std::uint8_t> keys, std::span<const std::uint8_t> key) {
  const auto it = std::search(keys.begin(), keys.end(), key.begin(), key.end());
  return it == keys.end() ? std::string::npos : static_cast<std::size_t>(it - keys.begin());
}

}  // namespace

std::string changesFileSpec(const std::string& folder) {
  std::string spec = folder;
  if (!spec.empty() && spec.back() != '/') spec += '/';
  // Found as every data file is: ignoring case, the exact spelling first.
  sourceFileTable table = qenmarSourceFiles();
  const sourceFile& row = table[kRowChanges];
  if (getSourceFileLocations(folder, table) && row.folder == 0) {
    spec.append(row.name.data(), strnlen(row.name.data(), row.name.size()));
  } else {
    spec += fmt::kFileName;
  }
  return spec;
}

bool checkStamp(const std::string&) { return true; }

Status findChangesFile(changesState& state, const std::string& fileSpec) {
  state.stream.reset(openFile(fileSpec, "rb"));
  if (state.stream == nullptr) return Status::unopenable("changes file cannot be opened");
  if (!checkStamp(fileSpec)) return Status::unopenable("changes file: not of this data set");
  return {};
}

namespace {

// Reads the two section lengths and the key section; why not, else none.
const char* loadSections(std::FILE* f, changesState& state, std::uint32_t& keyBytes) {
  const std::int64_t size = FileSize(f);
  if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) return "changes file: size unknown";
  if (!ReadU32(f, keyBytes)) return "changes file shorter than its header";
  // The key section and the record section's length must lie in the file.
  if (static_cast<std::int64_t>(keyBytes + 2 * fmt::kLengthBytes) > size) {
    return "changes file: key section longer than the file";
  }
  state.f1.resize(keyBytes);
  std::uint32_t recordBytes = 0;
  if (!ReadExactly(f, state.f1.data(), keyBytes) || !ReadU32(f, recordBytes)) {
    return "changes file: key section cannot be read";
  }
  // The record section the header declares must fit too.
  if (static_cast<std::int64_t>(keyBytes) + 2 * static_cast<std::int64_t>(fmt::kLengthBytes) + recordBytes >
      size) {
    return "changes file: record section longer than the file";
  }
  return nullptr;
}

}  // namespace

Status doInit(changesState& state) {
  std::FILE* f = state.stream.get();
  state.changesInit = false;
  state.f1.clear();
  if (f == nullptr) return Status::unopenable("changes file not open");
  std::uint32_t keyBytes = 0;
  if (const char* why = loadSections(f, state, keyBytes)) {
    state.f1.clear();
    state.stream.reset();
    return Status::corrupt(why);
  }
  state.f2Offset = static_cast<std::int64_t>(keyBytes + 2 * fmt::kLengthBytes);
  state.changesInit = true;
  return {};
}

Result getchange(changesState& state, char* oldPostcode, char* newPostcode) {
  // 1. Validate and normalise the old postcode.
  char pc[fmt::kExpandedChars + 1] = {};
  for (std::size_t i = 0; i < fmt::kExpandedChars && oldPostcode[i] != '\0'; ++i) pc[i] = oldPostcode[i];
  char oc[kOutFieldSize] = {};
  char ic[kInCodeSize] = {};
  if (!CheckPostcode(pc, oc, ic)) return Result::invalidPostcode;
  std::memcpy(oldPostcode, pc, fmt::kExpandedChars);
  if (std::strlen(ic) != 3) return Result::noMatch;  // an outward code alone has no entry

  // 2. The expanded postcode E: expanded outward code + inward code.
  char e[fmt::kExpandedChars + 1] = {};
  ExpandOutcode(oc);
  std::memcpy(e, oc, 5);
  std::memcpy(e + 5, ic, 3);

  // 3. Its group in the key section.
  std::uint8_t key[fmt::kKeyChars];
  for (std::size_t i = 0; i < fmt::kKeyChars; ++i) key[i] = fmt::Shifted(e[i]);
  const std::span<const std::uint8_t> keys(state.f1);
  const std::size_t at = FindKey(keys, key);
  if (at == std::string::npos || at + fmt::kKeyChars >= keys.size()) return Result::noMatch;

  // 4. The group's records.
  std::uint32_t groupOffset = 0;
  vlNumToLong(groupOffset, keys.subspan(at + fmt::kKeyChars));
  std::FILE* f = state.stream.get();
  if (f == nullptr || fseeko(f, state.f2Offset + groupOffset, SEEK_SET) != 0) return Result::noMatch;
  const std::size_t n = std::fread(state.f2.data(), 1, state.f2.size(), f);
  std::clearerr(f);
  const std::span<const std::uint8_t> window(state.f2.data(), n);

  // 5. The record of the last unit letter: its marker followed by a flag.
  const std::uint8_t marker = fmt::Shifted(e[fmt::kKeyChars]);
  std::size_t r = 0;
  while (r + 1 < window.size() && window[r] != 0 &&
         !(window[r] == marker && (window[r + 1] & fmt::kTopBit) != 0))
    ++r;
  if (r + 1 >= window.size() || window[r] == 0) return Result::noMatch;

  // 6. The new expanded postcode; a record cut short by the window is not used.
  const std::uint8_t flag = window[r + 1];
  std::size_t next = r + 2;
  if (flag == fmt::kFlagFull) {
    if (next + fmt::kExpandedChars > window.size()) return Result::noMatch;
    std::memcpy(e, &window[next], fmt::kExpandedChars);
  } else {
    for (std::size_t i = 0; i + fmt::kFirstMaskedChar < fmt::kExpandedChars; ++i) {
      if ((flag & (1u << i)) == 0) continue;
      if (next >= window.size()) return Result::noMatch;
      e[i + fmt::kFirstMaskedChar] = static_cast<char>(window[next++]);
    }
  }

  // 7. Contracted and padded with spaces.
  char contracted[kPostcodeLen + 1] = {};
  ContractPostcode(contracted, e);
  for (std::size_t i = 0; i < kPostcodeLen; ++i) newPostcode[i] = contracted[i] == '\0' ? ' ' : contracted[i];
  return Result::ok;
}

bool openChangesFile(changesState& state, std::string_view dataDirectory) {
  const std::string spec = changesFileSpec(std::string(dataDirectory));
  state = changesState{};
  if (!findChangesFile(state, spec)) {
    state = changesState{};
    return false;
  }
  state.loadedSpec = spec;
  return true;
}

Status GetChangedPostcode(changesState& state, char* oldPostcode, char* newPostcode,
                          std::string_view dataDirectory) {
  if (oldPostcode == nullptr || newPostcode == nullptr) return Result::invalidPostcode;
  if (state.loadedSpec != changesFileSpec(std::string(dataDirectory)) &&
      !openChangesFile(state, dataDirectory))
    return Status::unopenable("changes file cannot be opened");
  if (!state.changesInit) {
    const Status loaded = state.stream ? doInit(state) : Status::unopenable("changes file not open");
    if (!loaded) {
      // Tried again from the path at the next lookup.
      state = changesState{};
      return loaded.as(Result::openFailed);
    }
  }
  return getchange(state, oldPostcode, newPostcode);
}

}  // namespace qen
