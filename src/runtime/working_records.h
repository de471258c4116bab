// Working copies of the public records, held by each opened data set
// (RecordState, below).
//
// Each has the fields of its public record without the length prefix, laid
// out from the same field list (QEN_*_FIELDS of include/qen/records.h),
// followed by a reserved tail. Operations build their results here and copy
// them out as far as the caller's length prefix asks.
#ifndef QEN_RUNTIME_WORKING_RECORDS_H_
#define QEN_RUNTIME_WORKING_RECORDS_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "qen/records.h"

namespace qen {

#define QEN_WORKING_FIELD(name, width) char name[width];

// 1415 data characters, then 50 reserved.
struct PcLocRecInternal {
  QEN_PCLOCREC_FIELDS(QEN_WORKING_FIELD)
  char reserved[50];
};
inline constexpr int kPcLocRecData = 1415;
static_assert(sizeof(PcLocRecInternal) == sizeof(PcLocRec) - 4 + 50);
static_assert(offsetof(PcLocRecInternal, Postcode) + 4 == offsetof(PcLocRec, Postcode));
static_assert(offsetof(PcLocRecInternal, DeliveryPoints) + 4 == offsetof(PcLocRec, DeliveryPoints));
static_assert(offsetof(PcLocRecInternal, UserType) + 4 == offsetof(PcLocRec, UserType));
static_assert(offsetof(PcLocRecInternal, Constituency) + 4 == offsetof(PcLocRec, Constituency));
static_assert(offsetof(PcLocRecInternal, CensusLabel) + 4 == offsetof(PcLocRec, CensusLabel));
static_assert(offsetof(PcLocRecInternal, reserved) == kPcLocRecData);

// 658 data characters, then 64 reserved.
struct PcAddrRecInternal {
  QEN_PCADDRREC_FIELDS(QEN_WORKING_FIELD)
  char reserved[64];
};
inline constexpr int kPcAddrRecData = 658;
static_assert(sizeof(PcAddrRecInternal) == sizeof(PcAddrRec) - 4 + 64);
static_assert(offsetof(PcAddrRecInternal, POBox) + 4 == offsetof(PcAddrRec, POBox));
static_assert(offsetof(PcAddrRecInternal, Mailcode) + 4 == offsetof(PcAddrRec, Mailcode));
static_assert(offsetof(PcAddrRecInternal, AdditionalCensusInfo) + 4 ==
              offsetof(PcAddrRec, AdditionalCensusInfo));
static_assert(offsetof(PcAddrRecInternal, reserved) == kPcAddrRecData);

// 542 data characters, then 140 reserved.
struct PcSearchRecInternal {
  QEN_PCSEARCHREC_FIELDS(QEN_WORKING_FIELD)
  char reserved[140];
};
inline constexpr int kPcSearchRecData = 542;
static_assert(sizeof(PcSearchRecInternal) == sizeof(PcSearchRec) - 4 + 140);
static_assert(offsetof(PcSearchRecInternal, PcFrom) + 4 == offsetof(PcSearchRec, PcFrom));
static_assert(offsetof(PcSearchRecInternal, Distance) + 4 == offsetof(PcSearchRec, Distance));
static_assert(offsetof(PcSearchRecInternal, reserved) == kPcSearchRecData);

#undef QEN_WORKING_FIELD

// Every field of a working copy lies 4 characters before its place in the
// public record, and is as wide.
#define QEN_SAME_FIELD(internal, rec, name, width) \
  static_assert(offsetof(internal, name) + 4 == offsetof(rec, name), #name); \
  static_assert(sizeof(internal::name) == (width) && sizeof(rec::name) == (width), #name);
#define QEN_SAME_LOC_FIELD(name, width) QEN_SAME_FIELD(PcLocRecInternal, PcLocRec, name, width)
#define QEN_SAME_ADDR_FIELD(name, width) QEN_SAME_FIELD(PcAddrRecInternal, PcAddrRec, name, width)
#define QEN_SAME_SEARCH_FIELD(name, width) QEN_SAME_FIELD(PcSearchRecInternal, PcSearchRec, name, width)
QEN_PCLOCREC_FIELDS(QEN_SAME_LOC_FIELD)
QEN_PCADDRREC_FIELDS(QEN_SAME_ADDR_FIELD)
QEN_PCSEARCHREC_FIELDS(QEN_SAME_SEARCH_FIELD)
#undef QEN_SAME_SEARCH_FIELD
#undef QEN_SAME_ADDR_FIELD
#undef QEN_SAME_LOC_FIELD
#undef QEN_SAME_FIELD

// Length-prefix bookkeeping of one record kind (see record_copy.h, getVli).
struct vliData {
  std::int16_t valueIfZero = 0;     // data length for the prefix "0000"; the full length
  std::int16_t valueIfMissing = 0;  // data length of a legacy record without a prefix
  std::int16_t maxValue = 0;        // largest data length served
  std::array<char, 4> lastVli{};    // the last prefix seen
  std::int16_t lastValue = 0;       // the data length that lastVli gave
};
inline constexpr vliData kLocVliInitial{1415, 458, 1415, {'1', '4', '1', '9'}, 1415};
inline constexpr vliData kAddrVliInitial{658, 252, 658, {'0', '6', '6', '2'}, 658};
inline constexpr vliData kSearchVliInitial{542, 542, 542, {'0', '5', '4', '6'}, 542};

// The working records of an opened data set, the length-prefix bookkeeping
// of the records its callers hand in (runtime/record_copy.h), and what the last
// requests left for the next ones.
struct RecordState {
  PcLocRecInternal PcLoc{};
  PcAddrRecInternal PcAddr{};
  PcSearchRecInternal PcSearch{};
  PcLocRecInternal* pcRec = nullptr;  // the current location record; none without a current postcode
  vliData locVliData = kLocVliInitial;
  vliData addrVliData = kAddrVliInitial;
  vliData searchVliData = kSearchVliInitial;
  std::int32_t destVli = 0;           // location data length of the last location request
  std::int32_t addressRecordNo = -1;  // number of the last address fetched, -1 when none
  bool lookForMatch = false;          // search results are being read
  bool useAlternateGridRefs = false;  // request flag 0x01000000
};

}  // namespace qen

#endif  // QEN_RUNTIME_WORKING_RECORDS_H_
