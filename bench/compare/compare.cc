// qen_compare: the same workloads on qen and on two SQLite databases loaded
// from the same source, with each figure and the ratios from one run.
//
//   qen_compare [--source DIR] [--data DIR] [--db FILE] [--clustered-db FILE]
//               [--postcodes N] [--seed N] [--lookups N] [--searches N]
//               [--rounds N] [--cold-lookups N] [--cold-rounds N]
//               [--work DIR] [--fresh] [--check] [--json]
//
// The two SQLite set-ups:
//   plain      one table per CSV file with its rowid, indexes on postcode and
//              UDPRN, an FTS5 table over the address text; opened read-only
//              with the library's defaults.
//   clustered  the tables clustered by their key (WITHOUT ROWID; addresses
//              keyed by postcode and their order within it), an index on
//              UDPRN; opened read-only with immutable=1 and
//              SQLITE_OPEN_NOMUTEX, mmap_size and cache_size set. It holds
//              no text index, so the searches run on the plain set-up only.
//
// Without --source a synthetic source of --postcodes postcodes (default
// 20,000) is generated into the work folder (--work, by default one under the
// temporary folder named after the size and seed; --fresh empties it first);
// without --data it is built there, and a database that is not there is
// loaded there (the clustered one from the plain one).
//
// Every file of every side is read through once (so that the page cache
// holds them), then every side's answers are compared (an untimed pass that
// also warms each side's own caches); --check makes a difference fail the run. The timed
// workloads then run in --rounds interleaved rounds (default 5; each round
// runs every workload on every side, the side that starts turning from round
// to round) and each figure is the median of its rounds. Bytes read per
// lookup are the growth of the process's rchar (bytes passed through read
// calls, whether or not the page cache held them) and read_bytes (bytes the
// storage layer fetched) in /proc/self/io. Memory mapped reads pass through
// no read call, so the clustered set-up's rchar only counts what lies beyond
// its mapping.
//
// Last, unless --cold-lookups is 0 (default 10,000, at most --lookups), each
// side in turn is closed, its files are written back and dropped from the page
// cache (posix_fadvise POSIX_FADV_DONTNEED; the share of their pages still
// cached afterwards is printed), opened again, and timed on the first
// --cold-lookups random lookups; median of --cold-rounds (default 1).
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "databuild/csv_reader.h"
#include "databuild/data_build.h"
#include "databuild/source.h"
#include "databuild/synthetic.h"
#include "engine/dataset_modules.h"
#include "engine/default_engine.h"
#include "engine/engine_dataset.h"
#include "qen/qen.h"
#include "runtime/block.h"
#include "runtime/dataset.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/index_file.h"
#include "runtime/record_copy.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Resident memory; freed heap memory is handed back first, so that what an
// earlier step freed does not show as a fall.
long RssKb() {
  ::malloc_trim(0);
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
  std::fclose(f);
  return kb;
}

// The process's read counters: rchar counts the bytes of every read call,
// readBytes those the storage layer fetched for it (page cache misses,
// read-ahead included).
struct Io {
  uint64_t rchar = 0, readBytes = 0;
  static Io Now() {
    Io io;
    std::FILE* f = std::fopen("/proc/self/io", "r");
    if (!f) return io;
    char line[128];
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "rchar:", 6) == 0) io.rchar = std::strtoull(line + 6, nullptr, 10);
      if (std::strncmp(line, "read_bytes:", 11) == 0) io.readBytes = std::strtoull(line + 11, nullptr, 10);
    }
    std::fclose(f);
    return io;
  }
  Io operator-(const Io& o) const { return {rchar - o.rchar, readBytes - o.readBytes}; }
};

uint64_t FolderBytes(const fs::path& p, const std::vector<std::string>& names) {
  uint64_t total = 0;
  for (const auto& n : names) {
    // The error code form keeps a file that does not exist from throwing. Such a file adds
    // nothing, so a data folder may lack some of the listed names.
    std::error_code ec;
    auto s = fs::file_size(p / n, ec);
    if (!ec) total += s;
  }
  return total;
}

// Writes the file back and drops its pages from the page cache.
void Evict(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fdatasync(fd);
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Bytes of the file held in the page cache, and its size.
std::pair<uint64_t, uint64_t> Cached(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {0, 0};
  struct stat st {};
  uint64_t cached = 0, size = 0;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    size = static_cast<uint64_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
      const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
      std::vector<unsigned char> resident((size + page - 1) / page);
      if (::mincore(map, size, resident.data()) == 0)
        for (unsigned char r : resident) cached += (r & 1) ? page : 0;
      ::munmap(map, size);
    }
  }
  ::close(fd);
  return {std::min(cached, size), size};
}

double CachedShare(const std::vector<fs::path>& files) {
  uint64_t cached = 0, size = 0;
  for (const auto& f : files) {
    const auto [c, s] = Cached(f);
    cached += c;
    size += s;
  }
  return size ? double(cached) / double(size) : 0;
}

// Reads the files through once, so that the page cache holds all of them.
void ReadThrough(const std::vector<fs::path>& files) {
  std::vector<char> buf(1 << 20);
  for (const auto& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
  }
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  return files;
}

struct Db {
  sqlite3* db = nullptr;
  Db() = default;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db() {
    if (db) sqlite3_close(db);
  }
  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n  in: %.200s\n", err ? err : "?", sql.c_str());
      std::exit(1);
    }
  }
};

struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite prepare: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() { sqlite3_finalize(s); }
};

