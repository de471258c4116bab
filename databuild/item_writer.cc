#include "databuild/item_writer.h"

#include <array>
#include <optional>

#include "databuild/build_report.h"

namespace qen::build {
namespace {

namespace fmt = qen::item_format;

// Characters the writers use after "=" and inside two- and three-character
// array codes: capitals and digits, which every alphabet holds and which no
// reader scans the raw text for; after "=" also the array-code characters
// ":", "?" and "@" (counts 14, 19, 20), never a separator.
constexpr bool IsCodeChar(int k) { return (k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z'); }
constexpr bool IsSepCodeChar(int k) { return IsCodeChar(k) || k == ':' || k == '?' || k == '@'; }

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The shortest single separator of count r (1..255).
std::string SeparatorFor(std::size_t r) {
  switch (r) {
    case fmt::kSepOneCount: return std::string(1, fmt::kSepOne);
    case fmt::kSepTwoCount: return std::string(1, fmt::kSepTwo);
    case fmt::kSepThreeCount: return std::string(1, fmt::kSepThree);
    default: break;
  }
  const auto k = static_cast<int>(r) + fmt::kSepCodeBias;
  if (IsSepCodeChar(k)) return {fmt::kSepCode, static_cast<char>(k)};
  return {fmt::kSepHex, kHexDigits[(r >> 4) & 0xF], kHexDigits[r & 0xF]};
}

struct Code {
  std::string text;
  bool endsInDigits = false;
};

// Every way of writing the code value c (the d of a code before the relative
// bias) with the characters above; the shortest is chosen.
Code CodeFor(std::int64_t c) {
  std::optional<Code> best;
  auto offer = [&](std::string text, bool digits) {
    if (!best || text.size() < best->text.size()) best = Code{std::move(text), digits};
  };
  // A bare capital: c = x - 65.
  if (c >= 0 && c <= 'Z' - fmt::kLetterBase) {
    offer(std::string(1, static_cast<char>(c + fmt::kLetterBase)), false);
  }
  // Code character followed by k: c = sign * k + bias.
  for (const fmt::PairCode& p : fmt::kPairCodes) {
    const std::int64_t k = (c - p.bias) * p.sign;
    if (k >= 0 && k <= 127 && IsCodeChar(static_cast<int>(k))) {
      offer({p.code, static_cast<char>(k)}, false);
    }
  }
  // "-" capital: c = -(k - 65).
  if (const std::int64_t k = fmt::kLetterBase - c; k >= 'A' && k <= 'Z') {
    offer({fmt::kCodeMinus, static_cast<char>(k)}, false);
  }
  // "+" digits: c = N + 75; "-" digits: c = -(N + 50).
  if (c >= fmt::kPlusBias) offer(fmt::kCodePlus + std::to_string(c - fmt::kPlusBias), true);
  if (c <= -fmt::kMinusDigitsBias) {
    offer(fmt::kCodeMinus + std::to_string(-c - fmt::kMinusDigitsBias), true);
  }
  // "-" code character k2: c = -(k2 + bias).
  for (const fmt::MinusPairCode& p : fmt::kMinusPairCodes) {
    const std::int64_t k2 = -c - p.bias;
    if (k2 >= 0 && k2 <= 127 && IsCodeChar(static_cast<int>(k2))) {
      offer({fmt::kCodeMinus, p.code, static_cast<char>(k2)}, false);
    }
  }
  // Every value has a form: 0..25 bare, -25..0 "-" capital, 25..75 "," or
  // ":" capital, -50..-25 "(" capital, >= 75 "+", <= -50 "-" digits.
  return *best;
}

template <class Out>
void AppendLastMarked(Out& out, std::uint32_t value) {
  std::array<std::uint8_t, 5> groups{};
  std::size_t n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(value & fmt::kVlGroupMask);
    value >>= fmt::kVlGroupBits;
  } while (value != 0);
  while (n-- > 0) {
    const std::uint8_t b = n == 0 ? (groups[n] | fmt::kVlMarkBit) : groups[n];
    out.push_back(static_cast<typename Out::value_type>(b));
  }
}

template <class Out>
void AppendContinuationMarked(Out& out, std::uint32_t value) {
  std::array<std::uint8_t, 5> groups{};
  std::size_t n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(value & fmt::kVlGroupMask);
    value >>= fmt::kVlGroupBits;
  } while (value != 0);
  bool first = true;
  while (n-- > 0) {
    const std::uint8_t b = first ? groups[n] : (groups[n] | fmt::kVlMarkBit);
    out.push_back(static_cast<typename Out::value_type>(b));
    first = false;
  }
}

}  // namespace

std::string SeparatorRun(std::size_t units) {
  std::string run(units / fmt::kSepMaxCount, fmt::kSepMax);
  if (const std::size_t r = units % fmt::kSepMaxCount; r != 0) run += SeparatorFor(r);
  return run;
}

std::string EncodeNumArray(std::span<const std::int32_t> values, baseType bType) {
  if (values.empty()) return {};
  if (values[0] < 0) {
    throw BuildError("an array item cannot start with the negative value " + std::to_string(values[0]));
  }
  const bool relative = bType == baseType::relative;
  const std::size_t n = values.size();

  // The value each entry's code must give: relative entries are written as
  // differences modulo 2^32, as the reader adds them.
  auto codeValue = [&](std::size_t j) -> std::int64_t {
    if (!relative) return values[j];
    const auto diff = static_cast<std::int32_t>(static_cast<std::uint32_t>(values[j]) -
                                                static_cast<std::uint32_t>(values[j - 1]));
    return static_cast<std::int64_t>(diff) + fmt::kRelativeBias;
  };
  // What the reader fills in when no code has been read.
  const std::int64_t initialCode = relative ? fmt::kRelativeBias : 0;

  std::string out;
  if (values[0] != 0) out += std::to_string(values[0]);
  bool anyCode = false;
  for (std::size_t j = 1; j < n;) {
    const std::int64_t c = codeValue(j);
    std::size_t r = j + 1;
    while (r < n && codeValue(r) == c) ++r;
    const bool last = r == n;
    // The reader fills the entries after the last code with that code again,
    // so a final run needs no repeat count, and none at all when it is what
    // an item without codes fills in.
    if (last && !anyCode && c == initialCode) break;
    const Code code = CodeFor(c);
    out += code.text;
    if (!last && r - j > 1) {
      if (code.endsInDigits) out += fmt::kRepeatMark;
      out += std::to_string(r - j);
    }
    anyCode = true;
    j = r;
  }
  if (out.size() > fmt::kArrayItemChars) {
    throw BuildError("an array item of " + std::to_string(n) + " entries needs " +
                     std::to_string(out.size()) + " characters, more than the reader's " +
                     std::to_string(fmt::kArrayItemChars));
  }
  return out;
}

void ItemStreamWriter::Item(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (fmt::IsReservedInItem(text[i])) {
      throw BuildError("item text \"" + std::string(text) + "\" holds the reserved character " +
                       std::to_string(static_cast<unsigned char>(text[i])) + " at " + std::to_string(i));
    }
  }
  if (text.empty()) {
    Empty(1);
    return;
  }
  Flush();
  text_ += text;
  open_ = true;
}

