/*
 * Converts between space-padded character fields and C++ values, keeping no state between calls.
 * Reads trim the field through FieldText before parsing, and the grid functions share Metres.
 * Writes go through PutField, usually into a record that one of the Blank functions has filled
 * with spaces.
 */
#include "app/record_fields.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qen::app {

std::string FieldText(const char* field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  std::size_t start = 0;
  while (start < n && field[start] == ' ') ++start;
  while (n > start && field[n - 1] == ' ') --n;
  return std::string(field + start, n - start);
}

PcLocRec BlankLocation() {
  PcLocRec r;
  std::memset(&r, ' ', sizeof r);
  std::memcpy(r.VLI, "1419", sizeof r.VLI);
  return r;
}

PcAddrRec BlankAddress() {
  PcAddrRec a;
  std::memset(&a, ' ', sizeof a);
  std::memcpy(a.VLI, "0662", sizeof a.VLI);
  return a;
}

PcSearchRec BlankSearch() {
  PcSearchRec s;
  std::memset(&s, ' ', sizeof s);
  std::memcpy(s.VLI, "0546", sizeof s.VLI);
  return s;
}

// Both checks come before the first write, so a refused value leaves the field intact. An embedded
// NUL is refused because FieldText would stop reading there. An empty value blanks the field.
bool PutField(char* field, std::size_t width, std::string_view value) {
  if (value.size() > width || value.find('\0') != std::string_view::npos) return false;
  std::memset(field, ' ', width);
  std::memcpy(field, value.data(), value.size());
  return true;
}

std::optional<std::int64_t> FieldNumber(const char* field, std::size_t width) {
  const std::string text = FieldText(field, width);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole trimmed text must be consumed, so "12A" gives none, as does a value too large for 64
  // bits.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> FieldDecimal(const char* field, std::size_t width) {
  const std::string text = FieldText(field, width);
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod also accepts "inf" and "nan" and returns infinity on overflow, so the finite check is
  // needed.
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

namespace {

// For example, tens "P1234" becomes "121234", and with sixth '5' the result is 121234 * 10 + 5 =
// 1212345.
std::optional<std::int64_t> Metres(const char (&tens)[5], char sixth) {
  // A northing beyond 999,999 m leads with a letter in place of its first
  // two digits: P or O 12, U or T 11, Z or Y 10.
  std::string text = FieldText(tens, sizeof tens);
  if (!text.empty()) {
    switch (text[0]) {
      case 'P':
      case 'O': text.replace(0, 1, "12"); break;
      case 'U':
      case 'T': text.replace(0, 1, "11"); break;
      case 'Z':
      case 'Y': text.replace(0, 1, "10"); break;
      default: break;
    }
  }
  const auto value = FieldNumber(text.data(), text.size());
  if (!value || *value < 0) return std::nullopt;
  const std::int64_t digit = sixth >= '0' && sixth <= '9' ? sixth - '0' : 0;
  return *value * 10 + digit;
}

}  // namespace

std::optional<std::int64_t> GridEastMetres(const PcLocRec& loc) {
  return Metres(loc.GridE, loc.GridE6thDigit[0]);
}
std::optional<std::int64_t> GridNorthMetres(const PcLocRec& loc) {
  return Metres(loc.GridN, loc.GridN6thDigit[0]);
}

std::int32_t DeliveryPoints(const PcLocRec& loc) {
  const auto n = FieldNumber(loc.DeliveryPoints, sizeof loc.DeliveryPoints);
  // The upper bound also keeps the narrowing cast in range; 100000 or more counts as 0.
  return n && *n > 0 && *n < 100000 ? static_cast<std::int32_t>(*n) : 0;
}

}  // namespace qen::app