// Loads a CSV file into a table of text columns named after its header.
void LoadTable(Db& d, const std::string& path, const std::string& table) {
  // The data rows come from this reader; its Field(i) is matched by position with the i-th name
  // that the block below reads from the header.
  qen::build::CsvReader r(path);
  std::vector<std::string> cols;
  {
    // Re-read the header names through a second reader of the first line.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    char line[8192];
    if (!f || !std::fgets(line, sizeof line, f)) std::exit(1);
    std::fclose(f);
    // Line endings are cut off first, otherwise a carriage return would become part of the last
    // column's name.
    std::string h = line;
    while (!h.empty() && (h.back() == '\n' || h.back() == '\r')) h.pop_back();
    size_t start = 0;
    for (;;) {
      size_t comma = h.find(',', start);
      // At the last name comma is npos, and substr cuts the huge length down to what is left of
      // the line, so the name is still taken before the loop ends.
      std::string name = h.substr(start, comma - start);
      // The key form of the name becomes the SQL column name. The index, full-text and query
      // statements further down rely on keys such as udprn, posttown and thoroughfaredescriptor.
      cols.push_back(qen::build::CsvColumnKey(name));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  // Both statements grow together, one column and one placeholder at a time. Columns udprn and
  // posttown in a table addresses give "CREATE TABLE addresses(udprn INTEGER,posttown TEXT)" and
  // "INSERT INTO addresses VALUES(?,?)".
  std::string create = "CREATE TABLE " + table + "(", insert = "INSERT INTO " + table + " VALUES(";
  for (size_t i = 0; i < cols.size(); ++i) {
    create += (i ? "," : "") + cols[i] + (cols[i] == "udprn" ? " INTEGER" : " TEXT");
    insert += i ? ",?" : "?";
  }
  d.Exec(create + ")");
  // The insert can be prepared only now that the table has been created. It is then reused for
  // every row, which saves parsing the SQL again each time.
  Stmt ins(d.db, (insert + ")").c_str());
  while (r.Next()) {
    for (size_t i = 0; i < cols.size(); ++i) {
      auto v = r.Field(i);
      // Numbers go in as integers so that the UDPRN index can be searched with an integer key. An
      // empty UDPRN takes the other branch and is stored as empty text, not as 0. SQLite counts
      // parameters from 1, hence i + 1.
      if (cols[i] == "udprn" && !v.empty()) {
        sqlite3_bind_int64(ins.s, int(i) + 1, std::atoll(std::string(v).c_str()));
      } else {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on the
        // reader's field staying in place.
        sqlite3_bind_text(ins.s, int(i) + 1, v.data(), int(v.size()), SQLITE_TRANSIENT);
      }
    }
    sqlite3_step(ins.s);
    // A statement must be reset before it can be bound and stepped again. Old bindings survive a
    // reset, but the loop binds every column anew for each row.
    sqlite3_reset(ins.s);
  }
}

void LoadSqlite(const std::string& source, const std::string& dbPath) {
  fs::remove(dbPath);
  Db d;
  sqlite3_open(dbPath.c_str(), &d.db);
  d.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN");
  LoadTable(d, source + "/postcodes.csv", "postcodes");
  LoadTable(d, source + "/addresses.csv", "addresses");
  d.Exec("CREATE UNIQUE INDEX postcodes_pc ON postcodes(pcds)");
  d.Exec("CREATE INDEX addresses_pc ON addresses(postcode)");
  d.Exec("CREATE INDEX addresses_udprn ON addresses(udprn)");
  d.Exec(
      "CREATE VIRTUAL TABLE address_text USING fts5(organisationname, buildingname, subbuildingname, "
      "thoroughfaredescriptor, dependentlocality, posttown, content='addresses', content_rowid='rowid')");
  d.Exec("INSERT INTO address_text(address_text) VALUES('rebuild')");
  d.Exec("COMMIT; VACUUM");
}

// The columns of a table of the attached plain database, declared as there.
std::string ColumnDefs(Db& d, const std::string& table) {
  Stmt info(d.db, ("PRAGMA plain.table_info(" + table + ")").c_str());
  std::string defs;
  while (sqlite3_step(info.s) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(info.s, 1));
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(info.s, 2));
    defs += std::string(defs.empty() ? "" : ",") + (name ? name : "") + " " + (type ? type : "");
  }
  return defs;
}

// The clustered database, from the plain one: the same rows and columns, the
// postcodes keyed by postcode, the addresses by postcode and their order in
// the source (seq, from 1), and an index on UDPRN.
void LoadClustered(const std::string& plainPath, const std::string& dbPath) {
  fs::remove(dbPath);
  Db d;
  sqlite3_open(dbPath.c_str(), &d.db);
  d.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144");
  Stmt attach(d.db, "ATTACH ? AS plain");
  sqlite3_bind_text(attach.s, 1, plainPath.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(attach.s) != SQLITE_DONE) {
    std::fprintf(stderr, "sqlite: cannot attach %s: %s\n", plainPath.c_str(), sqlite3_errmsg(d.db));
    std::exit(1);
  }
  d.Exec("BEGIN");
  d.Exec("CREATE TABLE postcodes(" + ColumnDefs(d, "postcodes") + ", PRIMARY KEY(pcds)) WITHOUT ROWID");
  d.Exec("INSERT INTO postcodes SELECT * FROM plain.postcodes ORDER BY pcds");
  d.Exec("CREATE TABLE addresses(" + ColumnDefs(d, "addresses") +
         ", seq INTEGER NOT NULL, PRIMARY KEY(postcode, seq)) WITHOUT ROWID");
  d.Exec(
      "INSERT INTO addresses SELECT *, row_number() OVER (PARTITION BY postcode ORDER BY rowid) "
      "FROM plain.addresses ORDER BY postcode, rowid");
  d.Exec("CREATE INDEX addresses_udprn ON addresses(udprn)");
  d.Exec("COMMIT");
  d.Exec("DETACH plain");
  d.Exec("VACUUM");
}

