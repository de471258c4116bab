/*
 * Writes the three linked regions of the key index from texts ordered by key and text position.
 * The records arrive in sector order; a counting sort places them text by text and keeps each
 * text's sectors ascending. The entries then go to i in one pass, with a record in ii at each new
 * key and one in iii at each new block. Both hold the byte offset where their target begins, so
 * each offset is taken before the bytes it points to are appended.
 */
#include "databuild/search_key_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "databuild/build_report.h"
#include "runtime/index_format.h"
#include "search/search_format.h"

namespace qen::build {
namespace {

namespace sf = qen::search_format;
namespace ixf = qen::index_format;

// A sector record as written, in entry order.
struct OutRec {
  std::uint16_t sector;
  std::uint16_t typeAndNo;
  std::uint16_t extra;
};

}  // namespace

void WriteKeyIndex(const TextTable& texts, std::vector<std::uint32_t> order,
                   std::vector<std::int32_t> textPos, CollectedSectorRecs& collected, Bytes& i, Bytes& ii,
                   Bytes& iii) {
  const std::size_t nTexts = texts.size();
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const std::string_view ka = texts.Key(a);
    const std::string_view kb = texts.Key(b);
    return ka != kb ? ka < kb : textPos[a] < textPos[b];
  });
  std::vector<std::uint32_t> rankOf(nTexts);
  for (std::size_t r = 0; r < nTexts; ++r) rankOf[order[r]] = static_cast<std::uint32_t>(r);
  std::vector<std::uint32_t> first(nTexts + 1, 0);  // first record of each rank
  const std::size_t recCount = collected.recs.size();
  std::uint64_t iBytes = std::uint64_t{nTexts} * sf::kEntryTextPosSize;
  for (std::size_t k = 0; k < recCount; ++k) {
    const SearchSectorRec& r = collected.recs[k];
    // Counts go one slot up so that the running sum below gives start positions: counts of 2, 0
    // and 3 become 0, 2, 2, 5. The records of rank r then lie from first[r] up to first[r + 1].
    ++first[rankOf[r.text] + 1];
    iBytes += sf::kSectorRecSize +
              ((r.typeAndNo >> sf::kExtraWordsShift) & sf::kExtraWordsMask) * sf::kSectorRecExtraWord;
  }
  // Summed in 64 bits and tested before any offset is narrowed. The total is exact, so it also
  // serves as the size to reserve.
  if (iBytes > static_cast<std::uint64_t>(INT32_MAX)) {
    throw BuildError("the metaphone index would exceed 2 GiB, over what its offsets can address");
  }
  for (std::size_t r = 0; r < nTexts; ++r) first[r + 1] += first[r];
  std::vector<OutRec> placed(recCount);
  {
    // A separate write cursor for each rank, because the output loop still needs first unchanged.
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    std::size_t sectorAt = 0;
    for (std::size_t k = 0; k < recCount; ++k) {
      // Finds the last sector that starts at or before record k. It has to loop, since a sector
      // without records has the same start as the next one.
      while (sectorAt + 1 < collected.sectorStarts.size() && collected.sectorStarts[sectorAt + 1].first <= k)
        ++sectorAt;
      const SearchSectorRec& r = collected.recs[k];
      placed[next[rankOf[r.text]]++] = {collected.sectorStarts[sectorAt].second, r.typeAndNo, r.extra};
      // Records before k are already placed and not read again, so they can be given up during the
      // pass.
      collected.recs.ReleaseBefore(k);
    }
    collected.recs.Clear();
    collected.sectorStarts = {};
  }
  rankOf = {};
  ReleaseFreedMemory();

  // Entries, key by key, with the key blocks: records by 3-character
  // prefix, at most kWriterBlockRecords each, then the sentinel block.
  i.reserve(static_cast<std::size_t>(iBytes));
  std::size_t distinctKeys = 0;
  for (std::size_t r = 0; r < nTexts; ++r) {
    distinctKeys += r == 0 || texts.Key(order[r]) != texts.Key(order[r - 1]) ? 1 : 0;
  }
  ii.reserve((distinctKeys + 1) * ixf::RecordSize(ixf::Region::kIi));
  std::string_view prevKey;
  std::array<char, sf::kKeyChars> key{};
  std::size_t inBlock = 0;
  for (std::size_t r = 0; r < nTexts; ++r) {
    const std::uint32_t id = order[r];
    const std::string_view k = texts.Key(id);
    if (r == 0 || k != prevKey) {
      const std::array<char, sf::kKeyChars> last = key;
      key = {};
      // Shorter keys stay padded with zero bytes from the reset above. The copy relies on a key
      // having at most kKeyChars characters.
      std::memcpy(key.data(), k.data(), k.size());
      // A full block also ends here, so several consecutive iii records may carry the same prefix.
      if (r == 0 || std::memcmp(key.data(), last.data(), sf::kTopKeyChars) != 0 ||
          inBlock == sf::kWriterBlockRecords) {
        iii.insert(iii.end(), key.begin(), key.begin() + sf::kTopKeyChars);
        AppendLe32(iii, static_cast<std::uint32_t>(ii.size()));
        inBlock = 0;
      }
      ii.insert(ii.end(), key.begin() + sf::kTopKeyChars, key.end());
      AppendLe32(ii, static_cast<std::uint32_t>(i.size()));
      ++inBlock;
      prevKey = k;
    }
    AppendLe32(i, static_cast<std::uint32_t>(textPos[id]));
    for (std::uint32_t j = first[r]; j < first[r + 1]; ++j) {
      const OutRec& o = placed[j];
      AppendLe16(i, o.typeAndNo);
      // No record count is written; the flag on a text's final record is what ends its list.
      AppendLe16(i, static_cast<std::uint16_t>(o.sector | (j + 1 == first[r + 1] ? sf::kLastSectorRec : 0)));
      const std::uint32_t e = (o.typeAndNo >> sf::kExtraWordsShift) & sf::kExtraWordsMask;
      if (e != 0) AppendLe16(i, o.extra);
    }
  }
  // The sentinel offsets are the ends of ii and i, so the last real block and key are bounded by
  // the record after them, like the others. With no texts, nothing is written to any of the three
  // regions.
  if (nTexts > 0) {
    AppendFixed(iii, std::string(sf::kTopKeyChars, sf::kSentinelKeyChar), sf::kTopKeyChars);
    AppendLe32(iii, static_cast<std::uint32_t>(ii.size()));
    AppendFixed(ii, std::string(sf::kIiKeyChars, sf::kSentinelKeyChar), sf::kIiKeyChars);
    AppendLe32(ii, static_cast<std::uint32_t>(i.size()));
  }
  placed = {};
  first = {};
  ReleaseFreedMemory();
  order = {};
  textPos = {};
}

}  // namespace qen::build
