/*
 * Builds a data folder from the CSV source by walking its sectors once. Each standard sector is
 * trimmed to what can be stored, encoded into the main file and then fed to the index, search,
 * SOA, UDPRN and grid data; a Welsh sector of the same code is merged in step, so that one sector
 * number serves both languages. When encoding fails, small probe sectors find the rows at fault,
 * which are rejected before another try. The index files are written after the main files are
 * finished, since they need their end offsets. FileSet removes the output unless the build reaches
 * Commit.
 */
#include "databuild/data_build.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include "databuild/addon_writer.h"
#include "databuild/build_report.h"
#include "databuild/changes_writer.h"
#include "databuild/grid1m_writer.h"
#include "databuild/grid_writer.h"
#include "databuild/index_writer.h"
#include "databuild/manifest_writer.h"
#include "databuild/name_table.h"
#include "databuild/reject_log.h"
#include "databuild/search_index_writer.h"
#include "databuild/sector_writer.h"
#include "databuild/soa_writer.h"
#include "databuild/source.h"
#include "databuild/udprn_writer.h"
#include "decode/sector_format.h"

namespace qen::build {
namespace {

namespace fs = std::filesystem;

// Gives 0 for anything but a single digit: "3" is 3, while "", "12" and "x" are all 0.
int Digit(const std::string& s) { return s.size() == 1 && s[0] >= '0' && s[0] <= '9' ? s[0] - '0' : 0; }

// The grid keeps its default unless both metre values are given; the coordinates are formatted in
// either case.
SectorGridSet GridSet(const std::string& e, const std::string& n, const std::string& lat,
                      const std::string& lon) {
  SectorGridSet g;
  if (!e.empty() && !n.empty()) g.grid = GridFromMetres(e, n);
  g.latitude = FormatCoordinate(lat);
  g.longitude = FormatCoordinate(lon);
  return g;
}

// Streets and localities are not copied here, because they belong to the location record (see
// ToSectorLocation). The file and line go into `where`, which ties the encoded address to its
// source row.
SectorAddress ToSectorAddress(const SourceAddress& a, const std::string& file) {
  SectorAddress s;
  s.organisation = a.organisation;
  s.department = a.department;
  s.building = a.buildingName;
  s.subBuilding = a.subBuildingName;
  s.number = a.buildingNumber;
  s.poBox = a.poBox;
  s.mailcode = a.deliveryPointSuffix;
  s.households = a.households;
  s.justBuilt = a.justBuilt;
  s.censusCode = a.censusCode;
  s.aliasOrganisations = a.aliasOrganisations;
  s.aliasDepartments = a.aliasDepartments;
  s.aliasProperties = a.aliasProperties;
  s.largeUser = a.largeUser;
  s.udprn = a.udprn;
  s.where = file + " line " + std::to_string(a.line);
  return s;
}

SectorLocation ToSectorLocation(const PostcodeAttributes& p, const SourceOccurrence& o,
                                const std::string& file) {
  // The streets and localities of the whole record come from its first address. The occurrence
  // must therefore hold at least one address, and its addresses must agree on these fields.
  const SourceAddress& first = o.addresses.front();
  SectorLocation l;
  l.street = first.thoroughfare;
  l.depStreet = first.dependentThoroughfare;
  l.depLoc = first.dependentLocality;
  l.dblDepLoc = first.doubleDependentLocality;
  l.town = first.postTown;
  l.countyNotPostal = p.countyNotPostal;
  l.county = p.county;
  l.countyAbbr = p.countyAbbr;
  l.tradCounty = p.tradCounty;
  l.adminCounty = p.adminCounty;
  l.mailsort = p.mailsort;
  l.stdCode = p.stdCode;
  l.wardCode = p.wardCode;
  l.wardName = p.wardName;
  l.nhsCode = p.nhsCode;
  l.nhsName = p.nhsName;
  l.nhsRegionCode = p.nhsRegionCode;
  l.nhsRegion = p.nhsRegionName;
  l.constituency = p.constituency;
  l.tvRegion = p.tvRegion;
  l.censusCode = p.censusCode;
  l.pctCode = p.pctCode;
  l.pctName = p.pctName;
  l.eerCode = p.eerCode;
  l.eerName = p.eerName;
  l.urbanRuralCode = p.urbanRuralCode;
  l.urbanRuralName = p.urbanRuralName;
  l.leaCode = p.leaCode;
  l.leaName = p.leaName;
  l.lauaCode = p.lauaCode;
  l.lauaName = p.lauaName;
  l.wardCode9 = p.wardCode9;
  l.pctCode9 = p.pctCode9;
  l.constituencyCode9 = p.constituencyCode9;
  l.eerCode9 = p.eerCode9;
  l.authorityCode9 = p.authorityCode9;
  l.subCountryName = p.subCountry;
  l.shaCode = p.shaCode;
  l.dccCode = p.dccCode;
  l.dccName = p.dccName;
  l.soaLower = p.soaLower;
  l.soaMiddle = p.soaMiddle;
  l.occupancyType = Digit(p.occupancyType);
  l.addressType = Digit(p.addressType);
  l.grid = GridSet(p.eastingM, p.northingM, p.latitude, p.longitude);
  // One alternate metre value is enough to set the alternate grid. It carries the same latitude
  // and longitude as the main one, as the source has a single pair for each postcode.
  if (!p.altEastingM.empty() || !p.altNorthingM.empty())
    l.alternateGrid = GridSet(p.altEastingM, p.altNorthingM, p.latitude, p.longitude);
  for (const auto& a : o.addresses) l.addresses.push_back(ToSectorAddress(a, file));
  l.where = file + " line " + std::to_string(first.line);
  return l;
}

// Postcodes, records and addresses keep their order, so position k in the result is position k in
// the source sector.
SectorInput ToSectorInput(const SourceSector& s, const std::string& file) {
  SectorInput in;
  in.code = s.code;
  in.aliasLocalities = s.aliasLocalities;
  for (const auto& p : s.postcodes) {
    SectorPostcode out;
    out.unit = p.unit;
    for (const auto& o : p.occurrences) out.records.push_back(ToSectorLocation(p.attributes, o, file));
    in.postcodes.push_back(std::move(out));
  }
  return in;
}

// The reason of an encoding error without the "AB1 2CD (file line 3): " in
// front that names the row again.
std::string Reason(const std::string& message, const std::string& postcode) {
  // Cuts only when the message starts with this postcode, and only up to the first ": ", so later
  // colons stay in the reason. Other messages are returned whole.
  if (message.rfind(postcode, 0) == 0) {
    if (const auto colon = message.find(": "); colon != std::string::npos) return message.substr(colon + 2);
  }
  return message;
}

// Rows the data files cannot hold, with the files they come from.
class RowRejecter {
 public:
  // The log is held by reference and must outlive this object; the standard and the Welsh rejecter
  // share one log.
  RowRejecter(RejectLog& log, std::string addressPath, std::string postcodePath)
      : log_(log), addressPath_(std::move(addressPath)), postcodePath_(std::move(postcodePath)) {}

