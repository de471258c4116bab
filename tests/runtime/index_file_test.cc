/*
 * Checks how a data folder becomes an opened record: the main file's alphabet, the index file's
 * header, regions and tables, and the optional SOA and letter-triple files. The fixture tests
 * write hand-made bytes into a temporary folder, open it, and compare the result with sizes and
 * offsets that can be worked out by hand. Index tables belong to the data set and are shared by
 * its records, while masks, file slots and error details belong to a record. Damage to the main,
 * index or SOA file fails the opening; damage to the add-on file only leaves its tables out.
 */
#include "runtime/index_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "conformance_fixture.h"
#include "engine/dataset_modules.h"
#include "engine/engine_dataset.h"
#include "runtime/dataset.h"
#include "runtime/engine_state.h"
#include "runtime/files.h"
#include "runtime/runtime_util.h"
#include "runtime/shared_tables.h"

namespace qen {
namespace {

using testing::appendLE16;
using testing::appendLE32;
using testing::appendText;
using testing::Bytes;
using testing::IndexRegions;
using testing::TempDir;

std::string str(const auto& chars) { return std::string(chars.data(), chars.size()); }

// A data folder built by the test, opened record by record without touching
// the process-wide data-set list.
class IndexFile : public ::testing::Test {
 protected:
  // The alphabet goes at the end of the file, where the last 64 bytes are read into the record's
  // rTable; tests pass a damaged one to provoke a refusal.
  void writeMain(std::string_view alphabet = testing::kBase64) {
    Bytes main = testing::block({0x00, 0x10, 0x83});
    testing::writeFile(dir.file("qenmar.orv"), testing::withAlphabet(main, alphabet));
  }
  void writeIndex(const IndexRegions& r) {
    testing::writeFile(dir.file("qenmari.orv"), testing::indexFile(r));
  }

  // Opens a record of a fresh data set of the folder; null when it fails.
  OpenedRecord* open() {
    ds = initializeDataset(dir.folder(), "test", false);
    if (!ds) return nullptr;
    dst = loadDatasetFDLocal(*ds, tm, engineModules());
    return dst.get();
  }
  // The record's initialisation result, with the record kept for inspection.
  Status initOnly() {
    // Building the record by hand keeps it after a failure, so errInfo and the reason can be
    // checked; open gives only null then. The data set has to be attached before initialize, which
    // receives nothing but the record.
    ds = initializeDataset(dir.folder(), "test", false);
    dst = std::make_unique<OpenedRecord>();
    dst->ds = ds.get();
    return initialize(*dst);
  }

  // Makes an index of n sectors with six-character codes: k = 12 gives "AB2 1 " at location 12000,
  // and the codes repeat from k = 100 on. The single index-index entry says that codes starting
  // with AB begin at offset 0 of the sector index.
  static IndexRegions sectors(int n) {
    IndexRegions r;
    std::vector<std::string> codes;
    std::vector<std::uint32_t> locs;
    for (int k = 0; k < n; ++k) {
      codes.push_back("AB" + std::to_string(k % 10) + " " + std::to_string(k / 10 % 10) + " ");
      locs.push_back(static_cast<std::uint32_t>(1000 * k));
    }
    r.si = testing::sectorIndex(codes, locs);
    appendText(r.sii, "AB");
    appendLE32(r.sii, 0);
    return r;
  }

