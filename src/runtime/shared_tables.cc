#include "runtime/shared_tables.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "runtime/dataset.h"
#include "runtime/engine_state.h"

namespace qen {
namespace {

// The registry of the process: weak references, so that a copy goes with its
// last user.
struct Registry {
  std::mutex lock;
  std::map<TablesKey, std::weak_ptr<const FolderTables>> tables;
};

Registry& registry() {
  // Never destroyed: copies released while the process exits still find it.
  static Registry* const r = new Registry();
  return *r;
}

bool identityOf(std::FILE* f, FileIdentity& id) {
  id = FileIdentity{};
  if (!f) return true;
  struct stat st {};
  const int fd = ::fileno(f);
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

}  // namespace

bool tablesKeyOf(const OpenedRecord& dst, TablesKey& key) {
  key = TablesKey{};
  if (!dst.ds) return false;
  key.folder = dst.ds->dataPath.data();
  key.welsh = dst.ds->isWelsh;
  for (std::size_t k = 0; k < kTableSlots.size(); ++k) {
    if (!identityOf(dst.files[static_cast<std::size_t>(kTableSlots[k])].get(), key.files[k])) return false;
  }
  return true;
}

std::shared_ptr<const FolderTables> findSharedTables(const TablesKey& key) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> hold(r.lock);
  const auto it = r.tables.find(key);
  return it == r.tables.end() ? nullptr : it->second.lock();
}

std::shared_ptr<const FolderTables> shareTables(const TablesKey& key, std::unique_ptr<FolderTables> loaded) {
  // The last user removes the entry, unless the key has been shared afresh
  // since. Made before the lock is taken: a copy given up below is released
  // after the lock is let go.
  std::shared_ptr<const FolderTables> shared(loaded.release(), [key](const FolderTables* t) {
    {
      Registry& reg = registry();
      const std::lock_guard<std::mutex> inner(reg.lock);
      const auto it = reg.tables.find(key);
      if (it != reg.tables.end() && it->second.expired()) reg.tables.erase(it);
    }
    delete t;
  });
  Registry& r = registry();
  const std::lock_guard<std::mutex> hold(r.lock);
  auto& entry = r.tables[key];
  if (auto existing = entry.lock()) return existing;
  entry = shared;
  return shared;
}

std::size_t sharedTablesCount() {
  Registry& r = registry();
  const std::lock_guard<std::mutex> hold(r.lock);
  std::size_t n = 0;
  for (const auto& [key, weak] : r.tables) n += weak.expired() ? 0 : 1;
  return n;
}

}  // namespace qen
