#include "formatting/format_record.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "formatting/compare_strings.h"
#include "text/no_case.h"
#include "text/strutil.h"

namespace qen {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// ---- Field texts --------------------------------------------------------------

// The characters of a fixed-width field, up to an embedded NUL.
template <std::size_t N>
std::string_view FieldChars(const char (&field)[N]) noexcept {
  const std::string_view v(field, N);
  return v.substr(0, std::min(N, v.find('\0')));
}

// A field's text: up to the first space that another space follows. A single
// space left at the very end of the field is not part of the text.
std::string_view FieldText(std::string_view v) noexcept {
  if (v.empty() || v[0] == ' ') return {};
  return RTrimView(v.substr(0, v.find("  ")));
}

// The dependent thoroughfare: only the pair-of-spaces rule.
std::string_view DepStreetText(std::string_view v) noexcept { return RTrimView(v.substr(0, v.find("  "))); }

// The thoroughfare: a single leading space is dropped.
std::string_view StreetText(std::string_view v) noexcept {
  std::string_view t = v.substr(0, v.find("  "));
  if (!t.empty() && t[0] == ' ') t.remove_prefix(1);
  return RTrimView(t);
}

// The organisation, character by character: leading space skipped, a pair of
// spaces read as one, three spaces (or two at the end) end the text, a dot
// inside a word becomes a space and a dot before a space or at the end goes.
LineText OrganisationText(std::string_view v) noexcept {
  LineText out;
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = v[i];
    const char next = i + 1 < n ? v[i + 1] : '\0';
    if (c == ' ') {
      if (i == 0) continue;
      if (i + 1 == n) break;
      if (next == ' ') {
        if (i + 2 >= n || v[i + 2] == ' ') break;
        continue;
      }
      out.append(' ');
    } else if (c == '.') {
      if (i + 1 < n && next != ' ') out.append(' ');
    } else {
      out.append(c);
    }
  }
  out.assign(RTrimView(out));
  return out;
}

// A dot followed by another character becomes a space; any other dot goes.
LineText DotsToSpaces(std::string_view text) noexcept {
  LineText out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '.') {
      out.append(c);
    } else if (i + 1 < text.size() && text[i + 1] != ' ') {
      out.append(' ');
    }
  }
  out.assign(RTrimView(out));
  return out;
}

// Adds text to a line. A line that is only a number (digits, "-" and "\"
// before its last character, as in 12A or 1-3) is followed by a space, any
// other line by ", ".
void Join(LineText& line, std::string_view text) noexcept {
  if (text.empty()) return;
  if (!line.empty()) {
    bool numberOnly = true;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      const char c = line[i];
      if (!IsDigit(c) && c != '-' && c != '\\') numberOnly = false;
    }
    line.append(numberOnly ? " " : ", ");
  }
  line.append(text);
}

// Puts the number in front of a line.
void PlaceNumber(LineText& line, std::string_view number) noexcept {
  LineText t(number);
  if (!line.empty()) {
    t.append(' ');
    t.append(line);
  }
  line = t;
}

// ---- PropFix --------------------------------------------------------------------

// Words that introduce a flat or unit name inside a property line (case as
// written). Apartment is compared without its space.
struct PropPrefix {
  std::string_view text;
  std::size_t length;
};
constexpr PropPrefix kPropPrefixes[] = {
    {"Flat ", 5},  {"Apartment", 9}, {"Room ", 5},     {"Apt ", 4},   {"Appt ", 5},
    {"Unit ", 5},  {"Suite ", 6},    {"Apex ", 5},     {"Units ", 6}, {"Alpha ", 6},
    {"Block ", 6}, {"Terminal ", 9}, {"Platform ", 9},
};

// Characters of a number at the end of a property line: digits, "-", "\" and
// a letter directly followed by "-".
bool IsNumberChar(const LineText& t, std::size_t i) noexcept {
  const char c = t[i];
  return IsDigit(c) || c == '-' || c == '\\' || (IsLetter(c) && t[i + 1] == '-');
}

// ---- Filter -----------------------------------------------------------------------

// Flat words taken off the front of filter and property texts.
constexpr std::string_view kFlatWords[] = {
    "FLAT ", "APT ", "APPT ", "UNIT ", "UNITS ", "SUITE ", "APEX ", "APARTMENT ", "ROOM ",
};
// The shorter list of the last test for a plain flat or house number.
constexpr std::string_view kPlainFlatWords[] = {
    "FLAT ", "APT ", "APPT ", "SUITE ", "APEX ", "ROOM ", "APARTMENT ",
};

void RemoveFlatWord(CompareText& t, std::span<const std::string_view> words) noexcept {
  for (const std::string_view w : words) {
    if (StartsWithNoCase(t, w)) {
      t.erase(0, w.size());
      return;
    }
  }
}

template <std::size_t N>
CompareText FieldTrimmed(const char (&field)[N]) noexcept {
  CompareText t(FieldChars(field));
  t.trim();
  return t;
}

