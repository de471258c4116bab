// Fuzzes the searches: arbitrary criteria records and free-text lines set up
// with InitiateSearch, walked with GetMatch and GetAddress, plus WhatIs and
// LookupUdprn, through the exported entry points. The data folder is the one
// named by $QEN_FUZZ_DATA (for instance the conformance folder, which has a
// search index), else a small folder built once from the synthetic sample;
// its files are read once and served from memory.
// Any answer is allowed; reading or writing outside a buffer is not, and
// every search must end.
//
// Input: byte 0 = search type bits (0x3 mode, 0x4 free text, 0x8 no alias
// localities, 0x10 Irish grid), bit 0x20 the Welsh companion flag, bit 0x40
// skip sectors now and then, bit 0x80 a UDPRN lookup first; the rest is the
// free-text line (up to 300 bytes) or the search record as it stands (length
// prefix included, cut or padded with spaces to 546 bytes), and for a UDPRN
// lookup its first 10 bytes are the UDPRN text.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "databuild/data_build.h"
#include "databuild/synthetic.h"
#include "qen/qen.h"
#include "runtime/files.h"

namespace {

namespace fs = std::filesystem;

// The data folder's files, read once; each input puts them into an
// in-memory folder (runtime/files.h), so that opening it reads no disk.
struct Folder {
  std::string path;  // of the in-memory folder
  std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> files;
};

const Folder& DataFolder() {
  static const Folder folder = [] {
    std::string source;
    if (const char* given = std::getenv("QEN_FUZZ_DATA"); given != nullptr && *given != '\0') {
      source = given;
    } else {
      const fs::path base = fs::temp_directory_path() / ("qen_find_fuzz_" + std::to_string(::getpid()));
      fs::remove_all(base);
      qen::build::WriteSyntheticSource((base / "source").string(), {});
      qen::build::BuildDataFolder({(base / "source").string(), (base / "data").string(), {}});
      source = (base / "data").string();
    }
    Folder out;
    out.path = (fs::temp_directory_path() / ("qen_find_fuzz_memory_" + std::to_string(::getpid()))).string();
    for (const auto& e : fs::directory_iterator(source)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      out.files.emplace_back(e.path().filename().string(),
                             std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                                                 std::istreambuf_iterator<char>()));
    }
    return out;
  }();
  return folder;
}

void OpenFolder() {
  const Folder& f = DataFolder();
  qen::MemoryFiles& memory = qen::memoryFiles();
  for (const auto& [name, content] : f.files) memory.put(f.path + "/" + name, content);
  SetDataPath(f.path.c_str());
}

// Everything the input opened is released again: libFuzzer reruns, for a
// leak check, every input that leaves memory allocated.
void CloseFolder() {
  CloseDown();
  qen::memoryFiles().clear();
}

constexpr int kMaxMatchCalls = 5000;
constexpr int kMaxAddresses = 300;
constexpr std::size_t kGuard = 16;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Untouched(const std::vector<char>& buf, std::size_t from) {
  return std::all_of(buf.begin() + static_cast<std::ptrdiff_t>(from), buf.end(),
                     [](char c) { return c == '#'; });
}

void WalkResults(std::int32_t flags, bool skipSometimes, std::uint8_t seed) {
  std::int32_t r = 0;
  for (int calls = 0; calls < kMaxMatchCalls; ++calls) {
    std::vector<char> loc(sizeof(PcLocRec) + kGuard, '#');
    std::memset(loc.data(), ' ', sizeof(PcLocRec));
    std::memcpy(loc.data(), "1419", 4);
    const std::int32_t skip = skipSometimes && ((calls + seed) % 3 == 0) ? 1 : 0;
    r = GetMatch(reinterpret_cast<PcLocRec*>(loc.data()), skip | flags);
    Check(Untouched(loc, sizeof(PcLocRec)));
    if (r < 0) break;
    if (r == 0) continue;
    const int dps = std::atoi(std::string(loc.data() + offsetof(PcLocRec, DeliveryPoints), 3).c_str());
    for (int k = 1; k <= std::min(dps, kMaxAddresses); ++k) {
      std::vector<char> addr(sizeof(PcAddrRec) + kGuard, '#');
      std::memset(addr.data(), ' ', sizeof(PcAddrRec));
      std::memcpy(addr.data(), "0662", 4);
      GetAddress(reinterpret_cast<PcAddrRec*>(addr.data()), k | flags);
      Check(Untouched(addr, sizeof(PcAddrRec)));
    }
  }
  // Once a search is complete it stays complete.
  if (r == QEN_ERR_SEARCH_COMPLETE) {
    PcLocRec loc;
    std::memset(&loc, ' ', sizeof loc);
    std::memcpy(loc.VLI, "1419", 4);
    Check(GetMatch(&loc, flags) == QEN_ERR_SEARCH_COMPLETE);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  CloseFolder();
  OpenFolder();
  const std::uint8_t control = data[0];
  const std::int32_t flags = (control & 0x20) ? QEN_FLAG_WELSH : 0;
  std::int32_t type = control & 0x1F;
  const char* rest = reinterpret_cast<const char*>(data + 1);
  const std::size_t restSize = size - 1;

  if (control & 0x80) {
    char text[11] = {};
    std::memcpy(text, rest, std::min<std::size_t>(restSize, 10));
    std::vector<char> loc(sizeof(PcLocRec) + kGuard, '#');
    std::vector<char> addr(sizeof(PcAddrRec) + kGuard, '#');
    std::memset(loc.data(), ' ', sizeof(PcLocRec));
    std::memset(addr.data(), ' ', sizeof(PcAddrRec));
    std::memcpy(loc.data(), "1419", 4);
    std::memcpy(addr.data(), "0662", 4);
    const std::int32_t r =
        LookupUdprn(reinterpret_cast<PcLocRec*>(loc.data()), reinterpret_cast<PcAddrRec*>(addr.data()), text);
    Check(Untouched(loc, sizeof(PcLocRec)) && Untouched(addr, sizeof(PcAddrRec)));
    Check(r < 0 || ((r >> 8) >= 1 && (r & 0xFF) >= 1));
  }

  if (type & 0x4) {
    // The line in a buffer of its own size (at least the 16 characters the
    // find rewrites), terminated, with a guard after it.
    const std::size_t n = std::min<std::size_t>(restSize, 300);
    const std::size_t room = std::max<std::size_t>(n + 1, 16);
    std::vector<char> line(room + kGuard, '#');
    std::memset(line.data(), 0, room);
    std::memcpy(line.data(), rest, n);
    InitiateSearch(reinterpret_cast<PcSearchRec*>(line.data()), type | flags);
    Check(Untouched(line, room));
  } else {
    std::vector<char> rec(sizeof(PcSearchRec) + kGuard, '#');
    std::memset(rec.data(), ' ', sizeof(PcSearchRec));
    std::memcpy(rec.data(), rest, std::min(restSize, sizeof(PcSearchRec)));
    InitiateSearch(reinterpret_cast<PcSearchRec*>(rec.data()), type | flags);
    Check(Untouched(rec, sizeof(PcSearchRec)));
    // WhatIs of the organisation criterion.
    char text[61] = {};
    std::memcpy(text, rec.data() + offsetof(PcSearchRec, Org), 60);
    WhatIs(text);
    InitiateSearch(reinterpret_cast<PcSearchRec*>(rec.data()), type | flags);
  }
  WalkResults(flags, (control & 0x40) != 0, control);
  CloseFolder();
  return 0;
}
