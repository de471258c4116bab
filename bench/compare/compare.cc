// qen_compare: the same workloads on qen and on an SQLite database loaded from
// the same source, with each figure and the qen/SQLite ratio from one run.
//
//   qen_compare [--source DIR] [--data DIR] [--db FILE] [--postcodes N]
//               [--seed N] [--lookups N] [--searches N] [--work DIR] [--fresh]
//               [--check] [--json]
//
// Without --source a synthetic source of --postcodes postcodes (default
// 20,000) is generated into the work folder (--work, by default one under the
// temporary folder named after the size and seed; --fresh empties it first);
// without --data it is built there, and without --db SQLite is loaded there.
// --check makes a difference between the two sides' answers fail the run.
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "api/default_engine.h"
#include "databuild/csv_reader.h"
#include "databuild/data_build.h"
#include "databuild/source.h"
#include "databuild/synthetic.h"
#include "qen/qen.h"
#include "runtime/block.h"
#include "runtime/dataset.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/index_file.h"
#include "runtime/preamble.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

long RssKb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
  std::fclose(f);
  return kb;
}

uint64_t FolderBytes(const fs::path& p, const std::vector<std::string>& names) {
  uint64_t total = 0;
  for (const auto& n : names) {
    std::error_code ec;
    auto s = fs::file_size(p / n, ec);
    if (!ec) total += s;
  }
  return total;
}

struct Db {
  sqlite3* db = nullptr;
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
  ~Stmt() { sqlite3_finalize(s); }
};

// Loads a CSV file into a table of text columns named after its header.
void LoadTable(Db& d, const std::string& path, const std::string& table) {
  qen::build::CsvReader r(path);
  std::vector<std::string> cols;
  {
    // Re-read the header names through a second reader of the first line.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    char line[8192];
    if (!f || !std::fgets(line, sizeof line, f)) std::exit(1);
    std::fclose(f);
    std::string h = line;
    while (!h.empty() && (h.back() == '\n' || h.back() == '\r')) h.pop_back();
    size_t start = 0;
    for (;;) {
      size_t comma = h.find(',', start);
      std::string name = h.substr(start, comma - start);
      cols.push_back(qen::build::CsvColumnKey(name));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  std::string create = "CREATE TABLE " + table + "(", insert = "INSERT INTO " + table + " VALUES(";
  for (size_t i = 0; i < cols.size(); ++i) {
    create += (i ? "," : "") + cols[i] + (cols[i] == "udprn" ? " INTEGER" : " TEXT");
    insert += i ? ",?" : "?";
  }
  d.Exec(create + ")");
  Stmt ins(d.db, (insert + ")").c_str());
  while (r.Next()) {
    for (size_t i = 0; i < cols.size(); ++i) {
      auto v = r.Field(i);
      if (cols[i] == "udprn" && !v.empty()) {
        sqlite3_bind_int64(ins.s, int(i) + 1, std::atoll(std::string(v).c_str()));
      } else {
        sqlite3_bind_text(ins.s, int(i) + 1, v.data(), int(v.size()), SQLITE_TRANSIENT);
      }
    }
    sqlite3_step(ins.s);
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
  d.Exec("CREATE VIRTUAL TABLE address_text USING fts5(organisationname, buildingname, subbuildingname, "
         "thoroughfaredescriptor, dependentlocality, posttown, content='addresses', content_rowid='rowid')");
  d.Exec("INSERT INTO address_text(address_text) VALUES('rebuild')");
  d.Exec("COMMIT; VACUUM");
}

void Blank(void* p, size_t n, const char* vli) {
  std::memset(p, ' ', n);
  std::memcpy(p, vli, 4);
}

// Every location record and address of a postcode, as qen returns them; the
// UDPRNs of its addresses are added to udprns.
int QenLookup(const std::string& pc, std::vector<uint32_t>* udprns) {
  PcLocRec r;
  Blank(&r, sizeof r, "1419");
  std::memcpy(r.Postcode, pc.data(), std::min(pc.size(), sizeof r.Postcode));
  const int n = GetPostcode(&r, 1);
  int addresses = 0;
  for (int rec = 1; rec <= n; ++rec) {
    if (rec > 1 && GetPostcode(&r, rec) < 0) break;
    const int dp = std::atoi(std::string(r.DeliveryPoints, 3).c_str());
    for (int a = 1; a <= dp; ++a) {
      PcAddrRec ar;
      Blank(&ar, sizeof ar, "0662");
      if (GetAddress(&ar, a) < 0) break;
      ++addresses;
      if (udprns) udprns->push_back(static_cast<uint32_t>(std::atol(std::string(ar.Udprn, 8).c_str())));
    }
  }
  return addresses;
}

struct SqliteSide {
  Db d;
  std::unique_ptr<Stmt> postcode, addresses, udprn, streetTown, org;
  explicit SqliteSide(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &d.db, SQLITE_OPEN_READONLY, nullptr);
    postcode = std::make_unique<Stmt>(d.db, "SELECT * FROM postcodes WHERE pcds=?");
    addresses = std::make_unique<Stmt>(d.db, "SELECT * FROM addresses WHERE postcode=? ORDER BY rowid");
    udprn = std::make_unique<Stmt>(d.db, "SELECT a.*, p.* FROM addresses a JOIN postcodes p ON p.pcds=a.postcode "
                                         "WHERE a.udprn=?");
    streetTown = std::make_unique<Stmt>(d.db, "SELECT a.* FROM address_text t JOIN addresses a ON a.rowid=t.rowid "
                                              "WHERE address_text MATCH ? LIMIT 1");
    org = std::make_unique<Stmt>(d.db, "SELECT a.* FROM address_text t JOIN addresses a ON a.rowid=t.rowid "
                                       "WHERE address_text MATCH ? LIMIT 1");
  }
  static int Drain(sqlite3_stmt* s, std::vector<uint32_t>* udprns = nullptr, int udprnCol = -1) {
    int rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < sqlite3_column_count(s); ++c) (void)sqlite3_column_text(s, c);
      if (udprns && udprnCol >= 0) udprns->push_back(static_cast<uint32_t>(sqlite3_column_int64(s, udprnCol)));
    }
    sqlite3_reset(s);
    return rows;
  }
  int Lookup(const std::string& pc, std::vector<uint32_t>* udprns) {
    sqlite3_bind_text(postcode->s, 1, pc.c_str(), -1, SQLITE_TRANSIENT);
    Drain(postcode->s);
    sqlite3_bind_text(addresses->s, 1, pc.c_str(), -1, SQLITE_TRANSIENT);
    int udprnCol = -1;
    for (int c = 0; c < sqlite3_column_count(addresses->s); ++c)
      if (std::strcmp(sqlite3_column_name(addresses->s, c), "udprn") == 0) udprnCol = c;
    return Drain(addresses->s, udprns, udprnCol);
  }
  int Match(Stmt& s, const std::string& q) {
    sqlite3_bind_text(s.s, 1, q.c_str(), -1, SQLITE_TRANSIENT);
    return Drain(s.s);
  }
};