// Prepares a fixed-width record for qen: spaces throughout, then a four-character code at the
// front. The record must be at least 4 bytes long, and neither the code nor the fields are ended
// by a zero byte.
void Blank(void* p, size_t n, const char* vli) {
  std::memset(p, ' ', n);
  std::memcpy(p, vli, 4);
}

std::string NoSpaces(const char* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && p[i]; ++i)
    if (p[i] != ' ') s += p[i];
  return s;
}

// Every location record and address of a postcode, as qen returns them; the
// UDPRNs of its addresses are added to udprns.
int QenLookup(const std::string& pc, std::vector<uint32_t>* udprns) {
  PcLocRec r;
  Blank(&r, sizeof r, "1419");
  std::memcpy(r.Postcode, pc.data(), std::min(pc.size(), sizeof r.Postcode));
  // The call for record 1 also returns how many location records there are, so the loop fetches
  // again only from record 2 on. A zero or negative result skips the loop and gives 0 addresses.
  const int n = GetPostcode(&r, 1);
  int addresses = 0;
  for (int rec = 1; rec <= n; ++rec) {
    if (rec > 1 && GetPostcode(&r, rec) < 0) break;
    // The field is three characters with no terminator, so it is copied into a string before atoi
    // reads it. The UDPRN below is handled likewise with 8 characters.
    const int dp = std::atoi(std::string(r.DeliveryPoints, 3).c_str());
    for (int a = 1; a <= dp; ++a) {
      PcAddrRec ar;
      Blank(&ar, sizeof ar, "0662");
      // The request carries only a number, not a postcode: it refers to the location record
      // fetched last. All addresses of one record must therefore be read before the next
      // GetPostcode.
      if (GetAddress(&ar, a) < 0) break;
      ++addresses;
      if (udprns) udprns->push_back(static_cast<uint32_t>(std::atol(std::string(ar.Udprn, 8).c_str())));
    }
  }
  return addresses;
}

// The postcode (without spaces) of the address that carries the UDPRN; empty
// when qen finds none.
std::string QenUdprn(uint32_t u) {
  PcLocRec r;
  PcAddrRec a;
  Blank(&r, sizeof r, "1419");
  Blank(&a, sizeof a, "0662");
  const std::string text = std::to_string(u);
  if (LookupUdprn(&r, &a, text.c_str()) < 0) return {};
  return NoSpaces(r.Postcode, sizeof r.Postcode);
}

// A URI naming a file, for sqlite3_open_v2 with SQLITE_OPEN_URI.
std::string FileUri(const std::string& path) {
  std::string uri = "file:";
  for (char c : fs::absolute(path).string()) {
    if (c == '%' || c == '?' || c == '#') {
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", static_cast<unsigned char>(c));
      uri += b;
    } else {
      uri += c;
    }
  }
  return uri;
}

// The files of the standard data set.
// The standard data set's files, with its optional resume-point file.
const std::vector<std::string> kFiles = {"qenmar.orv",   "qenmari.orv", "qenmaro.orv", "soa.orv",
                                         "qenudprn.orv", "grids1m.orv", "changes.orv", "qenmar.resume"};

enum class Setup { kPlain, kClustered };

// The clustered set-up's settings: the whole file mapped (as far as the
// library allows) and a 64 MB page cache.
constexpr long long kMmapBytes = 1LL << 36;
constexpr int kCacheKb = 65536;

