/*
 * Splits stored alias lists into entries and copies one entry, or one alias locality, into a
 * caller's fixed-width field. A large user's lists are set when its address is read, and
 * largeUserAliasData tells readAliasData to use them as they stand. Without that flag, each valid
 * call rebuilds the lists from the current address's contexts. deleteAliasData must therefore
 * clear the flag before another address is decoded. Alias localities come straight from the loaded
 * sector and use none of this state.
 */
#include "auxdata/alias.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "auxdata/auxdata_state.h"
#include "decode/contexts.h"
#include "decode/item_stream.h"
#include "decode/sector.h"
#include "qen/qen.h"
#include "text/strutil.h"

namespace qen {
namespace {

namespace fmt = qen::alias_format;

// The order must follow the alias type numbers, because type 1 is looked up at index 0.
constexpr std::array<ContextId, fmt::kTypeCount> kAliasContexts = {kAliasOrgContext, kAliasDeptContext,
                                                                   kAliasPropertyContext};

void ClearLists(AliasLists& a) {
  for (AliasData& ad : a.lists) {
    ad.record.clear();
    ad.records = 0;
  }
}

// The lists of dst, created empty when it has none.
AliasLists& Lists(AuxdataState& dst) {
  if (!dst.aliasData) dst.aliasData = std::make_unique<AliasLists>();
  return *dst.aliasData;
}

// Copies text into a fixed-width field, cut at the width and padded with
// spaces.
void PutPadded(char* field, std::size_t width, std::string_view text) {
  // With a width of 60, a text of 4 characters is followed by 56 spaces. No terminating zero is
  // written.
  const std::size_t n = std::min(width, text.size());
  std::memcpy(field, text.data(), n);
  std::memset(field + n, ' ', width - n);
}

bool SectorLoaded(const dsThread& dst) { return dst.sector && dst.sector->sectorLoc != kNoSectorLoc; }

// The value of the current address in alias context `id`, without padding.
std::string AddressAliasValue(dsThread& dst, ContextId id) {
  if (!dst.sector || dst.addressRecordNo < 1) return {};
  const PcContext& c = dst.sector->ctx(id);
  std::string field(c.size, '\0');
  ContextReturn how;
  how.noPad = true;
  how.getAddresses = dst.getAddresses;
  // Address numbers count from 1 but context items from 0, hence the subtraction.
  getPcContextItem(std::span<char>(field), static_cast<std::size_t>(dst.addressRecordNo - 1), c, how);
  // The field began as all zeros, so the first zero marks the end of the value. The bounded scan
  // also copes with a value that fills the whole field.
  field.resize(strnlen(field.data(), field.size()));
  return field;
}

}  // namespace

void unpackAliasField(AliasData& ad, std::string_view text) {
  ad.record.clear();
  if (!text.empty() && text.front() == fmt::kLeadingEscape) text.remove_prefix(1);
  while (!text.empty() && ad.record.size() < fmt::kMaxEntries) {
    const std::size_t bar = text.find(fmt::kEntrySeparator);
    std::string entry(text.substr(0, bar));
    Capitalise(entry);
    ad.record.push_back(std::move(entry));
    // With no bar left, substr has already taken the rest of the text as the last entry.
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
    // "A|" gives "A" and an empty entry, so records is 2. Without this line the loop would end
    // with only "A".
    if (text.empty()) ad.record.emplace_back();  // a bar at the end ends an empty entry
  }
  ad.records = static_cast<std::int32_t>(ad.record.size());
}

void getLargeUserAliasData(AuxdataState& dst) {
  std::array<std::string, fmt::kTypeCount> texts;
  std::vector<char> item(fmt::kMaxListChars + 1);
  // Each read takes the next item at the cursor, so the order must stay organisation, department,
  // property. One buffer serves all three because each result is kept in its own string.
  for (std::string& text : texts) text = ReadString(std::span<char>(item), fmt::kMaxListChars, dst.b);
  setLargeUserAliasData(texts, dst);
}

void setLargeUserAliasData(std::span<const std::string, fmt::kTypeCount> texts, AuxdataState& dst) {
  AliasLists& lists = Lists(dst);
  for (std::size_t t = 0; t < lists.lists.size(); ++t) {
    AliasData& ad = lists.lists[t];
    // Emptied even when the new text is empty, so no old entries survive.
    ad.record.clear();
    ad.records = 0;
    if (!texts[t].empty()) unpackAliasField(ad, texts[t]);
  }
}

void deleteAliasData(AuxdataState& dst) {
  dst.aliasData.reset();
  dst.largeUserAliasData = false;
}

Answer readAliasData(char* aliasData, std::int32_t aliasType, std::int32_t item, AuxdataState& dst) {
  if (aliasType < 1 || aliasType > fmt::kTypeCount || aliasData == nullptr || dst.addressRecordNo < 1)
    return Result::invalidRecord;
  try {
    // The result field emptied.
    std::memset(aliasData, ' ', fmt::kAliasDataWidth);

    // An ordinary address's lists, from its contexts at every call.
    AliasLists& lists = Lists(dst);
    if (!dst.largeUserAliasData) {
      // Needed because an empty context value skips the unpacking below and would leave the
      // entries of an earlier call.
      ClearLists(lists);
      for (int t = 0; t < fmt::kTypeCount; ++t) {
        const std::string value = AddressAliasValue(dst, kAliasContexts[t]);
        if (!value.empty()) unpackAliasField(lists.lists[t], value);
      }
    }

    // The entry asked for.
    const AliasData& ad = lists.lists[static_cast<std::size_t>(aliasType - 1)];
    // ad.records is known only after unpacking, so this check cannot join the ones at the top.
    if (item < 1 || item > ad.records) return Result::invalidRecord;
    PutPadded(aliasData, fmt::kAliasDataWidth, ad.record[static_cast<std::size_t>(item - 1)]);
    return Answer::of(ad.records);
  } catch (const std::bad_alloc&) {
    // Memory may run out with a list half filled, so all three are dropped.
    deleteAliasData(dst);
    return Result::openFailed;
  }
}

Answer readAliasLocality(char* dest, std::int32_t recNo, const dsThread& dst) {
  // The sector must be tested before it is dereferenced below.
  if (dest == nullptr || !SectorLoaded(dst)) return Result::invalidRecord;
  const Sector& s = *dst.sector;
  if (recNo < 1 || recNo > s.aliasLocalityRecs) return Result::invalidRecord;
  // recNo 1 is the locality at index 0.
  PutPadded(dest, fmt::kAliasLocalityWidth, s.aliasLocalityAt(recNo - 1));
  return Answer::of(s.aliasLocalityRecs);
}

}  // namespace qen
