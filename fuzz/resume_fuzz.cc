// Fuzzes the resume points of a sector: any record body, parsed and (when it
// parses) used to decode the arrays, the unit search, the address counts and
// slices, the grid entries and the small-area code lists of a real sector's
// postcodes, asked for in an order the input gives. Wrong values are allowed
// (the checksums that keep junk out are not in the way here); reading or
// writing outside a buffer is not.
//
// Input: byte 0 = sector, byte 1 = spacing (1 to 16), byte 2 = the seed of
// the order in which postcodes are asked for; the rest is the record body.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "databuild/data_build.h"
#include "databuild/synthetic.h"
#include "decode/resume_index.h"
#include "decode/sector.h"
#include "engine/engine.h"
#include "engine/engine_dataset.h"
#include "runtime/index_file.h"

namespace {

namespace fs = std::filesystem;

qen::dsThread* Opened() {
  static qen::Engine engine;
  static qen::dsThread* dst = [] {
    const fs::path base = fs::temp_directory_path() / ("qen_resume_fuzz_" + std::to_string(::getpid()));
    fs::remove_all(base);
    qen::build::SyntheticOptions o;
    o.seed = 3;
    o.postcodes = 600;
    qen::build::WriteSyntheticSource((base / "source").string(), o);
    qen::build::BuildDataFolder({(base / "source").string(), (base / "data").string(), {}});
    engine.setFolder((base / "data").string() + "/");
    if (!engine.open()) return static_cast<qen::dsThread*>(nullptr);
    qen::dsThread* d = currentDataset(engine.memory());
    d->resumeTried = true;
    d->destVli = 1415;  // a full location request
    return d;
  }();
  return dst;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qen::dsThread* dst = Opened();
  if (dst == nullptr || size < 3) return 0;
  const auto& sirs = dst->fdCurrent->sirs;
  if (sirs.empty()) return 0;
  const std::size_t sector = data[0] % sirs.size();
  const std::uint32_t spacing = 1u + data[1] % 16u;
  std::uint32_t order = data[2];
  if (dst->sector) dst->sector->sectorLoc = qen::kNoSectorLoc;  // load afresh
  dst->sectorNo = static_cast<std::int32_t>(sector);
  if (!qen::doGetSectorForPostcode(sirs[sector], *dst)) return 0;
  qen::Sector& s = *dst->sector;
  s.resumeRead = true;
  s.resumeHeld = qen::parseSectorResume(std::span<const std::uint8_t>(data + 3, size - 3), spacing,
                                        s.noOfPostcodes, s.resume);
  const std::size_t n = s.noOfPostcodes;
  for (std::size_t k = 0; k < n && k < 8; ++k) {
    order = order * 1103515245u + 12345u;
    const std::size_t p = (order >> 8) % n;
    qen::findUnit(s, static_cast<int>(order >> 20) % 400);
    qen::resumeContextsFor(s, p);
    for (unsigned id = 0; id < qen::kLazyArrayCount; ++id) qen::sectorEntry(s, static_cast<qen::LazyArrayId>(id), p);
    qen::sectorAddressesBefore(s, p);
    qen::AddressSlices slices;
    qen::addressSlicesOf(s, p, slices);
    qen::sectorGridEntry(s, p);
    qen::ContextValue(s.ctx(qen::kSOALowerContext), p);
    qen::ContextValue(s.ctx(qen::kSOAMiddleContext), p);
  }
  qen::completeSector(s);
  return 0;
}
