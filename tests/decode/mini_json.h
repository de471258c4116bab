// A small JSON reader for the tests: parses a whole document into a tree of
// values. Strings keep their bytes; \uXXXX escapes below 256 become one byte
// (the records are single-byte text), others UTF-8. Malformed input throws
// std::runtime_error.
#ifndef QEN_TESTS_DECODE_MINI_JSON_H_
#define QEN_TESTS_DECODE_MINI_JSON_H_

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qen::testjson {

// Reads a JSON text by recursive descent into a tree of nodes that own their strings and children.
// Parse runs a Parser over the text; parseDocument reads one value and refuses anything but
// whitespace after it. parseValue picks the form from the first character and calls itself for
// members and elements, so nesting depth is call depth. The steps share one cursor, which only
// moves forward. A node's kind says which of its fields carries the value; the others keep their
// defaults.
struct Value {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<Value> array;
  std::vector<std::pair<std::string, Value>> object;  // in document order

  bool isNull() const { return kind == Kind::kNull; }
  bool isString() const { return kind == Kind::kString; }
  bool isArray() const { return kind == Kind::kArray; }
  bool isObject() const { return kind == Kind::kObject; }
  bool isNumber() const { return kind == Kind::kNumber; }

  // Member `key` of an object, or nullptr.
  const Value* find(std::string_view key) const {
    // Linear search in document order, so the first of two equal keys wins. A value that is not an
    // object has no members and gives nullptr.
    for (const auto& [k, v] : object)
      if (k == key) return &v;
    return nullptr;
  }
  const Value& operator[](std::string_view key) const {
    const Value* v = find(key);
    if (v == nullptr) throw std::runtime_error("missing key " + std::string(key));
    return *v;
  }
  std::int64_t asInt() const {
    if (kind != Kind::kNumber) throw std::runtime_error("not a number");
    // The cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<std::int64_t>(number);
  }
  const std::string& asString() const {
    if (kind != Kind::kString) throw std::runtime_error("not a string");
    return string;
  }
};

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Value parseDocument() {
    Value v = parseValue();
    skipSpace();
    if (i_ != s_.size()) fail("trailing characters");
    return v;
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    throw std::runtime_error(std::string("json: ") + what + " at " + std::to_string(i_));
  }
  void skipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  // Leaves the cursor on the character it returns, so a caller can choose a branch before
  // consuming it.
  char peek() {
    skipSpace();
    if (i_ >= s_.size()) fail("unexpected end");
    return s_[i_];
  }
  void expect(char c) {
    if (peek() != c) fail("unexpected character");
    ++i_;
  }
  // Moves the cursor only on a match, so the next word can be tried at the same place. Near the
  // end substr yields a shorter piece, which simply compares unequal.
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  Value parseValue() {
    Value v;
    const char c = peek();
    if (c == '{') {
      v.kind = Value::Kind::kObject;
      ++i_;
      // The empty object is taken here because the loop below demands a key each time round; that
      // is also why a comma before the closing brace fails.
      if (peek() == '}') {
        ++i_;
        return v;
      }
      for (;;) {
        std::string key = parseString();
        expect(':');
        v.object.emplace_back(std::move(key), parseValue());
        if (peek() == ',') {
          ++i_;
          continue;
        }
        expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.kind = Value::Kind::kArray;
      ++i_;
      if (peek() == ']') {
        ++i_;
        return v;
      }
      for (;;) {
        v.array.push_back(parseValue());
        if (peek() == ',') {
          ++i_;
          continue;
        }
        expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = Value::Kind::kString;
      v.string = parseString();
      return v;
    }
    if (literal("true")) {
      v.kind = Value::Kind::kBool;
      v.boolean = true;
      return v;
    }
    if (literal("false")) {
      v.kind = Value::Kind::kBool;
      return v;
    }
    // A default Value is already null, so nothing needs setting.
    if (literal("null")) return v;
    return parseNumber();
  }

  Value parseNumber() {
    const std::size_t start = i_;
    if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+')) ++i_;
    while (i_ < s_.size() && std::string_view("0123456789.eE+-").find(s_[i_]) != std::string_view::npos) ++i_;
    // Nothing was consumed, so the character starts no known kind of value.
    if (i_ == start) fail("bad value");
    Value v;
    v.kind = Value::Kind::kNumber;
    v.number = std::stod(std::string(s_.substr(start, i_ - start)));
    return v;
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::string parseString() {
    expect('"');
    std::string out;
    // Reads bytes directly rather than through peek, which would swallow spaces inside the string.
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) fail("bad escape");
      c = s_[i_++];
      switch (c) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // Checked once here so that the four reads below need no bounds test.
          if (i_ + 4 > s_.size()) fail("bad \\u escape");
          unsigned cp = 0;
          for (int k = 0; k < 4; ++k) {
            const int h = hexValue(s_[i_++]);
            if (h < 0) fail("bad \\u escape");
            // For 00E9 cp runs 0, 0, 14, then 14 * 16 + 9 = 233.
            cp = cp * 16 + static_cast<unsigned>(h);
          }
          if (cp < 0x100) {
            out += static_cast<char>(cp);
          } else if (cp < 0x800) {
            // Two bytes: 0x142 becomes C5 82.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
          } else {
            // Three bytes: 0x20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
          }
          break;
        }
        default: fail("bad escape");
      }
    }
    // The loop also stops at the end of the text; an unclosed string fails here.
    expect('"');
    return out;
  }

  // A view, not a copy: the text must outlive the parser.
  std::string_view s_;
  std::size_t i_ = 0;
};

inline Value Parse(std::string_view text) { return Parser(text).parseDocument(); }

}  // namespace qen::testjson

#endif  // QEN_TESTS_DECODE_MINI_JSON_H_
