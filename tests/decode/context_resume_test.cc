// Resuming the decoding of a context: a state captured before value i and
// given to a fresh context makes it decode the values from i on as decoding
// from the start does, and the values before i when they are asked for.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "decode/contexts.h"

namespace qen {
namespace {

// Context `id` set from `text` (which must outlive it), its values to be
// decoded as they are asked for, or (`all`) decoded at once.
PcContext Set(ContextId id, std::string_view text, uint16_t items, bool all = false) {
  PcContext c;
  initContext(c, id);
  ItemCursor cur = ItemCursor::Over(text);
  if (all) {
    setPcContext(c, items, cur);
  } else {
    setPcContextLazy(c, items, cur);
  }
  return c;
}

// The context's values, as a full decoding of `text` gives them.
std::vector<std::string> Decoded(ContextId id, std::string_view text, uint16_t items) {
  const PcContext c = Set(id, text, items, true);
  std::vector<std::string> out;
  for (size_t i = 0; i < c.items; ++i) out.emplace_back(ContextValue(c, i));
  return out;
}

struct Case {
  ContextId id;
  std::string_view text;
  uint16_t items;  // without a count of its own
};

// Similar codes (prefix items and plain ones), empty items repeating the
// value, runs of empty items, an escape space, street type numbers, items
// broken by a line feed.
constexpr Case kCases[] = {
    {kSOALowerContext, "E01000001~8$2~8$3~E02000004~~8$7<9$1~7$12~", 8},
    {kSOAMiddleContext, "E02000001>E02000009*03W01000001~7$55~", 7},
    {kStreetContext, "5~1HIGH~2~ 1ST AVENUE~3$LOW~21~", 0},
    {kOrgContext, "ACME~~B\nETA~~4|MEGA~", 5},
};

TEST(ContextResume, FromAnyValueTheValuesAreThoseOfAFullDecoding) {
  for (const Case& k : kCases) {
    const std::vector<std::string> want = Decoded(k.id, k.text, k.items);
    ASSERT_GT(want.size(), 2u) << k.text;
    for (size_t i = 1; i < want.size(); ++i) {
      PcContext from = Set(k.id, k.text, k.items);
      ContextResumeState st;
      ASSERT_TRUE(captureContextState(from, i, st)) << k.text << " " << i;
      // The context captured from goes on as it would have.
      EXPECT_EQ(ContextValue(from, i), want[i]) << k.text << " " << i;

      PcContext to = Set(k.id, k.text, k.items);
      ASSERT_TRUE(resumeContext(to, i, st)) << k.text << " " << i;
      for (size_t v = i; v < want.size(); ++v) EXPECT_EQ(ContextValue(to, v), want[v]) << k.text << " " << v;
      // A value before the point: decoded from the start again.
      EXPECT_EQ(ContextValue(to, i - 1), want[i - 1]) << k.text << " " << i;
      for (size_t v = 0; v < want.size(); ++v) EXPECT_EQ(ContextValue(to, v), want[v]) << k.text << " " << v;
    }
  }
}

TEST(ContextResume, StatesThatDoNotFitAreRefused) {
  const std::string text = "E01000001~8$2~8$3~E02000004~";
  const auto fresh = [&](PcContext& c) { c = Set(kSOALowerContext, text, 4); };
  PcContext c;
  fresh(c);
  ContextResumeState st;
  ASSERT_TRUE(captureContextState(c, 2, st));
  EXPECT_FALSE(captureContextState(c, 1, st));  // it stands past value 0
  ContextResumeState good = st;

  struct Refused {
    const char* why;
    size_t i;
    ContextResumeState st;
  };
  ContextResumeState far = good, wide = good;
  far.at = static_cast<uint32_t>(text.size() + 1);
  wide.stored.assign(10, 'X');  // wider than the field's 9 characters
  const Refused refused[] = {{"value 0", 0, good},
                             {"no such value", 4, good},
                             {"beyond the text", 2, far},
                             {"too wide", 2, wide}};
  for (const Refused& r : refused) {
    fresh(c);
    EXPECT_FALSE(resumeContext(c, r.i, r.st)) << r.why;
    EXPECT_EQ(ContextValue(c, 3), "E02000004") << r.why;  // nothing changed
  }
  // Decoding that stands at or past the point already, a context holding
  // every value, a context not set: refused.
  fresh(c);
  ContextValue(c, 2);
  EXPECT_FALSE(resumeContext(c, 2, good));
  const PcContext all = Set(kSOALowerContext, text, 4, true);
  EXPECT_FALSE(resumeContext(all, 2, good));
  EXPECT_FALSE(captureContextState(all, 2, st));
  PcContext unset;
  initContext(unset, kSOALowerContext);
  EXPECT_FALSE(resumeContext(unset, 2, good));
  EXPECT_FALSE(captureContextState(unset, 2, st));
  // The good state still works.
  fresh(c);
  ASSERT_TRUE(resumeContext(c, 2, good));
  EXPECT_EQ(ContextValue(c, 2), "E01000003");
}

}  // namespace
}  // namespace qen
