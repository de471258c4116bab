#include "app/query.h"

#include <algorithm>
#include <cctype>

#include "text/postcode.h"

namespace qen::app {
namespace {

// Bits of the field types WhatIs answers.
constexpr std::int32_t kTownType = 0x80;
// Longest run of words tried as one piece.
constexpr std::size_t kMaxPieceWords = 4;
// Longest text the engine reads as one search field.
constexpr std::size_t kMaxFieldChars = 60;

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool IsNumberWord(std::string_view word) {
  return !word.empty() && std::isdigit(static_cast<unsigned char>(word.front()));
}

// Words that a flat or unit number follows.
bool IsSubBuildingWord(std::string_view word) {
  for (std::string_view w : {"FLAT", "UNIT", "APARTMENT", "APT", "SUITE", "ROOM", "STUDIO"})
    if (word == w) return true;
  return false;
}

std::string Join(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += (out.empty() ? "" : " ") + words[i];
  return out;
}

std::int32_t TypesOf(qen_engine* engine, const std::string& text) {
  if (text.empty() || text.size() > kMaxFieldChars) return 0;
  const std::int32_t types = qen_what_is(engine, text.c_str());
  return types > 0 ? types : 0;
}

// The filter's directive letter when it is "O=..." or "P=...".
char DirectiveOf(std::string_view filter) {
  if (filter.size() >= 2 && filter[1] == '=') {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(filter[0])));
    if (c == 'O' || c == 'P') return c;
  }
  return 0;
}

}  // namespace

std::string_view KindName(QueryKind kind) noexcept {
  switch (kind) {
    case QueryKind::kPostcode: return "postcode";
    case QueryKind::kPostcodeFilter: return "postcode_filter";
    case QueryKind::kOutward: return "outward";
    case QueryKind::kSector: return "sector";
    case QueryKind::kFreeText: return "free_text";
    case QueryKind::kFields: return "fields";
    case QueryKind::kRadius: return "radius";
    case QueryKind::kUdprn: return "udprn";
  }
  return "free_text";
}

