/*
 * Runs a data folder through the engine's own readers and collects what they reject.
 * VerifyDataFolder owns the report and turns exceptions into problems; verifyFolder lists the
 * files, compares them with the manifest, then takes the standard data set and, if there is one,
 * the Welsh set through opening, index bounds and a full decode, and ends with the changes file.
 * The steps write through one Findings object, which limits the lines per file and adds its last
 * lines when destroyed. A running sector count is shared by both data sets to feed the progress
 * callback.
 */
#include "verify/verify.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>

#include "auxdata/address_record.h"
#include "auxdata/changes.h"
#include "auxdata/grid1m.h"
#include "auxdata/udprn.h"
#include "decode/get_postcode.h"
#include "decode/resume_index.h"
#include "decode/sector.h"
#include "engine/dataset_modules.h"
#include "engine/engine_dataset.h"
#include "qen/records.h"
#include "runtime/block_format.h"
#include "runtime/dataset.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/index_file.h"
#include "runtime/index_format.h"
#include "runtime/manifest.h"
#include "runtime/manifest_format.h"
#include "runtime/shared_tables.h"
#include "runtime/update_format.h"

namespace qen::verify {
namespace {

namespace fs = std::filesystem;
namespace ixf = index_format;
namespace bf = block_format;

// At most this many problems are listed per file; the rest are counted.
constexpr std::size_t kProblemsPerFile = 10;

// The data length of a whole location record and of a whole address record.
constexpr std::int32_t kLocationData = 1415;
// Kept as text because its four digits are copied, without the terminator, into the VLI field of a
// blank-filled record before each address is read.
constexpr char kAddressVli[] = "0662";

// Gives an empty string for a null or empty spec, so a slot with no file can still be put into a
// message or tested with empty().
std::string fileNameOf(const char* spec) {
  if (spec == nullptr || spec[0] == '\0') return {};
  return fs::path(spec).filename().string();
}

// Answers 0 instead of throwing when the size cannot be read. The bounds checks then treat the
// file as empty and report the positions that point into it.
std::uint64_t sizeOf(const char* spec) {
  std::error_code ec;
  const auto size = fs::file_size(fs::path(spec), ec);
  return ec ? 0 : size;
}

// Gathers problems and notes for one run. It holds a reference to the report, so the report must
// outlive it.
class Findings {
 public:
  explicit Findings(Report& report) : report_(report) {}
  // The totals are known only at the end, so they are appended here. The report is complete only
  // after this object is gone, which is why it is a local of verifyFolder and the report belongs
  // to the caller.
  ~Findings() {
    for (const auto& [file, extra] : extra_)
      report_.problems.push_back({file, "and " + std::to_string(extra) + " more problems"});
  }
  // A text already listed for the file is dropped before it is counted, so many index entries
  // failing with the same words take one line. With 13 different texts for one file, ten are
  // listed and the destructor adds "and 3 more problems".
  void add(const std::string& file, std::string what) {
    for (const Problem& p : report_.problems)
      if (p.file == file && p.what == what) return;
    // The count is compared before it is raised: values 0 to 9 pass, the eleventh text meets 10
    // and goes to the extras.
    if (count_[file]++ < kProblemsPerFile) {
      report_.problems.push_back({file, std::move(what)});
    } else {
      ++extra_[file];
    }
  }
  void note(std::string what) { report_.notes.push_back(std::move(what)); }
  Report& report() { return report_; }

