#include "search/cleanup.h"

#include <array>
#include <cstring>

#include "text/strutil.h"

namespace qen {
namespace {

struct Abbreviation {
  const char* abbr;
  const char* full;
};
// Rows 0 to 4 apply only to the last word, rows 5 to 8 to every word but the
// first, the rest to every word.
constexpr Abbreviation kStreetAbbreviations[] = {
    {"N", "NORTH"},           {"S", "SOUTH"},     {"E", "EAST"},        {"W", "WEST"},      {"LA", "LANE"},
    {"GRO", "GROVE"},         {"ST", "STREET"},   {"DR", "DRIVE"},      {"AVE", "AVENUE"},  {"AV", "AVENUE"},
    {"RD", "ROAD"},           {"ARC", "ARCADE"},  {"CRES", "CRESCENT"}, {"CR", "CRESCENT"}, {"LN", "LANE"},
    {"EST", "ESTATE"},        {"SQ", "SQUARE"},   {"GR", "GROVE"},      {"TER", "TERRACE"}, {"TR", "TERRACE"},
    {"TERR", "TERRACE"},      {"TCE", "TERRACE"}, {"PL", "PLACE"},      {"CL", "CLOSE"},    {"CLO", "CLOSE"},
    {"PK", "PARK"},           {"CT", "COURT"},    {"GDNS", "GARDENS"},  {"DV", "DRIVE"},    {"PDE", "PARADE"},
    {"INDUST", "INDUSTRIAL"}, {"VDCT", "VIADUCT"}};
static_assert(std::size(kStreetAbbreviations) == 32);

constexpr const char* kNoisePhrases[] = {
    "FIRST FLOOR ", "GROUND FLOOR ", "SECOND FLOOR ", "NO ",         "THE ",           "FLAT ",
    "UNIT ",        "PLOT ",         "APARTMENT ",    "APT ",        "SUITE ",         "UNITS ",
    "REAR OF ",     "BACK OF ",      "UPPER FLAT ",   "LOWER FLAT ", "BASEMENT FLAT ", "BASEMENT ",
    "FIRST ",       "SECOND ",       "UPPER ",        "LOWER ",      "GROUND ",        "REAR "};
constexpr int kNoisePhraseCount = static_cast<int>(std::size(kNoisePhrases));

// Upper and lower case share a bit, and all digits share one, so a signature tells which kinds of
// character occur but not their order or number.
constexpr uint32_t ClassBit(unsigned c) {
  if (c >= 'A' && c <= 'Z') return 1u << (c - 'A');
  if (c >= 'a' && c <= 'z') return 1u << (c - 'a');
  if (c == ' ') return 1u << 26;
  if (c >= '0' && c <= '9') return 1u << 27;
  if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126))
    return 1u << 29;
  return 1u << 30;  // control characters and bytes 127 to 255
}

constexpr std::array<uint32_t, 256> MakeTranTable() {
  std::array<uint32_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = ClassBit(c);
  return t;
}
constexpr std::array<uint32_t, 256> kTranTable = MakeTranTable();

// For example "NO " gives bits 13 (N), 14 (O) and 26 (space).
constexpr std::array<uint32_t, kNoisePhraseCount> MakePhraseSignatures() {
  std::array<uint32_t, kNoisePhraseCount> s{};
  for (int i = 0; i < kNoisePhraseCount; ++i)
    for (const char* p = kNoisePhrases[i]; *p; ++p) s[i] |= kTranTable[static_cast<unsigned char>(*p)];
  return s;
}
constexpr std::array<uint32_t, kNoisePhraseCount> kPhraseSignatures = MakePhraseSignatures();

bool IsAlnum(char c) { return IsLetter(c) || IsDigit(c); }

// s may be shorter than prefix: strncmp stops at its NUL.
bool StartsWith(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

bool EndsWith(const char* s, size_t len, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return len >= n && std::memcmp(s + len - n, suffix, n) == 0;
}

char* SkipSpaces(char* p) {
  while (*p == ' ') ++p;
  return p;
}

// Skips phrases first..last at p in turn; true when any was skipped.
bool SkipPhrases(char*& p, uint32_t sig, int first, int last) {
  bool skipped = false;
  // Each phrase gets one try, in table order. With the range 5 to 11, "FLAT UNIT 3" loses both
  // words, but "UNIT FLAT 3" loses only UNIT because FLAT has already been tried.
  for (int n = first; n <= last; ++n) {
    if (const int len = signcmp(p, sig, n)) {
      p += len;
      skipped = true;
    }
  }
  return skipped;
}

// Alternates phrase ranges with skipNumber. "FLAT 2 REAR OF 14 HIGH MILL" loses FLAT, 2, REAR OF
// and 14 in turn and yields "HIGH MILL". Text that is all noise, such as "FLAT 3", yields an empty
// string.
char* CleanupBuildingWith(char* s, std::size_t capacity, bool first) {
  if (!s || capacity == 0 || *s == '\0') return s;
  s[capacity - 1] = '\0';
  CleanupAll(s);
  size_t len = std::strlen(s);
  if (len + 2 > capacity) len = capacity - 2;  // room for the appended space
  // Phrases end in a space, so without this one a text that ends in a noise word, such as "FLAT",
  // would not match.
  s[len] = ' ';
  s[len + 1] = '\0';
  uint32_t sig = getSignature(s);
  char* p = s;
  SkipPhrases(p, sig, 0, 3);
  p = skipNumber(p);
  // A signature taken before p advanced still covers every character left, so an old one never
  // hides a match; a new one merely rejects more.
  if (p != s) sig = getSignature(p);
  SkipPhrases(p, sig, 4, 4);
  p = skipNumber(p);
  if (SkipPhrases(p, sig, 5, 11)) p = skipNumber(p);
  if (first) p = SkipSpaces(p);
  SkipPhrases(p, sig, 12, 16);
  p = skipNumber(p);
  // Only the first reading drops these single words: "FIRST AVENUE HOUSE" becomes "AVENUE HOUSE"
  // there and stays whole in the second.
  if (first) SkipPhrases(p, sig, 17, 23);
  RTrim(p);
  return LTrim(p);
}

}  // namespace

