// Fuzzes the readers of the auxiliary data files: the input is a one-metre
// grid file, a postcode changes file or a UDPRN index file, opened as the
// engine opens it and then asked for a handful of postcodes or addresses.
// Nothing may be read or written outside the buffers, and every result must
// be one of the documented codes with fields of their documented width.
//
// Input: byte 0 chooses the file kind (mod 3) and byte 1 the lookups; the
// rest is the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "auxdata/changes.h"
#include "auxdata/grid1m.h"
#include "auxdata/udprn.h"
#include "engine/engine_dataset.h"
#include "runtime/dataset.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const char* const kPostcodes[] = {"AB1 2AA",  "AB1 2DE", "A1 2BD", "EC1A 1BB", "W1A 1AA",
                                  "DT9H 2EU", "M77 5ZZ", "AB1",    "GIR 0AA",  "ZZ99 9ZZ"};

// The file the input is written to, removed at exit.
struct TempFile {
  std::string path = "/tmp/qen-aux-fuzz-" + std::to_string(static_cast<long>(getpid()));
  ~TempFile() { std::remove(path.c_str()); }
};

bool WriteAll(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

void Grid(const std::string& path, unsigned pick) {
  qen::Grid1mData grid;
  if (!qen::openGrid1mPath(path.c_str(), grid)) return;
  for (int k = 0; k < 4; ++k) {
    Grid1mRec rec;
    std::memset(&rec, ' ', sizeof rec);
    const char* pc = kPostcodes[(pick + static_cast<unsigned>(k) * 3) % 10];
    std::memcpy(rec.Postcode, pc, std::strlen(pc));
    const qen::Result ret = qen::lookupGrid1m(rec, &grid);
    // readFailed: a value of other characters.
    Check(ret == qen::Result::ok || ret == qen::Result::invalidPostcode || ret == qen::Result::noMatch ||
          ret == qen::Result::readFailed);
    for (char c : rec.GridE) Check(c != '\0');
  }
  // Every sector of the table, loaded once.
  for (const auto& s : grid.sectorTable) qen::loadGridSector(s, grid);
}

void Changes(const std::string& path, unsigned pick) {
  qen::changesState state;
  if (!qen::findChangesFile(state, path) || !qen::doInit(state)) return;
  for (int k = 0; k < 4; ++k) {
    char oldPc[9] = "        ";
    char newPc[9] = "########";
    const char* pc = kPostcodes[(pick + static_cast<unsigned>(k) * 7) % 10];
    std::memcpy(oldPc, pc, std::strlen(pc));
    const qen::Result ret = qen::getchange(state, oldPc, newPc);
    Check(ret == qen::Result::ok || ret == qen::Result::invalidPostcode || ret == qen::Result::noMatch);
    if (ret != qen::Result::ok) Check(std::memcmp(newPc, "########", 8) == 0);
  }
}

void Udprn(const std::string& path, unsigned pick) {
  auto ds = std::make_unique<qen::dataset>();
  auto dst = std::make_unique<qen::EngineDataset>();
  qen::fileData fd;
  ds->gotUDPRN = true;
  dst->ds = ds.get();
  dst->fdCurrent = &fd;
  if (!qen::fileOpen(path.c_str(), qen::kUdprnSlot, 1, *dst)) return;
  qen::openUdprnFile(*dst);
  for (int k = 0; k < 8; ++k) {
    dst->sectorNo = static_cast<std::int32_t>((pick >> (k % 4)) % 5);
    qen::getUdprn(static_cast<std::int32_t>(pick * 31 + static_cast<unsigned>(k) * 17) % 400, *dst);
    for (char c : dst->PcAddr.Udprn) Check(c == ' ' || (c >= '0' && c <= '9'));
  }
  std::int32_t s = -1, j = -1;
  // No sector of a main file is known here: every lookup ends in noMatch.
  Check(qen::_lookupUdprn(dst->udprn.get(), s, j, pick * 65536u + 5, *dst) == qen::Result::noMatch);
  if (dst->udprn) qen::closeUdprnFile(*dst->udprn, *dst);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned kind = data[0] % 3, pick = data[1];
  static const TempFile temp;
  const std::string& path = temp.path;
  if (!WriteAll(path, data + 2, size - 2)) return 0;
  switch (kind) {
    case 0: Grid(path, pick); break;
    case 1: Changes(path, pick); break;
    default: Udprn(path, pick); break;
  }
  return 0;
}
