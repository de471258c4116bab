/*
 * Checks the writing half of an item stream against the reader that takes it back: separator runs,
 * text and number items, number arrays and variable-length numbers. Expected texts written by hand
 * pin the exact output, while random data from fixed seeds is written and must read back equal.
 * The text holds no item types or array lengths, so a test has to read in the order it wrote and
 * pass in the same count and base mode. A cursor at its end shows that nothing is left over.
 */
#include "databuild/item_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "databuild/build_report.h"
#include "decode/item_stream.h"

namespace qen::build {
namespace {

constexpr baseType kZ = baseType::zeroBased;
constexpr baseType kR = baseType::relative;

TEST(SeparatorRun, ShortestFormsByHand) {
  // The form "=c" counts the character code of c less 44, so "=0" is 48 - 44 = 4 and "=Z" is 90 -
  // 44 = 46. Counts 15 to 18 would need ';', '<', '=' or '>' there, so they take the hexadecimal
  // form "*0F" to "*12". A backslash counts 256: 769 = 3 * 256 + 1.
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {0, ""},       {1, "~"},       {2, "<"},      {3, ">"},         {4, "=0"},    {13, "=9"},
      {14, "=:"},    {15, "*0F"},    {18, "*12"},   {19, "=?"},       {20, "=@"},   {21, "=A"},
      {46, "=Z"},    {47, "*2F"},    {255, "*FF"},  {256, "\\"},      {257, "\\~"}, {260, "\\=0"},
      {300, "\\=X"}, {511, "\\*FF"}, {512, "\\\\"}, {769, "\\\\\\~"},
  };
  for (const auto& [units, expected] : cases) EXPECT_EQ(SeparatorRun(units), expected) << units;
}

// The counts of every separator the writer may use (characters every
// alphabet holds that are neither separators nor lower case), each with its
// length; the cheapest combination for each total, found by exhaustive
// search, must be as long as what SeparatorRun writes.
TEST(SeparatorRun, NoCombinationIsShorter) {
  std::vector<std::pair<std::size_t, std::size_t>> tokens = {{1, 1}, {2, 1}, {3, 1}, {256, 1}};
  for (std::size_t h = 1; h <= 255; ++h) tokens.push_back({h, 3});
  const std::string_view afterEquals = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ:?@";
  for (char k : afterEquals) tokens.push_back({static_cast<std::size_t>(k - 44), 2});
  constexpr std::size_t kMax = 1200;
  std::vector<std::size_t> best(kMax + 1, std::numeric_limits<std::size_t>::max());
  best[0] = 0;
  // Totals go upwards so that best[u - count] is final when it is used, and a token may be used
  // more than once. For 15, the three-character "*0F" ties with "=:" plus "~".
  for (std::size_t u = 1; u <= kMax; ++u) {
    for (const auto& [count, length] : tokens) {
      if (count <= u && best[u - count] != std::numeric_limits<std::size_t>::max()) {
        best[u] = std::min(best[u], best[u - count] + length);
      }
    }
    ASSERT_EQ(SeparatorRun(u).size(), best[u]) << u;
  }
}

// Each run, written after an item and before another, reads back as exactly
// that many empty items.
TEST(SeparatorRun, ReadsBackAsTheRightNumberOfEmptyItems) {
  for (std::size_t empties = 0; empties <= 1100; ++empties) {
    // The first separator ends "X" and each unit after it stands for an empty item, so n empty
    // items need n + 1 units. Going to 1100 takes the run past four backslashes.
    const std::string text = "X" + SeparatorRun(empties + 1) + "Y~";
    ItemCursor cur = ItemCursor::Over(text);
    std::array<char, 8> buf;
    ASSERT_EQ(ReadString(buf, cur), "X");
    for (std::size_t i = 0; i < empties; ++i) ASSERT_EQ(ReadString(buf, cur), "") << empties;
    ASSERT_EQ(ReadString(buf, cur), "Y") << empties << " " << text;
    ASSERT_TRUE(cur.AtEnd());
    ASSERT_EQ(cur.seps, 0);
  }
}

TEST(ItemStreamWriter, WritesTheWorkedExamples) {
  ItemStreamWriter w;
  w.Item("X");
  // "X" needs one separator and the three empty items one each, so four units become "=0".
  w.Empty(3);
  w.Item("Y");
  EXPECT_EQ(w.Take(), "X=0Y~");

  w.Item("AB");
  // Empty text counts as one empty item: the units after "AB" add up to two, written "<".
  w.Item("");
  w.Item("CD");
  EXPECT_EQ(w.Take(), "AB<CD~");

  w.Item("X");
  w.Empty(255);
  w.Item("Y");
  EXPECT_EQ(w.Take(), "X\\Y~");

  // Empty items at the start and the end, numbers, raw markers.
  w.Empty(2);
  w.Number(-12);
  w.Number(0);
  w.Empty();
  // Raw text brings its own "~", so the writer adds no separator after it and the next item
  // follows directly.
  w.Raw("zz~");
  w.Item("A");
  w.Empty(1);
  EXPECT_EQ(w.Take(), "<-12~0<zz~A<");
  EXPECT_EQ(w.Take(), "");
}

TEST(ItemStreamWriter, RefusesReservedCharacters) {
  ItemStreamWriter w;
  // The length 3 keeps the zero byte and the "B" after it; a string_view made from the bare
  // literal would stop at "A".
  for (std::string_view bad : std::vector<std::string_view>{"A~B", "A<", ">", "*00", "=", "\\", "A\nB",
                                                            "A\rB", std::string_view("A\0B", 3)}) {
    EXPECT_THROW(w.Item(bad), BuildError) << bad;
  }
  // A refused item must leave neither text nor a pending separator behind.
  EXPECT_EQ(w.Take(), "");
}

// A random stream of texts, empty runs (long ones included), numbers and
// arrays reads back item for item, and the reader ends on the end of the text.
TEST(ItemStreamWriter, RandomStreamsRoundTrip) {
  std::mt19937 rng(12345);
  const std::string_view chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ',.&/()-$|";
  for (int round = 0; round < 200; ++round) {
    struct Expect {
      enum Kind { kText, kNumber, kArray } kind;
      std::string text;
      std::int64_t number = 0;
      std::vector<std::int32_t> array;
      baseType mode = kZ;
    };
    std::vector<Expect> expected;
    ItemStreamWriter w;
    const int n = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int i = 0; i < n; ++i) {
      switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
        case 0:
        case 1: {
          std::string t(std::uniform_int_distribution<std::size_t>(1, 12)(rng), ' ');
          for (char& c : t) c = chars[std::uniform_int_distribution<std::size_t>(0, chars.size() - 1)(rng)];
          w.Item(t);
          expected.push_back({Expect::kText, t, 0, {}, kZ});
          break;
        }
        case 2: {
          // One run in four is 200 to 800 long, which reaches the lengths where the count needs
          // one or more backslashes.
          const std::size_t run = std::uniform_int_distribution<int>(0, 3)(rng) == 0
                                      ? std::uniform_int_distribution<std::size_t>(200, 800)(rng)
                                      : std::uniform_int_distribution<std::size_t>(1, 30)(rng);
          w.Empty(run);
          for (std::size_t k = 0; k < run; ++k) expected.push_back({Expect::kText, "", 0, {}, kZ});
          break;
        }
        case 3: {
          const auto v = std::uniform_int_distribution<std::int64_t>(-2147483648LL, 2147483647LL)(rng);
          w.Number(v);
          expected.push_back({Expect::kNumber, "", v, {}, kZ});
          break;
        }
        default: {
          std::vector<std::int32_t> a(std::uniform_int_distribution<std::size_t>(1, 20)(rng));
          for (auto& x : a) x = std::uniform_int_distribution<std::int32_t>(-300, 300)(rng);
          a[0] = std::abs(a[0]);
          const baseType mode = (i & 1) ? kR : kZ;
          w.NumArray(a, mode);
          expected.push_back({Expect::kArray, "", 0, a, mode});
        }
      }
    }
    const std::string text = w.Take();
    ItemCursor cur = ItemCursor::Over(text);
    std::array<char, 64> buf;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const Expect& e = expected[i];
      switch (e.kind) {
        case Expect::kText: ASSERT_EQ(ReadString(buf, cur), e.text) << round << " item " << i; break;
        case Expect::kNumber: ASSERT_EQ(ReadNum(cur), e.number) << round << " item " << i; break;
        case Expect::kArray: {
          std::vector<std::int32_t> got(e.array.size());
          StringToNumArray(got.size(), e.mode, got, cur);
          ASSERT_EQ(got, e.array) << round << " item " << i;
        }
      }
    }
    EXPECT_TRUE(cur.AtEnd()) << round;
    EXPECT_EQ(cur.seps, 0) << round;
  }
}