struct SqliteSide {
  Setup setup;
  Db d;
  long long mmapBytes = 0;  // as the library took it
  std::unique_ptr<Stmt> postcode, addresses, udprn, streetTown, org;
  int udprnCol = -1, postcodeCol = -1;
  SqliteSide(const std::string& path, Setup s) : setup(s) {
    int rc;
    if (setup == Setup::kClustered) {
      rc = sqlite3_open_v2((FileUri(path) + "?immutable=1").c_str(), &d.db,
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
      if (rc == SQLITE_OK) {
        d.Exec("PRAGMA mmap_size=" + std::to_string(kMmapBytes));
        d.Exec("PRAGMA cache_size=-" + std::to_string(kCacheKb));
        Stmt m(d.db, "PRAGMA mmap_size");
        if (sqlite3_step(m.s) == SQLITE_ROW) mmapBytes = sqlite3_column_int64(m.s, 0);
      }
    } else {
      rc = sqlite3_open_v2(path.c_str(), &d.db, SQLITE_OPEN_READONLY, nullptr);
    }
    if (rc != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: cannot open %s: %s\n", path.c_str(), d.db ? sqlite3_errmsg(d.db) : "?");
      std::exit(1);
    }
    postcode = std::make_unique<Stmt>(d.db, "SELECT * FROM postcodes WHERE pcds=?");
    addresses = std::make_unique<Stmt>(d.db, setup == Setup::kClustered
                                                 ? "SELECT * FROM addresses WHERE postcode=? ORDER BY seq"
                                                 : "SELECT * FROM addresses WHERE postcode=? ORDER BY rowid");
    udprn = std::make_unique<Stmt>(d.db,
                                   "SELECT a.*, p.* FROM addresses a JOIN postcodes p ON p.pcds=a.postcode "
                                   "WHERE a.udprn=?");
    for (int c = 0; c < sqlite3_column_count(addresses->s); ++c)
      if (std::strcmp(sqlite3_column_name(addresses->s, c), "udprn") == 0) udprnCol = c;
    for (int c = 0; c < sqlite3_column_count(udprn->s) && postcodeCol < 0; ++c)
      if (std::strcmp(sqlite3_column_name(udprn->s, c), "postcode") == 0) postcodeCol = c;
    if (setup == Setup::kPlain) {
      streetTown =
          std::make_unique<Stmt>(d.db,
                                 "SELECT a.* FROM address_text t JOIN addresses a ON a.rowid=t.rowid "
                                 "WHERE address_text MATCH ? LIMIT 1");
      org = std::make_unique<Stmt>(d.db,
                                   "SELECT a.* FROM address_text t JOIN addresses a ON a.rowid=t.rowid "
                                   "WHERE address_text MATCH ? LIMIT 1");
    }
  }
  static int Drain(sqlite3_stmt* s, std::vector<uint32_t>* udprns = nullptr, int udprnCol = -1) {
    int rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < sqlite3_column_count(s); ++c) (void)sqlite3_column_text(s, c);
      if (udprns && udprnCol >= 0)
        udprns->push_back(static_cast<uint32_t>(sqlite3_column_int64(s, udprnCol)));
    }
    sqlite3_reset(s);
    return rows;
  }
  int Lookup(const std::string& pc, std::vector<uint32_t>* udprns) {
    sqlite3_bind_text(postcode->s, 1, pc.c_str(), -1, SQLITE_TRANSIENT);
    Drain(postcode->s);
    sqlite3_bind_text(addresses->s, 1, pc.c_str(), -1, SQLITE_TRANSIENT);
    return Drain(addresses->s, udprns, udprnCol);
  }
  int Udprn(uint32_t u) {
    sqlite3_bind_int64(udprn->s, 1, u);
    return Drain(udprn->s) > 0;
  }
  // The postcode (without spaces) of the address that carries the UDPRN.
  std::string UdprnPostcode(uint32_t u) {
    sqlite3_bind_int64(udprn->s, 1, u);
    std::string pc;
    if (sqlite3_step(udprn->s) == SQLITE_ROW && postcodeCol >= 0) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(udprn->s, postcodeCol));
      if (t) pc = NoSpaces(t, std::strlen(t));
    }
    sqlite3_reset(udprn->s);
    return pc;
  }
  int Match(Stmt& s, const std::string& q) {
    sqlite3_bind_text(s.s, 1, q.c_str(), -1, SQLITE_TRANSIENT);
    return Drain(s.s);
  }
};

// The three sides of every figure.
enum SideId { kQen, kPlain, kClustered, kSides };
constexpr const char* kSideNames[kSides] = {"qen", "SQLite as today", "SQLite clustered"};

