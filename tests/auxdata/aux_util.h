// Helpers of the auxiliary-data tests: temporary folders, hand-made files
// (bytes laid out directly from the file layouts), the conformance fixture.
#ifndef QEN_TESTS_AUXDATA_AUX_UTIL_H_
#define QEN_TESTS_AUXDATA_AUX_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qen::auxtest {

namespace fs = std::filesystem;

// Owns a new folder of its own and deletes it with its contents at the end of its life. It cannot
// be copied, since two owners would remove the same folder.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable string, which then holds
    // the real path.
    std::string tmpl = (fs::temp_directory_path() / "qen-aux-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(std::string_view name) const { return (path_ / std::string(name)).string(); }
  // Ends with a separator, so a file name can be appended directly.
  std::string folder() const { return path_.string() + "/"; }

 private:
  fs::path path_;
};

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts the lowest byte first whatever the byte order of the machine: 0x0102 gives 02 01 00 00.
inline std::string Le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

inline std::string Le16(std::uint16_t v) {
  // The braces make a string of two characters; 0x1234 gives 34 12.
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// The conformance fixture folder.
inline std::string FixtureDir() { return (fs::path(QEN_SHARED_DIR) / "conformance" / "seed1").string(); }

// A small reader of the fixture's JSON: objects, arrays, strings (with the
// usual escapes, \\u limited to one byte), numbers, true, false, null.
struct Json {
  // Tells which of the members below holds the value; the others keep their defaults.
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  double number = 0;
  bool boolean = false;
  std::string text;
  std::vector<Json> items;                            // array elements
  std::vector<std::pair<std::string, Json>> members;  // object members, in order

  // Returns the first member of that name, or null, also for a value that is not an object. The
  // pointer is into this object and lasts only as long as its members are unchanged.
  const Json* find(std::string_view key) const {
    for (const auto& [k, v] : members)
      if (k == key) return &v;
    return nullptr;
  }
  // A scalar member as text ("" when absent; numbers without fraction).
  std::string str(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) return {};
    // The fraction is cut off, so 3.7 gives "3". A member that is neither a number nor a string
    // gives "", like an absent one.
    if (v->kind == kNumber) return std::to_string(static_cast<long long>(v->number));
    return v->text;
  }
};

// Reads by recursive descent with one position that only moves forward. It keeps a view of the
// text and no copy, so the text must outlive the reader.
class JsonReader {
 public:
  explicit JsonReader(std::string_view t) : t_(t) {}
  Json Parse() {
    Json v = Value();
    Space();
    if (p_ != t_.size()) throw std::runtime_error("trailing text in JSON");
    return v;
  }

 private:
  void Space() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\n' || t_[p_] == '\r' || t_[p_] == '\t')) ++p_;
  }
  // Skips blanks and returns the next character without consuming it; at the end of the text it
  // throws, so callers need no check of their own.
  char Peek() {
    Space();
    if (p_ >= t_.size()) throw std::runtime_error("JSON ends early");
    return t_[p_];
  }
  void Expect(char c) {
    if (Peek() != c) throw std::runtime_error(std::string("JSON: expected ") + c);
    ++p_;
  }
  std::string String() {
    Expect('"');
    std::string out;
    // Characters are read directly and not through Peek, because blanks inside a string belong to
    // it. If the text ends first, the Expect after the loop throws.
    while (p_ < t_.size() && t_[p_] != '"') {
      char c = t_[p_++];
      if (c == '\\' && p_ < t_.size()) {
        c = t_[p_++];
        switch (c) {
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          case 'r': c = '\r'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'u':
            c = static_cast<char>(std::stoi(std::string(t_.substr(p_, 4)), nullptr, 16));
            p_ += 4;
            break;
          default: break;  // '"', '\\', '/'
        }
      }
      out += c;
    }
    Expect('"');
    return out;
  }
  Json Value() {
    Json v;
    const char c = Peek();
    if (c == '{') {
      v.kind = Json::kObject;
      ++p_;
      // The empty object is handled before the loop, which demands a key at once. The comma
      // expression steps over the brace and then returns v.
      if (Peek() == '}') return ++p_, v;
      while (true) {
        std::string key = String();
        Expect(':');
        v.members.emplace_back(std::move(key), Value());
        if (Peek() == ',') {
          ++p_;
          continue;
        }
        Expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.kind = Json::kArray;
      ++p_;
      if (Peek() == ']') return ++p_, v;
      while (true) {
        v.items.push_back(Value());
        if (Peek() == ',') {
          ++p_;
          continue;
        }
        Expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = Json::kString;
      v.text = String();
      return v;
    }
    // The words are tried before numbers, since whatever is left goes to stod, which throws on
    // text that is no number.
    for (std::string_view word : {"true", "false", "null"}) {
      if (t_.substr(p_, word.size()) == word) {
        p_ += word.size();
        v.kind = word == "null" ? Json::kNull : Json::kBool;
        v.boolean = word == "true";
        return v;
      }
    }
    std::size_t used = 0;
    v.kind = Json::kNumber;
    // Only up to 40 characters are copied for stod, which stops at the end of the number; used
    // then says how far to move on.
    v.number = std::stod(std::string(t_.substr(p_, 40)), &used);
    p_ += used;
    return v;
  }
  std::string_view t_;
  std::size_t p_ = 0;
};

// The groups of expected.json.
inline std::vector<Json> FixtureGroups(const std::string& dir) {
  // The text is a named variable because the reader only views it; the parsed values hold their
  // own strings.
  const std::string text = ReadFile(dir + "/expected.json");
  Json root = JsonReader(text).Parse();
  const Json* groups = root.find("groups");
  return groups ? groups->items : std::vector<Json>{};
}

// One operation of expected.json: its key ("pc" or "udprn"), result and
// string fields ("fields" flat, "loc" and "addr" prefixed "loc." / "addr.").
struct FixtureOp {
  std::string key;
  int ret = 0;
  std::map<std::string, std::string> fields;
};

// The operations of kind `op` ("grid1m", "udprn", ...), in file order.
inline std::vector<FixtureOp> FixtureOps(const std::string& dir, const std::string& op) {
  std::vector<FixtureOp> out;
  for (const Json& g : FixtureGroups(dir)) {
    const Json* ops = g.find("ops");
    if (ops == nullptr) continue;
    for (const Json& o : ops->items) {
      if (o.str("op") != op) continue;
      FixtureOp f;
      // The postcode is the key where there is one, even if the operation has a udprn too.
      f.key = o.find("pc") ? o.str("pc") : o.str("udprn");
      // An operation of this kind must have "ret": stoi throws on the empty text of an absent one.
      f.ret = std::stoi(o.str("ret"));
      for (const char* obj : {"fields", "loc", "addr"}) {
        const Json* m = o.find(obj);
        if (m == nullptr) continue;
        const std::string prefix = std::string(obj) == "fields" ? "" : std::string(obj) + ".";
        // Only string members carry their value over; a number is stored as "". A member k of
        // "loc" gets the key "loc." + k, so equal names in "loc" and "addr" do not collide.
        for (const auto& [k, v] : m->members) f.fields[prefix + k] = v.text;
      }
      out.push_back(std::move(f));
    }
  }
  return out;
}

}  // namespace qen::auxtest

#endif  // QEN_TESTS_AUXDATA_AUX_UTIL_H_
