// The index file writer: header fields, region starts and records of a small
// written file, checked by parsing the bytes; refusals; and a byte-exact
// rebuild of the independent fixture's index file.
#include "databuild/index_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "conformance_fixture.h"
#include "databuild/build_report.h"
#include "databuild/fixture_util.h"

namespace qen::build {
namespace {

using namespace testutil;
namespace ix = qen::index_format;
using ix::Region;

// A valid input that the other tests copy and alter. Codes are six characters in ascending order,
// offsets rise strictly, and the data end of 400 lies beyond the last offset, 250. The last centre
// has a negative easting to show that centres are signed.
IndexFileInput SmallInput() {
  IndexFileInput in;
  in.build = {'T', '7'};
  in.extraAddressBlocks = true;
  in.sectors = {
      {"AB10 1", 0, 389000, 806000, 1200},
      {"AB10 2", 100, 390500, 805100, 900},
      {"B 1  3", 250, -5, 7, 0},
  };
  in.sectorDataEnd = 400;
  in.census = {
      {"1A1", "Wealthy Achievers", "Wealthy Executives", "Large houses", "Executives"},
      {"2B10", "Urban Prosperity", "", "", ""},
  };
  return in;
}

// Every number here is worked out by hand from the layout: regions in file
// order std, stdi, si, sii, i, ii, iii, iiii, id, idi, idii, census, centres,
// then the 86-byte header.
TEST(IndexWriter, SmallFileBytes) {
  IndexLayout layout;
  const ByteVec f = BuildIndexFile(SmallInput(), &layout);
  const std::string census =
      "CODE~AFFLUENCE~LIFESTAGE~ADDITIONAL~LABEL\n"
      "1A1 ~Wealthy Achievers~Wealthy Executives~Large houses~Executives\n"
      "2B10~Urban Prosperity~~ ";
  // si: 4 records of 10 = 40 at 0; sii: 2 records of 6 = 12 at 40; idii: one
  // placeholder record of 6 at 52; census at 58; centres 3 x 12 = 36.
  const std::size_t censusAt = 58, gridAt = censusAt + census.size(), headerAt = gridAt + 36;
  ASSERT_EQ(f.size(), headerAt + 86);

  // Sector index, with the trailing record at the end of the sector data.
  EXPECT_EQ(Text(f, 0, 6), "AB10 1");
  EXPECT_EQ(Le32(f, 6), 0u);
  EXPECT_EQ(Text(f, 10, 6), "AB10 2");
  EXPECT_EQ(Le32(f, 16), 100u);
  EXPECT_EQ(Text(f, 20, 6), "B 1  3");
  EXPECT_EQ(Le32(f, 26), 250u);
  EXPECT_EQ(Text(f, 30, 6), "ZZZZZZ");
  EXPECT_EQ(Le32(f, 36), 400u);
  // Sector index-index: first record of each two-character start.
  EXPECT_EQ(Text(f, 40, 2), "AB");
  EXPECT_EQ(Le32(f, 42), 0u);
  EXPECT_EQ(Text(f, 46, 2), "B ");
  EXPECT_EQ(Le32(f, 48), 20u);
  // Placeholder index-data index-index record.
  EXPECT_EQ(f[52], 0xFF);
  EXPECT_EQ(f[53], 0xFF);
  EXPECT_EQ(Le32(f, 54), 0u);
  EXPECT_EQ(Text(f, censusAt, census.size()), census);
  // Sector centres, signed.
  EXPECT_EQ(Le32(f, gridAt), 389000u);
  EXPECT_EQ(Le32(f, gridAt + 4), 806000u);
  EXPECT_EQ(Le32(f, gridAt + 8), 1200u);
  EXPECT_EQ(static_cast<std::int32_t>(Le32(f, gridAt + 24)), -5);
  EXPECT_EQ(Le32(f, gridAt + 28), 7u);

  // Header, at literal offsets.
  const std::size_t h = headerAt;
  EXPECT_EQ(Text(f, h, 2), "T7");
  EXPECT_EQ(Text(f, h + 2, 16), std::string(16, '\0'));
  EXPECT_EQ(f[h + 18], 1);  // every sector has an extra-address block
  EXPECT_EQ(Text(f, h + 19, 15), std::string(15, '\0'));
  const std::uint32_t expected[13] = {
      36,                                         // gridSize
      static_cast<std::uint32_t>(census.size()),  // censusTableSize
      0,
      0,  // stdSize, stdiSize
      40,
      12,  // siSize, siiSize
      0,
      0,
      0,
      0,  // iSize, iiSize, iiiSize, iiiiSize
      0,
      0,
      6,  // idSize, idiSize, idiiSize
  };
  for (int k = 0; k < 13; ++k) EXPECT_EQ(Le32(f, h + 34 + 4 * k), expected[k]) << "length " << k;

  // The layout reported agrees with the bytes.
  EXPECT_EQ(layout.headerStart, headerAt);
  EXPECT_EQ(layout.start[ix::RegionIndex(Region::kCensusTable)], censusAt);
  EXPECT_EQ(layout.start[ix::RegionIndex(Region::kGridRefIndex)], gridAt);
  EXPECT_EQ(layout.start[ix::RegionIndex(Region::kSii)], 40u);
}

// The same file, parsed only through the shared layout constants, as a reader
// would: header fields, region starts by summing lengths in file order, and
// the records of each loaded region.
TEST(IndexWriter, ParsesThroughLayoutConstants) {
  const IndexFileInput in = SmallInput();
  const ByteVec f = BuildIndexFile(in);
  const std::size_t h = f.size() - ix::kHeaderSize;
  EXPECT_EQ(f[h + ix::kHeaderBuildFlag.offset] & ix::kBuildFlagExtraAddress, 1);
  std::uint32_t size[ix::kRegionCount], start[ix::kRegionCount];
  for (Region r : ix::kFileOrder) size[ix::RegionIndex(r)] = Le32(f, h + ix::HeaderLengthOffset(r));
  std::uint32_t at = 0;
  for (Region r : ix::kFileOrder) {
    start[ix::RegionIndex(r)] = at;
    at += size[ix::RegionIndex(r)];
    const std::uint32_t rec = ix::RecordSize(r);
    if (rec != 0) {
      EXPECT_EQ(size[ix::RegionIndex(r)] % rec, 0u);
    }
  }
  EXPECT_EQ(at, h);
  const std::uint32_t si = start[ix::RegionIndex(Region::kSi)];
  const std::uint32_t sectors = size[ix::RegionIndex(Region::kSi)] / ix::RecordSize(Region::kSi) - 1;
  ASSERT_EQ(sectors, in.sectors.size());
  const std::uint32_t first = Le32(f, start[ix::RegionIndex(Region::kSii)] + ix::kSiiLoc.offset);
  for (std::uint32_t k = 0; k < sectors; ++k) {
    const std::size_t rec = si + first + k * ix::RecordSize(Region::kSi);
    EXPECT_EQ(Text(f, rec + ix::kSiSector.offset, ix::kSiSector.width), in.sectors[k].code);
    EXPECT_EQ(Le32(f, rec + ix::kSiLoc.offset), in.sectors[k].offset);
    const std::size_t g =
        start[ix::RegionIndex(Region::kGridRefIndex)] + k * ix::RecordSize(Region::kGridRefIndex);
    EXPECT_EQ(static_cast<std::int32_t>(Le32(f, g + ix::kGridCentreE.offset)), in.sectors[k].centreE);
    EXPECT_EQ(static_cast<std::int32_t>(Le32(f, g + ix::kGridCentreN.offset)), in.sectors[k].centreN);
    EXPECT_EQ(static_cast<std::int32_t>(Le32(f, g + ix::kGridRadius.offset)), in.sectors[k].radius);
  }
  // The census table starts right after the index-data index-index, where the
  // reader continues after reading it.
  EXPECT_EQ(start[ix::RegionIndex(Region::kCensusTable)],
            start[ix::RegionIndex(Region::kIdii)] + size[ix::RegionIndex(Region::kIdii)]);
  EXPECT_GT(size[ix::RegionIndex(Region::kIdii)], 0u);
}

// Most regions get a different size or filler byte, so a swapped pair shows up in the starts or
// the contents. The sector index still takes 4 * 10 bytes and its index-index 2 * 6, which gives 6
// + 8 = 14, then 54, then 66 for the first region after them.
TEST(IndexWriter, SearchRegionsArePlacedInFileOrder) {
  IndexFileInput in = SmallInput();
  in.extraAddressBlocks = false;
  in.search.std = B({1, 2, 3, 4, 5, 6});
  in.search.stdi = B({7, 7, 7, 7, 7, 7, 7, 7});
  in.search.i = B({0xA});
  in.search.ii = ByteVec(9, 0xB);
  in.search.iii = ByteVec(7, 0xC);
  in.search.iiii = B({0xD, 0xD});
  in.search.id = B({'X', '\n'});
  in.search.idi = ByteVec(8, 0xE);
  in.search.idii = B({'X', 0, 0, 0, 0, 0});
  IndexLayout l;
  const ByteVec f = BuildIndexFile(in, &l);
  // Cuts a region out by the reported layout, so the comparisons below test the layout and the
  // written bytes together.
  auto regionBytes = [&](Region r) {
    const auto k = ix::RegionIndex(r);
    return ByteVec(f.begin() + l.start[k], f.begin() + l.start[k] + l.size[k]);
  };
  EXPECT_EQ(l.start[ix::RegionIndex(Region::kStd)], 0u);
  EXPECT_EQ(l.start[ix::RegionIndex(Region::kStdi)], 6u);
  EXPECT_EQ(l.start[ix::RegionIndex(Region::kSi)], 14u);
  EXPECT_EQ(l.start[ix::RegionIndex(Region::kSii)], 54u);
  EXPECT_EQ(l.start[ix::RegionIndex(Region::kI)], 66u);
  EXPECT_EQ(l.start[ix::RegionIndex(Region::kIdii)], 66u + 1 + 9 + 7 + 2 + 2 + 8);
  EXPECT_EQ(regionBytes(Region::kStd), in.search.std);
  EXPECT_EQ(regionBytes(Region::kI), in.search.i);
  EXPECT_EQ(regionBytes(Region::kIiii), in.search.iiii);
  EXPECT_EQ(regionBytes(Region::kId), in.search.id);
  EXPECT_EQ(regionBytes(Region::kIdii), in.search.idii);  // no placeholder added
  EXPECT_EQ(f[l.headerStart + 18], 0);
  EXPECT_EQ(Le32(f, l.headerStart + 58), 1u);  // iSize
  EXPECT_EQ(Le32(f, l.headerStart + 70), 2u);  // iiiiSize
}

// Without a census table nothing has to follow the index-data index-index, so that region stays
// empty and gets no placeholder. Switching the centres off drops their region although the sectors
// do have centres.
TEST(IndexWriter, EmptyCensusAndNoCentres) {
  IndexFileInput in = SmallInput();
  in.census.clear();
  in.sectorCentres = false;
  const ByteVec f = BuildIndexFile(in);
  // si 40, sii 12 and the header; no placeholder needed.
  ASSERT_EQ(f.size(), 40u + 12u + 86u);
  const std::size_t h = 52;
  EXPECT_EQ(Le32(f, h + 34), 0u);  // gridSize
  EXPECT_EQ(Le32(f, h + 38), 0u);  // censusTableSize
  EXPECT_EQ(Le32(f, h + 82), 0u);  // idiiSize
}

// Even an empty index keeps its trailing record, so a reader that takes the record count less one
// gets 10 / 10 - 1 = 0 sectors. The header then starts at 10 + 6 = 16.
TEST(IndexWriter, NoSectors) {
  IndexFileInput in;
  const ByteVec f = BuildIndexFile(in);
  // The trailing record alone, and one index-index record leading to it.
  ASSERT_EQ(f.size(), 10u + 6u + 86u);
  EXPECT_EQ(Text(f, 0, 6), "ZZZZZZ");
  EXPECT_EQ(Text(f, 10, 2), "ZZ");
  EXPECT_EQ(Le32(f, 12), 0u);
  EXPECT_EQ(Le32(f, 16 + 50), 10u);  // siSize: no sectors
}

TEST(IndexWriter, Refusals) {
  struct Case {
    const char* name;
    void (*change)(IndexFileInput&);
    const char* expected;
  } cases[] = {
      {"short code", [](IndexFileInput& in) { in.sectors[1].code = "AB10"; }, "not 6 characters"},
      {"order", [](IndexFileInput& in) { std::swap(in.sectors[0].code, in.sectors[1].code); },
       "ascending order"},
      {"duplicate", [](IndexFileInput& in) { in.sectors[1].code = in.sectors[0].code; }, "ascending order"},
      {"offsets", [](IndexFileInput& in) { in.sectors[2].offset = 100; }, "not after sector"},
      {"past end", [](IndexFileInput& in) { in.sectorDataEnd = 250; }, "end of the sector data"},
      {"control char", [](IndexFileInput& in) { in.sectors[2].code = "B 1 \t3"; }, "0x09"},
      {"std records", [](IndexFileInput& in) { in.search.std = ByteVec(7); }, "6-byte records"},
      {"ii records", [](IndexFileInput& in) { in.search.ii = ByteVec(10); }, "9-byte records"},
      {"idii records", [](IndexFileInput& in) { in.search.idii = ByteVec(5); }, "6-byte records"},
      {"census code", [](IndexFileInput& in) { in.census[0].code = "1A1XY"; }, "longer than 4"},
      {"census empty", [](IndexFileInput& in) { in.census[0].code = "  "; }, "empty code"},
      {"census twice", [](IndexFileInput& in) { in.census[1].code = "1A1 "; }, "given twice"},
      {"census tilde", [](IndexFileInput& in) { in.census[1].label = "A~B"; }, "'~'"},
      {"census newline", [](IndexFileInput& in) { in.census[1].lifeStage = "A\nB"; }, "0x0A"},
      {"census quote", [](IndexFileInput& in) { in.census[1].additional = " \"Q\""; }, "double quote"},
      // "2B10~" would first be found inside the first row's label.
      {"census key", [](IndexFileInput& in) { in.census[0].additional = "X2B10"; }, "occurs earlier"},
      {"census heading", [](IndexFileInput& in) { in.censusHeading = "1A1 ~HEAD"; }, "occurs earlier"},
  };
  for (const Case& c : cases) {
    IndexFileInput in = SmallInput();
    c.change(in);
    EXPECT_TRUE(Holds(ErrorOf([&] { BuildIndexFile(in); }), {c.expected})) << c.name;
  }
  IndexFileInput in = SmallInput();
  in.sectors.resize(ix::kMaxSectors + 1);
  EXPECT_TRUE(Holds(ErrorOf([&] { BuildIndexFile(in); }), {"at most 65535"}));
}

// A row is found by counting line feeds, and the heading uses up the first one: row 1 follows the
// second. With no rows the heading is left out as well and the text is empty.
TEST(IndexWriter, CensusLineNumbers) {
  const std::string text = CensusTableText({{"A", "x", "", "", ""}, {"B", "y", "", "", ""}});
  EXPECT_EQ(text, "CODE~AFFLUENCE~LIFESTAGE~ADDITIONAL~LABEL\nA   ~x~~ \nB   ~y~~ ");
  // Row k follows the (k + 1)-th line feed.
  std::size_t at = 0;
  for (std::uint32_t n = 0; n < CensusLineNumber(1); ++n) at = text.find('\n', at) + 1;
  EXPECT_EQ(text.substr(at, 4), "B   ");
  EXPECT_EQ(CensusTableText({}), "");
}

TEST(IndexWriter, WritesFile) {
  const auto path = std::filesystem::temp_directory_path() / "qen_index_writer_test.orv";
  WriteIndexFile(path.string(), SmallInput());
  EXPECT_EQ(ReadAll(path), BuildIndexFile(SmallInput()));
  std::filesystem::remove(path);
  // The directory does not exist, so the file cannot be opened, and the error has to name the
  // path.
  EXPECT_TRUE(Holds(ErrorOf([] { WriteIndexFile("/nonexistent-dir/x/qenmari.orv", SmallInput()); }),
                    {"/nonexistent-dir/x/qenmari.orv"}));
}

// ---- Independent fixture -------------------------------------------------

std::vector<std::string> Split(const std::string& s, char sep) {
  // Keeps empty pieces, also after a final separator, so the result has at least one entry: "A~~ "
  // gives "A", "" and " ".
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = s.find(sep, from);
    out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + 1;
  }
}

// Reads the fixture's index file through the layout constants, feeds what it
// holds to the writer, and expects the very same bytes back.
TEST(IndexWriterFixture, RebuildsFixtureIndexByteForByte) {
  const auto path = FixtureDir() / "qenmari.orv";
  QEN_NEED_FIXTURE(FixtureDir(), "qenmari.orv");
  const ByteVec f = ReadAll(path);
  ASSERT_GT(f.size(), ix::kHeaderSize);
  const std::size_t h = f.size() - ix::kHeaderSize;
  std::uint32_t size[ix::kRegionCount], start[ix::kRegionCount];
  std::uint32_t at = 0;
  for (Region r : ix::kFileOrder) {
    size[ix::RegionIndex(r)] = Le32(f, h + ix::HeaderLengthOffset(r));
    start[ix::RegionIndex(r)] = at;
    at += size[ix::RegionIndex(r)];
  }
  ASSERT_EQ(at, h) << "regions and header do not tile the file";
  auto region = [&](Region r) {
    const auto k = ix::RegionIndex(r);
    return ByteVec(f.begin() + start[k], f.begin() + start[k] + size[k]);
  };

  IndexFileInput in;
  in.build = {static_cast<char>(f[h]), static_cast<char>(f[h + 1])};
  std::copy_n(f.begin() + h + ix::kHeaderUninterpreted.offset, 16, in.reserved.begin());
  in.extraAddressBlocks = (f[h + ix::kHeaderBuildFlag.offset] & ix::kBuildFlagExtraAddress) != 0;
  const ByteVec si = region(Region::kSi);
  const ByteVec grid = region(Region::kGridRefIndex);
  const std::size_t sectors = si.size() / 10 - 1;
  ASSERT_EQ(grid.size(), sectors * 12);
  for (std::size_t k = 0; k < sectors; ++k) {
    IndexSector s;
    s.code = Text(si, k * 10, 6);
    s.offset = Le32(si, k * 10 + 6);
    s.centreE = static_cast<std::int32_t>(Le32(grid, k * 12));
    s.centreN = static_cast<std::int32_t>(Le32(grid, k * 12 + 4));
    s.radius = static_cast<std::int32_t>(Le32(grid, k * 12 + 8));
    in.sectors.push_back(s);
  }
  EXPECT_EQ(Text(si, sectors * 10, 6), std::string(kTrailingSectorCode));
  in.sectorDataEnd = Le32(si, sectors * 10 + 6);
  const ByteVec censusBytes = region(Region::kCensusTable);
  const std::vector<std::string> lines = Split(std::string(censusBytes.begin(), censusBytes.end()), '\n');
  ASSERT_GE(lines.size(), 2u);
  in.censusHeading = lines[0];
  for (std::size_t k = 1; k < lines.size(); ++k) {
    std::vector<std::string> fields = Split(lines[k], '~');
    fields.resize(5);
    in.census.push_back({fields[0], fields[1], fields[2], fields[3], fields[4]});
  }
  in.search = {region(Region::kStd), region(Region::kStdi), region(Region::kI),
               region(Region::kIi),  region(Region::kIii),  region(Region::kIiii),
               region(Region::kId),  region(Region::kIdi),  region(Region::kIdii)};

  const ByteVec rebuilt = BuildIndexFile(in);
  EXPECT_EQ(rebuilt.size(), f.size());
  EXPECT_TRUE(rebuilt == f) << "rebuilt index differs from the fixture";
  for (std::size_t k = 0; k < std::min(rebuilt.size(), f.size()); ++k) {
    if (rebuilt[k] != f[k]) {
      ADD_FAILURE() << "first difference at byte " << k;
      break;
    }
  }
}

}  // namespace
}  // namespace qen::build
