// Postcode lookup and the location record.
#include "decode/get_postcode.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>

#include "decode/decode_state.h"
#include "decode/laua_table.h"
#include "decode/sector.h"
#include "qen/qen.h"
#include "runtime/dataset.h"
#include "runtime/index_file.h"
#include "runtime/record_copy.h"
#include "runtime/working_records.h"
#include "text/csv.h"
#include "text/fields.h"
#include "text/postcode.h"
#include "text/strutil.h"

namespace qen {

namespace {

// GetSectorIndex probes the first character of entries 0, 64, 128 and so on before it compares
// whole codes, so a larger step means fewer probes but a longer scan after them.
constexpr std::size_t kCoarseStep = 64;

// A run of adjacent fields of the working location record, `width`
// characters from the field at byte offset `offset`.
std::span<char> locSpan(PcLocRecInternal& r, std::size_t offset, std::size_t width) {
  // The run may pass the end of the named field into the fields declared after it, so every width
  // given to QEN_LOC_SPAN depends on the order and sizes of the fields of PcLocRecInternal. Moving
  // or resizing a field there means checking these widths too.
  return {reinterpret_cast<char*>(&r) + offset, width};
}
#define QEN_LOC_SPAN(rec, field, width) locSpan((rec), offsetof(PcLocRecInternal, field), (width))

template <std::size_t N>
std::span<char> fieldOf(char (&f)[N]) {
  return {f, N};
}

// The value of a context at index i into a field.
void contextInto(std::span<char> d, std::size_t i, const Sector& s, ContextId id, const ContextReturn& how) {
  getPcContextItem(d, i, s.ctx(id), how);
}

// Pads a field with spaces after its text (which ends at its first zero).
void padField(std::span<char> f) {
  // A field filled to its whole width holds no zero, so the search ends at f.end() and nothing
  // changes. Whatever stood after the first zero is overwritten.
  auto it = std::find(f.begin(), f.end(), '\0');
  std::fill(it, f.end(), ' ');
}

bool hasCensusTable(const dsThread& dst) {
  // Both the size in the index header and the loaded text must be there. Without them
  // getCensusCodeDescriptions returns before it touches any field.
  return dst.fdCurrent != nullptr && dst.fdCurrent->ih.censusTableSize != 0 &&
         !dst.fdCurrent->censusCodes.empty();
}

// Fields of the census descriptions of one record level.
struct CensusFields {
  std::span<char> code, affluence, lifeStage, additional, label;
};

CensusFields censusFieldsOf(int level, dsThread& dst) {
  // Level 0 is the location record and any other level the address record. The spans point into
  // dst itself, so what is written through them goes straight into the record.
  if (level == 0) {
    PcLocRecInternal& r = dst.PcLoc;
    return {fieldOf(r.CensusCode), fieldOf(r.Affluence), fieldOf(r.LifeStage),
            fieldOf(r.AdditionalCensusInfo), fieldOf(r.CensusLabel)};
  }
  PcAddrRecInternal& a = dst.PcAddr;
  return {fieldOf(a.CensusCode), fieldOf(a.Affluence), fieldOf(a.Lifestage), fieldOf(a.AdditionalCensusInfo),
          fieldOf(a.CensusLabel)};
}

// Copies text into a field (at most its width), zero-filling the rest.
void copyInto(std::span<char> f, std::string_view text) {
  // Text as long as the field or longer leaves no terminating zero, so readers must go by the
  // field's width. The zeros left by shorter text are what padField later turns into spaces.
  const std::size_t n = std::min(f.size(), text.size());
  std::copy_n(text.data(), n, f.data());
  std::fill(f.begin() + static_cast<std::ptrdiff_t>(n), f.end(), '\0');
}

// Writes the index entry i of an 8-bit array or 16-bit array as the context
// index wanted.
template <class A>
std::int32_t at(const A& arr, std::size_t p) {
  return p < arr.size() ? static_cast<std::int32_t>(arr[p]) : 0;
}

// The search switches display case off while it tests candidates; a data set
// record without that switch never does.
template <class D>
bool noCaseShiftOf(const D& d) {
  // The test is made at compile time and the branch not taken is discarded, so a record type
  // without the member still builds.
  if constexpr (requires { d.noCaseShift; }) {
    return d.noCaseShift;
  } else {
    return false;
  }
}

}  // namespace

ContextReturn contextReturnFor(const dsThread& dst) {
  ContextReturn how;
  how.noCaseShift = noCaseShiftOf(dst);
  how.noPad = dst.noPad;
  how.getAddresses = dst.getAddresses;
  return how;
}

// An area code holds letters, digits and padding: anything else was read from
// a damaged file.
bool soundAreaCode(std::span<const char> field) {
  // A zero byte fails the test, so a code shorter than its field passes only once it has been
  // padded with spaces.
  return std::all_of(field.begin(), field.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
  });
}