bool DigitsAndHyphens(std::string_view s) noexcept {
  return std::all_of(s.begin(), s.end(), [](char c) { return IsDigit(c) || c == '-'; });
}

bool RangeChars(std::string_view s) noexcept {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return IsDigit(c) || c == '-' || c == '/' || c == '\\'; });
}

// The value after the first hyphen of a range text.
long long HighValue(std::string_view s) noexcept {
  const std::size_t h = s.find('-');
  return h == npos ? 0 : LeadingValue(s.substr(h + 1));
}

// low < v < high; with the parity rule, an odd or even range (low and high
// of the same parity) holds only the numbers of that parity.
bool InsideRange(long long v, long long low, long long high, bool parity) noexcept {
  if (!(low < v && v < high)) return false;
  if (!parity) return true;
  return (low % 2 != high % 2) || (v % 2 == low % 2);
}

// A text that begins with the filter and goes on with a digit is a different
// number (the filter 1 against 12 HOUSE).
bool LongerNumber(std::string_view text, std::string_view filter) noexcept {
  return text.starts_with(filter) && text.size() > filter.size() && IsDigit(text[filter.size()]);
}

}  // namespace

// ---- Formatted lines ----------------------------------------------------------------

void PropFix(LineText& test, LineText& propNum) noexcept {
  propNum.clear();
  if (test.empty()) return;

  // A short number: the whole line is the number.
  if (test.size() <= 5 && LeadingValue(test) >= 1) {
    propNum = test;
    for (std::size_t i = 0; i < propNum.size(); ++i) {
      if (propNum[i] == ' ') propNum.set(i, '-');
    }
    test.clear();
    return;
  }

  // A flat or unit word, at the start or after the first comma: Flat A 12.
  std::size_t at = 0;
  const std::size_t comma = test.find(',');
  if (comma != npos) {
    at = comma + 1;
    if (test[at] == ' ') ++at;
  }
  const std::string_view examined = test.view().substr(std::min(at, test.size()));
  for (const PropPrefix& prefix : kPropPrefixes) {
    if (!examined.starts_with(prefix.text)) continue;
    const std::string_view after = TrimView(examined.substr(std::min(prefix.length, examined.size())));
    const std::size_t space = after.find(' ');
    if (space == npos) return;
    const std::string_view rest = TrimView(after.substr(space + 1));
    if (LeadingValue(rest) >= 1) {
      const std::size_t cut = static_cast<std::size_t>(after.data() - test.c_str()) + space;
      propNum.assign(rest);
      test.truncate(cut);
    }
    return;
  }

  // A number at the end of the line: Rose Court 12A, Rose Court 1-3.
  const std::size_t n = test.size();
  bool allDigits = IsDigit(test[n - 1]);
  std::size_t i = n - 1;  // one past the character being scanned
  while (i > 0 && IsNumberChar(test, i - 1)) {
    if (!IsDigit(test[i - 1])) allDigits = false;
    --i;
  }
  if (i == 0) {
    propNum = test;
    test.clear();
    return;
  }
  const std::size_t stop = i - 1;
  if (test[stop] != ' ') return;
  const bool split = stop + 2 == n ? IsDigit(test[n - 1]) : !allDigits;
  if (!split) return;
  propNum.assign(test.view().substr(stop + 1));
  test.truncate(stop);
  if (test.back() == ',') test.truncate(test.size() - 1);
}

void PropFix(std::string& test, std::string& propNum) {
  LineText t(test);
  LineText num;
  PropFix(t, num);
  test.assign(t.view());
  propNum.assign(num.view());
}

FormattedLines FormatAddressLines(const PcLocRec& PcLoc, const PcAddrRec& PcAddr) noexcept {
  FormattedLines lines;

  lines.locality.assign(FieldText(FieldChars(PcLoc.DblDepLoc)));
  Join(lines.locality, FieldText(FieldChars(PcLoc.DepLoc)));

  lines.org = OrganisationText(FieldChars(PcAddr.Organisation));
  Join(lines.org, DotsToSpaces(FieldText(FieldChars(PcAddr.Department))));

  lines.property.assign(FieldText(FieldChars(PcAddr.SubBuilding)));
  Join(lines.property, FieldText(FieldChars(PcAddr.Building)));

  const std::string_view box = FieldChars(PcAddr.POBox);
  if (box.empty() || box[0] == ' ') {
    lines.street.assign(DepStreetText(FieldChars(PcLoc.DepStreet)));
    Join(lines.street, StreetText(FieldChars(PcLoc.Street)));
  } else {
    lines.street.assign("PO Box ");
    lines.street.append(box.substr(0, box.find(' ')));
  }

  std::string_view numberField = FieldChars(PcAddr.Number);
  const std::size_t first = numberField.find_first_not_of(' ');
  numberField = first == npos ? std::string_view() : numberField.substr(first);
  LineText number(numberField.substr(0, numberField.find(' ')));
  if (number.empty()) PropFix(lines.property, number);

  if (!number.empty()) {
    if (!lines.street.empty()) {
      PlaceNumber(lines.street, number);
    } else if (lines.locality.empty()) {
      PlaceNumber(lines.property, number);
    } else {
      PlaceNumber(lines.locality, number);
    }
  }
  return lines;
}

