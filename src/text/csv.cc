// Line splitter: one separated text line into fields.
#include "text/csv.h"

#include <new>

namespace qen {

// Cuts a text line into fields and keeps them in csvLine, the state that the functions here share.
// csvSplitLine first drops the strings of the previous line; SplitInto then assembles each field
// character by character, and AppendField trims and stores it. Fields are read after the split,
// and a pointer from csvField holds only until the next split or csvClear.
csvSplitter csvLine;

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

void AppendField(std::string&& field) {
  while (!field.empty() && field.back() == ' ') field.pop_back();
  csvSplitter& st = csvLine;
  if (st.m_Fields == st.allocatedFields) {
    // The vector grows before the count does, so a failed resize leaves allocatedFields equal to
    // its size.
    st.csvFields.resize(st.allocatedFields + kFieldStep);
    st.allocatedFields += kFieldStep;
  }
  st.csvFields[st.m_Fields++] = std::move(field);
}

void SplitInto(std::string_view line, char sep, char quote) {
  LineCursor cur(line);
  FieldText field;
  // The end is tested before a field starts, so "a,,b" gives three fields but "a," only one.
  while (cur.peek() != '\0' && cur.peek() != '\n') {
    while (cur.peek() == ' ') cur.advance();
    field.text.clear();
    if (quote != '\0' && cur.peek() == quote) {
      cur.advance();
      // Separators and newlines inside quotes belong to the field; a lone quote or the end of the
      // text stops it.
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
    AppendField(std::move(field.text));
    field.text = std::string();
    if (sep != '\0' && cur.peek() == sep) cur.advance();
  }
}

void ReleaseStrings() noexcept {
  for (std::uint32_t i = 0; i < csvLine.m_Fields && i < csvLine.csvFields.size(); ++i)
    std::string().swap(csvLine.csvFields[i]);
  csvLine.m_Fields = 0;
}

}  // namespace

void csvSplitLine(std::string_view textLine, char m_Separator, char m_Delimiter) {
  // textLine must not point into csvLine's own fields: their storage is freed before the line is
  // read.
  ReleaseStrings();
  try {
    SplitInto(textLine, m_Separator, m_Delimiter);
  } catch (const std::bad_alloc&) {
    // Out of memory: keep the fields split so far.
  }
}

void csvSplitLine(const char* textLine, char m_Separator, char m_Delimiter) {
  csvSplitLine(textLine == nullptr ? std::string_view() : std::string_view(textLine), m_Separator,
               m_Delimiter);
}

void csvClear() noexcept {
  // Swapping with an empty vector gives the slots back; clear() would keep the capacity.
  std::vector<std::string>().swap(csvLine.csvFields);
  csvLine.m_Fields = 0;
  csvLine.allocatedFields = 0;
}

const char* csvField(std::uint32_t i) noexcept {
  return i < csvLine.m_Fields ? csvLine.csvFields[i].c_str() : "";
}

}  // namespace qen