// ---- Local authority and census descriptions ---------------------------------------

void getLaua(std::string_view wardcode, std::span<char> dest) {
  // The key is always kLauaCodeWidth characters, with zeros standing in for a ward code that is
  // too short. A key starting with "00" is looked up with two spaces there instead, to match
  // entries that begin that way.
  char key[kLauaCodeWidth];
  for (std::size_t i = 0; i < kLauaCodeWidth; ++i) key[i] = i < wardcode.size() ? wardcode[i] : '\0';
  if (key[0] == '0' && key[1] == '0') key[0] = key[1] = ' ';
  const std::string_view k(key, kLauaCodeWidth);
  for (const std::string_view entry : lauaTable()) {
    if (entry.substr(0, kLauaCodeWidth) == k) {
      // Only a match writes to dest. Without one it keeps what the caller put there, which is why
      // GetLocationInfo zero-fills the field before the call.
      copyInto(dest, entry.substr(kLauaCodeWidth));
      return;
    }
  }
}

namespace {

// The census memo of the data set's sector record for its census table
// (none without a sector record), emptied when the table is another.
CensusMemo* censusMemo(dsThread& dst) {
  if (!dst.sector || dst.fdCurrent == nullptr) return nullptr;
  CensusMemo& m = dst.sector->census;
  const std::string& table = dst.fdCurrent->censusCodes;
  // The table is recognised by its address and size, not by its contents, so its text must not be
  // edited in place while a memo refers to it. Another table drops the remembered entries together
  // with the line starts.
  if (m.table != table.data() || m.tableSize != table.size()) {
    m = CensusMemo{};
    m.table = table.data();
    m.tableSize = table.size();
    m.lineStarts.push_back(0);
    for (std::size_t at = table.find('\n'); at != std::string::npos; at = table.find('\n', at + 1))
      m.lineStarts.push_back(static_cast<std::uint32_t>(at + 1));
  }
  return &m;
}

// What the census table holds for `key` (a code and "~"): where the key
// first occurs, the fields of the text from there split as one line.
void findDescriptions(const std::string& table, const std::string& key, CensusMemo::Entry& e) {
  // Entries are used again for other keys, so everything is reset before the search. A key that is
  // not in the table is remembered as well, with found false, and asking for it again costs no
  // second search.
  e.key = key;
  e.found = false;
  e.hasLabel = false;
  for (std::string& f : e.fields) f.clear();
  const std::size_t at = table.find(key);
  if (at == std::string::npos) return;
  e.found = true;
  csvSplitter csv;
  csvSplitLine(csv, std::string_view(table).substr(at), '~', '"');
  // The split text begins with the code itself, so the reading starts at index 1 to pass over it.
  // The label is the last of the four and may be absent, which hasLabel records.
  for (std::uint32_t i = 0; i < 4; ++i) e.fields[i] = csvField(csv, i + 1);
  e.hasLabel = csv.m_Fields > 4;
  csvClear(csv);
}

// Needs dst.fdCurrent to be set. The result refers either to a memo entry, which a later call may
// overwrite, or to the caller's scratch when there is no sector record to hold a memo; use it
// before asking for another key.
const CensusMemo::Entry& descriptionsOf(const std::string& key, dsThread& dst, CensusMemo::Entry& scratch) {
  CensusMemo* m = censusMemo(dst);
  const std::string& table = dst.fdCurrent->censusCodes;
  if (m == nullptr) {
    findDescriptions(table, key, scratch);
    return scratch;
  }
  for (std::size_t i = 0; i < m->used; ++i) {
    if (m->entries[i].key == key) return m->entries[i];
  }
  // Entries are replaced in turn: next wraps to 0 after the last one, while used grows to the
  // number of entries and stays there. The search above can therefore rely on entries 0 to used -
  // 1 being filled.
  CensusMemo::Entry& e = m->entries[m->next];
  m->next = (m->next + 1) % m->entries.size();
  m->used = std::min(m->used + 1, m->entries.size());
  findDescriptions(table, key, e);
  return e;
}

}  // namespace

