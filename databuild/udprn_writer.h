// Writer of the UDPRN index file "qenudprn.orv" (layout:
// auxdata/udprn_format.h).
//
//   UdprnFileWriter w;
//   for (each sector of the main data file, in sector-number order)
//     w.AddSector(udprns_of_the_sector);
//   w.Write(folder + "/qenudprn.orv");
//
// Every sector of the main data file must be added, in sector-number order
// (the order of the sector index), including sectors without UDPRNs. A
// sector's list holds one entry per address in the order the engine numbers
// them: the sector's postcode occurrences in order and, within one, its
// addresses in record order; a large-user occurrence counts one address.
#ifndef QEN_DATABUILD_UDPRN_WRITER_H_
#define QEN_DATABUILD_UDPRN_WRITER_H_

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qen::build {

// Header words that the engine stores and does not interpret. maxUdprns is
// written as the largest number of addresses of one sector.
struct UdprnFileOptions {
  std::uint16_t dataRevision = 0;
  std::uint16_t indexRevision = 0;
  std::uint16_t buildNo = 0;
};

class UdprnFileWriter {
 public:
  // Adds the next sector (the first call is sector 0). An entry 0 is an
  // address without a UDPRN: it keeps its place in the list and is not
  // indexed. Throws BuildError for a UDPRN of more than 8 digits, for more
  // sectors than the 16-bit sector numbers hold, and for a list whose coding
  // does not fit the reader's array item.
  void AddSector(std::span<const std::uint32_t> udprns);

  std::size_t Sectors() const { return offsets_.size(); }

  // The file image of the sectors added so far.
  std::vector<std::uint8_t> Finish(const UdprnFileOptions& options = {}) const;

  // Finish written to path (replaced when it exists). Throws BuildError when
  // the file cannot be written.
  void Write(const std::string& path, const UdprnFileOptions& options = {}) const;

 private:
  std::string data_;                                            // the data area
  std::vector<std::uint32_t> offsets_;                          // sector offsets in data_
  std::vector<std::pair<std::uint16_t, std::uint16_t>> index_;  // (high part, sector)
  std::uint32_t maxUdprns_ = 0;
};

// The data text of one sector: the number item D, then the relative array
// item of the D UDPRNs.
std::string UdprnSectorText(std::span<const std::uint32_t> udprns);

}  // namespace qen::build

#endif  // QEN_DATABUILD_UDPRN_WRITER_H_
