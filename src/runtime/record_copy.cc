/*
 * Moves characters between the callers' records and the working records in RecordState. The length
 * functions run getVli to find where a record's data starts and how long it is, and the copy
 * functions take that pair. Each record kind has its own vliData, so a prefix remembered for one
 * kind never answers for another.
 */
#include "runtime/record_copy.h"

#include <algorithm>
#include <cstring>

namespace qen {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Fills from the last digit back, with leading zeros and no terminator: 287 becomes "0287".
void writeFourDigits(char* p, int value) {
  for (int i = 3; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// A negative length must become 0 here, as the cast to size_t before memcpy would turn it into a
// huge count.
std::int32_t clampLength(std::int32_t length, int limit) {
  return std::clamp<std::int32_t>(length, 0, limit);
}

}  // namespace

std::int32_t getVli(char*& position, vliData& v) {
  char* p = position;
  // Same prefix as the last one parsed: its digits need no second check.
  if (std::memcmp(p, v.lastVli.data(), 4) == 0) {
    position += 4;
    return v.lastValue;
  }
  if (std::memcmp(p, "0000", 4) == 0) {
    writeFourDigits(p, v.valueIfZero + 4);
    position += 4;
    return v.valueIfZero;
  }
  // `position` stays put, since these four characters are already data.
  if (!std::all_of(p, p + 4, isDigit)) return v.valueIfMissing;
  const int total = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
  int length = total - 4;
  if (length < 0) {
    // The record claims to be shorter than its own prefix: serve nothing.
    length = 0;
  } else if (length > v.maxValue) {
    length = v.maxValue;
    writeFourDigits(p, v.valueIfZero + 4);
  }
  // Taken after any rewrite, so the remembered prefix is the one now in the record. For "0104" the
  // value kept is 100.
  std::memcpy(v.lastVli.data(), p, 4);
  v.lastValue = static_cast<std::int16_t>(length);
  position += 4;
  return length;
}

std::int32_t locationDataLength(PcLocRec* r, char*& data, RecordState& dst) {
  data = reinterpret_cast<char*>(r);
  return getVli(data, dst.locVliData);
}

std::int32_t addressDataLength(PcAddrRec* ar, char*& data, RecordState& dst) {
  data = reinterpret_cast<char*>(ar);
  return getVli(data, dst.addrVliData);
}

std::int32_t searchDataLength(PcSearchRec* s, char*& data, RecordState& dst) {
  data = reinterpret_cast<char*>(s);
  return getVli(data, dst.searchVliData);
}

void copyLocationResult(char* data, std::int32_t dataLength, const RecordState& dst) {
  const std::int32_t n = clampLength(dataLength, kPcLocRecData);
  if (!data || n == 0) return;
  const char* from = reinterpret_cast<const char*>(&dst.PcLoc);
  std::memcpy(data, from, static_cast<std::size_t>(n));
  // Must follow the copy above, which has just filled these positions from the working record's
  // own layout.
  if (n == kBasicLocDataLength) {
    // The short layout keeps DeliveryPoints and UserType at record offset
    // 283, data offset 279.
    constexpr std::size_t kShortTail = offsetof(PcLocBasicRec, DeliveryPoints) - 4;
    std::memcpy(data + kShortTail, dst.PcLoc.DeliveryPoints, sizeof dst.PcLoc.DeliveryPoints);
    std::memcpy(data + kShortTail + sizeof dst.PcLoc.DeliveryPoints, dst.PcLoc.UserType,
                sizeof dst.PcLoc.UserType);
  }
}

void copyAddressResult(char* data, std::int32_t dataLength, const RecordState& dst) {
  const std::int32_t n = clampLength(dataLength, kPcAddrRecData);
  if (!data || n == 0) return;
  std::memcpy(data, &dst.PcAddr, static_cast<std::size_t>(n));
}

void copySearchInput(const char* data, std::int32_t dataLength, RecordState& dst) {
  // Done before the early return, so a null or empty input leaves a blank search, not the previous
  // one.
  std::memset(&dst.PcSearch, ' ', sizeof dst.PcSearch);
  const std::int32_t n = clampLength(dataLength, kPcSearchRecData);
  if (!data || n == 0) return;
  std::memcpy(&dst.PcSearch, data, static_cast<std::size_t>(n));
}

// The 4s cancel: this pins DeliveryPoints to record offset 283.
static_assert(offsetof(PcLocBasicRec, DeliveryPoints) - 4 + 4 == kBasicLocDataLength);

}  // namespace qen
