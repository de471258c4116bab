// A small JSON reader for the fixture files of the search tests: objects,
// arrays, strings (with the usual escapes; \u escapes below 256 only),
// integers, true, false and null. Enough for expected_search.json.
#ifndef QEN_TESTS_SEARCH_JSON_VALUE_H_
#define QEN_TESTS_SEARCH_JSON_VALUE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qen::jsontest {

// One node of the parsed tree. kind says which of the other members holds the content; the rest
// keep their defaults. Arrays and objects own their children, so the tree stays usable after the
// text it was read from is gone.
struct Value {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::int64_t number = 0;
  std::string string;
  std::vector<Value> array;
  std::map<std::string, Value> object;

  // Hands out a pointer into this node's own map, so it lasts only as long as the node. On a node
  // that isn't an object the map is empty and the answer is null.
  const Value* find(const std::string& key) const {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
  }
  // A missing key and a value of another kind both give an empty string, so a caller can't tell
  // them from a stored "".
  std::string str(const std::string& key) const {
    const Value* v = find(key);
    return v && v->kind == Kind::kString ? v->string : std::string();
  }
  std::int64_t num(const std::string& key, std::int64_t otherwise = 0) const {
    const Value* v = find(key);
    return v && v->kind == Kind::kNumber ? v->number : otherwise;
  }
};

// Recursive descent over one cursor, i_: a successful step leaves it just past what it read, and a
// false return ends the whole parse. The reader only views the text, which must outlive it.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  std::optional<Value> parse() {
    Value v;
    if (!value(v)) return std::nullopt;
    space();
    // Anything but whitespace after the value fails the parse: "1 2" gives no value.
    if (i_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  bool literal(std::string_view word) {
    // substr clips at the end of the text, so a cut-off "tru" compares unequal instead of being
    // read past.
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  bool string(std::string& out) {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    ++i_;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c == '\\') {
        if (i_ >= s_.size()) return false;
        const char e = s_[i_++];
        switch (e) {
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          case 'r': c = '\r'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'u': {
            if (i_ + 4 > s_.size()) return false;
            const unsigned code =
                static_cast<unsigned>(std::stoul(std::string(s_.substr(i_, 4)), nullptr, 16));
            i_ += 4;
            if (code > 0xFF) return false;
            c = static_cast<char>(code);
            break;
          }
          // Covers the quote, backslash and slash, which stand for themselves.
          default: c = e; break;
        }
      }
      out.push_back(c);
    }
    if (i_ >= s_.size()) return false;
    ++i_;
    return true;
  }
  bool value(Value& v) {
    space();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{') {
      v.kind = Value::Kind::kObject;
      ++i_;
      space();
      // The empty object is settled before the loop because the loop demands a key; for the same
      // reason a comma before the closing brace fails.
      if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
      for (;;) {
        space();
        std::string key;
        if (!string(key)) return false;
        space();
        if (i_ >= s_.size() || s_[i_++] != ':') return false;
        if (!value(v.object[key])) return false;
        space();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        return i_ < s_.size() && s_[i_++] == '}';
      }
    }
    if (c == '[') {
      v.kind = Value::Kind::kArray;
      ++i_;
      space();
      if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
      for (;;) {
        v.array.emplace_back();
        if (!value(v.array.back())) return false;
        space();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        return i_ < s_.size() && s_[i_++] == ']';
      }
    }
    if (c == '"') {
      v.kind = Value::Kind::kString;
      return string(v.string);
    }
    if (c == 't' || c == 'f') {
      v.kind = Value::Kind::kBool;
      v.boolean = c == 't';
      return literal(c == 't' ? "true" : "false");
    }
    // kind is already kNull by default.
    if (c == 'n') return literal("null");
    if (c == '-' || (c >= '0' && c <= '9')) {
      v.kind = Value::Kind::kNumber;
      const bool negative = c == '-';
      if (negative) ++i_;
      // A lone minus sign is refused. Digits end at a point, so "1.5" reads as 1 and the ".5" left
      // over makes the caller fail.
      if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') return false;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') v.number = v.number * 10 + (s_[i_++] - '0');
      if (negative) v.number = -v.number;
      return true;
    }
    return false;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace qen::jsontest

#endif  // QEN_TESTS_SEARCH_JSON_VALUE_H_
