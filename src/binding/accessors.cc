#include "binding/accessors.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/default_engine.h"
#include "engine/messages.h"
#include "runtime/engine_state.h"
#include "text/strutil.h"

namespace qen {
namespace {

// Work buffer of the grid setters: the text is read as at most 10 characters.
constexpr std::size_t kGridWorkChars = 10;
// Work buffer of the radius setters: the text is read as at most 254 characters.
constexpr std::size_t kRadiusWorkChars = 254;
// Kilometres and miles in units of 100 metres.
constexpr double kUnitsPerKm = 10.0;
constexpr double kUnitsPerMile = 16.09;

// The text a setter takes: at most kMaxInputText characters, up to a NUL.
std::string_view InputText(std::string_view text) noexcept {
  text = text.substr(0, kMaxInputText);
  return text.substr(0, std::min(text.size(), text.find('\0')));
}

constexpr bool IsBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer as the C library's atoi reads it: leading white space,
// an optional sign, digits up to the first non-digit; no digits give 0.
// Very long digit runs saturate.
long long LeadingInteger(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  constexpr long long kLimit = std::numeric_limits<long long>::max() / 10 - 1;
  long long v = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) v = v < kLimit ? v * 10 + (s[i] - '0') : kLimit;
  return negative ? -v : v;
}

// A decimal floating-point number as atof reads one: leading white space, an
// optional sign, digits with an optional decimal point, an optional exponent;
// reading stops at the first character that does not fit; no number gives 0.
// Hexadecimal forms, infinities and NaN are not numbers here. A value beyond
// the range of a double reads as infinity, one too small for it as 0.
double LeadingReal(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t start = i;
  std::size_t intDigits = 0, leadingZeros = 0, fracZeros = 0;
  bool nonZero = false;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    if (!nonZero && s[i] == '0') ++leadingZeros;
    nonZero = nonZero || s[i] != '0';
    ++intDigits;
  }
  std::size_t fracDigits = 0;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && IsDigit(s[i]); ++i) {
      if (!nonZero && s[i] == '0') ++fracZeros;
      nonZero = nonZero || s[i] != '0';
      ++fracDigits;
    }
  }
  if (intDigits + fracDigits == 0) return 0.0;
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && IsDigit(s[j])) {
      std::size_t k = j;
      while (k < s.size() && IsDigit(s[k])) ++k;
      exponent = LeadingInteger(s.substr(i + 1, k - (i + 1)));
      i = k;
    }
  }
  if (!nonZero) return negative ? -0.0 : 0.0;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(s.data() + start, s.data() + i, value, std::chars_format::general);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // Decimal magnitude of the first significant digit decides the side.
    const long long magnitude = intDigits > leadingZeros
                                    ? static_cast<long long>(intDigits - leadingZeros) - 1 + exponent
                                    : -static_cast<long long>(fracZeros) - 1 + exponent;
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

// The field copy of a terminated work text.
void CopyWork(char* field, std::size_t width, const char* work) noexcept {
  fieldCopy(field, width, std::string_view(work));
}

// Metres to tens of metres; a value below ten stays as given.
template <std::size_t N>
void SetGrid(char (&field)[N], std::string_view text) noexcept {
  char work[kGridWorkChars + 1] = {};
  fieldCopy(work, kGridWorkChars, text);
  const long long tens = LeadingInteger(work) / 10;
  if (tens == 0) {
    CopyWork(field, N, work);
    return;
  }
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, tens);
  fieldCopy(field, N, std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
}

// A distance to units of 100 metres, kept in single precision and written
// with six decimals; a distance of 0 (or no number) stays as given.
void SetRadius(char (&field)[sizeof(PcSearchRec::Distance)], std::string_view text,
               double unitsPerOne) noexcept {
  char work[64] = {};
  const std::string_view given = InputText(text).substr(0, kRadiusWorkChars);
  const double units = LeadingReal(given) * unitsPerOne;
  float result = 0.0F;
  if (std::isnan(units)) {
    result = 0.0F;
  } else if (std::fabs(units) > static_cast<double>(FLT_MAX)) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    result = units > 0 ? kInfinity : -kInfinity;
  } else {
    result = static_cast<float>(units);
  }
  if (result != 0.0F) {
    std::snprintf(work, sizeof work, "%f", static_cast<double>(result));
    CopyWork(field, sizeof field, work);
  } else {
    fieldCopy(field, sizeof field, given);
  }
}

template <std::size_t N>
std::string_view FieldView(const char (&field)[N]) noexcept {
  return {field, BoundedLength(field, N)};
}

template <std::size_t N>
BindingText Trimmed(const char (&field)[N]) noexcept {
  return BindingText(TrimView(FieldView(field)));
}

bool CountyNotPostal(const PcLocRec& loc) noexcept { return loc.CountySource[0] == '1'; }

BindingText AbbreviatedCounty(const PcLocRec& loc) noexcept {
  return loc.CountyAbbr[0] == ' ' ? Trimmed(loc.County) : Trimmed(loc.CountyAbbr);
}

