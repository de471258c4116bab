// The address record of the current postcode occurrence.
#include "auxdata/address_record.h"

#include "auxdata/alias.h"
#include "auxdata/auxdata_state.h"
#include "auxdata/udprn.h"
#include "decode/get_address.h"
#include "decode/sector_format.h"
#include "runtime/record_copy.h"
#include "text/fields.h"

namespace qen {

// The decoder's lists go to setLargeUserAliasData, which takes exactly kTypeCount texts.
static_assert(kLargeUserAliasLists == static_cast<std::size_t>(alias_format::kTypeCount));

Result ReadAddressRecord(PcAddrRec* addrRec, std::int32_t recNo, AuxdataState& dst) {
  if (!AddressAvailable(dst)) return Result::invalidRecord;
  char* data = nullptr;
  const std::int32_t length = addressDataLength(addrRec, data, dst);
  // Freed before decoding, so a failed decode does not leave the previous address's lists behind.
  deleteAliasData(dst);

  AddressExtras extras;
  if (const Result decoded = DecodeAddress(recNo, dst, extras); decoded != Result::ok) return decoded;

  if (extras.largeUser) {
    // Set even when no lists are stored, so that readAliasData does not look in the ordinary
    // address contexts.
    dst.largeUserAliasData = true;
    if (extras.hasAliasLists) setLargeUserAliasData(extras.aliasLists, dst);
  }
  // Cleared first, so a length too short for the UDPRN does not leave the previous address's
  // value.
  ClearField(dst.PcAddr.Udprn);
  if (length > sector_format::kAddressDataLengthBeforeUdprn) getUdprn(extras.sectorAddressIndex, dst);
  copyAddressResult(data, length, dst);
  return Result::ok;
}

}  // namespace qen
