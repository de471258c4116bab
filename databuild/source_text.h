// Text of the source files as the data files store it: letters the stored
// alphabet lacks folded to plain capitals, dates in the stored form, and the
// shape of the 9-character statistical codes of the postcode directory.
#ifndef QEN_DATABUILD_SOURCE_TEXT_H_
#define QEN_DATABUILD_SOURCE_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace qen::build {

// The text in capitals with accented and other non-ASCII letters folded to
// their plain letters ("LÔN GOCH" -> "LON GOCH", "Ŵ" -> "W", "Æ" -> "AE",
// "ß" -> "SS"), typographic apostrophes and dashes to "'" and "-", and a
// no-break space to a space. Both UTF-8 and single-byte Windows-1252 text are
// understood (a byte that does not start a valid UTF-8 sequence is read as
// Windows-1252). Characters with no plain form are kept as they are (the
// data build then refuses them). `folded`, when given, is set to true when
// anything was folded and left alone otherwise.
std::string FoldToStored(std::string_view text, bool* folded = nullptr);

// A date in any common form as YYYYMMDD: "20260219", "2026-02-19",
// "2026/02/19", "19/02/2026", "19-02-2026", "19.02.2026" (day and month may
// have one digit in the forms with separators; a time after the date, as in
// "2026-02-19T10:00:00" or "19/02/2026 00:00", is ignored). Empty text gives
// an empty text; text that is not a valid calendar date gives nullopt.
std::optional<std::string> NormaliseDate(std::string_view text);

// A 9-character statistical (GSS) code: a capital letter and 8 digits
// ("E05011111"). Lower-case letters are not accepted.
bool IsGssCode(std::string_view code);
// A GSS code that stands for "none" in the postcode directory (its 8 digits
// all 9: "E99999999", "L99999999").
bool IsPseudoCode(std::string_view code);

}  // namespace qen::build

#endif  // QEN_DATABUILD_SOURCE_TEXT_H_
