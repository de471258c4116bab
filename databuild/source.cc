/*
 * Reads the source folder in two passes. Scan walks both CSV files once, checks their order and
 * notes the byte range of each sector, so that NextSector can later seek back and load one sector
 * at a time. Each load takes the attribute rows into a map first, then groups the address rows
 * into postcodes and occurrences, and last joins the two by normalised postcode. The scan and the
 * later loads share the same two readers, so a load starts with a seek. The alias, census and
 * change files are small side tables, each read through a reader of its own.
 */
#include "databuild/source.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <tuple>

#include "databuild/build_report.h"
#include "text/postcode.h"

namespace qen::build {
namespace {

// Works byte by byte, so the length stays the same. The cast to unsigned char is needed because
// toupper is undefined for negative values, which bytes above 127 may have as plain char.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The row's place ("file line N") is made only for an error message.
int ToInt(std::string_view s, const CsvReader& r, std::string_view what) {
  // An empty field counts as 0, which a building number uses for "none".
  if (s.empty()) return 0;
  int value = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole field must be used up: "12A" stops at the A and fails. from_chars takes a minus
  // sign, so "-3" parses and is turned down by the sign test; a number too large for int sets ec.
  if (ec != std::errc() || p != s.data() + s.size() || value < 0)
    throw BuildError(r.Where() + ": " + std::string(what) + " \"" + std::string(s) + "\" is not a whole number");
  return value;
}

// NormalisePostcode, naming the row only when it throws.
std::string NormaliseAt(std::string_view text, const CsvReader& r);

// Column indices of addresses.csv.
struct AddressColumns {
  // The postcode and the post town must be there. The other columns may be missing from the file,
  // so their places are kept as optionals and passed to Field as they are.
  explicit AddressColumns(const CsvReader& r)
      : postcode(r.RequireColumn("Postcode")),
        postTown(r.RequireColumn("Post Town")),
        depLoc(r.Column("Dependent Locality")),
        dblDepLoc(r.Column("Double Dependent Locality")),
        street(r.Column("Thoroughfare & Descriptor")),
        depStreet(r.Column("Dependent Thoroughfare & Descriptor")),
        number(r.Column("Building Number")),
        building(r.Column("Building Name")),
        subBuilding(r.Column("Sub Building Name")),
        poBox(r.Column("PO Box")),
        org(r.Column("Organisation Name")),
        dept(r.Column("Department Name")),
        udprn(r.Column("UDPRN")),
        dps(r.Column("Delivery Point Suffix")),
        households(r.Column("Number of Households")),
        type(r.Column("Postcode Type")),
        justBuilt(r.Column("Just Built")),
        aliasOrg(r.Column("Alias Organisations")),
        aliasDept(r.Column("Alias Departments")),
        aliasProp(r.Column("Alias Properties")),
        census(r.Column("Census Code")) {}
  size_t postcode, postTown;
  std::optional<size_t> depLoc, dblDepLoc, street, depStreet, number, building, subBuilding, poBox,
      org, dept, udprn, dps, households, type, justBuilt, aliasOrg, aliasDept, aliasProp, census;
};

// Turns the reader's current row into an address and does not move the reader. Text goes to upper
// case, so that rows differing only in case still share an OccurrenceKey.
SourceAddress ReadAddress(const CsvReader& r, const AddressColumns& c) {
  SourceAddress a;
  a.line = r.Line();
  a.postcode = NormaliseAt(r.Field(c.postcode), r);
  a.postTown = Upper(r.Field(c.postTown));
  a.dependentLocality = Upper(r.Field(c.depLoc));
  a.doubleDependentLocality = Upper(r.Field(c.dblDepLoc));
  a.thoroughfare = Upper(r.Field(c.street));
  a.dependentThoroughfare = Upper(r.Field(c.depStreet));
  a.buildingNumber = ToInt(r.Field(c.number), r, "Building Number");
  a.buildingName = Upper(r.Field(c.building));
  a.subBuildingName = Upper(r.Field(c.subBuilding));
  a.poBox = Upper(r.Field(c.poBox));
  a.organisation = Upper(r.Field(c.org));
  a.department = Upper(r.Field(c.dept));
  // Parsed here and not by ToInt because the field is unsigned and has its own limit. An empty
  // field leaves 0; "100000000" fits in 32 bits but is over the limit and throws.
  std::string_view udprn = r.Field(c.udprn);
  if (!udprn.empty()) {
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(udprn.data(), udprn.data() + udprn.size(), v);
    if (ec != std::errc() || p != udprn.data() + udprn.size() || v > 99999999)
      throw BuildError(r.Where() + ": UDPRN \"" + std::string(udprn) + "\" is not a number of up to 8 digits");
    a.udprn = v;
  }
  a.deliveryPointSuffix = Upper(r.Field(c.dps));
  a.households = ToInt(r.Field(c.households), r, "Number of Households");
  // Only "L" in either case marks a large user; an empty or absent type reads as an ordinary
  // address.
  a.largeUser = Upper(r.Field(c.type)) == "L";
  a.justBuilt = Upper(r.Field(c.justBuilt));
  a.aliasOrganisations = Upper(r.Field(c.aliasOrg));
  a.aliasDepartments = Upper(r.Field(c.aliasDept));
  a.aliasProperties = Upper(r.Field(c.aliasProp));
  a.censusCode = Upper(r.Field(c.census));
  return a;
}

// Column names of postcodes.csv, and the attribute each fills.
struct AttributeColumn {
  // A column name paired with a pointer to the member it fills, so that one loop can set all the
  // text attributes.
  std::string_view name;
  std::string PostcodeAttributes::*field;
};

// To add a text attribute, add a line here: ReadPostcodes looks the columns up in this order and
// ReadAttributes walks them by the same index. The postcode and the county flag are read apart
// from the table.
constexpr AttributeColumn kAttributeColumns[] = {
    {"oseast1m", &PostcodeAttributes::eastingM},
    {"osnrth1m", &PostcodeAttributes::northingM},
    {"alt_oseast1m", &PostcodeAttributes::altEastingM},
    {"alt_osnrth1m", &PostcodeAttributes::altNorthingM},
    {"lat", &PostcodeAttributes::latitude},
    {"long", &PostcodeAttributes::longitude},
    {"county_name", &PostcodeAttributes::county},
    {"county_abbr", &PostcodeAttributes::countyAbbr},
    {"trad_county", &PostcodeAttributes::tradCounty},
    {"admin_county", &PostcodeAttributes::adminCounty},
    {"mailsort", &PostcodeAttributes::mailsort},
    {"std_code", &PostcodeAttributes::stdCode},
    {"osward", &PostcodeAttributes::wardCode},
    {"ward_name", &PostcodeAttributes::wardName},
    {"oshlthau", &PostcodeAttributes::nhsCode},
    {"hlthau_name", &PostcodeAttributes::nhsName},
    {"nhs_region_code", &PostcodeAttributes::nhsRegionCode},
    {"nhs_region_name", &PostcodeAttributes::nhsRegionName},
    {"pcon_name", &PostcodeAttributes::constituency},
    {"tv_region", &PostcodeAttributes::tvRegion},
    {"oslaua", &PostcodeAttributes::lauaCode},
    {"laua_name", &PostcodeAttributes::lauaName},
    {"oac", &PostcodeAttributes::censusCode},
    {"pct", &PostcodeAttributes::pctCode},
    {"pct_name", &PostcodeAttributes::pctName},
    {"eer", &PostcodeAttributes::eerCode},
    {"eer_name", &PostcodeAttributes::eerName},
    {"ur_code", &PostcodeAttributes::urbanRuralCode},
    {"ur_name", &PostcodeAttributes::urbanRuralName},
    {"lea", &PostcodeAttributes::leaCode},
    {"lea_name", &PostcodeAttributes::leaName},
    {"lsoa", &PostcodeAttributes::soaLower},
    {"msoa", &PostcodeAttributes::soaMiddle},
    {"osward9", &PostcodeAttributes::wardCode9},
    {"pct9", &PostcodeAttributes::pctCode9},
    {"pcon9", &PostcodeAttributes::constituencyCode9},
    {"eer9", &PostcodeAttributes::eerCode9},
    {"laua9", &PostcodeAttributes::authorityCode9},
    {"ctry_name", &PostcodeAttributes::subCountry},
    {"sha", &PostcodeAttributes::shaCode},
    {"dcc", &PostcodeAttributes::dccCode},
    {"dcc_name", &PostcodeAttributes::dccName},
    {"occupancy_type", &PostcodeAttributes::occupancyType},
    {"address_type", &PostcodeAttributes::addressType},
};

// Names and codes are kept as given; the engine shows them in display case.
PostcodeAttributes ReadAttributes(const CsvReader& r, size_t pcColumn,
                                  const std::vector<std::optional<size_t>>& columns,
                                  std::optional<size_t> notPostal) {
  PostcodeAttributes a;
  a.line = r.Line();
  a.postcode = NormaliseAt(r.Field(pcColumn), r);
  // columns must hold one entry for each table line, in table order, since i indexes both.
  for (size_t i = 0; i < std::size(kAttributeColumns); ++i)
    a.*(kAttributeColumns[i].field) = Upper(r.Field(columns[i]));
  std::string_view np = r.Field(notPostal);
  // Any other text, including "0" and an empty field, leaves the county postal.
  a.countyNotPostal = np == "1" || np == "Y" || np == "y";
  return a;
}

// The fields that make addresses one occurrence of their postcode (compared
// in place, without copies).
auto OccurrenceKey(const SourceAddress& a) {
  // The tie holds references, so it may be used only while the address lives and stays in place.
  return std::tie(a.thoroughfare, a.dependentThoroughfare, a.dependentLocality,
                  a.doubleDependentLocality, a.postTown);
}

}  // namespace

SourceReader::SourceReader(const std::string& folder, const std::string& addressFile)
    : folder_(folder) {
  addresses_ = std::make_unique<CsvReader>(folder + "/" + addressFile);
  // The attribute file comes from the folder itself even when addressFile names a file in a
  // subfolder.
  postcodes_ = std::make_unique<CsvReader>(folder + "/postcodes.csv");
  Scan();
}

SourceReader::~SourceReader() = default;

// One pass over both files: the row ranges of each sector. Rows of a sector
// must be contiguous, and postcodes within it ascending (a file sorted by
// postcode is).
void SourceReader::Scan() {
  // The same walk serves both files; isAddress picks which of the sector's two range lists is
  // filled and whether a repeated postcode is allowed.
  auto scan = [&](CsvReader& r, size_t column, bool isAddress) {
    std::string lastSector, lastPostcode;
    std::map<std::string, bool> seenPostcode;  // of the current sector
    while (r.Next()) {
      const std::string pc = NormaliseAt(r.Field(column), r);
      const std::string sector = SectorCodeOf(pc);
      if (isAddress) ++addressRows_;
      if (sector != lastSector) {
        // This creates the sector's entry if the other file has not done so. The reference stays
        // good while sectors_ is indexed again below, because map nodes do not move.
        auto& ranges = sectors_[sector];
        auto& list = isAddress ? ranges.addresses : ranges.postcodes;
        // A range already in this file's list means the sector was left and has come back, as with
        // rows of LS6 1, LS12 1, LS6 1. One range could not cover that.
        if (!list.empty())
          throw BuildError(r.Where() + ": rows of sector " + pc.substr(0, pc.size() - 2) +
                           " are not together; sort the file by postcode");
        // The end is not known yet. It stays 0 until the first row of the next sector, or the end
        // of the file, closes the range.
        list.push_back({r.RecordOffset(), r.Line(), 0});
        if (!lastSector.empty()) {
          auto& prev = sectors_[lastSector];
          (isAddress ? prev.addresses : prev.postcodes).back().end = r.RecordOffset();
        }
        lastSector = sector;
        seenPostcode.clear();
      } else if (pc != lastPostcode) {
        // Units must rise within a sector, because ReadAddresses starts a new postcode when the
        // text changes and keeps the file's order.
        if (UnitOf(pc) < UnitOf(lastPostcode) || seenPostcode.count(pc))
          throw BuildError(r.Where() + ": postcode " + pc + " is out of order; sort the file by postcode");
      } else if (!isAddress) {
        // An address file repeats a postcode for each delivery point, but the attribute file may
        // give it once only.
        throw BuildError(r.Where() + ": postcode " + pc + " is given twice");
      }
      if (pc != lastPostcode) seenPostcode[pc] = true;  // a repeat is in already
      lastPostcode = pc;
    }
    // No later row closes the last sector, so it runs to the end of the file. An empty file has no
    // last sector.
    if (!lastSector.empty()) {
      auto& prev = sectors_[lastSector];
      (isAddress ? prev.addresses : prev.postcodes).back().end = r.FileSize();
    }
  };
  scan(*addresses_, addresses_->RequireColumn("Postcode"), true);
  scan(*postcodes_, postcodes_->RequireColumn("pcds"), false);

  // Map order gives the sector-code order of NextSector. The iterators in order_ stay valid as
  // sectors_ is not changed after this.
  for (auto it = sectors_.begin(); it != sectors_.end(); ++it) {
    if (it->second.addresses.empty()) continue;  // postcodes without addresses are not written
    order_.push_back(it);
  }

  const std::string aliasPath = folder_ + "/alias_localities.csv";
  // The file is optional. It is opened here only to learn whether it exists, and a missing one
  // leaves the alias map empty.
  if (std::FILE* f = std::fopen(aliasPath.c_str(), "rb")) {
    std::fclose(f);
    CsvReader r(aliasPath);
    const size_t sc = r.RequireColumn("Sector");
    const size_t name = r.RequireColumn("Alias Locality");
    while (r.Next()) {
      std::string sector = Upper(r.Field(sc));
      // "AB1 2" is the sector of "AB1 2AA".
      std::string code = SectorCodeOf(NormalisePostcode(sector + "AA", r.Where()));
      aliasLocalities_[code].push_back(Upper(r.Field(name)));
    }
  }
}

// Loads the attribute rows of one sector into out, keyed by normalised postcode.
void SourceReader::ReadPostcodes(const SectorRanges& r, std::map<std::string, PostcodeAttributes>& out) {
  std::vector<std::optional<size_t>> columns;
  for (const auto& c : kAttributeColumns) columns.push_back(postcodes_->Column(c.name));
  const size_t pc = postcodes_->RequireColumn("pcds");
  const auto notPostal = postcodes_->Column("county_not_postal");
  for (const auto& range : r.postcodes) {
    postcodes_->SeekTo(range.offset, range.line);
    // The end is exclusive: the next sector's first row starts exactly there and stops the loop.
    // That row has then been read, which is harmless because the next load seeks first.
    while (postcodes_->Next() && postcodes_->RecordOffset() < range.end) {
      PostcodeAttributes a = ReadAttributes(*postcodes_, pc, columns, notPostal);
      // The key is copied into the map before the row is moved, since the move takes place in the
      // assignment itself.
      out[a.postcode] = std::move(a);
    }
  }
}

// Appends to out, which must come in empty. It relies on Scan having shown that the rows of one
// postcode stand together.
void SourceReader::ReadAddresses(const SectorRanges& r, SourceSector& out) {
  AddressColumns columns(*addresses_);
  for (const auto& range : r.addresses) {
    addresses_->SeekTo(range.offset, range.line);
    while (addresses_->Next() && addresses_->RecordOffset() < range.end) {
      SourceAddress a = ReadAddress(*addresses_, columns);
      // Comparing with the last postcode alone is enough, as a finished postcode cannot come back.
      if (out.postcodes.empty() || out.postcodes.back().postcode != a.postcode) {
        SourcePostcode p;
        p.postcode = a.postcode;
        p.unit = UnitOf(a.postcode);
        out.postcodes.push_back(std::move(p));
      }
      auto& occurrences = out.postcodes.back().occurrences;
      // The first address stands for its whole occurrence, since the others joined it by having an
      // equal key. A large user matches nothing, so it gets an occurrence of its own.
      auto same = [&](const SourceOccurrence& o) {
        return !a.largeUser && !o.addresses.front().largeUser &&
               OccurrenceKey(o.addresses.front()) == OccurrenceKey(a);
      };
      // All occurrences are searched, not just the last. Rows on streets A, B, A give two: A with
      // the first and third row, B with the second.
      auto it = std::find_if(occurrences.begin(), occurrences.end(), same);
      if (it == occurrences.end()) {
        occurrences.push_back({});
        // push_back may move the vector's storage, so the iterator is taken afresh.
        it = occurrences.end() - 1;
      }
      it->addresses.push_back(std::move(a));
    }
  }
}

// Returns false when the sectors are used up and leaves out as it was.
bool SourceReader::NextSector(SourceSector& out) {
  if (next_ >= order_.size()) return false;
  // The position moves on before anything is read, so a call after an exception takes the next
  // sector.
  const auto& [code, ranges] = *order_[next_++];
  // Clears what the caller's object held from the sector before, since ReadAddresses only appends.
  out = SourceSector{};
  out.code = code;
  std::map<std::string, PostcodeAttributes> attributes;
  ReadPostcodes(ranges, attributes);
  ReadAddresses(ranges, out);
  // Each postcode with addresses needs an attribute row. The reverse is allowed: attribute rows
  // without addresses are dropped with the map. The message can index [0] twice because a postcode
  // is created together with its first address.
  for (auto& p : out.postcodes) {
    auto it = attributes.find(p.postcode);
    if (it == attributes.end())
      throw BuildError(addresses_->Path() + " line " + std::to_string(p.occurrences[0].addresses[0].line) +
                       ": postcode " + p.postcode + " has no row in postcodes.csv");
    // Moving is fine because a postcode appears once in out.
    p.attributes = std::move(it->second);
  }
  if (auto it = aliasLocalities_.find(code); it != aliasLocalities_.end()) out.aliasLocalities = it->second;
  return true;
}

// Gives an empty table when census.csv is missing. It does not disturb NextSector, and the text
// keeps the case it has in the file.
std::vector<CensusRow> SourceReader::CensusTable() const {
  std::vector<CensusRow> rows;
  const std::string path = folder_ + "/census.csv";
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return rows;
  std::fclose(f);
  CsvReader r(path);
  const size_t code = r.RequireColumn("Code");
  const auto affluence = r.Column("Affluence"), life = r.Column("Life Stage"),
             extra = r.Column("Additional Information"), label = r.Column("Label");
  while (r.Next()) {
    rows.push_back({std::string(r.Field(code)), std::string(r.Field(affluence)), std::string(r.Field(life)),
                    std::string(r.Field(extra)), std::string(r.Field(label))});
  }
  return rows;
}

// Gives an empty list when changes.csv is missing. Both postcodes of a row are normalised, and a
// bad one throws with the row's place.
std::vector<ChangeRow> SourceReader::Changes() const {
  std::vector<ChangeRow> rows;
  const std::string path = folder_ + "/changes.csv";
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return rows;
  std::fclose(f);
  CsvReader r(path);
  const size_t from = r.RequireColumn("Terminated");
  const size_t to = r.RequireColumn("Replacement");
  while (r.Next())
    rows.push_back({NormalisePostcode(r.Field(from), r.Where()), NormalisePostcode(r.Field(to), r.Where())});
  return rows;
}

}  // namespace qen::build

