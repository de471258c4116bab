/*
 * Checks how a data update package is judged necessary, installed, refused and, after an
 * interruption, completed or undone. Packages are laid out by hand with Package or written by the
 * build code, placed as update.tmp in a temporary data folder and applied; snapshots taken before
 * and after show what changed on disk. Two hooks steer the failure tests, one given step numbers
 * and one file-system call numbers, and loops move the stop or fault forward until a run gets
 * through untouched. Hooks, open data sets and the data folder setting outlive a test, so the
 * fixtures reset them.
 */
#include "engine/update_install.h"
#include "engine/default_engine.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "auxdata/changes.h"
#include "databuild/data_build.h"
#include "databuild/synthetic.h"
#include "databuild/update_package.h"
#include "qen/qen.h"
#include "result_print.h"
#include "runtime/engine_state.h"
#include "runtime/record_copy.h"
#include "runtime/runtime_util.h"
#include "text/result_code.h"

namespace qen {
namespace {

namespace fs = std::filesystem;
using testing::appendLE32;
using testing::appendText;
using testing::Bytes;
using testing::TempDir;
using testing::writeFile;

// A file that cannot be opened reads as empty. Where absence matters, the tests use a snapshot or
// fs::exists instead.
Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Four bytes, lowest first: 9 gives 9, 0, 0, 0, and -3 gives FD FF FF FF by way of the unsigned
// conversion.
Bytes le32(std::int32_t v) {
  Bytes b;
  appendLE32(b, static_cast<std::uint32_t>(v));
  return b;
}

// Every regular file of a folder but the update package, with its content.
using Snapshot = std::map<std::string, Bytes>;
// Looks at one level only, and folders do not appear, so tests that involve a sub-folder check it
// separately. Leaving out update.tmp lets a snapshot taken before the package was written equal
// one taken after it was deleted.
Snapshot snapshot(const fs::path& dir) {
  Snapshot s;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && name != "update.tmp") s[name] = readFile(e.path());
  }
  return s;
}

// ---- Packages laid out by hand --------------------------------------------------

struct Chunk {
  Bytes z;             // the compressed bytes
  std::uint32_t size;  // the stated uncompressed size
};

// compressBound gives the room for the worst case and compress lowers n to the real length. Empty
// input still yields a stream of some bytes, so an empty chunk has a compressed size above 0 and
// is not mistaken for the end of the chunks.
Bytes zlibOf(const Bytes& raw) {
  uLongf n = compressBound(raw.size());
  Bytes z(n);
  EXPECT_EQ(compress(z.data(), &n, raw.data(), raw.size()), Z_OK);
  z.resize(n);
  return z;
}

// States the true size; tests that need a false one build the Chunk themselves.
Chunk chunkOf(std::string_view s) { return {zlibOf(bytesOf(s)), static_cast<std::uint32_t>(s.size())}; }

// Builds a package step by step, without checking anything, so that broken ones can be made too.
// The header is four 4-byte numbers and 256 further bytes, 272 in all, an offset the truncation
// tests count from.
struct Package {
  explicit Package(std::int32_t version) {
    appendLE32(bytes, static_cast<std::uint32_t>(version));
    appendLE32(bytes, 1);                     // fileVer
    appendLE32(bytes, 2);                     // major
    appendLE32(bytes, 3);                     // minor
    bytes.resize(bytes.size() + 255 + 1, 0);  // reserved, padding
  }
  // Appends one file: the lengths and texts of location and name, 16 stamp bytes, then for each
  // chunk its compressed size, stated size and data. A compressed size of 0 closes the chunks.
  Package& file(std::string_view name, const std::vector<Chunk>& chunks, std::string_view location = "data") {
    appendLE32(bytes, static_cast<std::uint32_t>(location.size()));
    appendText(bytes, location);
    appendLE32(bytes, static_cast<std::uint32_t>(name.size()));
    appendText(bytes, name);
    bytes.resize(bytes.size() + 16, 'S');  // stamp
    for (const Chunk& c : chunks) {
      appendLE32(bytes, static_cast<std::uint32_t>(c.z.size()));
      appendLE32(bytes, c.size);
      bytes.insert(bytes.end(), c.z.begin(), c.z.end());
    }
    appendLE32(bytes, 0);
    return *this;
  }
  // Closes the file list with a location length of 0, so it has to come after the last file.
  Package& end() {
    appendLE32(bytes, 0);
    return *this;
  }
  Bytes bytes;
};

// Every test leaves the process-wide state as it found it.
class UpdateTest : public ::testing::Test {
 protected:
  // The folder name is copied before a test can set another one, and closing down first means that
  // no data set opened earlier stays in use.
  void SetUp() override {
    savedDir = std::string(defaultDataFolder());
    CloseDown();
    fs::create_directory(data());
  }
  // Clears the hook here as well, since a failed assertion can leave a test before its own reset.
  void TearDown() override {
    setUpdateStepHook({});
    CloseDown();
    setDataFolder(savedDir);
  }

  fs::path data() const { return base.path() / "data"; }
  // Ends in a slash, the form in which the installer functions are given the folder here;
  // setDataFolder gets the path without one.
  std::string folder() const { return data().string() + "/"; }
  void writePackage(const Bytes& b) const { writeFile(data() / "update.tmp", b); }
  void setRelease(std::int32_t r) const { writeFile(data() / "qenrelease.orv", le32(r)); }
  bool packageThere() const { return fs::exists(data() / "update.tmp"); }