uint32_t getSignature(const char* s) noexcept {
  uint32_t sig = 0;
  for (; *s; ++s) sig |= kTranTable[static_cast<unsigned char>(*s)];
  return sig;
}

// sig must cover at least the text from p on. A missing bit proves the phrase absent; when all
// bits are there, the text itself is still compared.
int signcmp(const char* p, uint32_t sig, int n) noexcept {
  if (n < 0 || n >= kNoisePhraseCount) return 0;
  if ((kPhraseSignatures[n] & sig) != kPhraseSignatures[n]) return 0;
  return StartsWith(p, kNoisePhrases[n]) ? static_cast<int>(std::strlen(kNoisePhrases[n])) : 0;
}

// True for a lone letter that stands like a flat letter: "A MILL" passes, while "A HALF", "A 12"
// and "A B C" do not.
bool checkForLetter(const char* p) noexcept {
  if (p[0] == '\0' || p[1] != ' ') return false;
  if (StartsWith(p, "A HALF")) return false;
  if (p[2] == '\0') return true;
  return IsLetter(p[2]) && p[3] != ' ';
}

// Skips one house number and the spaces around it: "12 ", "12A ", "12B3 ", "B12 " or a lone letter
// accepted by checkForLetter. Other text comes back with only its leading spaces skipped.
char* skipNumber(char* p) noexcept {
  char* const given = p;
  p = SkipSpaces(p);
  if (IsDigit(*p)) {
    while (IsDigit(*p)) ++p;
    if (IsLetter(*p)) {
      if (p[1] == ' ') {
        p += 2;
      } else if (IsDigit(p[1])) {
        ++p;
        while (IsDigit(*p)) ++p;
      } else if (p[1] != '\0' && p[2] == ' ' &&
                 (StartsWith(p, "ST ") || StartsWith(p, "ND ") || StartsWith(p, "RD ") ||
                  StartsWith(p, "TH "))) {
        // An ordinal counts as noise only before FLOOR: "1ST FLOOR MILL" leaves "MILL", but "2ND
        // AVENUE" is returned whole, digits included.
        if (!StartsWith(p + 3, "FLOOR")) return given;
        // The ordinal, its space, FLOOR and the character after it.
        const size_t room = std::strlen(p);
        p += room < 9 ? room : 9;
      }
    }
  } else if (IsLetter(*p)) {
    if (checkForLetter(p)) {
      p += 2;
    } else if (IsDigit(p[1])) {
      char* q = p + 1;
      while (IsDigit(*q)) ++q;
      // The digits must end the word, so "B12A" is kept.
      if (*q == ' ' || *q == '\0') p = q;
    }
  }
  return SkipSpaces(p);
}

// Parentheses nest: in "(A (B) C)" the last one is blanked, not the one after B. A quote pairs
// with the next same quote. Without a closer the text is unchanged.
void removeMatchingChar(char* s) noexcept {
  const char open = s[0];
  const char close = open == '(' ? ')' : open;
  int depth = 0;
  for (char* p = s + 1; *p; ++p) {
    if (open == '(' && *p == '(') {
      ++depth;
    } else if (*p == close) {
      if (depth == 0) {
        *p = ' ';
        return;
      }
      --depth;
    }
  }
}

void Cleanup(char* s) noexcept {
  Trim(s);
  ToUpper(s);
  for (char* p = s; *p && !IsAlnum(*p); ++p) {
    // Has to run before the character is blanked, since removeMatchingChar reads the opener from
    // p.
    if (*p == '"' || *p == '\'' || *p == '(') removeMatchingChar(p);
    *p = ' ';
  }
  size_t len = std::strlen(s);
  while (len > 0 && !IsAlnum(s[len - 1]) && s[len - 1] != ')') s[--len] = '\0';
  for (char* p = s; *p; ++p)
    if (*p == 126 || *p == 127) *p = ' ';
  // Blanking may have left spaces at either end.
  Trim(s);
}

