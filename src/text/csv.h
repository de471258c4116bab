// Splitter of separated text lines into fields.
//
// Each caller keeps its own splitter: a line is split with csvSplitLine,
// its fields are read with csvField, and csvClear releases them when the
// caller is done. A line that is split replaces the fields of the previous
// one.
//
//   csvSplitter line;
//   csvSplitLine(line, text, ',', '"');
//   for (std::uint32_t i = 0; i < line.m_Fields; ++i) use(csvField(line, i));
//   csvClear(line);
#ifndef QEN_TEXT_CSV_H_
#define QEN_TEXT_CSV_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qen {

// Longest field kept; the rest of a longer field is skipped.
inline constexpr std::size_t kCsvMaxField = 16383;

struct csvSplitter {
  std::vector<std::string> csvFields;  // fields of the last line; first m_Fields are valid
  std::uint32_t m_Fields = 0;          // number of fields of the last line
  std::uint32_t allocatedFields = 0;   // size of csvFields; grows in steps of 32
};

// Splits one line (up to its NUL or first newline) into `st`. m_Separator
// separates fields; m_Delimiter is the quote character (two in a row inside a
// quoted field stand for one). Spaces before a field and trailing spaces of a
// field are dropped; empty fields between separators are kept; a separator at
// the very end adds no field. A null textLine gives no fields.
void csvSplitLine(csvSplitter& st, const char* textLine, char m_Separator, char m_Delimiter);
// The same for a string that need not be terminated (it ends at its size).
void csvSplitLine(csvSplitter& st, std::string_view textLine, char m_Separator, char m_Delimiter);

// Releases every field; m_Fields and allocatedFields become 0.
void csvClear(csvSplitter& st) noexcept;

// Field i of the last line, or "" when i >= m_Fields.
const char* csvField(const csvSplitter& st, std::uint32_t i) noexcept;

}  // namespace qen

#endif  // QEN_TEXT_CSV_H_
