// Resume points: where the decoding of a sector's per-postcode arrays and of
// its default grid set stands before every few postcodes, read from the
// optional derived file beside the main data file (layout in
// decode/resume_format.h), so that a lookup decodes from near its postcode
// rather than from the start of the sector.
//
// The file is used only when it matches the main file it was made from (its
// size and the checksum of the sector index); a missing, damaged, stale or
// short file, or a record that does not fit its sector, is simply not used,
// and every answer is the one decoding from the start gives.
#ifndef QEN_DECODE_RESUME_INDEX_H_
#define QEN_DECODE_RESUME_INDEX_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decode/context_format.h"
#include "decode/contexts.h"
#include "decode/grid.h"
#include "decode/item_stream.h"
#include "decode/resume_format.h"

namespace qen {

struct dsThread;
struct Sector;
struct SectorIndexRec;

// Where the decoding of one item of address-slice lengths stands at a
// point: the state of the item and the slice offset reached.
struct OffsetResumeState {
  NumArrayState lengths;
  std::uint32_t offset = 0;
};

// Slots of the offset states (sdi.addressArray, sdi.addressExtraArray).
inline constexpr unsigned kAddressOffsetSlot = 0;
inline constexpr unsigned kExtraOffsetSlot = 1;

// The contexts indexed by postcode whose decoding states resume points hold,
// in the order of their flags.
inline constexpr std::array<ContextId, 2> kResumeContexts = {kSOALowerContext, kSOAMiddleContext};

// The resume points of one sector. Point j stands before postcode
// (j + 1) * spacing.
struct SectorResume {
  std::uint32_t spacing = 0;
  std::uint16_t postcodes = 0;
  std::uint16_t points = 0;
  std::uint32_t arrays = 0;     // bit i: states of lazily decoded array i held
  std::uint32_t gridFlags = 0;  // resume_format::kGridSection, kCoordinateSection
  std::uint32_t more = 0;       // resume_format::kAddressOffsets ... kSoaMiddleContext
  std::vector<NumArrayState> arrayStates;   // point after point, arrays of the mask in order
  std::vector<GridResumeState> gridStates;  // one a point, with kGridSection
  // With the unit numbers' states, one a point: the largest unit number
  // before it. With the delivery points' states: the addresses before it.
  std::vector<std::int32_t> unitBounds;
  std::vector<std::uint32_t> addressCounts;
  std::vector<OffsetResumeState> offsetStates;    // point after point, the slots flagged
  std::vector<ContextResumeState> contextStates;  // point after point, the contexts flagged

  // The state of array `id` at point j; none when it is not held.
  const NumArrayState* arrayState(std::size_t j, unsigned id) const;
  const GridResumeState* gridState(std::size_t j) const;
  const OffsetResumeState* offsetState(std::size_t j, unsigned slot) const;
  const ContextResumeState* contextState(std::size_t j, std::size_t k) const;  // of kResumeContexts[k]
  bool hasUnitBounds() const { return points > 0 && unitBounds.size() == points; }
};

// The point to start from for postcode p: its number, or -1 when p comes
// before the first point.
inline std::int32_t resumePointFor(const SectorResume& r, std::size_t p) {
  if (r.spacing == 0 || p < r.spacing) return -1;
  const std::size_t j = p / r.spacing - 1;
  return j < r.points ? static_cast<std::int32_t>(j) : -1;
}

// Parses a record body (without its checksum) for a sector of `postcodes`
// postcodes. False when it breaks the layout or does not fit.
bool parseSectorResume(std::span<const std::uint8_t> body, std::uint32_t spacing, std::uint16_t postcodes,
                       SectorResume& out);

// Captures the resume points of a sector freshly loaded for a lookup (no
// array, grid entry or context value decoded yet but the unit numbers and
// delivery points, the default grid set chosen) every `spacing` postcodes.
// Decodes the sector's arrays, grid entries and small-area code lists.
void captureSectorResume(Sector& s, std::uint32_t spacing, SectorResume& out);

// CRC-32 of a sector index, each entry as its code followed by its offset
// (u32, little-endian).
std::uint32_t sectorIndexChecksum(std::span<const SectorIndexRec> sirs);

// The derived file's path for the main data file at `mainPath`: the
// extension ".orv" replaced by ".resume" (appended when it has another).
std::string resumePathFor(std::string_view mainPath);

// An opened resume-point file that matched its main file.
class ResumeFile {
 public:
  ~ResumeFile();
  ResumeFile(const ResumeFile&) = delete;
  ResumeFile& operator=(const ResumeFile&) = delete;

  // Opens and checks the file at `path` against the main file's size and
  // sector index; none when it is missing or does not match.
  static std::unique_ptr<ResumeFile> open(const std::string& path, std::int64_t mainSize,
                                          std::span<const SectorIndexRec> sirs);

  std::uint32_t spacing() const { return spacing_; }

  // Reads and parses the record of sector `sectorNo` (of `postcodes`
  // postcodes). False when it has none, cannot be read or does not fit.
  bool read(std::int32_t sectorNo, std::uint16_t postcodes, SectorResume& out) const;

 private:
  ResumeFile() = default;
  int fd_ = -1;
  std::uint32_t spacing_ = 0;
  std::vector<std::uint32_t> offsets_;
  mutable std::vector<std::uint8_t> record_;
};

// Removes the resume-point file beside each main data file named in
// `names` (file names in `folder`, any case): an update that replaces a main
// file drops the points made from the old one. Best effort (a file left
// behind is refused at opening all the same). Returns the files removed.
std::size_t dropResumeFiles(std::string_view folder, std::span<const std::string> names);

// The resume file of an opened data set's main file, opened at the first
// call (none when there is none or it does not match).
const ResumeFile* resumeFileOf(dsThread& dst);

}  // namespace qen

#endif  // QEN_DECODE_RESUME_INDEX_H_
