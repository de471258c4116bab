#include "formatting/compare_strings.h"

#include <charconv>
#include <cstddef>

#include "text/no_case.h"
#include "text/strutil.h"

namespace qen {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// A rewrite loop that keeps finding its abbreviation (a replacement that
// contains the abbreviation itself) stops after this many rounds. No row of
// the tables below comes near it: a text of kMaxCompareText characters holds
// far fewer occurrences.
constexpr int kMaxRewrites = 512;

struct AbbrRule {
  std::string_view find;
  std::string_view replace;
  int mode;
};

// Folding applied by MakeCompareStr with expAbbr2 (bare character sequences),
// row by row in this order. Because earlier rows run first, some later rows
// can no longer match (NO is taken off NORTH before NORTH is tried, every V
// has become 5TH before VI to VIII are tried); the order is part of the key.
constexpr AbbrRule kCompareRules[] = {
    {"THE", "", EXP_START},
    {"NR", "", EXP_START},
    {"NEAR", "", EXP_START},
    {"BY", "", EXP_START},
    {"GREAT", "", EXP_START},
    {"GREATER", "", EXP_START},
    {"NO", "", EXP_START},
    {"NORTH", "", EXP_START},
    {"EAST", "", EXP_START},
    {"WEST", "", EXP_START},
    {"SOUTH", "", EXP_START},
    {"CHURCH OF ENGLAND", "C OF E", EXP_ANY},
    {"ROMAN CATHOLIC", "RC", EXP_ANY},
    {"LIMITED", "", EXP_END},
    {"SAINT", "ST", EXP_ANY},
    {"&", "AND", EXP_ANY},
    {"\\", "-", EXP_ANY},
    {"GREAT", "GT", EXP_ANY},
    {"GREATER", "GT", EXP_ANY},
    {"CO-OPERATIVE", "CO-OP", EXP_ANY},
    {"STREET", "ST", EXP_ANY},
    {"ROAD", "RD", EXP_END},
    {"CRESCENT", "CR", EXP_END},
    {"CRES", "CR", EXP_END},
    {"LANE", "LN", EXP_END},
    {"LA", "LN", EXP_END},
    {"CENTRE", "CTR", EXP_END},
    {"CNTR", "CTR", EXP_END},
    {"AVENUE", "AV", EXP_END},
    {"AVE", "AV", EXP_END},
    {"DRV", "DV", EXP_END},
    {"DRIVE", "DV", EXP_END},
    {"GARDENS", "GN", EXP_END},
    {"GDNS", "GN", EXP_END},
    {"PLACE", "PL", EXP_END},
    {"SQUARE", "SQ", EXP_END},
    {"ESTATE", "EST", EXP_END},
    {"SQUARE", "SQ", EXP_END},
    {"GROVE", "GR", EXP_END},
    {"TERRACE", "TER", EXP_END},
    {"TCR", "TER", EXP_END},
    {"TR", "TER", EXP_END},
    {"CLOSE", "CL", EXP_END},
    {"PARK", "PK", EXP_END},
    {"COURT", "CT", EXP_END},
    {"DRIVE", "DRV", EXP_END},
    {"DR", "DRV", EXP_END},
    {"DV", "DRV", EXP_END},
    {"PARADE", "PDE", EXP_END},
    {"PK", "PARK", EXP_END},
    {"PARK AV", "PARK AVENUE", EXP_END},
    {"PK AV", "PARK AVENUE", EXP_END},
    {"PK. AV", "PARK AVENUE", EXP_END},
    {"II", "2ND", EXP_ANY},
    {"11", "2ND", EXP_ANY},
    {"III", "3RD", EXP_ANY},
    {"111", "3RD", EXP_ANY},
    {"IV", "4TH", EXP_ANY},
    {"1V", "4TH", EXP_ANY},
    {"V", "5TH", EXP_ANY},
    {"VI", "6TH", EXP_ANY},
    {"V1", "6TH", EXP_ANY},
    {"VII", "7TH", EXP_ANY},
    {"V11", "7TH", EXP_ANY},
    {"VIII", "8TH", EXP_ANY},
    {"V111", "8TH", EXP_ANY},
    {"FLAT", "APT", EXP_ANY},
    {"APARTMENT", "APT", EXP_ANY},
    {"ROOM", "APT", EXP_ANY},
    {"APPT", "APT", EXP_ANY},
    {"UNIT", "APT", EXP_ANY},
    {"UNITS", "APT", EXP_ANY},
    {"SUITE", "APT", EXP_ANY},
    {"APEX", "APT", EXP_ANY},
};
static_assert(std::size(kCompareRules) == 74);

// Expansion applied by MakeAbbrStr with expAbbr (whole words), in this order.
// SAINT is folded to ST before ST is expanded, so SAINT JOHN and ST JOHN both
// read STREET JOHN; every flat-like word becomes FLAT.
constexpr AbbrRule kAbbrRules[] = {
    {"N", "NORTH", EXP_START},
    {"E", "EAST", EXP_START},
    {"W", "WEST", EXP_START},
    {"S", "SOUTH", EXP_START},
    {"CHURCH OF ENGLAND", "C OF E", EXP_ANY},
    {"ROMAN CATHOLIC", "RC", EXP_ANY},
    {"LIMITED", "LTD", EXP_END},
    {"SAINT", "ST", EXP_ANY},
    {"&", "AND", EXP_ANY},
    {"ST", "STREET", EXP_ANY},
    {"RD", "ROAD", EXP_END},
    {"CRES", "CRESCENT", EXP_END},
    {"LN", "LANE", EXP_END},
    {"LA", "LANE", EXP_END},
    {"CTR", "CENTRE", EXP_END},
    {"AV", "AVENUE", EXP_END},
    {"AVE", "AVENUE", EXP_END},
    {"DRV", "DRIVE", EXP_END},
    {"DV", "DRIVE", EXP_END},
    {"GN", "GARDENS", EXP_END},
    {"GDNS", "GARDENS", EXP_END},
    {"APT", "FLAT", EXP_ANY},
    {"APARTMENT", "FLAT", EXP_ANY},
    {"ROOM", "FLAT", EXP_ANY},
    {"APPT", "FLAT", EXP_ANY},
    {"UNIT", "FLAT", EXP_ANY},
    {"UNITS", "FLAT", EXP_ANY},
    {"SUITE", "FLAT", EXP_ANY},
    {"APEX", "FLAT", EXP_ANY},
    {"SQ", "SQUARE", EXP_ANY},
    {"CR", "CRESCENT", EXP_ANY},
    {"GT", "GREAT", EXP_ANY},
    {"EST", "ESTATE", EXP_END},
    {"GR", "GROVE", EXP_END},
    {"TER", "TERRACE", EXP_END},
    {"TCE", "TERRACE", EXP_END},
    {"TR", "TERRACE", EXP_END},
    {"PL", "PLACE", EXP_END},
    {"CL", "CLOSE", EXP_END},
    {"PK", "PARK", EXP_ANY},
    {"CT", "COURT", EXP_END},
    {"DR", "DRIVE", EXP_END},
    {"DV", "DRIVE", EXP_END},
    {"DRV", "DRIVE", EXP_END},
    {"PDE", "PARADE", EXP_END},
    {"CO-OPERATIVE", "CO-OP", EXP_ANY},
    {"COUNTY", "CO", EXP_ANY},
    {"WK", "WALK", EXP_ANY},
    {"INDUSTRIAL PARK", "PARK", EXP_ANY},
};
static_assert(std::size(kAbbrRules) == 49);

// Trade suffixes cut from the end of both kinds of string, in this order,
// each on the text the previous one left. anyLast: the suffix is followed by
// one more character of any kind, which goes with it (" CO" plus one).
struct TradeSuffix {
  std::string_view text;
  bool anyLast;
};
constexpr TradeSuffix kTradeSuffixes[] = {
    {"LTD", false}, {"LTD.", false}, {"PLC", false}, {"PLC.", false}, {" CO", true}, {" CO", false},
};

// Words that are nothing but a thoroughfare type.
constexpr std::string_view kStreetEndings[] = {
    "AV",    "CL",     "CT",     "CR",     "DV",     "GN",     "GR",     "LA",      "LN",      "PL",
    "PK",    "RD",     "SQ",     "TR",     "AVE",    "CTR",    "DRV",    "EST",     "PDE",     "TCR",
    "TER",   "CNTR",   "CRES",   "LANE",   "PARK",   "ROAD",   "CLOSE",  "COURT",   "DRIVE",   "GROVE",
    "PLACE", "AVENUE", "CENTRE", "ESTATE", "PARADE", "SQUARE", "STREET", "GARDENS", "TERRACE", "CRESCENT",
};

// Characters that end a run of comparison in a leading or trailing number.
constexpr bool IsRangeMark(char c) noexcept { return c == '-' || c == '/'; }

// Position of the first abbr that has a space before it and `after` right
// after it (inside the text), or npos.
std::size_t FindSpacedWord(std::string_view text, std::string_view abbr, char after) noexcept {
  for (std::size_t i = 0; i + abbr.size() + 1 < text.size(); ++i) {
    if (text[i] == ' ' && text[i + 1 + abbr.size()] == after &&
        EqualNoCase(text.substr(i + 1, abbr.size()), abbr)) {
      return i + 1;
    }
  }
  return npos;
}

// exp, then a space when `space`, then tail; the result replaces str.
void Rebuild(CompareText& str, std::string_view exp, bool space, std::string_view tail) noexcept {
  CompareText t(exp);
  if (space) t.append(' ');
  t.append(tail);
  str = t;
}

CompareText AToE(const CompareText& s) noexcept {
  CompareText t = s;
  for (std::size_t i = 3; i < t.size(); ++i) {
    if (t[i] == 'A') t.set(i, 'E');
  }
  return t;
}

// Compare strings of two texts are the same name only when something is left
// of them: texts of noise words alone (EAST, WEST, THE ...) all reduce to an
// empty key and must not match one another.
bool SameKey(const CompareText& a, const CompareText& b) noexcept { return !a.empty() && a == b; }

std::size_t Diff(std::size_t a, std::size_t b) noexcept { return a > b ? a - b : b - a; }

// The range separator of a text: its first hyphen, else its first slash, else
// its first backslash.
std::size_t RangeSeparator(const CompareText& s) noexcept {
  for (const char c : {'-', '/', '\\'}) {
    const std::size_t p = s.find(c);
    if (p != npos) return p;
  }
  return npos;
}

// A single house number that falls in the other text's range is written into
// that text in place of the range, so that 12 HIGH ST and 10-14 HIGH ST read
// alike; two ranges get the same separator.
void AlignRanges(CompareText& s1, CompareText& s2) noexcept {
  const std::size_t sep1 = RangeSeparator(s1);
  const std::size_t sep2 = RangeSeparator(s2);
  const std::size_t space1 = s1.find(' ');
  const std::size_t space2 = s2.find(' ');
  if (sep1 != npos && sep2 != npos) {
    s1.set(sep1, '-');
    s2.set(sep2, '-');
    return;
  }
  if (sep1 == npos && sep2 == npos) return;
  const bool firstIsRange = sep1 != npos;
  CompareText& range = firstIsRange ? s1 : s2;
  const CompareText& single = firstIsRange ? s2 : s1;
  const std::size_t sep = firstIsRange ? sep1 : sep2;
  const std::size_t space = firstIsRange ? space1 : space2;

  const long long n = LeadingValue(single);
  const long long a = LeadingValue(range);
  const long long b = LeadingValue(range.view().substr(sep + 1));
  const bool inside = a < n && n < b && (n % 2 == a % 2 || n % 2 == b % 2);
  if (n != a && n != b && !inside) return;

  char digits[24];
  const auto conv = std::to_chars(digits, digits + sizeof digits, n);
  CompareText t(std::string_view(digits, static_cast<std::size_t>(conv.ptr - digits)));
  if (space != npos) {
    // The range text is cut at its separator first: a space before the
    // separator brings only the part up to it.
    const std::size_t end = space < sep ? sep : range.size();
    t.append(range.view().substr(space, end - space));
  }
  range = t;
}

// Whether two texts agree from their first character until both show a space
// or both a hyphen or slash (over the length of the shorter one).
bool SameHead(const CompareText& a, const CompareText& b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char ca = a[i];
    const char cb = b[i];
    if ((ca == ' ' && cb == ' ') || (IsRangeMark(ca) && IsRangeMark(cb))) break;
    if (ca != cb) return false;
  }
  return true;
}