namespace qen::build {

namespace {

// The normalised form of a full postcode, or nullopt.
std::optional<std::string> TryNormalise(std::string_view text) {
  // The engine reads at most 8 characters; a source postcode has at most one
  // space, so squeeze runs of spaces first.
  std::string squeezed;
  // Leading spaces are dropped because nothing has been kept yet, and a run keeps its first space:
  // "  ab1   2cd " becomes "ab1 2cd " and then loses its last space.
  for (char c : text)
    if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += c;
  while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
  // The length is tested after squeezing, so wide spacing does not rule out a good postcode. "SW1A
  // 1AA" just fits with 8.
  auto parts = squeezed.size() <= 8 ? CheckPostcode(squeezed) : std::nullopt;
  // An outward code alone passes CheckPostcode with an empty inward part, but is not a full
  // postcode.
  if (!parts || parts->inward.empty()) return std::nullopt;
  std::string pc = parts->normalised;
  while (!pc.empty() && pc.back() == ' ') pc.pop_back();
  return pc;
}

// Marked noreturn because both callers go on to read the optional, which holds a value only if
// this was not called.
[[noreturn]] void NotAPostcode(std::string_view text, const std::string& where) {
  throw BuildError(where + ": \"" + std::string(text) + "\" is not a full postcode");
}

std::string NormaliseAt(std::string_view text, const CsvReader& r) {
  std::optional<std::string> pc = TryNormalise(text);
  if (!pc) NotAPostcode(text, r.Where());
  return std::move(*pc);
}

}  // namespace

// The caller has already built where, which suits the small files. The row loops of the two large
// files use NormaliseAt instead.
std::string NormalisePostcode(std::string_view text, const std::string& where) {
  std::optional<std::string> pc = TryNormalise(text);
  if (!pc) NotAPostcode(text, where);
  return std::move(*pc);
}

// The fixed six characters make sector codes sort as plain text in the maps above.
std::string SectorCodeOf(const std::string& postcode) { return ExpandPostcode(postcode).substr(0, 6); }

// Takes the inward part, "2CD" of "AB1 2CD". The text must be normalised: a trailing space would
// shift the three characters, and a shorter text makes substr throw.
int UnitOf(const std::string& postcode) {
  return GetUnitInt(std::string_view(postcode).substr(postcode.size() - 3));
}

}  // namespace qen::build
