/*
 * Packs sorted texts into groups of front-coded lines and builds two index levels above them. A
 * group opens with a full text; each later line holds the number of leading characters shared with
 * the text just before it, then the rest, so a group must be read from its start. The same loop
 * runs once to measure and check and once to write, so textAt must return the same texts both
 * times.
 */
#include "databuild/search_text_list_writer.h"

#include <algorithm>
#include <string>

#include "databuild/build_report.h"
#include "databuild/search_text_forms.h"
#include "runtime/index_format.h"
#include "search/search_format.h"
#include "text/strutil.h"

namespace qen::build {
namespace {

namespace sf = qen::search_format;
namespace ixf = qen::index_format;

// Common prefix length.
std::size_t Lcp(std::string_view a, std::string_view b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// The group key of a text: its first 4 characters, or all of a shorter text.
std::string_view GroupKey(std::string_view t) { return t.substr(0, std::min(t.size(), sf::kIdiKeyChars)); }

}  // namespace

TextList BuildTextList(std::size_t n, const std::function<std::string_view(std::size_t)>& textAt) {
  TextList out;
  out.positions.resize(n);
  // Two passes: the first only measures, so that the text lines are held
  // once, in a buffer of their exact size.
  for (const bool write : {false, true}) {
    std::uint64_t idBytes = 0;
    std::size_t groups = 0, firsts = 0;
    // prev and groupKey are views into the texts, so what textAt returns must stay valid during
    // later calls.
    std::string_view prev;
    std::string_view groupKey;
    std::size_t groupLines = 0;
    std::uint64_t groupOffset = 0;
    char lastFirst = 0;
    std::string line;
    for (std::size_t k = 0; k < n; ++k) {
      const std::string_view t = textAt(k);
      if (t.empty() || t.size() > kMaxIndexedTextChars) {
        throw BuildError("a text of the text list is empty or too long");
      }
      if (k > 0 && t <= prev) throw BuildError("the texts of the text list are not sorted and distinct");
      // A group ends when the 4-character key changes or the group is full. A text shorter than 4
      // characters stands alone.
      const bool newGroup = k == 0 || GroupKey(t) != groupKey || groupKey.size() < sf::kIdiKeyChars ||
                            groupLines == sf::kMaxGroupLines;
      line.clear();
      if (newGroup) {
        // Without the mark, a full text that starts with a digit would look like a front-coded
        // line, which starts with its count.
        if (qen::IsDigit(t[0])) line.push_back(sf::kFullTextMark);
        line.append(t);
        groupOffset = idBytes;
        groupKey = GroupKey(t);
        groupLines = 0;
        ++groups;
        // Index-data index (and index-index at a new first character).
        if (k == 0 || t[0] != lastFirst) {
          ++firsts;
          if (write) {
            AppendFixed(out.idii, std::string_view(&t[0], 1), ixf::kIdiiIndex.width, '\0');
            // Taken before this group's own idi record is appended, so it points at the first
            // group with this character.
            AppendLe32(out.idii, static_cast<std::uint32_t>(out.idi.size()));
          }
          lastFirst = t[0];
        }
        if (write) {
          AppendFixed(out.idi, t.substr(0, sf::kIdiKeyChars), ixf::kIdiIndex.width, '\0');
          AppendLe32(out.idi, static_cast<std::uint32_t>(groupOffset));
        }
      } else {
        // After "HIGHSTREET", "HIGHWAY" shares 4 characters and becomes "4WAY". After "FLAT10",
        // "FLAT12" shares 5 and leaves "2"; the separator keeps that from reading as 52.
        const std::size_t shared = Lcp(prev, t);
        const std::string_view tail = t.substr(shared);
        line.append(std::to_string(shared));
        if (!tail.empty() && qen::IsDigit(tail[0])) line.push_back(sf::kFrontCodeSeparator);
        line.append(tail);
      }
      line.push_back(sf::kLineEnd);
      if (line.size() > sf::kMaxIdLine) throw BuildError("a line of the text list is too long");
      idBytes += line.size();
      // Already fails in the measuring pass, before any region bytes exist.
      if (idBytes >= sf::kMaxIdBytes) {
        throw BuildError("the text list would exceed " + std::to_string(sf::kMaxIdBytes) +
                         " bytes, over what its text positions can address");
      }
      if (write) {
        out.id.insert(out.id.end(), line.begin(), line.end());
        // Combines the group's offset with the line number in the group, counted from 0: the third
        // line of a group at offset 500 gets 500 times the scale plus 2.
        out.positions[k] = static_cast<std::int32_t>(groupOffset * sf::kTextPosGroupScale + groupLines);
      }
      ++groupLines;
      prev = t;
    }
    if (!write) {
      out.id.reserve(static_cast<std::size_t>(idBytes));
      // The additional record is the sentinel appended at the end.
      out.idi.reserve((groups + 1) * ixf::RecordSize(ixf::Region::kIdi));
      out.idii.reserve(firsts * ixf::RecordSize(ixf::Region::kIdii));
    }
  }
  if (n > 0) {
    // A last record above every text, so that no real record is the last.
    const std::string sentinel(sf::kIdiKeyChars, sf::kIdiSentinelChar);
    AppendFixed(out.idi, sentinel, ixf::kIdiIndex.width, '\0');
    // The sentinel's offset is the end of id, which bounds the last group.
    AppendLe32(out.idi, static_cast<std::uint32_t>(out.id.size()));
  }
  return out;
}

TextList BuildTextList(std::span<const std::string_view> sortedTexts) {
  return BuildTextList(sortedTexts.size(), [&](std::size_t k) { return sortedTexts[k]; });
}

}  // namespace qen::build
