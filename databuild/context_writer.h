// Writer of field contexts: the list of distinct values of a field in one
// sector (a dictionary, with the index of each postcode's or address's value),
// and the items of a context's text, with similarity coding of successive
// values and thoroughfare type numbers for streets. The reader is
// decode/contexts.h; the coding is in decode/context_format.h.
//
// Values are given in their returned form: what the engine puts into the
// record field before display case and padding (upper case, a street with
// its thoroughfare type written out, a multi-field context as its fields at
// full width, see ComposeValue).
#ifndef QEN_DATABUILD_CONTEXT_WRITER_H_
#define QEN_DATABUILD_CONTEXT_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decode/context_format.h"

namespace qen::build {

// The items of one context's text, in order, for the item writer: the count
// item first when the context has its own count, then the value items. There
// is always at least one value item (the reader consumes one even for a
// context of no values).
struct ContextItems {
  std::vector<std::string> items;
  uint16_t count = 0;  // number of values
};

// Encodes `values` (value i has index i) as the text of context `id`.
// Throws BuildError when a value cannot be stored: longer than the context's
// width, holding a character that ends an item, a first street value that
// starts with a digit (see BuildDictionary), more than 65535 values, or no
// coding reproduces it.
ContextItems WriteContext(ContextId id, std::span<const std::string> values);

// The items of WriteContext joined with plain "~" separators (each item ended
// by "~"), a text the reader decodes as it stands.
std::string JoinItems(std::span<const std::string> items);

// A dictionary of one or more fields that share one index per row (the
// locality fields share locArray, the two street fields streetArray, the NHS
// name and region nhsArray).
struct Dictionary {
  // fields[f][i]: value i of field f; every field has the same count.
  std::vector<std::vector<std::string>> fields;
  // index of each row's value tuple.
  std::vector<uint16_t> indices;
  size_t count() const { return fields.empty() ? 0 : fields.front().size(); }
};

// Builds the dictionary of `rows` (rows[r][f] is the value of field f in row
// r; every row has ids.size() values) for the contexts `ids`. Distinct tuples
// are ordered so that similar values follow each other; a first tuple is
// chosen that every context can store as its value 0 (an empty tuple is put
// first when none can, for streets that all start with a digit). Throws
// BuildError when there are more than maxValues distinct tuples (after any
// such empty first tuple), or a row has the wrong number of values.
Dictionary BuildDictionary(std::span<const ContextId> ids, std::span<const std::vector<std::string>> rows,
                           size_t maxValues);

// One-field form of BuildDictionary.
Dictionary BuildDictionary(ContextId id, std::span<const std::string> rows, size_t maxValues);

// A multi-field context value: every part but the last cut or space-padded to
// its width, then the last part as it is (trailing spaces removed). Example:
// ComposeValue({"46UBDJ", "BYKER"}, kWardParts) is "46UBDJBYKER".
std::string ComposeValue(std::span<const std::string_view> parts, std::span<const uint16_t> widths);
std::string ComposeValue(std::initializer_list<std::string_view> parts, std::span<const uint16_t> widths);

// The stored form of a street value: the type number followed by the name
// when the value ends in a thoroughfare type ("HIGH STREET" -> "2HIGH"),
// otherwise the value.
std::string StreetStoredForm(std::string_view value);

}  // namespace qen::build

#endif  // QEN_DATABUILD_CONTEXT_WRITER_H_