// Expects the level's code field to be filled already and derives the other four fields from it.
// The code must end at a zero or fill its field, because padding spaces would become part of the
// key.
void getCensusCodeDescriptions(int isPropertyLevel, dsThread& dst) {
  if (!hasCensusTable(dst)) return;
  const CensusFields f = censusFieldsOf(isPropertyLevel, dst);
  // The code as it stands: up to its first zero.
  const std::size_t codeLen =
      static_cast<std::size_t>(std::find(f.code.begin(), f.code.end(), '\0') - f.code.begin());
  // No code means no descriptions: the code and all four fields are blanked without a search.
  if (codeLen == 0) {
    std::fill(f.code.begin(), f.code.end(), ' ');
    for (auto d : {f.affluence, f.lifeStage, f.additional, f.label}) std::fill(d.begin(), d.end(), ' ');
    return;
  }
  std::string key(f.code.data(), codeLen);
  key += '~';
  CensusMemo::Entry scratch;
  const CensusMemo::Entry& e = descriptionsOf(key, dst, scratch);
  // A key that is not found, or a line without a label, leaves the fields concerned as they stood,
  // apart from the padding below. A caller that needs them blank in that case has to clear them
  // first.
  if (e.found) {
    copyInto(f.affluence, e.fields[0]);
    copyInto(f.lifeStage, e.fields[1]);
    copyInto(f.additional, e.fields[2]);
    if (e.hasLabel) copyInto(f.label, e.fields[3]);
  }
  for (auto d : {f.affluence, f.lifeStage, f.additional, f.label}) padField(d);
}

// The number is a line of the census table counted from 0, so 1 picks the text after the first
// line feed. Zero, a negative number or a line past the end gives an empty code, which
// getCensusCodeDescriptions then turns into blank fields.
void getCensusCodeAndDescriptions(int censusCodeNumber, dsThread& dst) {
  std::span<char> code = fieldOf(dst.PcAddr.CensusCode);
  std::fill(code.begin(), code.end(), '\0');
  if (censusCodeNumber > 0 && dst.fdCurrent != nullptr) {
    const std::string& table = dst.fdCurrent->censusCodes;
    std::size_t pos = std::string::npos;
    const auto n = static_cast<std::size_t>(censusCodeNumber);
    if (const CensusMemo* m = censusMemo(dst)) {
      if (n < m->lineStarts.size()) pos = m->lineStarts[n];
    } else {
      // Without a memo the line is found by stepping over n line feeds, which gives the same
      // position as lineStarts[n].
      pos = 0;
      for (std::size_t feeds = 0; feeds < n && pos != std::string::npos; ++feeds) {
        const std::size_t lf = table.find('\n', pos);
        pos = lf == std::string::npos ? std::string::npos : lf + 1;
      }
    }
    if (pos != std::string::npos) {
      std::string_view line = std::string_view(table).substr(pos);
      // The line is cut at its line feed or at a zero, whichever comes first. What remains
      // supplies the code, as many characters as the field holds.
      line = line.substr(0, std::min(line.find('\n'), line.size()));
      line = line.substr(0, std::min(line.find('\0'), line.size()));
      copyInto(code, line.substr(0, std::min(line.size(), code.size())));
    }
  }
  // The descriptions come before the padding: the lookup takes the code up to its first zero, and
  // spaces added earlier would be searched for as part of it.
  getCensusCodeDescriptions(1, dst);
  padField(code);
}

// ---- Finding the sector and the postcode ------------------------------------------------

