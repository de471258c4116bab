// Eight threads, each with its own instances over the built sample and the
// conformance folder, run every kind of request to the end: lookups of every
// postcode with every location record and address, UDPRN lookups, grid
// lookups, alias data, searches and free-text finds walked to their last
// match. Every thread's answers must equal those of a single-threaded run.
//
// The data folders: the sample built from the source (or, when the variable
// QEN_STRESS_SAMPLE names a built sample, that folder) and the conformance
// folder seed1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qen/engine.h"
#include "qen/qen.h"

#ifndef QEN_STRESS_WITHOUT_BUILD
#include "search/find_test_util.h"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 8;

// A variable that is set but empty counts as unset. Without the builder only the variable can name
// a folder, and the empty string returned otherwise is what the test's first assertion reports.
std::string sampleFolder() {
  if (const char* given = std::getenv("QEN_STRESS_SAMPLE"); given && *given) return given;
#ifndef QEN_STRESS_WITHOUT_BUILD
  return qen::findtest::SampleFolder();
#else
  return {};
#endif
}

std::string seedFolder() { return (fs::path(QEN_SHARED_DIR) / "conformance" / "seed1").string(); }

// Cuts at the first zero byte, then strips blanks at the end and the start. For a field of blanks
// only, find_last_not_of gives npos, npos + 1 wraps to 0 and the first erase empties the string;
// std::min then keeps the second erase within a string of size 0.
std::string trimmed(const char* p, std::size_t n) {
  std::string s(p, n);
  if (const auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
  return s;
}
// Takes the length from the array type, because the record fields are filled with blanks and need
// not hold a terminator.
template <std::size_t N>
std::string trimmed(const char (&f)[N]) {
  return trimmed(f, N);
}

// The memset covers the whole record, so bytes the engine leaves alone are the same in each run.
// Transcript compares records byte by byte and would otherwise pick up stack garbage.
PcLocRec blankLoc() {
  PcLocRec r;
  std::memset(&r, ' ', sizeof r);
  std::memcpy(r.VLI, "1419", 4);
  return r;
}
PcAddrRec blankAddr() {
  PcAddrRec a;
  std::memset(&a, ' ', sizeof a);
  std::memcpy(a.VLI, "0662", 4);
  return a;
}
PcSearchRec blankSearch() {
  PcSearchRec s;
  std::memset(&s, ' ', sizeof s);
  std::memcpy(s.VLI, "0546", 4);
  return s;
}
// Copies without a terminator and cuts text longer than the field. The bytes behind shorter text
// stay as they were, so the record must be blanked first.
template <std::size_t N>
void put(char (&field)[N], const std::string& text) {
  std::memcpy(field, text.data(), std::min(N, text.size()));
}

// Every answer of a run, in order: the request, its code and the record.
class Transcript {
 public:
  // Takes the record by reference, which callers rely on: in add(..., qen_get_address(e_, &a, k),
  // a) the bytes are read inside add, after the call has filled them, in whatever order the
  // arguments are evaluated.
  template <class Record>
  void add(const std::string& request, int32_t rc, const Record& record) {
    lines_.push_back(request + " -> " + std::to_string(rc) + " " +
                     std::string(reinterpret_cast<const char*>(&record), sizeof record));
  }
  void add(const std::string& request, int32_t rc) {
    lines_.push_back(request + " -> " + std::to_string(rc));
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// One pass over one engine instance. The requests feed each other: postcodes, towns and UDPRNs
// found in earlier answers become the input of later requests, so a wrong early answer also
// changes what is asked afterwards.
class Workload {
 public:
  Workload(qen_engine* e, Transcript& t) : e_(e), t_(t) {}

  // The order matters: walkAll fills postcodes_ and towns_, and lookUp fills udprns_, which the
  // steps below read. lookUp appends to udprns_ only, so the loop over postcodes_ is not disturbed
  // by its own body.
  void run() {
    walkAll();
    for (const std::string& pc : postcodes_) lookUp(pc);
    for (const std::string& udprn : udprns_) lookUpUdprn(udprn);
    for (const std::string& pc : postcodes_) grid(pc);
    searches();
    finds();
    for (const std::string& town : towns_) t_.add("whatis " + town, qen_what_is(e_, town.c_str()));
  }

 private:
  // GetMatch to the end, with the addresses of each location record.
  void readMatches(const std::string& what) {
    // The bound ends the walk if the engine keeps answering without reporting completion or an
    // error.
    for (int n = 0; n < 100000; ++n) {
      PcLocRec loc = blankLoc();
      const int32_t rc = qen_get_match(e_, &loc, 0);
      t_.add(what + " match", rc, loc);
      // The closing code is already in the transcript here, so two runs must also agree on how the
      // walk ended. A code of 0 carries no record to read and the walk goes on.
      if (rc == QEN_ERR_SEARCH_COMPLETE || rc < 0) return;
      if (rc == 0) continue;
      const std::string pc = trimmed(loc.Postcode);
      // The set filters duplicates while the vector keeps the order of first appearance, which
      // fixes the order of the later requests.
      if (seen_.insert(pc).second) postcodes_.push_back(pc);
      if (const std::string town = trimmed(loc.Town); !town.empty() && townSet_.insert(town).second)
        towns_.push_back(town);
      // A blank count trims to an empty string, for which atoi gives 0, so no address is
      // requested.
      const int dps = std::atoi(trimmed(loc.DeliveryPoints).c_str());
      for (int k = 1; k <= dps; ++k) {
        PcAddrRec a = blankAddr();
        t_.add(what + " address " + std::to_string(k), qen_get_address(e_, &a, k), a);
      }
    }
  }

  // The request record is logged after the call, so anything the engine writes back into it is
  // compared as well.
  void initiate(const std::string& what, PcSearchRec& s, int32_t type) {
    const int32_t rc = qen_initiate_search(e_, &s, type);
    t_.add(what + " initiate", rc, s);
    if (rc > 0) readMatches(what);
  }

  void walkAll() {
    PcSearchRec s = blankSearch();
    initiate("all", s, 0);
  }

  void lookUp(const std::string& pc) {
    // The counter makes the choice of flags repeatable: lookups 3, 6 and 9 take the alternate
    // grid, 7 and 14 the Welsh flag, and 21 the alternate grid, since division by 3 is tested
    // first.
    ++lookups_;
    PcLocRec r = blankLoc();
    put(r.Postcode, pc);
    // Some requests with the alternate grid or the Welsh flag, so that the
    // others follow different histories.
    const int32_t flags = lookups_ % 3 == 0 ? QEN_FLAG_ALT_GRID : lookups_ % 7 == 0 ? QEN_FLAG_WELSH : 0;
    const int32_t n = qen_get_postcode(e_, &r, 1 | flags);
    t_.add("postcode " + pc, n, r);
    // The first answer serves as the number of records to fetch, at most 50. Zero or an error code
    // skips the loop.
    for (int32_t rec = 1; rec <= std::min(n, 50); ++rec) {
      PcLocRec loc = blankLoc();
      put(loc.Postcode, pc);
      t_.add("postcode " + pc + " " + std::to_string(rec), qen_get_postcode(e_, &loc, rec), loc);
      // The number of addresses is not taken from the record here: the loop asks until a negative
      // code comes, which is logged too.
      for (int k = 1; k <= 1000; ++k) {
        PcAddrRec a = blankAddr();
        const int32_t rc = qen_get_address(e_, &a, k);
        t_.add("address " + std::to_string(k), rc, a);
        if (rc < 0) break;
        if (const std::string u = trimmed(a.Udprn); !u.empty() && udprnSet_.insert(u).second)
          udprns_.push_back(u);
        // The marker bytes show how far the engine wrote, as all 64 bytes go into the transcript.
        // The second argument below cycles with k: 2, 3, 1, 2 and so on.
        char alias[64];
        std::memset(alias, '#', sizeof alias);
        t_.add("alias data", qen_get_alias_data(e_, alias, 1 + k % 3, 1), alias);
      }
      char locality[64];
      std::memset(locality, '#', sizeof locality);
      t_.add("alias locality", qen_get_alias_locality(e_, locality, 1), locality);
    }
  }

  void lookUpUdprn(const std::string& udprn) {
    PcLocRec r = blankLoc();
    PcAddrRec a = blankAddr();
    const int32_t rc = qen_lookup_udprn(e_, &r, &a, udprn.c_str());
    t_.add("udprn " + udprn, rc, r);
    t_.add("udprn address", rc, a);
  }

  void grid(const std::string& pc) {
    Grid1mRec g;
    std::memset(&g, ' ', sizeof g);
    put(g.Postcode, pc);
    t_.add("grid " + pc, qen_lookup_grid1m(e_, &g), g);
  }

  // Literal stand-by values keep the searches running when the walk found nothing. The outward
  // part ends at the first blank, so "AB10 1AA" gives "AB10"; a postcode without a blank is used
  // whole.
  void searches() {
    const std::string first = postcodes_.empty() ? "A1 1AA" : postcodes_.front();
    const std::string outward = first.substr(0, first.find(' '));
    const std::string town = towns_.empty() ? "X" : towns_.front();
    // The fill functions are plain pointers, so the lambdas cannot capture; the outward code and
    // the town reach them as arguments.
    struct Case {
      std::string name;
      int32_t type;
      void (*fill)(PcSearchRec&, const std::string&, const std::string&);
    };
    const std::vector<Case> cases = {
        {"street High", 0,
         [](PcSearchRec& s, const std::string&, const std::string&) { put(s.Street, "High"); }},
        {"street prefix", 0,
         [](PcSearchRec& s, const std::string&, const std::string&) { put(s.Street, "KING"); }},
        {"phonetic", 0,
         [](PcSearchRec& s, const std::string&, const std::string&) { put(s.Street, "$Lard Of The Manor"); }},
        {"substring", 0,
         [](PcSearchRec& s, const std::string&, const std::string&) { put(s.Street, "*adway*"); }},
        {"org *", 0, [](PcSearchRec& s, const std::string&, const std::string&) { put(s.Org, "*"); }},
        {"deploc *", 0, [](PcSearchRec& s, const std::string&, const std::string&) { put(s.DepLoc, "*"); }},
        {"town", 0, [](PcSearchRec& s, const std::string&, const std::string& t) { put(s.Town, t); }},
        {"town wide", 1, [](PcSearchRec& s, const std::string&, const std::string& t) { put(s.Town, t); }},
        {"town street-led", 2,
         [](PcSearchRec& s, const std::string&, const std::string& t) { put(s.DepLoc, t); }},
        {"outward", 0,
         [](PcSearchRec& s, const std::string& o, const std::string&) {
           put(s.PcFrom, o);
           put(s.PcTo, o);
         }},
        {"county", 0,
         [](PcSearchRec& s, const std::string&, const std::string&) { put(s.County, "Warwickshire"); }},
        {"radius", 0,
         [](PcSearchRec& s, const std::string&, const std::string&) {
           put(s.GridE, "32937");
           put(s.GridN, "66434");
           put(s.Distance, "17");
         }},
        {"no alias localities", 8,
         [](PcSearchRec& s, const std::string&, const std::string&) { put(s.DepLoc, "Little Sutton"); }},
    };
    for (const Case& c : cases) {
      // A new blank record for each case keeps the criteria of one search out of the next.
      PcSearchRec s = blankSearch();
      c.fill(s, outward, town);
      initiate(c.name, s, c.type);
    }
  }

  void find(const std::string& line) {
    // The copy stops at 1023 bytes, so the text keeps a terminator. Type 4 passes this text
    // through the record pointer, and the first 16 bytes are logged after the call to compare what
    // the engine left there.
    std::vector<char> buffer(1024, '\0');
    std::memcpy(buffer.data(), line.data(), std::min(line.size(), buffer.size() - 1));
    const int32_t rc = qen_initiate_search(e_, reinterpret_cast<PcSearchRec*>(buffer.data()), 4);
    t_.add("find " + line + " [" + std::string(buffer.data(), 16) + "]", rc);
    if (rc > 0) readMatches("find " + line);
  }

  void finds() {
    for (std::size_t k = 0; k < postcodes_.size(); k += 5) find(postcodes_[k]);
    for (const std::string& town : towns_) find("T=" + town);
    for (std::size_t k = 0; k < udprns_.size(); k += 50) find(udprns_[k]);
    find("KING HENRY VIII, HENLEY IN ARDEN");
    find("QQ9 1AA");
  }

  qen_engine* e_;
  Transcript& t_;
  int lookups_ = 0;
  std::vector<std::string> postcodes_, towns_, udprns_;
  std::set<std::string> seen_, townSet_, udprnSet_;
};

// The answers of the whole workload on a fresh instance of `folder`.
Transcript runOn(const std::string& folder) {
  Transcript t;
  int32_t status = 0;
  qen_engine* e = qen_open(folder.c_str(), &status);
  // The status is logged even when the open fails; the transcript then has this single line.
  t.add("open", status);
  if (e) {
    Workload(e, t).run();
    qen_close(e);
  }
  return t;
}

TEST(Stress, EightThreadsWithTheirOwnInstancesAnswerAsOneThreadDoes) {
  const std::vector<std::string> folders = {sampleFolder(), seedFolder()};
  ASSERT_FALSE(folders[0].empty()) << "no sample data folder";
  ASSERT_TRUE(fs::exists(fs::path(folders[1]) / "qenmar.orv")) << folders[1];

  std::vector<Transcript> expected;
  for (const std::string& f : folders) {
    expected.push_back(runOn(f));
    // Guards against an empty success: if the folder could not be opened, all runs would agree on
    // their one line.
    ASSERT_GT(expected.back().lines().size(), 1000u) << f;
  }

  // Sized before the threads start and not resized afterwards. Each thread appends to its own
  // element only, so no lock is needed.
  std::vector<std::vector<Transcript>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it; the references stay
    // valid because the threads are joined before this function goes on.
    threads.emplace_back([&, t] {
      // Half the threads start on the other folder.
      for (std::size_t k = 0; k < folders.size(); ++k)
        got[t].push_back(runOn(folders[(k + static_cast<std::size_t>(t)) % folders.size()]));
    });
  }
  // Joining comes before the assertions: a failed ASSERT returns from the test, and destroying a
  // joinable thread would end the process.
  for (std::thread& th : threads) th.join();

  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t k = 0; k < folders.size(); ++k) {
      // Must be the same formula as in the threads. Thread 3 with k = 0 ran folder (0 + 3) % 2 =
      // 1, the conformance folder.
      const std::size_t f = (k + static_cast<std::size_t>(t)) % folders.size();
      const auto& want = expected[f].lines();
      const auto& have = got[t][k].lines();
      // Equal sizes are asserted first, so the index below is valid in both lists.
      ASSERT_EQ(have.size(), want.size()) << "thread " << t << " on " << folders[f];
      for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(have[i], want[i]) << "thread " << t << " on " << folders[f] << ", answer " << i;
    }
  }
}

}  // namespace
