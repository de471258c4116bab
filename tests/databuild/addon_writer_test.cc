// The add-on file writer: the empty file, a hand-worked table layout,
// refusals, and a byte-exact rebuild of the independent fixture's file.
#include "databuild/addon_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "conformance_fixture.h"
#include "databuild/build_report.h"
#include "databuild/fixture_util.h"
#include "runtime/index_format.h"

namespace qen::build {
namespace {

using namespace testutil;
namespace ix = qen::index_format;

// The count is a four-byte word, so a file without tables is four zero bytes and nothing more.
TEST(AddonWriter, NoTablesIsTheCountZero) { EXPECT_EQ(BuildAddonFile({}), B({0, 0, 0, 0})); }

TEST(AddonWriter, HandWorkedLayout) {
  // The transform is filled with one marker byte per table, so reading its first and last byte
  // shows that it sits where the layout puts it.
  TripleTableInput t0{ByteVec(ix::kTransformSize, 0x11), {B({0x80}), B({0x05, 0x06, 0x80})}};
  TripleTableInput t1{ByteVec(ix::kTransformSize, 0x22), {B({0x90})}};
  const ByteVec f = BuildAddonFile({t0, t1});
  // count; table 0: M, transform, 4 offsets; table 1: M, transform, 3
  // offsets; then the mask areas of table 0 (4 bytes) and table 1 (1 byte).
  const std::size_t d0 = 4, d1 = d0 + 4 + ix::kTransformSize + 16;
  const std::size_t masks = d1 + 4 + ix::kTransformSize + 12;
  // The five bytes are the masks themselves: one and three in table 0, one in table 1.
  ASSERT_EQ(f.size(), masks + 5);
  EXPECT_EQ(Le32(f, 0), 2u);
  EXPECT_EQ(Le32(f, d0), 2u);
  EXPECT_EQ(f[d0 + 4], 0x11);
  EXPECT_EQ(f[d0 + 4 + ix::kTransformSize - 1], 0x11);
  const std::size_t o0 = d0 + 4 + ix::kTransformSize;
  // Offsets count from the start of the table's own mask area. Masks of one and three bytes start
  // at 0 and 1 and end at 4.
  EXPECT_EQ(Le32(f, o0), 0u);
  EXPECT_EQ(Le32(f, o0 + 4), 1u);
  EXPECT_EQ(Le32(f, o0 + 8), 4u);   // entry M: end of the area
  EXPECT_EQ(Le32(f, o0 + 12), 4u);  // spare entry
  EXPECT_EQ(Le32(f, d1), 1u);
  const std::size_t o1 = d1 + 4 + ix::kTransformSize;
  // Table 1 starts again at 0, although its area lies behind the four bytes of table 0.
  EXPECT_EQ(Le32(f, o1), 0u);
  EXPECT_EQ(Le32(f, o1 + 4), 1u);
  EXPECT_EQ(ByteVec(f.begin() + masks, f.end()), B({0x80, 0x05, 0x06, 0x80, 0x90}));
}

TEST(AddonWriter, Refusals) {
  // A transform of the right size, so that the cases using it can fail only because of their
  // masks.
  const ByteVec transform(ix::kTransformSize);
  EXPECT_TRUE(Holds(ErrorOf([&] { BuildAddonFile(std::vector<TripleTableInput>(11)); }), {"at most 10"}));
  EXPECT_TRUE(Holds(ErrorOf([&] {
                      BuildAddonFile({TripleTableInput{ByteVec(100), {}}});
                    }),
                    {"table 0", "transform of 100 bytes"}));
  // Sectors are numbered from 0, so the empty second mask is reported as sector 1.
  EXPECT_TRUE(Holds(ErrorOf([&] {
                      BuildAddonFile({TripleTableInput{transform, {B({0x80}), {}}}});
                    }),
                    {"sector 1", "0 bytes"}));
  // One byte more than kTripleBitmapBytes, the longest mask accepted.
  EXPECT_TRUE(Holds(ErrorOf([&] {
                      BuildAddonFile({TripleTableInput{transform, {ByteVec(ix::kTripleBitmapBytes + 1)}}});
                    }),
                    {"2198 bytes"}));
  EXPECT_TRUE(Holds(ErrorOf([&] {
                      BuildAddonFile({TripleTableInput{
                          transform, std::vector<ByteVec>(ix::kMaxTripleSectors + 1, B({0x80}))}});
                    }),
                    {"at most 16381"}));
}

// Splits the fixture's add-on file into its tables as the reader does, and
// writes them again.
TEST(AddonWriterFixture, RebuildsFixtureAddonByteForByte) {
  const auto path = FixtureDir() / "qenmaro.orv";
  QEN_NEED_FIXTURE(FixtureDir(), "qenmaro.orv");
  const ByteVec f = ReadAll(path);
  const std::uint32_t count = Le32(f, 0);
  // The count comes from the file and sizes the vectors below, so it is checked before anything is
  // allocated.
  ASSERT_LE(count, ix::kMaxTripleTables);
  std::vector<TripleTableInput> tables(count);
  std::vector<std::vector<std::uint32_t>> offsets(count);
  std::size_t at = ix::kTripleCountSize;
  // First pass: the headers of all tables stand together ahead of the mask areas, so the offsets
  // have to be kept until at reaches the masks.
  for (auto& t : tables) {
    const std::uint32_t m = Le32(f, at);
    at += ix::kTripleSectorsSize;
    t.transform.assign(f.begin() + at, f.begin() + at + ix::kTransformSize);
    at += ix::kTransformSize;
    // The index comes from the element's address, which holds only while tables is not resized in
    // this loop.
    auto& o = offsets[&t - tables.data()];
    // There are m + 2 entries: m starts, the end of the area and the spare one.
    for (std::uint32_t k = 0; k < m + 2; ++k) o.push_back(Le32(f, at + 4 * k));
    at += ix::TripleOffsetTableSize(m);
  }
  for (std::size_t t = 0; t < count; ++t) {
    const auto& o = offsets[t];
    const std::size_t m = o.size() - 2;
    for (std::size_t k = 0; k < m; ++k) {
      // Each mask ends where the next begins, and the last ends at o[m]. Offsets 0, 1, 4, 4 would
      // give the ranges 0 to 1 and 1 to 4.
      tables[t].masks.emplace_back(f.begin() + at + o[k], f.begin() + at + o[k + 1]);
    }
    at += o[m];
  }
  // Every byte has been given to a table, so the rebuilt file is compared with nothing left out.
  EXPECT_EQ(at, f.size());
  EXPECT_TRUE(BuildAddonFile(tables) == f) << "rebuilt add-on file differs from the fixture";
}

}  // namespace
}  // namespace qen::build