  void Address(const SourceAddress& a, const std::string& reason) {
    ++addresses;
    log_.Reject(addressPath_, a.line, reason, a.row);
  }
  void Postcode(const PostcodeAttributes& p, const std::string& reason) {
    ++postcodes;
    log_.Reject(postcodePath_, p.line, reason, p.row);
  }
  // Logs and counts every address row of the postcode separately, so that the totals stay in rows.
  // The row in postcodes.csv is not counted here; callers that refuse it also call Postcode.
  void Addresses(const SourcePostcode& p, const std::string& reason) {
    for (const auto& o : p.occurrences)
      for (const auto& a : o.addresses) Address(a, reason);
  }

  // True when rejected rows are left out and the build goes on.
  bool keepsGoing() const { return log_.keepsGoing(); }

  // Rows refused during encoding only. The readers count their own refusals, and FileRows adds the
  // two.
  uint64_t addresses = 0, postcodes = 0;

 private:
  RejectLog& log_;
  std::string addressPath_, postcodePath_;
};

// Whether a sector of this one postcode, with this one record, can be
// encoded; the error message when it cannot.
std::optional<std::string> EncodeError(const std::string& code, int unit, SectorLocation record,
                                       const MainFileOptions& options) {
  // The encoded bytes are thrown away, as only success or failure matters. EncodeSector works
  // without the writer, so a probe adds nothing to the main file. Errors other than BuildError
  // pass through to the caller.
  SectorInput probe;
  probe.code = code;
  probe.postcodes.push_back({unit, {std::move(record)}});
  try {
    EncodeSector(probe, options);
    return std::nullopt;
  } catch (const BuildError& e) {
    return std::string(e.what());
  }
}

// Finds the rows of a sector that the main data file refused by encoding
// each postcode's attributes, each record's street and localities and each
// address alone, rejects them and takes them out of the sector. False when
// no single row is at fault (a limit of the sector as a whole).
bool DropUnstorableRows(SourceSector& sector, const MainFileOptions& options, const std::string& file,
                        RowRejecter& rejects) {
  // The three probes go from little to much: attributes with an empty address, then the streets
  // added, then one full address. Each runs only when the one before has passed, so a failure can
  // be blamed on what was just added.
  bool dropped = false;
  std::vector<SourcePostcode> kept;
  for (auto& p : sector.postcodes) {
    // One default address rather than none, because ToSectorLocation reads the first address of
    // the occurrence.
    const SourceOccurrence blank{{SourceAddress{}}};
    if (auto e = EncodeError(sector.code, p.unit, ToSectorLocation(p.attributes, blank, file), options)) {
      // With its attributes refused the postcode has no record to hold addresses, so its address
      // rows are rejected too, with a reason that points to the row in postcodes.csv.
      rejects.Postcode(p.attributes, Reason(*e, p.postcode));
      rejects.Addresses(p, "postcode " + p.postcode + ": its row in postcodes.csv (line " +
                               std::to_string(p.attributes.line) + ") cannot be stored");
      dropped = true;
      continue;
    }
    std::vector<SourceOccurrence> occurrences;
    for (auto& o : p.occurrences) {
      // Only the fields that all addresses of the record share are copied, together with the line
      // number, so that an error names a real row.
      SourceOccurrence streets{{SourceAddress{}}};
      const SourceAddress& first = o.addresses.front();
      SourceAddress& s = streets.addresses.front();
      s.thoroughfare = first.thoroughfare;
      s.dependentThoroughfare = first.dependentThoroughfare;
      s.dependentLocality = first.dependentLocality;
      s.doubleDependentLocality = first.doubleDependentLocality;
      s.postTown = first.postTown;
      s.line = first.line;
      if (auto e = EncodeError(sector.code, p.unit, ToSectorLocation(p.attributes, streets, file), options)) {
        // The addresses share the refused street or locality, so none of them can be kept.
        for (const auto& a : o.addresses) rejects.Address(a, Reason(*e, p.postcode));
        dropped = true;
        continue;
      }
      SourceOccurrence good;
      for (auto& a : o.addresses) {
        // Probes a copy, so that the address itself is still whole when it is rejected or moved
        // into `good`.
        const SourceOccurrence alone{{a}};
        if (auto e = EncodeError(sector.code, p.unit, ToSectorLocation(p.attributes, alone, file), options)) {
          rejects.Address(a, Reason(*e, p.postcode));
          dropped = true;
          continue;
        }
        good.addresses.push_back(std::move(a));
      }
      // A record left without addresses must go, or ToSectorLocation would read the front of an
      // empty list. For the same reason a postcode left without records is not kept below.
      if (!good.addresses.empty()) occurrences.push_back(std::move(good));
    }
    p.occurrences = std::move(occurrences);
    if (!p.occurrences.empty()) kept.push_back(std::move(p));
  }
  sector.postcodes = std::move(kept);
  // True means the sector has shrunk, which is what lets the caller try again without looping for
  // ever.
  return dropped;
}

// Rejects the postcodes whose grid references or coordinates cannot be
// stored, with their addresses.
void DropBadGrids(SourceSector& sector, RowRejecter& rejects) {
  // Runs before the sector is first converted, since GridSet makes the same conversions outside
  // the try block of AddSectorRejecting, where a BuildError would end the build.
  std::vector<SourcePostcode> kept;
  for (auto& p : sector.postcodes) {
    const auto& a = p.attributes;
    try {
      // The results are dropped: these calls are made only to see whether they throw.
      GridFromMetres(a.eastingM, a.northingM);
      GridFromMetres(a.altEastingM, a.altNorthingM);
      FormatCoordinate(a.latitude);
      FormatCoordinate(a.longitude);
      // The move comes last in the try block, so the handler below still finds the postcode and
      // its attributes intact.
      kept.push_back(std::move(p));
    } catch (const BuildError& e) {
      rejects.Postcode(a, e.what());
      rejects.Addresses(p, "postcode " + p.postcode + ": its row in postcodes.csv (line " +
                               std::to_string(a.line) + ") cannot be stored");
    }
  }
  sector.postcodes = std::move(kept);
}

// Keeps the sector within the format's limits. A location record holds at
// most kMaxAddresses addresses: the addresses of a street past that many go
// to further location records of the same street. A sector holds at most
// kMaxPostcodes location records: the rows of the postcodes past that many
// are rejected.
void FitLimits(SourceSector& sector, RowRejecter& rejects) {
  constexpr size_t kAddresses = static_cast<size_t>(qen::sector_format::kMaxAddresses);
  constexpr size_t kRecords = static_cast<size_t>(qen::sector_format::kMaxPostcodes);
  // Location records kept so far. Splitting comes before counting, because each part of a split
  // street takes a record of its own.
  size_t records = 0;
  std::vector<SourcePostcode> kept;
  for (auto& p : sector.postcodes) {
    if (std::any_of(p.occurrences.begin(), p.occurrences.end(),
                    [&](const SourceOccurrence& o) { return o.addresses.size() > kAddresses; })) {
      std::vector<SourceOccurrence> split;
      for (auto& o : p.occurrences) {
        // With a limit of 3, a street of 7 addresses becomes parts of 3, 3 and 1, in the original
        // order. The addresses are moved, not copied, and the old list is replaced afterwards.
        for (size_t from = 0; from < o.addresses.size(); from += kAddresses) {
          const size_t to = std::min(o.addresses.size(), from + kAddresses);
          SourceOccurrence part;
          part.addresses.assign(
              std::make_move_iterator(o.addresses.begin() + static_cast<std::ptrdiff_t>(from)),
              std::make_move_iterator(o.addresses.begin() + static_cast<std::ptrdiff_t>(to)));
          split.push_back(std::move(part));
        }
      }
      p.occurrences = std::move(split);
    }
    // A postcode is kept or refused whole. A refused one adds nothing to the count, so a smaller
    // one after it may still fit: with a limit of 10 and 8 used, a postcode of 3 records is
    // refused and a following one of 2 is kept.
    if (records + p.occurrences.size() > kRecords) {
      rejects.Addresses(p, "postcode " + p.postcode + ": its sector would hold more than " +
                               std::to_string(kRecords) + " location records (postcodes and their streets)");
      continue;
    }
    records += p.occurrences.size();
    kept.push_back(std::move(p));
  }
  sector.postcodes = std::move(kept);
}

// Encodes the sector; rows the file cannot hold are rejected and the sector
// encoded without them. Nullopt when no row of the sector is left.
std::optional<WrittenSector> AddSectorRejecting(MainFileWriter& writer, SourceSector& sector,
                                                const std::string& file, RowRejecter& rejects,
                                                SectorInput& input) {
  // Grids go first, so that postcodes which are refused anyway take no room in the count of
  // FitLimits.
  DropBadGrids(sector, rejects);
  FitLimits(sector, rejects);
  for (;;) {
    if (sector.postcodes.empty()) return std::nullopt;
    // Rebuilt on each try, so on success `input` describes exactly the rows that were encoded; the
    // caller makes the search index from it.
    input = ToSectorInput(sector, file);
    try {
      return writer.AddSector(input);
    } catch (const BuildError&) {
      // Each retry follows the loss of at least one row, so the loop ends. When no single row is
      // at fault, the original error is thrown on and ends the build.
      if (!DropUnstorableRows(sector, writer.options(), file, rejects)) throw;
    }
  }
}

// The Welsh record of a postcode: its Welsh addresses arranged as the
// standard record's, so that address order and UDPRNs stay those of the
// standard data set (the UDPRN file is shared). Nullopt, with the reason,
// when the Welsh rows are not the same delivery points.
std::optional<std::vector<SourceOccurrence>> MatchWelsh(const SourcePostcode& standard,
                                                        const SourcePostcode& welsh, std::string& why) {
  // Both sides are flattened to plain lists, so that the Welsh rows need not be grouped into
  // records in the same way as the standard ones.
  std::vector<const SourceAddress*> ours, theirs;
  for (const auto& o : standard.occurrences)
    for (const auto& a : o.addresses) ours.push_back(&a);
  for (const auto& o : welsh.occurrences)
    for (const auto& a : o.addresses) theirs.push_back(&a);
  const auto head = [&] {
    return "postcode " + welsh.postcode + ": its Welsh rows are not the delivery points of addresses.csv";
  };
  // `standard` has already lost its refused rows, so a postcode that lost an address fails here if
  // its Welsh side still has the full set.
  if (ours.size() != theirs.size()) {
    why = head() + " (" + std::to_string(theirs.size()) + " Welsh addresses, " + std::to_string(ours.size()) +
          " standard ones)";
    return std::nullopt;
  }
  const auto numbered = [](const std::vector<const SourceAddress*>& v) {
    return std::all_of(v.begin(), v.end(), [](const SourceAddress* a) { return a->udprn != 0; });
  };
  const auto unnumbered = [](const std::vector<const SourceAddress*>& v) {
    return std::all_of(v.begin(), v.end(), [](const SourceAddress* a) { return a->udprn == 0; });
  };
  // Without UDPRNs on either side the rows are matched in order.
  const bool byPosition = unnumbered(ours) && unnumbered(theirs);
  // UDPRNs must be present on all rows of both sides or on none. A mixture could pair an address
  // with the wrong Welsh text.
  if (!byPosition && !(numbered(ours) && numbered(theirs))) {
    why = head() + " (UDPRNs are missing on one side)";
    return std::nullopt;
  }
  // Stays empty when matching by position. A second row with the same UDPRN would leave the choice
  // between the two open, so it is refused.
  std::map<uint32_t, const SourceAddress*> byUdprn;
  for (const SourceAddress* a : theirs) {
    if (!byPosition && !byUdprn.emplace(a->udprn, a).second) {
      why = head() + " (UDPRN " + std::to_string(a->udprn) + " is given twice)";
      return std::nullopt;
    }
  }
  // Follows the grouping and order of the standard record: standard UDPRNs 10, 20 with Welsh rows
  // 20, 10 give the Welsh texts in the order 10, 20. Streets split by FitLimits stay split at the
  // same places.
  std::vector<SourceOccurrence> out;
  size_t k = 0;
  for (const auto& o : standard.occurrences) {
    SourceOccurrence w;
    for (const auto& a : o.addresses) {
      // The index cannot run past the end, as both lists have the same length. When UDPRNs are in
      // use, the row taken here is replaced by the one looked up.
      const SourceAddress* match = theirs[k++];
      if (!byPosition) {
        auto it = byUdprn.find(a.udprn);
        if (it == byUdprn.end()) {
          why = head() + " (UDPRN " + std::to_string(a.udprn) + " has no Welsh row)";
          return std::nullopt;
        }
        match = it->second;
      }
      if (match->largeUser != a.largeUser) {
        why = head() + " (UDPRN " + std::to_string(a.udprn) + " is a large user on one side only)";
        return std::nullopt;
      }
      // The first address is compared with itself and later ones with the first. They must agree
      // because ToSectorLocation takes the street from the first address alone, and another street
      // would be lost without notice.
      const SourceAddress& f = w.addresses.empty() ? *match : w.addresses.front();
      if (std::tie(f.thoroughfare, f.dependentThoroughfare, f.dependentLocality, f.doubleDependentLocality,
                   f.postTown) != std::tie(match->thoroughfare, match->dependentThoroughfare,
                                           match->dependentLocality, match->doubleDependentLocality,
                                           match->postTown)) {
        why = head() + " (addresses of one street have different Welsh streets or localities)";
        return std::nullopt;
      }
      w.addresses.push_back(*match);
    }
    out.push_back(std::move(w));
  }
  return out;
}

// The Welsh sector: the standard sector with the postcodes that have Welsh
// rows taken from those rows, so that sector numbers and address order stay
// those of the standard data set (the SOA and UDPRN files are shared). A
// postcode whose Welsh rows do not match keeps its standard record (its
// Welsh rows are rejected); Welsh rows of postcodes the standard sector does
// not have are rejected. `used` counts the Welsh rows taken, `taken` marks
// the postcodes that took them.
SourceSector WelshSector(const SourceSector& standard, const SourceSector& welsh, RowRejecter& rejects,
                         uint64_t& used, std::vector<bool>& taken) {
  // Starting from a copy keeps the sector code, alias localities and postcode attributes of the
  // standard side; only the occurrences are replaced below.
  SourceSector out = standard;
  taken.assign(out.postcodes.size(), false);
  std::map<std::string, const SourcePostcode*> byPostcode;
  // The map points into `welsh`, which must stay unchanged while it is in use.
  for (const auto& p : welsh.postcodes) byPostcode[p.postcode] = &p;
  for (size_t k = 0; k < out.postcodes.size(); ++k) {
    SourcePostcode& p = out.postcodes[k];
    auto it = byPostcode.find(p.postcode);
    if (it == byPostcode.end()) continue;
    std::string why;
    if (auto occurrences = MatchWelsh(p, *it->second, why)) {
      p.occurrences = std::move(*occurrences);
      taken[k] = true;
      for (const auto& o : p.occurrences) used += o.addresses.size();
    } else {
      rejects.Addresses(*it->second, why + (rejects.keepsGoing() ? "; the standard addresses are used" : ""));
    }
    // Erased whether it matched or not, so what is left after the loop are the Welsh postcodes
    // that the standard sector does not have.
    byPostcode.erase(it);
  }
  for (const auto& [pc, p] : byPostcode)
    rejects.Addresses(*p, "postcode " + pc + " has no rows in addresses.csv");
  return out;
}

// Rejects every row of a Welsh sector the standard data set does not have.
void RejectWelshSector(const SourceSector& welsh, RowRejecter& rejects) {
  for (const auto& p : welsh.postcodes)
    rejects.Addresses(p, "postcode " + p.postcode + " has no rows in addresses.csv");
}

// The Welsh sector encoded; a postcode whose Welsh record cannot be stored
// keeps its standard record (its Welsh rows are rejected).
WrittenSector AddWelshSector(MainFileWriter& writer, SourceSector& sector, const SourceSector& standard,
                             std::vector<bool>& taken, RowRejecter& rejects, uint64_t& used,
                             SectorInput& input) {
  const std::string file = "welsh/addresses.csv";
  // Each further try follows at least one postcode falling back to its standard record. `taken`
  // marks only shrink in number, so the loop ends.
  for (;;) {
    input = ToSectorInput(sector, file);
    try {
      return writer.AddSector(input);
    } catch (const BuildError&) {
      bool dropped = false;
      for (size_t k = 0; k < sector.postcodes.size(); ++k) {
        // Postcodes that already hold their standard record are not probed, as there is nothing to
        // fall back to.
        if (!taken[k]) continue;
        SourcePostcode& p = sector.postcodes[k];
        SectorInput probe;
        // The postcode is probed with all its records at once, not row by row: one bad row sends
        // the whole postcode back, since its address order must stay that of the standard file.
        probe.code = sector.code;
        SectorPostcode one{p.unit, {}};
        for (const auto& o : p.occurrences) one.records.push_back(ToSectorLocation(p.attributes, o, file));
        probe.postcodes.push_back(std::move(one));
        try {
          EncodeSector(probe, writer.options());
        } catch (const BuildError& e) {
          // Must come before the occurrences are replaced below, as it takes back the count that
          // WelshSector added for these Welsh rows.
          for (const auto& o : p.occurrences) used -= o.addresses.size();
          rejects.Addresses(p, Reason(e.what(), p.postcode) +
                                   (rejects.keepsGoing() ? "; the standard addresses are used" : ""));
          // The index k fits both sectors, because WelshSector copied the standard one without
          // adding or removing postcodes.
          p.occurrences = standard.postcodes[k].occurrences;
          taken[k] = false;
          dropped = true;
        }
      }
      // Every Welsh postcode can be stored alone, so the fault lies with the sector as a whole and
      // the error ends the build.
      if (!dropped) throw;
    }
  }
}

// Removes the files of a build that did not finish.
class FileSet {
 public:
  explicit FileSet(fs::path folder) : folder_(std::move(folder)) {}
  // Also runs while an exception is passing through. The error_code form of remove keeps a missing
  // file from throwing a second one.
  ~FileSet() {
    if (committed_) return;
    std::error_code ec;
    for (const auto& name : names_) fs::remove(folder_ / name, ec);
  }
  // Call it before the file is opened: the name is on the list from then on, so a half-written
  // file is removed as well.
  std::string Add(const std::string& name) {
    names_.push_back(name);
    return (folder_ / name).string();
  }
  void Commit() { committed_ = true; }
  // A file whose size cannot be read is left out, and so does not reach the manifest, which is
  // made from this list.
  std::vector<std::pair<std::string, uint64_t>> Sizes() const {
    std::vector<std::pair<std::string, uint64_t>> out;
    for (const auto& n : names_) {
      std::error_code ec;
      const auto size = fs::file_size(folder_ / n, ec);
      if (!ec) out.emplace_back(n, size);
    }
    return out;
  }