namespace {

// A sector code (kSectorCodeLen characters) as a number whose order is that
// of the codes compared byte by byte as unsigned characters.
std::uint64_t codeOrder(const char* code) {
  static_assert(kSectorCodeLen == sizeof(std::uint32_t) + sizeof(std::uint16_t));
  // Two loads of exactly the code's bytes (one wider load after narrower
  // stores would stall).
  std::uint32_t head = 0;
  // The first four bytes become the high part and the last two the low part. On a little-endian
  // machine they are swapped first, so that the first character weighs most: the bytes 41 42 31 20
  // 20 31 (hex) give 0x414231202031.
  std::uint16_t tail = 0;
  std::memcpy(&head, code, sizeof head);
  std::memcpy(&tail, code + sizeof head, sizeof tail);
  if constexpr (std::endian::native == std::endian::little) {
    head = __builtin_bswap32(head);
    tail = __builtin_bswap16(tail);
  }
  return static_cast<std::uint64_t>(head) << 16 | tail;
}

}  // namespace

// Finds the index entry for a sector code in fdCurrent->sirs, which must be in ascending order of
// code. The results are cleared first, so a failed search leaves sir null. On success sir points
// into that list and holds only while the list is unchanged.
bool GetSectorIndex(const char* sectorCode, dsThread& dst) {
  dst.indexSector = -1;
  dst.sectorNo = 0;
  dst.sir = nullptr;
  if (dst.fdCurrent == nullptr) return false;
  const auto& sirs = dst.fdCurrent->sirs;
  if (sirs.empty()) return false;
  const auto first = static_cast<signed char>(sectorCode[0]);
  std::size_t k = 0;
  // k ends at the last probe whose first character is below the wanted one. With probes A, B and D
  // at 0, 64 and 128 and a wanted C, k is 64: the first C can only lie after that entry, so the
  // fine scan starts there.
  for (std::size_t i = 0; i < sirs.size(); i += kCoarseStep) {
    if (static_cast<signed char>(sirs[i].Sector[0]) < first) {
      k = i;
    } else {
      break;
    }
  }
  // The codes compared byte by byte, as numbers in the same order.
  const std::uint64_t wanted = codeOrder(sectorCode);
  for (std::size_t i = k; i < sirs.size(); ++i) {
    const std::uint64_t here = codeOrder(sirs[i].Sector.data());
    if (here < wanted) continue;
    if (here == wanted) {
      dst.sir = &sirs[i];
      dst.sectorNo = static_cast<std::int32_t>(i);
      return true;
    }
    // The first code above the wanted one proves that it is absent, because the list is sorted.
    break;
  }
  return false;
}

namespace {

// How much of the sector a location request has decoded at load.
enum class LoadFor {
  postcode,  // a postcode lookup: the unit numbers and delivery points too are decoded as it asks
  lookup,    // what only the location record reads is decoded as the record asks for it
  everything,
};

// GetPostcodes, decoding at load as much as `depth` asks.
Status loadForLocation(const SectorIndexRec& sir, dsThread& dst, LoadFor depth) {
  dst.b.seps = 0;
  // The sector held is used again only if pcTell and the record's own location both name it.
  // Setting pcTell to -1 is thus enough to force a fresh load, as lookupPostcode does when the
  // record length changes.
  if (dst.pcTell == static_cast<std::int64_t>(sir.Loc) && dst.sector && dst.sector->sectorLoc == sir.Loc) {
    Sector& s = *dst.sector;
    // The sector may have been loaded under another grid reference setting, so the grid data is
    // checked against the present one even though nothing else is read again.
    checkCorrectGridDataLoaded(s.grid, s.noOfPostcodes, s.gridLocs, dst.useAlternateGridRefs, s.has6thDigits,
                               s.use6thDigit);
    // An earlier request may have loaded this sector to a lesser depth, so what the present depth
    // needs beyond that is decoded now. A postcode lookup needs nothing more at this point.
    if (depth != LoadFor::postcode) completeSectorUnits(s);
    if (depth == LoadFor::everything && !completeSector(s))
      return Status::corrupt("sector: its postcode block breaks the layout");
    return {};
  }
  const Status loaded = depth == LoadFor::everything ? doGetSector(sir, dst)
                        : depth == LoadFor::lookup   ? doGetSectorForLookup(sir, dst)
                                                     : doGetSectorForPostcode(sir, dst);
  if (!loaded) {
    // After a failed load the sector record cannot be relied on, so pcTell is reset to keep the
    // next request from taking it as already loaded.
    dst.pcTell = -1;
    return loaded;
  }
  dst.pcTell = sir.Loc;
  // DecodeAddress compares this offset with the current one to decide whether to copy the address
  // slices again. Left as it was, an equal offset in the new sector could pass for the slices of
  // the old one.
  if (dst.sector) dst.sector->lastAddrOffset = -1;
  return {};
}

}  // namespace