std::vector<std::int32_t> Decode(const std::string& item, std::size_t nums, baseType mode) {
  // The filler 12345 shows up in the comparison if the decoder leaves an entry unset.
  std::vector<std::int32_t> out(nums, 12345);
  DecodeNumArray(item, nums, mode, out);
  return out;
}

TEST(EncodeNumArray, CompactFormsByHand) {
  struct Case {
    std::vector<std::int32_t> values;
    baseType mode;
    std::string item;
  };
  // The first entry is plain digits, left out when it is 0, and the rest are codes: zero-based A
  // is 0 and B is 1, while relative G is a difference of 0 and H is +1. A count repeats the code
  // before it, as in "B3A" for 1, 1, 1, 0, and the last code fills the rest. Larger values take a
  // prefix: ",Z" is 25 + 25 = 50, "+30" is 75 + 30 = 105 and "-50" is -50 - 50 = -100.
  const std::vector<Case> cases = {
      {{3, 1, 2, 2, 2}, kZ, "3BC"},  // the final run is filled in
      {{10, 11, 12, 13}, kR, "10H"},
      {{7, 7, 7, 7}, kR, "7"},  // no code: relative fill repeats
      {{5, 105, 105}, kZ, "5+30"},
      {{5, 105, 105, 1}, kZ, "5+30@2B"},  // "@" before a count after digits
      {{0, 0, 0}, kZ, ""},
      {{0, 0, 0}, kR, ""},
      {{5, 5, 5}, kZ, "5F"},
      {{0, 1, 1, 1, 0}, kZ, "B3A"},
      {{0, 50, 100, 101, -25, -50, -100, -149, -150}, kZ, ",Z?Z+26(A(Z-50-99-100"},
      {{1, 0, 20, 19}, kR, "1F,BF"},  // differences -1, +20 (code 26), -1
      {{}, kZ, ""},
      {{2147483647, -2147483647 - 1}, kR, "2147483647H"},  // wraps as the reader adds
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeNumArray(c.values, c.mode), c.item);
    EXPECT_EQ(Decode(c.item, c.values.size(), c.mode), c.values) << c.item;
  }
}