  std::string savedDir;
  TempDir base;  // holds the data folder, so that writes beside it show
};

TEST_F(UpdateTest, NeedDataUpdateComparesWithTheInstalledRelease) {
  EXPECT_EQ(needDataUpdate(folder(), 5, 0), 1);  // nothing installed yet
  setRelease(5);
  struct Case {
    std::int32_t newVersion, rollBack, expected;
  };
  // The installed release is 5. A higher version is needed, an equal one is not, and a lower one
  // only with rollBack 1. The extreme values guard against comparing by subtraction, where INT_MIN
  // - 5 would overflow.
  for (const Case& c : std::vector<Case>{{6, 0, 1},
                                         {5, 0, 0},
                                         {4, 0, 0},
                                         {4, 1, 1},  // an older release reinstalled
                                         {5, 1, 0},
                                         {6, 1, 1},
                                         {4, 2, 0},  // only rollBack 1 rolls back
                                         {INT_MIN, -1, 0},
                                         {INT_MAX, 0, 1}}) {
    EXPECT_EQ(needDataUpdate(folder(), c.newVersion, c.rollBack), c.expected)
        << c.newVersion << "," << c.rollBack;
  }
  setRelease(-3);  // signed
  EXPECT_EQ(needDataUpdate(folder(), -2, 0), 1);
  EXPECT_EQ(needDataUpdate(folder(), -3, 0), 0);

  // A release file shorter than 4 bytes records no release.
  for (const Bytes& shortFile : {Bytes{}, Bytes{5}, Bytes{5, 0, 0}}) {
    writeFile(data() / "qenrelease.orv", shortFile);
    std::int32_t release = 0;
    EXPECT_FALSE(readInstalledRelease(folder(), release));
    // No 32-bit release is below INT_MIN, so the answer 1 must come from the missing release and
    // not from a comparison with some default number.
    EXPECT_EQ(needDataUpdate(folder(), INT_MIN, 0), 1);
  }

  // The entry point works on the data folder.
  ASSERT_TRUE(setDataFolder(data().string()));
  setRelease(5);
  EXPECT_EQ(NeedDataUpdate(6, 0), 1);
  EXPECT_EQ(NeedDataUpdate(5, 0), 0);
  EXPECT_EQ(NeedDataUpdate(4, 1), 1);
}

TEST_F(UpdateTest, OneFileOfTwoChunksIsWrittenInOrder) {
  // Longer than the 12 bytes that replace it, so a tail left over from the old content would show.
  writeFile(data() / "qenmar.orv", bytesOf("an older and longer content"));
  writePackage(Package(9).file("qenmar.orv", {chunkOf("Hello, "), chunkOf("world")}).end().bytes);
  UpdateReport report;
  ASSERT_EQ(applyDataUpdate(folder(), &report), Result::installed) << report.error;
  EXPECT_EQ(readFile(data() / "qenmar.orv"), bytesOf("Hello, world"));
  EXPECT_EQ(readFile(data() / "qenrelease.orv"), (Bytes{9, 0, 0, 0}));
  EXPECT_FALSE(packageThere());
  // The two files are qenmar.orv and qenrelease.orv; a forgotten temporary or journal would raise
  // the count.
  EXPECT_EQ(snapshot(data()).size(), 2u);  // nothing else is left behind
  EXPECT_EQ(report.release, 9);
  ASSERT_EQ(report.files.size(), 1u);
  EXPECT_EQ(report.files[0], (std::pair<std::string, std::uint64_t>{"qenmar.orv", 12}));
}

TEST_F(UpdateTest, SeveralFilesAndChunks) {
  setRelease(1);
  writeFile(data() / "soa.orv", bytesOf("not in the package"));
  std::string big;
  // The pattern repeats every 23 bytes, which divides no power of two, so a block of such a size
  // lost or repeated in between shifts the letters and shows.
  for (int i = 0; i < 50000; ++i) big += static_cast<char>('A' + i % 23);
  // The version has four different bytes, which proves the byte order of the release file. The
  // package also covers an empty chunk between two others, a file without chunks, which becomes an
  // empty file, and a location other than "data", which does not change where the file goes.
  writePackage(Package(0x01020304)
                   .file("qenmari.orv", {chunkOf("one "), chunkOf(""), chunkOf("three")})
                   .file("thedx.orv", {})
                   .file("Grids1m.orv", {chunkOf(big), chunkOf(big.substr(0, 1000))}, "x")
                   .end()
                   .bytes);
  UpdateReport report;
  ASSERT_EQ(applyDataUpdate(folder(), &report), Result::installed) << report.error;
  const Snapshot s = snapshot(data());
  EXPECT_EQ(s.at("qenmari.orv"), bytesOf("one three"));
  EXPECT_EQ(s.at("thedx.orv"), Bytes{});
  EXPECT_EQ(s.at("Grids1m.orv"), bytesOf(big + big.substr(0, 1000)));
  EXPECT_EQ(s.at("soa.orv"), bytesOf("not in the package"));
  EXPECT_EQ(s.at("qenrelease.orv"), (Bytes{4, 3, 2, 1}));
  // Three files from the package, the untouched soa.orv and the release file. The report counts
  // only the three from the package.
  EXPECT_EQ(s.size(), 5u);
  EXPECT_FALSE(packageThere());
  EXPECT_EQ(report.files.size(), 3u);
}