// The same aligned at the ends, backwards from the last character.
bool SameTail(const CompareText& a, const CompareText& b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 1; k <= n; ++k) {
    const char ca = a[a.size() - k];
    const char cb = b[b.size() - k];
    if ((ca == ' ' && cb == ' ') || (IsRangeMark(ca) && IsRangeMark(cb))) break;
    if (ca != cb) return false;
  }
  return true;
}

// x holds a bracketed addition that the other text lacks: compares the two
// with the addition taken out, unless the addition is the greater part of x.
bool BracketMatch(const CompareText& x, const CompareText& other) noexcept {
  const std::size_t open = x.find('(');
  if (open == npos) return false;
  const std::size_t close = x.find(')', open + 1);
  if (close == npos) return false;
  if (other.find('(') != npos || other.find(')') != npos) return false;
  if (!(x.size() - close > 5 || open > 5)) return false;
  CompareText y = x;
  y.erase(open, close - open + 1);
  y.trim();
  return SameKey(MakeCompareText(y), MakeCompareText(other));
}

// The shorter of t1 and t2 begins the longer, with a tail of at most 19
// characters; a tail at least as long as the shorter text must start at a word
// boundary, read from the spaced form of the longer text at the length of the
// shorter one.
bool PrefixMatch(const CompareText& t1, const CompareText& t2, const CompareText& spaced1,
                 const CompareText& spaced2) noexcept {
  const bool firstShorter = t1.size() <= t2.size();
  const CompareText& shorter = firstShorter ? t1 : t2;
  const CompareText& longer = firstShorter ? t2 : t1;
  const CompareText& spacedLonger = firstShorter ? spaced2 : spaced1;
  if (!longer.starts_with(shorter)) return false;
  const std::size_t tail = longer.size() - shorter.size();
  if (tail > 19) return false;
  if (tail >= shorter.size()) {
    const char c = spacedLonger[shorter.size()];
    return c == ' ' || c == '-' || c == '(';
  }
  return true;
}

