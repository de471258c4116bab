/*
 * Checks the item reader by feeding short hand-written texts through an ItemCursor, whose position
 * and count of owed empty items (seps) carry the state from one read to the next. A separator ends
 * the current item and may owe further empty ones, and later reads hand those out before looking
 * at the text again. Number and array reads are checked over the same cursor, while DecodeNumArray
 * is tried directly on single items. Two readers of 7-bit variable-length numbers are tested apart
 * from the cursor. Most expected values go with a check of where the reading stopped, since a
 * wrong position would spoil the items after it.
 */
#include "decode/item_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qen {
namespace {

using namespace std::string_view_literals;

// The text in a heap block of exactly its own size (no terminating zero), so
// that a read past its end is a heap overflow under AddressSanitizer.
class ExactText {
 public:
  // An empty text still gets a one-byte block, but size_ stays 0, so its cursor covers nothing and
  // Begin() equals End().
  explicit ExactText(std::string_view s) : data_(new char[s.size() ? s.size() : 1]), size_(s.size()) {
    std::copy(s.begin(), s.end(), data_.get());
  }
  // The cursor points into data_, so the ExactText has to outlive it.
  ItemCursor Cursor() const { return ItemCursor::Over({data_.get(), size_}); }
  const char* Begin() const { return data_.get(); }
  const char* End() const { return data_.get() + size_; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_;
};

// Reads `count` items of up to 63 characters.
std::vector<std::string> ReadItems(ItemCursor& cur, std::size_t count) {
  std::vector<std::string> items;
  std::array<char, 64> buf;
  // Each result is copied into its own std::string before buf is overwritten by the next read.
  for (std::size_t i = 0; i < count; ++i) items.emplace_back(ReadString(buf, cur));
  return items;
}

using Items = std::vector<std::string>;

// A separator that counts n ends the item and owes n - 1 empty ones: "~" counts 1, "<" 2, ">" 3,
// and "*" is followed by two hex digits. So "=0" counts 48 - 44 = 4, which puts three empty items
// between X and Y, and "*0a" counts 10, which puts nine there.
TEST(ReadString, WorkedSeparatorExamples) {
  struct Case {
    std::string_view text;
    Items items;
  };
  const std::vector<Case> cases = {
      {"AB~CD~", {"AB", "CD", "", "", ""}},
      {"AB<CD~", {"AB", "", "CD", ""}},
      {"AB>CD~", {"AB", "", "", "CD", ""}},
      {"X=0Y~", {"X", "", "", "", "Y", ""}},
      {"X*03Y~", {"X", "", "", "Y", ""}},
      {"X*0aY~", {"X", "", "", "", "", "", "", "", "", "", "Y"}},
      // Count 0 separators end nothing.
      {"A*00B~C~", {"AB", "C"}},
      {"A=,B~C~", {"AB", "C"}},
      // Line feeds and carriage returns are skipped.
      {"A\nB\r~C~", {"AB", "C"}},
      // "=" k counts code(k) - 44: "-" is 1, "Z" is 46.
      {"A=-B~", {"A", "B"}},
  };
  for (const Case& c : cases) {
    const std::string text(c.text);  // zero-terminated copy
    // The span takes in the terminating zero, so reads past the last item stop at that byte and
    // not at the end of the span.
    ItemCursor cur = ItemCursor::Over({text.c_str(), text.size() + 1});
    EXPECT_EQ(ReadItems(cur, c.items.size()), c.items) << c.text;
  }
}

TEST(ReadString, EmptyItemsAtTheEndLeaveThePositionOnTheTerminator) {
  const std::string text = "AB~CD~";
  ItemCursor cur = ItemCursor::Over({text.c_str(), text.size() + 1});
  ReadItems(cur, 2);
  const char* const zero = text.c_str() + text.size();
  EXPECT_EQ(cur.pos, zero);
  for (int i = 0; i < 3; ++i) {
    std::array<char, 8> buf;
    // The filler shows that even an empty item writes its terminating zero.
    buf.fill('#');
    EXPECT_EQ(ReadString(buf, cur), "");
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(cur.pos, zero);
    EXPECT_EQ(cur.seps, 0);
  }
}

// The backslash counts 256: one ends X and 255 are left owing. They are paid out of seps alone, so
// the position waits just after the backslash until Y is read.
TEST(ReadString, BackslashOwes255EmptyItems) {
  const std::string text = "X\\Y~";
  ItemCursor cur = ItemCursor::Over(text);
  std::array<char, 8> buf;
  EXPECT_EQ(ReadString(buf, cur), "X");
  EXPECT_EQ(cur.seps, 255);
  const char* const afterSep = cur.pos;
  EXPECT_EQ(afterSep, text.data() + 2);
  for (int i = 0; i < 255; ++i) {
    ASSERT_EQ(ReadString(buf, cur), "") << i;
    ASSERT_EQ(cur.pos, afterSep) << "owed items do not move the position";
  }
  EXPECT_EQ(ReadString(buf, cur), "Y");
}

TEST(ReadString, LongItemIsCutAndConsumed) {
  const std::string text = "ABCDE~F~";
  ItemCursor cur = ItemCursor::Over(text);
  std::array<char, 4> buf;  // size 3 + terminator
  // The size of 3 leaves out the terminating zero, which is why buf has 4 bytes. The cut-off "DE"
  // and its separator are passed over as well, so the position moves 6 characters and the next
  // read starts at F.
  EXPECT_EQ(ReadString(buf, 3, cur), "ABC");
  EXPECT_EQ(std::string(buf.data(), 4), "ABC\0"sv);
  EXPECT_EQ(cur.pos, text.data() + 6);
  EXPECT_EQ(ReadString(buf, 3, cur), "F");
}

TEST(ReadString, DestinationCapacityBoundsTheSize) {
  const std::string text = "ABCDEFGH~";
  std::array<char, 8> guard;
  guard.fill('#');
  ItemCursor cur = ItemCursor::Over(text);
  // size says 100 but only 3 bytes are there: 2 characters and the zero.
  EXPECT_EQ(ReadString(std::span(guard).first(3), 100, cur), "AB");
  // The bytes after the third keep their filler, so the smaller capacity won over the size of 100.
  EXPECT_EQ(std::string(guard.data(), 8), "AB\0#####"sv);
  EXPECT_EQ(cur.pos, text.data() + text.size());

  // A zero-size destination only skips the item.
  const std::string two = "AB~CD~";
  cur = ItemCursor::Over(two);
  // An empty span that still has an address consumes "AB" without storing it; a null destination
  // behaves differently and leaves the text where it is.
  EXPECT_EQ(ReadString(std::span(guard).first(0), cur), "");
  EXPECT_EQ(ReadString(guard, cur), "CD");
}

TEST(ReadString, AbsentDestinationResetsTheCursor) {
  const std::string text = "A>B~";
  ItemCursor cur = ItemCursor::Over(text);
  std::array<char, 8> buf;
  EXPECT_EQ(ReadString(buf, cur), "A");
  EXPECT_EQ(cur.seps, 2);
  // After "A>" two empty items are owed. The null destination cancels them without consuming text,
  // so the next read gives B at once.
  ReadString(nullptr, cur);
  EXPECT_EQ(cur.seps, 0);
  EXPECT_EQ(ReadString(buf, cur), "B");
  // A null span does the same.
  cur.seps = 5;
  EXPECT_EQ(ReadString(std::span<char>(), 3, cur), "");
  EXPECT_EQ(cur.seps, 0);
}

// A separator whose count cannot be read acts like "~", and the characters after it stay in the
// text as the start of the next item: "AB*G1~" gives AB and then G1. The literal with \x01 is
// split because a C directly after it would be taken as part of the hex escape.
TEST(ReadString, MalformedSeparatorsStayInsideTheText) {
  struct Case {
    std::string_view text;
    Items items;
  };
  // Texts without any terminating zero, in blocks of their exact size.
  const std::vector<Case> cases = {
      {"AB", {"AB", "", ""}},           // no separator at all
      {"AB*", {"AB", "", ""}},          // "*" at the end
      {"AB*0", {"AB", "0", ""}},        // one hex digit, then the end
      {"AB*G1~C~", {"AB", "G1", "C"}},  // not hex: ends the item like "~"
      {"AB*1", {"AB", "1", ""}},
      {"AB=", {"AB", "", ""}},  // "=" at the end
      {"AB=\x01"
       "C~",
       {"AB",
        "\x01"
        "C",
        ""}},                        // code below 44
      {"AB=+C~", {"AB", "+C", ""}},  // "+" is 43: below the bias
      {"~", {"", "", ""}},
      {"", {"", ""}},
  };
  for (const Case& c : cases) {
    const ExactText text(c.text);
    ItemCursor cur = text.Cursor();
    EXPECT_EQ(ReadItems(cur, c.items.size()), c.items) << c.text;
    EXPECT_GE(cur.pos, text.Begin());
    EXPECT_LE(cur.pos, text.End());
  }
}

// One of the 156 ends A, so 155 remain owed. Taken as a signed char, 0xC8 would be -56, which is
// below 44, and nothing would be owed.
TEST(ReadString, HighCodeAfterEqualsCountsAsUnsignedByte) {
  const std::string text =
      "A=\xC8"
      "B~";  // 200 - 44 = 156
  ItemCursor cur = ItemCursor::Over(text);
  std::array<char, 8> buf;
  EXPECT_EQ(ReadString(buf, cur), "A");
  EXPECT_EQ(cur.seps, 155);
}

TEST(ReadString, TheSpanEndsTheText) {
  // The cursor covers "AB~C" only: the "D" after it is never read.
  const std::string text = "AB~CD~";
  ItemCursor cur = ItemCursor::Over(std::string_view(text).substr(0, 4));
  EXPECT_EQ(ReadItems(cur, 3), (Items{"AB", "C", ""}));
  EXPECT_EQ(cur.pos, text.data() + 4);
  // And a zero byte inside the span ends it too.
  const std::string withZero("AB~C\0D~", 7);
  // The string was built with an explicit length of 7, so the span runs past the zero byte and
  // only that byte can stop the reading.
  cur = ItemCursor::Over(withZero);
  EXPECT_EQ(ReadItems(cur, 3), (Items{"AB", "C", ""}));
  EXPECT_EQ(cur.pos, withZero.data() + 4);
}

TEST(ReadString, DefaultCursorReadsEmpty) {
  ItemCursor cur;
  std::array<char, 4> buf;
  EXPECT_EQ(ReadString(buf, cur), "");
  EXPECT_EQ(ReadNum(cur), 0);
  std::array<std::int32_t, 3> a{9, 9, 9};
  // The nines are replaced by zeros: a missing item decodes like an empty one and still fills the
  // whole array.
  EXPECT_EQ(StringToNumArray(3, baseType::zeroBased, a, cur), 3u);
  EXPECT_EQ(a, (std::array<std::int32_t, 3>{0, 0, 0}));
}

// Leading blanks and a sign are accepted, reading stops at the first character that is not a
// digit, and an item without leading digits is 0. Values out of range stick at the nearest 32-bit
// limit, unlike the array decoder, where they wrap.
TEST(ReadNum, ConvertsLikeTheStandardConversion) {
  const std::string text =
      "123~-45~~ 7~+8~12AB~X9~2147483647~2147483648~-2147483649~99999999999999999999~"
      "123456789012345678901234567890~";
  ItemCursor cur = ItemCursor::Over(text);
  const std::vector<std::int32_t> expected = {
      123, -45, 0, 7, 8, 12, 0, 2147483647, 2147483647, -2147483647 - 1, 2147483647, 2147483647};
  for (std::int32_t e : expected) EXPECT_EQ(ReadNum(cur), e);
  EXPECT_TRUE(cur.AtEnd());
}

TEST(ReadNum, OwedEmptyItemsAreZero) {
  const std::string text = "5>6~";
  ItemCursor cur = ItemCursor::Over(text);
  EXPECT_EQ(ReadNum(cur), 5);
  EXPECT_EQ(ReadNum(cur), 0);
  EXPECT_EQ(ReadNum(cur), 0);
  EXPECT_EQ(ReadNum(cur), 6);
}

// ReadNumber needs nothing of its argument here but a cursor member b, so this stands in for a
// full data set.
struct FakeDataSet {
  ItemCursor b;
};

TEST(ReadNumber, ReadsTheMainCursor) {
  const std::string text = "42~17~";
  FakeDataSet dst{ItemCursor::Over(text)};
  EXPECT_EQ(ReadNumber(dst), 42);
  EXPECT_EQ(ReadNumber(dst), 17);
}

// The length of expected also sets how many entries are asked for, so entries filled after the
// item runs out must be listed too.
struct ArrayCase {
  std::string_view item;
  baseType mode;
  std::vector<std::int32_t> expected;  // nums = expected.size()
};

void CheckArrays(const std::vector<ArrayCase>& cases) {
  for (const ArrayCase& c : cases) {
    // The 77 would show through in an entry that the decoder failed to write.
    std::vector<std::int32_t> out(c.expected.size(), 77);
    EXPECT_EQ(DecodeNumArray(c.item, out.size(), c.mode, out), out.size());
    EXPECT_EQ(out, c.expected) << "item \"" << c.item << "\" "
                               << (c.mode == baseType::relative ? "relative" : "zero-based");
  }
}

constexpr baseType kZ = baseType::zeroBased;
constexpr baseType kR = baseType::relative;

// An item starts with the first entry in digits, and codes give the rest. Zero-based codes are the
// values themselves: in "3BC2", B is 1 and C2 is 2 twice, and the last value fills the fifth
// entry. Relative codes are steps less 6: H is 7 - 6 = 1, so "10H" climbs by one to 13. "+30" is
// 75 + 30 = 105, and "@" keeps the repeat count 2 apart from its digits.
TEST(StringToNumArray, WorkedExamples) {
  const std::string text = "3BC2~10H~7G3~5+30@2~~";
  ItemCursor cur = ItemCursor::Over(text);
  std::array<std::int32_t, 5> a5{};
  std::array<std::int32_t, 4> a4{};
  std::array<std::int32_t, 3> a3{};
  StringToNumArray(5, kZ, a5, cur);
  EXPECT_EQ(a5, (std::array<std::int32_t, 5>{3, 1, 2, 2, 2}));
  StringToNumArray(4, kR, a4, cur);
  EXPECT_EQ(a4, (std::array<std::int32_t, 4>{10, 11, 12, 13}));
  StringToNumArray(4, kR, a4, cur);
  EXPECT_EQ(a4, (std::array<std::int32_t, 4>{7, 7, 7, 7}));
  StringToNumArray(3, kZ, a3, cur);
  EXPECT_EQ(a3, (std::array<std::int32_t, 3>{5, 105, 105}));
  a4.fill(9);
  StringToNumArray(4, kR, a4, cur);
  EXPECT_EQ(a4, (std::array<std::int32_t, 4>{0, 0, 0, 0}));
}

// With k the code of the second character, "," gives k - 40, ":" gives k - 15 and "?" gives k +
// 10, while "(" and ")" are the negatives of the first two. So ",A" is 65 - 40 = 25 and ")0" is
// -(48 - 15) = -33. Digits add to 75 after "+" and to 50 after "-", which then negates.
TEST(StringToNumArray, EveryCodeForm) {
  CheckArrays({
      // Bare characters: x - 65.
      {"AZ", kZ, {0, 0, 25}},
      {"M", kZ, {0, 12}},
      {"7FGH", kR, {7, 6, 6, 7}},
      // Two-character codes on "A" (65) and "0" (48).
      {",A,0", kZ, {0, 25, 8}},
      {":A:0", kZ, {0, 50, 33}},
      {"?A?0", kZ, {0, 75, 58}},
      {"(A(0", kZ, {0, -25, -8}},
      {")A)0", kZ, {0, -50, -33}},
      // "+" and "-" with digits.
      {"+0+125", kZ, {0, 75, 200}},
      {"-0-12", kZ, {0, -50, -62}},
      // "-" with a letter, capital or small.
      {"-A-C-c", kZ, {0, 0, -2, -34}},
      // "-" with a two-character code.
      {"-,A-(0", kZ, {0, -25, -8}},
      {"-)A-:0", kZ, {0, -50, -33}},
      {"-?A-?0", kZ, {0, -75, -58}},
      // "-" with anything else negates the value in force.
      {"5H-+", kZ, {5, 7, -7}},
      {"5H-+", kR, {5, 6, -1}},  // d = 1, then -1 - 6
      // Relative codes subtract 6.
      {"100,Z", kR, {100, 144}},
      {"100)Z", kR, {100, 19}},
      // Character codes are signed bytes: 0xC8 is -56.
      {",\xC8", kZ, {0, -96}},
  });
}

// Array items as another writer produced them, with punctuation after the
// code characters ("&" is 38, "$" 36, "'" 39, "(" 40, ")" 41, "+" 43).
TEST(StringToNumArray, PunctuationAfterCodeCharacters) {
  // Punctuation right after a two-character code's first sign is its operand, not a new code. In
  // the first item "?&" is 38 + 10 = 48, less 6 a step of 42, from 75 to 117. In the second "-,&"
  // is -(38 - 40) = 2, and "('2" is -(39 - 40) = 1, twice.
  CheckArrays({
      {"75?&:$,4+15P2:N?),O", kR, {75, 117, 132, 138, 222, 231, 240, 297, 342, 375}},
      {"2-,&('2($2,+-,',+((", kZ, {2, 2, 1, 1, 4, 4, 3, 1, 3, 0}},
      {"1-,'2A@4-,'2-A", kZ, {1, 1, 1, 0, 0, 0, 0, 1, 1, 0}},
      {"0-,(@9", kZ, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  });
}

// A count is the total number of entries for its code, so 0 and 1 both leave a single one. Once
// the item ends, the last code goes on: zero-based repeats its value, relative repeats its step.
// With no code at all, that value or step is 0, which is why "5" gives 5, 0, 0 in one mode and 5,
// 5, 5 in the other.
TEST(StringToNumArray, RepeatCountsAndFill) {
  CheckArrays({
      {"3B@3", kZ, {3, 1, 1, 1, 1}},
      {"1H3", kR, {1, 2, 3, 4, 5}},
      {"+1@3B", kZ, {0, 76, 76, 76, 1, 1}},
      {"-5@2A", kZ, {0, -55, -55, 0}},
      {",53A", kZ, {0, 13, 13, 13, 0}},  // ",5" takes its k, so 3 is a count
      {"0B0C", kZ, {0, 1, 2, 2}},        // a count of 0 adds nothing
      {"0B1C", kZ, {0, 1, 2, 2}},
      {"5", kZ, {5, 0, 0}},
      {"5", kR, {5, 5, 5}},
      {"", kR, {0, 0, 0}},
      {"9", kZ, {9}},
  });
}

// An incomplete code at the end is dropped and the code before it stays in force, so "5H:" goes on
// with 7 and the relative "5H(" goes on climbing by 1.
TEST(StringToNumArray, CodesCutShortByTheEndOfTheItem) {
  CheckArrays({
      {"5H,", kZ, {5, 7, 7, 7}},
      {"5H:", kZ, {5, 7, 7, 7}},
      {"5H(", kR, {5, 6, 7, 8}},
      {"5H-", kZ, {5, 7, 7, 7}},
      {"5H-,", kZ, {5, 7, 7, 7}},
      {"5H-?", kZ, {5, 7, 7, 7}},
      {"5-", kZ, {5, 0, 0}},
      {"5+", kZ, {5, 75, 75}},  // "+" with no digits reads N as 0
  });
}

TEST(StringToNumArray, NeverWritesBeyondTheArrayOrNums) {
  // A huge repeat count, more codes than entries, nums beyond the array.
  std::array<std::int32_t, 6> guard{};
  guard.fill(-1);
  // B is a step of 1 - 6 = -5, giving 7, 2, -3, -8. The result is the 4 entries that fit, not the
  // 100 asked for, and the last two guards stay -1.
  EXPECT_EQ(DecodeNumArray("7B99999999999999999999999", 100, kR, std::span(guard).first(4)), 4u);
  EXPECT_EQ(guard, (std::array<std::int32_t, 6>{7, 2, -3, -8, -1, -1}));

  guard.fill(-1);
  EXPECT_EQ(DecodeNumArray("1BCDEFGHIJ", 3, kZ, std::span(guard).first(5)), 3u);
  EXPECT_EQ(guard, (std::array<std::int32_t, 6>{1, 1, 2, 0, 0, -1})) << "entries past nums are 0";

  guard.fill(-1);
  // Asking for no entries still clears the destination, though the result is 0.
  EXPECT_EQ(DecodeNumArray("1B", 0, kZ, std::span(guard).first(2)), 0u);
  EXPECT_EQ(guard, (std::array<std::int32_t, 6>{0, 0, -1, -1, -1, -1}));

  EXPECT_EQ(DecodeNumArray("1B", 5, kZ, {}), 0u);
}

// Arithmetic is modulo 2 to the 32nd: the step of 1 from the largest value lands on the smallest,
// and 75 + 4294967221 is exactly 4294967296, hence 0.
TEST(StringToNumArray, LargeValuesWrap) {
  CheckArrays({
      {"2147483647H", kR, {2147483647, -2147483647 - 1}},
      {"4294967296", kZ, {0}},
      {"+4294967221", kZ, {0, 0}},
  });
}

TEST(StringToNumArray, ItemLongerThanTheWorkAreaIsCutAndConsumed) {
  std::string text = "1";
  text += std::string(40000, 'H');
  text += "~7~";
  ItemCursor cur = ItemCursor::Over(text);
  std::vector<std::int32_t> a(400);
  StringToNumArray(a.size(), kR, a, cur);
  // Each H adds 1, so the 400 entries need just the first 399 letters; the following ReadNum shows
  // that the rest of the item was skipped too.
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], static_cast<std::int32_t>(1 + i));
  EXPECT_EQ(ReadNum(cur), 7);
}

// Each byte carries 7 bits, high ones first, and a set top bit marks the last byte: 0x01 0x85 is 1
// * 128 + 5 = 133. The result is the number of bytes used, so a marked first byte stops there with
// 5.
TEST(VlNumbers, LastMarked) {
  std::uint32_t l = 99;
  const std::array<std::uint8_t, 2> twoBytes{0x01, 0x85};
  EXPECT_EQ(vlNumberToLong(l, twoBytes), 2u);
  EXPECT_EQ(l, 133u);
  const std::array<std::uint8_t, 2> oneByte{0x85, 0x01};
  EXPECT_EQ(vlNumberToLong(l, oneByte), 1u);
  EXPECT_EQ(l, 5u);
  const std::array<std::uint8_t, 2> x128{0x01, 0x80};
  EXPECT_EQ(vlNumberToLong(l, x128), 2u);
  EXPECT_EQ(l, 128u);
  const std::array<std::uint8_t, 5> max{0x0F, 0x7F, 0x7F, 0x7F, 0xFF};
  EXPECT_EQ(vlNumberToLong(l, max), 5u);
  EXPECT_EQ(l, 0xFFFFFFFFu);
  // Data that ends before the marked byte.
  const std::array<std::uint8_t, 2> unmarked{0x01, 0x02};
  EXPECT_EQ(vlNumberToLong(l, unmarked), 2u);
  EXPECT_EQ(l, 130u);
  EXPECT_EQ(vlNumberToLong(l, {}), 0u);
  EXPECT_EQ(l, 0u);
}

// Here the top bit marks a byte that continues the number begun before it, so the end shows only
// at the next unmarked byte or the end of the data. 0x07 therefore starts a new number. The mark
// on a first byte is ignored: 0x85 counts as 5, and the unmarked 0x01 ends it.
TEST(VlNumbers, ContinuationMarked) {
  std::uint32_t l = 99;
  const std::array<std::uint8_t, 3> bytes{0x01, 0x85, 0x07};
  EXPECT_EQ(vlNumToLong(l, bytes), 2u);
  EXPECT_EQ(l, 133u);
  EXPECT_EQ(vlNumToLong(l, std::span(bytes).subspan(2)), 1u);
  EXPECT_EQ(l, 7u);
  const std::array<std::uint8_t, 2> tail{0x05, 0x81};  // runs to the end of the data
  EXPECT_EQ(vlNumToLong(l, tail), 2u);
  EXPECT_EQ(l, 5u * 128 + 1);
  const std::array<std::uint8_t, 2> markedFirst{0x85, 0x01};
  EXPECT_EQ(vlNumToLong(l, markedFirst), 1u);
  EXPECT_EQ(l, 5u);
  EXPECT_EQ(vlNumToLong(l, {}), 0u);
  EXPECT_EQ(l, 0u);
}

TEST(ItemCursor, HelpersStayInsideTheSpan) {
  const std::string text = "zz~AB~";
  ItemCursor cur = ItemCursor::Over(text);
  EXPECT_TRUE(cur.StartsWith("zz"));
  // The prefix is one character longer than the text, so the answer has to be false without
  // reading past the end.
  EXPECT_FALSE(cur.StartsWith("zz~AB~~"));
  cur.Advance(3);
  EXPECT_EQ(cur.Rest(), "AB~");
  // A step that is too long stops at the end of the span, so the position stays valid and AtEnd()
  // holds.
  cur.Advance(100);
  EXPECT_EQ(cur.pos, text.data() + text.size());
  EXPECT_TRUE(cur.AtEnd());
  EXPECT_EQ(ItemCursor{}.Rest(), "");
}

}  // namespace
}  // namespace qen
