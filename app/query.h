// Understanding lookup text as people type it: spaces anywhere, a postcode
// with or without its space, an outward code ("B1") or a sector ("B1 7"), a
// postcode with a filter ("9, B1 7GD"), or an address written out, with or
// without commas.
#ifndef QEN_APP_QUERY_H_
#define QEN_APP_QUERY_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/outcome.h"
#include "qen/engine.h"

namespace qen::app {

// Leading and trailing spaces dropped, inner runs of spaces (and tabs) made
// one space.
std::string NormaliseSpaces(std::string_view text);

// The normalised postcode ("B1 7GD") of a full postcode typed in any case,
// with or without its space; none otherwise.
std::optional<std::string> FullPostcode(std::string_view text);
// The outward code ("B1", "EC1A") of a text that is one; none otherwise.
std::optional<std::string> OutwardCode(std::string_view text);
// The sector ("B1 7") of a text that is an outward code, a space and the
// sector digit; none otherwise.
std::optional<std::string> Sector(std::string_view text);

// How a lookup text is meant: postcode, outward code, sector, postcode and
// filter (either order, the filter optionally "O=" or "P=" led), or free text.
Query ClassifyLookup(std::string_view input);

// The free-text lines to try for a text, best first. A line with commas is
// taken as it is. Without commas, the pieces are found the way a person
// means them: a trailing postcode or outward code, a trailing town known to
// the data, then the rest (street and number, localities) as words the data
// know; the text as typed comes last.
std::vector<std::string> FreeTextLines(qen_engine* engine, std::string_view text);

// The words of a text (split on spaces and commas).
std::vector<std::string> Words(std::string_view text);

}  // namespace qen::app

#endif  // QEN_APP_QUERY_H_