TEST_F(UpdateTest, AnEmptyFileListStillRecordsTheRelease) {
  writeFile(data() / "qenmar.orv", bytesOf("old"));
  writePackage(Package(3).end().bytes);
  EXPECT_EQ(applyDataUpdate(folder()), Result::installed);
  EXPECT_EQ(readFile(data() / "qenrelease.orv"), (Bytes{3, 0, 0, 0}));
  EXPECT_EQ(readFile(data() / "qenmar.orv"), bytesOf("old"));
  EXPECT_FALSE(packageThere());

  // A zero name length ends the package as well.
  Package p(4);
  appendLE32(p.bytes, 4);
  appendText(p.bytes, "data");
  appendLE32(p.bytes, 0);
  writePackage(p.bytes);
  EXPECT_EQ(applyDataUpdate(folder()), Result::installed);
  EXPECT_EQ(readFile(data() / "qenrelease.orv"), (Bytes{4, 0, 0, 0}));
  EXPECT_EQ(snapshot(data()).size(), 2u);
}

TEST_F(UpdateTest, WithoutAPackageNothingChangesAndTheDataSetStaysOpen) {
  testing::writeMinimalDataFolder(data(), 1);
  ASSERT_TRUE(setDataFolder(data().string()));
  ASSERT_EQ(Startup(), 0);
  threadMemory* tm = &defaultEngine().memory();
  ASSERT_NE(tm->currentDataset, nullptr);
  // Taken after Startup, so that the comparison below covers the update call alone.
  const Snapshot before = snapshot(data());
  EXPECT_EQ(ApplyDataUpdate(), -1);
  EXPECT_NE(tm->currentDataset, nullptr);
  EXPECT_EQ(snapshot(data()), before);

  // With a package every data set is closed before any file is written.
  writePackage(Package(2).end().bytes);
  EXPECT_EQ(ApplyDataUpdate(), 1);
  EXPECT_EQ(tm->currentDataset, nullptr);
  EXPECT_TRUE(tm->datasetList.empty());
  EXPECT_EQ(Startup(), 0);  // the next call opens the folder again
}

// ---- Refused packages -------------------------------------------------------------

Bytes cut(Bytes b, std::size_t n) {
  // Shortens its own copy. A count above the size would pad with zeros instead.
  b.resize(n);
  return b;
}

// Each case must leave the folder, its sub-folder and the folder above as they were, delete the
// package and leave release 4 in place, so that release 5 still counts as needed.
TEST_F(UpdateTest, RefusedPackagesInstallNothingAndAreDeleted) {
  const Chunk good = chunkOf("new content");
  Chunk corrupt = good;
  // The exclusive or with a non-zero value is certain to change the byte, while the chunk keeps
  // its length and stated size.
  corrupt.z[corrupt.z.size() / 2] ^= 0x55;
  const Bytes whole = Package(5).file("qenmar.orv", {good, good}).end().bytes;
  // Adds up the header, the location length, "data", the name length, "qenmar.orv" and the stamp:
  // 310. Cutting 6 bytes later ends inside the second size field, and 8 + 3 bytes later leaves
  // three bytes of chunk data.
  const std::size_t firstChunk = 272 + 4 + 4 + 4 + 10 + 16;  // its compressed size
  // Lies inside the temporary folder but beside the data folder, where the second snapshot would
  // reveal it.
  const std::string absolute = (base.path() / "abs.orv").string();
  struct Case {
    const char* what;
    Bytes package;
  };
  // The whole package ends in two 4-byte zeros, one for the chunks and one for the file list, so
  // dropping 4 bytes removes the list end and dropping 8 removes both. The name with a zero byte
  // needs its length of 12 spelled out, or it would stop at 10. The size cases state 4 bytes for
  // streams of 3 and 5. Cases that start with good files show that these are not installed on
  // their own.
  const std::vector<Case> cases = {
      {"parent folder", Package(5).file("../escape.orv", {good}).end().bytes},
      {"sub-folder", Package(5).file("sub/x.orv", {good}).end().bytes},
      {"backslash", Package(5).file("sub\\x.orv", {good}).end().bytes},
      {"absolute", Package(5).file(absolute, {good}).end().bytes},
      {"dot dot", Package(5).file("..", {good}).end().bytes},
      {"dot", Package(5).file(".", {good}).end().bytes},
      {"dot dot inside", Package(5).file("a..orv", {good}).end().bytes},
      {"drive", Package(5).file("c:qenmar.orv", {good}).end().bytes},
      {"zero byte", Package(5).file(std::string_view("qenmar.orv\0x", 12), {good}).end().bytes},
      {"package name", Package(5).file("UPDATE.TMP", {good}).end().bytes},
      {"installer name", Package(5).file("QenUpd.0", {good}).end().bytes},
      {"name of 255", Package(5).file(std::string(255, 'n'), {good}).end().bytes},
      {"location of 255", Package(5).file("qenmar.orv", {good}, std::string(255, 'l')).end().bytes},
      {"short header", cut(whole, 200)},
      {"ends in chunk sizes", cut(whole, firstChunk + 6)},
      {"ends in chunk data", cut(whole, firstChunk + 8 + 3)},
      {"ends in the stamp", cut(whole, 272 + 4 + 4 + 4 + 10 + 10)},
      {"no end of the file list", cut(whole, whole.size() - 4)},
      {"no end of the chunks", cut(whole, whole.size() - 8)},
      {"corrupt stream", Package(5).file("qenmar.orv", {good, corrupt}).end().bytes},
      {"inflates short", Package(5).file("qenmar.orv", {{zlibOf(bytesOf("abc")), 4}}).end().bytes},
      {"inflates long", Package(5).file("qenmar.orv", {{zlibOf(bytesOf("abcde")), 4}}).end().bytes},
      {"inflates to nothing", Package(5).file("qenmar.orv", {{zlibOf({}), 1}}).end().bytes},
      {"impossible size", Package(5).file("qenmar.orv", {{Bytes{1, 2, 3}, 4000000}}).end().bytes},
      {"good file, then a bad one",
       Package(5).file("qenmar.orv", {good}).file("qenmari.orv", {corrupt}).end().bytes},
      // Names the data set does not know, such as a damaged byte makes.
      {"damaged letter", Package(5).file("Brids1m.orv", {good}).end().bytes},
      {"damaged to a space", Package(5).file("wqenma .orv", {good}).end().bytes},
      {"control byte", Package(5).file("qenm\x02r.orv", {good}).end().bytes},
      {"unknown file", Package(5).file("other.orv", {good}).end().bytes},
      {"longer name", Package(5).file("qenmar.orvx", {good}).end().bytes},
      {"known files, then an unknown one", Package(5)
                                               .file("qenmar.orv", {good})
                                               .file("CHANGES.ORV", {good})
                                               .file("grids1n.orv", {good})
                                               .end()
                                               .bytes},
      {"good file, then a bad name",
       Package(5).file("qenmar.orv", {good}).file("../qenmari.orv", {good}).end().bytes},
  };
  // Exists so that "sub/x.orv" is a path that could be written; the refusal then comes from the
  // name and not from a missing folder.
  fs::create_directory(data() / "sub");
  writeFile(data() / "qenmar.orv", bytesOf("old"));
  setRelease(4);
  const Snapshot before = snapshot(data());
  const Snapshot beside = snapshot(base.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writePackage(c.package);
    UpdateReport report;
    EXPECT_EQ(applyDataUpdate(folder(), &report), Result::badPackage);
    EXPECT_FALSE(report.error.empty());
    EXPECT_TRUE(report.files.empty());
    EXPECT_EQ(snapshot(data()), before);
    EXPECT_TRUE(fs::is_empty(data() / "sub"));
    EXPECT_EQ(snapshot(base.path()), beside);
    EXPECT_FALSE(packageThere());  // to be fetched again
    EXPECT_EQ(needDataUpdate(folder(), 5, 0), 1);
  }
  // The same package, whole, installs.
  writePackage(whole);
  EXPECT_EQ(applyDataUpdate(folder()), Result::installed);
  EXPECT_EQ(readFile(data() / "qenmar.orv"), bytesOf("new contentnew content"));
}