std::string NormaliseSpaces(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::optional<std::string> FullPostcode(std::string_view text) {
  const std::string t = NormaliseSpaces(text);
  if (t.empty() || t.size() > 8) return std::nullopt;
  // Without its space: the inward code is the last three characters.
  std::string spaced = t;
  if (t.find(' ') == std::string::npos && t.size() >= 5)
    spaced = t.substr(0, t.size() - 3) + " " + t.substr(t.size() - 3);
  if (spaced.size() > 8) return std::nullopt;
  const auto parts = CheckPostcode(Upper(spaced));
  if (!parts || parts->inward.empty()) return std::nullopt;
  return ContractPostcode(ExpandPostcode(parts->normalised));
}

std::optional<std::string> OutwardCode(std::string_view text) {
  const std::string t = Upper(NormaliseSpaces(text));
  if (t.size() < 2 || t.size() > 4 || t.find(' ') != std::string::npos) return std::nullopt;
  if (std::none_of(t.begin(), t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  const auto parts = CheckPostcode(t);
  if (!parts || !parts->inward.empty()) return std::nullopt;
  return t;
}

std::optional<std::string> Sector(std::string_view text) {
  const std::string t = Upper(NormaliseSpaces(text));
  const std::size_t space = t.rfind(' ');
  if (space == std::string::npos || space + 2 != t.size() ||
      !std::isdigit(static_cast<unsigned char>(t.back())))
    return std::nullopt;
  const auto outward = OutwardCode(t.substr(0, space));
  if (!outward) return std::nullopt;
  return *outward + " " + t.back();
}

Query ClassifyLookup(std::string_view input) {
  Query q;
  q.input = std::string(input);
  const std::string text = NormaliseSpaces(input);
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) {
    if (auto pc = FullPostcode(text)) {
      q.kind = QueryKind::kPostcode;
      q.postcode = *pc;
    } else if (auto outward = OutwardCode(text)) {
      q.kind = QueryKind::kOutward;
      q.postcode = *outward;
    } else if (auto sector = Sector(text)) {
      q.kind = QueryKind::kSector;
      q.postcode = *sector;
    } else {
      q.kind = QueryKind::kFreeText;
    }
    return q;
  }
  const std::string left = NormaliseSpaces(text.substr(0, comma));
  const std::string right = NormaliseSpaces(text.substr(comma + 1));
  // The postcode after the filter ("9, B1 7GD") or before it ("B1 7GD, 9").
  for (const auto& [postcode, filter] : {std::pair{right, left}, std::pair{left, right}}) {
    if (filter.empty() || filter.find(',') != std::string::npos) continue;
    if (auto pc = FullPostcode(postcode)) {
      q.kind = QueryKind::kPostcodeFilter;
      q.postcode = *pc;
      q.filter = filter;
      q.directive = DirectiveOf(filter);
      return q;
    }
  }
  q.kind = QueryKind::kFreeText;
  return q;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::vector<std::string> FreeTextLines(qen_engine* engine, std::string_view text) {
  const std::string typed = NormaliseSpaces(text);
  std::vector<std::string> lines;
  if (typed.find(',') != std::string::npos || typed.find('=') != std::string::npos) {
    lines.push_back(typed);
    return lines;
  }
  std::vector<std::string> words = Words(Upper(typed));
  std::vector<std::string> pieces;  // from the end of the text backwards
  std::size_t end = words.size();

  // A trailing postcode (with or without its space) or outward code.
  if (end >= 2 && FullPostcode(words[end - 2] + " " + words[end - 1]) && words[end - 1].size() == 3) {
    pieces.push_back(*FullPostcode(words[end - 2] + " " + words[end - 1]));
    end -= 2;
  } else if (end >= 2 && FullPostcode(words[end - 1])) {
    pieces.push_back(*FullPostcode(words[end - 1]));
    end -= 1;
  } else if (end >= 2 && OutwardCode(words[end - 1])) {
    pieces.push_back(*OutwardCode(words[end - 1]));
    end -= 1;
  }

  // Or a leading one: "B1 7GD 9".
  std::string leading;
  if (pieces.empty() && end >= 3 && words[1].size() == 3 && FullPostcode(words[0] + " " + words[1])) {
    leading = *FullPostcode(words[0] + " " + words[1]);
    words.erase(words.begin(), words.begin() + 2);
    end -= 2;
  } else if (pieces.empty() && end >= 2 && FullPostcode(words[0])) {
    leading = *FullPostcode(words[0]);
    words.erase(words.begin());
    end -= 1;
  }

  // A trailing town: the longest run of last words the data know as a town.
  if (end >= 2) {
    for (std::size_t n = std::min(kMaxPieceWords - 1, end - 1); n >= 1; --n) {
      const std::string run = Join(words, end - n, end);
      if (TypesOf(engine, run) & kTownType) {
        pieces.push_back("T=" + run);
        end -= n;
        break;
      }
    }
  }

  // The rest: runs of words the data know, the longest from the end first; a
  // leading house number stays with the words after it.
  while (end > 0) {
    std::size_t start = end;
    for (std::size_t n = std::min(kMaxPieceWords, end); n >= 1; --n) {
      const std::size_t from = end - n;
      if (IsNumberWord(words[from]) && n > 1) {
        // "9 GROVE WAY": the number is checked with the words it leads.
        if (TypesOf(engine, Join(words, from + 1, end))) {
          start = from;
          break;
        }
        continue;
      }
      if (TypesOf(engine, Join(words, from, end))) {
        start = from;
        break;
      }
    }
    if (start == end) {
      // Nothing known: leave the rest as one piece as typed.
      pieces.push_back(Join(words, 0, end));
      break;
    }
    // A house number just before the piece belongs to it.
    if (start > 0 && start == 1 && IsNumberWord(words[0])) start = 0;
    // "FLAT 1 ST GEORGES COURT": the number goes with the flat.
    if (start >= 1 && start + 1 < end && IsNumberWord(words[start]) && IsSubBuildingWord(words[start - 1])) {
      pieces.push_back(Join(words, start + 1, end));
      pieces.push_back(Join(words, start - 1, start + 1));
      end = start - 1;
      continue;
    }
    pieces.push_back(Join(words, start, end));
    end = start;
  }

  std::string line = leading;
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) line += (line.empty() ? "" : ", ") + *it;
  if (!line.empty()) lines.push_back(line);
  if (line != Upper(typed)) lines.push_back(typed);
  return lines;
}

}  // namespace qen::app
