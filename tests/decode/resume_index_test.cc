// Resume points: every answer is byte-identical with and without the
// resume-point file (the sample, the conformance folder and a generated
// folder), and a damaged, short, stale or hostile file is not used.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "conformance_fixture.h"
#include "databuild/data_build.h"
#include "databuild/resume_writer.h"
#include "databuild/synthetic.h"
#include "databuild/update_package.h"
#include "decode/resume_format.h"
#include "decode/resume_index.h"
#include "decode/sector.h"
#include "decode/sector_format.h"
#include "engine/engine.h"
#include "engine/engine_dataset.h"
#include "engine/update_install.h"
#include "qen/engine.h"
#include "qen/qen.h"
#include "runtime/engine_state.h"
#include "runtime/index_file.h"
#include "temp_folder.h"
#include "text/postcode.h"

namespace qen {
namespace {

namespace fs = std::filesystem;
namespace rf = resume_format;
using Bytes = std::vector<std::uint8_t>;

// Every postcode of a data folder, read from its sectors.
std::vector<std::string> postcodesOf(const fs::path& folder) {
  Engine e;
  EXPECT_TRUE(e.setFolder(folder.string() + "/"));
  EXPECT_TRUE(e.open());
  dsThread* d = currentDataset(e.memory());
  std::vector<std::string> out;
  if (d == nullptr) return out;
  d->resumeTried = true;  // decode from the start
  for (std::size_t i = 0; i < d->fdCurrent->sirs.size(); ++i) {
    d->sectorNo = static_cast<std::int32_t>(i);
    if (!doGetSector(d->fdCurrent->sirs[i], *d)) continue;
    const Sector& s = *d->sector;
    std::string sector(s.strSector, strnlen(s.strSector, sizeof s.strSector));
    std::set<int> units(s.sdi.postcodesArray.begin(), s.sdi.postcodesArray.begin() + s.noOfPostcodes);
    for (int u : units) {
      char inward[4] = "0AA";
      if (!GetUnitFromInt(inward, u)) continue;
      out.push_back(sector + std::string(inward + 1, 2));
    }
  }
  return out;
}

template <class Rec>
Rec blank(const char* vli) {
  Rec r;
  std::memset(&r, ' ', sizeof r);
  std::memcpy(r.VLI, vli, 4);
  return r;
}

template <class Rec>
void note(std::string& out, std::int32_t rc, const Rec& r) {
  out += std::to_string(rc);
  out.append(reinterpret_cast<const char*>(&r), sizeof r);
  out += '\n';
}

// Every answer of a run of lookups on a fresh instance over `folder`: the
// location records of every occurrence (full, short, alternate grid, Welsh),
// every address, and a UDPRN lookup of every address found.
std::string answers(const fs::path& folder, const std::vector<std::string>& postcodes) {
  std::int32_t status = 0;
  qen_engine* e = qen_open((folder.string() + "/").c_str(), &status);
  EXPECT_NE(e, nullptr) << status;
  if (e == nullptr) return {};
  std::string out;
  std::vector<std::string> udprns;
  for (const std::string& pc : postcodes) {
    for (std::int32_t flag : {0, QEN_FLAG_ALT_GRID, QEN_FLAG_WELSH}) {
      PcLocRec r = blank<PcLocRec>("1415");
      std::memcpy(r.Postcode, pc.data(), std::min<std::size_t>(pc.size(), 8));
      const std::int32_t n = qen_get_postcode(e, &r, flag | 1);
      note(out, n, r);
      for (std::int32_t rec = 1; rec <= n; ++rec) {
        PcLocRec o = blank<PcLocRec>("1415");
        std::memcpy(o.Postcode, pc.data(), std::min<std::size_t>(pc.size(), 8));
        note(out, qen_get_postcode(e, &o, flag | rec), o);
        for (std::int32_t a = 1; a < 1000; ++a) {
          PcAddrRec ar = blank<PcAddrRec>("0658");
          const std::int32_t arc = qen_get_address(e, &ar, a);
          note(out, arc, ar);
          if (arc < 0) break;
          if (flag == 0) udprns.emplace_back(ar.Udprn, sizeof ar.Udprn);
        }
      }
    }
    PcLocBasicRec b = blank<PcLocBasicRec>("0283");
    std::memcpy(b.Postcode, pc.data(), std::min<std::size_t>(pc.size(), 8));
    note(out, qen_get_postcode(e, reinterpret_cast<PcLocRec*>(&b), 1), b);
  }
  for (const std::string& u : udprns) {
    PcLocRec r = blank<PcLocRec>("1415");
    PcAddrRec ar = blank<PcAddrRec>("0658");
    note(out, qen_lookup_udprn(e, &r, &ar, u.c_str()), r);
    note(out, 0, ar);
  }
  qen_close(e);
  return out;
}

// The postcodes in a random order and sorted, each list once.
std::vector<std::string> mixed(std::vector<std::string> pcs, std::size_t limit) {
  std::mt19937_64 rng(42);
  std::shuffle(pcs.begin(), pcs.end(), rng);
  if (pcs.size() > limit) pcs.resize(limit);
  std::vector<std::string> sorted = pcs;
  std::sort(sorted.begin(), sorted.end());
  pcs.insert(pcs.end(), sorted.begin(), sorted.end());
  return pcs;
}

void copyFolder(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    if (entry.is_regular_file()) fs::copy_file(entry.path(), to / entry.path().filename());
  }
}

std::uint64_t writeResume(const fs::path& folder, std::uint32_t spacing) {
  build::ResumeWriteOptions o;
  o.dataFolder = folder.string() + "/";
  o.spacing = spacing;
  std::uint64_t points = 0;
  for (const auto& w : build::WriteResumeFiles(o)) points += w.points;
  return points;
}

// True when an opened data set of `folder` uses a resume file.
bool resumeUsed(const fs::path& folder) {
  Engine e;
  e.setFolder(folder.string() + "/");
  if (!e.open() || currentDataset(e.memory()) == nullptr) return false;
  return resumeFileOf(*currentDataset(e.memory())) != nullptr;
}

// Compares the answers without and with resume files of several spacings.
void expectSameAnswers(const fs::path& plain, std::size_t limit) {
  const std::vector<std::string> pcs = mixed(postcodesOf(plain), limit);
  ASSERT_FALSE(pcs.empty());
  const std::string expected = answers(plain, pcs);
  for (std::uint32_t spacing : {1u, 3u, 4u, rf::kDefaultSpacing}) {
    test::TempFolder with("qen-resume-with");
    copyFolder(plain, with.path());
    const std::uint64_t points = writeResume(with.path(), spacing);
    if (spacing < rf::kDefaultSpacing) {
      EXPECT_GT(points, 0u) << spacing;
    }
    ASSERT_TRUE(resumeUsed(with.path())) << spacing;
    EXPECT_TRUE(answers(with.path(), pcs) == expected) << "spacing " << spacing;
  }
}

fs::path generatedSource(std::uint64_t seed, std::uint64_t postcodes) {
  const fs::path source =
      fs::temp_directory_path() / ("qen-resume-src-" + std::to_string(seed) + "-" + std::to_string(::getpid()));
  if (!fs::exists(source / "postcodes.csv")) {
    build::SyntheticOptions o;
    o.seed = seed;
    o.postcodes = postcodes;
    build::WriteSyntheticSource(source.string(), o);
  }
  return source;
}

TEST(ResumePoints, SampleAnswersAreTheSame) {
  test::TempFolder plain("qen-resume-plain");
  build::BuildDataFolder({std::string(QEN_SOURCE_DIR) + "/sample", plain.path().string(), {}});
  expectSameAnswers(plain.path(), 100000);
}

TEST(ResumePoints, ConformanceFolderAnswersAreTheSame) {
  if (!fixture::SharedGiven()) GTEST_SKIP() << "no shared folder";
  ASSERT_TRUE(fs::is_directory(fixture::SeedDir())) << fixture::SeedDir();
  test::TempFolder plain("qen-resume-seed");
  copyFolder(fixture::SeedDir(), plain.path());
  expectSameAnswers(plain.path(), 100000);
}

TEST(ResumePoints, GeneratedPostcodesAnswersAreTheSame) {
  const fs::path source = generatedSource(5, 4000);
  test::TempFolder plain("qen-resume-gen");
  build::BuildDataFolder({source.string(), plain.path().string(), {}});
  fs::remove_all(source);
  expectSameAnswers(plain.path(), 3000);
}

// What a lookup decoded from a resume point.
enum : unsigned {
  kFromUnits = 1,
  kFromDeliveryPoints = 2,
  kFromOffsets = 4,
  kFromContexts = 8,
  kFromAddressCounts = 16
};
constexpr unsigned kFromAll = 31;

// What one postcode's lookup reads of a sector, as a fresh load for that
// lookup alone gives it: where its unit is found, its delivery points, the
// addresses before it, its address slices and its small-area codes.

struct PostcodeView {
  UnitRun run;
  std::int32_t deliveryPoints = 0;
  std::int32_t addressesBefore = 0;
  AddressSlices slices;
  bool slicesSound = false;
  std::string soaLower, soaMiddle;
  std::int32_t owner = -1;  // the postcode holding its last address, found afresh
  std::uint32_t ownerBefore = 0;
  unsigned resumed = 0;  // what was decoded from a resume point (kFrom... bits)
};

// Every position of every sector of `folder` looked up on a fresh load
// (with the folder's resume file when it has one).
std::vector<PostcodeView> lookupViews(const fs::path& folder, unsigned& anyResumed) {
  // The unit numbers of every position and the number of its last
  // address, from full loads.
  std::vector<std::vector<int>> units;
  std::vector<std::vector<std::uint32_t>> lastAddress;
  {
    Engine e;
    EXPECT_TRUE(e.setFolder(folder.string() + "/"));
    EXPECT_TRUE(e.open());
    dsThread& d = *currentDataset(e.memory());
    d.resumeTried = true;  // decode from the start
    d.destVli = 1415;
    for (std::size_t i = 0; i < d.fdCurrent->sirs.size(); ++i) {
      d.sectorNo = static_cast<std::int32_t>(i);
      units.emplace_back();
      lastAddress.emplace_back();
      if (!doGetSector(d.fdCurrent->sirs[i], d)) continue;
      const Sector& s = *d.sector;
      units.back().assign(s.sdi.postcodesArray.begin(), s.sdi.postcodesArray.begin() + s.noOfPostcodes);
      std::uint32_t count = 0;
      for (std::size_t p = 0; p < s.noOfPostcodes; ++p) {
        count += static_cast<std::uint32_t>(sector_format::AddressesCounted(s.sdi.dPtsArray[p]));
        lastAddress.back().push_back(count - 1);
      }
    }
  }
  Engine e;
  EXPECT_TRUE(e.setFolder(folder.string() + "/"));
  EXPECT_TRUE(e.open());
  dsThread& d = *currentDataset(e.memory());
  d.destVli = 1415;
  std::vector<PostcodeView> out;
  anyResumed = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::size_t n = units[i].size();
    for (std::size_t p = 0; p < n; ++p) {
      d.sector.reset();  // a fresh load for each
      d.sectorNo = static_cast<std::int32_t>(i);
      if (!doGetSectorForPostcode(d.fdCurrent->sirs[i], d)) continue;
      Sector& s = *d.sector;
      PostcodeView v;
      v.run = findUnit(s, units[i][p]);
      if (s.lazyArrays[kLazyUnits].first > 0) v.resumed |= kFromUnits;
      v.deliveryPoints = sectorEntry(s, kLazyDeliveryPoints, p);
      v.addressesBefore = sectorAddressesBefore(s, p);
      if (s.lazyArrays[kLazyDeliveryPoints].first > 0) v.resumed |= kFromDeliveryPoints;
      v.slicesSound = addressSlicesOf(s, p, v.slices);
      if (s.addressOffsets.first > 0) v.resumed |= kFromOffsets;
      resumeContextsFor(s, p);
      if (!s.ctx(kSOALowerContext).valueIndex.empty() && !s.ctx(kSOAMiddleContext).valueIndex.empty()) {
        v.resumed |= kFromContexts;
      }
      v.soaLower = ContextValue(s.ctx(kSOALowerContext), p);
      v.soaMiddle = ContextValue(s.ctx(kSOAMiddleContext), p);
      // The postcode of an address, on a load of its own.
      d.sector.reset();
      if (!doGetSectorForPostcode(d.fdCurrent->sirs[i], d)) continue;
      v.owner = postcodeOfAddress(*d.sector, lastAddress[i][p], v.ownerBefore);
      if (d.sector->lazyArrays[kLazyDeliveryPoints].first > 0) v.resumed |= kFromAddressCounts;
      anyResumed |= v.resumed;
      out.push_back(v);
    }
  }
  return out;
}

