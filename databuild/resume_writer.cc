// Writing the resume-point files: each sector of a main data file is loaded
// with the engine's own decoder and its resume points captured, so that the
// states written are those the engine reaches decoding from the start.
#include "databuild/resume_writer.h"

#include <zlib.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "decode/resume_index.h"
#include "decode/sector.h"
#include "decode/sector_format.h"
#include "runtime/dataset.h"
#include "decode/decode_state.h"
#include "runtime/engine_state.h"
#include "runtime/index_file.h"

namespace qen::build {

namespace fs = std::filesystem;
namespace rf = resume_format;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Low bits go first, and each byte but the last carries kVarintMore. Zero still takes one byte, so
// a reader finds a number for every call.
void putVarint(Bytes& out, std::uint32_t v) {
  while (v >= rf::kVarintMore) {
    out.push_back(static_cast<std::uint8_t>(v | rf::kVarintMore));
    v >>= rf::kVarintGroupBits;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

// Low byte first: 0x01020304 is stored as 04 03 02 01. The four bytes must already exist, as the
// index is not checked.
void putU32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void appendU32(Bytes& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  putU32(out, out.size() - 4, v);
}

// The inner call with Z_NULL yields zlib's starting value. The length is narrowed to uInt, so n
// must fit in it.
std::uint32_t crcOf(const std::uint8_t* p, std::size_t n) {
  return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), p, static_cast<uInt>(n)));
}

void putChars(Bytes& out, const char* p, std::size_t n) { out.insert(out.end(), p, p + n); }

// A text of `width` characters coded against `before` (none: the first):
// how many of its first characters are those of `before`, then the others.
void putPrefixed(Bytes& out, const char* text, const char* before, std::size_t width) {
  // Both texts must hold `width` characters. "123456" after "123399" is written as 3 and then
  // "456"; the length of the rest is not stored, since the width gives it.
  std::size_t same = 0;
  while (before != nullptr && same < width && before[same] == text[same]) ++same;
  putVarint(out, static_cast<std::uint32_t>(same));
  putChars(out, text + same, width - same);
}

// A signed difference in zigzag form (0, -1, 1, -2 ... as 0, 1, 2, 3 ...).
std::uint32_t zigzag(std::int32_t v) {
  // Adding 1 before negating keeps the lowest 32-bit value from overflowing. -3 gives 2, then 2 *
  // 2 + 1 = 5; 3 gives 6.
  return v < 0 ? (static_cast<std::uint32_t>(-(v + 1)) << 1) | 1u : static_cast<std::uint32_t>(v) << 1;
}

// One item's decoding state, its offset stepped on from `previous`.
void putArrayState(Bytes& body, const NumArrayState& st, std::uint32_t previous) {
  // The low bit of the first number tells whether rem and d follow; when rem is 0 and d equals v
  // they are left out. A step of 5 with v = d = 7 is written 10, 7; with rem = 2 and d = 4 it is
  // 11, 2, 3, 7, where 3 is 4 ^ 7. The offset must not go back, because the shift would drop the
  // top bit of a wrapped difference.
  const bool extra = st.rem != 0 || st.d != st.v;
  putVarint(body, (st.at - previous) << 1 | (extra ? 1u : 0u));
  if (extra) {
    putVarint(body, st.rem);
    putVarint(body, st.d ^ st.v);
  }
  putVarint(body, st.v);
}

