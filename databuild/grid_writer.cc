// Writer of grid references and coordinates.
#include "databuild/grid_writer.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "databuild/build_report.h"
#include "decode/item_format.h"
#include "text/strutil.h"

namespace qen::build {
namespace {

// In tens of metres these limits give at most 99999 for an easting and 129999 for a northing, so
// one leading letter is enough for the northings past 99999.
constexpr int64_t kMaxEastingM = 999'999;
constexpr int64_t kMaxNorthingM = 1'299'999;
constexpr int64_t kLetterNorthingTens = 100'000;  // 1000 km in tens of metres

// A decimal integer of metres; nullopt when the text is not one.
std::optional<int64_t> ParseMetres(std::string_view s) {
  // A sign, a point or an inner space fails the digit test below. The limit of 12 characters,
  // leading zeros included, keeps the sum far inside int64_t.
  if (s.empty() || s.size() > 12) return std::nullopt;
  int64_t v = 0;
  for (char ch : s) {
    if (!IsDigit(ch)) return std::nullopt;
    v = v * 10 + (ch - '0');
  }
  return v;
}

std::string ZeroPadded(int64_t v, size_t width) {
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

// The exact width matters because TrailingItem compares position by position and its item carries
// no length of its own.
void CheckText(std::string_view what, std::string_view text, size_t width) {
  if (text.size() != width) {
    throw BuildError(std::string(what) + " \"" + std::string(text) + "\" is not " + std::to_string(width) +
                     " characters");
  }
  for (char ch : text) {
    if (item_format::IsReservedInItem(ch) || IsLowerLetter(ch)) {
      throw BuildError(std::string(what) + " \"" + std::string(text) +
                       "\" holds a character that cannot be stored");
    }
  }
}

}  // namespace

StoredGrid GridFromMetres(std::string_view eastingM, std::string_view northingM) {
  eastingM = TrimView(eastingM);
  northingM = TrimView(northingM);
  StoredGrid g;
  // Both empty means not known: the texts stay all spaces and present stays false. With just one
  // empty, ParseMetres gives nullopt for it and the throw below follows.
  if (eastingM.empty() && northingM.empty()) return g;
  const auto e = ParseMetres(eastingM);
  const auto n = ParseMetres(northingM);
  if (!e || !n || *e > kMaxEastingM || *n > kMaxNorthingM) {
    throw BuildError("grid reference \"" + std::string(eastingM) + "\", \"" + std::string(northingM) +
                     "\" cannot be stored");
  }
  // Cut, not rounded, because the metre digits go into sixthDigits below. Easting 391234 and
  // northing 812345 give 39123 and 81234 here and 4 * 10 + 5 = 45 there.
  const int64_t tensE = *e / 10;
  const int64_t tensN = *n / 10;
  g.gridE = ZeroPadded(tensE, kGridWidth);
  if (tensN < kLetterNorthingTens) {
    g.gridN = ZeroPadded(tensN, kGridWidth);
  } else {
    // Northing 1213456 has tensN 121345, so the index is 12 - 10 = 2 and the digits after the
    // letter are 1345. kMaxNorthingM keeps the index within 0 to 2.
    const NorthingLetter& l = kNorthingLetters[static_cast<size_t>(tensN / 10'000 - 10)];
    const char letter = tensE < kNorthingSecondLetterFromE ? l.first : l.second;
    g.gridN = std::string(1, letter) + ZeroPadded(tensN % 10'000, kGridWidth - 1);
  }
  g.sixthDigits = static_cast<int>((*e % 10) * 10 + (*n % 10));
  g.present = true;
  return g;
}

// The sign and digits are read once, then written with fewer and fewer decimals until the text
// fits. With width 7 and 4 decimals, -12.34567 first gives -12.3457, one character too long, then
// -12.346.
std::string FormatCoordinate(std::string_view degrees, std::size_t width, int decimals) {
  const std::string_view text = TrimView(degrees);
  if (text.empty()) return std::string(width, ' ');
  const auto bad = [&] { return BuildError("coordinate \"" + std::string(text) + "\" cannot be stored"); };
  size_t i = 0;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  const size_t intStart = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  std::string_view whole = text.substr(intStart, i - intStart);
  std::string_view frac;
  if (i < text.size() && text[i] == '.') {
    const size_t fracStart = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    frac = text.substr(fracStart, i - fracStart);
  }
  if (i != text.size() || (whole.empty() && frac.empty())) throw bad();
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  // This also bounds the scaled number: width 7 leaves at most 6 integer digits, which with 4
  // decimals makes 10.
  if (whole.size() >= width) throw bad();

  for (; decimals >= 0; --decimals) {
    // The value scaled by 10^decimals, rounded half away from zero.
    int64_t scaled = 0;
    for (char ch : whole) scaled = scaled * 10 + (ch - '0');
    for (int k = 0; k < decimals; ++k) {
      scaled = scaled * 10 + (static_cast<size_t>(k) < frac.size() ? frac[k] - '0' : 0);
    }
    if (static_cast<size_t>(decimals) < frac.size() && frac[decimals] >= '5') ++scaled;
    int64_t pow = 1;
    for (int k = 0; k < decimals; ++k) pow *= 10;
    // A value that rounds to zero loses its minus: -0.00001 with 4 decimals becomes 0.0000.
    std::string s = (negative && scaled != 0) ? "-" : "";
    s += std::to_string(scaled / pow);
    if (decimals > 0) s += "." + ZeroPadded(scaled % pow, static_cast<size_t>(decimals));
    if (s.size() <= width) {
      s.append(width - s.size(), ' ');
      return s;
    }
  }
  // Reached when even the rounded whole number is too long, such as -999999.5 in width 7, which
  // becomes -1000000.
  throw bad();
}

// From 39123 to 39147 the common start is 391, and the rest, 47, is returned as 74.
std::string TrailingItem(std::string_view previous, std::string_view value) {
  size_t first = 0;
  const size_t n = std::min(previous.size(), value.size());
  while (first < n && previous[first] == value[first]) ++first;
  if (first == value.size() && previous.size() == value.size()) return {};
  std::string item(value.substr(first));
  std::reverse(item.begin(), item.end());
  return item;
}

namespace {

std::vector<std::string> WriteSection(std::span<const GridText> postcodes, size_t width,
                                      std::string GridText::*a, std::string GridText::*b,
                                      std::string_view whatA, std::string_view whatB) {
  std::vector<std::string> items;
  items.reserve(postcodes.size() * 2);
  // Each column has its own running value, so an item can be read only after the ones before it in
  // that column. The fill character must be the one the reader starts from.
  std::string runA(width, kTrailingStartChar), runB(width, kTrailingStartChar);
  for (const GridText& p : postcodes) {
    CheckText(whatA, p.*a, width);
    CheckText(whatB, p.*b, width);
    // Two items go in for every postcode, an unchanged value as an empty one, so postcode k keeps
    // items 2k and 2k + 1.
    items.push_back(TrailingItem(runA, p.*a));
    items.push_back(TrailingItem(runB, p.*b));
    runA = p.*a;
    runB = p.*b;
  }
  return items;
}

}  // namespace

std::vector<std::string> WriteGridSection(std::span<const GridText> postcodes) {
  return WriteSection(postcodes, kGridWidth, &GridText::gridE, &GridText::gridN, "easting", "northing");
}

std::vector<std::string> WriteLatLongSection(std::span<const GridText> postcodes) {
  return WriteSection(postcodes, kLatLongWidth, &GridText::lat, &GridText::lon, "latitude", "longitude");
}

}  // namespace qen::build