template <std::size_t N>
BindingText GridText(const char (&grid)[N], char metreDigit) noexcept {
  BindingText text = Trimmed(grid);
  if (!text.empty()) text.append(metreDigit);
  return text;
}

}  // namespace

void fieldCopy(char* field, std::size_t width, std::string_view text) noexcept {
  if (field == nullptr) return;
  text = InputText(text);
  const std::size_t n = std::min(width, text.size());
  if (n != 0) std::memcpy(field, text.data(), n);
  if (width > n) std::memset(field + n, 0, width - n);
}

// ---- Setters ----------------------------------------------------------------

#define QEN_BINDING_DEFINE_SETTER(method, field) \
  void method(BindingState& state, std::string_view text) noexcept { \
    fieldCopy(state.internalSearchRec.field, sizeof state.internalSearchRec.field, text); \
  }
QEN_BINDING_FIELD_SETTERS(QEN_BINDING_DEFINE_SETTER)
#undef QEN_BINDING_DEFINE_SETTER

void setSearchLookup(BindingState& state, std::string_view text) noexcept {
  fieldCopy(state.internalSearchLookup, kSearchLookupUsed, text);
  state.internalSearchLookup[kSearchLookupUsed] = '\0';
}

void setSearchUDPRN(BindingState& state, std::string_view text) noexcept {
  fieldCopy(state.internalSearchUDPRN, kSearchUdprnUsed, text);
  state.internalSearchUDPRN[kSearchUdprnUsed] = '\0';
}

void setSearchGridE(BindingState& state, std::string_view text) noexcept {
  SetGrid(state.internalSearchRec.GridE, text);
}

void setSearchGridN(BindingState& state, std::string_view text) noexcept {
  SetGrid(state.internalSearchRec.GridN, text);
}

void setSearchMiles(BindingState& state, std::string_view text) noexcept {
  SetRadius(state.internalSearchRec.Distance, text, kUnitsPerMile);
}

void setSearchKm(BindingState& state, std::string_view text) noexcept {
  SetRadius(state.internalSearchRec.Distance, text, kUnitsPerKm);
}

// ---- Getters ----------------------------------------------------------------

#define QEN_BINDING_DEFINE_TRIMMED(method, record, field) \
  BindingText method(const BindingState& state) noexcept { return Trimmed(state.record.field); }
QEN_BINDING_TRIMMED_GETTERS(QEN_BINDING_DEFINE_TRIMMED)
#undef QEN_BINDING_DEFINE_TRIMMED

#define QEN_BINDING_DEFINE_CHAR(method, field) \
  BindingText method(const BindingState& state) noexcept { \
    return BindingText(FieldView(state.internalLocRec.field)); \
  }
QEN_BINDING_CHAR_GETTERS(QEN_BINDING_DEFINE_CHAR)
#undef QEN_BINDING_DEFINE_CHAR

#define QEN_BINDING_DEFINE_STORED(method, member) \
  BindingText method(const BindingState& state) noexcept { return BindingText(FieldView(state.member)); }
QEN_BINDING_STORED_GETTERS(QEN_BINDING_DEFINE_STORED)
#undef QEN_BINDING_DEFINE_STORED

BindingText getCountyPostal(const BindingState& state) noexcept {
  const PcLocRec& loc = state.internalLocRec;
  return CountyNotPostal(loc) ? BindingText() : Trimmed(loc.County);
}

BindingText getCountyAbbreviatedPostal(const BindingState& state) noexcept {
  const PcLocRec& loc = state.internalLocRec;
  return CountyNotPostal(loc) ? BindingText() : AbbreviatedCounty(loc);
}

BindingText getCountyAbbreviatedOptional(const BindingState& state) noexcept {
  return AbbreviatedCounty(state.internalLocRec);
}

BindingText getGridE(const BindingState& state) noexcept {
  return GridText(state.internalLocRec.GridE, state.internalLocRec.GridE6thDigit[0]);
}

BindingText getGridN(const BindingState& state) noexcept {
  BindingText text = GridText(state.internalLocRec.GridN, state.internalLocRec.GridN6thDigit[0]);
  switch (text[0]) {
    case 'P':
    case 'O': text.replace(0, 1, "12"); break;
    case 'U':
    case 'T': text.replace(0, 1, "11"); break;
    case 'Z':
    case 'Y': text.replace(0, 1, "10"); break;
    default: break;
  }
  return text;
}

// ---- Other methods ----------------------------------------------------------

const char* errorText(int errorCode) noexcept { return ErrorText(errorCode); }

bool setDataPath(std::string_view path) noexcept {
  // Never look further than the folder buffer could hold: longer is refused.
  path = path.substr(0, std::min(path.size(), kQenDirChars));
  try {
    return setDataFolder(path);
  } catch (...) {
    return false;  // no memory for the default instance
  }
}

}  // namespace qen