struct Row {
  std::string name, unit;
  std::array<double, kSides> v{};
  std::array<bool, kSides> have{true, true, true};
  bool higherIsBetter = true;
  double ratioFloor = 0;  // a value at or below it gives no ratio (bytes of mapped reads)
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Time to the first match of a field search, in seconds; -1 when it found none.
double QenFirstMatch(const std::function<void(PcSearchRec&)>& fill) {
  PcSearchRec s;
  Blank(&s, sizeof s, "0546");
  fill(s);
  const auto t = Clock::now();
  // The clock already runs here, so setting up the search counts towards the time to the first
  // match.
  const int sectors = InitiateSearch(&s, 0);
  if (sectors <= 0) return -1;
  // A positive result is a match, a negative one ends the search and 0 means try again. The bound
  // stops a search that keeps returning 0.
  for (int i = 0; i < 1000000; ++i) {
    PcLocRec r;
    Blank(&r, sizeof r, "1419");
    const int m = GetMatch(&r, 0);
    if (m > 0) return Seconds(t);
    if (m < 0) return -1;
  }
  return -1;
}

// Copies at most width bytes and leaves the rest of the field as it was, so the record must have
// been blanked beforehand for shorter text to be padded with spaces.
void Put(char* field, size_t width, const std::string& text) {
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

std::string FtsQuote(const std::string& column, const std::string& text, bool prefix) {
  std::string q = column + ":(";
  size_t start = 0;
  bool any = false;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string w;
    for (char c : text.substr(start, end - start))
      if (std::isalnum(static_cast<unsigned char>(c))) w += c;
    if (!w.empty()) {
      q += std::string(any ? " " : "") + "\"" + w + "\"";
      any = true;
    }
    start = end + 1;
  }
  if (prefix) q += "*";
  return q + ")";
}

std::string Fmt(bool have, double v) {
  char b[32];
  if (!have) return "n/a";
  std::snprintf(b, sizeof b, v >= 100 ? "%.0f" : "%.3f", v);
  return b;
}

std::string Ratio(const Row& r, int side) {
  if (!r.have[kQen] || !r.have[side] || r.v[side] <= r.ratioFloor || r.v[kQen] <= r.ratioFloor) return "n/a";
  const double x = r.higherIsBetter ? r.v[kQen] / r.v[side] : r.v[side] / r.v[kQen];
  char b[32];
  std::snprintf(b, sizeof b, "%.2fx %s", x, x >= 1 ? "better" : "worse");
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  std::string source, data, dbPath, clusteredPath, workDir;
  bool fresh = false;
  uint64_t postcodes = 20000, seed = 1, lookups = 20000, searches = 200, rounds = 5, coldLookups = 10000,
           coldRounds = 1;
  bool check = false, json = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    auto number = [&]() -> uint64_t {
      const std::string v = next();
      char* end = nullptr;
      const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
      if (v.empty() || *end) {
        std::fprintf(stderr, "qen_compare: %s needs a number\n", a.c_str());
        std::exit(2);
      }
      return n;
    };
    if (a == "--source") source = next();
    else if (a == "--data") data = next();
    else if (a == "--db") dbPath = next();
    else if (a == "--clustered-db") clusteredPath = next();
    else if (a == "--work") workDir = next();
    else if (a == "--fresh") fresh = true;
    else if (a == "--postcodes") postcodes = number();
    else if (a == "--seed") seed = number();
    else if (a == "--lookups") lookups = number();
    else if (a == "--searches") searches = number();
    else if (a == "--rounds") rounds = std::max<uint64_t>(1, number());
    else if (a == "--cold-lookups") coldLookups = number();
    else if (a == "--cold-rounds") coldRounds = std::max<uint64_t>(1, number());
    else if (a == "--check") check = true;
    else if (a == "--json") json = true;
    else {
      std::fprintf(stderr,
                   "usage: qen_compare [--source DIR] [--data DIR] [--db FILE] [--clustered-db FILE] "
                   "[--postcodes N] [--seed N] [--lookups N] [--searches N] [--rounds N] [--cold-lookups N] "
                   "[--cold-rounds N] [--work DIR] [--fresh] [--check] [--json]\n");
      return 2;
    }
  }
  if (lookups == 0) lookups = 1;
  coldLookups = std::min(coldLookups, lookups);
  const fs::path work = workDir.empty()
                            ? fs::temp_directory_path() /
                                  ("qen-compare-" + std::to_string(postcodes) + "-" + std::to_string(seed))
                            : fs::path(workDir);
  if (fresh) fs::remove_all(work);
  fs::create_directories(work);
  if (source.empty()) {
    source = (work / "source").string();
    if (!fs::exists(fs::path(source) / "addresses.csv")) {
      std::fprintf(stderr, "generating %llu postcodes into %s\n", (unsigned long long)postcodes,
                   source.c_str());
      qen::build::SyntheticOptions o;
      o.seed = seed;
      o.postcodes = postcodes;
      qen::build::WriteSyntheticSource(source, o);
    }
  }
  double buildSeconds = 0;
  if (data.empty()) {
    data = (work / "data").string();
    if (!fs::exists(fs::path(data) / "qenmar.orv")) {
      std::fprintf(stderr, "building %s\n", data.c_str());
      const auto t = Clock::now();
      qen::build::BuildDataFolder({source, data, {}});
      buildSeconds = Seconds(t);
    }
  }
  if (dbPath.empty()) dbPath = (work / "qen.sqlite").string();
  if (clusteredPath.empty()) clusteredPath = (work / "qen-clustered.sqlite").string();
  double loadSeconds = 0, clusteredSeconds = 0;
  if (!fs::exists(dbPath)) {
    std::fprintf(stderr, "loading %s\n", dbPath.c_str());
    const auto t = Clock::now();
    LoadSqlite(source, dbPath);
    loadSeconds = Seconds(t);
  }
  if (!fs::exists(clusteredPath)) {
    std::fprintf(stderr, "loading %s from %s\n", clusteredPath.c_str(), dbPath.c_str());
    const auto t = Clock::now();
    LoadClustered(dbPath, clusteredPath);
    clusteredSeconds = Seconds(t);
  }

  // The postcodes to look up: a fixed random choice, and the same sorted.
  std::vector<std::string> all;
  {
    qen::build::CsvReader r(source + "/postcodes.csv");
    const size_t c = r.RequireColumn("pcds");
    while (r.Next()) all.emplace_back(r.Field(c));
  }
  std::vector<uint32_t> allUdprns;
  std::vector<std::pair<std::string, std::string>> streetTowns;
  std::vector<std::string> orgs;
  {
    qen::build::CsvReader r(source + "/addresses.csv");
    const size_t u = r.RequireColumn("UDPRN"), s = r.RequireColumn("Thoroughfare & Descriptor"),
                 t = r.RequireColumn("Post Town"), o = r.RequireColumn("Organisation Name");
    std::mt19937_64 pick(seed);
    while (r.Next()) {
      allUdprns.push_back(static_cast<uint32_t>(std::atol(std::string(r.Field(u)).c_str())));
      if (!r.Field(s).empty() && pick() % 97 == 0) streetTowns.emplace_back(r.Field(s), r.Field(t));
      if (!r.Field(o).empty() && pick() % 7 == 0) orgs.emplace_back(r.Field(o));
    }
  }
  if (all.empty() || allUdprns.empty()) {
    std::fprintf(stderr, "qen_compare: the source %s holds no postcodes or addresses\n", source.c_str());
    return 1;
  }
  std::mt19937_64 rng(seed * 7919);
  std::vector<std::string> randomPcs, sortedPcs;
  for (uint64_t i = 0; i < lookups; ++i) randomPcs.push_back(all[rng() % all.size()]);
  sortedPcs = randomPcs;
  std::sort(sortedPcs.begin(), sortedPcs.end());
  std::vector<uint32_t> udprns;
  for (uint64_t i = 0; i < lookups; ++i) udprns.push_back(allUdprns[rng() % allUdprns.size()]);
  std::shuffle(streetTowns.begin(), streetTowns.end(), rng);
  std::shuffle(orgs.begin(), orgs.end(), rng);
  if (streetTowns.size() > searches) streetTowns.resize(searches);
  if (orgs.size() > searches) orgs.resize(searches);