  TempDir dir;
  threadMemory tm;
  // The record points at the data set, and members are destroyed in reverse order, so ds must stay
  // declared before dst.
  std::unique_ptr<dataset> ds;
  std::unique_ptr<OpenedRecord> dst;
};

TEST_F(IndexFile, SectorCountComesFromTheSectorIndexSize) {
  // Zero sectors is a valid index, because the region still holds its trailing record, which is
  // not counted.
  for (int n : {0, 1, 7, 100}) {
    writeMain();
    writeIndex(sectors(n));
    OpenedRecord* d = open();
    ASSERT_NE(d, nullptr) << n;
    EXPECT_TRUE(d->init);
    const fileData& fd = ds->tables->fd;
    EXPECT_TRUE(fd.init);
    EXPECT_EQ(fd.noOfSectors, n);
    EXPECT_EQ(fd.sirs.size(), static_cast<std::size_t>(n));
    // With integer division, 0 to 7 sectors need 2 bytes and 100 sectors need 116 / 8 = 14.
    EXPECT_EQ(d->indexMaskSize, static_cast<std::uint32_t>((n + 16) / 8));
    EXPECT_EQ(d->indexMask.size(), d->indexMaskSize);
    EXPECT_EQ(fd.sectorTops, 1);
    EXPECT_EQ(str(fd.sectorTop[0].Posttown), "AB");
    if (n >= 7) {
      EXPECT_EQ(str(fd.sirs[6].Sector), "AB6 0 ");
      EXPECT_EQ(fd.sirs[6].Loc, 6000u);
    }
    EXPECT_EQ(engineDataset(*d).pcTell, -1);
    EXPECT_EQ(str(d->rTable), testing::kBase64);
  }
}

TEST_F(IndexFile, OptionalTablesAbsentStillInitialises) {
  writeMain();
  IndexRegions r = sectors(3);
  appendText(r.census, "census text that is not read");  // no idii: not loaded
  // Twelve bytes form one whole grid record, so the region is well formed and is skipped only
  // because idii is empty.
  for (int k = 0; k < 3; ++k) appendLE32(r.grid, 7);     // no idii: not loaded
  writeIndex(r);
  ASSERT_NE(open(), nullptr);
  const fileData& fd = ds->tables->fd;
  EXPECT_TRUE(fd.indexTop.empty());
  EXPECT_EQ(fd.topRecs, 0);
  EXPECT_TRUE(fd.stdTop.empty());
  EXPECT_TRUE(fd.idTop.empty());
  EXPECT_TRUE(fd.censusCodes.empty());
  EXPECT_TRUE(fd.gridRecs.empty());
  EXPECT_EQ(dst->tripleFiles, 0u);  // no add-on file
}

// The regions have mostly different sizes, so header fields read in the wrong order would show up
// in the comparisons.
TEST_F(IndexFile, HeaderAndEveryLoadedTableFromHandMadeBytes) {
  writeMain();
  IndexRegions r = sectors(2);
  r.buildflag = 1;
  r.std = Bytes(12, 0xAA);
  appendLE32(r.stdi, 1224);  // dialling code 01224
  appendLE32(r.stdi, 0);
  appendLE32(r.stdi, 1311);
  appendLE32(r.stdi, 6);
  r.i = Bytes(5, 0x11);
  r.ii = Bytes(9, 0x22);
  appendText(r.iii, "ABC");
  appendLE32(r.iii, 0);
  appendText(r.iii, "XYZ");
  appendLE32(r.iii, 9);
  r.iiii = Bytes(3, 0x33);
  appendText(r.id, "LINE\n");
  r.idi = Bytes(8, 0x44);
  appendText(r.idii, "A ");
  appendLE32(r.idii, 0);
  appendText(r.census, "1A,Label one\n2B,Label two\n");
  for (std::int32_t v : {400000, 800000, 25, -1, -2, 3}) appendLE32(r.grid, static_cast<std::uint32_t>(v));
  writeIndex(r);
  ASSERT_NE(open(), nullptr);
  const fileData& fd = ds->tables->fd;

  EXPECT_EQ(str(fd.ih.build), "T1");
  EXPECT_EQ(fd.ih.buildflag, 1);
  EXPECT_EQ(fd.ih.stdSize, 12u);
  EXPECT_EQ(fd.ih.stdiSize, 16u);
  EXPECT_EQ(fd.ih.siSize, 30u);
  EXPECT_EQ(fd.ih.siiSize, 6u);
  EXPECT_EQ(fd.ih.iSize, 5u);
  EXPECT_EQ(fd.ih.iiSize, 9u);
  EXPECT_EQ(fd.ih.iiiSize, 14u);
  EXPECT_EQ(fd.ih.iiiiSize, 3u);
  EXPECT_EQ(fd.ih.idSize, 5u);
  EXPECT_EQ(fd.ih.idiSize, 8u);
  EXPECT_EQ(fd.ih.idiiSize, 6u);
  EXPECT_EQ(fd.ih.censusTableSize, 26u);
  EXPECT_EQ(fd.ih.gridSize, 24u);

  // Region starts: each where the previous one ends, in file order.
  EXPECT_EQ(fd.ip.std, 0u);
  EXPECT_EQ(fd.ip.stdi, 12u);
  // 12 + 16 = 28, then 28 + 30 = 58, and so on; the grid region ends at 140 + 24 = 164, where the
  // header follows.
  EXPECT_EQ(fd.ip.si, 28u);
  EXPECT_EQ(fd.ip.sii, 58u);
  EXPECT_EQ(fd.ip.i, 64u);
  EXPECT_EQ(fd.ip.ii, 69u);
  EXPECT_EQ(fd.ip.iii, 78u);
  EXPECT_EQ(fd.ip.iiii, 92u);
  EXPECT_EQ(fd.ip.id, 95u);
  EXPECT_EQ(fd.ip.idi, 100u);
  EXPECT_EQ(fd.ip.idii, 108u);
  EXPECT_EQ(fd.ip.censusTable, 114u);
  EXPECT_EQ(fd.ip.gridRefIndex, 140u);

  // The counts come from region size over record size: 16 / 8 dialling entries, 14 / 7 metaphone
  // entries and 6 / 6 entries of idii.
  ASSERT_EQ(fd.stdTops, 2u);
  EXPECT_EQ(fd.stdTop[1].STDCode, 1311u);
  EXPECT_EQ(fd.stdTop[1].Loc, 6u);
  ASSERT_EQ(fd.topRecs, 2);
  EXPECT_EQ(str(fd.indexTop[1].startMetaphone), "XYZ");
  EXPECT_EQ(fd.indexTop[1].fileloc, 9u);
  ASSERT_EQ(fd.idTops, 1u);
  EXPECT_EQ(str(fd.idTop[0].index), "A ");
  EXPECT_EQ(fd.censusCodes, "1A,Label one\n2B,Label two\n");
  EXPECT_EQ(fd.censusCodes.c_str()[26], 0);
  ASSERT_EQ(fd.gridRecs.size(), 2u);
  EXPECT_EQ(fd.gridRecs[0].centreE, 400000);
  EXPECT_EQ(fd.gridRecs[0].centreN, 800000);
  EXPECT_EQ(fd.gridRecs[0].radius, 25);
  EXPECT_EQ(fd.gridRecs[1].centreE, -1);
  EXPECT_EQ(fd.gridRecs[1].radius, 3);
}

TEST_F(IndexFile, FirstSectorRecordIsFoundThroughTheIndexIndex) {
  writeMain();
  IndexRegions r = sectors(2);
  // Put a 10-byte record in front and point the index-index past it; the
  // region then holds 4 records: 2 sectors, the one in front, the last.
  Bytes front;
  appendText(front, "XX0 0 ");
  appendLE32(front, 99);
  r.si.insert(r.si.begin(), front.begin(), front.end());
  // The entry for offset 0 must go, or loading would start at the record put in front. From offset
  // 10 the three records read are those at 10, 20 and 30, and the region ends at 40.
  r.sii.clear();
  appendText(r.sii, "AB");
  appendLE32(r.sii, 10);
  writeIndex(r);
  ASSERT_NE(open(), nullptr);
  EXPECT_EQ(ds->tables->fd.noOfSectors, 3);  // siSize / 10 - 1
  // The third sector record read is the trailing record, which lies inside.
  EXPECT_EQ(str(ds->tables->fd.sirs[0].Sector), "AB0 0 ");
  EXPECT_EQ(str(ds->tables->fd.sirs[2].Sector), "ZZ99 9");
}

TEST_F(IndexFile, MalformedIndexFilesFailTheOpening) {
  struct Case {
    const char* what;
    Bytes file;
    std::string_view reason = "";
  };
  std::vector<Case> cases;
  {
    Bytes b = testing::indexFile(sectors(3));
    // The header sits at the end and is untouched, so its region lengths now add up to 5 bytes
    // more than what precedes it.
    b.erase(b.begin(), b.begin() + 5);  // regions no longer fit before the header
    cases.push_back({"regions outside the file", b, "index regions longer than the file"});
  }
  cases.push_back({"shorter than a header", Bytes(40, 0), "index file shorter than its header"});
  cases.push_back({"empty", Bytes{}, "index file shorter than its header"});
  {
    IndexRegions r = sectors(0);
    r.si.resize(9);  // no room even for the trailing record
    cases.push_back({"sector index under 10 bytes", testing::indexFile(r), "index region of part records"});
  }
  {
    IndexRegions r = sectors(3);
    r.sii.clear();
    appendText(r.sii, "AB");
    // 20 + 3 * 10 = 50, but the region holds only 40 bytes.
    appendLE32(r.sii, 20);  // 3 records from offset 20 run past the region
    cases.push_back({"sector records outside the sector index", testing::indexFile(r),
                     "sector records outside the sector index"});
  }
  {
    IndexRegions r = sectors(1);
    Bytes b = testing::indexFile(r);
    // A header claiming a huge metaphone index.
    const std::size_t iSizeAt = b.size() - 86 + 58;
    b[iSizeAt + 3] = 0x7F;
    cases.push_back({"length beyond the file", b, "index regions longer than the file"});
  }
  {
    IndexRegions r;
    r.si = Bytes(10 * 70000, 0x20);  // 69,999 sectors do not fit 16 bits
    cases.push_back({"too many sectors", testing::indexFile(r), "sector index: no sectors or too many"});
  }
  for (const auto& c : cases) {
    writeMain();
    testing::writeFile(dir.file("qenmari.orv"), c.file);
    const Status opened = initOnly();
    EXPECT_EQ(opened.result(), Result::openFailed) << c.what;
    EXPECT_EQ(opened.reason(), c.reason) << c.what;
    // A failed opening must leave no half-filled tables on the data set, since a later record
    // would take them as loaded.
    EXPECT_EQ(ds->tables, nullptr) << c.what;
    EXPECT_EQ(open(), nullptr) << c.what;
  }
}

TEST_F(IndexFile, ShortMainDataFileFailsWithAFileErrorForSlotZero) {
  testing::writeFile(dir.file("qenmar.orv"), Bytes(63, 'A'));
  writeIndex(sectors(1));
  EXPECT_EQ(initOnly().result(), Result::openFailed);
  EXPECT_EQ(dst->errInfo.errType, 1u);
  EXPECT_EQ(dst->errInfo.fileNo, 0u);
  EXPECT_NE(dst->errInfo.errLine, 0u);
}

TEST_F(IndexFile, MissingIndexFileFailsWithAFileErrorForSlotOne) {
  writeMain();
  const Status opened = initOnly();
  EXPECT_EQ(opened.result(), Result::openFailed);
  EXPECT_EQ(opened.reason(), "index file cannot be opened");
  EXPECT_EQ(dst->errInfo.fileNo, 1u);
}

// Builds an SOA file: a 14-byte header, one 4-byte offset per sector, a data block and the
// alphabet at the end. The first header field counts the offsets in bytes, not entries, so 2
// sectors store 8.
Bytes soaFile(int sectors, std::string_view alphabet) {
  Bytes b;
  appendLE32(b, static_cast<std::uint32_t>(4 * sectors));
  appendLE32(b, 6);
  appendLE16(b, 3);
  appendLE16(b, 0xFFFF);  // -1
  appendLE16(b, 42);
  for (int k = 0; k < sectors; ++k) appendLE32(b, static_cast<std::uint32_t>(3 * k));
  Bytes blocks = testing::block({0x00, 0x10, 0x83});
  b.insert(b.end(), blocks.begin(), blocks.end());
  return testing::withAlphabet(b, alphabet);
}

TEST_F(IndexFile, SoaHeaderOffsetsAndAlphabet) {
  writeMain();
  writeIndex(sectors(2));
  // The reversed alphabet differs from the main file's, so loading the wrong one into SOArTable
  // would show.
  testing::writeFile(dir.file("soa.orv"), soaFile(2, testing::kReversed));
  ASSERT_NE(open(), nullptr);
  EXPECT_TRUE(ds->gotSOA);
  EXPECT_TRUE(ds->tables->soaLoaded);
  EXPECT_EQ(ds->tables->SOAfh.sectorOffsetsSize, 8);
  EXPECT_EQ(ds->tables->SOAfh.dataSize, 6);
  EXPECT_EQ(ds->tables->SOAfh.dataRevision, 3);
  EXPECT_EQ(ds->tables->SOAfh.indexRevision, -1);
  EXPECT_EQ(ds->tables->SOAfh.buildNo, 42);
  ASSERT_EQ(ds->tables->soaOffsets.size(), 2u);
  EXPECT_EQ(ds->tables->soaOffsets[1], 3u);
  EXPECT_EQ(ds->tables->SOADataStart, 14u + 8u);
  EXPECT_EQ(str(dst->SOArTable), testing::kReversed);
  EXPECT_TRUE(fileIsOpen(kSoaSlot, 0, *dst));
}

TEST_F(IndexFile, WithoutSoaFileSlotFiveIsNotTouched) {
  writeMain();
  writeIndex(sectors(2));
  ASSERT_NE(open(), nullptr);
  EXPECT_FALSE(ds->gotSOA);
  EXPECT_FALSE(fileIsOpen(kSoaSlot, 0, *dst));
  EXPECT_EQ(dst->fileSpecs[kSoaSlot][0], 0);
  EXPECT_FALSE(ds->tables->soaLoaded);
}

TEST_F(IndexFile, TruncatedSoaFileFailsTheOpening) {
  writeMain();
  writeIndex(sectors(50));
  Bytes soa = soaFile(50, testing::kReversed);
  // The header promises 50 offsets, or 200 bytes, while only 40 bytes follow it.
  soa.resize(14 + 4 * 10);  // the offsets stop after 10 sectors
  testing::writeFile(dir.file("soa.orv"), soa);
  EXPECT_EQ(initOnly().result(), Result::openFailed);
  EXPECT_EQ(ds->tables, nullptr);
}

// An add-on file of letter-triple tables: T, then per table M, the transform
// and (M + 2) offsets, then the mask areas.
Bytes addonFile(const std::vector<std::vector<std::uint32_t>>& tableOffsets,
                const std::vector<std::uint32_t>& sectors) {
  Bytes b;
  appendLE32(b, static_cast<std::uint32_t>(sectors.size()));
  for (std::size_t t = 0; t < sectors.size(); ++t) {
    appendLE32(b, sectors[t]);
    // The transform is filled with the table's number; its length of 35156 bytes is fixed and is
    // not stored in the file.
    b.insert(b.end(), 35156, static_cast<std::uint8_t>(t));
    for (std::uint32_t v : tableOffsets[t]) appendLE32(b, v);
  }
  for (std::size_t t = 0; t < sectors.size(); ++t) {
    // Entry M of a table's offsets is the length of its mask area: {0, 3, 7, 0} with M = 2 gives 7
    // bytes. The areas follow all the tables, in table order.
    b.insert(b.end(), tableOffsets[t][sectors[t]], 0x5A);  // the mask area
  }
  return b;
}

TEST_F(IndexFile, TripleTableDescriptors) {
  writeMain();
  writeIndex(sectors(2));
  // Table 0: 2 sectors, masks of 3 and 4 bytes (area 7). Table 1: 1 sector,
  // one mask of 5 bytes.
  const Bytes addon = addonFile({{0, 3, 7, 0}, {0, 5, 0}}, {2, 1});
  testing::writeFile(dir.file("qenmaro.orv"), addon);
  ASSERT_NE(open(), nullptr);
  ASSERT_EQ(dst->tripleFiles, 2u);
  const tripleIndex& a = dst->ti[0];
  const tripleIndex& b = dst->ti[1];
  EXPECT_EQ(a.sectors, 2u);
  // T takes 4 bytes and M another 4, so the first transform starts at 8; its offsets then start at
  // 35164 and run for 16 bytes to 35180. The second table's M fills the next 4, which puts its
  // transform at 35184.
  EXPECT_EQ(a.transform, 8u);
  EXPECT_EQ(a.transformSize, 35156);
  EXPECT_EQ(a.offset, 8u + 35156u);
  EXPECT_EQ(a.offsetSize, 16);
  EXPECT_EQ(b.sectors, 1u);
  EXPECT_EQ(b.transform, 8u + 35156u + 16u + 4u);
  EXPECT_EQ(b.offset, b.transform + 35156u);
  EXPECT_EQ(b.offsetSize, 12);
  // 70340 + 12 = 70352. The first area is 7 bytes long, so the second begins at 70359 and the file
  // ends at 70364.
  const std::uint32_t areas = b.offset + 12;
  EXPECT_EQ(a.compressedMasks, areas);
  EXPECT_EQ(b.compressedMasks, areas + 7);
  EXPECT_EQ(dst->tripleSize, areas + 7 + 5);
  EXPECT_EQ(dst->tripleSize, addon.size());
  EXPECT_EQ(dst->ti[2].compressedMasks, 0u);
}

TEST_F(IndexFile, MalformedAddonFilesGiveNoTripleTables) {
  struct Case {
    const char* what;
    Bytes file;
    std::string_view reason = "";
  };
  std::vector<Case> cases;
  {
    Bytes b;
    appendLE32(b, 11);  // more tables than can be held
    b.resize(100000, 0);
    cases.push_back({"eleven tables", b});
  }
  {
    Bytes b = addonFile({{0, 3, 7, 0}}, {2});
    b.resize(b.size() - 2);  // the mask area is cut short
    cases.push_back({"cut mask area", b});
  }
  {
    Bytes b = addonFile({{0, 3, 7, 0}}, {2});
    b.resize(1000);  // cut inside the transform
    cases.push_back({"cut transform", b});
  }
  {
    Bytes b = addonFile({{0, 3, 7, 0}}, {2});
    // T, M, the transform and two 4-byte entries come before entry 2, so it starts at 35172; its
    // highest byte is 3 further on.
    const std::size_t entry2 = 4 + 4 + 35156 + 8;
    b[entry2 + 3] = 0x7F;  // entry M says the area ends far past the file
    cases.push_back({"area end past the file", b});
  }
  cases.push_back({"empty", Bytes{}, "index file shorter than its header"});
  for (const auto& c : cases) {
    writeMain();
    writeIndex(sectors(2));
    testing::writeFile(dir.file("qenmaro.orv"), c.file);
    ASSERT_NE(open(), nullptr) << c.what;  // the data set is usable without them
    EXPECT_EQ(dst->tripleFiles, 0u) << c.what;
    // The descriptor is empty as well as the count, so nothing remains of a table read before the
    // damage was noticed.
    EXPECT_EQ(dst->ti[0].sectors, 0u) << c.what;
  }
}

TEST_F(IndexFile, SecondRecordReusesTheLoadedIndex) {
  writeMain();
  writeIndex(sectors(4));
  ASSERT_NE(open(), nullptr);
  // The index file now lacks a valid header; a second record of the same data
  // set must not read it again.
  testing::writeFile(dir.file("qenmari.orv"), Bytes(200, 0xEE));
  std::unique_ptr<OpenedRecord> second = loadDatasetFDLocal(*ds, tm, engineModules());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->fdCurrent, &ds->tables->fd);
  EXPECT_EQ(ds->tables->fd.noOfSectors, 4);
  // The mask size belongs to the record and must be set even though loading was skipped: (4 + 16)
  // / 8 = 2.
  EXPECT_EQ(second->indexMaskSize, 2u);
}

TEST(IndexFileConformance, ReadsTheSeed1Fixture) {
  const std::filesystem::path folder = std::filesystem::path(QEN_SHARED_DIR) / "conformance/seed1";
  QEN_NEED_FIXTURE(folder, "qenmar.orv", "qenmari.orv");
  threadMemory tm;
  std::unique_ptr<dataset> ds = initializeDataset(folder.string() + "/", "seed1", false);
  ASSERT_NE(ds, nullptr);
  EXPECT_TRUE(ds->gotAddon);
  EXPECT_TRUE(ds->gotSOA);
  EXPECT_TRUE(ds->gotUDPRN);
  EXPECT_TRUE(ds->gotGrid1m);
  EXPECT_FALSE(ds->gotWelsh);
  std::unique_ptr<OpenedRecord> dst = loadDatasetFDLocal(*ds, tm, engineModules());
  ASSERT_NE(dst, nullptr);

  auto lastBytes = [&](const char* name) {
    std::ifstream in(folder / name, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Needs a file of at least 64 bytes: with fewer, the unsigned subtraction wraps and substr
    // throws.
    return all.substr(all.size() - 64);
  };
  EXPECT_EQ(str(dst->rTable), lastBytes("qenmar.orv"));
  EXPECT_EQ(str(dst->SOArTable), lastBytes("soa.orv"));

  const fileData& fd = ds->tables->fd;
  EXPECT_EQ(fd.noOfSectors, 7);
  EXPECT_EQ(fd.ih.buildflag & 1, 1);
  EXPECT_EQ(fd.gridRecs.size(), 7u);
  EXPECT_EQ(fd.censusCodes.size(), 598u);
  EXPECT_GT(fd.topRecs, 0);
  EXPECT_GT(fd.stdTops, 0u);
  EXPECT_GT(fd.idTops, 0u);
  // Sector codes and locations must both rise strictly, which also rules out duplicates.
  for (std::size_t k = 1; k < fd.sirs.size(); ++k) {
    EXPECT_LT(str(fd.sirs[k - 1].Sector), str(fd.sirs[k].Sector)) << k;
    EXPECT_LT(fd.sirs[k - 1].Loc, fd.sirs[k].Loc) << k;
  }
  EXPECT_EQ(ds->tables->soaOffsets.size(), 7u);
  // 7 sectors of 4 bytes make 28, and 14 + 28 = 42 is where the data starts.
  EXPECT_EQ(ds->tables->SOAfh.sectorOffsetsSize, 28);
  EXPECT_EQ(ds->tables->SOADataStart, 42u);
  EXPECT_EQ(dst->tripleFiles, 6u);
  EXPECT_EQ(dst->tripleSize, std::filesystem::file_size(folder / "qenmaro.orv"));
  EXPECT_EQ(dst->indexMaskSize, 2u);
}

// ---- Damaged files are refused at opening -------------------------------------------

TEST_F(IndexFile, ACutSoaFileIsRefusedThoughItsOffsetsAreWhole) {
  writeMain();
  writeIndex(sectors(2));
  const Bytes whole = soaFile(2, testing::kReversed);
  // Each cut is shorter than the 64-byte alphabet at the end, so the header and offsets stay whole
  // and the refusal has to come from the total length.
  for (const std::size_t cut : {1u, 5u, 40u}) {
    SCOPED_TRACE(cut);
    Bytes soa = whole;
    soa.resize(soa.size() - cut);  // the header's blocks and alphabet no longer fit
    testing::writeFile(dir.file("soa.orv"), soa);
    EXPECT_EQ(initOnly().result(), Result::openFailed);
  }
  testing::writeFile(dir.file("soa.orv"), whole);
  EXPECT_TRUE(initOnly().ok());
}

TEST_F(IndexFile, AnAlphabetOfOtherThanSixtyFourPrintableCharactersIsRefused) {
  writeIndex(sectors(2));
  std::string withControl(testing::kBase64);
  withControl[10] = '\x89';
  std::string withRepeat(testing::kBase64);
  // 'A' already occurs in the alphabet, so one character is repeated and another is missing; a
  // repeated one could not be decoded to a single value.
  withRepeat[63] = 'A';
  std::string withZero(testing::kBase64);
  withZero[0] = '\0';
  // Each bad alphabet is tried in the main file first and then, with the main file restored, in
  // the SOA file.
  for (const std::string& alphabet : {withControl, withRepeat, withZero}) {
    writeMain(alphabet);
    const Status opened = initOnly();
    EXPECT_EQ(opened.result(), Result::openFailed);
    EXPECT_EQ(opened.reason(), "alphabet: not 64 different printable characters");
    writeMain();
    testing::writeFile(dir.file("soa.orv"), soaFile(2, alphabet));
    EXPECT_EQ(initOnly().result(), Result::openFailed);
    // Left in place, the bad SOA file would make the final check fail.
    std::filesystem::remove(dir.file("soa.orv"));
  }
  writeMain();
  EXPECT_TRUE(initOnly().ok());
}

TEST_F(IndexFile, ACensusTableWithControlCharactersIsRefused) {
  writeMain();
  IndexRegions r = sectors(2);
  // Without an idii entry the census table would not be loaded, and the damage would go unnoticed.
  appendText(r.idii, "A ");
  appendLE32(r.idii, 0);
  appendText(r.census, "1A~RICH~YOUNG~X\n2B~POOR~OLD~Y\n");
  writeIndex(r);
  EXPECT_TRUE(initOnly().ok());
  for (const char bad : {'\x01', '\x1f', '\x7f', '\0', '\r'}) {
    IndexRegions damaged = r;
    // Index 5 is the C of RICH. A carriage return is refused there although line feeds are
    // accepted as row ends.
    damaged.census[5] = static_cast<std::uint8_t>(bad);
    writeIndex(damaged);
    EXPECT_EQ(initOnly().result(), Result::openFailed) << int(bad);
  }
}

TEST_F(IndexFile, RegionsOfPartRecordsAreRefused) {
  writeMain();
  IndexRegions r = sectors(2);
  r.std = Bytes(7, 0);  // records of 6 bytes
  writeIndex(r);
  EXPECT_EQ(initOnly().result(), Result::openFailed);
  // Starts again from a good index, so that the length of si is the only damage: 31 bytes against
  // records of 10.
  r = sectors(2);
  r.si.push_back(0);  // records of 10 bytes
  writeIndex(r);
  EXPECT_EQ(initOnly().result(), Result::openFailed);
}

// An optional file found by the listing but not opened (gone, or not
// readable) is treated as a missing one: its feature is off.
TEST_F(IndexFile, AnOptionalFileThatCannotBeOpenedTurnsItsFeatureOff) {
  writeMain();
  writeIndex(sectors(2));
  for (const char* name : {"soa.orv", "qenmaro.orv", "qenudprn.orv"}) {
    SCOPED_TRACE(name);
    // The content does not matter, as the file is gone before it could be opened.
    testing::writeFile(dir.file(name), soaFile(2, testing::kReversed));
    ds = initializeDataset(dir.folder(), "test", false);
    ASSERT_NE(ds, nullptr);
    // The removal has to fall between the listing and the loading: earlier, the file would not be
    // listed; later, it would already have been opened.
    std::filesystem::remove(dir.file(name));
    dst = loadDatasetFDLocal(*ds, tm, engineModules());
    ASSERT_NE(dst, nullptr);
    EXPECT_FALSE(ds->gotSOA);
    EXPECT_FALSE(ds->gotAddon);
    EXPECT_FALSE(ds->gotUDPRN);
    // The error stays in errInfo though the opening succeeded, so a recorded error alone does not
    // mean that the record is unusable.
    EXPECT_EQ(dst->errInfo.errType, 1u);  // the failed open is recorded
  }
}

}  // namespace
}  // namespace qen
