/*
 * Reduces a word to a short phonetic key and can widen that key into a set of alternatives. The
 * word is copied into a padded upper-case buffer, its opening letters are rewritten, and one pass
 * from left to right then writes the key, judging letters by their neighbours in the buffer.
 * Loading must come first, because the later steps read the padding without bounds checks. The
 * optional widening changes the ending of a finished key, since letters still to be typed can
 * alter the code of the last ones.
 */
#include "search/metaphone.h"

#include <cstring>

namespace qen {
namespace {

// Letter classes, indexed by letter - '@' (entry 0 is the filler).
enum : uint8_t {
  kVowel = 1,       // A E I O U
  kSelf = 2,        // codes as itself: F J L M N R
  kSilencesH = 4,   // C G P S T
  kFrontVowel = 8,  // E I Y: softens C and G
  kBlocksGH = 16,   // B D H
};
// Entries are sums of the classes above: E is 9, a vowel (1) that also softens C and G (8).
constexpr uint8_t kCodes[27] = {0, 1, 16, 4, 16, 9, 2, 4, 16, 9, 2, 0, 2, 2,
                                2, 1, 4,  0, 2,  4, 4, 1, 0,  0, 0, 8, 0};

constexpr int kMaxLetters = 26;
// Four are needed because the GH rule reads b[i - 4], which for the first letter is b[0].
constexpr int kLead = 4;  // filler before the first letter
constexpr char kFiller = '@';

uint8_t ClassOf(char c) { return (c >= 'A' && c <= 'Z') ? kCodes[c - '@'] : 0; }
bool Is(char c, uint8_t cls) { return (ClassOf(c) & cls) != 0; }

// The working word: filler, the letters, then filler and zeros, so that every
// look-behind and look-ahead of the rules reads a defined non-letter.
struct Word {
  char b[kLead + kMaxLetters + 4] = {};
  int first = kLead;  // position of the first letter after the initial rules
  int end = kLead;    // one past the last letter
};

// Drops everything but A to Z in either case, so "O'Neil" loads as ONEIL, and ignores letters
// after the 26th. False means that no letter was found.
bool LoadWord(const char* source, Word& w) {
  std::memset(w.b, kFiller, kLead);
  int n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(source); *p && n < kMaxLetters; ++p) {
    const unsigned char c = *p;
    if (c >= 'a' && c <= 'z') {
      w.b[kLead + n++] = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      w.b[kLead + n++] = static_cast<char>(c);
    }
  }
  w.end = kLead + n;
  w.b[w.end] = kFiller;
  w.b[w.end + 1] = kFiller;
  return n > 0;
}

// A silent opening letter becomes filler and first moves past it, so WRAY is coded as if it began
// with R. In a one-letter word b is filler, so only the X rule can apply.
void InitialGroups(Word& w) {
  char* s = w.b + kLead;
  const char a = s[0], b = s[1];
  if ((a == 'K' || a == 'G' || a == 'P') && b == 'N') {
    s[0] = kFiller;
    w.first = kLead + 1;
  } else if (a == 'A' && b == 'E') {
    s[0] = kFiller;
    w.first = kLead + 1;
  } else if (a == 'W' && b == 'R') {
    s[0] = kFiller;
    w.first = kLead + 1;
  } else if (a == 'W' && b == 'H') {
    s[0] = kFiller;
    // The W takes the place of the H, so WHITE becomes @WITE and its key is WT.
    s[1] = 'W';
    w.first = kLead + 1;
  } else if (a == 'X') {
    s[0] = 'S';
  }
}

// The key character of letter i, or 0 for none. xAsK is set when an X coded
// as K so that the next letter is written as S.
char CodeLetter(const Word& w, int i, bool& xAsK) {
  const char* b = w.b;
  const char c = b[i], prev = b[i - 1], next = b[i + 1], next2 = b[i + 2];
  const bool first = i == w.first;
  switch (c) {
    case 'A':
    case 'E':
    case 'I':
    case 'O':
    case 'U': return 0;
    case 'B': return 'B';
    case 'C':
      if (prev == 'S' && Is(next, kFrontVowel)) return 0;
      if (Is(next, kFrontVowel)) return 'S';
      // CHURCH gives XRX, while CHRIS (no vowel after CH) gives KRS and SCHOOL (S before it) gives
      // SKL.
      if (next == 'H') return ((first && !Is(next2, kVowel)) || prev == 'S') ? 'K' : 'X';
      return 'K';
    case 'D': return (next == 'G' && Is(next2, kFrontVowel)) ? 'J' : 'T';
    case 'G':
      if (next == 'H' && !Is(next2, kVowel)) {
        // BOUGH has B three places before the G, so its GH is silent and the key is B; ROUGH has R
        // there and gives RF.
        if (Is(b[i - 3], kBlocksGH) || b[i - 4] == 'H') return 0;
        return 'F';
      }
      if (next == 'N' && next2 == 'E' && b[i + 3] == 'D') return 0;
      if (prev == 'D' && Is(next, kFrontVowel)) return 0;
      if (Is(next, kFrontVowel)) return next2 == 'G' ? 'K' : 'J';
      return 'K';
    case 'H':
      if (Is(prev, kSilencesH)) return 0;
      if (Is(prev, kVowel) && !Is(next, kVowel)) return 0;
      return 'H';
    case 'K': return prev == 'C' ? 0 : 'K';
    case 'P': return next == 'H' ? 'F' : 'P';
    case 'Q': return 'K';
    case 'S':
      if (next == 'H' || (next == 'I' && (next2 == 'A' || next2 == 'O'))) return 'X';
      return 'S';
    case 'T':
      if (next == 'I' && (next2 == 'A' || next2 == 'O')) return 'X';
      if (next == 'H') return '0';
      // The CH that follows supplies the sound, so MATCH gives MX.
      if (next == 'C' && next2 == 'H') return 0;
      return 'T';
    case 'V': return 'F';
    case 'W':
    case 'Y': return (first || Is(next, kVowel)) ? c : 0;
    case 'X':
      if (first) return 'S';
      xAsK = true;
      return 'K';
    case 'Z': return 'S';
    default: return 0;
  }
}

int BuildKey(Word& w, char* key, int maxmetaph) {
  int n = 0;
  bool pendingS = false;
  for (int i = w.first; i < w.end && n < maxmetaph; ++i) {
    const char c = w.b[i];
    // The S takes the turn of the letter after the X, which gets no code of its own: OXFORD gives
    // OKSRT, without the F.
    if (pendingS) {
      pendingS = false;
      key[n++] = 'S';
      continue;
    }
    // Doubled letters are coded once. C is exempt because two Cs can sound different: ACCENT gives
    // AKSNT.
    if (w.b[i - 1] == c && c != 'C') continue;
    if (Is(c, kSelf) || (i == w.first && Is(c, kVowel))) {
      key[n++] = c;
      continue;
    }
    bool xAsK = false;
    if (const char k = CodeLetter(w, i, xAsK)) key[n++] = k;
    // The S of an X is written only when the key has room and a letter follows.
    pendingS = xAsK && n < maxmetaph && i + 1 < w.end;
  }
  key[n] = '\0';
  return n;
}

}  // namespace

