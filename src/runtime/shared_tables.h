// The tables loaded once per data folder and only read afterwards, shared by
// every instance that opens the same files.
//
// Opening a data set reads its alphabets, its index tables (the sector index,
// the census code table, the sector centres, ...), the SOA header and sector
// offsets and the descriptors of the letter-triple tables (runtime/index_file).
// They depend only on the files, so instances that open the same folder share
// one copy: the copy is keyed by the folder and by the identity (device,
// inode, size, modification time) of each file it was read from, taken from
// the opened streams. Files replaced by an update have another identity, so
// an instance opening them loads their tables afresh while the instances that
// still hold the old streams keep the old tables. A copy is immutable once
// shared and is released with its last user.
#ifndef QEN_RUNTIME_SHARED_TABLES_H_
#define QEN_RUNTIME_SHARED_TABLES_H_

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/block_format.h"
#include "runtime/files.h"
#include "runtime/index_file.h"

namespace qen {

struct OpenedRecord;

// Identity of an opened file; all zero for a slot without a stream.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// The files the tables are read from, in this order.
inline constexpr std::array<int, 4> kTableSlots = {kMainSlot, kIndexSlot, kAddonSlot, kSoaSlot};

struct TablesKey {
  std::string folder;  // the data set's folder
  bool welsh = false;  // the Welsh companion's files
  std::array<FileIdentity, kTableSlots.size()> files{};
  auto operator<=>(const TablesKey&) const = default;
};

struct FolderTables {
  block_format::Alphabet rTable{};     // alphabet of the main data file
  block_format::Alphabet SOArTable{};  // alphabet of the SOA file
  fileData fd;                         // the index tables
  // SOA file header and sector offsets.
  soaFileHeader SOAfh;
  std::vector<std::uint32_t> soaOffsets;  // one per sector, from SOADataStart
  std::uint32_t SOADataStart = 0;
  bool soaLoaded = false;
  // Letter-triple table descriptors of the add-on file.
  std::array<tripleIndex, kMaxTripleTables> ti{};
  std::uint32_t tripleFiles = 0;
  std::uint32_t tripleSize = 0;
};

// The key of the files open in `dst`'s slots, for its data set's folder.
// False when a stream cannot be examined.
bool tablesKeyOf(const OpenedRecord& dst, TablesKey& key);

// The shared tables of `key`, or none when no instance holds them.
std::shared_ptr<const FolderTables> findSharedTables(const TablesKey& key);

// Shares `loaded` under `key` and returns it; when another instance shared
// tables of the same key meanwhile, those are returned instead.
std::shared_ptr<const FolderTables> shareTables(const TablesKey& key, std::unique_ptr<FolderTables> loaded);

// The number of shared copies alive (for tests).
std::size_t sharedTablesCount();

}  // namespace qen

#endif  // QEN_RUNTIME_SHARED_TABLES_H_