void getFormattedQENAddress(const PcLocRec& PcLoc, const PcAddrRec& PcAddr, std::span<char> org,
                            std::span<char> property, std::span<char> street,
                            std::span<char> locality) noexcept {
  const FormattedLines lines = FormatAddressLines(PcLoc, PcAddr);
  CopyOut(org.data(), org.size(), lines.org);
  CopyOut(property.data(), property.size(), lines.property);
  CopyOut(street.data(), street.size(), lines.street);
  CopyOut(locality.data(), locality.size(), lines.locality);
}

// ---- Filter ----------------------------------------------------------------------------

int isFilterMatch(const PcLocRec& /*PcLoc*/, const PcAddrRec& PcAddr, std::string_view filterText,
                  char directive) noexcept {
  CompareText filter(filterText);
  filter.trim();
  if (directive != 0) {
    if (filter[0] == '=') filter.erase(0, 1);
    filter.trim();
  }

  const CompareText building = FieldTrimmed(PcAddr.Building);
  const CompareText subBuilding = FieldTrimmed(PcAddr.SubBuilding);
  const long long number = LeadingValue(FieldTrimmed(PcAddr.Number));

  // House numbers and ranges typed alone.
  if (directive == 0) {
    const long long n = LeadingValue(filter);
    long long b = LeadingValue(building);
    long long s = LeadingValue(subBuilding);
    if (b == 0) b = -1;
    if (s == 0) s = -1;
    if (n == number || n == b || n == s) {
      if (DigitsAndHyphens(filter)) return 1;
    } else if (filter.find('-') != npos && RangeChars(filter)) {
      const long long high = HighValue(filter);
      if (high == number || InsideRange(number, n, high, true)) return 1;
    }
  }

  // Property fields.
  if (directive == 0 || directive == kDirectiveProperty) {
    CompareText f = filter;
    f.upper();
    RemoveFlatWord(f, kFlatWords);
    CompareText b = building;
    RemoveFlatWord(b, kFlatWords);
    CompareText s = subBuilding;
    RemoveFlatWord(s, kFlatWords);
    const bool numericFilter = isNumeric(filter) != 0;
    const long long fv = LeadingValue(filter);

    int r = matchField(b, f);
    if (LongerNumber(b, f)) r = 0;
    if (r != 0 && f.size() <= b.size()) return 1;

    if (b.find('-') != npos && numericFilter && RangeChars(b)) {
      const long long low = LeadingValue(b);
      const long long high = HighValue(b);
      if (fv == low || fv == high || InsideRange(fv, low, high, true)) return 1;
    }

    if (matchField(f, s) != 0) return 1;

    if (s.find('-') != npos && numericFilter && RangeChars(s)) {
      const long long low = LeadingValue(s);
      const long long high = HighValue(s);
      if (fv == low || fv == high || InsideRange(fv, low, high, false)) return 1;
    }

    CompareText t = s;
    t.append(' ');
    t.append(b);
    t.trim();
    t.upper();
    r = matchField(f, t);
    if (LongerNumber(t, f)) r = 0;
    if (r != 0 && f.size() <= t.size()) return 1;
  }

  // Organisation fields.
  if (directive == 0 || directive == kDirectiveOrganisation) {
    if (matchField(filter, FieldTrimmed(PcAddr.Organisation)) != 0 ||
        matchField(filter, FieldTrimmed(PcAddr.Department)) != 0) {
      return 1;
    }
  }
  if (directive != 0 && directive != kDirectiveProperty) return 0;

  // A plain flat or house number.
  CompareText g = filter;
  g.upper();
  RemoveFlatWord(g, kPlainFlatWords);
  if (isNumeric(g)) {
    const long long v = LeadingValue(g);
    if (v != 0 && v == number) return 1;
  }
  return 0;
}

int isFilterMatch(const PcLocRec& PcLoc, const PcAddrRec& PcAddr, char* filter, std::size_t filterSize,
                  char directive) noexcept {
  if (filter == nullptr || filterSize == 0) {
    return isFilterMatch(PcLoc, PcAddr, std::string_view(), directive);
  }
  const std::size_t len = BoundedLength(filter, filterSize);
  if (len < filterSize) {
    Trim(filter);
    return isFilterMatch(PcLoc, PcAddr, std::string_view(filter), directive);
  }
  // Not terminated inside its buffer: read, but do not rewrite.
  return isFilterMatch(PcLoc, PcAddr, std::string_view(filter, len), directive);
}

}  // namespace qen