// A file is installed under the spelling the folder already has, so that the
// data set reads the new file; a file the folder lacks keeps the package's.
TEST_F(UpdateTest, NamesAreMatchedIgnoringCaseAndReplaceTheFolderSpelling) {
  writeFile(data() / "QENMAR.ORV", bytesOf("old main"));
  writeFile(data() / "Changes.orv", bytesOf("old changes"));
  writePackage(Package(6)
                   .file("qenmar.orv", {chunkOf("new main")})
                   .file("CHANGES.orv", {chunkOf("new changes")})
                   .file("QenMari.Orv", {chunkOf("new index")})
                   .file("QENRELEASE.ORV", {chunkOf("xxxx")})
                   .end()
                   .bytes);
  UpdateReport report;
  ASSERT_EQ(applyDataUpdate(folder(), &report), Result::installed) << report.error;
  const Snapshot s = snapshot(data());
  // The package's own release file with "xxxx" must not survive: the folder ends with the number
  // from the package header. Comparing the whole map also shows that no second spelling of a name
  // was created.
  EXPECT_EQ(s, (Snapshot{{"QENMAR.ORV", bytesOf("new main")},
                         {"Changes.orv", bytesOf("new changes")},
                         {"QenMari.Orv", bytesOf("new index")},
                         {"qenrelease.orv", le32(6)}}));
}

// One manifest line: name, size in decimal and CRC-32 as eight lower-case hex digits. The buffer
// holds those eight and the terminator.
std::string manifestLine(std::string_view name, std::string_view content) {
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08lx",
                crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
  return std::string(name) + " " + std::to_string(content.size()) + " " + crc + "\n";
}