// Runs expAbbr or expAbbr2 on a terminated caller buffer.
template <typename Fn>
int OnBuffer(char* str, std::size_t strSize, Fn&& fn) noexcept {
  if (str == nullptr || strSize == 0) return 0;
  CompareText t(std::string_view(str, BoundedLength(str, strSize)));
  const int r = fn(t);
  CopyText(str, strSize, t.view());
  return r;
}

}  // namespace

long long LeadingValue(std::string_view s) noexcept {
  constexpr long long kLimit = 1'000'000'000'000'000LL;
  long long v = 0;
  for (const char c : s) {
    if (!IsDigit(c)) break;
    if (v < kLimit) v = v * 10 + (c - '0');
  }
  return v;
}

std::string_view WordType::view() const noexcept {
  return std::string_view(text, BoundedLength(text, kWordTypeSize));
}

int expAbbr(CompareText& str, std::string_view abbrSrc, std::string_view exp, int pos) noexcept {
  const std::string_view a = abbrSrc;
  if (a.empty()) return 0;
  int replaced = 0;
  const auto done = [&] {
    str.trim();
    replaced = 1;
  };
  if (pos == EXP_START || pos == EXP_ANY) {
    if (StartsWithNoCase(str, a) && str[a.size()] == ' ') {
      Rebuild(str, exp, !exp.empty(), str.view().substr(a.size() + 1));
      done();
    }
    if (StartsWithNoCase(str, a) && str[a.size()] == '.') {
      Rebuild(str, exp, str[a.size() + 1] != ' ', str.view().substr(a.size() + 1));
      done();
    }
  }
  if (pos == EXP_END || pos == EXP_ANY) {
    std::size_t n = str.size();
    if (n > a.size() && str[n - a.size() - 1] == ' ' && EndsWithNoCase(str, a)) {
      str.replace(n - a.size(), a.size(), exp);
      done();
    }
    n = str.size();
    if (n > a.size() + 1 && str.back() == '.' && str[n - a.size() - 2] == ' ' &&
        EqualNoCase(str.view().substr(n - a.size() - 1, a.size()), a)) {
      str.replace(n - a.size() - 1, a.size() + 1, exp);
      done();
    }
  }
  if (pos == EXP_ANY) {
    for (int round = 0; round < kMaxRewrites; ++round) {
      const std::size_t p = FindSpacedWord(str, a, ' ');
      if (p == npos) break;
      str.replace(p, a.size(), exp);
      done();
    }
    for (int round = 0; round < kMaxRewrites; ++round) {
      const std::size_t p = FindSpacedWord(str, a, '.');
      if (p == npos) break;
      CompareText with(exp);
      if (str[p + a.size() + 1] != ' ') with.append(' ');
      str.replace(p, a.size() + 1, with);
      done();
    }
  }
  return replaced;
}

