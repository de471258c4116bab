// Fuzzes the lookups over a damaged data folder: a small folder is built once
// from the synthetic sample; each input is a list of patches (file, offset,
// byte) and an optional truncation applied to a copy of it, held in memory
// (the fuzz build serves data folders from memory, runtime/files.h), after
// which one postcode of a fixed list is looked up with all its addresses,
// alias data and grid references through the exported entry points. Any
// answer is allowed; reading or writing outside a buffer is not.
//
// Input: byte 0 = file to truncate (its low 4 bits), whether to truncate
// (bit 4) and, with byte 1, which lookup is made (bits 5-7 + 8 x byte 1:
// the postcode, then the flags); bytes 1-3 = the length to cut it to (modulo
// its size); then 5-byte patches: file index, 3-byte offset (modulo the
// file's size), new byte.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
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

struct Folder {
  fs::path work;
  std::vector<std::string> names;
  std::vector<std::shared_ptr<const std::string>> pristine;
};

Folder& TheFolder() {
  static Folder f = [] {
    Folder out;
    const fs::path base = fs::temp_directory_path() / ("qen_lookup_fuzz_" + std::to_string(::getpid()));
    fs::remove_all(base);
    qen::build::WriteSyntheticSource((base / "source").string(), {});
    qen::build::BuildDataFolder({(base / "source").string(), (base / "data").string(), {}});
    out.work = base / "memory";  // never created on disk
    for (const auto& e : fs::directory_iterator(base / "data")) {
      std::ifstream in(e.path(), std::ios::binary);
      out.names.push_back(e.path().filename().string());
      out.pristine.push_back(std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                                                 std::istreambuf_iterator<char>()));
    }
    return out;
  }();
  return f;
}

constexpr const char* kPostcodes[] = {"AB10 2DA", "B1 7GD",  "CF10 7DP", "E1W 1AA", "EC1A 1AB", "LL55 4AA",
                                      "M1 1AA",   "ZE1 0AA", "W1A 1AA",  "RH2 9AA", "SW1A 2AA", "M20 2AB"};

// One postcode of the list looked up with the request flags `flags`: every
// record with its addresses, alias data, alias localities and grid
// reference.
void LookUp(const char* pc, int32_t flags) {
  {
    int32_t n = 1;
    for (int32_t rec = 1; rec <= n && rec <= 4; ++rec) {
      PcLocRec r;
      std::memset(&r, ' ', sizeof r);
      std::memcpy(r.VLI, flags == QEN_FLAG_ALT_GRID && rec == 1 ? "0287" : "1419", 4);
      std::memcpy(r.Postcode, pc, std::strlen(pc));
      const int32_t got = GetPostcode(&r, rec | flags);
      if (got < 0) break;
      if (rec == 1) n = got;
      for (int32_t a = 1; a <= 210; ++a) {
        PcAddrRec ar;
        std::memcpy(ar.VLI, "0662", 4);
        if (GetAddress(&ar, a | flags) < 0) break;
        char alias[61];
        GetAliasData(alias, 1 + a % 3, 1);
      }
      char loc[36];
      GetAliasLocality(loc, 1);
    }
    Grid1mRec g;
    std::memset(&g, ' ', sizeof g);
    std::memcpy(g.Postcode, pc, std::strlen(pc));
    LookupGrid1m(&g);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Folder& f = TheFolder();
  // The files the input changes are copied; the others are shared.
  std::vector<std::shared_ptr<const std::string>> files = f.pristine;
  std::vector<std::shared_ptr<std::string>> changed(files.size());
  auto edit = [&](size_t k) -> std::string& {
    if (!changed[k]) changed[k] = std::make_shared<std::string>(*files[k]);
    return *changed[k];
  };
  if (size >= 4 && (data[0] & 0x10)) {
    std::string& victim = edit((data[0] & 0x0f) % files.size());
    const size_t cut = (size_t(data[1]) << 16 | size_t(data[2]) << 8 | data[3]) % (victim.size() + 1);
    victim.resize(cut);
  }
  for (size_t i = 4; i + 5 <= size; i += 5) {
    const size_t k = data[i] % files.size();
    if ((changed[k] ? changed[k]->size() : files[k]->size()) == 0) continue;
    std::string& victim = edit(k);
    const size_t at = (size_t(data[i + 1]) << 16 | size_t(data[i + 2]) << 8 | data[i + 3]) % victim.size();
    victim[at] = static_cast<char>(data[i + 4]);
  }
  // Nothing may read the old files while they are replaced.
  CloseDown();
  qen::MemoryFiles& memory = qen::memoryFiles();
  memory.clear();
  for (size_t k = 0; k < files.size(); ++k)
    memory.put((f.work / f.names[k]).string(),
               changed[k] ? std::shared_ptr<const std::string>(changed[k]) : files[k]);
  SetDataPath(f.work.string().c_str());
  // Bits 5-7 of byte 0 and byte 1 choose the request: the postcode, and
  // standard, Welsh or alternate grid references.
  static constexpr int32_t kFlags[] = {0, QEN_FLAG_WELSH, QEN_FLAG_ALT_GRID};
  const size_t plan = (size > 0 ? data[0] >> 5 : 0) + 8 * (size > 1 ? data[1] : 0);
  LookUp(kPostcodes[plan % std::size(kPostcodes)], kFlags[plan / std::size(kPostcodes) % 3]);
  // Everything the input opened is released again: libFuzzer reruns, for a
  // leak check, every input that leaves memory allocated.
  CloseDown();
  memory.clear();
  return 0;
}