TEST(EncodeNumArray, RefusesANegativeFirstEntry) {
  const std::vector<std::int32_t> v{-1, 2};
  EXPECT_THROW(EncodeNumArray(v, kZ), BuildError);
  EXPECT_THROW(EncodeNumArray(v, kR), BuildError);
}

TEST(EncodeNumArray, OneCharacterPerSmallCode) {
  // Zero-based 0..25 and relative differences -6..19 cost one character each.
  std::vector<std::int32_t> z;
  // 7 and 26 share no factor, so this visits 0 to 25 once each, without equal neighbours that
  // would shorten to a run. It starts with 0, which costs nothing, leaving 25 characters.
  for (int i = 0; i < 26; ++i) z.push_back((i * 7) % 26);
  EXPECT_EQ(EncodeNumArray(z, kZ).size(), 25u);
  std::vector<std::int32_t> r{100};
  for (int d = -6; d <= 19; ++d) r.push_back(r.back() + d);
  EXPECT_EQ(EncodeNumArray(r, kR).size(), 3u + 26u);
}

// Only capitals, digits and array-code characters: nothing a reader could
// take for a separator or a section marker.
bool OnlyCodeCharacters(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(",:?()+-@").find(c) != std::string_view::npos;
  });
}

TEST(EncodeNumArray, RandomArraysRoundTrip) {
  std::mt19937 rng(777);
  auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  for (int round = 0; round < 3000; ++round) {
    // Mode goes by 2 and style by 5, so ten rounds cover each pairing once. Rounds divisible by 10
    // take the full 400 entries, always with style 0 and zero-based.
    const baseType mode = round % 2 ? kR : kZ;
    std::vector<std::int32_t> v(round % 10 == 0 ? 400 : static_cast<std::size_t>(pick(1, 400)));
    const int style = round % 5;
    // Kept in 64 bits so that a step past the 32-bit limits is clamped below rather than
    // overflowing.
    std::int64_t cur = pick(0, 1000);
    for (std::size_t i = 0; i < v.size(); ++i) {
      switch (style) {
        case 0: cur = pick(-3000, 3000); break;           // small, both signs
        case 1: cur += pick(-200, 200); break;            // negative differences
        case 2: cur = pick(INT32_MIN, INT32_MAX); break;  // large values
        case 3:
          if (pick(0, 30) == 0) cur += pick(-5, 5);
          break;  // long runs
        default:
          if (pick(0, 50) == 0) cur = pick(-100000, 100000);  // long runs of jumps
          else cur += pick(0, 2) * (mode == kR ? 1 : 0);
      }
      cur = std::clamp<std::int64_t>(cur, INT32_MIN, INT32_MAX);
      v[i] = static_cast<std::int32_t>(cur);
    }
    // The first entry may not be negative, and abs(INT32_MIN) does not fit in an int, so that one
    // value is replaced.
    v[0] = v[0] == INT32_MIN ? INT32_MAX : std::abs(v[0]);
    const std::string item = EncodeNumArray(v, mode);
    ASSERT_TRUE(OnlyCodeCharacters(item)) << item;
    ASSERT_EQ(Decode(item, v.size(), mode), v) << "round " << round << " item " << item;
  }
}