int expAbbr(char* str, std::size_t strSize, std::string_view abbrSrc, std::string_view exp,
            int pos) noexcept {
  return OnBuffer(str, strSize, [&](CompareText& t) { return expAbbr(t, abbrSrc, exp, pos); });
}

int expAbbr2(CompareText& str, std::string_view abbrSrc, std::string_view exp, int pos) noexcept {
  const std::string_view a = abbrSrc;
  if (str.empty() || a.empty()) return 0;
  int replaced = 0;
  const auto done = [&] {
    str.trim();
    replaced = 1;
  };
  if ((pos == EXP_START || pos == EXP_ANY) && StartsWithNoCase(str, a)) {
    Rebuild(str, exp, !exp.empty(), str.view().substr(a.size()));
    done();
  }
  if ((pos == EXP_END || pos == EXP_ANY) && EndsWithNoCase(str, a)) {
    str.replace(str.size() - a.size(), a.size(), exp);
    done();
  }
  if (pos == EXP_ANY) {
    for (int round = 0; round < kMaxRewrites; ++round) {
      const std::size_t p = FindNoCase(str, a, 1);
      if (p == npos) break;
      str.replace(p, a.size(), exp);
      done();
    }
  }
  return replaced;
}

int expAbbr2(char* str, std::size_t strSize, std::string_view abbrSrc, std::string_view exp,
             int pos) noexcept {
  return OnBuffer(str, strSize, [&](CompareText& t) { return expAbbr2(t, abbrSrc, exp, pos); });
}