int Metaphone(const char* source, char* dest, int16_t maxmetaph, bool adjustForIncompleteLookups) {
  if (!source || !dest || maxmetaph < 1) return -1;
  // The cap keeps the key within the local buffer of 27 bytes.
  const int max = maxmetaph > kMaxLetters ? kMaxLetters : maxmetaph;
  Word w;
  if (!LoadWord(source, w)) return -1;
  InitialGroups(w);
  char key[kMaxLetters + 1];
  BuildKey(w, key, max);
  std::memcpy(dest, key, std::strlen(key) + 1);
  // The uncapped length is passed on because it sets the spacing of the slots in dest.
  if (adjustForIncompleteLookups) adjustMetaphone(source, dest, maxmetaph);
  return 0;
}

void adjustMetaphone(const char* word, char* dest, int16_t maxmetaph) {
  const size_t slot = static_cast<size_t>(maxmetaph) + 1;
  // The key is saved first, because slot 0 lies in the area cleared next.
  char key[kMaxLetters + 2] = {};
  std::strncpy(key, dest, sizeof key - 1);
  std::memset(dest, 0, slot * kKeySetSlots);
  std::memcpy(dest, key, std::strlen(key) + 1);
  const size_t s = std::strlen(key);
  auto put = [&](int index, const char* text) {
    std::memcpy(dest + slot * index, text, std::strlen(text) + 1);
  };
  if (s == 0) return;
  if (s == 1) {
    // After GE or GI a further G turns the J into K: GI gives J, but the key of GIGGS begins with
    // K.
    if (key[0] == 'J' && word[0] == 'G') put(1, "K");
    else if (key[0] == 'S') put(1, "X");
    else if (key[0] == 'A' && word[0] == 'A' && word[1] == 'E') put(1, "E");
    return;
  }
  auto withLast = [&](int index, const char* tail) {
    char v[kMaxLetters + 2];
    const size_t keep = s - std::strlen(tail);
    std::memcpy(v, key, keep);
    std::strcpy(v + keep, tail);
    put(index, v);
  };
  // Fills slots from 0 upward, so the original key may move to a later slot. MAT (MT) becomes M0,
  // MJ, MT and MX, which covers MATH, MADGE and MATCH.
  auto replaceLast = [&](std::initializer_list<const char*> tails) {
    int i = 0;
    for (const char* t : tails) {
      char v[kMaxLetters + 2];
      std::memcpy(v, key, s - 1);
      std::strcpy(v + s - 1, t);
      put(i++, v);
    }
  };
  switch (key[s - 1]) {
    case 'T': replaceLast({"0", "J", "T", "X"}); break;
    case 'S': replaceLast({"S", "X"}); break;
    case 'J': replaceLast({"J", "K"}); break;
    case 'P': replaceLast({"F", "P"}); break;
    case 'F': replaceLast({"F", "J", "K", "X"}); break;
    case 'K':
      if (s == 2) {
        replaceLast({"J", "K", "S", "X", "Y"});
      } else {
        replaceLast({"J", "K", "S", "X"});
        if (key[s - 2] == 'T') {
          // Slots 0 to 3 are taken by now. KITC (KTK) adds KXS and KXT, which replace two
          // characters and so keep the key's length.
          withLast(4, "XS");
          withLast(5, "XT");
        }
      }
      break;
    default: break;
  }
}

std::string MetaphoneKey(std::string_view word) {
  std::string text(word);
  char key[kSearchKeyLength + 1];
  if (Metaphone(text.c_str(), key, kSearchKeyLength, false) != 0) return {};
  return key;
}

// Unused slots come back as empty strings, since the widening clears the whole set before filling
// it; a word without letters gives eight of them.
std::array<std::string, kKeySetSlots> MetaphoneKeys(std::string_view word) {
  std::string text(word);
  MetaphoneKeySet set{};
  std::array<std::string, kKeySetSlots> out;
  if (Metaphone(text.c_str(), set.data(), kSearchKeyLength, true) != 0) return out;
  for (int i = 0; i < kKeySetSlots; ++i) out[i] = set.data() + i * (kSearchKeyLength + 1);
  return out;
}

}  // namespace qen
