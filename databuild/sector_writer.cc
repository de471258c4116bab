// Writer of the main data file: one sector's blocks at a time.
//
// A sector is encoded in steps. First every record and address is checked
// and cleaned (sector_validator.h), so that a refusal can name the postcode
// and the source position. Then the dictionaries are built and the sections
// chosen (sector_sections.h), and the five texts are assembled, each by its
// own encoder (sector_*_text.h), section by section in the order the sector
// reader takes them.
#include "databuild/sector_writer.h"

#include <filesystem>
#include <limits>
#include <utility>

#include "databuild/build_report.h"
#include "databuild/sector_address_text.h"
#include "databuild/sector_encoding.h"
#include "databuild/sector_extra_info_text.h"
#include "databuild/sector_locality_text.h"
#include "databuild/sector_postcode_text.h"
#include "databuild/sector_sections.h"
#include "databuild/sector_summary.h"
#include "databuild/sector_validator.h"
#include "decode/sector_format.h"
#include "runtime/block_format.h"

namespace qen::build {
namespace {

namespace bf = qen::block_format;
namespace sf = qen::sector_format;
using sector::Quoted;

}  // namespace

// The range check comes first, so a unit outside 0 to kMaxUnitNumber is refused with its number
// before the sector code is parsed.
std::string SectorPostcodeText(const std::string& sectorCode, int unit) {
  if (unit < 0 || unit > sf::kMaxUnitNumber) {
    throw BuildError("unit number " + std::to_string(unit) + " is not 0 to " +
                     std::to_string(sf::kMaxUnitNumber));
  }
  return sector::UnitPostcode(sector::ParseSectorCode(sectorCode), unit);
}

SectorTexts EncodeSector(const SectorInput& sector, const MainFileOptions& options) {
  const sector::SectorValidator validator(options);
  const sector::CheckedSector checked = validator.Check(sector);
  const sector::SectorSections sections = sector::ChooseSections(checked, options, validator);
  // Not const, because its two texts are moved out below. The postcode text is encoded from it as
  // well, so that call has to come before the moves.
  sector::AddressTexts addresses = sector::EncodeAddressTexts(checked, sections, options);
  SectorTexts t;
  t.postcodeText = sector::EncodePostcodeText(checked, sections, options, addresses);
  t.addressText = std::move(addresses.addressText);
  t.extraAddressText = std::move(addresses.extraAddressText);
  t.localityText = sector::EncodeLocalityText(checked, sections);
  t.extraInfoText = sector::EncodeExtraInfoText(checked, sections);
  // Fills everything but the offset, which stays 0 until Append places the sector in the file.
  t.info = sector::SummariseSector(sector, checked, sections);
  sector::CheckBlockSizes(checked.name, t);
  return t;
}

// ---- MainFileWriter ---------------------------------------------------------------

MainFileWriter::MainFileWriter(std::string path, MainFileOptions options)
    : path_(std::move(path)), options_(std::move(options)), packer_(options_.alphabet) {
  // An existing file at the path is emptied here. The packer above takes its alphabet from
  // options_, since the parameter has already been moved from.
  out_.open(path_, std::ios::binary | std::ios::trunc);
  if (!out_) throw BuildError("cannot create the main data file " + path_);
}

// Finish sets finished_ only on success, so a build that stops early or fails in Finish leaves no
// partial file. The stream is closed before the removal, and the error code keeps the removal from
// throwing.
MainFileWriter::~MainFileWriter() {
  if (finished_) return;
  out_.close();
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

WrittenSector MainFileWriter::AddSector(const SectorInput& sector) {
  if (finished_) throw BuildError("the main data file " + path_ + " is already finished");
  // Checked before the costly encoding. Encoding and packing both work in memory, so a refusal in
  // either leaves the file and offset_ as they were.
  CheckOrder(sector.code);
  SectorTexts t = EncodeSector(sector, options_);
  lastPacked_.clear();
  const std::string where = "sector " + Quoted(sector.code);
  sector::Guard(where, [&] {
    // This is the order of the blocks in the file, 1 to 5, and differs from the order in which
    // EncodeSector makes the texts.
    packer_.AppendBlock(lastPacked_, t.postcodeText);
    packer_.AppendBlock(lastPacked_, t.localityText);
    packer_.AppendBlock(lastPacked_, t.addressText);
    packer_.AppendBlock(lastPacked_, t.extraInfoText);
    if (options_.extraAddressBlocks) packer_.AppendBlock(lastPacked_, t.extraAddressText, bf::kMaxReadBytes);
    return 0;
  });
  // Kept together with lastPacked_ for AddCopyOfLastSector. Append sets the offset on its own
  // copy, so lastInfo_ holds no position in this file.
  lastInfo_ = std::move(t.info);
  return Append(lastPacked_, lastInfo_);
}

WrittenSector MainFileWriter::AddCopyOfLastSector(const MainFileWriter& from) {
  if (finished_) throw BuildError("the main data file " + path_ + " is already finished");
  // The bytes are copied already packed, so they fit only a file with the same alphabet and the
  // same number of blocks per sector.
  if (from.options_.alphabet != options_.alphabet ||
      from.options_.extraAddressBlocks != options_.extraAddressBlocks)
    throw BuildError("a sector can only be copied between main data files of the same options");
  CheckOrder(from.lastInfo_.code);
  return Append(from.lastPacked_, from.lastInfo_);
}

void MainFileWriter::CheckOrder(const std::string& code) const {
  // The first sector has no predecessor to compare with. After "AB01 2", the code "AB02 1" passes,
  // while "AB01 1" and a second "AB01 2" are refused.
  if (sectors_ > 0 && code <= lastCode_) {
    throw BuildError("sector code " + Quoted(code) + " follows " + Quoted(lastCode_) +
                     ": sectors must come in ascending order, each once");
  }
}

WrittenSector MainFileWriter::Append(const Bytes& bytes, WrittenSector info) {
  const std::string where = "sector " + Quoted(info.code);
  // The sum is 64-bit, so it can pass the 32-bit limit without wrapping. Counting the trailer now
  // leaves room for the alphabet that Finish adds.
  if (offset_ + bytes.size() + bf::kAlphabetTrailerBytes > std::numeric_limits<std::uint32_t>::max()) {
    throw BuildError(where + ": the main data file would pass the 4 GiB its offsets can reach");
  }
  out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out_) throw BuildError("cannot write the main data file " + path_);
  // Taken before offset_ advances: if the first sector packs to 1000 bytes, it gets offset 0 and
  // the next one 1000.
  info.offset = static_cast<std::uint32_t>(offset_);
  offset_ += bytes.size();
  lastCode_ = info.code;
  ++sectors_;
  return info;
}

std::uint32_t MainFileWriter::Finish() {
  if (finished_) throw BuildError("the main data file " + path_ + " is already finished");
  const auto& a = options_.alphabet;
  out_.write(a.data(), static_cast<std::streamsize>(a.size()));
  out_.close();
  // Tested after the close, which flushes buffered bytes and can itself fail.
  if (!out_) throw BuildError("cannot write the main data file " + path_);
  finished_ = true;
  // The alphabet is not added to offset_, so this is still the end of the last sector.
  return static_cast<std::uint32_t>(offset_);
}

}  // namespace qen::build
