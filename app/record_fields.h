// Reading the fixed-width fields of the public records as values.
#ifndef QEN_APP_RECORD_FIELDS_H_
#define QEN_APP_RECORD_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qen/records.h"

namespace qen::app {

// The field's text without leading and trailing spaces (it ends at a NUL).
std::string FieldText(const char* field, std::size_t width);
template <std::size_t N>
std::string Text(const char (&field)[N]) {
  return FieldText(field, N);
}

// Blank the record and write its length prefix.
PcLocRec BlankLocation();
PcAddrRec BlankAddress();
PcSearchRec BlankSearch();

// Writes value into a fixed-width field, padded with spaces; false (field
// unchanged) when it does not fit.
bool PutField(char* field, std::size_t width, std::string_view value);
template <std::size_t N>
bool Put(char (&field)[N], std::string_view value) {
  return PutField(field, N, value);
}

// A whole number of the field, or none when it is blank or not a number.
std::optional<std::int64_t> FieldNumber(const char* field, std::size_t width);
// A decimal number of the field (latitude, longitude), or none.
std::optional<double> FieldDecimal(const char* field, std::size_t width);

// The location's grid reference in metres: the five-digit ten-metre value
// with its sixth digit (0 when the data have none). None when blank.
std::optional<std::int64_t> GridEastMetres(const PcLocRec& loc);
std::optional<std::int64_t> GridNorthMetres(const PcLocRec& loc);

// The DeliveryPoints count (0 when not a number).
std::int32_t DeliveryPoints(const PcLocRec& loc);

}  // namespace qen::app

#endif  // QEN_APP_RECORD_FIELDS_H_
