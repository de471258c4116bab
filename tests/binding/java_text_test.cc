// Text between modified UTF-8 and the engine's single-byte (Latin-1) text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "binding/java_text.h"

namespace qen {
namespace {

std::string Decode(std::string_view utf, std::size_t outSize = 64) {
  std::string in(utf);  // terminated
  std::string out(outSize, '#');
  const std::size_t n = FromModifiedUtf8(in.c_str(), out.data(), outSize);
  EXPECT_EQ(out[n], '\0');
  return out.substr(0, n);
}

std::string Encode(std::string_view text, std::size_t outSize = 64) {
  std::string out(outSize, '#');
  const std::size_t n = ToModifiedUtf8(text, out.data(), outSize);
  EXPECT_EQ(out[n], '\0');
  return out.substr(0, n);
}

TEST(JavaText, DecodesToOneBytePerCharacter) {
  const struct {
    std::string_view utf, text;
  } cases[] = {
      {"AB1 2CD", "AB1 2CD"},
      {"Caf\xC3\xA9", "Caf\xE9"},          // U+00E9
      {"\xC2\x80\xC3\xBF", "\x80\xFF"},    // the ends of the Latin-1 range
      {"\xE2\x82\xAC 5", "? 5"},           // U+20AC has no byte
      {"\xED\xA0\xBD\xED\xB8\x80", "??"},  // a surrogate pair: two characters
      {std::string_view("A\xC0\x80"
                        "B",
                        4),
       "A"},          // an encoded U+0000 ends the text
      {"\xC3", "?"},  // cut short at the end
      {"\xC3"
       "A",
       "?A"},
      {"\x80\x80Z", "?Z"},  // stray continuation bytes
      {"\xE2\x82", "?"},
      {"\xF0\x9F\x98\x80!", "?!"},  // not modified UTF-8: one unknown character
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.utf), c.text) << c.utf;
}

TEST(JavaText, DecodingStopsAtTheBuffer) {
  EXPECT_EQ(Decode("ABCDEF", 4), "ABC");
  EXPECT_EQ(Decode("\xC3\xA9\xC3\xA9\xC3\xA9", 3), "\xE9\xE9");
  EXPECT_EQ(FromModifiedUtf8("ABC", nullptr, 4), 0u);
  char one[1] = {'#'};
  EXPECT_EQ(FromModifiedUtf8("ABC", one, 1), 0u);
  EXPECT_EQ(one[0], '\0');
  char out[4];
  EXPECT_EQ(FromModifiedUtf8(nullptr, out, sizeof out), 0u);
}

TEST(JavaText, EncodesEveryByteAsWellFormedText) {
  EXPECT_EQ(Encode("Birmingham"), "Birmingham");
  EXPECT_EQ(Encode("Caf\xE9"), "Caf\xC3\xA9");
  EXPECT_EQ(Encode("\x80\xFF"), "\xC2\x80\xC3\xBF");
  EXPECT_EQ(Encode(std::string_view("A\0B", 3)), "A");
  // A character that does not fit whole is left out.
  EXPECT_EQ(Encode("AB\xE9", 4), "AB");
  EXPECT_EQ(Encode("AB\xE9", 5), "AB\xC3\xA9");
  for (int c = 1; c < 256; ++c) {
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(Decode(Encode(one)), one) << c;
  }
}

}  // namespace
}  // namespace qen
