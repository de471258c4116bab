/*
 * Turns dialling codes into numbers and writes them as sorted (code, sector) records, with an
 * index-index that holds the first code and byte offset of each block.
 */
#include "databuild/search_std_writer.h"

#include <algorithm>

#include "search/search_format.h"
#include "text/strutil.h"

namespace qen::build {

namespace sf = qen::search_format;

std::uint32_t ParseStdCode(std::string_view code) {
  code = qen::TrimView(code);
  if (code.size() < 2 || code[0] != '0') return 0;
  std::uint64_t v = 0;
  for (char c : code) {
    if (!qen::IsDigit(c)) return 0;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested at each digit, so a long string stops before v can overflow and real codes stay below
    // the sentinel.
    if (v >= sf::kStdSentinelCode) return 0;
  }
  return static_cast<std::uint32_t>(v);
}

void WriteStdIndex(StdCodeSectors codes, Bytes& std, Bytes& stdi) {
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  // Added after sorting and counted like any record, so an empty list still yields one record and
  // one block.
  codes.emplace_back(sf::kStdSentinelCode, 0);
  for (std::size_t k = 0; k < codes.size(); ++k) {
    if (k % sf::kStdBlockRecords == 0) {
      AppendLe32(stdi, codes[k].first);
      AppendLe32(stdi, static_cast<std::uint32_t>(std.size()));
    }
    AppendLe32(std, codes[k].first);
    AppendLe16(std, codes[k].second);
  }
}

}  // namespace qen::build
