// Arbitrary bytes through every text helper, in buffers of exactly the
// documented room (heap allocations, so a sanitizer build flags any access
// past them).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "text/csv.h"
#include "text/postcode.h"
#include "text/strutil.h"

namespace qen {
namespace {

// The splitter the tests work on.
csvSplitter csvLine;

// Bytes drawn mostly from postcode-like characters, with NULs, spaces,
// punctuation and high bytes mixed in.
std::string RandomText(std::mt19937& rng, std::size_t maxLen) {
  // sizeof counts the literal's terminator, which puts NUL among the characters drawn.
  static constexpr char kPool[] = "AB12 09ZCIKMOVaz-,'/.\"~\r\n\t\x80\xff";
  std::uniform_int_distribution<std::size_t> len(0, maxLen);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kPool - 1);  // includes the NUL
  std::string s(len(rng), ' ');
  for (char& c : s) c = kPool[pick(rng)];
  return s;
}

// An exactly sized, unterminated heap copy of text.
std::unique_ptr<char[]> Exact(const std::string& text, std::size_t room) {
  // Text longer than room is cut, and shorter text is followed by Q up to the end: "AB" in a room
  // of 5 gives ABQQQ. No terminator is added, so a function that looks for one may run past the
  // buffer.
  auto p = std::make_unique<char[]>(room);
  std::memset(p.get(), 'Q', room);
  std::memcpy(p.get(), text.data(), std::min(room, text.size()));
  return p;
}

TEST(HostileInput, PostcodeFunctionsStayInTheirRoom) {
  // A fixed seed gives the same sequence in each run, so a failing round can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 20000; ++round) {
    const std::string t = RandomText(rng, 12);
    {
      auto in = Exact(t, kPostcodeLen);
      auto oc = std::make_unique<char[]>(kOutFieldSize);
      auto ic = std::make_unique<char[]>(kInCodeSize);
      if (CheckPostcode(in.get(), oc.get(), ic.get()) == 1) {
        // A valid text is normalised and stays valid.
        char again[kPostcodeLen];
        std::memcpy(again, in.get(), kPostcodeLen);
        // Checking a normalised postcode again must accept it and change none of its bytes. The
        // two null pointers show that the output buffers are optional.
        ASSERT_EQ(CheckPostcode(again, nullptr, nullptr), 1);
        ASSERT_EQ(std::memcmp(again, in.get(), kPostcodeLen), 0);
        ASSERT_LT(std::strlen(oc.get()), kOutFieldSize);
      }
    }
    {
      // Each block starts from a new copy of t, because the functions may write into their input.
      auto in = Exact(t, kPostcodeLen);
      const int st = isPartialPostcode(in.get());
      ASSERT_GE(st, -1);
      ASSERT_LE(st, 3);
      auto pc = std::make_unique<char[]>(kRangeBufSize);
      // Building a full postcode must report the same status, from -1 to 3, as the partial check
      // of the same text.
      ASSERT_EQ(makeValidPostcode(pc.get(), in.get(), 'Z'), st);
    }
    {
      auto p1 = Exact(t, kRangeBufSize);
      auto p2 = Exact(RandomText(rng, 12), kRangeBufSize);
      const int r = GetPostcodeRange(p1.get(), p2.get());
      ASSERT_GE(r, 0);
      ASSERT_LE(r, 3);
    }
    {
      auto s = Exact(t, kPostcodeLen);
      expandedPostcode p;
      ExpandPostcode(s.get(), &p);
      // The closing byte of the expanded form must be zero even when the input was no postcode.
      ASSERT_EQ(p.null, '\0');
      auto dest = std::make_unique<char[]>(kPostcodeLen);
      // The separate destination comes first, since the second call contracts the text in place
      // and overwrites its source.
      ContractPostcode(dest.get(), s.get());
      ContractPostcode(s.get(), s.get());
    }
    {
      auto s = Exact(t, kExpandedOutcodeSize);
      ExpandOutcode(s.get());
      ASSERT_LT(std::strlen(s.get()), kExpandedOutcodeSize);
      auto out = Exact(t, kExpandedOutcodeSize);
      auto in = Exact(RandomText(rng, 3), 4);
      // The terminator leaves at most three characters of inward code, with Q filling up a shorter
      // text.
      in[3] = '\0';
      auto sector = std::make_unique<char[]>(kSectorCodeSize);
      GetSectorCode(sector.get(), out.get(), in.get());
      ASSERT_LT(std::strlen(sector.get()), kSectorCodeSize);
    }
    {
      auto in = Exact(t, 3);
      // Three bytes are the whole room, without a terminator. The result is -1 or a number below
      // kUnitsPerSector.
      const int u = GetUnitInt(in.get());
      ASSERT_GE(u, -1);
      ASSERT_LT(u, kUnitsPerSector);
    }
  }
}

TEST(HostileInput, StringHelpersStayInTheirRoom) {
  std::mt19937 rng(777);
  for (int round = 0; round < 5000; ++round) {
    const std::string t = RandomText(rng, 300);
    const std::size_t size = std::min<std::size_t>(t.size(), 300);
    // An empty text is left out here, so these two helpers are tried with sizes of 1 to 300.
    if (size > 0) {
      auto f = Exact(t, size);  // an unterminated field of exactly size bytes
      Capitalise(f.get(), size);
      auto g = Exact(t, size);
      Pad(g.get(), size);
    }
    // The helpers below take no size and rely on a terminator, so the text ends at its first NUL.
    // Without one, find gives npos and the whole text is kept.
    std::string z = t.substr(0, t.find('\0'));
    auto w = std::make_unique<char[]>(z.size() + 1);
    std::memcpy(w.get(), z.c_str(), z.size() + 1);
    // Each helper works on what the one before it left, in a buffer with no spare byte, so none of
    // them may lengthen the text.
    CleanupAll(w.get());
    RemovePunctuation(w.get());
    RemoveSpaces(w.get());
    Trim(w.get());

    auto num = std::make_unique<char[]>(8);
    auto rest = std::make_unique<char[]>(8);
    houseNumberType type;
    GetLeadingNumber(num.get(), 8, rest.get(), 8, z.c_str(), &type);
    // Fails if a long run of digits fills all eight bytes and leaves no room for the terminator.
    ASSERT_LT(std::strlen(num.get()), 8u);
    (void)GetLeadingNumber(std::string_view(t));
  }
}

TEST(HostileInput, LineSplitterOnArbitraryLines) {
  std::mt19937 rng(99);
  for (int round = 0; round < 5000; ++round) {
    const std::string t = RandomText(rng, 200);
    // The view keeps NULs inside the text, which a plain C string would end at.
    csvSplitLine(csvLine, std::string_view(t), ',', '"');
    ASSERT_LE(csvLine.m_Fields, csvLine.allocatedFields);
    // Capacity comes in steps of 32, and 0 passes as well, for a line that needed no fields.
    ASSERT_EQ(csvLine.allocatedFields % 32, 0u);
    // A line has at most 200 bytes, so a longer field would mean text from outside it.
    for (std::uint32_t i = 0; i < csvLine.m_Fields; ++i) ASSERT_LE(std::strlen(csvField(csvLine, i)), 200u);
  }
  csvClear(csvLine);
}

}  // namespace
}  // namespace qen