 private:
  fs::path folder_;
  std::vector<std::string> names_;
  bool committed_ = false;
};

// The one-metre grid file shows coordinates of up to 9 characters: longer
// ones are rounded to fit.
std::string Grid1mCoordinate(const std::string& degrees) {
  constexpr size_t kWidth = 9;
  // Short values pass unchanged: "51.501009" has exactly 9 characters and is returned as given.
  // Only longer ones are formatted, and trailing spaces are then taken off.
  if (degrees.size() <= kWidth) return degrees;
  std::string s = FormatCoordinate(degrees, kWidth, 6);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A census code the table can hold (codes found in the source).
bool TableCode(const std::string& code) {
  // Up to four capitals or digits: "A12" passes, while "", "a1" and "AB123" do not.
  constexpr size_t kCodeWidth = 4;
  return !code.empty() && code.size() <= kCodeWidth && std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

SourceFileRows FileRows(std::string file, const SourceRowCounts& c, uint64_t written, uint64_t rejected) {
  SourceFileRows r;
  r.file = std::move(file);
  r.read = c.read;
  r.written = written;
  r.folded = c.folded;
  r.rejected = c.rejected + rejected;
  // Rows that were read but neither written nor rejected. With 100 read, 90 written, 3 rejected by
  // the reader and 2 here, 5 are left out. The comparison keeps the unsigned subtraction from
  // wrapping round. Folded rows are not subtracted, as folding only changes letters.
  r.leftOut = r.read >= r.written + r.rejected ? r.read - r.written - r.rejected : 0;
  return r;
}

}  // namespace

BuildSummary BuildDataFolder(const BuildOptions& options) {
  const fs::path data(options.dataFolder);
  // A folder that exists already is no error.
  std::error_code ec;
  fs::create_directories(data, ec);
  if (ec) throw BuildError("cannot create " + options.dataFolder + ": " + ec.message());

  std::optional<NameTable> names;
  if (!options.namesFolder.empty()) names.emplace(options.namesFolder);
  // Writing the rejects over a source file would destroy it before it is read.
  for (const char* name : {"addresses.csv", "postcodes.csv", "welsh/addresses.csv"}) {
    // A file that does not exist yet sets this code and compares as different, so a new rejects
    // file passes.
    std::error_code same;
    if (!options.rejectsFile.empty() &&
        fs::equivalent(options.rejectsFile, fs::path(options.sourceFolder) / name, same))
      throw BuildError("the rejects file " + options.rejectsFile + " is the source file " + name);
  }
  RejectLog rejectLog(options.rejectsFile);
  SourceOptions sourceOptions;
  // The reader gets plain pointers, so the name table and the log are declared before it and live
  // longer.
  sourceOptions.names = names ? &*names : nullptr;
  sourceOptions.rejects = &rejectLog;
  SourceReader reader(options.sourceFolder, "addresses.csv", sourceOptions);
  // This one test decides whether the second set of main, index and add-on files is made.
  const bool welsh = fs::exists(fs::path(options.sourceFolder) / "welsh" / "addresses.csv");
  std::unique_ptr<SourceReader> welshReader;
  if (welsh) {
    SourceOptions welshOptions;
    welshOptions.rejects = &rejectLog;
    welshOptions.reportPostcodeRows = false;  // the standard reader reports them
    welshReader = std::make_unique<SourceReader>(options.sourceFolder, "welsh/addresses.csv", welshOptions);
  }

  BuildSummary summary;
  std::vector<CensusDescription> census;
  MainFileOptions mainOptions;
  for (const auto& row : reader.CensusTable()) {
    census.push_back({row.code, row.affluence, row.lifeStage, row.additional, row.label});
    // Filled in step with `census`, so that a code has the same position in the options of the
    // main file and in the table of the index file.
    mainOptions.censusCodes.push_back(row.code);
  }
  if (census.empty()) {
    // Without a census table, the codes found make one, without descriptions.
    std::set<std::string> codes(reader.CensusCodesFound().begin(), reader.CensusCodesFound().end());
    // Welsh codes join in because both main files use the same options. The set also removes
    // duplicates and puts the codes in order.
    if (welshReader)
      codes.insert(welshReader->CensusCodesFound().begin(), welshReader->CensusCodesFound().end());
    for (const auto& code : codes) {
      if (!TableCode(code)) continue;  // its rows are refused
      census.push_back({code, "", "", "", ""});
      mainOptions.censusCodes.push_back(code);
    }
    summary.censusFromCodes = !census.empty();
  }
  // The options must be complete at this point, as both main writers are constructed from them
  // next.
  mainOptions.censusTable = !census.empty();

  // Declared before the writers, so it is destroyed after them: when a build fails, they are gone
  // before their files are removed.
  FileSet files(data);
  MainFileWriter main(files.Add("qenmar.orv"), mainOptions);
  std::optional<MainFileWriter> welshMain;
  if (welsh) welshMain.emplace(files.Add("wqenmar.orv"), mainOptions);

  IndexFileInput index;
  index.extraAddressBlocks = mainOptions.extraAddressBlocks;
  index.census = census;
  // Copied once the shared settings and the census table are in place, but before any sector is
  // added; from here on the two lists grow separately.
  IndexFileInput welshIndex = index;
  SoaFileInput soa;
  UdprnFileWriter udprn;
  std::vector<Grid1mPostcode> grid1m;

  SearchIndexBuilder search, welshSearch;

  RowRejecter rejects(rejectLog, reader.AddressPath(), reader.PostcodePath());
  std::optional<RowRejecter> welshRejects;
  if (welshReader) welshRejects.emplace(rejectLog, welshReader->AddressPath(), reader.PostcodePath());
  uint64_t welshUsed = 0;

  summary.welsh = welsh;
  BuildProgress progress{0, reader.SectorCount(), 0, reader.AddressRows()};
  SourceSector sector, welshSector;
  // The Welsh reader is kept one sector ahead: `welshSector` holds the next sector not yet dealt
  // with for as long as `welshPending` is true.
  bool welshPending = welshReader && welshReader->NextSector(welshSector);
  uint64_t sectorsSeen = 0;
  SectorInput input, welshInput;
  while (reader.NextSector(sector)) {
    ++sectorsSeen;
    // The number counts sectors written, not sectors seen, so a sector refused as a whole leaves
    // no gap. Index, SOA and search data of both languages rely on the same number.
    const uint32_t sectorNumber = static_cast<uint32_t>(summary.sectors);
    const std::optional<WrittenSector> maybeWritten =
        AddSectorRejecting(main, sector, "addresses.csv", rejects, input);
    if (welshMain) {
      // A merge that needs both readers to deliver sectors in ascending order of code. With
      // standard sectors 1 and 3 and Welsh sectors 1, 2 and 3, sector 2 is rejected when the
      // standard side reaches 3.
      while (welshPending && welshSector.code < sector.code) {
        RejectWelshSector(welshSector, *welshRejects);
        welshPending = welshReader->NextSector(welshSector);
      }
    }
    if (maybeWritten) {
      const WrittenSector& written = *maybeWritten;
      // Every list below gets its entry for this sector in the same turn, which keeps their
      // positions equal to the sector number.
      index.sectors.push_back(written.ToIndexSector());
      const SearchSectorInput searchInput = SearchSectorFrom(input, sectorNumber, written.streetNumbers);
      search.AddSector(searchInput);
      soa.sectorTexts.push_back(written.soaText);
      udprn.AddSector(written.udprns);
      // `sector` has already lost its refused rows, so the grid file lists only postcodes that are
      // in the main file.
      for (const auto& p : sector.postcodes) {
        const auto& a = p.attributes;
        grid1m.push_back({p.postcode, a.eastingM, a.northingM, Grid1mCoordinate(a.latitude),
                          Grid1mCoordinate(a.longitude)});
      }
      if (welshMain) {
        const bool match = welshPending && welshSector.code == sector.code;
        if (match) {
          std::vector<bool> taken;
          // Built from the trimmed standard sector, not from the rows first read, so that both
          // main files hold the same postcodes and addresses in the same order.
          SourceSector w = WelshSector(sector, welshSector, *welshRejects, welshUsed, taken);
          const WrittenSector ws =
              AddWelshSector(*welshMain, w, sector, taken, *welshRejects, welshUsed, welshInput);
          welshIndex.sectors.push_back(ws.ToIndexSector());
          welshSearch.AddSector(SearchSectorFrom(welshInput, sectorNumber, ws.streetNumbers));
        } else {
          // Every written standard sector needs a Welsh one, or the numbers would drift apart. The
          // copy takes the sector last added to `main`, so it must be made before the next
          // AddSector there.
          welshIndex.sectors.push_back(welshMain->AddCopyOfLastSector(main).ToIndexSector());
          welshSearch.AddSector(searchInput);
        }
      }
      summary.sectors++;
      summary.postcodes += static_cast<uint64_t>(written.postcodes);
      summary.locationRecords += static_cast<uint64_t>(written.records);
      summary.addresses += static_cast<uint64_t>(written.addresses);
    } else if (welshPending && welshSector.code == sector.code) {
      RejectWelshSector(welshSector, *welshRejects);  // its standard rows were all refused
    }
    // The pending Welsh sector was either merged or rejected above; moving on here keeps it from
    // being handled twice.
    if (welshPending && welshSector.code == sector.code) welshPending = welshReader->NextSector(welshSector);
    progress.sectorsDone = sectorsSeen;
    // Counts the addresses written, so with rejected rows it can end below the total.
    progress.addressesDone = summary.addresses;
    // Reports every 64th sector and the last one, to keep the calls few.
    if (options.progress && (sectorsSeen % 64 == 0 || sectorsSeen == progress.sectorsTotal))
      options.progress(progress);
  }
  // Welsh sectors that come after the last standard one have nothing to be merged with.
  while (welshPending) {
    RejectWelshSector(welshSector, *welshRejects);
    welshPending = welshReader->NextSector(welshSector);
  }

  // The index holds the end of the sector data and the search regions, so both Finish calls come
  // before WriteIndexFile. The triple tables of the same search result go to the add-on file.
  index.sectorDataEnd = main.Finish();
  SearchIndexOutput searchOut = search.Finish(static_cast<uint32_t>(summary.sectors));
  index.search = std::move(searchOut.regions);
  WriteIndexFile(files.Add("qenmari.orv"), index);
  WriteAddonFile(files.Add("qenmaro.orv"), searchOut.tripleTables);
  summary.warnings = std::move(searchOut.warnings);
  WriteSoaFile(files.Add("soa.orv"), soa);
  udprn.Write(files.Add("qenudprn.orv"));
  WriteGrid1mFile(files.Add("grids1m.orv"), grid1m);
  std::vector<PostcodeChange> changes;
  for (const auto& c : reader.Changes()) changes.push_back({c.terminated, c.replacement});
  WriteChangesFile(files.Add("changes.orv"), changes);
  // Only main, index and add-on files exist in a Welsh form. The SOA, UDPRN, grid and changes
  // files are shared, which is why sector numbers and address order must agree.
  if (welshMain) {
    welshIndex.sectorDataEnd = welshMain->Finish();
    SearchIndexOutput welshOut = welshSearch.Finish(static_cast<uint32_t>(summary.sectors));
    welshIndex.search = std::move(welshOut.regions);
    WriteIndexFile(files.Add("wqenmari.orv"), welshIndex);
    WriteAddonFile(files.Add("wqenmaro.orv"), welshOut.tripleTables);
  }
  rejectLog.Close();
  // Taken after all writers are done, so that the sizes are final.
  summary.files = files.Sizes();
  std::vector<std::string> manifestNames;
  for (const auto& [name, size] : summary.files) manifestNames.push_back(name);
  WriteManifest(options.dataFolder, manifestNames);
  // Comes after the manifest, so a failure to write that still removes the data files. From here
  // on nothing is deleted.
  files.Commit();

  // The reader's counts are combined with what the sector loop wrote and refused. For the Welsh
  // file, `welshUsed` stands for the rows written, as copied standard addresses are not Welsh
  // rows.
  summary.rows.push_back(
      FileRows("addresses.csv", reader.AddressCounts(), summary.addresses, rejects.addresses));
  summary.rows.push_back(
      FileRows("postcodes.csv", reader.PostcodeCounts(), summary.postcodes, rejects.postcodes));
  if (welshReader)
    summary.rows.push_back(
        FileRows("welsh/addresses.csv", welshReader->AddressCounts(), welshUsed, welshRejects->addresses));
  for (const auto& r : summary.rows) {
    summary.rowsRead += r.read;
    summary.rowsWritten += r.written;
    summary.rowsFolded += r.folded;
    summary.rowsRejected += r.rejected;
  }
  // Folded names are counted apart from folded rows and meet them only in the warning below.
  if (names) {
    summary.names = names->size();
    summary.namesFolded = names->folded();
  }
  if (summary.rowsFolded + summary.namesFolded > 0)
    summary.warnings.push_back(std::to_string(summary.rowsFolded) + " rows and " +
                               std::to_string(summary.namesFolded) +
                               " names held letters the data files cannot store; they were folded to plain "
                               "letters (\"LÔN\" is stored as \"LON\")");
  if (summary.censusFromCodes)
    summary.warnings.push_back("without census.csv the census table was made from the " +
                               std::to_string(census.size()) + " codes found, without descriptions");
  // Includes rows refused by the readers as well as those refused during encoding.
  if (summary.rowsRejected > 0)
    summary.warnings.push_back(std::to_string(summary.rowsRejected) + " rows could not be stored; see " +
                               options.rejectsFile);
  return summary;
}

}  // namespace qen::build
