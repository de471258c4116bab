/*
 * Checks update packages from encoding to installation. The first tests encode in memory and walk
 * the bytes, or expect an error for names and options that must be refused. Later ones fill
 * temporary Folder directories, pack one with WriteUpdatePackage, place the result in another as
 * update.tmp and let applyDataUpdate install it, then compare the files. The last test does the
 * same through the command line program, where each step relies on the state the previous one left
 * in the target folder.
 */
#include "databuild/update_package.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "databuild/build_report.h"
#include "engine/update_install.h"
#include "fixture_util.h"
#include "result_print.h"

namespace qen::build {
namespace {

namespace fs = std::filesystem;
using testutil::ByteVec;
using testutil::ErrorOf;
using testutil::Holds;
using testutil::Le32;
using testutil::ReadAll;
using testutil::Text;

ByteVec bytesOf(std::string_view s) { return ByteVec(s.begin(), s.end()); }

void writeAll(const fs::path& p, const ByteVec& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Unpacks the n bytes at `at`. The buffer has one byte more than the expected size, so a chunk
// that unpacks to one byte too many shows up as a longer result in the caller's comparison.
ByteVec inflate(const ByteVec& b, std::size_t at, std::size_t n, std::size_t size) {
  ByteVec out(size + 1);
  uLongf got = out.size();
  EXPECT_EQ(uncompress(out.data(), &got, b.data() + at, n), Z_OK);
  out.resize(got);
  return out;
}

// A temporary directory that lives as long as the object. The process id keeps parallel test
// processes apart and the counter keeps several Folders in one process apart.
class Folder {
 public:
  Folder() {
    path_ = fs::temp_directory_path() /
            ("qen_update_package_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    // An earlier process with the same id may have left a directory behind, and its files would
    // distort the folder listings.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() {
    // With an error code remove_all reports failure without throwing, and an exception leaving a
    // destructor would end the process.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// The layout walked field by field from the documented offsets.
TEST(UpdatePackage, LayoutOfHeaderEntriesAndChunks) {
  PackageOptions options;
  options.release = -2;
  // Four bytes per chunk split the ten-byte file into 4 + 4 + 2, so both full chunks and a short
  // last one are covered.
  options.chunkBytes = 4;
  options.fileVer = 7;
  options.major = 8;
  options.minor = 9;
  PackageSummary s;
  const ByteVec b = EncodeUpdatePackage({{"soa.orv", bytesOf("abcdefghij")}, {"thedx.orv", {}}}, options, &s);

  EXPECT_EQ(Le32(b, 0), 0xFFFFFFFEu);  // release -2
  EXPECT_EQ(Le32(b, 4), 7u);
  EXPECT_EQ(Le32(b, 8), 8u);
  EXPECT_EQ(Le32(b, 12), 9u);
  for (std::size_t i = 16; i < 272; ++i) ASSERT_EQ(b.at(i), 0) << i;

  std::size_t at = 272;
  // Checks the head of one file entry and moves `at` past it, to the first chunk. For soa.orv that
  // is 4 + 7 + 4 + 7 + 16 = 38 bytes, from 272 to 310.
  auto entryHead = [&](const std::string& name) {
    EXPECT_EQ(Le32(b, at), 7u);
    EXPECT_EQ(Text(b, at + 4, 7), "qendata");
    at += 4 + 7;
    EXPECT_EQ(Le32(b, at), name.size());
    EXPECT_EQ(Text(b, at + 4, name.size()), name);
    at += 4 + name.size();
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(b.at(at + i), 0);  // stamp
    at += 16;
  };
  entryHead("soa.orv");
  for (const std::string part : {"abcd", "efgh", "ij"}) {
    // A chunk is its packed size, its plain size and then the packed bytes. The packed size is the
    // only way to find the next chunk, and a zero in its place ends the list.
    const std::uint32_t packed = Le32(b, at);
    EXPECT_EQ(Le32(b, at + 4), part.size());
    EXPECT_EQ(b.at(at + 8), 0x78);  // a zlib stream
    EXPECT_EQ(inflate(b, at + 8, packed, part.size()), bytesOf(part));
    at += 8 + packed;
  }
  EXPECT_EQ(Le32(b, at), 0u);  // end of soa.orv's chunks
  at += 4;
  entryHead("thedx.orv");
  EXPECT_EQ(Le32(b, at), 0u);      // an empty file has no chunk
  EXPECT_EQ(Le32(b, at + 4), 0u);  // end of the file list
  // The two zero words are the last eight bytes, so nothing may follow the end of the file list.
  EXPECT_EQ(b.size(), at + 8);

  EXPECT_EQ(s.release, -2);
  ASSERT_EQ(s.files.size(), 2u);
  EXPECT_EQ(s.files[0].size, 10u);
  EXPECT_EQ(s.files[0].chunks, 3u);
  EXPECT_EQ(s.files[1].chunks, 0u);
  EXPECT_EQ(s.packageBytes, b.size());
}

TEST(UpdatePackage, RefusesWhatTheEngineWouldNotInstall) {
  // The names cover path parts, an empty name, names unknown to the data set, a known name with a
  // letter added, an overlong one and one with a zero byte inside, which needs the explicit length
  // to survive.
  for (const std::string& name :
       std::vector<std::string>{"../x.orv", "a/b.orv", "a\\b.orv", "", ".", "..", "update.tmp", "QENUPD.jnl",
                                "other.orv", "qenmar.orvx", std::string(255, 'n'), std::string("a\0b", 3)}) {
    EXPECT_TRUE(Holds(ErrorOf([&] {
                        EncodeUpdatePackage({{name, {}}}, {});
                      }),
                      {"cannot be installed"}))
        << name;
  }
  PackageOptions zero;
  zero.chunkBytes = 0;
  EXPECT_TRUE(Holds(ErrorOf([&] { EncodeUpdatePackage({}, zero); }), {"chunk size"}));
  EXPECT_TRUE(Holds(ErrorOf([] { PackageableFiles("/nonexistent/qen"); }), {"cannot list"}));
}

TEST(UpdatePackage, PackageableFilesAreTheDataFiles) {
  Folder data;
  for (const char* name : {"qenmar.orv", "Z.orv", "SOA.ORV", "qenrelease.orv", "update.tmp", "QENUPD.3"})
    writeAll(data.path() / name, bytesOf("x"));
  fs::create_directory(data.path() / "sub");
  // Only files the data set knows: anything else would be refused on installation.
  EXPECT_EQ(PackageableFiles(data.path().string()), (std::vector<std::string>{"SOA.ORV", "qenmar.orv"}));
  writeAll(data.path() / "a..b", bytesOf("x"));
  EXPECT_EQ(PackageableFiles(data.path().string()).size(), 2u);
}

TEST(UpdatePackage, WrittenPackageInstallsTheFolder) {
  Folder data, target;
  std::string big;
  // The pattern repeats every 251 bytes, which does not divide the chunk size of 4096, so no two
  // chunks start alike and a misplaced one would be noticed.
  for (int i = 0; i < 30000; ++i) big += static_cast<char>(i * 7 % 251);
  writeAll(data.path() / "qenmar.orv", bytesOf(big));
  writeAll(data.path() / "qenmari.orv", bytesOf("index"));
  writeAll(data.path() / "grids1m.orv", {});
  PackageOptions options;
  options.release = 12;
  options.chunkBytes = 4096;
  const fs::path package = data.path() / "pkg.bin";  // inside the folder: not packed itself
  const PackageSummary s = WriteUpdatePackage(data.path().string(), package.string(), options);
  EXPECT_FALSE(fs::exists(package.string() + ".part"));
  // The entries are indexed below, so a wrong count has to stop the test here.
  ASSERT_EQ(s.files.size(), 4u);  // with the manifest written beside the files
  EXPECT_EQ(s.files[1].name, "qenmanifest.txt");
  EXPECT_EQ(s.files[2].name, "qenmar.orv");
  // Seven full chunks hold 28,672 bytes and the eighth the remaining 1,328.
  EXPECT_EQ(s.files[2].chunks, 8u);  // 30,000 bytes in chunks of 4,096
  // The same bytes as the package built in memory.
  const ByteVec written = ReadAll(package);
  // The manifest is read back from the folder because WriteUpdatePackage created it there; the
  // test has no text of its own for it.
  EXPECT_EQ(written, EncodeUpdatePackage({{"grids1m.orv", {}},
                                          {"qenmanifest.txt", ReadAll(data.path() / "qenmanifest.txt")},
                                          {"qenmar.orv", bytesOf(big)},
                                          {"qenmari.orv", bytesOf("index")}},
                                         options));
  EXPECT_EQ(s.packageBytes, written.size());

  // applyDataUpdate is given only a folder and finds the package in it under this name.
  fs::copy_file(package, target.path() / "update.tmp");
  UpdateReport report;
  ASSERT_EQ(applyDataUpdate(target.path().string(), &report), Result::installed) << report.error;
  for (const char* name : {"qenmar.orv", "qenmari.orv", "grids1m.orv", "qenmanifest.txt"})
    EXPECT_EQ(ReadAll(target.path() / name), ReadAll(data.path() / name)) << name;
  // The release is not among the packed files; installing writes it as four bytes, low byte first.
  EXPECT_EQ(ReadAll(target.path() / "qenrelease.orv"), (ByteVec{12, 0, 0, 0}));
}

// Runs the program through the shell and returns its standard output and error together. `status`
// is the raw result of std::system, so callers compare it only with zero. The output file is named
// by process id alone, so calls must follow one another.
std::string run(const std::string& args, int& status) {
  const fs::path out = fs::temp_directory_path() / ("qen_update_cli_" + std::to_string(::getpid()));
  status = std::system((std::string(QEN_CLI_PATH) + " " + args + " >" + out.string() + " 2>&1").c_str());
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  fs::remove(out);
  return text;
}

TEST(UpdatePackage, CommandsPackAndApply) {
  Folder data, target;
  writeAll(data.path() / "qenmar.orv", bytesOf("main data"));
  const std::string package = (data.path() / "p.pkg").string();
  int status = 0;
  std::string out =
      run("update pack --json --release 3 --chunk-size 4 " + data.path().string() + " " + package, status);
  EXPECT_EQ(status, 0) << out;
  // Nine bytes in chunks of four make three chunks.
  EXPECT_TRUE(Holds(out, {"\"release\":3", "{\"name\":\"qenmar.orv\",\"bytes\":9,\"chunks\":3}"}));

  out = run("update apply --json " + target.path().string() + " " + package, status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(
      Holds(out, {"\"command\":\"update apply\"", "\"release\":3", "{\"name\":\"qenmar.orv\",\"bytes\":9}"}));
  EXPECT_EQ(ReadAll(target.path() / "qenmar.orv"), bytesOf("main data"));
  EXPECT_TRUE(fs::exists(package));  // the given package is kept; its copy is consumed

  // Without a package argument the folder itself must hold update.tmp, and the previous apply has
  // used up its copy.
  out = run("update apply " + target.path().string(), status);
  EXPECT_NE(status, 0);
  EXPECT_TRUE(Holds(out, {"no update package"}));

  // Five bytes cannot even fill the 272-byte header, so the update fails, and the file installed
  // before must remain as it was.
  writeAll(target.path() / "update.tmp", bytesOf("short"));
  out = run("update apply --json " + target.path().string(), status);
  EXPECT_NE(status, 0);
  EXPECT_TRUE(Holds(out, {"\"code\":-7", "\"name\":\"update_failed\"", "ends early"}));
  EXPECT_EQ(ReadAll(target.path() / "qenmar.orv"), bytesOf("main data"));

  out = run("update frobnicate", status);
  EXPECT_NE(status, 0);
  EXPECT_TRUE(Holds(out, {"qen update --help"}));
}

}  // namespace
}  // namespace qen::build