void expectSameViews(const std::vector<PostcodeView>& a, const std::vector<PostcodeView>& b,
                     std::uint32_t spacing) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(a[k].run.first, b[k].run.first) << spacing << " " << k;
    EXPECT_EQ(a[k].run.count, b[k].run.count) << spacing << " " << k;
    EXPECT_EQ(a[k].deliveryPoints, b[k].deliveryPoints) << spacing << " " << k;
    EXPECT_EQ(a[k].addressesBefore, b[k].addressesBefore) << spacing << " " << k;
    EXPECT_EQ(a[k].slicesSound, b[k].slicesSound) << spacing << " " << k;
    EXPECT_EQ(a[k].slices.addrOffset, b[k].slices.addrOffset) << spacing << " " << k;
    EXPECT_EQ(a[k].slices.addrSize, b[k].slices.addrSize) << spacing << " " << k;
    EXPECT_EQ(a[k].slices.addrExtraOffset, b[k].slices.addrExtraOffset) << spacing << " " << k;
    EXPECT_EQ(a[k].slices.addrExtraSize, b[k].slices.addrExtraSize) << spacing << " " << k;
    EXPECT_EQ(a[k].soaLower, b[k].soaLower) << spacing << " " << k;
    EXPECT_EQ(a[k].soaMiddle, b[k].soaMiddle) << spacing << " " << k;
    EXPECT_EQ(a[k].owner, b[k].owner) << spacing << " " << k;
    EXPECT_EQ(a[k].ownerBefore, b[k].ownerBefore) << spacing << " " << k;
  }
}