int SplitWords(std::string_view str, std::span<WordType> words) noexcept {
  if (words.empty()) return 0;
  str = str.substr(0, std::min(str.size(), str.find('\0')));
  std::size_t w = 0;
  std::size_t len = 0;
  words[0].text[0] = '\0';
  for (const char c : str) {
    if (c == ' ') {
      if (w + 1 >= words.size()) break;
      ++w;
      len = 0;
      words[w].text[0] = '\0';
    } else if (len + 1 < kWordTypeSize) {
      words[w].text[len++] = c;
      words[w].text[len] = '\0';
    }
  }
  return static_cast<int>(w + 1);
}

void CutTradeSuffixes(CompareText& text) noexcept {
  for (const TradeSuffix& s : kTradeSuffixes) {
    const std::size_t cut = s.text.size() + (s.anyLast ? 1 : 0);
    if (text.size() < cut) continue;
    if (text.view().substr(text.size() - cut, s.text.size()) == s.text) {
      text.truncate(text.size() - cut);
    }
  }
}

CompareText MakeCompareText(std::string_view src) noexcept {
  CompareText t(src);
  t.trim();
  t.upper();
  for (const AbbrRule& rule : kCompareRules) expAbbr2(t, rule.find, rule.replace, rule.mode);
  expAbbr(t, "RESIDENTIAL", "REST", EXP_ANY);
  CutTradeSuffixes(t);

  // Letters and digits only; the second of two equal adjacent letters and the
  // plural S at the end of a word are dropped.
  CompareText r;
  char last = '\0';
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == ' ') {
      last = '\0';
      if (i > 0 && t[i - 1] == 'S' && r.back() == 'S') r.truncate(r.size() - 1);
    } else if (IsUpperLetter(c)) {
      if (c == last) {
        last = '\0';
      } else {
        r.append(c);
        last = c;
      }
    } else if (IsDigit(c)) {
      r.append(c);
      last = '\0';
    } else {
      last = '\0';
    }
  }

  // Spelling variants of E: ENSEN reads ISON, and an E from the fourth
  // character on is kept only next to another E.
  CompareText out;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const char ch = r[i];
    if (ch == 'E' && i >= 3) {
      if (r.view().substr(i, 5) == "ENSEN") {
        r.replace(i, 5, "EISON");
        continue;
      }
      if (r[i - 1] == 'E' || r[i - 2] == 'E' || r[i - 3] == 'E') out.append(ch);
      continue;
    }
    out.append(ch);
  }
  if (out.back() == 'S') out.truncate(out.size() - 1);
  return out;
}

void MakeCompareStr(std::string_view src, char* dest, std::size_t destSize) noexcept {
  CopyOut(dest, destSize, MakeCompareText(src));
}

std::string MakeCompareStr(std::string_view src) { return std::string(MakeCompareText(src).view()); }