Status GetPostcodes(const SectorIndexRec& sir, dsThread& dst) {
  return loadForLocation(sir, dst, LoadFor::everything);
}

Status GetPostcodesForLookup(const SectorIndexRec& sir, dsThread& dst) {
  return loadForLocation(sir, dst, LoadFor::lookup);
}

Status GetPostcodesForPostcode(const SectorIndexRec& sir, dsThread& dst) {
  return loadForLocation(sir, dst, LoadFor::postcode);
}

// ---- The location record ----------------------------------------------------------------

namespace {

// The context indices of the chosen postcode, from its sector's arrays.
struct ContextIndices {
  std::int32_t streetWanted = 0, locWanted = 0, wardWanted = 0, NHSWanted = 0;
  std::int32_t constituencyWanted = 0, tvRegionWanted = 0, censusCodeWanted = 0;
  std::int32_t PCTWanted = 0, EERWanted = 0, UrbanRuralWanted = 0, LEAWanted = 0;
  std::int32_t lauaWanted = 0, WardCodeWanted = 0, PCTCodeWanted = 0;
  std::int32_t ConstituencyCodeWanted = 0, EERCodeWanted = 0, AuthorityCodeWanted = 0;
  std::int32_t DataNov2012Wanted = 0;
};

}  // namespace