struct Row {
  std::string name, unit;
  double qen = 0, sqlite = 0;
  bool higherIsBetter = true;
  bool haveQen = true, haveSqlite = true;
};

// Time to the first match of a field search, in seconds; -1 when it found none.
double QenFirstMatch(const std::function<void(PcSearchRec&)>& fill) {
  PcSearchRec s;
  Blank(&s, sizeof s, "0546");
  fill(s);
  const auto t = Clock::now();
  const int sectors = InitiateSearch(&s, 0);
  if (sectors <= 0) return -1;
  for (int i = 0; i < 1000000; ++i) {
    PcLocRec r;
    Blank(&r, sizeof r, "1419");
    const int m = GetMatch(&r, 0);
    if (m > 0) return Seconds(t);
    if (m < 0) return -1;
  }
  return -1;
}

void Put(char* field, size_t width, const std::string& text) {
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

}  // namespace

int main(int argc, char** argv) {
  std::string source, data, dbPath, workDir;
  bool fresh = false;
  uint64_t postcodes = 20000, seed = 1, lookups = 20000, searches = 200;
  bool check = false, json = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--source") source = next();
    else if (a == "--data") data = next();
    else if (a == "--db") dbPath = next();
    else if (a == "--work") workDir = next();
    else if (a == "--fresh") fresh = true;
    else if (a == "--postcodes") postcodes = std::stoull(next());
    else if (a == "--seed") seed = std::stoull(next());
    else if (a == "--lookups") lookups = std::stoull(next());
    else if (a == "--searches") searches = std::stoull(next());
    else if (a == "--check") check = true;
    else if (a == "--json") json = true;
    else {
      std::fprintf(stderr, "usage: qen_compare [--source DIR] [--data DIR] [--db FILE] [--postcodes N] [--seed N] "
                           "[--lookups N] [--searches N] [--work DIR] [--fresh] [--check] [--json]\n");
      return 2;
    }
  }
  const fs::path work = workDir.empty() ? fs::temp_directory_path() /
                                              ("qen-compare-" + std::to_string(postcodes) + "-" + std::to_string(seed))
                                        : fs::path(workDir);
  if (fresh) fs::remove_all(work);
  fs::create_directories(work);
  if (source.empty()) {
    source = (work / "source").string();
    if (!fs::exists(fs::path(source) / "addresses.csv")) {
      std::fprintf(stderr, "generating %llu postcodes into %s\n", (unsigned long long)postcodes, source.c_str());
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
  double loadSeconds = 0;
  if (!fs::exists(dbPath)) {
    std::fprintf(stderr, "loading %s\n", dbPath.c_str());
    const auto t = Clock::now();
    LoadSqlite(source, dbPath);
    loadSeconds = Seconds(t);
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

  std::vector<Row> rows;
  int mismatches = 0;

  // Resident memory after opening.
  const long rss0 = RssKb();
  SetDataPath(data.c_str());
  const int started = Startup();
  const long rssQen = RssKb() - rss0;
  SqliteSide sql(dbPath);
  sql.Lookup(all[0], nullptr);
  const long rssSql = RssKb() - rss0 - rssQen;
  if (started < 0) {
    std::fprintf(stderr, "qen could not open %s (%d)\n", data.c_str(), started);
    return 1;
  }

  auto lookupRow = [&](const char* name, const std::vector<std::string>& pcs) {
    std::vector<uint32_t> qu, su;
    auto t = Clock::now();
    uint64_t qa = 0, sa = 0;
    for (const auto& pc : pcs) qa += QenLookup(pc, check ? &qu : nullptr);
    const double qs = Seconds(t);
    t = Clock::now();
    for (const auto& pc : pcs) sa += sql.Lookup(pc, check ? &su : nullptr);
    const double ss = Seconds(t);
    if (qa != sa || qu != su) {
      ++mismatches;
      std::fprintf(stderr, "%s: qen found %llu addresses, SQLite %llu%s\n", name, (unsigned long long)qa,
                   (unsigned long long)sa, qu != su ? " (UDPRNs differ)" : "");
    }
    rows.push_back({name, "lookups/s", pcs.size() / qs, pcs.size() / ss});
  };
  lookupRow("postcode lookups, random order", randomPcs);
  lookupRow("postcode lookups, sorted", sortedPcs);

  {  // UDPRN lookups
    auto t = Clock::now();
    int qFound = 0, sFound = 0;
    for (uint32_t u : udprns) {
      PcLocRec r;
      PcAddrRec a;
      Blank(&r, sizeof r, "1419");
      Blank(&a, sizeof a, "0662");
      const std::string text = std::to_string(u);
      if (LookupUdprn(&r, &a, text.c_str()) >= 0) ++qFound;
    }
    const double qs = Seconds(t);
    t = Clock::now();
    for (uint32_t u : udprns) {
      sqlite3_bind_int64(sql.udprn->s, 1, u);
      sFound += SqliteSide::Drain(sql.udprn->s) > 0;
    }
    const double ss = Seconds(t);
    Row row{"UDPRN lookups", "lookups/s", udprns.size() / qs, udprns.size() / ss};
    row.haveQen = qFound > 0;
    if (qFound != sFound) {
      if (qFound > 0) ++mismatches;
      std::fprintf(stderr, "UDPRN lookups: qen found %d, SQLite %d\n", qFound, sFound);
    }
    rows.push_back(row);
  }

  auto searchRow = [&](const char* name, size_t n, const std::function<double(size_t)>& qen,
                       const std::function<double(size_t)>& lite) {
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
    Row row{name, "ms to first match", qn ? 1000 * qt / qn : 0, sn ? 1000 * st / sn : 0, false};
    row.haveQen = qn > 0;
    row.haveSqlite = sn > 0;
    if (qn < sn) std::fprintf(stderr, "%s: qen found a match for %d of %zu, SQLite for %d\n", name, qn, n, sn);
    rows.push_back(row);
  };
  auto ftsQuote = [](const std::string& column, const std::string& text, bool prefix) {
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
  };
  searchRow("street + town search", streetTowns.size(),
            [&](size_t i) {
              return QenFirstMatch([&](PcSearchRec& s) {
                Put(s.Street, sizeof s.Street, streetTowns[i].first);
                Put(s.Town, sizeof s.Town, streetTowns[i].second);
              });
            },
            [&](size_t i) {
              const auto t = Clock::now();
              const int n = sql.Match(*sql.streetTown, ftsQuote("thoroughfaredescriptor", streetTowns[i].first, false) +
                                                           " AND " + ftsQuote("posttown", streetTowns[i].second, false));
              return n > 0 ? Seconds(t) : -1.0;
            });
  searchRow("organisation prefix search", orgs.size(),
            [&](size_t i) {
              const std::string prefix = orgs[i].substr(0, std::min<size_t>(orgs[i].size(), 5));
              return QenFirstMatch([&](PcSearchRec& s) { Put(s.Org, sizeof s.Org, prefix); });
            },
            [&](size_t i) {
              const std::string prefix = orgs[i].substr(0, std::min<size_t>(orgs[i].size(), 5));
              const auto t = Clock::now();
              const int n = sql.Match(*sql.org, ftsQuote("organisationname", prefix, true));
              return n > 0 ? Seconds(t) : -1.0;
            });

  // The physical limit: reading and expanding one sector's blocks alone.
  {
    qen::dsThread* dst = nullptr;
    int32_t zero = 0;
    double perSector = 0;
    if (qen::entryPointInit(qen::defaultEngine().memory(), zero, false, dst) == 0 && dst && dst->fdCurrent) {
      const auto& sirs = dst->fdCurrent->sirs;
      const int blocks = (dst->fdCurrent->ih.buildflag & 1) ? 5 : 4;
      qen::buffer b;
      const auto t = Clock::now();
      size_t n = 0;
      for (size_t i = 0; i < sirs.size() && n < 4000; ++i, ++n) {
        qen::fileSeek(0, sirs[i].Loc, qen::kSeekStart, 0, *dst);
        for (int k = 0; k < blocks; ++k) {
          uint32_t size = 0;
          qen::getDataBuffNoSizeCheck(size, b, *dst);
        }
      }
      perSector = n ? Seconds(t) / n : 0;
    }
    rows.push_back({"read + expand one sector's blocks", "sectors/s", perSector > 0 ? 1 / perSector : 0, 0, true,
                    perSector > 0, false});
  }

  static const std::vector<std::string> kFiles = {"qenmar.orv", "qenmari.orv", "qenmaro.orv", "soa.orv",
                                                  "qenudprn.orv", "grids1m.orv", "changes.orv"};
  rows.push_back({"size on disk", "MB", FolderBytes(data, kFiles) / 1e6, fs::file_size(dbPath) / 1e6, false});
  rows.push_back({"resident memory after opening", "MB", rssQen / 1024.0, rssSql / 1024.0, false});

  if (json) {
    std::printf("{\"postcodes\":%zu,\"lookups\":%llu,\"buildSeconds\":%.2f,\"sqliteLoadSeconds\":%.2f,\"rows\":[",
                all.size(), (unsigned long long)lookups, buildSeconds, loadSeconds);
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row& r = rows[i];
      std::printf("%s{\"name\":\"%s\",\"unit\":\"%s\",\"qen\":%.4f,\"sqlite\":%.4f}", i ? "," : "", r.name.c_str(),
                  r.unit.c_str(), r.haveQen ? r.qen : -1, r.haveSqlite ? r.sqlite : -1);
    }
    std::printf("],\"mismatches\":%d}\n", mismatches);
  } else {
    std::printf("%zu postcodes, %llu lookups%s\n\n", all.size(), (unsigned long long)lookups,
                buildSeconds > 0 ? (" (qen build " + std::to_string(buildSeconds) + " s)").c_str() : "");
    std::printf("| workload | unit | qen | SQLite | qen/SQLite |\n|---|---|---:|---:|---:|\n");
    for (const auto& r : rows) {
      auto fmt = [](bool have, double v) {
        char b[32];
        if (!have) return std::string("n/a");
        std::snprintf(b, sizeof b, v >= 100 ? "%.0f" : "%.3f", v);
        return std::string(b);
      };
      std::string ratio = "n/a";
      if (r.haveQen && r.haveSqlite && r.sqlite > 0 && r.qen > 0) {
        char b[32];
        const double x = r.higherIsBetter ? r.qen / r.sqlite : r.sqlite / r.qen;
        std::snprintf(b, sizeof b, "%.2fx %s", x, x >= 1 ? "better" : "worse");
        ratio = b;
      }
      std::printf("| %s | %s | %s | %s | %s |\n", r.name.c_str(), r.unit.c_str(), fmt(r.haveQen, r.qen).c_str(),
                  fmt(r.haveSqlite, r.sqlite).c_str(), ratio.c_str());
    }
  }
  if (check && mismatches) {
    std::fprintf(stderr, "%d workloads gave different answers\n", mismatches);
    return 1;
  }
  return 0;
}
