// Exported display lines and lookup filter (qen/format.h). No exception
// leaves this file.
#include <cstring>
#include <span>
#include <string_view>

#include "api/guarded.h"
#include "formatting/format_record.h"
#include "qen/format.h"

namespace {

// Bounds the scan for the end of the filter text. A longer filter is cut to its first 1024
// characters, not refused.
constexpr std::size_t kMaxFilterChars = 1024;

}  // namespace

extern "C" {

int32_t qen_format_address(const PcLocRec* loc, const PcAddrRec* addr, char* org, char* property,
                           char* street, char* locality, int32_t lineSize) {
  // lineSize must be checked before it becomes a size_t: -1 would turn into the largest possible
  // length.
  if (!loc || !addr || !org || !property || !street || !locality || lineSize < 1)
    return QEN_ERR_INVALID_RECORD;
  return qen::guarded([&]() -> std::int32_t {
    const std::size_t n = std::size_t(lineSize);
    // All four buffers must have room for lineSize characters, as each span is given that same
    // length.
    qen::getFormattedQENAddress(*loc, *addr, std::span<char>(org, n), std::span<char>(property, n),
                                std::span<char>(street, n), std::span<char>(locality, n));
    return QEN_OK;
  });
}

int32_t qen_filter_match(const PcLocRec* loc, const PcAddrRec* addr, const char* filter, int32_t directive) {
  if (!loc || !addr || !filter) return QEN_ERR_INVALID_RECORD;
  return qen::guarded([&]() -> std::int32_t {
    const std::string_view text(filter, strnlen(filter, kMaxFilterChars));
    // Values outside 1 to 127 become 0, so 65 is passed on as 'A' but 200 as 0.
    const char d = directive > 0 && directive < 128 ? char(directive) : 0;
    return qen::isFilterMatch(*loc, *addr, text, d);
  });
}

}  // extern "C"