TEST(ResumePoints, ALookupStartsAtThePointsAndReadsWhatDecodingFromTheStartGives) {
  const fs::path source = generatedSource(7, 3000);
  test::TempFolder plain("qen-resume-views");
  build::BuildDataFolder({source.string(), plain.path().string(), {}});
  fs::remove_all(source);
  unsigned resumed = 0;
  const std::vector<PostcodeView> expected = lookupViews(plain.path(), resumed);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(resumed, 0u);
  // The last address of each occurrence is found in it (every occurrence
  // counts one address at least).
  for (const PostcodeView& v : expected) {
    EXPECT_GE(v.owner, 0);
    EXPECT_EQ(v.ownerBefore, static_cast<std::uint32_t>(v.addressesBefore));
  }
  for (std::uint32_t spacing : {1u, 3u, rf::kDefaultSpacing}) {
    test::TempFolder with("qen-resume-views-with");
    copyFolder(plain.path(), with.path());
    writeResume(with.path(), spacing);
    const std::vector<PostcodeView> got = lookupViews(with.path(), resumed);
    EXPECT_EQ(resumed, kFromAll) << spacing;
    expectSameViews(got, expected, spacing);
  }
}

// ---- Damaged, short, stale and hostile files ---------------------------------

class DamagedResume : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    plain_ = new test::TempFolder("qen-resume-dmg");
    const fs::path source = generatedSource(11, 1500);
    build::BuildDataFolder({source.string(), plain_->path().string(), {}});
    fs::remove_all(source);
    pcs_ = mixed(postcodesOf(plain_->path()), 80);
    expected_ = answers(plain_->path(), pcs_);
    test::TempFolder made("qen-resume-made");
    copyFolder(plain_->path(), made.path());
    writeResume(made.path(), 4);
    std::ifstream in(made.path() / "qenmar.resume", std::ios::binary);
    good_.assign(std::istreambuf_iterator<char>(in), {});
  }
  static void TearDownTestSuite() {
    delete plain_;
    plain_ = nullptr;
  }

  // Answers over the plain folder with `file` as its resume file.
  std::string answersWith(const Bytes& file) {
    test::TempFolder f("qen-resume-try");
    copyFolder(plain_->path(), f.path());
    std::ofstream(f.path() / "qenmar.resume", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    used_ = resumeUsed(f.path());
    return answers(f.path(), pcs_);
  }

  static std::uint32_t crc(const std::uint8_t* p, std::size_t n) {
    return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), p, static_cast<uInt>(n)));
  }
  static void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  static std::uint32_t get32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
  }
  // Makes the checksums of header and table right again.
  static void reseal(Bytes& b) {
    const std::size_t sectors = get32(b, rf::kSectorCountAt);
    const std::size_t table = std::min(b.size() - rf::kHeaderBytes, (sectors + 1) * rf::kOffsetBytes);
    put32(b, rf::kTableCrcAt, crc(b.data() + rf::kHeaderBytes, table));
    put32(b, rf::kHeaderCrcAt, crc(b.data(), rf::kHeaderCrcAt));
  }

  static test::TempFolder* plain_;
  static std::vector<std::string> pcs_;
  static std::string expected_;
  static Bytes good_;
  bool used_ = false;
};