// The record body of one sector (empty when it has no resume points).
void encodeRecord(const SectorResume& r, Bytes& body) {
  body.clear();
  // The empty body is the sign to buildFile to write no record for this sector.
  if (r.points == 0) return;
  putVarint(body, r.postcodes);
  putVarint(body, r.points);
  putVarint(body, r.arrays);
  putVarint(body, r.gridFlags);
  putVarint(body, r.more);
  // States lie flat, point after point, with one slot for each set bit of r.arrays. With bits 0, 1
  // and 3 set there are 3 to a point, and point 2 has its second state at 2 * 3 + 1 = 7. A bit at
  // or above kLazyArrayCount would upset this, as it is counted here but never visited below.
  const auto perPoint = static_cast<std::size_t>(std::popcount(r.arrays));
  const std::size_t offsetsPerPoint = r.points == 0 ? 0 : r.offsetStates.size() / r.points;
  const std::size_t contextsPerPoint = r.points == 0 ? 0 : r.contextStates.size() / r.points;
  // Offsets are stored as steps from the point before, and the first point counts from 0, so the
  // points have to be read in order from the first.
  for (std::size_t j = 0; j < r.points; ++j) {
    std::size_t k = 0;
    for (unsigned id = 0; id < kLazyArrayCount; ++id) {
      // k moves on only for arrays that are present, so it numbers the slots while id numbers the
      // bits.
      if ((r.arrays & (1u << id)) == 0) continue;
      putArrayState(body, r.arrayStates[j * perPoint + k],
                    j == 0 ? 0 : r.arrayStates[(j - 1) * perPoint + k].at);
      if (id == kLazyUnits) {
        // The bound is stored relative to v read as a signed 16-bit number. With v = 0xFFFF, which
        // is -1, and a bound of 3 the difference is 4, written as 8.
        const std::int32_t above =
            r.unitBounds[j] - static_cast<std::int16_t>(r.arrayStates[j * perPoint + k].v);
        putVarint(body, zigzag(above));
      } else if (id == kLazyDeliveryPoints) {
        // Address counts are stored as the rise since the point before: 120 and then 150 are
        // written as 120 and 30.
        putVarint(body, r.addressCounts[j] - (j == 0 ? 0 : r.addressCounts[j - 1]));
      }
      ++k;
    }
    if ((r.gridFlags & rf::kGridSection) != 0) {
      const GridResumeState& g = r.gridStates[j];
      const GridResumeState* before = j == 0 ? nullptr : &r.gridStates[j - 1];
      putVarint(body, g.gridAt - (before ? before->gridAt : 0));
      putVarint(body, g.gridSeps);
      putPrefixed(body, g.east, before ? before->east : nullptr, kGridWidth);
      putPrefixed(body, g.north, before ? before->north : nullptr, kGridWidth);
      // Coordinates are nested in the grid part, so kCoordinateSection without kGridSection writes
      // nothing.
      if ((r.gridFlags & rf::kCoordinateSection) != 0) {
        putVarint(body, g.latLongAt - (before ? before->latLongAt : 0));
        putVarint(body, g.latLongSeps);
        putPrefixed(body, g.lat, before ? before->lat : nullptr, kLatLongWidth);
        putPrefixed(body, g.lon, before ? before->lon : nullptr, kLatLongWidth);
      }
    }
    for (std::size_t k = 0; k < offsetsPerPoint; ++k) {
      const OffsetResumeState& st = r.offsetStates[j * offsetsPerPoint + k];
      const OffsetResumeState* before = j == 0 ? nullptr : &r.offsetStates[(j - 1) * offsetsPerPoint + k];
      putArrayState(body, st.lengths, before ? before->lengths.at : 0);
      putVarint(body, st.offset - (before ? before->offset : 0));
    }
    for (std::size_t k = 0; k < contextsPerPoint; ++k) {
      const ContextResumeState& st = r.contextStates[j * contextsPerPoint + k];
      const ContextResumeState* before = j == 0 ? nullptr : &r.contextStates[(j - 1) * contextsPerPoint + k];
      // The step in the offset is shifted up to make room for the leading-space flag in the low
      // bit, so it too must fit in 31 bits.
      putVarint(body, (st.at - (before ? before->at : 0)) << 1 | (st.leadingSpace ? 1u : 0u));
      putVarint(body, st.seps);
      const std::string_view was = before ? std::string_view(before->stored) : std::string_view{};
      // These texts vary in length, so the length of the rest is written as well, unlike in
      // putPrefixed. "NORTH WEST" after "NORTH EAST" gives 6, 4 and "WEST".
      std::size_t same = 0;
      while (same < was.size() && same < st.stored.size() && was[same] == st.stored[same]) ++same;
      putVarint(body, static_cast<std::uint32_t>(same));
      putVarint(body, static_cast<std::uint32_t>(st.stored.size() - same));
      putChars(body, st.stored.data() + same, st.stored.size() - same);
    }
  }
}