 private:
  Report& report_;
  std::map<std::string, std::size_t> count_, extra_;
};

// ---- The manifest ----------------------------------------------------------------------

void checkManifest(const std::string& folder, const std::vector<std::string>& files, Findings& f) {
  const fs::path path = fs::path(folder) / std::string(manifest_format::kFileName);
  std::error_code ec;
  // The manifest is optional, so its absence is a note and leaves the folder sound;
  // manifestChecked stays false.
  if (!fs::exists(path, ec)) {
    f.note("no manifest (" + std::string(manifest_format::kFileName) +
           "): file contents are checked by their structure only");
    return;
  }
  const std::string name(manifest_format::kFileName);
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (in) {
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // This catches a file that did not open: the stream is then failed without having reached its
  // end.
  if (!in && !in.eof()) {
    f.add(name, "cannot be read");
    return;
  }
  const auto entries = parseManifest(text);
  if (!entries) {
    f.add(name, "is damaged: not a manifest");
    return;
  }
  // Set only after parsing succeeded, so a damaged manifest is a problem and also leaves the flag
  // false.
  f.report().manifestChecked = true;
  for (const ManifestEntry& e : *entries) {
    // The file as the data set finds it: ignoring case.
    const auto found =
        std::find_if(files.begin(), files.end(), [&](const std::string& n) { return n == e.name; });
    // An exact match wins over one that differs in case. The result is the folder's own spelling,
    // since that name is used to open the file below and a file system may tell cases apart.
    const std::string actual = found != files.end() ? *found : [&] {
      for (const std::string& n : files)
        if (update_format::equalsIgnoringCase(n, e.name)) return n;
      return std::string();
    }();
    if (actual.empty()) {
      f.add(e.name, "is listed in the manifest but missing");
      continue;
    }
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    // One finding at most per entry, from the most basic to the most specific: unreadable, wrong
    // length, then wrong checksum. A shortened file is thus described by its length and not by its
    // CRC-32.
    if (!checksumFile((fs::path(folder) / actual).string(), size, crc)) {
      f.add(actual, "cannot be read");
    } else if (size != e.size) {
      f.add(actual,
            "is " + std::to_string(size) + " bytes long, the manifest says " + std::to_string(e.size));
    } else if (crc != e.crc) {
      f.add(actual, "does not match its CRC-32 in the manifest: its content is damaged");
    }
  }
  // The opposite direction: files present but not listed are only noted. The manifest and the
  // release file are passed over because verifyFolder puts them into the list itself.
  for (const std::string& n : files) {
    if (update_format::equalsIgnoringCase(n, manifest_format::kFileName) ||
        update_format::equalsIgnoringCase(n, update_format::kReleaseFileName))
      continue;
    if (!findManifestEntry(*entries, n)) f.note(n + " is not listed in the manifest");
  }
}

// ---- One data set ----------------------------------------------------------------------

// The file of a slot of `ds`, for messages.
std::string slotFile(const dataset& ds, std::uint32_t slot) {
  // An unknown slot falls back to the index file, so an error without a usable slot still names a
  // file.
  switch (slot) {
    case kMainSlot: return fileNameOf(ds.mainSpec);
    case kIndexSlot: return fileNameOf(ds.indexSpec);
    case kAddonSlot: return fileNameOf(ds.addonSpec);
    case kUdprnSlot: return fileNameOf(ds.udprnSpec);
    case kSoaSlot: return fileNameOf(ds.soaSpec);
    default: return fileNameOf(ds.indexSpec);
  }
}

// Every stored position of the index inside the region or file it points into.
void checkIndexEntries(const dataset& ds, const EngineDataset& dst, Findings& f) {
  if (!dst.tables) return;
  const FolderTables& t = *dst.tables;
  const fileData& fd = t.fd;
  const std::string index = fileNameOf(ds.indexSpec), main = fileNameOf(ds.mainSpec);
  const std::uint64_t mainSize = sizeOf(ds.mainSpec);
  // The alphabet trailer at the end of the main file holds no blocks, so valid offsets stop before
  // it. The test keeps the unsigned subtraction from wrapping for a file shorter than the trailer.
  const std::uint64_t blocksEnd =
      mainSize > bf::kAlphabetTrailerBytes ? mainSize - bf::kAlphabetTrailerBytes : 0;
  // The sum is made in 64 bits, as a damaged Loc near 0xFFFFFFFF would wrap to a small, acceptable
  // value in 32. The order must be strictly ascending by bytes, so a repeated sector code is
  // reported too.
  for (std::size_t k = 0; k < fd.sirs.size(); ++k) {
    const SectorIndexRec& s = fd.sirs[k];
    const std::string code(s.Sector.data(), s.Sector.size());
    if (std::uint64_t{s.Loc} + bf::kLengthBytes > blocksEnd)
      f.add(index, "sector \"" + code + "\" starts at " + std::to_string(s.Loc) + ", outside " + main);
    if (k > 0 && std::memcmp(fd.sirs[k - 1].Sector.data(), s.Sector.data(), s.Sector.size()) >= 0)
      f.add(index, "sector \"" + code + "\" is out of order in the sector index");
  }
  for (const auto& r : fd.stdTop)
    if (r.Loc >= fd.ih.stdSize) f.add(index, "a dialling-code entry points outside the dialling-code index");
  // The lower bound of 1 lets position 0 stand when the region is empty: size 0 accepts 0 and
  // rejects 1, while size 50 accepts 0 to 49.
  for (const auto& r : fd.indexTop)
    if (r.fileloc >= std::max<std::uint32_t>(fd.ih.iiSize, 1))
      f.add(index, "a top index entry points outside the metaphone index-index");
  for (const auto& r : fd.idTop)
    if (r.pos >= std::max<std::uint32_t>(fd.ih.idiSize, 1))
      f.add(index, "an index-data entry points outside the index-data index");
  // Sector centres are optional, so an empty table passes; if there are some, there must be one
  // for each sector.
  if (!fd.gridRecs.empty() && fd.gridRecs.size() != fd.noOfSectors)
    f.add(index, std::to_string(fd.gridRecs.size()) + " sector centres for " +
                     std::to_string(fd.noOfSectors) + " sectors");

  if (ds.gotSOA && t.soaLoaded) {
    const std::string soa = fileNameOf(ds.soaSpec);
    const std::uint64_t soaSize = sizeOf(ds.soaSpec);
    // The file is its header, offsets, blocks and alphabet, as long as the
    // header declares them.
    if (ixf::kSoaOffsetsStart + static_cast<std::uint64_t>(t.SOAfh.sectorOffsetsSize) +
                static_cast<std::uint64_t>(t.SOAfh.dataSize) + bf::kAlphabetTrailerBytes !=
            soaSize ||
        static_cast<std::uint64_t>(t.SOAfh.sectorOffsetsSize) !=
            t.soaOffsets.size() * ixf::kSoaOffsetEntrySize)
      f.add(soa, "its header and its length disagree");
    const std::uint64_t soaEnd =
        soaSize > bf::kAlphabetTrailerBytes ? soaSize - bf::kAlphabetTrailerBytes : 0;
    // Stored offsets count from SOADataStart, not from the start of the file. Each block needs
    // room for at least its length field before the alphabet trailer.
    for (std::size_t k = 0; k < t.soaOffsets.size(); ++k)
      if (t.SOADataStart + std::uint64_t{t.soaOffsets[k]} + bf::kLengthBytes > soaEnd)
        f.add(soa, "the block of sector " + std::to_string(k) + " lies outside the file");
  }

  if (ds.gotUDPRN) {
    const std::string udprn = fileNameOf(ds.udprnSpec);
    const udprnFileData* u = dst.udprn.get();
    if (u == nullptr || !u->loaded) {
      f.add(udprn, "cannot be opened: its header and its length disagree");
    } else {
      if (u->sectorOffsets.size() != fd.noOfSectors)
        f.add(udprn, "holds " + std::to_string(u->sectorOffsets.size()) + " sectors, the index " +
                         std::to_string(fd.noOfSectors));
      // Offsets may repeat, and may equal the data size, but must not fall. With a data size of
      // 90, the offsets 0, 40, 40, 90 pass, while 0, 40, 30 is reported at sector 2.
      for (std::size_t k = 0; k < u->sectorOffsets.size(); ++k) {
        if (u->sectorOffsets[k] > u->header.dataSize ||
            (k > 0 && u->sectorOffsets[k] < u->sectorOffsets[k - 1]))
          f.add(udprn, "the UDPRNs of sector " + std::to_string(k) + " lie outside their region");
      }
      // Here the high values must rise strictly, so unlike the sector offsets above, two equal
      // neighbours are reported.
      for (std::size_t k = 0; k < u->indexIndex.size(); ++k) {
        const auto& r = u->indexIndex[k];
        if (r.offset >= std::max<std::uint32_t>(u->header.indexSize, 1) ||
            (k > 0 && r.high <= u->indexIndex[k - 1].high))
          f.add(udprn, "index-index record " + std::to_string(k) + " is out of place");
      }
    }
  }
}

// Every sector read and decoded: its location records and its addresses.
void checkSectors(const dataset& ds, EngineDataset& dst, Findings& f, const Progress& progress,
                  std::uint64_t& done, std::uint64_t total) {
  const std::string main = fileNameOf(ds.mainSpec);
  if (!dst.tables) return;
  const fileData& fd = dst.tables->fd;
  for (std::size_t k = 0; k < fd.sirs.size(); ++k) {
    const SectorIndexRec& sir = fd.sirs[k];
    const std::string code(sir.Sector.data(), sir.Sector.size());
    // The readers take their work from fields of dst, so the sector, the target record and the
    // wanted length are set anew for each sector before GetPostcodes is called.
    dst.sir = &sir;
    dst.sectorNo = static_cast<std::int32_t>(k);
    dst.pcRec = &dst.PcLoc;
    dst.destVli = kLocationData;
    dst.getAddresses = false;
    dst.lookForMatch = false;
    // The increment stands first so that a sector is counted even without a callback and even if
    // it then fails to decode. The callback runs at 16, 32, 48 and so on.
    if (++done % 16 == 0 && progress) progress(done, total);
    // Success needs both a good status and a sector in dst, because the loop below reads the
    // postcode count from it. A sector that fails is skipped and the next one is still tried.
    if (const Status loaded = GetPostcodes(sir, dst); !loaded || !dst.sector) {
      f.add(main, "sector \"" + code + "\": its blocks cannot be read or decoded" +
                      (loaded.reason().empty() ? std::string() : " (" + std::string(loaded.reason()) + ")"));
      continue;
    }
    ++f.report().sectors;
    const int postcodes = dst.sector->noOfPostcodes;
    for (int p = 0; p < postcodes; ++p) {
      // The reader counts postcodes from 0; the messages count from 1.
      dst.pcWanted = p;
      dst.pcRec = &dst.PcLoc;
      if (GetLocationInfo(kLocationData, dst) != Result::ok) {
        f.add(main, "sector \"" + code + "\", postcode " + std::to_string(p + 1) +
                        ": a field holds characters it cannot hold");
        continue;
      }
      ++f.report().postcodes;
      // The field is copied by its size because it need not end in a terminator, which atoi
      // requires. A blank or zero count gives 0 and is raised to 1, so at least one address is
      // read for each postcode.
      const std::string dps(dst.PcLoc.DeliveryPoints, sizeof dst.PcLoc.DeliveryPoints);
      const int addresses = std::max(1, std::atoi(dps.c_str()));
      for (int a = 1; a <= addresses; ++a) {
        PcAddrRec rec;
        std::memset(&rec, ' ', sizeof rec);
        std::memcpy(rec.VLI, kAddressVli, 4);
        if (ReadAddressRecord(&rec, a, dst) != Result::ok) {
          f.add(main, "sector \"" + code + "\", postcode " + std::to_string(p + 1) + ", address " +
                          std::to_string(a) + ": cannot be decoded");
          // The first address that fails ends this postcode, so a single damaged block does not
          // use up the file's problem lines; the next postcode is still read.
          break;
        }
        ++f.report().addresses;
      }
    }
  }
}

// The grid file is read apart from the sector blocks: its own sector table drives the loop, and
// each sector's values are loaded into the arrays of the shared grid object.
void checkGrid1m(const dataset& ds, EngineDataset& dst, Findings& f) {
  if (!ds.gotGrid1m) return;
  const std::string name = fileNameOf(ds.grid1mSpec);
  Grid1mData* grid = dst.grid1m.get();
  if (grid == nullptr || !grid->fileHandle) {
    f.add(name, "cannot be opened: its header and its sector table do not fit its length");
    return;
  }
  // Tests characters, not number syntax: "-1.25" and blank or zero-padded values pass, "1e5" does
  // not.
  auto sound = [](std::string_view v) {
    return std::all_of(v.begin(), v.end(), [](char c) {
      return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == ' ' || c == '\0';
    });
  };
  for (const grid1mSectorRec& rec : grid->sectorTable) {
    // A sector code may fill its array with no terminator, so the length is bounded by the array
    // size.
    const std::string code(rec.sector.data(), strnlen(rec.sector.data(), rec.sector.size()));
    if (!loadGridSector(rec, *grid)) {
      f.add(name, "sector \"" + code + "\" cannot be read");
      continue;
    }
    // The arrays hold the sector just loaded, so they must be checked before the next
    // loadGridSector call.
    for (std::size_t i = 0; i < grid->postcode.size(); ++i) {
      const auto view = [](const auto& a) { return std::string_view(a.data(), a.size()); };
      if (!sound(view(grid->GridE[i])) || !sound(view(grid->GridN[i])) || !sound(view(grid->Latitude[i])) ||
          !sound(view(grid->Longitude[i]))) {
        f.add(name, "sector \"" + code + "\", postcode " + std::to_string(i + 1) +
                        ": a value holds other characters than a number");
      }
    }
  }
}

void checkAddon(const dataset& ds, const EngineDataset& dst, Findings& f) {
  // Only a file from which the opening took no triple tables needs a closer look.
  if (!ds.gotAddon || dst.tripleFiles != 0) return;
  std::ifstream in(ds.addonSpec, std::ios::binary);
  unsigned char b[4] = {};
  if (!in.read(reinterpret_cast<char*>(b), 4)) {
    f.add(fileNameOf(ds.addonSpec), "is too short for its table count");
  } else if (b[0] | b[1] | b[2] | b[3]) {
    // A count of zero explains why nothing was loaded and is accepted. Any nonzero byte means
    // tables were declared but not taken. The byte order does not matter for a test against zero.
    f.add(fileNameOf(ds.addonSpec), "its letter-triple tables do not fit its length");
  }
}

// The resume-point file beside the main file: optional and derived (not in
// the manifest), so what it is only makes a note.
void checkResumeFile(const dataset& ds, dsThread& dst, Findings& f) {
  const std::string path = resumePathFor(ds.mainSpec);
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  const std::string name = fs::path(path).filename().string(), main = fileNameOf(ds.mainSpec);
  // The question is put to the opened data set, so the note tells what the engine decided and not
  // a second opinion formed here. This needs dst to be open already.
  if (resumeFileOf(dst) != nullptr) {
    f.note(name + " (optional, derived) matches " + main + ": lookups use it");
  } else {
    f.note(name + " (optional, derived) does not match " + main +
           " (made from another main file, or damaged): lookups do not use it; qen index writes it again");
  }
}

// Looks for missing files first, then opens the set, and goes on to the detailed checks only if
// that succeeds, since they read the tables the opening loaded.
void checkDataSet(const std::string& folder, bool welsh, Findings& f, const Progress& progress,
                  std::uint64_t& done, std::uint64_t total) {
  std::unique_ptr<dataset> ds = initializeDataset(folder, "verify", welsh);
  if (!ds) {
    f.add(folder, "cannot be listed");
    return;
  }
  const char* mainName = welsh ? "wqenmar.orv" : "qenmar.orv";
  const char* indexName = welsh ? "wqenmari.orv" : "qenmari.orv";
  // Both names are tested before returning, so a folder lacking both files gets two problems.
  if (!ds->mainSpec || !ds->mainSpec[0]) f.add(mainName, "is missing");
  if (!ds->indexSpec || !ds->indexSpec[0]) f.add(indexName, "is missing");
  if (!ds->mainSpec || !ds->mainSpec[0] || !ds->indexSpec || !ds->indexSpec[0]) return;

  // What the folder offers before the opening turns unreadable files off.
  const bool hadSoa = ds->gotSOA, hadAddon = ds->gotAddon, hadUdprn = ds->gotUDPRN;
  // Declared before dst, so it is destroyed after the data set that was opened with it.
  threadMemory tm;
  std::unique_ptr<EngineDataset> dst = openEngineDataset(*ds, tm);
  if (!dst) {
    // The opening failed: the file and the reason come from the last error.
    threadMemory probeMemory;
    // openEngineDataset returns only a null pointer on failure. Initializing a second object by
    // hand repeats the failure and leaves its error record here to be read.
    auto probe = std::make_unique<EngineDataset>();
    probe->ds = ds.get();
    const Status opened = initialize(*probe);
    const binErrInfoRec& e = probe->errInfo;
    // The error's slot number chooses the file to blame. The text comes from the error record for
    // file errors and from the returned status otherwise.
    const std::string file = slotFile(*ds, e.fileNo);
    std::string why =
        e.errType == kFileErrorType ? std::string(errMessText(e)) : std::string(opened.reason());
    f.add(file.empty() ? indexName : file,
          "cannot be opened: " +
              (why.empty() ? std::string("its length, its header or its alphabet is damaged") : why));
    // The error record lives inside the probe, so the message is built before the probe is closed.
    closeDataset(*probe);
    return;
  }
  // The opening clears a feature's flag when it cannot use the file. A flag that was set before
  // and is clear now therefore means a file that is present but unusable.
  if (hadSoa && !ds->gotSOA) f.add(fileNameOf(ds->soaSpec), "cannot be opened: its feature is off");
  if (hadAddon && !ds->gotAddon) f.add(fileNameOf(ds->addonSpec), "cannot be opened: its feature is off");
  if (hadUdprn && !ds->gotUDPRN) f.add(fileNameOf(ds->udprnSpec), "cannot be opened: its feature is off");

  checkResumeFile(*ds, *dst, f);
  checkIndexEntries(*ds, *dst, f);
  checkAddon(*ds, *dst, f);
  checkSectors(*ds, *dst, f, progress, done, total);
  if (!welsh) checkGrid1m(*ds, *dst, f);
  closeDataset(*dst);
}

// The sectors of the data set's index, for the progress total (0 when the
// index cannot be read: the opening reports it).
std::uint64_t sectorsOf(const char* indexSpec) {
  // Opening at the end makes tellg give the file's length.
  std::ifstream in(indexSpec, std::ios::binary | std::ios::ate);
  if (!in) return 0;
  const auto size = static_cast<std::uint64_t>(in.tellg());
  if (size < ixf::kHeaderSize) return 0;
  unsigned char b[4];
  // The index header sits at the end of the file, so the field is found by counting back from the
  // length. The size test above keeps this subtraction from wrapping.
  in.seekg(static_cast<std::streamoff>(size - ixf::kHeaderSize + ixf::HeaderLengthOffset(ixf::Region::kSi)));
  if (!in.read(reinterpret_cast<char*>(b), 4)) return 0;
  // Stored low byte first: 10 27 00 00 in hex reads as 0x2710, or 10000. The top byte is made
  // unsigned before the shift so that a value of 0x80 or more does not reach a sign bit.
  const std::uint32_t si = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  return si / ixf::RecordSize(ixf::Region::kSi);
}

// The changes file is optional, so its absence is only a note. The name must match the listed
// spelling exactly.
void checkChanges(const std::string& folder, const std::vector<std::string>& files, Findings& f) {
  const std::string spec = changesFileSpec(folder);
  const std::string name = fs::path(spec).filename().string();
  if (std::find(files.begin(), files.end(), name) == files.end()) {
    f.note("no changes file: terminated postcodes are not followed");
    return;
  }
  changesState state;
  if (!findChangesFile(state, spec)) {
    f.add(name, "cannot be opened");
    return;
  }
  if (!doInit(state)) {
    f.add(name, "its sections and its length disagree");
    return;
  }
  // The file is its two sections and nothing else.
  const std::uint64_t size = sizeOf(spec.c_str());
  std::ifstream in(spec, std::ios::binary);
  unsigned char b[4] = {};
  // The second section's length is in the four bytes just before f2Offset. With f2Offset 120 and a
  // stored length of 30 the file must be exactly 150 bytes; a shorter or longer one is reported.
  in.seekg(static_cast<std::streamoff>(state.f2Offset) - 4);
  if (!in.read(reinterpret_cast<char*>(b), 4)) {
    f.add(name, "cannot be read");
    return;
  }
  const std::uint64_t records = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint64_t>(b[3]) << 24;
  if (static_cast<std::uint64_t>(state.f2Offset) + records != size)
    f.add(name, "its sections and its length disagree");
}

void verifyFolder(const std::string& folder, Report& report, const Progress& progress) {
  Findings f(report);
  sourceFileTable table = qenmarSourceFiles();
  if (!getSourceFileLocations(folder, table)) {
    f.add(folder, "cannot be listed");
    return;
  }
  // Names may fill their array without a terminator, hence the bounded length.
  for (const sourceFile& row : table)
    if (row.folder == 0)
      report.files.emplace_back(row.name.data(), strnlen(row.name.data(), row.name.size()));
  std::error_code ec;
  // The source file table does not supply these two names, so the folder is searched for them. If
  // the listing cannot start, the error code makes the loop empty instead of throwing.
  for (const auto& e : fs::directory_iterator(fs::path(folder), ec)) {
    const std::string n = e.path().filename().string();
    if (update_format::equalsIgnoringCase(n, manifest_format::kFileName) ||
        update_format::equalsIgnoringCase(n, update_format::kReleaseFileName))
      report.files.push_back(n);
  }
  std::sort(report.files.begin(), report.files.end());

  if (fs::exists(fs::path(folder) / std::string(update_format::kJournalName), ec))
    f.note(
        "an update is committed but not all of its files are in place yet: the next opening of the "
        "folder completes it (the files checked here are partly the old ones)");
  // Comes before the decoding so that a content mismatch is the first problem listed for a file;
  // the tests look for the CRC-32 message in that place.
  checkManifest(folder, report.files, f);

  // Opened to learn the index path and whether there is a Welsh set; checkDataSet makes its own
  // copy for the real work.
  std::unique_ptr<dataset> standard = initializeDataset(folder, "verify", false);
  std::uint64_t total = standard && standard->indexSpec ? sectorsOf(standard->indexSpec) : 0;
  const bool welsh = standard && standard->gotWelsh;
  if (welsh) {
    std::unique_ptr<dataset> w = initializeDataset(folder, "verify", true);
    if (w && w->indexSpec) total += sectorsOf(w->indexSpec);
  }
  // With 101 records in the standard index and 21 in the Welsh one, the sum 122 becomes a total of
  // 120 sectors.
  if (total > 0) total -= welsh ? 2 : 1;  // the sector index's extra record
  std::uint64_t done = 0;
  checkDataSet(folder, false, f, progress, done, total);
  if (welsh) checkDataSet(folder, true, f, progress, done, total);
  // The periodic calls can stop short of the end, so a last one is made. The larger value is used
  // because the total is 0 when the index could not be measured, and done must not exceed it.
  if (progress) progress(done, std::max(done, total));
  checkChanges(folder, report.files, f);
}

}  // namespace

Report VerifyDataFolder(const std::string& folder, const Progress& progress) {
  Report report;
  report.folder = folder;
  // If something throws, verifyFolder's Findings is destroyed before a handler runs, so the
  // problems found so far and their totals are already in the report when the last line is added.
  // An exception from the progress callback ends here as well.
  try {
    verifyFolder(folder, report, progress);
  } catch (const std::exception& e) {
    report.problems.push_back({folder, std::string("cannot be checked: ") + e.what()});
  } catch (...) {
    report.problems.push_back({folder, "cannot be checked"});
  }
  return report;
}

}  // namespace qen::verify
