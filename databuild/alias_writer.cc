/*
 * Turns lists of alias names into the separator-joined texts stored in sector data. Both list
 * encoders take the same path: Cleaned trims, checks and upper-cases the names, Joined puts them
 * together, and the encoder checks the length of the result. Text input is split first and then
 * handed to the span overload, which LargeUserAliasItems reaches once for each of its three lists.
 */
#include "databuild/alias_writer.h"

#include <vector>

#include "auxdata/alias_format.h"
#include "databuild/build_report.h"
#include "decode/item_format.h"
#include "decode/sector_format.h"

namespace qen::build {
namespace {

namespace fmt = qen::alias_format;

std::string Prefix(const std::string& where) { return where.empty() ? "" : where + ": "; }

// Strips spaces only; a tab stays. The result is a view into the argument, which must outlive it.
// For "  AB " the first kept position is 2 and the last is 3, giving a length of 2.
std::string_view Trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Changes only a to z, whatever the locale, and leaves all other bytes as they are.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The entries, trimmed, upper-cased and checked, empty ones dropped.
std::vector<std::string> Cleaned(std::span<const std::string> names, char separator, std::size_t maxNames,
                                 const char* what, const std::string& where) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    const std::string_view t = Trimmed(name);
    if (t.empty()) continue;
    for (char c : t) {
      // The separator has to be caught here, because once the names are joined it could not be
      // told from a real one.
      if (c == separator || item_format::IsReservedInItem(c))
        throw BuildError(Prefix(where) + what + " \"" + std::string(t) +
                         "\" holds a character that cannot be stored");
    }
    out.push_back(Upper(t));
  }
  // Counted after the empty names are dropped; duplicates are kept and count.
  if (out.size() > maxNames)
    throw BuildError(Prefix(where) + std::to_string(out.size()) + " " + what + "s are more than the " +
                     std::to_string(maxNames) + " a list holds");
  return out;
}

std::string Joined(const std::vector<std::string>& names, char separator) {
  std::string out;
  for (const std::string& n : names) {
    // An empty result stands for "no name yet". This relies on Cleaned having dropped empty names,
    // since a leading empty one would lose its separator.
    if (!out.empty()) out += separator;
    out += n;
  }
  return out;
}

// Gives one part more than there are separators: "A||B" gives "A", "" and "B", and an empty text
// gives one empty part. Cleaned later drops the empty ones.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = text.find(separator, start);
    out.emplace_back(text.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return out;
}

}  // namespace

std::string EncodeAliasList(std::span<const std::string> entries, const std::string& where) {
  std::string value = Joined(Cleaned(entries, fmt::kEntrySeparator, fmt::kMaxEntries, "alias name", where),
                             fmt::kEntrySeparator);
  // The list "7 STARS|INN" becomes " 7 STARS|INN". Only the start of the whole value matters, so
  // later entries that begin with a digit stay unchanged. The added space counts towards the
  // length limit below.
  if (!value.empty() && value[0] >= '0' && value[0] <= '9') value.insert(0, 1, fmt::kLeadingEscape);
  if (value.size() > fmt::kMaxListChars)
    throw BuildError(Prefix(where) + "alias list of " + std::to_string(value.size()) +
                     " characters is longer than " + std::to_string(fmt::kMaxListChars));
  return value;
}

std::string EncodeAliasList(std::string_view pipeSeparated, const std::string& where) {
  const std::vector<std::string> entries = Split(pipeSeparated, fmt::kEntrySeparator);
  return EncodeAliasList(std::span<const std::string>(entries), where);
}

std::optional<std::array<std::string, 3>> LargeUserAliasItems(std::string_view organisations,
                                                              std::string_view departments,
                                                              std::string_view properties,
                                                              const std::string& where) {
  std::array<std::string, 3> items = {EncodeAliasList(organisations, where),
                                      EncodeAliasList(departments, where),
                                      EncodeAliasList(properties, where)};
  // If even one list has names, all three strings are returned, and an empty one keeps its place
  // so that the order stays organisation, department, property.
  if (items[0].empty() && items[1].empty() && items[2].empty()) return std::nullopt;
  return items;
}

// Unlike EncodeAliasList, this puts no space before a leading digit. The length limit covers the
// separators as well as the names.
std::string EncodeAliasLocalities(std::span<const std::string> names, const std::string& where) {
  const std::string value = Joined(
      Cleaned(names, fmt::kLocalitySeparator, sector_format::kMaxAliasLocalities, "alias locality", where),
      fmt::kLocalitySeparator);
  if (value.size() > sector_format::kAliasLocalitiesWidth)
    throw BuildError(Prefix(where) + "alias localities of " + std::to_string(value.size()) +
                     " characters are longer than " + std::to_string(sector_format::kAliasLocalitiesWidth));
  return value;
}

}  // namespace qen::build