TEST(EncodeNumArray, MaximumSectorArrays) {
  // 400 entries: ascending unit numbers with gaps (relative), lengths with
  // long equal runs (zero-based), and a run over the whole array.
  std::vector<std::int32_t> units, lengths, same(400, 3);
  for (int i = 0; i < 400; ++i) {
    units.push_back(i);
    lengths.push_back(i < 150 ? 40 : i < 390 ? 2 : 1000 + i);
  }
  EXPECT_EQ(EncodeNumArray(units, kR), "H");  // 0, then +1 filled to the end
  EXPECT_EQ(Decode("H", 400, kR), units);
  EXPECT_EQ(Decode(EncodeNumArray(lengths, kZ), 400, kZ), lengths);
  // D is zero-based 3 filled to the end; in relative mode the fill is a difference of 0, so the
  // first entry alone is enough.
  EXPECT_EQ(EncodeNumArray(same, kZ), "3D");
  EXPECT_EQ(EncodeNumArray(same, kR), "3");

  // The same through a stream with other items around.
  ItemStreamWriter w;
  w.Item("AB1 2");
  w.NumArray(lengths, kZ);
  w.Empty(3);
  w.NumArray(units, kR);
  const std::string text = w.Take();
  ItemCursor cur = ItemCursor::Over(text);
  std::array<char, 8> buf;
  EXPECT_EQ(ReadString(buf, cur), "AB1 2");
  std::vector<std::int32_t> got(400);
  StringToNumArray(400, kZ, got, cur);
  EXPECT_EQ(got, lengths);
  // got still holds the lengths, so an empty item has to write zeros over the old values, not
  // leave them.
  for (int i = 0; i < 3; ++i) {
    StringToNumArray(400, kZ, got, cur);
    EXPECT_EQ(got, std::vector<std::int32_t>(400, 0));
  }
  StringToNumArray(400, kR, got, cur);
  EXPECT_EQ(got, units);
  EXPECT_TRUE(cur.AtEnd());
}

TEST(VlNumbers, ByHand) {
  std::vector<std::uint8_t> out;
  // Numbers are split into 7-bit groups, highest first: 133 = 1 * 128 + 5 gives 1 and 5. Here bit
  // 7 marks the last byte, giving 0x01 0x85, and a single byte is marked too, so 5 is 0x85.
  AppendVlNumberLastMarked(out, 5);
  AppendVlNumberLastMarked(out, 133);
  AppendVlNumberLastMarked(out, 0);
  AppendVlNumberLastMarked(out, 128);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x85, 0x01, 0x85, 0x80, 0x01, 0x80}));
  out.clear();
  // Here bit 7 marks the bytes after the first, so 5 stays 0x05 while 133 again becomes 0x01 0x85.
  // A number ends only where the next byte is unmarked or the data stops. The largest 32-bit value
  // takes 4 + 28 bits in five bytes.
  AppendVlNumContinuationMarked(out, 5);
  AppendVlNumContinuationMarked(out, 133);
  AppendVlNumContinuationMarked(out, 0);
  AppendVlNumContinuationMarked(out, 0xFFFFFFFFu);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x05, 0x01, 0x85, 0x00, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF}));
  std::string s;
  AppendVlNumberLastMarked(s, 133);
  AppendVlNumContinuationMarked(s, 133);
  EXPECT_EQ(s, "\x01\x85\x01\x85");
}

TEST(VlNumbers, SequencesRoundTrip) {
  std::mt19937 rng(99);
  std::vector<std::uint32_t> values = {0, 1, 127, 128, 16383, 16384, 0xFFFFFFFFu};
  for (int i = 0; i < 500; ++i) {
    // The random shift spreads the values over the byte lengths; without it about 15 in 16 would
    // need five bytes.
    values.push_back(static_cast<std::uint32_t>(rng()) >> std::uniform_int_distribution<int>(0, 31)(rng));
  }
  std::vector<std::uint8_t> last, cont;
  for (std::uint32_t v : values) {
    AppendVlNumberLastMarked(last, v);
    AppendVlNumContinuationMarked(cont, v);
  }
  std::span<const std::uint8_t> a(last), b(cont);
  for (std::uint32_t v : values) {
    std::uint32_t x = 0, y = 0;
    a = a.subspan(vlNumberToLong(x, a));
    b = b.subspan(vlNumToLong(y, b));
    ASSERT_EQ(x, v);
    ASSERT_EQ(y, v);
  }
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(b.empty());
}

}  // namespace
}  // namespace qen::build