// A file that inflates to other bytes than the package's manifest lists was
// damaged before it was packed or in the package: nothing is installed.
TEST_F(UpdateTest, FilesAreCheckedAgainstThePackagesManifest) {
  writeFile(data() / "qenmar.orv", bytesOf("old"));
  setRelease(4);
  const Snapshot before = snapshot(data());
  const std::string good =
      "qen manifest 1\n" + manifestLine("qenmar.orv", "new main") + manifestLine("qenmari.orv", "new index");
  // "new mail" is as long as "new main", so only the checksum can tell them apart; the size case
  // below lists 9 bytes for a file of 8.
  const std::string wrongCrc =
      "qen manifest 1\n" + manifestLine("qenmar.orv", "new mail") + manifestLine("qenmari.orv", "new index");
  const std::string wrongSize = "qen manifest 1\n" + manifestLine("qenmar.orv", "new main!");
  // The last two texts have an unexpected first line, which refuses the package too.
  for (const std::string& manifest :
       {wrongCrc, wrongSize, std::string("qen manifest 2\n"), std::string("junk")}) {
    SCOPED_TRACE(manifest);
    writePackage(Package(5)
                     .file("qenmanifest.txt", {chunkOf(manifest)})
                     .file("qenmar.orv", {chunkOf("new main")})
                     .file("qenmari.orv", {chunkOf("new index")})
                     .end()
                     .bytes);
    UpdateReport report;
    EXPECT_EQ(applyDataUpdate(folder(), &report), Result::badPackage);
    EXPECT_EQ(snapshot(data()), before);
  }
  // The manifest comes last here and first in the refused packages, so both places are covered.
  writePackage(Package(5)
                   .file("qenmar.orv", {chunkOf("new main")})
                   .file("qenmari.orv", {chunkOf("new index")})
                   .file("qenmanifest.txt", {chunkOf(good)})
                   .end()
                   .bytes);
  UpdateReport report;
  ASSERT_EQ(applyDataUpdate(folder(), &report), Result::installed) << report.error;
  EXPECT_EQ(readFile(data() / "qenmanifest.txt"), bytesOf(good));

  // A package without a manifest keeps the folder's one up to date.
  writePackage(Package(6).file("qenmari.orv", {chunkOf("newer index")}).end().bytes);
  ASSERT_EQ(applyDataUpdate(folder(), &report), Result::installed) << report.error;
  // Only the line of the file in the package gets a new size and checksum; the one for qenmar.orv
  // stays.
  EXPECT_EQ(readFile(data() / "qenmanifest.txt"),
            bytesOf("qen manifest 1\n" + manifestLine("qenmar.orv", "new main") +
                    manifestLine("qenmari.orv", "newer index")));
}

TEST_F(UpdateTest, AFileThatCannotBeWrittenFailsTheWholeInstallation) {
  writeFile(data() / "qenmar.orv", bytesOf("old"));
  setRelease(4);
  // The snapshot leaves folders out, which is why the test asks for this one separately at the
  // end.
  fs::create_directory(data() / "udprn.orv");  // a folder where the package puts a file
  const Snapshot before = snapshot(data());
  writePackage(Package(5).file("qenmar.orv", {chunkOf("new")}).file("udprn.orv", {chunkOf("x")}).end().bytes);
  UpdateReport report;
  // The package puts qenmar.orv before the file that fails, and the old content must still be
  // there afterwards.
  EXPECT_EQ(applyDataUpdate(folder(), &report), Result::writeFailed);
  EXPECT_NE(report.error.find("udprn.orv"), std::string::npos) << report.error;
  EXPECT_EQ(snapshot(data()), before);
  EXPECT_TRUE(fs::is_directory(data() / "udprn.orv"));
  EXPECT_FALSE(packageThere());

  // A temporary that cannot be created.
  fs::create_directory(data() / "qenupd.0");
  // A file inside makes the folder non-empty, so a plain remove cannot clear the temporary's name.
  writeFile(data() / "qenupd.0" / "x", bytesOf("x"));
  writePackage(Package(5).file("qenmar.orv", {chunkOf("new")}).end().bytes);
  EXPECT_EQ(applyDataUpdate(folder(), &report), Result::writeFailed);
  EXPECT_EQ(snapshot(data()), before);
  EXPECT_FALSE(packageThere());
}

TEST_F(UpdateTest, TheEntryPointNeverThrowsAndReportsCodes) {
  ASSERT_TRUE(setDataFolder(data().string()));
  EXPECT_EQ(ApplyDataUpdate(), -1);
  // Ten bytes end inside the header, which the entry point reports as -7. A missing package and a
  // missing folder both give -1.
  writePackage(cut(Package(5).end().bytes, 10));
  EXPECT_EQ(ApplyDataUpdate(), -7);
  ASSERT_TRUE(setDataFolder((data() / "missing").string()));
  EXPECT_EQ(ApplyDataUpdate(), -1);
  EXPECT_EQ(NeedDataUpdate(1, 0), 1);
}

// ---- Real data folders: interruptions and lookups -----------------------------------

// Two data folders built from the synthetic sources of seeds 1 and 2, the
// postcodes found in only one of them, and a terminated postcode that only
// the second one's changes file knows.
struct TwoReleases {
  // Owns the folder in which both sources and both data folders lie, so the paths below are good
  // only as long as it lives.
  TempDir dir;
  fs::path first, second;
  std::string onlyFirst, onlySecond, terminated = "AB10 9ZZ";
};

// Takes the text before the first comma of each line after the header. The set sorts the postcodes
// and drops duplicates.
std::set<std::string> postcodesOf(const fs::path& source) {
  std::ifstream in(source / "postcodes.csv");
  std::set<std::string> out;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) out.insert(line.substr(0, line.find(',')));
  return out;
}