  // The files each side reads (qen: its standard data set; the cold runs
  // drop every file of the data folder).
  std::vector<fs::path> qenFiles;
  for (const auto& n : kFiles)
    if (fs::exists(fs::path(data) / n)) qenFiles.push_back(fs::path(data) / n);
  const std::array<std::vector<fs::path>, kSides> sideFiles = {qenFiles, std::vector<fs::path>{dbPath},
                                                               std::vector<fs::path>{clusteredPath}};

  for (const auto& files : sideFiles) ReadThrough(files);

  // Resident memory after opening (and, for SQLite, one lookup, which reads
  // the schema).
  std::array<double, kSides> rssMb{};
  auto openQen = [&]() {
    SetDataPath(data.c_str());
    const int started = Startup();
    if (started < 0) {
      std::fprintf(stderr, "qen could not open %s (%d)\n", data.c_str(), started);
      std::exit(1);
    }
  };
  long rss = RssKb();
  openQen();
  rssMb[kQen] = (RssKb() - rss) / 1024.0;
  rss = RssKb();
  auto plain = std::make_unique<SqliteSide>(dbPath, Setup::kPlain);
  plain->Lookup(all[0], nullptr);
  rssMb[kPlain] = (RssKb() - rss) / 1024.0;
  rss = RssKb();
  auto clustered = std::make_unique<SqliteSide>(clusteredPath, Setup::kClustered);
  clustered->Lookup(all[0], nullptr);
  rssMb[kClustered] = (RssKb() - rss) / 1024.0;
  const long long mmapBytes = clustered->mmapBytes;

  // The sides' answers, compared (this pass also fills the page cache).
  int mismatches = 0;
  {
    size_t differ = 0, qenAddresses = 0;
    std::vector<uint32_t> q, p, c;
    for (const auto& pc : randomPcs) {
      q.clear();
      p.clear();
      c.clear();
      qenAddresses += QenLookup(pc, &q);
      plain->Lookup(pc, &p);
      clustered->Lookup(pc, &c);
      if (q != p || q != c) {
        if (differ++ < 5)
          std::fprintf(stderr, "postcode %s: qen, plain and clustered answers differ\n", pc.c_str());
      }
    }
    if (differ) ++mismatches;
    size_t udprnDiffer = 0, qenFound = 0;
    for (uint32_t u : udprns) {
      const std::string q1 = QenUdprn(u), p1 = plain->UdprnPostcode(u), c1 = clustered->UdprnPostcode(u);
      qenFound += !q1.empty();
      if (q1 != p1 || q1 != c1) {
        if (udprnDiffer++ < 5)
          std::fprintf(stderr, "UDPRN %u: qen '%s', plain '%s', clustered '%s'\n", u, q1.c_str(), p1.c_str(),
                       c1.c_str());
      }
    }
    if (udprnDiffer) ++mismatches;
    std::fprintf(
        stderr,
        "answers compared: %zu postcode lookups (%zu addresses), %zu differ; %zu UDPRN lookups (%zu found), "
        "%zu differ\n",
        randomPcs.size(), qenAddresses, differ, udprns.size(), qenFound, udprnDiffer);
  }
  std::array<double, kSides> cachedShare{};
  for (int s = 0; s < kSides; ++s) cachedShare[s] = CachedShare(sideFiles[s]);
  std::fprintf(stderr, "page cache before the timed rounds: qen %.0f%%, plain %.0f%%, clustered %.0f%%\n",
               100 * cachedShare[kQen], 100 * cachedShare[kPlain], 100 * cachedShare[kClustered]);

  // The timed rounds. Each lookup workload records, per side and round, the
  // rate and the bytes read per lookup.
  struct Samples {
    std::array<std::vector<double>, kSides> rate, rchar, readBytes;
  };
  std::map<std::string, Samples> lookupSamples;
  std::vector<std::string> lookupOrder;
  std::map<std::string, std::array<std::vector<double>, kSides>> searchSamples;
  std::vector<std::string> searchOrder;
  std::map<std::string, std::array<int, kSides>> searchFound;

  auto timeLookups = [&](const std::string& name, size_t n, int first,
                         const std::array<std::function<void(size_t)>, kSides>& one) {
    if (!lookupSamples.count(name)) lookupOrder.push_back(name);
    Samples& s = lookupSamples[name];
    for (int k = 0; k < kSides; ++k) {
      const int side = (first + k) % kSides;
      const Io io0 = Io::Now();
      const auto t = Clock::now();
      for (size_t i = 0; i < n; ++i) one[side](i);
      const double secs = Seconds(t);
      const Io io = Io::Now() - io0;
      s.rate[side].push_back(n / secs);
      s.rchar[side].push_back(double(io.rchar) / n);
      s.readBytes[side].push_back(double(io.readBytes) / n);
    }
  };
  auto timeSearches = [&](const std::string& name, size_t n, const std::function<double(size_t)>& qen,
                          const std::function<double(size_t)>& lite) {
    if (!searchSamples.count(name)) searchOrder.push_back(name);
    double qt = 0, st = 0;
    int qn = 0, sn = 0;
    for (size_t i = 0; i < n; ++i) {
      const double q = qen(i);
      if (q >= 0) {
        qt += q;
        ++qn;
      }
      const double s = lite(i);
      if (s >= 0) {
        st += s;
        ++sn;
      }
    }
    if (qn) searchSamples[name][kQen].push_back(1000 * qt / qn);
    if (sn) searchSamples[name][kPlain].push_back(1000 * st / sn);
    searchFound[name] = {qn, sn, 0};
  };

