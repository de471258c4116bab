// The forms of a searchable text: those it is indexed under (one per
// clean-up a search term of its field type gets) and the letter triples of
// the texts the match rules compare for its field.
#ifndef QEN_DATABUILD_SEARCH_TEXT_FORMS_H_
#define QEN_DATABUILD_SEARCH_TEXT_FORMS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/search_format.h"

namespace qen::build {

// Most characters of an indexed text: its line (with a leading space and the
// newline) stays within the text list's line limit.
inline constexpr std::size_t kMaxIndexedTextChars = 97;

// Types whose records carry the position of their postcode (organisation,
// building, sub-building), and the street types (their records carry a
// street number).
inline bool IsPostcodeType(qen::recType t) {
  return t == qen::orgType || t == qen::buildingType || t == qen::subBuildingType;
}
inline bool IsStreetType(qen::recType t) { return t == qen::streetType || t == qen::depStreetType; }

// The forms under which a text of `type` is indexed: each clean-up of the
// type, with punctuation and spaces removed, cut to kMaxIndexedTextChars,
// without duplicates or empty forms. `cut` is set when a form was shortened.
std::vector<std::string> IndexForms(qen::recType type, std::string_view text, bool* cut = nullptr);

// The letter triples (index_format::TransformIndex numbers) of the texts the
// match rules compare for a field of `type`, spaces removed.
std::vector<std::uint32_t> FieldTriples(qen::recType type, std::string_view text);

}  // namespace qen::build

#endif  // QEN_DATABUILD_SEARCH_TEXT_FORMS_H_