// Built on the first call and then shared by the tests, which must copy the folders and not change
// them.
const TwoReleases& twoReleases() {
  static const TwoReleases* built = [] {
    auto* t = new TwoReleases;
    const fs::path s1 = t->dir.path() / "source1", s2 = t->dir.path() / "source2";
    build::WriteSyntheticSource(s1.string(), {.seed = 1});
    build::WriteSyntheticSource(s2.string(), {.seed = 2});
    const auto p1 = postcodesOf(s1), p2 = postcodesOf(s2);
    // Keeps the first match in sorted order. If the two sources had the same postcodes the string
    // would stay empty, which the lookup test asserts against.
    for (const auto& p : p1)
      if (!p2.count(p) && t->onlyFirst.empty()) t->onlyFirst = p;
    for (const auto& p : p2)
      if (!p1.count(p) && t->onlySecond.empty()) t->onlySecond = p;
    EXPECT_FALSE(p1.count(t->terminated) || p2.count(t->terminated));
    // Has to come before the folders are built. The stream is a temporary that closes at the end
    // of the statement, so the added line is on disk when the builder reads the file.
    std::ofstream(s2 / "changes.csv", std::ios::app) << t->terminated << "," << t->onlySecond << "\n";
    t->first = t->dir.path() / "data1";
    t->second = t->dir.path() / "data2";
    build::BuildDataFolder({s1.string(), t->first.string(), {}});
    build::BuildDataFolder({s2.string(), t->second.string(), {}});
    return t;
  }();
  return *built;
}

// Asks for record 1 of a postcode: above 0 when found, -2 when the data lacks it and -4 when the
// folder is refused.
std::int32_t lookup(const std::string& postcode) {
  PcLocRec r;
  std::memset(&r, ' ', sizeof r);
  std::memcpy(r.VLI, "1419", 4);
  std::memcpy(r.Postcode, postcode.data(), std::min(postcode.size(), sizeof r.Postcode));
  return GetPostcode(&r, 1);
}

// The ninth byte of each array is the terminator. The new postcode comes back eight characters
// wide, blanks included, so callers pad what they expect.
std::string change(const std::string& postcode) {
  char oldPc[9] = "        ", newPc[9] = "        ";
  std::memcpy(oldPc, postcode.data(), std::min<std::size_t>(postcode.size(), 8));
  return GetChange(oldPc, newPc).ok() ? std::string(newPc, 8) : std::string("none");
}

// For flat folders of regular files. copy_file throws if the target exists already, so two sets
// are not mixed unnoticed.
void copyFolder(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from)) fs::copy_file(e.path(), to / e.path().filename());
}

TEST_F(UpdateTest, LookupsAnswerFromTheNewDataWithoutARestart) {
  const TwoReleases& t = twoReleases();
  ASSERT_FALSE(t.onlyFirst.empty());
  ASSERT_FALSE(t.onlySecond.empty());
  copyFolder(t.first, data());
  ASSERT_TRUE(setDataFolder(data().string()));
  // Opens the old data before the update, so the later answers show that the engine let go of it.
  EXPECT_GT(lookup(t.onlyFirst), 0);
  EXPECT_EQ(lookup(t.onlySecond), -2);
  EXPECT_EQ(change(t.terminated), "none");  // the changes file is now open
  EXPECT_EQ(NeedDataUpdate(2, 0), 1);

  build::PackageOptions options;
  options.release = 2;
  // Small chunks, so that a file above 10000 bytes is spread over several.
  options.chunkBytes = 10000;
  build::WriteUpdatePackage(t.second.string(), (data() / "update.tmp").string(), options);
  ASSERT_EQ(ApplyDataUpdate(), 1);

  EXPECT_GT(lookup(t.onlySecond), 0);
  EXPECT_EQ(lookup(t.onlyFirst), -2);
  std::string expected = t.onlySecond;
  expected.resize(8, ' ');
  EXPECT_EQ(change(t.terminated), expected);
  EXPECT_EQ(NeedDataUpdate(2, 0), 0);
  // Beyond the sample lookups, each file of the second build must have arrived byte for byte.
  for (const auto& [name, bytes] : snapshot(t.second)) EXPECT_EQ(readFile(data() / name), bytes) << name;
}

