// Line splitter: one separated text line into fields.
#include "text/csv.h"

#include <new>

namespace qen {

namespace {

constexpr std::uint32_t kFieldStep = 32;

// Reads a line that ends at its size or at a NUL.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) noexcept : text_(text) {}
  char peek() const noexcept { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  char peekNext() const noexcept { return pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0'; }
  void advance() noexcept {
    if (pos_ < text_.size()) ++pos_;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// A field under assembly; characters past the longest field are dropped.
struct FieldText {
  std::string text;
  void push(char c) {
    if (text.size() < kCsvMaxField) text.push_back(c);
  }
};

void AppendField(csvSplitter& st, std::string&& field) {
  while (!field.empty() && field.back() == ' ') field.pop_back();
  if (st.m_Fields == st.allocatedFields) {
    st.csvFields.resize(st.allocatedFields + kFieldStep);
    st.allocatedFields += kFieldStep;
  }
  st.csvFields[st.m_Fields++] = std::move(field);
}

void SplitInto(csvSplitter& st, std::string_view line, char sep, char quote) {
  LineCursor cur(line);
  FieldText field;
  while (cur.peek() != '\0' && cur.peek() != '\n') {
    while (cur.peek() == ' ') cur.advance();
    field.text.clear();
    if (quote != '\0' && cur.peek() == quote) {
      cur.advance();
      while (cur.peek() != '\0') {
        if (cur.peek() == quote) {
          if (cur.peekNext() != quote) break;
          cur.advance();  // a doubled quote stands for one
        }
        field.push(cur.peek());
        cur.advance();
      }
      if (cur.peek() == quote) cur.advance();
    } else {
      for (char c = cur.peek(); c != sep && c != '\n' && c != '\r' && c != '\0'; c = cur.peek()) {
        field.push(c);
        cur.advance();
      }
      if (cur.peek() == '\r') cur.advance();
    }
    AppendField(st, std::move(field.text));
    field.text = std::string();
    if (sep != '\0' && cur.peek() == sep) cur.advance();
  }
}

void ReleaseStrings(csvSplitter& st) noexcept {
  for (std::uint32_t i = 0; i < st.m_Fields && i < st.csvFields.size(); ++i)
    std::string().swap(st.csvFields[i]);
  st.m_Fields = 0;
}

}  // namespace

void csvSplitLine(csvSplitter& st, std::string_view textLine, char m_Separator, char m_Delimiter) {
  ReleaseStrings(st);
  try {
    SplitInto(st, textLine, m_Separator, m_Delimiter);
  } catch (const std::bad_alloc&) {
    // Out of memory: keep the fields split so far.
  }
}

void csvSplitLine(csvSplitter& st, const char* textLine, char m_Separator, char m_Delimiter) {
  csvSplitLine(st, textLine == nullptr ? std::string_view() : std::string_view(textLine), m_Separator,
               m_Delimiter);
}

void csvClear(csvSplitter& st) noexcept {
  std::vector<std::string>().swap(st.csvFields);
  st.m_Fields = 0;
  st.allocatedFields = 0;
}

const char* csvField(const csvSplitter& st, std::uint32_t i) noexcept {
  return i < st.m_Fields ? st.csvFields[i].c_str() : "";
}

}  // namespace qen
