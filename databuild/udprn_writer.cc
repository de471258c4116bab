/*
 * Collects the sectors in memory and lays out the whole file image in one go. Each AddSector call
 * appends one sector's text to the data area, records where it starts, and notes which high parts
 * occur in it; Finish then turns those notes into a two-level index behind the data. A sector's
 * number is simply the count of earlier calls, so the call order is the numbering. Finish works on
 * a copy of the index, so more sectors may follow it.
 */
#include "databuild/udprn_writer.h"

#include <algorithm>
#include <limits>

#include "auxdata/udprn_format.h"
#include "databuild/build_report.h"
#include "databuild/item_writer.h"
#include "databuild/le_bytes.h"

namespace qen::build {
namespace {

namespace fmt = qen::udprn_format;

std::uint32_t Size32(std::size_t n, const char* what) {
  if (n > std::numeric_limits<std::uint32_t>::max())
    throw BuildError(std::string("UDPRN file: the ") + what + " is larger than 4 GiB");
  return static_cast<std::uint32_t>(n);
}

}  // namespace

std::string UdprnSectorText(std::span<const std::uint32_t> udprns) {
  std::vector<std::int32_t> values;
  values.reserve(udprns.size());
  for (std::uint32_t u : udprns) {
    // The limit also keeps the cast to a signed 32-bit value lossless.
    if (u > fmt::kMaxUdprn)
      throw BuildError("UDPRN file: UDPRN " + std::to_string(u) + " has more than 8 digits");
    values.push_back(static_cast<std::int32_t>(u));
  }
  ItemStreamWriter w;
  w.Number(static_cast<std::int64_t>(values.size()));
  w.NumArray(values, baseType::relative);
  return w.Take();
}

void UdprnFileWriter::AddSector(std::span<const std::uint32_t> udprns) {
  const std::size_t sectorNo = offsets_.size();
  if (sectorNo > std::numeric_limits<std::uint16_t>::max())
    throw BuildError("UDPRN file: more sectors than 16-bit sector numbers hold");
  // Encoding comes before any member changes, so a rejected list leaves the writer as it was.
  const std::string text = UdprnSectorText(udprns);
  // The offset is the size before appending: texts of 10 and 7 bytes start at 0 and 10.
  offsets_.push_back(Size32(data_.size(), "data area"));
  data_ += text;
  maxUdprns_ = std::max(maxUdprns_, static_cast<std::uint32_t>(std::min<std::size_t>(
                                        udprns.size(), std::numeric_limits<std::uint32_t>::max())));

  std::vector<std::uint16_t> highs;
  for (std::uint32_t u : udprns) {
    if (u != 0) highs.push_back(static_cast<std::uint16_t>(fmt::HighPart(u)));
  }
  std::sort(highs.begin(), highs.end());
  // A sector gets one pair per high part, however many of its UDPRNs share it.
  highs.erase(std::unique(highs.begin(), highs.end()), highs.end());
  for (std::uint16_t h : highs) index_.emplace_back(h, static_cast<std::uint16_t>(sectorNo));
}

std::vector<std::uint8_t> UdprnFileWriter::Finish(const UdprnFileOptions& options) const {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> index = index_;
  std::sort(index.begin(), index.end());

  Bytes indexIndex, indexBytes;
  for (std::size_t i = 0; i < index.size(); ++i) {
    // A new high part opens a group: pairs (5,0), (5,2), (9,1) give 5 at offset 0 and 9 two
    // records in.
    if (i == 0 || index[i].first != index[i - 1].first) {
      AppendLe16(indexIndex, index[i].first);
      AppendLe32(indexIndex, Size32(i * fmt::kIndexRecordSize, "index"));
    }
    AppendLe16(indexBytes, index[i].first);
    AppendLe16(indexBytes, index[i].second);
  }

  Bytes out;
  AppendLe32(out, Size32(offsets_.size() * fmt::kSectorOffsetSize, "sector offset table"));
  AppendLe32(out, Size32(data_.size(), "data area"));
  AppendLe32(out, Size32(indexIndex.size(), "index-index"));
  AppendLe32(out, Size32(indexBytes.size(), "index"));
  // Saturates instead of wrapping: 70000 is stored as 65535, where a bare cast would give 4464.
  AppendLe16(out, static_cast<std::uint16_t>(
                      std::min<std::uint32_t>(maxUdprns_, std::numeric_limits<std::uint16_t>::max())));
  AppendLe16(out, options.dataRevision);
  AppendLe16(out, options.indexRevision);
  AppendLe16(out, options.buildNo);
  for (std::uint32_t off : offsets_) AppendLe32(out, off);
  out.insert(out.end(), data_.begin(), data_.end());
  AppendBytes(out, indexIndex);
  AppendBytes(out, indexBytes);
  return out;
}

void UdprnFileWriter::Write(const std::string& path, const UdprnFileOptions& options) const {
  const std::vector<std::uint8_t> image = Finish(options);
  WriteFileBytes(path, image);
}

}  // namespace qen::build