// The whole derived file for the main file of the opened data set `dst`.
Bytes buildFile(dsThread& dst, std::uint32_t spacing, std::uint64_t mainBytes, std::uint64_t& points,
                const std::function<void()>& sectorDone) {
  const auto& sirs = dst.fdCurrent->sirs;
  const std::size_t sectors = sirs.size();
  // Header and offset table are reserved as zeros and filled in later. The table has one entry
  // more than there are sectors, to mark where the last record ends.
  Bytes file(rf::kHeaderBytes + (sectors + 1) * rf::kOffsetBytes, 0);
  // Decode the way a lookup does, never from an older derived file.
  dst.resumeTried = true;
  dst.resumeFile.reset();
  dst.destVli = sector_format::kBasicLocationDataLength;
  dst.useAlternateGridRefs = false;
  SectorResume r;
  Bytes body;
  for (std::size_t i = 0; i < sectors; ++i) {
    // A record runs from its own offset to the next one, so a sector without points has the same
    // offset as its successor. If the first record takes 100 bytes and the second sector has none,
    // the offsets are S, S + 100 and S + 100.
    putU32(file, rf::kHeaderBytes + i * rf::kOffsetBytes, static_cast<std::uint32_t>(file.size()));
    dst.sectorNo = static_cast<std::int32_t>(i);
    // A sector that cannot be loaded gets no points: its lookups fail
    // with the file or without it.
    body.clear();
    if (doGetSectorForLookup(sirs[i], dst)) {
      captureSectorResume(*dst.sector, spacing, r);
      encodeRecord(r, body);
    }
    if (!body.empty()) {
      // The checksum stands before the body and covers the body alone.
      appendU32(file, crcOf(body.data(), body.size()));
      file.insert(file.end(), body.begin(), body.end());
      points += r.points;
    }
    // Checked after each sector, so that the next offset, and the closing one, fit in 32 bits.
    if (file.size() > UINT32_MAX) throw std::runtime_error("resume-point file too large");
    // Failed sectors are reported too; otherwise the count of sectors done would never reach the
    // total.
    if (sectorDone) sectorDone();
  }
  putU32(file, rf::kHeaderBytes + sectors * rf::kOffsetBytes, static_cast<std::uint32_t>(file.size()));
  std::copy(rf::kMagic.begin(), rf::kMagic.end(), file.begin() + rf::kMagicAt);
  putU32(file, rf::kVersionAt, rf::kVersion);
  putU32(file, rf::kSpacingAt, spacing);
  // The 64-bit size is stored as two halves, the low one first.
  putU32(file, rf::kMainSizeAt, static_cast<std::uint32_t>(mainBytes));
  putU32(file, rf::kMainSizeAt + 4, static_cast<std::uint32_t>(mainBytes >> 32));
  putU32(file, rf::kSectorIndexCrcAt, sectorIndexChecksum(sirs));
  putU32(file, rf::kSectorCountAt, static_cast<std::uint32_t>(sectors));
  // The table checksum needs every offset in place, the closing one included.
  putU32(file, rf::kTableCrcAt, crcOf(file.data() + rf::kHeaderBytes, (sectors + 1) * rf::kOffsetBytes));
  // This comes last because it covers the header bytes before kHeaderCrcAt, which must have their
  // final values.
  putU32(file, rf::kHeaderCrcAt, crcOf(file.data(), rf::kHeaderCrcAt));
  return file;
}

