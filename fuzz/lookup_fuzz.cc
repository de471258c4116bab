// Fuzzes the lookups over a damaged data folder: a small folder is built once
// from the synthetic sample; each input is a list of patches (file, offset,
// byte) and an optional truncation applied to a copy of it, after which every
// postcode of a fixed list is looked up with all its addresses, alias data
// and grid references through the exported entry points. Any answer is
// allowed; reading or writing outside a buffer is not.
//
// Input: byte 0 = file to truncate (its low 4 bits) and whether to truncate
// (bit 4); bytes 1-3 = the length to cut it to (modulo its size); then 5-byte
// patches: file index, 3-byte offset (modulo the file's size), new byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "databuild/data_build.h"
#include "databuild/synthetic.h"
#include "qen/qen.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path work;
  std::vector<std::string> names;
  std::vector<std::string> pristine;
};

Folder& TheFolder() {
  static Folder f = [] {
    Folder out;
    const fs::path base = fs::temp_directory_path() / ("qen_lookup_fuzz_" + std::to_string(::getpid()));
    fs::remove_all(base);
    qen::build::WriteSyntheticSource((base / "source").string(), {});
    qen::build::BuildDataFolder({(base / "source").string(), (base / "data").string(), {}});
    out.work = base / "work";
    fs::create_directories(out.work);
    for (const auto& e : fs::directory_iterator(base / "data")) {
      std::ifstream in(e.path(), std::ios::binary);
      out.names.push_back(e.path().filename().string());
      out.pristine.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }();
  return f;
}

constexpr const char* kPostcodes[] = {"AB10 2DA", "B1 7GD", "CF10 7DP", "E1W 1AA", "EC1A 1AB", "LL55 4AA",
                                      "M1 1AA", "ZE1 0AA", "W1A 1AA", "RH2 9AA", "SW1A 2AA", "M20 2AB"};

void LookUpEverything() {
  for (const char* pc : kPostcodes) {
    for (int32_t flags : {0, QEN_FLAG_WELSH, QEN_FLAG_ALT_GRID}) {
      PcLocRec r;
      std::memset(&r, ' ', sizeof r);
      std::memcpy(r.VLI, flags == QEN_FLAG_ALT_GRID ? "0287" : "1419", 4);
      std::memcpy(r.Postcode, pc, std::strlen(pc));
      const int32_t n = GetPostcode(&r, 1 | flags);
      for (int32_t rec = 1; rec <= n && rec <= 4; ++rec) {
        std::memcpy(r.VLI, "1419", 4);
        std::memcpy(r.Postcode, pc, std::strlen(pc));
        if (GetPostcode(&r, rec | flags) < 0) break;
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Folder& f = TheFolder();
  std::vector<std::string> files = f.pristine;
  if (size >= 4 && (data[0] & 0x10)) {
    std::string& victim = files[(data[0] & 0x0f) % files.size()];
    const size_t cut = (size_t(data[1]) << 16 | size_t(data[2]) << 8 | data[3]) % (victim.size() + 1);
    victim.resize(cut);
  }
  for (size_t i = 4; i + 5 <= size; i += 5) {
    std::string& victim = files[data[i] % files.size()];
    if (victim.empty()) continue;
    const size_t at = (size_t(data[i + 1]) << 16 | size_t(data[i + 2]) << 8 | data[i + 3]) % victim.size();
    victim[at] = static_cast<char>(data[i + 4]);
  }
  CloseDown();
  for (size_t i = 0; i < files.size(); ++i) {
    std::ofstream out(f.work / f.names[i], std::ios::binary | std::ios::trunc);
    out.write(files[i].data(), static_cast<std::streamsize>(files[i].size()));
  }
  SetDataPath(f.work.string().c_str());
  LookUpEverything();
  return 0;
}
