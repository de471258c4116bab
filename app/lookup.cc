/*
 * Turns a typed text, a set of criteria or a UDPRN into calls on the engine and gathers the
 * answers in an Outcome. Lookup classifies the text and hands it to PostcodeLookup, AreaListing or
 * FreeText, while Search, UdprnLookup and GridLookup are entered directly. The position of a
 * search or postcode is held in the engine, so a search must be set up before its matches are
 * fetched, and a location record fetched before its addresses. Two walkers, WalkPostcode and
 * WalkMatches, do that fetching and offer each address to a callback that filters, applies the
 * limit and stores. Failures come back in the result's error field, and CollectLocations derives
 * the location and postcode lists once the addresses are final.
 */
#include "app/lookup.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "app/address_form.h"
#include "app/query.h"
#include "app/record_fields.h"
#include "formatting/format_record.h"
#include "qen/qen.h"

namespace qen::app {
namespace {

// Search types of the engine.
constexpr std::int32_t kFreeTextSearch = 0x4;
// Search types are single bits above the low two, which Search uses for the request's mode, so
// type, mode and flags can be OR-ed into one integer.
constexpr std::int32_t kNoAliasSearch = 0x8;
constexpr std::int32_t kIrishGridSearch = 0x10;
// The free-text line buffer: the engine reads up to 255 characters of it and
// writes the postcodes it followed into its first 16.
constexpr std::size_t kLineBuffer = 1024;
// No more than this is copied into the zero-filled buffer, so a long line is cut at 255 bytes and
// a terminating zero follows whatever was copied.
constexpr std::size_t kLineChars = 255;

// The result is OR-ed into record numbers as well as into search types, so a flag added here must
// not share bits with either.
std::int32_t Flags(const RunOptions& o) { return o.welsh ? QEN_FLAG_WELSH : 0; }

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 become where char is signed.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Asked before an address is stored, not after. With a limit of 10 the tenth address still goes
// in, and limited is set only when an eleventh turns up, so a result of exactly 10 is not marked
// as cut.
bool Full(const Outcome& o, const RunOptions& options) {
  return options.limit != 0 && o.addresses.size() >= options.limit;
}

// The replacement of a terminated postcode from the data folder's changes
// file.
std::optional<std::string> ReplacementOf(qen_engine* engine, const std::string& postcode, std::int32_t) {
  // Eight characters and a terminating zero, which is why a postcode longer than eight is turned
  // away before the engine is asked.
  char newPostcode[9] = {};
  if (postcode.size() > 8 || qen_get_change(engine, postcode.c_str(), newPostcode) != 1) return std::nullopt;
  const std::string to = FieldText(newPostcode, 8);
  // A postcode that is its own replacement counts as none, so PostcodeLookup does not repeat a
  // walk that has just failed.
  if (to.empty() || to == postcode) return std::nullopt;
  return to;
}

// Every location record and address of a postcode, through keep(); false
// from keep stops. The result is the number of location records or a
// negative engine code.
template <class Keep>
std::int32_t WalkPostcode(qen_engine* engine, const std::string& postcode, std::int32_t flags, Keep keep) {
  PcLocRec loc = BlankLocation();
  Put(loc.Postcode, postcode);
  // The request for record 1 also answers how many location records there are, so the loop below
  // fetches from the engine only from record 2 on.
  const std::int32_t count = qen_get_postcode(engine, &loc, 1 | flags);
  if (count < 0) return count;
  for (std::int32_t n = 1; n <= count; ++n) {
    if (n > 1) {
      // Each request starts from a blank record holding just the postcode, so nothing of record n
      // - 1 is passed back to the engine.
      loc = BlankLocation();
      Put(loc.Postcode, postcode);
      const std::int32_t rc = qen_get_postcode(engine, &loc, n | flags);
      if (rc < 0) return rc;
    }
    const std::int32_t points = DeliveryPoints(loc);
    for (std::int32_t a = 1; a <= points; ++a) {
      Address found;
      found.loc = loc;
      found.addr = BlankAddress();
      found.location = n;
      found.address = a;
      // Only an address number is passed, not the location, so this relies on the location record
      // the engine fetched last. A fetch of another location inside this loop would give addresses
      // of the wrong one.
      const std::int32_t rc = qen_get_address(engine, &found.addr, a | flags);
      if (rc < 0) {
        // A failure to open or read a file ends the walk. Other negative codes skip this one
        // address, and the later ones keep their own record numbers, so numbers in a result can
        // have gaps.
        if (rc == QEN_ERR_OPEN || rc == QEN_ERR_READ) return rc;
        continue;
      }
      // Stopping early returns the count as a full walk does, so the caller learns of a cut only
      // from what keep() recorded.
      if (!keep(std::move(found))) return count;
    }
  }
  return count;
}

// Walks a search that has been set up: every location record GetMatch gives
// and its addresses with a positive verdict, through keep(); false stops.
// 0 at the end, or a negative engine code.
template <class Keep>
std::int32_t WalkMatches(qen_engine* engine, std::int32_t flags, Keep keep) {
  for (;;) {
    PcLocRec loc = BlankLocation();
    const std::int32_t r = qen_get_match(engine, &loc, flags);
    if (r == QEN_ERR_SEARCH_COMPLETE) return 0;
    // Zero means that this step gave no location record, not that the search is over. Only the
    // search-complete code ends the walk normally.
    if (r == 0) continue;
    if (r < 0) return r;
    const std::int32_t points = DeliveryPoints(loc);
    for (std::int32_t k = 1; k <= points; ++k) {
      Address found;
      found.loc = loc;
      found.addr = BlankAddress();
      // A positive answer of the match call is the location record number, kept so that
      // CollectLocations can tell the records of one postcode apart.
      found.location = r;
      found.address = k;
      const std::int32_t verdict = qen_get_address(engine, &found.addr, k | flags);
      // Stricter than WalkPostcode: any negative verdict ends the walk here, while zero only means
      // that the address does not meet the search.
      if (verdict < 0) return verdict;
      if (verdict == 0) continue;
      if (!keep(std::move(found))) return 0;
    }
  }
}

// Runs the free-text find of one line, keeping the addresses accept() takes.
// The result is InitiateSearch's (negative: nothing set up) or the walk's
// error.
template <class Accept>
std::int32_t FindLine(qen_engine* engine, const std::string& line, const RunOptions& options, Outcome& out,
                      Accept accept) {
  std::vector<char> buffer(kLineBuffer, '\0');
  std::memcpy(buffer.data(), line.data(), std::min(line.size(), kLineChars));
  const std::int32_t flags = Flags(options);
  const std::int32_t type = kFreeTextSearch | (options.noAlias ? kNoAliasSearch : 0) | flags;
  const std::int32_t sectors =
      qen_initiate_search(engine, reinterpret_cast<PcSearchRec*>(buffer.data()), type);
  if (sectors < 0) return sectors;
  if (std::memchr(buffer.data(), '\0', 16) == nullptr) {
    const std::string from = FieldText(buffer.data(), 8);
    const std::string to = FieldText(buffer.data() + 8, 8);
    if (!from.empty() && !to.empty() && from != to) out.replaced = Replacement{from, to};
  }
  // Nothing to walk, yet not an error: the caller sees a result of 0 with no addresses and goes on
  // to its next line.
  if (sectors == 0) return 0;
  return WalkMatches(engine, flags, [&](Address a) {
    if (!accept(a)) return true;
    // The limit is tested after accept(), so refused addresses neither use it up nor cause the
    // result to be marked as limited.
    if (Full(out, options)) {
      out.limited = true;
      return false;
    }
    out.addresses.push_back(std::move(a));
    return true;
  });
}

// The words of a written address, upper case, for prefix matching.
std::vector<std::string> AddressWords(const Address& a) { return Words(Upper(WrittenForm(a))); }

bool HasWordStarting(const std::vector<std::string>& words, std::string_view prefix) {
  // A word shorter than the prefix cannot match, as compare() then sees the whole word: "HI" fails
  // against "HIGH", while "HIGHER" passes. Both sides must already be in upper case.
  return std::any_of(words.begin(), words.end(),
                     [&](const std::string& w) { return w.compare(0, prefix.size(), prefix) == 0; });
}

// The word before the partly typed one followed by a word beginning with it.
bool HasPhraseStarting(const std::vector<std::string>& words, std::string_view before,
                       std::string_view prefix) {
  // Written as i + 1 < size() because size() - 1 would wrap round for an empty list. With "HIGH"
  // before and the prefix "STR", the words 10, HIGH, STREET match at i = 1.
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == before && words[i + 1].compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// Long input cut for messages.
std::string Shortened(const std::string& text) {
  constexpr std::size_t kShown = 80;
  return text.size() <= kShown ? text : text.substr(0, kShown) + "...";
}

// A text typed as a postcode: one or two words of letters and digits, at
// most 8 characters, beginning with a letter and holding a digit.
bool LooksLikePostcode(const std::string& text) {
  // Only chooses between two error wordings in Lookup, so it tests the shape and not the validity:
  // "B1 7GD" passes, "LONDON" fails for want of a digit, and "10 HIGH" fails on its first
  // character.
  if (text.empty() || text.size() > 8 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  if (std::count(text.begin(), text.end(), ' ') > 1) return false;
  bool digit = false;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) digit = true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ') return false;
  }
  return digit;
}

}  // namespace

std::optional<std::string> ReplacementPostcode(qen_engine* engine, const std::string& postcode,
                                               const RunOptions& options) {
  return ReplacementOf(engine, postcode, Flags(options));
}

double DistanceMetres(std::int64_t e1, std::int64_t n1, std::int64_t e2, std::int64_t n2) noexcept {
  // The differences are taken as integers before the conversion, so large coordinates lose no
  // precision. Offsets of 3 and 4 metres give 5.
  return std::hypot(static_cast<double>(e1 - e2), static_cast<double>(n1 - n2));
}

void CollectLocations(Outcome& outcome) {
  // Read before the loop, because the loop itself fills postcodes and a later test would take its
  // own entries for a ready-made listing.
  const bool listed = !outcome.postcodes.empty();
  std::set<std::pair<std::string, std::int32_t>> seen;
  std::map<std::string, std::size_t> index;
  for (const Address& a : outcome.addresses) {
    const std::string postcode = Text(a.loc.Postcode);
    // The key is the pair, since a location number counts only within its postcode: record 1 of
    // two postcodes is two locations.
    if (seen.emplace(postcode, a.location).second) outcome.locations.push_back({a.loc, a.location});
    if (listed) continue;
    auto [it, added] = index.emplace(postcode, outcome.postcodes.size());
    // The postcode takes the distance of its first address, which is the nearest one only because
    // Search sorts before calling here. The address count covers the addresses kept, not all those
    // in the data.
    if (added) outcome.postcodes.push_back({postcode, 0, a.distance});
    ++outcome.postcodes[it->second].addresses;
  }
}

Failure EngineFailure(std::int32_t code, const Query& q) {
  const std::string input = q.input ? Shortened(NormaliseSpaces(*q.input)) : std::string();
  switch (code) {
    case QEN_ERR_INVALID_POSTCODE:
      // These searches carry no typed text to quote, so the message speaks of the range instead.
      if (q.kind == QueryKind::kFields || q.kind == QueryKind::kRadius)
        return {code, "invalid_postcode",
                "the postcode range is not made of valid postcodes or outward codes"};
      return {code, "invalid_postcode", "'" + input + "' is not a valid postcode"};
    case QEN_ERR_NO_MATCH:
      switch (q.kind) {
        case QueryKind::kPostcode:
        case QueryKind::kPostcodeFilter:
          return {code, "unknown_postcode", q.postcode + " is a valid postcode but is not in the data"};
        case QueryKind::kOutward:
        case QueryKind::kSector:
          return {code, "unknown_postcode", "no postcode of " + q.postcode + " is in the data"};
        case QueryKind::kUdprn: return {code, "unknown_udprn", "no address has UDPRN " + input};
        case QueryKind::kFreeText: return {code, "no_match", "no address matches '" + input + "'"};
        default: return {code, "no_match", "no address matches the search"};
      }
    case QEN_ERR_INVALID_RECORD: return {code, "invalid_record", "the record asked for does not exist"};
    case QEN_ERR_OPEN: return {code, "open_failed", "the data set could not be opened (or memory ran out)"};
    case QEN_ERR_READ:
      return {code, "read_error",
              "a data file could not be read: the data folder may be damaged or cut short"};
    default: return {code, "internal", "the engine answered " + std::to_string(code)};
  }
}

Outcome PostcodeLookup(qen_engine* engine, const Query& query, const RunOptions& options) {
  Outcome out;
  out.query = query;
  const std::int32_t flags = Flags(options);
  std::string postcode = query.postcode;
  const bool filtered = query.kind == QueryKind::kPostcodeFilter;
  // Counts the addresses offered to keep() before the filter is applied, for the message that says
  // how many were tried.
  std::size_t seen = 0;
  // With a directive ("O=ACME") the filter goes on with its "=".
  const std::string filter = query.directive != 0 ? query.filter.substr(1) : query.filter;
  // A nonzero directive requires a filter of at least one character, since substr(1) throws on an
  // empty string. The limit comes after the filter, so it counts matching addresses.
  const auto keep = [&](Address a) {
    ++seen;
    if (filtered && isFilterMatch(a.loc, a.addr, filter, query.directive) == 0) return true;
    if (Full(out, options)) {
      out.limited = true;
      return false;
    }
    out.addresses.push_back(std::move(a));
    return true;
  };
  std::int32_t rc = WalkPostcode(engine, postcode, flags, keep);
  // A replacement is followed once, not along a chain. If the second walk fails too, the error
  // names the postcode asked for, because EngineFailure words it from the query and not from the
  // local postcode.
  if (rc == QEN_ERR_NO_MATCH) {
    if (auto to = ReplacementOf(engine, postcode, flags)) {
      out.replaced = Replacement{postcode, *to};
      postcode = *to;
      rc = WalkPostcode(engine, postcode, flags, keep);
    }
  }
  // A walk that breaks off with an error can leave addresses already stored in out, so a caller
  // must test ok() and not whether the list is empty.
  if (rc < 0) {
    out.error = EngineFailure(rc, query);
  } else if (out.addresses.empty() && filtered) {
    out.error = Failure{QEN_ERR_NO_MATCH, "filter_no_match",
                        postcode + " is in the data, but none of its " + std::to_string(seen) +
                            " addresses matches '" + query.filter + "'"};
  } else if (out.addresses.empty()) {
    out.error = Failure{QEN_ERR_NO_MATCH, "no_match", postcode + " has no addresses in the data"};
  }
  CollectLocations(out);
  return out;
}

Outcome AreaListing(qen_engine* engine, const Query& query, const RunOptions& options) {
  Outcome out;
  out.query = query;
  PcSearchRec s = BlankSearch();
  if (query.kind == QueryKind::kSector) {
    // A sector becomes the range of its possible endings: "B1 7" gives "B1 7AA" to "B1 7ZZ". An
    // outward code is passed as both ends of the range.
    Put(s.PcFrom, query.postcode + "AA");
    Put(s.PcTo, query.postcode + "ZZ");
  } else {
    Put(s.PcFrom, query.postcode);
    Put(s.PcTo, query.postcode);
  }
  const std::int32_t flags = Flags(options);
  const std::int32_t sectors =
      qen_initiate_search(engine, &s, (options.noAlias ? kNoAliasSearch : 0) | flags);
  std::int32_t rc = sectors < 0 ? sectors : 0;
  std::map<std::string, std::size_t> index;
  while (sectors > 0) {
    PcLocRec loc = BlankLocation();
    const std::int32_t r = qen_get_match(engine, &loc, flags);
    if (r == QEN_ERR_SEARCH_COMPLETE) break;
    if (r == 0) continue;
    if (r < 0) {
      rc = r;
      break;
    }
    const std::string postcode = Text(loc.Postcode);
    auto [it, added] = index.emplace(postcode, out.postcodes.size());
    if (added) {
      // At the limit a new postcode ends the listing. It already has an index entry pointing past
      // the end of postcodes, which is harmless only because the loop is left at once.
      if (options.limit != 0 && out.postcodes.size() >= options.limit) {
        out.limited = true;
        break;
      }
      out.postcodes.push_back({postcode, 0, std::nullopt});
    }
    // A postcode can come back in several location records, so their delivery points are added up:
    // records of 12 and 5 points give 17. No address is fetched, and that is why this listing
    // leaves addresses and locations empty.
    out.postcodes[it->second].addresses += static_cast<std::size_t>(DeliveryPoints(loc));
  }
  if (rc < 0 && rc != QEN_ERR_NO_MATCH) {
    out.error = EngineFailure(rc, query);
  } else if (out.postcodes.empty()) {
    out.error = EngineFailure(QEN_ERR_NO_MATCH, query);
  }
  return out;
}

Outcome FreeText(qen_engine* engine, std::string_view input, const RunOptions& options) {
  Outcome out;
  out.query.input = std::string(input);
  out.query.kind = QueryKind::kFreeText;
  const std::string typed = NormaliseSpaces(input);
  // Commas, quotes and spaces alone would be a search without criteria,
  // which every address matches.
  if (std::none_of(typed.begin(), typed.end(),
                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
    std::string message = Shortened(typed);
    message.insert(0, 1, '\'');
    message += "' holds no word to look for";
    out.error = Failure{QEN_ERR_NO_MATCH, "no_match", std::move(message)};
    return out;
  }
  const auto all = [](const Address&) { return true; };
  // Starts as no match so that an empty list of lines ends in the ordinary failure.
  std::int32_t rc = QEN_ERR_NO_MATCH;
  for (const std::string& line : FreeTextLines(engine, typed)) {
    // A fresh Outcome for each line keeps the replacement or limited mark of a line that found
    // nothing out of the final result. The query has to be copied in before the move, which
    // overwrites out.
    Outcome attempt;
    rc = FindLine(engine, line, options, attempt, all);
    if (rc >= 0 && !attempt.addresses.empty()) {
      attempt.query = out.query;
      attempt.query.line = line;
      out = std::move(attempt);
      break;
    }
    // No match and an invalid postcode belong to this reading of the text, so the next line is
    // tried. Other errors would not be cured by a different split.
    if (rc < 0 && rc != QEN_ERR_NO_MATCH && rc != QEN_ERR_INVALID_POSTCODE) break;
  }
  // A partly typed last word: search without it, keep the addresses with a
  // word that begins with it (after the word typed before it, when there is
  // one that way).
  const std::vector<std::string> words = Words(Upper(typed));
  if (out.addresses.empty() && words.size() >= 2 && typed.find(',') == std::string::npos &&
      std::isalpha(static_cast<unsigned char>(words.back().front()))) {
    const std::string partial = words.back();
    const std::string before = words[words.size() - 2];
    const std::string rest = typed.substr(0, typed.find_last_of(' '));
    // For "10 high str" the search runs on "10 high". The first pass keeps addresses where HIGH is
    // followed by a word beginning with STR, and the second, run only if that found nothing, takes
    // STR at the start of any word.
    for (const bool strict : {true, false}) {
      for (const std::string& line : FreeTextLines(engine, rest)) {
        Outcome attempt;
        const std::int32_t r = FindLine(engine, line, options, attempt, [&](const Address& a) {
          const std::vector<std::string> aw = AddressWords(a);
          return strict ? HasPhraseStarting(aw, before, partial) : HasWordStarting(aw, partial);
        });
        if (r >= 0 && !attempt.addresses.empty()) {
          attempt.query = out.query;
          attempt.query.line = line + " " + partial + "...";
          out = std::move(attempt);
          rc = 0;
          break;
        }
      }
      if (!out.addresses.empty()) break;
    }
  }
  if (out.addresses.empty()) {
    // An invalid postcode code is reported as no match, since the user typed free text and may not
    // have meant a postcode at all.
    out.error = EngineFailure(rc < 0 && rc != QEN_ERR_INVALID_POSTCODE ? rc : QEN_ERR_NO_MATCH, out.query);
    if (rc == QEN_ERR_OPEN || rc == QEN_ERR_READ) out.error = EngineFailure(rc, out.query);
  }
  CollectLocations(out);
  return out;
}

Outcome UdprnLookup(qen_engine* engine, std::string_view udprn, const RunOptions& options) {
  Outcome out;
  out.query.input = std::string(udprn);
  out.query.kind = QueryKind::kUdprn;
  std::string text = NormaliseSpaces(udprn);
  const bool lettered = !text.empty() && (text[0] == 'W' || text[0] == 'w');
  const std::string digits = lettered ? text.substr(1) : text;
  // The letter has been taken off by now, so "W" alone fails as empty and the eight characters are
  // digits only.
  if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789") != std::string::npos) {
    out.error = Failure{QEN_ERR_INVALID_RECORD, "invalid_record",
                        "'" + text + "' is not a UDPRN (up to 8 digits, W before them for the Welsh data)"};
    return out;
  }
  // Either the option or a typed letter selects the Welsh data, and the key gets one W in both
  // cases: "w10000208" and "10000208" with the option both become "W10000208".
  const std::string key = (options.welsh || lettered ? "W" : "") + digits;
  Address a;
  a.loc = BlankLocation();
  a.addr = BlankAddress();
  const std::int32_t r = qen_lookup_udprn(engine, &a.loc, &a.addr, key.c_str());
  if (r <= 0) {
    // EngineFailure quotes query.input, so the bare digits stand there while the message is made,
    // and the text as given is put back afterwards.
    out.query.input = digits;
    out.error = EngineFailure(r == 0 || r == QEN_ERR_SEARCH_COMPLETE ? QEN_ERR_NO_MATCH : r, out.query);
    out.query.input = std::string(udprn);
    return out;
  }
  // One integer holds both numbers, the address in the low eight bits: 0x0203 is location 2,
  // address 3.
  a.location = r >> 8;
  a.address = r & 0xFF;
  out.addresses.push_back(a);
  CollectLocations(out);
  return out;
}

Outcome Lookup(qen_engine* engine, std::string_view input, const RunOptions& options) {
  const Query query = ClassifyLookup(input);
  switch (query.kind) {
    case QueryKind::kPostcode:
    case QueryKind::kPostcodeFilter: {
      Outcome o = PostcodeLookup(engine, query, options);
      // "B1 7GD, 9" with no such postcode may still be a written address.
      if (!o.ok() && o.error->name == "unknown_postcode" && query.kind == QueryKind::kPostcodeFilter) {
        // The free-text answer is used only if it succeeds. Otherwise the postcode error is
        // returned, as it says more about what was typed.
        Outcome f = FreeText(engine, input, options);
        if (f.ok()) return f;
      }
      return o;
    }
    case QueryKind::kOutward:
    case QueryKind::kSector: return AreaListing(engine, query, options);
    default: {
      Outcome o = FreeText(engine, input, options);
      // Tested by name, because unknown_postcode and filter_no_match share the engine code of
      // no_match. Read errors pass through with their own wording.
      if (!o.ok() && o.error->name == "no_match") {
        const std::string text = NormaliseSpaces(input);
        const std::string shown = Shortened(text);
        o.error = LooksLikePostcode(text)
                      ? Failure{QEN_ERR_INVALID_POSTCODE, "invalid_postcode",
                                "'" + shown + "' is not a valid postcode"}
                      : Failure{QEN_ERR_NO_MATCH, "no_match",
                                "'" + shown + "' is not a postcode, and no address matches it"};
      }
      return o;
    }
  }
}

// ---- Field and radius searches ---------------------------------------------

namespace {

// Maps a criterion name to a byte range of PcSearchRec, so that Search can fill any field by name
// and CriterionWidth reports the same width that Search enforces.
struct CriterionField {
  std::string_view name;
  std::size_t offset;
  std::size_t width;
};
#define QEN_SEARCH_FIELD(name, member) \
  CriterionField { name, offsetof(PcSearchRec, member), sizeof(PcSearchRec::member) }
constexpr CriterionField kCriteria[] = {
    QEN_SEARCH_FIELD("organisation", Org),
    QEN_SEARCH_FIELD("property", Building),
    QEN_SEARCH_FIELD("street", Street),
    QEN_SEARCH_FIELD("dependent_street", DepStreet),
    QEN_SEARCH_FIELD("locality", DepLoc),
    QEN_SEARCH_FIELD("double_locality", DblDepLoc),
    QEN_SEARCH_FIELD("town", Town),
    QEN_SEARCH_FIELD("county", County),
    QEN_SEARCH_FIELD("postcode_from", PcFrom),
    QEN_SEARCH_FIELD("postcode_to", PcTo),
    QEN_SEARCH_FIELD("std_code", STDCode),
    QEN_SEARCH_FIELD("just_built", JustBuilt),
};
#undef QEN_SEARCH_FIELD

// Units of the search record: the reference point in ten metres, the radius
// in hundreds of metres.
constexpr double kGridUnit = 10.0;
// Sets the step to which the engine's radius is rounded up. The exact radius in metres is applied
// afterwards, in Search.
constexpr double kRadiusUnit = 100.0;
constexpr double kLargestRadiusUnits = 999999;

}  // namespace

std::size_t CriterionWidth(std::string_view name) noexcept {
  for (const CriterionField& f : kCriteria)
    if (f.name == name) return f.width;
  // Zero can stand for an unknown name because no field in the table has a width of zero.
  return 0;
}

Outcome Search(qen_engine* engine, const SearchRequest& request, const RunOptions& options) {
  Outcome out;
  out.query.kind = request.centre ? QueryKind::kRadius : QueryKind::kFields;
  out.query.criteria = request.criteria;
  out.query.centre = request.centre;
  PcSearchRec s = BlankSearch();
  char* base = reinterpret_cast<char*>(&s);
  std::string from, to;
  for (const auto& criterion : request.criteria) {
    const std::string& name = criterion.first;
    const std::string& value = criterion.second;
    const auto f = std::find_if(std::begin(kCriteria), std::end(kCriteria),
                                [&name](const CriterionField& c) { return c.name == name; });
    // The test for the end of the table must come first, as f may not be dereferenced there. A
    // name given twice is written twice, and the later value stands.
    if (f == std::end(kCriteria) || !PutField(base + f->offset, f->width, value)) {
      out.error = Failure{400, "bad_parameter",
                          f == std::end(kCriteria) ? "there is no search criterion " + name
                                                   : "the criterion " + name + " takes at most " +
                                                         std::to_string(f->width) + " characters"};
      return out;
    }
    if (name == "postcode_from") from = value;
    if (name == "postcode_to") to = value;
  }
  // One end of a postcode range alone is the range of that end.
  if (from.empty() != to.empty()) {
    Put(s.PcFrom, from.empty() ? to : from);
    Put(s.PcTo, from.empty() ? to : from);
  }
  if (request.centre) {
    const Centre& c = *request.centre;
    // The engine is asked for a wider circle than wanted, since the centre is rounded to ten
    // metres and the radius to hundreds. For 250 metres, ceil(2.5) + 1 gives 4 units, or 400
    // metres, and the surplus is dropped during the walk.
    const double units = std::min(kLargestRadiusUnits, std::ceil(c.radiusMetres / kRadiusUnit) + 1);
    Put(s.GridE, std::to_string(std::llround(static_cast<double>(c.gridE) / kGridUnit)));
    Put(s.GridN,
        std::to_string(std::max<long long>(1, std::llround(static_cast<double>(c.gridN) / kGridUnit))));
    Put(s.Distance, std::to_string(static_cast<long long>(units)));
  }
  const std::int32_t flags = Flags(options);
  // The mask keeps the mode within its two bits, so a stray value cannot switch on free-text or
  // alias bits.
  const std::int32_t type = (request.mode & 0x3) | (options.noAlias ? kNoAliasSearch : 0) |
                            (request.irishGrid ? kIrishGridSearch : 0) | flags;
  const std::int32_t sectors = qen_initiate_search(engine, &s, type);
  // No match is let through: rc stays 0, the address list stays empty, and the check after the
  // walk reports it.
  if (sectors < 0 && sectors != QEN_ERR_NO_MATCH) {
    out.error = EngineFailure(sectors, out.query);
    return out;
  }
  std::int32_t rc = 0;
  if (sectors > 0) {
    rc = WalkMatches(engine, flags, [&](Address a) {
      // In a radius search the limit must wait, because a nearer address may come later in the
      // walk. Addresses without coordinates are left out, as they have no distance to test or sort
      // by.
      if (request.centre) {
        const auto e = GridEastMetres(a.loc);
        const auto n = GridNorthMetres(a.loc);
        if (!e || !n) return true;
        // Rounded before the comparison, so 500.4 metres counts as 500 and lies within a radius of
        // 500, in agreement with the distance reported.
        a.distance = std::round(DistanceMetres(*e, *n, request.centre->gridE, request.centre->gridN));
        if (*a.distance > request.centre->radiusMetres) return true;
      } else if (Full(out, options)) {
        out.limited = true;
        return false;
      }
      out.addresses.push_back(std::move(a));
      return true;
    });
  }
  if (rc < 0) {
    out.error = EngineFailure(rc, out.query);
    return out;
  }
  if (out.addresses.empty()) {
    out.error = EngineFailure(QEN_ERR_NO_MATCH, out.query);
    return out;
  }
  if (request.centre) {
    // The lambda above set a distance on every address it kept, so the dereference is valid. Equal
    // distances stay in the engine's order.
    std::stable_sort(out.addresses.begin(), out.addresses.end(),
                     [](const Address& x, const Address& y) { return *x.distance < *y.distance; });
    if (options.limit != 0 && out.addresses.size() > options.limit) {
      out.addresses.resize(options.limit);
      out.limited = true;
    }
  }
  // Has to follow the sort and the cut, so that postcodes are listed nearest first and count only
  // the addresses that remain.
  CollectLocations(out);
  return out;
}

GridOutcome GridLookup(qen_engine* engine, std::string_view postcode) {
  GridOutcome out;
  out.query.input = std::string(postcode);
  out.query.kind = QueryKind::kPostcode;
  const auto pc = FullPostcode(postcode);
  if (!pc) {
    out.error = EngineFailure(QEN_ERR_INVALID_POSTCODE, out.query);
    return out;
  }
  // Set only once the postcode has been accepted, so after an invalid one the query holds just the
  // text as given.
  out.query.postcode = *pc;
  Grid1mRec g;
  std::memset(&g, ' ', sizeof g);
  Put(g.Postcode, *pc);
  const std::int32_t rc = qen_lookup_grid1m(engine, &g);
  // Caught before EngineFailure, whose wording for this code speaks of the whole data set, while
  // here a single file is meant.
  if (rc == QEN_ERR_OPEN) {
    out.error = Failure{rc, "no_grid_file", "the data folder has no one-metre grid file grids1m.orv"};
    return out;
  }
  if (rc < 0) {
    out.error = EngineFailure(rc, out.query);
    return out;
  }
  GridAnswer a;
  a.postcode = Text(g.Postcode);
  // The four values are optional and separate from the answer itself, so each must be tested
  // before use even when an answer is present.
  a.gridE = FieldNumber(g.GridE, sizeof g.GridE);
  a.gridN = FieldNumber(g.GridN, sizeof g.GridN);
  a.latitude = FieldDecimal(g.Latitude, sizeof g.Latitude);
  a.longitude = FieldDecimal(g.Longitude, sizeof g.Longitude);
  out.answer = a;
  return out;
}

}  // namespace qen::app