void writeFile(const fs::path& target, const Bytes& bytes) {
  const fs::path temp = target.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the test brings out write errors that the buffer would still hide.
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(temp, ec);
      throw std::runtime_error("cannot write " + temp.string());
    }
  }
  std::error_code ec;
  // The stream was closed at the end of the block above, so the file is complete and no longer
  // held open when it takes the target's name.
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw std::runtime_error("cannot write " + target.string());
  }
}

}  // namespace

std::vector<ResumeFileWritten> WriteResumeFiles(const ResumeWriteOptions& options) {
  if (options.spacing < rf::kMinSpacing || options.spacing > rf::kMaxSpacing) {
    throw std::runtime_error("the spacing of resume points must be from " + std::to_string(rf::kMinSpacing) +
                             " to " + std::to_string(rf::kMaxSpacing));
  }
  // The standard data set and its Welsh companion, each opened on its own
  // (files and index only: loading sectors needs nothing more).
  struct Opened {
    std::unique_ptr<dataset> ds;
    std::unique_ptr<dsThread> dst;
    // Runs on exceptions as well. The data set is closed while both objects exist; then dst,
    // declared later, is destroyed before the ds it points to.
    ~Opened() {
      if (dst) closeDataset(*dst);
    }
  };
  std::vector<std::unique_ptr<Opened>> opened;
  for (bool welsh : {false, true}) {
    auto o = std::make_unique<Opened>();
    o->ds = initializeDataset(options.dataFolder, "resume points", welsh);
    if (!o->ds) throw std::runtime_error("cannot list " + options.dataFolder);
    if (o->ds->mainSpec == nullptr || *o->ds->mainSpec == '\0' || o->ds->indexSpec == nullptr ||
        *o->ds->indexSpec == '\0') {
      // The standard set comes first in the loop, so a missing Welsh set just ends it, while a
      // missing standard set is an error.
      if (welsh) break;
      throw std::runtime_error(options.dataFolder + " is not a data folder: it has no main and index files");
    }
    o->dst = std::make_unique<dsThread>();
    o->dst->ds = o->ds.get();
    if (!initialize(*o->dst) || o->dst->fdCurrent == nullptr) {
      throw std::runtime_error("cannot open the data files of " + options.dataFolder);
    }
    opened.push_back(std::move(o));
  }
  // These pointers are borrowed from `opened`, which must outlive them.
  std::vector<dsThread*> sets;
  for (const auto& o : opened) sets.push_back(o->dst.get());

  std::uint64_t total = 0, done = 0;
  // The total spans all sets before work starts, so progress runs on from one file to the next.
  // With 600 sectors it is reported at 256, 512 and 600.
  for (dsThread* d : sets) total += d->fdCurrent->sirs.size();
  const auto sectorDone = [&] {
    ++done;
    if (options.progress && (done % 256 == 0 || done == total)) options.progress(done, total);
  };

  std::vector<ResumeFileWritten> written;
  for (dsThread* d : sets) {
    const fs::path mainPath(d->ds->mainSpec);
    std::error_code ec;
    const std::uint64_t mainBytes = fs::file_size(mainPath, ec);
    if (ec) throw std::runtime_error("cannot read the size of " + mainPath.string());
    ResumeFileWritten w;
    w.mainFile = mainPath.filename().string();
    const fs::path target(resumePathFor(mainPath.string()));
    w.file = target.filename().string();
    w.mainBytes = mainBytes;
    w.sectors = d->fdCurrent->sirs.size();
    // The whole file is built in memory before writeFile touches the disk. If a later set fails,
    // files already written for earlier sets stay.
    const Bytes bytes = buildFile(*d, options.spacing, mainBytes, w.points, sectorDone);
    writeFile(target, bytes);
    w.bytes = bytes.size();
    written.push_back(w);
  }
  return written;
}

}  // namespace qen::build