CompareText MakeAbbrText(std::string_view src) noexcept {
  CompareText t(src);
  t.trim();
  t.upper();

  std::size_t quotes = 0;
  while (t[quotes] == '\'') ++quotes;
  t.erase(0, quotes);
  while (t.back() == '\'') t.truncate(t.size() - 1);

  const std::size_t dot = t.find('.');
  if (dot != npos) t.replace(dot, t[dot + 1] == ' ' ? 2 : 1, " ");

  expAbbr(t, ".", " ", EXP_ANY);
  expAbbr(t, "  ", "", EXP_ANY);
  expAbbr(t, "THE", "", EXP_START);
  t.trim();

  WordType words[10];
  const int n = SplitWords(t, words);
  for (int i = 0; i + 1 < n; ++i) {
    if (words[i].view().starts_with("IND") && words[i + 1].view().starts_with("E")) {
      CopyText(words[i].text, "INDUSTRIAL");
      CopyText(words[i + 1].text, "ESTATE");
      t.clear();
      for (int j = 0; j < n; ++j) {
        if (j > 0) t.append(' ');
        t.append(words[j].view());
      }
      break;
    }
  }

  for (const AbbrRule& rule : kAbbrRules) expAbbr(t, rule.find, rule.replace, rule.mode);
  CutTradeSuffixes(t);
  return t;
}

void MakeAbbrStr(std::string_view src, char* dest, std::size_t destSize) noexcept {
  CopyOut(dest, destSize, MakeAbbrText(src));
}

std::string MakeAbbrStr(std::string_view src) { return std::string(MakeAbbrText(src).view()); }

int isNumeric(std::string_view str) noexcept {
  if (str.empty()) return 0;
  for (const char c : str) {
    if (!IsDigit(c)) return 0;
  }
  return 1;
}

int isStreetEndingOnly(std::string_view strp) noexcept {
  CompareText t(strp);
  t.upper();
  std::size_t n = t.size();
  if (n > 0 && t.back() == '.') --n;
  const std::string_view word = t.view().substr(0, n);
  for (const std::string_view ending : kStreetEndings) {
    if (word == ending) return 1;
  }
  return 0;
}

int matchField(std::string_view str1ss, std::string_view str2ss, int /*matchType*/, int* needAdvanced,
               bool /*orgMatch*/) noexcept {
  if (needAdvanced != nullptr) *needAdvanced = 0;
  CompareText s1(str1ss);
  CompareText s2(str2ss);
  s1.trim();
  s1.upper();
  s2.trim();
  s2.upper();

  if (s1.empty() || s2.empty()) return 0;
  if (s1 == s2) return kFieldMatch;
  if (s1.size() < 3 || s2.size() < 3) return 0;

  // A trailing number must end in the same digit; a longer one is compared
  // whole after the leading numbers are dealt with.
  bool compareEndings = false;
  if (IsDigit(s1.back()) || IsDigit(s2.back())) {
    if (s1.back() != s2.back()) return 0;
    compareEndings = IsDigit(s1[s1.size() - 2]) || IsDigit(s2[s2.size() - 2]);
  }

  if (IsDigit(s1[0]) || IsDigit(s2[0])) {
    AlignRanges(s1, s2);
    if (!SameHead(s1, s2)) return 0;
  }
  if (compareEndings && !SameTail(s1, s2)) return 0;

  const CompareText a1 = MakeAbbrText(s1);
  const CompareText a2 = MakeAbbrText(s2);
  if (isStreetEndingOnly(a1) || isStreetEndingOnly(a2) || a1 == "ST" || a2 == "ST") return 0;

  CompareText w1;
  CompareText w2;
  if (Diff(s1.size(), s2.size()) > 1 || Diff(a1.size(), a2.size()) <= 2) {
    if (AToE(a1) == AToE(a2)) return kFieldMatch;
    w1 = a1;
    w2 = a2;
  } else {
    w1 = s1;
    w2 = s2;
  }
  w1.trim();
  w2.trim();
  if (w1.empty() || w2.empty()) return 0;
  if (w1 == w2) return kFieldMatch;

  if (SameKey(MakeCompareText(w1), MakeCompareText(w2))) return kFieldMatch;

  CompareText n1 = w1;
  CompareText n2 = w2;
  n1.removeSpaces();
  n2.removeSpaces();
  if (SameKey(MakeCompareText(n1), MakeCompareText(n2))) return kFieldMatch;

  if (BracketMatch(w1, w2) || BracketMatch(w2, w1)) return kFieldMatch;

  if (PrefixMatch(w1, w2, w1, w2)) return kFieldPartialMatch;
  if (PrefixMatch(n1, n2, w1, w2)) return kFieldPartialMatch;
  return 0;
}

}  // namespace qen