char* GetFirstWord(char* first, std::size_t firstSize, char* rest, std::size_t restSize,
                   const char* text) noexcept {
  const char* space = std::strchr(text, ' ');
  const size_t n = space ? static_cast<size_t>(space - text) : std::strlen(text);
  CopyText(first, firstSize, std::string_view(text, n));
  const char* r = space ? space : text + n;
  while (*r == ' ') ++r;
  CopyText(rest, restSize, r);
  return first;
}

// s must have sz + 1 writable bytes, because the tail is filled with NUL up to and including
// s[sz]. At most 255 characters of the input are read.
char* CleanupStreet(char* s, std::size_t sz) noexcept {
  constexpr size_t kWork = 256;
  char work[kWork];
  const size_t n = BoundedLength(s, sz < kWork - 1 ? sz : kWork - 1);
  std::memcpy(work, s, n);
  work[n] = '\0';
  RTrim(work);
  Cleanup(work);
  // A leading saint is brought to the form "ST ": both "ST.JOHNS RD" and "SAINT JOHNS RD" end as
  // "ST JOHNS ROAD". Text starting "SAINT ST" is left alone.
  if (StartsWith(work, "ST.")) {
    work[2] = ' ';
  } else if (StartsWith(work, "SAINT ") && !StartsWith(work, "SAINT ST")) {
    std::memmove(work + 3, work + 6, std::strlen(work + 6) + 1);
    std::memcpy(work, "ST ", 3);
  }

  // Expansion can make the text longer than sz, so it is built here and cut only at the end.
  std::string result;
  char word[kWork], rest[kWork], text[kWork];
  std::strcpy(text, work);
  auto take = [&] {
    GetFirstWord(word, sizeof word, rest, sizeof rest, text);
    std::strcpy(text, rest);
  };
  while (*text) {
    take();
    // Y is copied as it stands, and so is a GRO right after it: "Y GRO" stays, whereas "HIGH GRO"
    // becomes "HIGH GROVE".
    if (std::strcmp(word, "Y") == 0) {
      result += "Y ";
      if (!*text) break;
      take();
      if (std::strcmp(word, "GRO") == 0) {
        result += "GRO ";
        if (!*text) break;
        take();
      }
    }
    const bool last = *text == '\0';
    // Keeps a leading ST from turning into STREET: "ST JOHNS ST" becomes "ST JOHNS STREET".
    const bool firstWord = result.empty();
    std::string w = word;
    for (int row = 0; row < static_cast<int>(std::size(kStreetAbbreviations)); ++row) {
      if (row <= 4 && !last) continue;
      if (row >= 5 && row <= 8 && firstWord) continue;
      if (w == kStreetAbbreviations[row].abbr) w = kStreetAbbreviations[row].full;
    }
    result += w;
    result += ' ';
  }
  while (!result.empty() && result.back() == ' ') result.pop_back();
  const size_t len = result.size() < sz ? result.size() : sz;
  std::memcpy(s, result.data(), len);
  std::memset(s + len, 0, sz + 1 - len);
  return s;
}

char* CleanupStr(char* s) noexcept { return CleanupStreet(s, kStreetCleanupWidth); }

char* CleanupOrg(char* s) noexcept {
  CleanupAll(s);
  char* p = s;
  if (StartsWith(p, "THE ")) p += 4;
  if (StartsWith(p, "CITY OF ")) p += 8;
  const size_t len = std::strlen(p);
  // The length tests keep at least one character of the name. Only one ending is cut: "ABC LTD
  // PLC" becomes "ABC LTD".
  if (len > 4 && (EndsWith(p, len, " LTD") || EndsWith(p, len, " PLC"))) {
    p[len - 4] = '\0';
  } else if (len > 8 && EndsWith(p, len, " LIMITED")) {
    p[len - 8] = '\0';
  }
  return p;
}

char* CleanupBuilding(char* s, std::size_t capacity) noexcept {
  return CleanupBuildingWith(s, capacity, true);
}
char* CleanupBuilding2(char* s, std::size_t capacity) noexcept {
  return CleanupBuildingWith(s, capacity, false);
}

std::string CleanStreet(std::string_view s) {
  char buf[kStreetCleanupWidth + 1] = {};
  CopyText(buf, sizeof buf, s);
  return CleanupStr(buf);
}

std::string CleanOrg(std::string_view s) {
  char buf[256] = {};
  CopyText(buf, sizeof buf, s);
  return CleanupOrg(buf);
}

std::string CleanBuilding(std::string_view s, bool second) {
  char buf[256] = {};
  // Offers one byte less than the buffer, leaving room for the space that CleanupBuildingWith
  // appends.
  CopyText(buf, sizeof buf - 1, s);
  return second ? CleanupBuilding2(buf, sizeof buf) : CleanupBuilding(buf, sizeof buf);
}

}  // namespace qen