void ItemStreamWriter::Empty(std::size_t n) { pending_ += n; }

void ItemStreamWriter::Number(std::int64_t value) { Item(std::to_string(value)); }

void ItemStreamWriter::NumArray(std::span<const std::int32_t> values, baseType bType) {
  Item(EncodeNumArray(values, bType));
}

void ItemStreamWriter::Raw(std::string_view chars) {
  Flush();
  text_ += chars;
}

void ItemStreamWriter::Flush() {
  text_ += SeparatorRun((open_ ? 1 : 0) + pending_);
  open_ = false;
  pending_ = 0;
}

const std::string& ItemStreamWriter::Text() {
  Flush();
  return text_;
}

std::string ItemStreamWriter::Take() {
  Flush();
  std::string out = std::move(text_);
  text_.clear();
  return out;
}

void AppendVlNumberLastMarked(std::vector<std::uint8_t>& out, std::uint32_t value) {
  AppendLastMarked(out, value);
}
void AppendVlNumberLastMarked(std::string& out, std::uint32_t value) { AppendLastMarked(out, value); }
void AppendVlNumContinuationMarked(std::vector<std::uint8_t>& out, std::uint32_t value) {
  AppendContinuationMarked(out, value);
}
void AppendVlNumContinuationMarked(std::string& out, std::uint32_t value) {
  AppendContinuationMarked(out, value);
}

}  // namespace qen::build