test::TempFolder* DamagedResume::plain_ = nullptr;
std::vector<std::string> DamagedResume::pcs_;
std::string DamagedResume::expected_;
Bytes DamagedResume::good_;

TEST_F(DamagedResume, TheGoodFileIsUsed) {
  ASSERT_GT(good_.size(), rf::kHeaderBytes);
  EXPECT_TRUE(answersWith(good_) == expected_);
  EXPECT_TRUE(used_);
}

TEST_F(DamagedResume, AFlippedByteAnywhereChangesNoAnswer) {
  const std::size_t table = rf::kHeaderBytes + (get32(good_, rf::kSectorCountAt) + 1) * rf::kOffsetBytes;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < table + 8 && i < good_.size(); ++i) at.push_back(i);
  for (std::size_t i = table; i < good_.size(); i += std::max<std::size_t>(1, (good_.size() - table) / 40)) {
    at.push_back(i);
  }
  for (std::size_t i : at) {
    Bytes b = good_;
    b[i] ^= 0x41;
    EXPECT_TRUE(answersWith(b) == expected_) << "byte " << i;
    if (i < table) {
      EXPECT_FALSE(used_) << "byte " << i;
    }
  }
}

TEST_F(DamagedResume, AShortFileIsNotUsed) {
  for (std::size_t n : {std::size_t{0}, std::size_t{7}, rf::kHeaderBytes - 1, rf::kHeaderBytes,
                        rf::kHeaderBytes + 5, good_.size() / 2, good_.size() - 1}) {
    Bytes b(good_.begin(), good_.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_TRUE(answersWith(b) == expected_) << n;
    EXPECT_FALSE(used_) << n;
  }
  Bytes longer = good_;
  longer.push_back(0);
  EXPECT_TRUE(answersWith(longer) == expected_);
  EXPECT_FALSE(used_);
}

TEST_F(DamagedResume, AFileOfAnotherMainFileIsNotUsed) {
  // Made for another build, or for this one before an update: the main
  // file's size or the sector index differs.
  Bytes size = good_;
  put32(size, rf::kMainSizeAt, get32(size, rf::kMainSizeAt) + 1);
  reseal(size);
  EXPECT_TRUE(answersWith(size) == expected_);
  EXPECT_FALSE(used_);
  Bytes index = good_;
  put32(index, rf::kSectorIndexCrcAt, get32(index, rf::kSectorIndexCrcAt) ^ 1);
  reseal(index);
  EXPECT_TRUE(answersWith(index) == expected_);
  EXPECT_FALSE(used_);
  test::TempFolder other("qen-resume-other");
  const fs::path source = generatedSource(12, 1500);
  build::BuildDataFolder({source.string(), other.path().string(), {}});
  fs::remove_all(source);
  writeResume(other.path(), 4);
  std::ifstream in(other.path() / "qenmar.resume", std::ios::binary);
  const Bytes foreign(std::istreambuf_iterator<char>(in), {});
  EXPECT_TRUE(answersWith(foreign) == expected_);
  EXPECT_FALSE(used_);
}

TEST_F(DamagedResume, HostileHeadersAndRecordsReadNothingOutside) {
  // Sealed with right checksums, so only the checks of the values stand in
  // the way: absurd spacing and counts, offsets beyond the file or going
  // back, records of junk. The answers must still come (and, where the
  // file is refused, be the plain ones); nothing may be read outside.
  const std::size_t sectors = get32(good_, rf::kSectorCountAt);
  const std::size_t table = rf::kHeaderBytes + (sectors + 1) * rf::kOffsetBytes;
  for (std::uint32_t spacing : {0u, 401u, 0xFFFFFFFFu}) {
    Bytes b = good_;
    put32(b, rf::kSpacingAt, spacing);
    reseal(b);
    EXPECT_TRUE(answersWith(b) == expected_) << spacing;
    EXPECT_FALSE(used_);
  }
  for (std::uint32_t count : {0u, static_cast<std::uint32_t>(sectors + 1), 0xFFFFFFFFu}) {
    Bytes b = good_;
    put32(b, rf::kSectorCountAt, count);
    reseal(b);
    EXPECT_TRUE(answersWith(b) == expected_) << count;
    EXPECT_FALSE(used_);
  }
  {
    Bytes b = good_;
    put32(b, rf::kHeaderBytes + rf::kOffsetBytes, 0xFFFFFF00u);  // beyond the file
    reseal(b);
    EXPECT_TRUE(answersWith(b) == expected_);
    EXPECT_FALSE(used_);
  }
  {
    Bytes b = good_;
    put32(b, rf::kHeaderBytes + 2 * rf::kOffsetBytes, static_cast<std::uint32_t>(table - 1));  // back
    reseal(b);
    EXPECT_TRUE(answersWith(b) == expected_);
    EXPECT_FALSE(used_);
  }
  // Junk records with right checksums: parsed and refused, or decoded from
  // states whose offsets are checked. Answers come, whatever they are.
  std::mt19937 rng(3);
  for (int round = 0; round < 20; ++round) {
    Bytes b = good_;
    for (std::size_t s = 0; s < sectors; ++s) {
      const std::uint32_t from = get32(b, rf::kHeaderBytes + s * rf::kOffsetBytes);
      const std::uint32_t to = get32(b, rf::kHeaderBytes + (s + 1) * rf::kOffsetBytes);
      if (to - from <= rf::kRecordCrcBytes) continue;
      for (std::uint32_t i = from + rf::kRecordCrcBytes + 4; i < to; ++i) {
        if (rng() % 3 == 0) b[i] = static_cast<std::uint8_t>(rng());
      }
      put32(b, from, crc(b.data() + from + rf::kRecordCrcBytes, to - from - rf::kRecordCrcBytes));
    }
    EXPECT_FALSE(answersWith(b).empty());
  }
}

TEST(ResumePoints, AnUpdateThatReplacesTheMainFileDropsThem) {
  const fs::path source = generatedSource(21, 800);
  test::TempFolder folder("qen-resume-upd"), next("qen-resume-next");
  build::BuildDataFolder({source.string(), folder.path().string(), {}});
  fs::remove_all(source);
  const fs::path newer = generatedSource(22, 900);
  build::BuildDataFolder({newer.string(), next.path().string(), {}});
  fs::remove_all(newer);
  writeResume(folder.path(), 4);
  ASSERT_TRUE(fs::exists(folder.path() / "qenmar.resume"));
  // A package of the other build: the resume file is not one of its files.
  build::PackageOptions po;
  po.release = 7;
  const build::PackageSummary ps =
      build::WriteUpdatePackage(next.path().string(), (folder.path() / "update.tmp").string(), po);
  for (const auto& f : ps.files) EXPECT_NE(f.name, "qenmar.resume");
  UpdateReport report;
  ASSERT_EQ(applyDataUpdate(folder.path().string() + "/", &report), Result::installed) << report.error;
  EXPECT_FALSE(fs::exists(folder.path() / "qenmar.resume"));
  const std::vector<std::string> pcs = mixed(postcodesOf(next.path()), 200);
  EXPECT_TRUE(answers(folder.path(), pcs) == answers(next.path(), pcs));
  // An update of other files alone keeps them.
  writeResume(folder.path(), 4);
  const std::vector<std::uint8_t> pkg = build::EncodeUpdatePackage({{"thedx.orv", {}}}, po);
  std::ofstream(folder.path() / "update.tmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(pkg.data()), static_cast<std::streamsize>(pkg.size()));
  ASSERT_EQ(applyDataUpdate(folder.path().string() + "/", &report), Result::installed) << report.error;
  EXPECT_TRUE(fs::exists(folder.path() / "qenmar.resume"));
  EXPECT_TRUE(resumeUsed(folder.path()));
}

TEST(ResumePoints, ASectorThatCannotBeReadGetsNone) {
  const fs::path source = generatedSource(31, 900);
  test::TempFolder plain("qen-resume-bad");
  build::BuildDataFolder({source.string(), plain.path().string(), {}});
  fs::remove_all(source);
  const std::vector<std::string> pcs = mixed(postcodesOf(plain.path()), 400);
  std::uint32_t loc = 0;
  {
    Engine e;
    e.setFolder(plain.folder());
    ASSERT_TRUE(e.open());
    const auto& sirs = currentDataset(e.memory())->fdCurrent->sirs;
    ASSERT_GT(sirs.size(), 2u);
    loc = sirs[1].Loc;
  }
  {
    // The length of the sector's first block made impossible.
    std::fstream f(plain.path() / "qenmar.orv", std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(loc);
    const char junk[4] = {'\xFF', '\xFF', '\xFF', '\x7F'};
    f.write(junk, sizeof junk);
  }
  const std::string expected = answers(plain.path(), pcs);
  test::TempFolder with("qen-resume-bad-with");
  copyFolder(plain.path(), with.path());
  EXPECT_GT(writeResume(with.path(), 4), 0u);
  EXPECT_TRUE(resumeUsed(with.path()));
  EXPECT_TRUE(answers(with.path(), pcs) == expected);
}

TEST(ResumePoints, ParsingRefusesRecordsThatDoNotFit) {
  SectorResume r;
  // N 10, 2 points at spacing 4, no arrays, no grid, nothing more.
  const Bytes ok = {10, 2, 0, 0, 0};
  EXPECT_TRUE(parseSectorResume(ok, 4, 10, r));
  EXPECT_EQ(r.points, 2);
  EXPECT_EQ(resumePointFor(r, 3), -1);
  EXPECT_EQ(resumePointFor(r, 4), 0);
  EXPECT_EQ(resumePointFor(r, 9), 1);
  EXPECT_FALSE(parseSectorResume(ok, 4, 11, r));             // another sector's count
  EXPECT_FALSE(parseSectorResume(ok, 3, 10, r));             // points do not match the spacing
  EXPECT_FALSE(parseSectorResume(Bytes{10, 2, 0, 0}, 4, 10, r));        // cut short
  EXPECT_FALSE(parseSectorResume(Bytes{10, 2, 0, 0, 0, 0}, 4, 10, r));  // bytes left over
  EXPECT_FALSE(parseSectorResume(Bytes{10, 2, 0, 2, 0}, 4, 10, r));     // coordinates without a grid
  EXPECT_FALSE(parseSectorResume(Bytes{10, 2, 0, 0, 16}, 4, 10, r));    // a flag it does not know
  EXPECT_FALSE(parseSectorResume(Bytes{0x8A, 0x80, 0x80, 0x80, 0x80, 0x80}, 4, 10, r));  // varint too long
  // One array: offsets step on from point to point and may not overflow.
  const Bytes arrays = {10, 2, 1, 0, 0, 4 << 1, 7, 2 << 1 | 1, 3, 0, 9};
  ASSERT_TRUE(parseSectorResume(arrays, 4, 10, r));
  ASSERT_NE(r.arrayState(1, 0), nullptr);
  EXPECT_EQ(r.arrayState(0, 0)->at, 4u);
  EXPECT_EQ(r.arrayState(1, 0)->at, 6u);
  EXPECT_EQ(r.arrayState(1, 0)->rem, 3u);
  EXPECT_EQ(r.arrayState(1, 0)->v, 9u);
  EXPECT_EQ(r.arrayState(1, 1), nullptr);
}

TEST(ResumePoints, ParsingTheRunningFactsOffsetsAndContexts) {
  // N 10, 2 points at spacing 4. Array masks as varints: the unit numbers
  // (bit 21) and the delivery points (bit 22).
  SectorResume r;
  const Bytes units = {10, 2, 0x80, 0x80, 0x80, 0x01,
                       0,  0, 8,    3,    4,  // at 4, unit 3, largest unit 5 (2 above it, zigzag 4)
                       4,  7, 0};             // at 6, unit 7, largest unit 7
  ASSERT_TRUE(parseSectorResume(units, 4, 10, r));
  EXPECT_TRUE(r.hasUnitBounds());
  EXPECT_EQ(r.unitBounds, (std::vector<std::int32_t>{5, 7}));
  EXPECT_EQ(r.arrayState(1, kLazyUnits)->at, 6u);
  const Bytes deliveryPoints = {10, 2, 0x80, 0x80, 0x80, 0x02, 0, 0, 8, 1, 6, 4, 0, 9};
  ASSERT_TRUE(parseSectorResume(deliveryPoints, 4, 10, r));
  EXPECT_FALSE(r.hasUnitBounds());
  EXPECT_EQ(r.addressCounts, (std::vector<std::uint32_t>{6, 15}));  // stepped on

  // Both offset slots: each a state and an offset stepped on.
  const Bytes offsets = {10, 2, 0, 0, 3, 8, 2, 100, 2, 0, 5, 4, 3, 50, 2, 0, 0};
  ASSERT_TRUE(parseSectorResume(offsets, 4, 10, r));
  EXPECT_EQ(r.offsetState(1, kAddressOffsetSlot)->offset, 150u);
  EXPECT_EQ(r.offsetState(1, kAddressOffsetSlot)->lengths.at, 6u);
  EXPECT_EQ(r.offsetState(1, kExtraOffsetSlot)->offset, 5u);
  EXPECT_EQ(r.offsetState(1, kExtraOffsetSlot)->lengths.at, 2u);
  // The extra slot alone comes first.
  const Bytes extraOnly = {10, 2, 0, 0, 2, 2, 0, 5, 2, 0, 1};
  ASSERT_TRUE(parseSectorResume(extraOnly, 4, 10, r));
  EXPECT_EQ(r.offsetState(0, kAddressOffsetSlot), nullptr);
  EXPECT_EQ(r.offsetState(1, kExtraOffsetSlot)->offset, 6u);

  // The second context alone: offset step << 1 | escape, owed, then the
  // text: characters the same as at the point before, the others.
  const Bytes context = {10, 2, 0, 0, 8, 3 << 1 | 1, 2, 0, 3, 'A', 'B', 'C', 4 << 1, 0, 2, 1, 'X'};
  ASSERT_TRUE(parseSectorResume(context, 4, 10, r));
  EXPECT_EQ(r.contextState(0, 0), nullptr);
  const ContextResumeState* c0 = r.contextState(0, 1);
  ASSERT_NE(c0, nullptr);
  EXPECT_EQ(c0->at, 3u);
  EXPECT_TRUE(c0->leadingSpace);
  EXPECT_EQ(c0->seps, 2);
  EXPECT_EQ(c0->stored, "ABC");
  EXPECT_EQ(r.contextState(1, 1)->at, 7u);
  EXPECT_EQ(r.contextState(1, 1)->stored, "ABX");

  // Values out of their range are refused.
  const struct {
    const char* why;
    Bytes body;
  } refused[] = {
      {"largest unit beyond 16 bits", {10, 1, 0x80, 0x80, 0x80, 0x01, 0, 0, 8, 0xFF, 0xFF, 0x01, 2}},
      {"owed items beyond 16 bits", {10, 1, 0, 0, 4, 2, 0x80, 0x80, 0x04, 0, 0}},
      {"a context text too long", {10, 1, 0, 0, 4, 2, 0, 0, 0x80, 0x02}},
      {"a context text cut short", {10, 1, 0, 0, 4, 2, 0, 0, 3, 'A'}},
      {"a context text the same as none before", {10, 1, 0, 0, 4, 2, 0, 1, 0}},
      {"a grid value longer than its width", {10, 1, 0, 1, 0, 4, 0, 6}},
  };
  for (const auto& k : refused) EXPECT_FALSE(parseSectorResume(k.body, 8, 10, r)) << k.why;
}

TEST(ResumePoints, FileNameIsTheMainFilesWithItsOwnExtension) {
  EXPECT_EQ(resumePathFor("/data/qenmar.orv"), "/data/qenmar.resume");
  EXPECT_EQ(resumePathFor("/data/WQENMAR.ORV"), "/data/WQENMAR.resume");
  EXPECT_EQ(resumePathFor("/data/main"), "/data/main.resume");
}

}  // namespace
}  // namespace qen