  for (uint64_t round = 0; round < rounds; ++round) {
    const int first = static_cast<int>(round % kSides);
    for (const auto* pcs : {&randomPcs, &sortedPcs}) {
      const auto& v = *pcs;
      timeLookups(
          pcs == &randomPcs ? "postcode lookups, random order" : "postcode lookups, sorted", v.size(), first,
          {[&](size_t i) { QenLookup(v[i], nullptr); }, [&](size_t i) { plain->Lookup(v[i], nullptr); },
           [&](size_t i) { clustered->Lookup(v[i], nullptr); }});
    }
    timeLookups("UDPRN lookups", udprns.size(), first,
                {[&](size_t i) { QenUdprn(udprns[i]); }, [&](size_t i) { plain->Udprn(udprns[i]); },
                 [&](size_t i) { clustered->Udprn(udprns[i]); }});
    timeSearches(
        "street + town search", streetTowns.size(),
        [&](size_t i) {
          return QenFirstMatch([&](PcSearchRec& s) {
            Put(s.Street, sizeof s.Street, streetTowns[i].first);
            Put(s.Town, sizeof s.Town, streetTowns[i].second);
          });
        },
        [&](size_t i) {
          const auto t = Clock::now();
          const int n = plain->Match(
              *plain->streetTown, FtsQuote("thoroughfaredescriptor", streetTowns[i].first, false) + " AND " +
                                      FtsQuote("posttown", streetTowns[i].second, false));
          return n > 0 ? Seconds(t) : -1.0;
        });
    timeSearches(
        "organisation prefix search", orgs.size(),
        [&](size_t i) {
          const std::string prefix = orgs[i].substr(0, std::min<size_t>(orgs[i].size(), 5));
          return QenFirstMatch([&](PcSearchRec& s) { Put(s.Org, sizeof s.Org, prefix); });
        },
        [&](size_t i) {
          const std::string prefix = orgs[i].substr(0, std::min<size_t>(orgs[i].size(), 5));
          const auto t = Clock::now();
          const int n = plain->Match(*plain->org, FtsQuote("organisationname", prefix, true));
          return n > 0 ? Seconds(t) : -1.0;
        });
  }

  std::vector<Row> rows;
  for (const auto& name : lookupOrder) {
    const Samples& s = lookupSamples[name];
    Row rate{name, "lookups/s"}, rc{name + ": bytes through read calls per lookup", "bytes"},
        rb{name + ": bytes fetched from storage per lookup", "bytes"};
    rc.higherIsBetter = rb.higherIsBetter = false;
    rc.ratioFloor = rb.ratioFloor = 1;
    for (int k = 0; k < kSides; ++k) {
      rate.v[k] = Median(s.rate[k]);
      rc.v[k] = Median(s.rchar[k]);
      rb.v[k] = Median(s.readBytes[k]);
    }
    rows.push_back(rate);
    rows.push_back(rc);
    if (name != "UDPRN lookups") rows.push_back(rb);
  }
  for (const auto& name : searchOrder) {
    Row r{name, "ms to first match"};
    r.higherIsBetter = false;
    const auto& s = searchSamples[name];
    r.v[kQen] = Median(s[kQen]);
    r.v[kPlain] = Median(s[kPlain]);
    r.have = {!s[kQen].empty(), !s[kPlain].empty(), false};
    const auto& found = searchFound[name];
    if (found[kQen] < found[kPlain])
      std::fprintf(stderr, "%s: qen found a match for %d, SQLite for %d\n", name.c_str(), found[kQen],
                   found[kPlain]);
    rows.push_back(r);
  }

  // The physical limit: reading and expanding one sector's blocks alone.
  {
    qen::EngineDataset* dst = nullptr;
    int32_t zero = 0;
    double perSector = 0;
    if (qen::defaultEngine().preamble(zero, dst, false) && dst && dst->fdCurrent) {
      const auto& sirs = dst->fdCurrent->sirs;
      const int blocks = (dst->fdCurrent->ih.buildflag & 1) ? 5 : 4;
      qen::buffer b;
      const auto t = Clock::now();
      size_t n = 0;
      for (size_t i = 0; i < sirs.size() && n < 4000; ++i, ++n) {
        if (!qen::fileSeek(0, sirs[i].Loc, qen::kSeekStart, 0, *dst)) break;
        for (int k = 0; k < blocks; ++k) {
          uint32_t size = 0;
          if (!qen::getDataBuffNoSizeCheck(size, b, *dst)) break;
        }
      }
      perSector = n ? Seconds(t) / n : 0;
    }
    Row r{"read + expand one sector's blocks", "sectors/s"};
    r.v[kQen] = perSector > 0 ? 1 / perSector : 0;
    r.have = {perSector > 0, false, false};
    rows.push_back(r);
  }