// Fills dst.PcLoc for occurrence dst.pcWanted of the loaded sector; dst.sector must be set. It
// looks up the occurrence's value numbers first and then writes the values of the contexts they
// point into. It also leaves the delivery point count and the address slice positions that
// DecodeAddress works from.
Result GetLocationInfo(std::int32_t destVli, dsThread& dst) {
  Sector& s = *dst.sector;
  const sectorDataInfo& sdi = s.sdi;
  PcLocRecInternal& r = dst.PcLoc;
  const bool full = destVli > kBasicLocationData;
  const ContextReturn how = contextReturnFor(dst);
  // The clamp keeps p inside the per-postcode arrays whatever pcWanted holds.
  const std::size_t p = static_cast<std::size_t>(std::clamp(dst.pcWanted, 0, sectorDataInfo::N - 1));
  // Damage found on the way is only noted here: the rest of the record is still filled, and the
  // result becomes readFailed at the end.
  bool soundText = true;

  dst.b.seps = 0;

  if (full) {
    if (const GridData* entry = sectorGridEntry(s, p)) {
      const GridData& g = *entry;
      // The grid texts may fill their whole width without a terminating zero, so their length is
      // measured with a limit.
      SetField(r.GridE, std::string_view(g.gridE, strnlen(g.gridE, kGridWidth)));
      SetField(r.GridN, std::string_view(g.gridN, strnlen(g.gridN, kGridWidth)));
      SetField(r.Latitude, std::string_view(g.lat, strnlen(g.lat, kLatLongWidth)));
      SetField(r.Longitude, std::string_view(g.lon, strnlen(g.lon, kLatLongWidth)));
    } else {
      ClearField(r.GridE);
      ClearField(r.GridN);
      ClearField(r.Latitude);
      ClearField(r.Longitude);
    }
    if (s.use6thDigit) {
      // One entry packs both sixth digits, easting in the tens and northing in the units: 37 gives
      // '3' and '7'.
      const int v = sectorEntry(s, kLazyGrid6thDigit, p);
      r.GridE6thDigit[0] = static_cast<char>('0' + v / 10 % 10);
      r.GridN6thDigit[0] = static_cast<char>('0' + v % 10);
    } else {
      r.GridE6thDigit[0] = ' ';
      r.GridN6thDigit[0] = ' ';
    }
  }

  ContextIndices want;
  want.streetWanted = sectorEntry(s, kLazyStreet, p);
  want.locWanted = sectorEntry(s, kLazyLocality, p);
  if (full) {
    want.wardWanted = sectorEntry(s, kLazyWard, p);
    want.NHSWanted = sectorEntry(s, kLazyNhs, p);
    want.constituencyWanted = sectorEntry(s, kLazyConstituency, p);
    want.tvRegionWanted = sectorEntry(s, kLazyTvRegion, p);
    want.censusCodeWanted = sectorEntry(s, kLazyCensusCodes, p);
    want.PCTWanted = sectorEntry(s, kLazyPCT, p);
    want.EERWanted = sectorEntry(s, kLazyEER, p);
    want.UrbanRuralWanted = sectorEntry(s, kLazyUrbanRural, p);
    want.LEAWanted = sectorEntry(s, kLazyLEA, p);
    want.lauaWanted = sectorEntry(s, kLazyLaua, p);
    want.WardCodeWanted = sectorEntry(s, kLazyWardCode, p);
    want.PCTCodeWanted = sectorEntry(s, kLazyPCTCode, p);
    want.ConstituencyCodeWanted = sectorEntry(s, kLazyConstituencyCode, p);
    want.EERCodeWanted = sectorEntry(s, kLazyEERCode, p);
    want.AuthorityCodeWanted = sectorEntry(s, kLazyAuthorityCode, p);
    want.DataNov2012Wanted = sectorEntry(s, kLazyDataNov2012, p);
  }

  // One locality number serves all the place contexts, from dependent locality and town to the
  // traditional and administrative counties further down, so their values must stay in step.
  const auto loc = static_cast<std::size_t>(want.locWanted);
  contextInto(fieldOf(r.DepLoc), loc, s, kDepLocContext, how);
  contextInto(fieldOf(r.DblDepLoc), loc, s, kDblDepLocContext, how);
  contextInto(fieldOf(r.Town), loc, s, kTownContext, how);
  contextInto(QEN_LOC_SPAN(r, CountySource, 31), loc, s, kCountyContext, how);
  contextInto(fieldOf(r.CountyAbbr), loc, s, kCountyAbbrContext, how);
  contextInto(fieldOf(r.STDCode), loc, s, kSTDCodeContext, how);
  // Index 0 is used whatever the postcode, so all postcodes of a sector show the same value here.
  contextInto(fieldOf(r.Mailsort), 0, s, kMailsortContext, how);

  if (full) {
    // This has to come before the getLaua call, which takes its key from the ward code just
    // written.
    contextInto(QEN_LOC_SPAN(r, WardCode, 56), static_cast<std::size_t>(want.wardWanted), s, kWardContext,
                how);
    if (!s.gotLaua) {
      std::fill(std::begin(r.Laua), std::end(r.Laua), '\0');
      getLaua(std::string_view(r.WardCode, sizeof r.WardCode), fieldOf(r.Laua));
      // An address request without padding keeps the zeros after the name; in every other case
      // they become spaces.
      if (!(how.getAddresses && how.noPad)) padField(fieldOf(r.Laua));
    }
  }

  const auto street = static_cast<std::size_t>(want.streetWanted);
  // Both street contexts are read with the same number, which keeps a street together with its
  // dependent street.
  contextInto(fieldOf(r.Street), street, s, kStreetContext, how);
  contextInto(fieldOf(r.DepStreet), street, s, kDepStreetContext, how);

  if (full) {
    const auto idx = [](std::int32_t v) { return static_cast<std::size_t>(v); };
    contextInto(QEN_LOC_SPAN(r, NHSCode, 53), idx(want.NHSWanted), s, kNHSNameContext, how);
    contextInto(QEN_LOC_SPAN(r, NHSRegionCode, 43), idx(want.NHSWanted), s, kNHSRegionContext, how);
    contextInto(fieldOf(r.Constituency), idx(want.constituencyWanted), s, kConstituencyContext, how);
    contextInto(fieldOf(r.TVRegion), idx(want.tvRegionWanted), s, kTVRegionContext, how);
    contextInto(fieldOf(r.CensusCode), idx(want.censusCodeWanted), s, kCensusCodeContext, how);
    contextInto(QEN_LOC_SPAN(r, PCTCode, 53), idx(want.PCTWanted), s, kPCTContext, how);
    contextInto(QEN_LOC_SPAN(r, EERCode, 42), idx(want.EERWanted), s, kEERContext, how);
    contextInto(QEN_LOC_SPAN(r, UrbanRuralCode, 62), idx(want.UrbanRuralWanted), s, kUrbanRuralContext, how);
    contextInto(QEN_LOC_SPAN(r, LEACode, 53), idx(want.LEAWanted), s, kLEAContext, how);

    if (dst.ds != nullptr && dst.ds->gotSOA) {
      // These two contexts are indexed by the postcode's own position and not through an array of
      // value numbers, so they hold one value per postcode.
      contextInto(fieldOf(r.SOALower), p, s, kSOALowerContext, how);
      contextInto(fieldOf(r.SOAMiddle), p, s, kSOAMiddleContext, how);
      if (!soundAreaCode(fieldOf(r.SOALower)) || !soundAreaCode(fieldOf(r.SOAMiddle))) soundText = false;
    } else {
      ClearField(r.SOALower);
      ClearField(r.SOAMiddle);
    }

    if (s.gotLaua) {
      // One context value holds the code followed by the name. It is read into a buffer of their
      // joint width and then split between the two fields.
      char laua[kLauaCodeWidth + kLauaNameWidth];
      getPcContextItem(std::span<char>(laua), idx(want.lauaWanted), s.ctx(kLauaContext), how);
      std::copy_n(laua, kLauaCodeWidth, r.LauaCode);
      std::copy_n(laua + kLauaCodeWidth, kLauaNameWidth, r.Laua);
    } else {
      // The code comes only with the sector's own local-authority data.
      ClearField(r.LauaCode);
    }

    contextInto(fieldOf(r.WardCode9), idx(want.WardCodeWanted), s, kWardCodeContext, how);
    contextInto(fieldOf(r.PCTCode9), idx(want.PCTCodeWanted), s, kPCTCodeContext, how);
    contextInto(fieldOf(r.ConstituencyCode9), idx(want.ConstituencyCodeWanted), s, kConstituencyCodeContext,
                how);
    contextInto(fieldOf(r.EERCode9), idx(want.EERCodeWanted), s, kEERCodeContext, how);
    contextInto(fieldOf(r.AuthorityCode9), idx(want.AuthorityCodeWanted), s, kAuthorityCodeContext, how);
    contextInto(QEN_LOC_SPAN(r, SubCountryName, 88), idx(want.DataNov2012Wanted), s, kDataNov2012Context,
                how);
    // Display case is applied to these two fields directly in the record, without consulting the
    // case switch in how.
    Capitalise(r.SubCountryName, sizeof r.SubCountryName);
    Capitalise(r.DCCName, sizeof r.DCCName);

    // The four fields are blanked first because the lookup leaves them alone when there is no
    // census table or the code is not in it. The census code itself was written further up, and
    // the lookup depends on that.
    ClearField(r.Affluence);
    ClearField(r.LifeStage);
    ClearField(r.AdditionalCensusInfo);
    ClearField(r.CensusLabel);
    getCensusCodeDescriptions(0, dst);

    contextInto(fieldOf(r.TradCounty), loc, s, kTradCountyContext, how);
    contextInto(fieldOf(r.AdminCounty), loc, s, kAdminCountyContext, how);
  }

  // The array is read directly and not through sectorEntry, so its entries must already be decoded
  // up to p; lookupPostcode sees to that before the call.
  const int d = sdi.dPtsArray[p];
  s.deliveryPoints = static_cast<std::int16_t>(d);
  SetFieldNumber(r.DeliveryPoints, d);
  r.UserType[0] = ' ';
  // No delivery points marks a large user: the record shows 1 and user type L, while
  // s.deliveryPoints stays 0. A count of 12 stays "12" with a blank user type. DecodeAddress tells
  // the two kinds apart by this user type.
  if (r.DeliveryPoints[0] == '0') {
    r.DeliveryPoints[0] = '1';
    r.UserType[0] = 'L';
  }
  // An entry becomes a single digit character, 2 giving '2', so it is a digit only for entries 0
  // to 9.
  r.OccupancyType[0] = static_cast<char>(sectorEntry(s, kLazyOccupancy, p) + '0');
  r.AddressType[0] = static_cast<char>(sectorEntry(s, kLazyAddressType, p) + '0');

  AddressSlices slices;
  // The positions are only stored here. DecodeAddress copies the slices when an address is asked
  // for, and compares addrOffset with that of its last copy.
  if (!addressSlicesOf(s, p, slices)) soundText = false;
  dst.addrOffset = slices.addrOffset;
  dst.addrSize = slices.addrSize;
  dst.addrExtraOffset = slices.addrExtraOffset;
  dst.addrExtraSize = slices.addrExtraSize;
  return soundText ? Result::ok : Result::readFailed;
}

