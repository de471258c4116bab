// Match iteration: the walk over candidate sectors and postcodes.
#include "search/match.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <span>

#include "auxdata/address_record.h"
#include "decode/get_address.h"
#include "decode/get_postcode.h"
#include "decode/item_stream.h"
#include "decode/sector.h"
#include "qen/qen.h"
#include "runtime/index_file.h"
#include "runtime/record_copy.h"
#include "search/match_fields.h"
#include "search/match_rules.h"
#include "search/metaphone.h"
#include "search/search_setup.h"
#include "search/search_state.h"
#include "text/no_case.h"
#include "text/postcode.h"
#include "text/strutil.h"

namespace qen {

namespace {

using match_fields::fieldOf;
using match_fields::kLocalityBits;
using match_fields::kTownCountyTypes;
using match_fields::kWorkChars;
using match_fields::numberValue;
using match_fields::termText;

namespace sf = search_format;

}  // namespace

// ---- Iteration --------------------------------------------------------------------------

bool GetSectorIndexRec(std::int32_t n, SearchState& dst) {
  // The shortcut compares only the sector number and a non-null record, not the file it came from,
  // so a change of dst.fdCurrent has to reset dst.indexSector or dst.sir before the next call.
  if (n == dst.indexSector && dst.sir != nullptr) return true;
  const fileData* fd = dst.fdCurrent;
  if (fd != nullptr && n >= 0 && static_cast<std::size_t>(n) < fd->sirs.size()) {
    dst.sir = &fd->sirs[static_cast<std::size_t>(n)];
    dst.indexSector = n;
  } else {
    // A number outside the file's sectors clears both members together. With dst.sir null the
    // shortcut above cannot fire, so a later call looks the record up again.
    dst.sir = nullptr;
    dst.indexSector = -1;
  }
  return true;
}

namespace {

// Loads the search's current sector (kept when it is loaded already). The
// iteration reads the arrays decoded at load and fills location records
// through GetLocationInfo, so the rest is decoded only as far as asked.
// The delivery-point count walks to one postcode and reads the unit numbers
// and delivery points through sectorEntry, so those too are decoded only as
// far as it goes (`counting`).
bool loadCurrentSector(SearchState& dst, bool counting = false) {
  const std::int32_t n = dst.ct->currentSector;
  GetSectorIndexRec(n, dst);
  if (dst.sir == nullptr) return false;
  dst.sectorNo = n;
  // Both calls decode only part of the sector. The rest is decoded on demand by sectorEntry, which
  // is why the code below reads the per-postcode values through it and not from the arrays
  // directly.
  const Status loaded =
      counting ? GetPostcodesForPostcode(*dst.sir, dst) : GetPostcodesForLookup(*dst.sir, dst);
  return loaded.ok() && dst.sector;
}

// The same while an index entry is being read: the index file position is
// kept.
bool loadCurrentSectorKeepingIndex(SearchState& dst) {
  const std::int32_t at = dst.indexCurrent;
  const bool loaded = loadCurrentSector(dst);
  // The seek comes first in the expression so that it runs even when loading failed. With the
  // operands swapped, a failed load would leave the index position moved and the caller would read
  // its next record from the wrong place.
  return SeekIndexEntries(at, dst).ok() && loaded;
}

void markPostcode(std::array<std::uint8_t, kPostcodeMaskBytes>& mask, std::size_t p) {
  MaskRef(std::span<std::uint8_t>(mask)).set(p);
}

bool anyPositionIn(std::array<std::uint8_t, kPostcodeMaskBytes>& mask, std::size_t from, std::size_t end) {
  const MaskRef ref{std::span<std::uint8_t>(mask)};
  // The end is capped at the number of mask positions, because the range comes from an index
  // record and may reach past the mask.
  return ref.findNext(from, std::min<std::size_t>(end, sf::kMaxPostcodePositions)) >= 0;
}

// GetPostcodeMask with the read status: `read` tells why when the entry
// could not be read to its end.
bool postcodeMaskOfEntry(searchContext& sc, SearchState& dst, Status& read) {
  clientThread& ct = *dst.ct;
  read = {};
  bool marked = false;
  for (;;) {
    indexSectorRec rec;
    if (read = ReadIndexSectorRec(rec, dst); !read) return marked;
    const auto type = static_cast<int>(rec.type());
    // The type is checked against kRecTypeCount before it is used as a shift count. Records of
    // other sectors or of types the term does not have are still read, since that is how the walk
    // gets to the end of the entry.
    const bool wanted = type < kRecTypeCount && (sc.typesGot & (std::uint32_t{1} << type)) != 0 &&
                        static_cast<std::int32_t>(rec.sectorNo()) == ct.currentSector;
    if (wanted) {
      switch (type) {
        case orgType:
        case buildingType:
        case subBuildingType:
          // For these three types postcodeNo is the position of the postcode within the sector, so
          // it can be marked without decoding the sector. A position beyond the mask is dropped.
          if (rec.postcodeNo() < sf::kMaxPostcodePositions) {
            markPostcode(ct.indexPostcodeMask, rec.postcodeNo());
            marked = true;
          }
          break;
        case streetType:
        case depStreetType: {
          // The extra word gives a range of positions for the street. When no postcode in it is
          // still a candidate after the earlier search fields, marking would change nothing, as
          // the masks are combined with "and" later, so the costly sector load is skipped.
          if (rec.extraWords() >= 1 && !anyPositionIn(ct.postcodeMask, sf::StreetRangeFirst(rec.extraInfo[0]),
                                                      sf::StreetRangeEnd(rec.extraInfo[0])))
            break;
          if (!loadCurrentSectorKeepingIndex(dst)) break;
          Sector& s = *dst.sector;
          const int n = std::min<int>(s.noOfPostcodes, sectorDataInfo::N);
          for (int p = 0; p < n; ++p) {
            // For streets postcodeNo is the number of the street within the sector, not a
            // position. Each postcode whose own street number equals it is marked, so with street
            // numbers 4, 7, 7 and a record naming 7, positions 1 and 2 are marked.
            if (static_cast<std::uint32_t>(sectorEntry(s, kLazyStreet, static_cast<std::size_t>(p))) ==
                rec.postcodeNo()) {
              markPostcode(ct.indexPostcodeMask, static_cast<std::size_t>(p));
              marked = true;
            }
          }
          break;
        }
        case depLocType:
        case dblDepLocType: {
          if (!loadCurrentSectorKeepingIndex(dst)) break;
          const PcContext& c = dst.sector->ctx(type == depLocType ? kDepLocContext : kDblDepLocContext);
          if (GetPostcodeMatches(c, sc, dst)) marked = true;
          break;
        }
        default:  // town, county, county abbreviation, alias locality
          // These types do not narrow the postcodes of a sector, so every position is marked,
          // including those past noOfPostcodes. Readers of the mask therefore have to limit their
          // search to the sector's own count.
          ct.indexPostcodeMask.fill(0xFF);
          marked = true;
          break;
      }
    }
    // The entry ends at its record flagged as last, or at the end of the term's index range if
    // that comes first. This test also runs for unwanted records, otherwise the walk would go on
    // into the next entry.
    if (rec.isLast() || dst.indexCurrent >= sc.indexEnd) return marked;
  }
}

}  // namespace

bool GetPostcodeMatches(const PcContext& context, const searchContext& sc, SearchState& dst) {
  if (!dst.ct || !dst.sector) return false;
  clientThread& ct = *dst.ct;
  Sector& s = *dst.sector;
  const std::string_view text = termText(sc);
  const int n = std::min<int>(s.noOfPostcodes, sectorDataInfo::N);
  bool marked = false;
  for (std::size_t i = 0; i < context.items; ++i) {
    // A phonetic-only term takes every item without comparing its text. The address rules make the
    // real sound comparison later.
    bool matches = sc.metaphoneOnly != 0;
    if (!matches) {
      char value[kWorkChars] = {};
      CopyText(value, ContextValue(context, i));
      CleanupAll(value);
      RemoveSpaces(value);
      const std::string_view cleaned(value);
      // The offset counts characters of the cleaned text without spaces, so it is applied after
      // both clean-ups. It is raised to 0 when negative, and the size test must precede substr,
      // which throws for a start beyond the end.
      const auto offset = static_cast<std::size_t>(std::max<int>(context.capitaliseOffset, 0));
      matches = offset <= cleaned.size() && StartsWithNoCase(cleaned.substr(offset), text);
    }
    if (!matches) continue;
    for (int p = 0; p < n; ++p) {
      // An item is shared by all postcodes whose locality number is its position in the context,
      // so one matching item can mark several postcodes.
      if (static_cast<std::size_t>(sectorEntry(s, kLazyLocality, static_cast<std::size_t>(p))) == i) {
        markPostcode(ct.indexPostcodeMask, static_cast<std::size_t>(p));
        marked = true;
      }
    }
  }
  return marked;
}

bool GetPostcodeMask(searchContext& sc, SearchState& dst) {
  if (!dst.ct) return false;
  Status read;
  return postcodeMaskOfEntry(sc, dst, read);
}

Status LookupPostcodes(searchContext& sc, SearchState& dst) {
  if (!dst.ct || sc.indexEnd <= sc.indexStart || sc.indexStart < 0) return Result::noMatch;
  if (const Status seek = SeekIndexEntries(sc.indexStart, dst); !seek) return seek;
  bool marked = false;
  // Each pass consumes one whole index entry, either by skipping it or by reading its sector
  // records. That keeps dst.indexCurrent at the start of an entry whenever the loop tests it.
  while (dst.indexCurrent < sc.indexEnd) {
    std::int32_t textpos = 0;
    if (const Status read = ReadIndexTextPos(textpos, dst); !read) return read;
    // Entries of the range may share the search key but differ in text. Only those whose text
    // position lies from dataStart to dataEnd, both included, belong to the term, while a
    // phonetic-only term takes them all.
    if (!sc.metaphoneOnly && (textpos < sc.dataStart || textpos > sc.dataEnd)) {
      const Status skip = SkipEntry(sc, dst);
      if (lookupFailed(skip)) return skip;
      if (!skip) break;  // the range ended inside the entry
      continue;
    }
    Status read;
    if (postcodeMaskOfEntry(sc, dst, read)) marked = true;
    // The read status is tested after the marks are noted. An entry cut short is a failure even if
    // some of its records had already marked postcodes.
    if (!read) return read;
  }
  return marked ? Status{} : Status{Result::noMatch};
}

Answer GetNextSector(SearchState& dst) {
  clientThread& ct = *dst.ct;
  // Without an open file the count is 0, so no sector is found and the search is reported as
  // complete.
  const std::size_t sectors = dst.fdCurrent != nullptr ? dst.fdCurrent->noOfSectors : 0;
  const std::int64_t next =
      ct.sectors().findNext(static_cast<std::size_t>(std::max<std::int32_t>(ct.currentSector, 0)), sectors);
  if (next < 0) {
    ct.searchComplete = true;
    return Result::searchComplete;
  }
  ct.currentSector = static_cast<std::int32_t>(next);
  dst.sectorNo = ct.currentSector;
  // The search for the next sector starts at currentSector itself. Clearing its bit here is what
  // makes the following call move on instead of returning the same sector again.
  ct.sectors().reset(static_cast<std::size_t>(next));
  // All postcodes start as candidates and each restricting field can only take some away. Within a
  // field the marks of its terms add up, so "street A or street B, in locality C" becomes (A or B)
  // and C.
  ct.postcodeMask.fill(0xFF);
  ct.indexPostcodeMask.fill(0);

  // Each search field's group of alternatives restricts the postcodes to
  // those the index names for one of its terms, unless one of them is a
  // term that names no text or a substring term, which can match anywhere.
  for (searchContext* p = ct.searchList; p != nullptr;) {
    // A group is a run of neighbouring terms with the same fieldNo, closed early by the last flag.
    // Here end becomes its final term, and the loops below include it.
    searchContext* end = p;
    while (!end->last && end->next != nullptr && end->next->fieldNo == p->fieldNo) end = end->next;
    bool restricts = true;
    for (searchContext* q = p;; q = q->next) {
      if (q->typesGot != kTypesGotDeleted && (q->text[0] == '\0' || q->instring != 0)) restricts = false;
      if (q == end) break;
    }
    if (restricts) {
      ct.indexPostcodeMask.fill(0);
      for (searchContext* q = p;; q = q->next) {
        if (q->typesGot != kTypesGotDeleted) {
          if (q->typesGot & kTownCountyTypes) {
            // Town and county terms cannot tell the postcodes of one sector apart, so the index is
            // not read and all stay candidates. The address rules still compare the names.
            ct.indexPostcodeMask.fill(0xFF);
          } else if (const Status found = LookupPostcodes(*q, dst); lookupFailed(found)) {
            // The sector is left: the index cannot tell its postcodes.
            noteLookupFailure(ct, found);
            ct.indexPostcodeMask.fill(0);
            ct.postcodeMask.fill(0);
            return found.result();
          }
        }
        if (q == end) break;
      }
      // The field's marks are complete only here. The field mask is then emptied so that the next
      // group does not inherit them.
      MaskRef(std::span<std::uint8_t>(ct.postcodeMask)).andWith(ct.indexPostcodeMask);
      ct.indexPostcodeMask.fill(0);
    }
    p = end->next;
  }
  return Answer::of(
      std::any_of(ct.postcodeMask.begin(), ct.postcodeMask.end(), [](std::uint8_t b) { return b != 0; }) ? 1
                                                                                                         : 0);
}

std::int32_t GetSearchLocationInfo(SearchState& dst) {
  Sector& s = *dst.sector;
  PcLocRecInternal& r = dst.PcLoc;
  const auto p = static_cast<std::size_t>(std::clamp(dst.pcWanted, 0, sectorDataInfo::N - 1));
  const ContextReturn how = contextReturnFor(dst);

  // The types of all live terms are combined, so only the fields that some match rule will read
  // are decoded for each candidate. A new rule that reads another field needs its decoding added
  // here.
  std::uint32_t types = 0;
  for (const searchContext* sc = dst.ct->searchList; sc != nullptr; sc = sc->next)
    if (sc->typesGot != kTypesGotDeleted) types |= sc->typesGot;
  const auto loc = static_cast<std::size_t>(sectorEntry(s, kLazyLocality, p));
  const auto street = static_cast<std::size_t>(sectorEntry(s, kLazyStreet, p));
  const auto into = [](char* f, std::size_t width) { return std::span<char>(f, width); };

  if (types & kLocalityBits) {
    getPcContextItem(into(r.DepLoc, sizeof r.DepLoc), loc, s.ctx(kDepLocContext), how);
    getPcContextItem(into(r.DblDepLoc, sizeof r.DblDepLoc), loc, s.ctx(kDblDepLocContext), how);
  }
  if (types & kTownTypes) getPcContextItem(into(r.Town, sizeof r.Town), loc, s.ctx(kTownContext), how);
  if (types & kCountyTypes) {
    // The county context holds the source character and the county.
    char* countyFields = reinterpret_cast<char*>(&r) + offsetof(PcLocRecInternal, CountySource);
    // The span covers two members at once, so County must directly follow CountySource in
    // PcLocRecInternal.
    getPcContextItem(into(countyFields, sizeof r.CountySource + sizeof r.County), loc, s.ctx(kCountyContext),
                     how);
    getPcContextItem(into(r.CountyAbbr, sizeof r.CountyAbbr), loc, s.ctx(kCountyAbbrContext), how);
    getPcContextItem(into(r.TradCounty, sizeof r.TradCounty), loc, s.ctx(kTradCountyContext), how);
    getPcContextItem(into(r.AdminCounty, sizeof r.AdminCounty), loc, s.ctx(kAdminCountyContext), how);
  }
  if (types & kStreetTypes) {
    getPcContextItem(into(r.Street, sizeof r.Street), street, s.ctx(kStreetContext), how);
    getPcContextItem(into(r.DepStreet, sizeof r.DepStreet), street, s.ctx(kDepStreetContext), how);
  }

  const int d = sectorEntry(s, kLazyDeliveryPoints, p);
  s.deliveryPoints = static_cast<std::int16_t>(d);
  char points[4] = {};
  std::snprintf(points, sizeof points, "%d", d);
  std::memset(r.DeliveryPoints, ' ', sizeof r.DeliveryPoints);
  std::memcpy(r.DeliveryPoints, points, std::strlen(points));
  r.UserType[0] = ' ';
  // A postcode with no delivery points is given the count 1 in the record, while the sector keeps
  // the real 0. _doGetMatch reads the count back from this field, so its address loop runs once
  // for such a postcode instead of passing over it.
  if (d == 0) {
    r.DeliveryPoints[0] = '1';
    r.UserType[0] = 'L';
  }

  // The slices tell where the address data of this postcode lies. They are stored in dst for
  // reading its addresses, so this has to run before the first readAddressWithVerdict of a
  // candidate.
  AddressSlices slices;
  const bool sound = addressSlicesOf(s, p, slices);
  dst.addrOffset = slices.addrOffset;
  dst.addrSize = slices.addrSize;
  dst.addrExtraOffset = slices.addrExtraOffset;
  dst.addrExtraSize = slices.addrExtraSize;
  return sound ? 0 : -1;
}

bool checkDistance(const PcLocRecInternal& r, SearchState& dst) {
  if (!dst.ct || dst.ct->refDistance == 0) return true;
  double east = numberValue(TrimView(fieldOf(r.GridE)));
  double north = numberValue(TrimView(fieldOf(r.GridN)));
  // For a reference point in this range the candidate's coordinates are moved to the same origin
  // before measuring. A candidate at 20000, 40000 is measured as 2000, 55000. A distance equal to
  // the radius still counts as inside.
  if (dst.ct->refGridE <= 17999 && dst.ct->refGridN >= 50001 && dst.ct->refGridN <= 60999) {
    east -= 18000;
    north += 15000;
  }
  return calculateDistance(east, north, dst.ct->refGridE, dst.ct->refGridN) <= dst.ct->refDistance;
}

// The walk resumes where the last call stopped. Its position is kept in the client thread: the
// current sector, the current postcode, the bits left in the postcode mask, and sectorDone, which
// asks for a new sector on entry.
Answer _doGetMatch(PcLocRec* r, std::int32_t skipSector, SearchState& dst) {
  if (!dst.ct || dst.fdCurrent == nullptr) return Result::openFailed;
  clientThread& ct = *dst.ct;
  char* data = nullptr;
  const std::int32_t length = locationDataLength(r, data, dst);
  if (length != dst.destVli) {
    dst.destVli = length;
    dst.pcTell = -1;
  }
  dst.lookForMatch = true;
  dst.pcRec = nullptr;
  if (ct.searchComplete) return Result::searchComplete;

  // A sector without candidates is returned as 0 at once, so one call enters at most one sector
  // and the caller repeats the call to go on.
  if (skipSector != 0 || ct.sectorDone) {
    const Answer next = GetNextSector(dst);
    if (!next.ok() || next.value() == 0) return next;
    ct.currentPostcode = 0;
    ct.sectorDone = false;
  }

  // In counting mode addresses are numbered across the candidate postcodes without being read. The
  // count starts at 0 in each call.
  const bool counting = ct.dpsWanted != kAllDeliveryPoints;
  std::uint32_t counted = 0;
  for (;;) {
    dst.pcRec = &dst.PcLoc;
    if (!loadCurrentSector(dst, counting)) {
      ct.sectorDone = true;
      dst.pcRec = nullptr;
      return Result::readFailed;
    }
    ReadString(nullptr, dst.b);
    Sector& s = *dst.sector;
    const auto postcodes = static_cast<std::size_t>(std::min<int>(s.noOfPostcodes, sectorDataInfo::N));
    MaskRef mask{std::span<std::uint8_t>(ct.postcodeMask)};
    const std::int64_t found = mask.findNext(ct.currentPostcode, postcodes);
    if (found < 0) {
      ct.sectorDone = true;
      return Answer::of(0);
    }
    const auto p = static_cast<std::size_t>(found);
    ct.currentPostcode = static_cast<std::uint16_t>(p);
    // The bit is cleared before the postcode is tested, so each continue below goes on to a later
    // postcode and the next call does not return this one again.
    mask.reset(p);
    dst.pcWanted = static_cast<std::int32_t>(p);

    // The postcode: the sector's text (outward code padded to 4, sector
    // digit) and the unit letters.
    char postcode[kPostcodeLen + 1] = {};
    std::memset(postcode, ' ', 5);
    std::memcpy(postcode, s.strSector, BoundedLength(s.strSector, 5));
    if (!GetUnitFromInt(postcode + 4, sectorEntry(s, kLazyUnits, p))) continue;
    const char* inward = postcode + 4;
    // The limits apply only in the first and last sector of the range, since the sectors between
    // lie wholly inside it. The sector digit and unit letters are compared as text, so with
    // IncodeFrom "1AB" the postcode ending "1AA" is passed over.
    if (ct.currentSector == ct.startSector && std::memcmp(inward, ct.IncodeFrom, 3) < 0) continue;
    if (ct.currentSector == ct.endSector && std::memcmp(inward, ct.IncodeTo, 3) > 0) continue;

    PcLocRecInternal& loc = dst.PcLoc;
    ContractPostcode(loc.Postcode, postcode);
    Pad(loc.Postcode, kPostcodeLen);
    // The flag is set only while the candidate is decoded and tested. No path leaves the loop body
    // between here and the line that clears it, and new code in between must keep it so.
    dst.noCaseShift = true;
    GetSearchLocationInfo(dst);

    const std::int32_t addresses = numberValue(fieldOf(loc.DeliveryPoints));
    bool isResult = false;
    bool failed = false;
    PcAddrRec address;
    std::memset(&address, ' ', sizeof address);
    std::memcpy(address.VLI, "0662", sizeof address.VLI);
    for (std::int32_t k = 1; k <= addresses; ++k) {
      if (counting) {
        // The wanted address is the one reached after dpsWanted others. With dpsWanted 5 and
        // postcodes of 3 and 4 addresses, the first raises the count to 3 and the second to 5, so
        // its third address is chosen and addrWanted becomes 3.
        if (counted == ct.dpsWanted && ct.addrWanted == kAllDeliveryPoints) {
          ct.addrWanted = static_cast<std::uint32_t>(k);
          isResult = true;
          break;
        }
        ++counted;
        continue;
      }
      const Answer verdict = readAddressWithVerdict(&address, k, dst);
      if (verdict.ok() && verdict.value() > 0) {
        isResult = true;
        break;
      }
      // Only a read failure ends the walk. Any other verdict that is not positive means this
      // address does not match, and the next one is tried.
      if (verdict.result() == Result::readFailed) {
        failed = true;
        break;
      }
    }
    dst.noCaseShift = false;
    if (failed) {
      ct.sectorDone = true;
      dst.pcRec = nullptr;
      return Result::readFailed;
    }
    if (!isResult) continue;
    // The small-area code lists are decoded from the resume point before
    // the postcode, as a postcode lookup decodes them.
    resumeContextsFor(s, p);
    // The full record is filled only for a postcode that has matched, which keeps rejected
    // candidates cheap. The distance check comes after it, and a postcode outside the radius sends
    // the loop on to the next.
    if (GetLocationInfo(dst.destVli, dst) != Result::ok) {
      ct.sectorDone = true;
      dst.pcRec = nullptr;
      return Result::readFailed;
    }
    if (checkDistance(loc, dst)) break;
  }

  copyLocationResult(data, length, dst);
  Sector& s = *dst.sector;
  std::int32_t recordNo = 1;
  const std::int32_t unit = sectorEntry(s, kLazyUnits, static_cast<std::size_t>(dst.pcWanted));
  // Neighbouring positions with the same unit are location records of one postcode. The number is
  // found by counting back, so if positions 3, 4 and 5 share a unit and 5 matched, the result is
  // 3.
  for (std::int32_t i = dst.pcWanted - 1;
       i >= 0 && sectorEntry(s, kLazyUnits, static_cast<std::size_t>(i)) == unit; --i)
    ++recordNo;
  return Answer::of(recordNo);
}

}  // namespace qen
