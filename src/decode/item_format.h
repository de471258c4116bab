// The item coding of expanded block text: separators that end items and count
// runs of empty items, the coding of whole arrays of small numbers in one
// item, and the two forms of variable-length binary numbers.
//
// This header is the single definition of that coding, shared by the
// engine's readers (decode/item_stream.cc) and the data build's writers
// (databuild/item_writer.cc). It holds constants and tables only.
//
// Item stream
//   An item is a run of characters ended by a separator. A separator carries a
//   count c >= 1: it ends the current item and c - 1 empty items follow it.
//     "~"            c = 1
//     "<"            c = 2
//     ">"            c = 3
//     "*" h h        c = value of the two hexadecimal digits (00..FF)
//     "=" k          c = code of k - 44
//     "\"            c = 256
//   A separator of count 0 ("*00", "=,") ends nothing. Line feed and carriage
//   return are ignored inside items. The text ends at a zero byte.
//
// Array item
//   [decimal entry 0] then codes, each optionally followed by a repeat count
//   (decimal; an "@" stands between a code ending in digits and its count).
//   Each code gives a value d; in zero-based mode an entry is d, in relative
//   mode an entry is the previous entry + (d - 6). Entries left over at the
//   end of the item repeat the last code.
//
// Variable-length numbers
//   Big-endian groups of 7 bits, one per byte. Last-marked: the last byte has
//   its top bit set, the others clear. Continuation-marked: the first byte has
//   its top bit clear, every further byte of the same number has it set.
#ifndef QEN_DECODE_ITEM_FORMAT_H_
#define QEN_DECODE_ITEM_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace qen {

// How an array item is read.
enum class baseType : std::uint8_t {
  zeroBased = 0,  // every code gives an entry's value directly
  relative = 1,   // every code gives the difference from the previous entry
};

}  // namespace qen

namespace qen::item_format {

// ---- Item separators --------------------------------------------------------

inline constexpr char kTerminator = '\0';

inline constexpr char kSepOne = '~';    // count 1: ends the item
inline constexpr char kSepTwo = '<';    // count 2: ... and one empty item
inline constexpr char kSepThree = '>';  // count 3: ... and two empty items
inline constexpr char kSepHex = '*';    // followed by two hex digits: count 00..FF
inline constexpr char kSepCode = '=';   // followed by k: count = code of k - kSepCodeBias
inline constexpr char kSepMax = '\\';   // count 256

inline constexpr std::uint16_t kSepOneCount = 1;
inline constexpr std::uint16_t kSepTwoCount = 2;
inline constexpr std::uint16_t kSepThreeCount = 3;
inline constexpr std::uint16_t kSepMaxCount = 256;
inline constexpr std::size_t kSepHexDigits = 2;
inline constexpr std::uint16_t kSepHexMaxCount = 0xFF;
inline constexpr int kSepCodeBias = 44;  // "=0" has count 4; "=," has count 0

// Characters skipped wherever they appear inside an item.
inline constexpr char kLineFeed = '\n';
inline constexpr char kCarriageReturn = '\r';

constexpr bool IsSeparatorChar(char c) {
  return c == kSepOne || c == kSepTwo || c == kSepThree || c == kSepHex || c == kSepCode || c == kSepMax;
}

// Characters an item's text may not contain (they would end or split it).
constexpr bool IsReservedInItem(char c) {
  return IsSeparatorChar(c) || c == kLineFeed || c == kCarriageReturn || c == kTerminator;
}

// The count of the single-character separator c, or 0 when c is not one.
constexpr std::uint16_t SingleSeparatorCount(char c) {
  switch (c) {
    case kSepOne: return kSepOneCount;
    case kSepTwo: return kSepTwoCount;
    case kSepThree: return kSepThreeCount;
    case kSepMax: return kSepMaxCount;
    default: return 0;
  }
}

// ---- Number items -------------------------------------------------------------

// A number item is read through a work area of this many characters.
inline constexpr std::size_t kNumberItemChars = 20;

// ---- Array items --------------------------------------------------------------

// An array item is read through a work area of this many characters.
inline constexpr std::size_t kArrayItemChars = 32768;

// Relative mode subtracts this from every code's value: "G" repeats the
// previous entry, "H" adds 1, "F" subtracts 1.
inline constexpr int kRelativeBias = 6;

// A bare character x (not a digit and not one of the code characters below)
// gives x - kLetterBase: "A" is 0 ... "Z" is 25.
inline constexpr int kLetterBase = 65;

// Two-character codes: the code character c followed by k gives
// sign * k + bias.
struct PairCode {
  char code;
  int sign;
  int bias;
};
inline constexpr PairCode kPairComma{',', +1, -40};  // "," k: k - 40
inline constexpr PairCode kPairColon{':', +1, -15};  // ":" k: k - 15
inline constexpr PairCode kPairQuery{'?', +1, +10};  // "?" k: k + 10
inline constexpr PairCode kPairOpen{'(', -1, +40};   // "(" k: 40 - k
inline constexpr PairCode kPairClose{')', -1, +15};  // ")" k: 15 - k
inline constexpr std::array<PairCode, 5> kPairCodes{kPairComma, kPairColon, kPairQuery, kPairOpen,
                                                    kPairClose};

// "+" digits N gives N + kPlusBias.
inline constexpr char kCodePlus = '+';
inline constexpr int kPlusBias = 75;

// "-" introduces the negative forms:
//   "-" digits N               -(N + kMinusDigitsBias)
//   "-" letter k               -(k - kLetterBase)   (capital or small letter)
//   "-" "," k2  or "-" "(" k2  -(k2 - 40)
//   "-" ")" k2  or "-" ":" k2  -(k2 - 15)
//   "-" "?" k2                 -(k2 + 10)
//   "-" any other character    -d, d being the value in force (two characters)
inline constexpr char kCodeMinus = '-';
inline constexpr int kMinusDigitsBias = 50;
struct MinusPairCode {
  char code;  // the character after "-"
  int bias;   // d = -(k2 + bias)
};
inline constexpr std::array<MinusPairCode, 5> kMinusPairCodes{
    {{',', -40}, {'(', -40}, {')', -15}, {':', -15}, {'?', +10}}};

// Stands between a code that ends in digits and its repeat count.
inline constexpr char kRepeatMark = '@';

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The two-character code led by c, or nullptr.
constexpr const PairCode* FindPairCode(char c) {
  for (const PairCode& p : kPairCodes) {
    if (p.code == c) return &p;
  }
  return nullptr;
}

// The bias of the three-character code "-" c k2, or nullptr.
constexpr const MinusPairCode* FindMinusPairCode(char c) {
  for (const MinusPairCode& p : kMinusPairCodes) {
    if (p.code == c) return &p;
  }
  return nullptr;
}

// ---- Variable-length numbers ----------------------------------------------------

inline constexpr std::uint8_t kVlGroupMask = 0x7F;
inline constexpr unsigned kVlGroupBits = 7;
inline constexpr std::uint8_t kVlMarkBit = 0x80;

}  // namespace qen::item_format

#endif  // QEN_DECODE_ITEM_FORMAT_H_