// The installation stopped after each of its steps in turn, as by a killed
// process; at the next opening the folder holds the whole old data set or
// the whole new one. Each stop is followed by a restart that opens the
// folder at once, and by one whose own completion is stopped after each of
// its steps before the folder is opened.
TEST_F(UpdateTest, AnInterruptedInstallationLeavesTheOldOrTheNewDataSet) {
  const TwoReleases& t = twoReleases();
  Snapshot oldSet = snapshot(t.first), newSet = snapshot(t.second);
  // The stated releases belong to the expected sets: 4 is written into each work folder below and
  // 5 comes from the package options.
  oldSet["qenrelease.orv"] = le32(4);
  newSet["qenrelease.orv"] = le32(5);
  build::PackageOptions options;
  options.release = 5;
  options.chunkBytes = 16384;

  int stopsWithOld = 0, stopsWithNew = 0;
  bool installed = false;
  // Moves the stopping point on by one step until a run finishes; the limit of 500 only ends the
  // loop if that does not happen, which the check after it reports.
  for (int stopAt = 1; stopAt < 500 && !installed; ++stopAt) {
    for (const bool stopTheRestartToo : {false, true}) {
      SCOPED_TRACE("stopped after step " + std::to_string(stopAt) +
                   (stopTheRestartToo ? ", restart stopped too" : ""));
      TempDir work;
      copyFolder(t.first, work.path());
      writeFile(work.file("qenrelease.orv"), le32(4));
      build::WriteUpdatePackage(t.second.string(), work.file("update.tmp").string(), options);
      ASSERT_TRUE(setDataFolder(work.path().string()));
      ASSERT_GT(lookup(t.onlyFirst), 0);  // the old data set is in use

      // Returning true from the hook stops the installation at that step.
      setUpdateStepHook([stopAt](int step) { return step == stopAt; });
      const std::int32_t rc = ApplyDataUpdate();
      setUpdateStepHook({});
      // Reached once stopAt lies beyond the last step, so the hook did not stop anything. The full
      // snapshot must match, with no journal or temporary left.
      if (rc == publicCode(Result::installed)) {
        installed = true;
        EXPECT_EQ(snapshot(work.path()), newSet);
        break;
      }
      ASSERT_EQ(rc, publicCode(Result::interrupted));

      // The restart: fresh engine state.
      CloseDown();
      if (stopTheRestartToo) {
        // Stops each attempt at the first step it reports, so recovery must get further by single
        // steps over many restarts. It is done when an attempt no longer calls the hook.
        for (int attempt = 0; attempt < 100; ++attempt) {
          bool stopped = false;
          setUpdateStepHook([&stopped](int) { return stopped = true; });
          recoverDataFolder(work.folder(), nullptr);
          setUpdateStepHook({});
          if (!stopped) break;
        }
      }
      // This lookup is the next opening of the folder, so it has to settle the installation before
      // it answers. Exactly one of the two postcodes may then be found.
      const bool oldFound = lookup(t.onlyFirst) > 0;
      const bool newFound = lookup(t.onlySecond) > 0;
      EXPECT_NE(oldFound, newFound);
      const Snapshot now = snapshot(work.path());
      EXPECT_TRUE(now == (oldFound ? oldSet : newSet));
      EXPECT_EQ(NeedDataUpdate(5, 0), oldFound ? 1 : 0);
      (oldFound ? stopsWithOld : stopsWithNew) += 1;
      CloseDown();
    }
  }
  EXPECT_TRUE(installed);
  EXPECT_GT(stopsWithOld, 20);  // every file and chunk written before the commit
  EXPECT_GT(stopsWithNew, 10);  // every file moved after it
}

// ---- File-system errors ---------------------------------------------------------

// The files of the data set in a snapshot: the installer's own left out.
Snapshot dataFiles(Snapshot s) {
  // Compares in lower case, as names are matched ignoring case. The cast to unsigned char is
  // needed because tolower is undefined for other negative values, and rfind at position 0 tests
  // for a prefix.
  std::erase_if(s, [](const auto& e) {
    std::string lower = e.first;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.rfind("qenupd.", 0) == 0;
  });
  return s;
}

class UpdateFaultTest : public UpdateTest {
 protected:
  // Cleared before the base class closes down, so that its calls do not run into the fault.
  void TearDown() override {
    setUpdateFaultHook({});
    UpdateTest::TearDown();
  }

  // The old set, release 4, with a package of release 5 beside it.
  void prepare(const fs::path& dir) const {
    for (const auto& [name, bytes] : oldSet) writeFile(dir / name, bytes);
    writeFile(dir / "update.tmp", package);
  }
  // The tests use the journal as the mark of a committed installation: with it the new set must be
  // completed, without it the old set stands.
  bool journalThere(const fs::path& dir) const { return fs::exists(dir / "qenupd.jnl"); }

  // Runs `op` with call `failAt` failing with `err`; false when it made
  // fewer calls than that.
  template <typename Op>
  bool withFault(int failAt, int err, Op op) {
    // The hook answers 0 to let a call go ahead or an error number to make it fail. It refers to
    // this local flag, so it has to be cleared before the function returns.
    bool hit = false;
    setUpdateFaultHook([&](int call) {
      if (call != failAt) return 0;
      hit = true;
      return err;
    });
    op();
    setUpdateFaultHook({});
    return hit;
  }

  // Both sets hold soa.orv with the same content, because a file the package does not carry must
  // survive either outcome.
  const Snapshot oldSet = {{"qenmar.orv", bytesOf("old main")},
                           {"qenmari.orv", bytesOf("old index")},
                           {"grids1m.orv", bytesOf("old grid")},
                           {"soa.orv", bytesOf("areas, not in the package")},
                           {"qenrelease.orv", le32(4)}};
  // Must match the package below: the chunks "new main, " and "longer than the old one" join to
  // the content given here.
  const Snapshot newSet = {{"qenmar.orv", bytesOf("new main, longer than the old one")},
                           {"qenmari.orv", bytesOf("new index")},
                           {"grids1m.orv", bytesOf("new grid")},
                           {"soa.orv", bytesOf("areas, not in the package")},
                           {"qenrelease.orv", le32(5)}};
  const Bytes package = Package(5)
                            .file("qenmar.orv", {chunkOf("new main, "), chunkOf("longer than the old one")})
                            .file("qenmari.orv", {chunkOf("new index")})
                            .file("grids1m.orv", {chunkOf("new "), chunkOf("grid")})
                            .end()
                            .bytes;
};

constexpr int kErrors[] = {ENOSPC, EIO, EMFILE, EXDEV, EACCES};