  // Cold: each side alone, its files dropped from the page cache first.
  if (coldLookups > 0) {
    CloseDown();
    plain.reset();
    clustered.reset();
    std::array<std::vector<double>, kSides> coldSecs, coldRchar, coldRead, cachedAfter;
    for (uint64_t round = 0; round < coldRounds; ++round) {
      for (int side = 0; side < kSides; ++side) {
        for (const auto& f : FilesIn(data)) Evict(f);
        Evict(dbPath);
        Evict(clusteredPath);
        cachedAfter[side].push_back(CachedShare(sideFiles[side]));
        const Io io0 = Io::Now();
        const auto t = Clock::now();
        if (side == kQen) {
          openQen();
          for (uint64_t i = 0; i < coldLookups; ++i) QenLookup(randomPcs[i], nullptr);
          CloseDown();
        } else {
          SqliteSide s(side == kPlain ? dbPath : clusteredPath,
                       side == kPlain ? Setup::kPlain : Setup::kClustered);
          for (uint64_t i = 0; i < coldLookups; ++i) s.Lookup(randomPcs[i], nullptr);
        }
        const double secs = Seconds(t);
        const Io io = Io::Now() - io0;
        coldSecs[side].push_back(secs);
        coldRchar[side].push_back(io.rchar / 1e6);
        coldRead[side].push_back(io.readBytes / 1e6);
      }
    }
    const std::string first = "first " + std::to_string(coldLookups) + " random lookups, cold page cache";
    Row secs{first, "s"}, read{first + ": fetched from storage", "MB"},
        through{first + ": through read calls", "MB"};
    secs.higherIsBetter = read.higherIsBetter = through.higherIsBetter = false;
    read.ratioFloor = through.ratioFloor = 0.01;
    for (int k = 0; k < kSides; ++k) {
      secs.v[k] = Median(coldSecs[k]);
      read.v[k] = Median(coldRead[k]);
      through.v[k] = Median(coldRchar[k]);
    }
    rows.push_back(secs);
    rows.push_back(read);
    rows.push_back(through);
    std::fprintf(stderr, "page cache after dropping the files: qen %.1f%%, plain %.1f%%, clustered %.1f%%\n",
                 100 * Median(cachedAfter[kQen]), 100 * Median(cachedAfter[kPlain]),
                 100 * Median(cachedAfter[kClustered]));
  }

  {
    Row size{"size on disk", "MB"};
    size.higherIsBetter = false;
    size.v = {FolderBytes(data, kFiles) / 1e6, fs::file_size(dbPath) / 1e6,
              fs::file_size(clusteredPath) / 1e6};
    rows.push_back(size);
    Row mem{"resident memory after opening", "MB"};
    mem.higherIsBetter = false;
    mem.v = rssMb;
    rows.push_back(mem);
  }

  if (json) {
    std::printf(
        "{\"postcodes\":%zu,\"lookups\":%llu,\"rounds\":%llu,\"coldLookups\":%llu,\"buildSeconds\":%.2f,"
        "\"sqliteLoadSeconds\":%.2f,\"sqliteClusteredLoadSeconds\":%.2f,\"sqliteMmapBytes\":%lld,"
        "\"sqliteCacheKb\":%d,\"rows\":[",
        all.size(), (unsigned long long)lookups, (unsigned long long)rounds, (unsigned long long)coldLookups,
        buildSeconds, loadSeconds, clusteredSeconds, mmapBytes, kCacheKb);
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row& r = rows[i];
      std::printf("%s{\"name\":\"%s\",\"unit\":\"%s\",\"qen\":%.4f,\"sqlite\":%.4f,\"sqliteClustered\":%.4f}",
                  i ? "," : "", r.name.c_str(), r.unit.c_str(), r.have[kQen] ? r.v[kQen] : -1,
                  r.have[kPlain] ? r.v[kPlain] : -1, r.have[kClustered] ? r.v[kClustered] : -1);
    }
    std::printf("],\"mismatches\":%d}\n", mismatches);
  } else {
    std::printf("%zu postcodes, %llu lookups, median of %llu interleaved rounds%s\n", all.size(),
                (unsigned long long)lookups, (unsigned long long)rounds,
                buildSeconds > 0 ? (" (qen build " + std::to_string(buildSeconds) + " s)").c_str() : "");
    if (loadSeconds > 0 || clusteredSeconds > 0)
      std::printf("SQLite loaded in %.1f s (as today), clustered from it in %.1f s\n", loadSeconds,
                  clusteredSeconds);
    std::printf(
        "clustered SQLite: immutable=1, SQLITE_OPEN_NOMUTEX, mmap_size %lld bytes (as taken), "
        "cache_size %d KB\n\n",
        mmapBytes, kCacheKb);
    std::printf(
        "| workload | unit | %s | %s | %s | qen/today | qen/clustered "
        "|\n|---|---|---:|---:|---:|---:|---:|\n",
        kSideNames[kQen], kSideNames[kPlain], kSideNames[kClustered]);
    for (const auto& r : rows)
      std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", r.name.c_str(), r.unit.c_str(),
                  Fmt(r.have[kQen], r.v[kQen]).c_str(), Fmt(r.have[kPlain], r.v[kPlain]).c_str(),
                  Fmt(r.have[kClustered], r.v[kClustered]).c_str(), Ratio(r, kPlain).c_str(),
                  Ratio(r, kClustered).c_str());
  }
  if (check && mismatches) {
    std::fprintf(stderr, "%d workloads gave different answers\n", mismatches);
    return 1;
  }
  return 0;
}