// ---- Finding a postcode occurrence ------------------------------------------------------

Answer lookupPostcode(PcLocRec* r, std::int32_t recNo, dsThread& dst) {
  // The checks run from cheap to costly: the postcode's form, the sector index, the sector load,
  // the unit and last the occurrence number recNo, counted from 1. The caller's record is written
  // only when all of them pass, and the answer then carries the number of occurrences.
  dst.getAddresses = false;
  dst.lookForMatch = false;

  char* data = nullptr;
  const std::int32_t L = locationDataLength(r, data, dst);
  // Another record length can ask for a different set of data, so the sector held is given up and
  // loaded again under the new length.
  if (L != dst.destVli) {
    dst.destVli = L;
    dst.pcTell = -1;
  }

  PcLocRecInternal& rec = dst.PcLoc;
  // At most kPostcodeLen characters are taken from the caller. A shorter record, or none at all,
  // leaves spaces in the rest of the field.
  const std::size_t given = static_cast<std::size_t>(std::clamp<std::int32_t>(L, 0, kPostcodeLen));
  std::memset(rec.Postcode, ' ', kPostcodeLen);
  if (data != nullptr) std::memcpy(rec.Postcode, data, given);
  dst.pcRec = &rec;

  char oc[kOutFieldSize] = {};
  char ic[kInCodeSize] = {};
  if (CheckPostcode(rec.Postcode, oc, ic) != 1) return Result::invalidPostcode;
  padField(fieldOf(rec.Postcode));

  char sectorCode[kSectorCodeSize] = {};
  GetSectorCode(sectorCode, oc, ic);
  if (!GetSectorIndex(sectorCode, dst) || dst.sir == nullptr) return Result::noMatch;

  if (!loadForLocation(*dst.sir, dst, LoadFor::postcode)) return Result::readFailed;

  // The unit is checked only after the sector has been found and loaded, so an unusable unit in an
  // unknown sector is reported as noMatch and not as invalidPostcode.
  const int unit = GetUnitInt(ic);
  if (unit < 0) return Result::invalidPostcode;

  Sector& s = *dst.sector;
  // Occurrences of the same unit stand next to each other in the sector, so a first position and a
  // count describe them all. A negative first means the sector does not have the unit.
  const UnitRun run = findUnit(s, unit);
  if (run.first < 0) return Result::noMatch;
  if (recNo < 1 || recNo > run.count) return Result::invalidRecord;
  const int pos = run.first;
  const int count = run.count;

  // With a run starting at 12 and recNo 2 this gives position 13. It is set only after recNo has
  // been checked against the run, so it stays within it.
  dst.pcWanted = pos + recNo - 1;
  // What the record reads of the occurrence from arrays and contexts that
  // are decoded as far as asked: its delivery points, and the small-area
  // codes from the resume point before it.
  const auto p = static_cast<std::size_t>(dst.pcWanted);
  // The value returned is not needed: the call is made so that the delivery points are decoded up
  // to p before GetLocationInfo reads the array itself.
  sectorEntry(s, kLazyDeliveryPoints, p);
  resumeContextsFor(s, p);
  if (GetLocationInfo(L, dst) != Result::ok) return Result::readFailed;
  copyLocationResult(data, L, dst);
  return Answer::of(count);
}

}  // namespace qen
