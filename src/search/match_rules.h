// Address match rules of a field search: whether an address satisfies the
// search terms (each term against its field after the field's clean-up, the
// house number, BFPO and noise-word comparisons, the just-built filter), and
// the verdict GetAddress answers while a search's results are read.
//
// The rules compare every text without regard to letter case: candidates are
// tested in stored case while the caller's addresses come in display case,
// and both must get the same verdict.
#ifndef QEN_SEARCH_MATCH_RULES_H_
#define QEN_SEARCH_MATCH_RULES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qen/records.h"
#include "runtime/working_records.h"
#include "search/cleanup.h"
#include "search/search_index.h"
#include "text/result.h"

namespace qen {

struct SearchState;

// True when the address (of the postcode r) satisfies the search: the
// just-built filter, then every search field's group of terms.
bool checkAddressMatch(const PcLocRecInternal& r, const PcAddrRecInternal& ar, SearchState& dst);
bool checkAddressFilters(const PcLocRecInternal& r, const PcAddrRecInternal& ar, SearchState& dst);
bool checkJustBuilt(const PcLocRecInternal& r, const PcAddrRecInternal& ar, SearchState& dst);

// The search's verdict on address recNo of the current postcode occurrence,
// just read into dst.PcAddr: 1 when it satisfies the search, else 0.
std::int32_t searchAddressVerdict(std::int32_t recNo, SearchState& dst);
// Reads address recNo as ReadAddressRecord does; while a search reads its results the
// answer on success is the search's verdict instead of 0.
Answer readAddressWithVerdict(PcAddrRec* addrRec, std::int32_t recNo, SearchState& dst);

// True when the field (its first `width` characters) satisfies the term
// text s after the field's clean-up.
bool checkMatch(std::string_view a, std::size_t width, std::string_view s, CleanupFunction cleanup,
                bool metaphoneOnly, bool nonBlank, int instring, bool exact);
// The term's house number against the address's Number (4 characters) and
// its building and sub-building texts.
bool compareHouseNumber(std::string_view number, std::string_view building, std::string_view subbuilding,
                        const searchContext& sc);
// The BFPO number of a street field (its first `width` characters) against
// the wanted text.
bool compareBFPO(std::string_view street, std::string_view wanted, std::size_t width);
// 0 when the noise words match the text (over the noise's length when len is
// not -1), non-zero otherwise.
int compareBuildingNoise(std::string_view noise, std::string_view comp, int len);

}  // namespace qen

#endif  // QEN_SEARCH_MATCH_RULES_H_