// Any one file-system call of an installation failing with any error ends
// with the whole old set, the whole new set, or -9 and a journal from which
// the next opening completes the new set; never a success over a mixed
// folder.
TEST_F(UpdateFaultTest, EveryCallOfAnInstallationMayFail) {
  // Each error gets its own pass over the calls. Every round starts from a fresh folder, so no
  // fault builds on the remains of an earlier one.
  for (const int err : kErrors) {
    bool ranThrough = false;
    int outcomes[3] = {0, 0, 0};  // old, new, pending
    for (int failAt = 1; failAt < 1000 && !ranThrough; ++failAt) {
      SCOPED_TRACE("call " + std::to_string(failAt) + " fails with " + std::strerror(err));
      TempDir work;
      prepare(work.path());
      Result rc = Result::ok;
      UpdateReport report;
      // When failAt exceeds the number of calls made, the fault does not strike; that last run is
      // a plain installation and goes through the same checks.
      ranThrough = !withFault(failAt, err, [&] { rc = applyDataUpdate(work.folder(), &report); });
      const Snapshot now = dataFiles(snapshot(work.path()));
      // Success may be reported even though a call failed, but only with the complete new set and
      // no journal. Temporaries may remain at this point, hence the filtered snapshot.
      if (rc == Result::installed) {
        EXPECT_EQ(now, newSet);
        EXPECT_FALSE(journalThere(work.path()));
        ++outcomes[1];
      } else if (rc == Result::updatePending) {
        ASSERT_TRUE(journalThere(work.path())) << report.error;
        // With the fault gone, one recovery must finish the move to the new set.
        EXPECT_TRUE(recoverDataFolder(work.folder(), nullptr));
        EXPECT_EQ(dataFiles(snapshot(work.path())), newSet);
        EXPECT_FALSE(journalThere(work.path()));
        ++outcomes[2];
      } else {
        // The code depends on which call failed, but each of the three promises the unchanged old
        // set.
        EXPECT_TRUE(rc == Result::writeFailed || rc == Result::badPackage || rc == Result::noPackage)
            << resultName(rc);
        EXPECT_EQ(now, oldSet) << report.error;
        EXPECT_FALSE(journalThere(work.path()));
        ++outcomes[0];
      }
      // The next opening keeps what is there.
      const Snapshot settled = dataFiles(snapshot(work.path()));
      // Recovery with nothing to complete still returns true and must not alter the data. The
      // unfiltered comparison that follows shows that it also cleared away the temporaries.
      EXPECT_TRUE(recoverDataFolder(work.folder(), nullptr));
      EXPECT_EQ(dataFiles(snapshot(work.path())), settled);
      EXPECT_TRUE(snapshot(work.path()) == dataFiles(snapshot(work.path())));  // nothing left over
    }
    // Shows that the loop ended by running out of calls and not at its limit. Each outcome must
    // then have occurred for this error, or its branch would have checked nothing.
    EXPECT_TRUE(ranThrough);
    EXPECT_GT(outcomes[0], 0);
    EXPECT_GT(outcomes[1], 0);
    EXPECT_GT(outcomes[2], 0);
  }
}

// The completion at the next opening of an installation stopped after its
// commit: any one call failing with any error leaves either the new set or
// the journal with every temporary still to move, which a later opening
// completes; the folder is refused (-4) meanwhile.
TEST_F(UpdateFaultTest, EveryCallOfTheCompletionMayFail) {
  int committedStops = 0;
  // Makes one stopped installation per step and keeps those with a journal as starting points; the
  // loop ends when stopAt lies beyond the last step.
  for (int stopAt = 1; stopAt < 500; ++stopAt) {
    TempDir probe;
    prepare(probe.path());
    setUpdateStepHook([stopAt](int step) { return step == stopAt; });
    const Result rc = applyDataUpdate(probe.folder());
    setUpdateStepHook({});
    if (rc == Result::installed) break;
    ASSERT_EQ(rc, Result::interrupted);
    if (!journalThere(probe.path())) continue;  // not committed: undone, tested above
    ++committedStops;
    for (const int err : kErrors) {
      bool ranThrough = false;
      for (int failAt = 1; failAt < 1000 && !ranThrough; ++failAt) {
        SCOPED_TRACE("stopped after step " + std::to_string(stopAt) + ", call " + std::to_string(failAt) +
                     " fails with " + std::strerror(err));
        TempDir work;
        // Copies the journal and the temporaries too, so each fault starts from the same stopped
        // state and the probe folder stays as it was.
        for (const auto& e : fs::directory_iterator(probe.path()))
          fs::copy_file(e.path(), work.path() / e.path().filename());
        bool done = false;
        ranThrough = !withFault(failAt, err, [&] { done = recoverDataFolder(work.folder(), nullptr); });
        if (done) {
          // Not filtered by dataFiles: a completion that reports success must have left neither
          // temporaries nor a journal.
          EXPECT_EQ(snapshot(work.path()), newSet);
          continue;
        }
        // A failed completion must keep the journal, as a later opening has nothing else to tell
        // it that files are still to be moved.
        ASSERT_TRUE(journalThere(work.path()));
        ASSERT_TRUE(setDataFolder(work.path().string()));
        // Lets the first file-system call of the opening fail. The lookup must then be refused
        // with -4 and not answer from a half-moved folder; the outer check makes sure that the
        // fault did strike.
        EXPECT_EQ(withFault(1, err, [] { EXPECT_EQ(lookup("AB1 2CD"), -4); }), true);
        EXPECT_TRUE(recoverDataFolder(work.folder(), nullptr));
        EXPECT_EQ(snapshot(work.path()), newSet);
        // Leaves no engine state that refers to this work folder, which is deleted at the end of
        // the round.
        CloseDown();
      }
      EXPECT_TRUE(ranThrough);
    }
  }
  // At least three stops must have fallen after the commit, or the loops above would have tested
  // little or nothing.
  EXPECT_GT(committedStops, 2);
}

}  // namespace
}  // namespace qen
