// Postcode validation, normalisation and the expanded / contracted forms.
#include "text/postcode.h"

#include <array>
#include <cstring>

#include "text/strutil.h"

namespace qen {

namespace {

// A small zero-terminated work string; every edit keeps within its room and
// keeps the terminator.
template <std::size_t Room>
struct Work {
  std::array<char, Room + 1> s{};  // Room characters and a terminator

  // Copies at most max characters of src (up to a NUL).
  void assign(const char* src, std::size_t max) noexcept {
    // Zeroing the whole array first terminates the text whatever length is copied.
    s.fill('\0');
    const std::size_t n = BoundedLength(src, std::min(max, Room));
    if (n > 0) std::memcpy(s.data(), src, n);
  }
  std::size_t size() const noexcept { return std::strlen(s.data()); }
  char* data() noexcept { return s.data(); }
  const char* data() const noexcept { return s.data(); }
  char& operator[](std::size_t i) noexcept { return s[i]; }
  char operator[](std::size_t i) const noexcept { return s[i]; }
  void append(char c) noexcept {
    const std::size_t n = size();
    if (n < Room) {
      s[n] = c;
      s[n + 1] = '\0';
    }
  }
  void erase(std::size_t pos) noexcept {
    const std::size_t n = size();
    // Moving n - pos bytes takes the terminator along with the tail.
    if (pos < n) std::memmove(&s[pos], &s[pos + 1], n - pos);
  }
  void insert(std::size_t pos, char c) noexcept {
    const std::size_t n = size();
    // A full buffer or a position past the end leaves the text as it was.
    if (pos > n || n >= Room) return;
    std::memmove(&s[pos + 1], &s[pos], n - pos + 1);
    s[pos] = c;
  }
  void truncate(std::size_t n) noexcept {
    if (n < size()) s[n] = '\0';
  }
};

// 'Z' marks a zero with another digit after it. No accepted shape holds a Z, so "AB01" (AAZN) is
// refused while "AB10" (AANN) passes.
char OutwardClass(const char* p) noexcept {
  const char c = p[0];
  if (IsLetter(c)) return 'A';
  if (!IsDigit(c)) return '?';
  return (c == '0' && IsDigit(p[1])) ? 'Z' : 'N';
}

// Builds the shape between two '#' so that only a whole entry of kOutwardShapes can match: "EC1A"
// becomes "#AANA#". Five characters are enough to refuse an overlong code, and with both marks and
// the NUL they just fill the 8 bytes.
bool OutwardShapeMatches(const char* outward) noexcept {
  char shape[8] = {'#'};
  std::size_t n = 1;
  for (std::size_t i = 0; i < 5 && outward[i] != '\0'; ++i) shape[n++] = OutwardClass(&outward[i]);
  shape[n++] = '#';
  shape[n] = '\0';
  return kOutwardShapes.find(std::string_view(shape, n)) != std::string_view::npos;
}

bool IsUnitLetter(char c) noexcept { return IsUpperLetter(c) && UnitLetterIndex(c) >= 0; }

}  // namespace

int CheckPostcode(char* in, char* oc, char* ic) noexcept {
  if (in == nullptr) return 0;
  Work<kPostcodeLen> text;
  text.assign(in, kPostcodeLen);
  Trim(ToUpper(text.data()));
  const std::size_t len = text.size();
  if (len < 2) return 0;

  Work<kPostcodeLen> outward;
  Work<3> inward;
  // Up to 4 characters are read as an outward code alone, so "AB12" is district 12, not district 1
  // with sector 2. From longer text the last 3 are the inward code: "AB12BD" splits into "AB1" and
  // "2BD".
  if (len > 4) {
    inward.assign(text.data() + len - 3, 3);
    outward.assign(text.data(), len - 3);
    Trim(outward.data());
  } else {
    outward.assign(text.data(), len);
  }

  bool valid = OutwardShapeMatches(outward.data());
  if (inward.size() > 0)
    valid = valid && IsDigit(inward[0]) && IsUnitLetter(inward[1]) && IsUnitLetter(inward[2]);

  // The caller's text is replaced only on success; isPartialPostcode relies on this when it adds a
  // letter to a text that has just failed.
  if (valid) {
    char normalised[kPostcodeLen];
    std::memset(normalised, ' ', sizeof normalised);
    const std::size_t outLen = outward.size();  // at most 4 when the shape matched
    std::memcpy(normalised, outward.data(), outLen);
    // An outward code of 4, the gap and 3 inward characters fill the field exactly; "AB1" and
    // "2BD" give "AB1 2BD ".
    if (inward.size() > 0) std::memcpy(normalised + outLen + 1, inward.data(), 3);
    std::memcpy(in, normalised, kPostcodeLen);
  }

  const std::size_t outLen = outward.size();
  if (outLen == 2 || outLen == 3) {
    while (outward.size() < 4) outward.append(' ');
  }
  if (oc != nullptr) CopyText(oc, kOutFieldSize, outward.data());
  if (ic != nullptr) CopyText(ic, kInCodeSize, inward.data());
  return valid ? 1 : 0;
}

// Finds what is missing by trial: the text is checked as it is, then with one and with two letters
// 'A' added. "AB1 2B" passes as "AB1 2BA" (1), and "AB1 2" passes only as "AB1 2AA" (2).
int isPartialPostcode(const char* postcode) noexcept {
  Work<kRangeBufSize - 1> w;
  w.assign(postcode, kPostcodeLen);
  Trim(w.data());
  char ic[kInCodeSize];
  // ic is read only after a successful check, which has always written it.
  if (CheckPostcode(w.data(), nullptr, ic)) return ic[0] != '\0' ? 0 : 3;
  w.append('A');
  if (CheckPostcode(w.data(), nullptr, nullptr)) return 1;
  w.append('A');
  if (CheckPostcode(w.data(), nullptr, nullptr)) return 2;
  return -1;
}

int makeValidPostcode(char* pc, const char* postcode, char aOrZ) noexcept {
  Work<kRangeBufSize - 1> w;
  w.assign(postcode, kPostcodeLen);
  RTrim(w.data());
  const int status = isPartialPostcode(w.data());
  switch (status) {
    case 1: w.append(aOrZ); break;
    case 2:
      w.append(aOrZ);
      w.append(aOrZ);
      break;
    case 3:
      w.append((aOrZ == 'A' || aOrZ == 'a') ? '0' : '9');
      w.append(aOrZ);
      w.append(aOrZ);
      break;
    default: break;
  }
  if (pc != nullptr) CopyText(pc, kRangeBufSize, w.data());
  return status;
}

int GetPostcodeRange(char* postcode1, char* postcode2) noexcept {
  if (postcode1 == nullptr || postcode2 == nullptr) return 0;
  // Both ends are completed in local buffers, because the typed texts are still needed to build a
  // missing end.
  char low[kRangeBufSize];
  char high[kRangeBufSize];
  const int s1 = makeValidPostcode(low, postcode1, 'A');
  const int s2 = makeValidPostcode(high, postcode2, 'Z');
  const int result = (s1 >= 0 ? 1 : 0) + (s2 >= 0 ? 2 : 0);
  switch (result) {
    case 3:
      CopyText(postcode1, kRangeBufSize, low);
      CopyText(postcode2, kRangeBufSize, high);
      break;
    case 1:
      postcode2[0] = '\0';
      if (s1 > 0) {
        // The high end must be built before postcode1 is overwritten: from "AB1" it becomes
        // "AB19ZZ", but from the finished "AB10AA" it would stay a full postcode.
        makeValidPostcode(postcode2, postcode1, 'Z');
        CopyText(postcode1, kRangeBufSize, low);
      }
      break;
    case 2:
      // With only the second text usable, a partial one supplies both ends, while a full postcode
      // moves to the first buffer and the second is emptied.
      if (s2 > 0) {
        makeValidPostcode(postcode1, postcode2, 'A');
        CopyText(postcode2, kRangeBufSize, high);
      } else {
        CopyText(postcode1, kRangeBufSize,
                 std::string_view(postcode2, BoundedLength(postcode2, kRangeBufSize - 1)));
        postcode2[0] = '\0';
      }
      break;
    default:
      postcode1[0] = '\0';
      postcode2[0] = '\0';
      break;
  }
  return result;
}

// Takes the fixed-length inward code from the end first, then reads the rest as area and district,
// without checking validity or changing case. "AB12BD" leaves "AB1" and gives "AB01 2BD".
void ExpandPostcode(const char* s, expandedPostcode* p) noexcept {
  if (p == nullptr) return;
  std::memset(p, ' ', sizeof *p);
  p->null = '\0';
  Work<kPostcodeLen> text;
  text.assign(s, kPostcodeLen);
  Trim(text.data());
  const std::size_t len = text.size();
  if (len < 3) return;

  p->Sector[0] = text[len - 3];
  p->UnitPostcode[0] = text[len - 2];
  p->UnitPostcode[1] = text[len - 1];
  text.truncate(len - 3);
  Trim(text.data());

  // Characters past the end of the outward code read as spaces.
  const std::size_t outLen = text.size();
  auto at = [&](std::size_t i) { return i < outLen ? text[i] : ' '; };
  p->Area[0] = at(0);
  const bool twoLetterArea = outLen > 1 && !IsDigit(text[1]);
  p->Area[1] = twoLetterArea ? text[1] : ' ';
  const std::size_t d = twoLetterArea ? 2 : 1;
  // A digit in the second district place means a two-digit district: "AB12" gives "12 ". Otherwise
  // a zero goes in front, and a trailing letter takes the third place: "EC1A" gives "01A".
  if (IsDigit(at(d + 1))) {
    p->District[0] = at(d);
    p->District[1] = at(d + 1);
    p->District[2] = ' ';
  } else {
    p->District[0] = '0';
    p->District[1] = at(d);
    p->District[2] = at(d + 1);
  }
}

void ContractPostcode(char* dest, const char* source) noexcept {
  if (dest == nullptr) return;
  Work<kPostcodeLen + 1> w;  // room for the inserted space
  // The source is copied before dest is cleared, which is what lets both be the same buffer.
  w.assign(source, kPostcodeLen);
  RTrim(w.data());
  std::memset(dest, '\0', kPostcodeLen);
  const std::size_t len = w.size();
  if (len < 7) return;

  // Position 2 is dealt with before position 1, since erasing the earlier one would shift the
  // later. "A 01 2BD" loses the zero, then the area's padding, and ends as "A1 2BD".
  if (w[2] == '0' && IsDigit(w[3])) w[2] = ' ';
  if (w[2] == ' ') w.erase(2);
  if (w[1] == ' ') w.erase(1);
  const std::size_t n = w.size();
  // A district letter leaves no gap before the inward code: "EC01A1BB" has become "EC1A1BB" here
  // and gets its space back. At least 5 characters remain, so n - 4 cannot underflow.
  if (w[n - 4] != ' ') w.insert(n - 3, ' ');
  std::memcpy(dest, w.data(), std::min(w.size(), kPostcodeLen));
}

char* ExpandOutcode(char* s) noexcept {
  if (s == nullptr) return s;
  Work<kExpandedOutcodeSize - 1> w;
  w.assign(s, kExpandedOutcodeSize - 1);
  Trim(w.data());
  if (w.size() <= 1) {
    CopyText(s, kExpandedOutcodeSize, w.data());
    return s;
  }
  // Five characters is the expanded form already (EC01A); only shorter codes
  // are expanded, so the result always fits.
  if (w.size() < 5) {
    // A digit in second place means a one-letter area, padded so that the district starts at
    // position 2: "A1" becomes "A 1".
    if (IsDigit(w[1])) {
      w.truncate(3);  // the area letter and at most two more characters
      w.insert(1, ' ');
    }
    const std::size_t n = w.size();
    // Three characters, or a final letter, mean a one-digit district that needs its zero: "A 1"
    // becomes "A 01" and "EC1A" becomes "EC01A". "AB12" and the already expanded "AB01" meet
    // neither condition.
    if ((n == 3 || IsLetter(w[n - 1])) && IsDigit(w[2]) && n < 5) w.insert(2, '0');
    while (w.size() < 5) w.append(' ');
  }
  CopyText(s, kExpandedOutcodeSize, w.data());
  return s;
}

void GetSectorCode(char* sector, const char* outcode, const char* incode) noexcept {
  if (sector == nullptr) return;
  char code[kExpandedOutcodeSize];
  CopyText(code, std::string_view(outcode ? outcode : "", BoundedLength(outcode, kExpandedOutcodeSize - 1)));
  ExpandOutcode(code);
  const std::size_t n = CopyText(sector, kSectorCodeSize, code);
  if (incode != nullptr && incode[0] != '\0' && n + 1 < kSectorCodeSize) {
    sector[n] = incode[0];
    sector[n + 1] = '\0';
  }
}

int GetUnitInt(const char* incode) noexcept {
  // Testing positions 0 and 1 in turn avoids reading past an early terminator. A NUL at position 2
  // is no unit letter and gives -1 below.
  if (incode == nullptr || incode[0] == '\0' || incode[1] == '\0') return -1;
  const int first = UnitLetterIndex(incode[1]);
  const int second = UnitLetterIndex(incode[2]);
  if (first < 0 || second < 0) return -1;
  // "2BD" has indexes 1 and 2 and gives 22; GetUnitFromInt reverses this.
  return 20 * first + second;
}

bool GetUnitFromInt(char* incode, int uInt) noexcept {
  if (incode == nullptr || uInt < 0 || uInt >= kUnitsPerSector) return false;
  incode[1] = kUnitLetters[static_cast<std::size_t>(uInt / 20)];
  incode[2] = kUnitLetters[static_cast<std::size_t>(uInt % 20)];
  return true;
}

void mailcodeFromInt(char* m, int i) noexcept {
  if (m == nullptr) return;
  if (i < 0 || i > 255) {
    m[0] = ' ';
    m[1] = ' ';
    return;
  }
  // From 180 on the first character runs past '9' into the characters that follow it: 180 gives
  // ":A" and 255 gives "=U".
  m[0] = static_cast<char>('1' + i / 20);
  m[1] = kUnitLetters[static_cast<std::size_t>(i % 20)];
}

// ---- std::string conveniences ------------------------------------------------

namespace {
// An 8-character field holding the first 8 characters of text (NUL-padded).
std::array<char, kPostcodeLen + 1> FieldOf(std::string_view text) noexcept {
  // The ninth byte stays zero, so the copy is terminated even when all 8 characters are used.
  std::array<char, kPostcodeLen + 1> f{};
  std::memcpy(f.data(), text.data(), std::min(text.size(), kPostcodeLen));
  return f;
}
std::string UpToNul(const char* s, std::size_t max) { return std::string(s, BoundedLength(s, max)); }
}  // namespace

std::optional<PostcodeParts> CheckPostcode(std::string_view text) {
  auto in = FieldOf(text);
  char oc[kOutFieldSize] = {};
  char ic[kInCodeSize] = {};
  if (!CheckPostcode(in.data(), oc, ic)) return std::nullopt;
  return PostcodeParts{std::string(in.data(), kPostcodeLen), oc, ic};
}

std::string ExpandPostcode(std::string_view s) {
  auto in = FieldOf(s);
  expandedPostcode p;
  ExpandPostcode(in.data(), &p);
  // The struct holds nothing but char members, so its first 8 bytes are the expanded text without
  // gaps.
  return std::string(reinterpret_cast<const char*>(&p), kPostcodeLen);
}

std::string ContractPostcode(std::string_view source) {
  auto in = FieldOf(source);
  char dest[kPostcodeLen];
  ContractPostcode(dest, in.data());
  // dest has no terminator when all 8 characters are used, hence the bounded read.
  return UpToNul(dest, kPostcodeLen);
}

std::string ExpandOutcode(std::string_view outcode) {
  char s[kExpandedOutcodeSize] = {};
  CopyText(s, outcode);
  return ExpandOutcode(s);
}

std::string GetSectorCode(std::string_view outcode, std::string_view incode) {
  char out[kExpandedOutcodeSize] = {};
  CopyText(out, outcode);
  char in[2] = {};
  CopyText(in, incode);
  char sector[kSectorCodeSize] = {};
  GetSectorCode(sector, out, in);
  return sector;
}

int GetUnitInt(std::string_view incode) noexcept {
  if (incode.size() < 3) return -1;
  // Three characters without a terminator suffice, as the pointer overload looks no further than
  // position 2.
  const char in[3] = {incode[0], incode[1], incode[2]};
  return GetUnitInt(in);
}

std::string mailcodeFromInt(int i) {
  char m[2];
  mailcodeFromInt(m, i);
  return std::string(m, 2);
}

}  // namespace qen
