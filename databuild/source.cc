#include "databuild/source.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <initializer_list>
#include <set>
#include <tuple>

#include "databuild/build_report.h"
#include "databuild/source_text.h"
#include "decode/context_format.h"
#include "text/postcode.h"

namespace qen::build {
namespace {

using Names = std::initializer_list<std::string_view>;

// The first of the named columns that the file has.
std::optional<size_t> FirstColumn(const CsvReader& r, Names names) {
  for (std::string_view n : names)
    if (auto c = r.Column(n)) return c;
  return std::nullopt;
}

// Works byte by byte, so the length stays the same. The cast to unsigned char is needed because
// toupper is undefined for negative values, which bytes above 127 may have as plain char.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Text as stored: capitals, letters folded; `folded` records a fold.
std::string Stored(std::string_view s, bool& folded) { return FoldToStored(s, &folded); }

// A reason a row cannot be read (the caller adds the file and line).
[[noreturn]] void Bad(const std::string& reason) { throw BuildError(reason); }

int ToInt(std::string_view s, std::string_view what) {
  if (s.empty()) return 0;
  int value = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || p != s.data() + s.size() || value < 0)
    Bad(std::string(what) + " \"" + std::string(s) + "\" is not a whole number");
  return value;
}

std::optional<std::string> TryNormalise(std::string_view text);

// Column indices of addresses.csv: the names of the Royal Mail PAF CSV (also
// with the spelling "Dependant") and a few common variants.
struct AddressColumns {
  explicit AddressColumns(const CsvReader& r)
      : postcode(r.RequireColumn("Postcode")),
        postTown(FirstColumn(r, {"Post Town", "Posttown"})),
        depLoc(FirstColumn(r, {"Dependent Locality", "Dependant Locality"})),
        dblDepLoc(FirstColumn(r, {"Double Dependent Locality", "Double Dependant Locality"})),
        streetName(FirstColumn(r, {"Thoroughfare Name"})),
        depStreetName(FirstColumn(r, {"Dependent Thoroughfare Name", "Dependant Thoroughfare Name"})),
        number(r.Column("Building Number")),
        building(r.Column("Building Name")),
        subBuilding(r.Column("Sub Building Name")),
        poBox(FirstColumn(r, {"PO Box", "PO Box Number"})),
        org(FirstColumn(r, {"Organisation Name", "Organisation"})),
        dept(FirstColumn(r, {"Department Name", "Department"})),
        udprn(r.Column("UDPRN")),
        dps(FirstColumn(r, {"Delivery Point Suffix", "DPS"})),
        households(FirstColumn(r, {"Number of Households", "Households"})),
        type(r.Column("Postcode Type")),
        justBuilt(r.Column("Just Built")),
        aliasOrg(r.Column("Alias Organisations")),
        aliasDept(r.Column("Alias Departments")),
        aliasProp(r.Column("Alias Properties")),
        census(r.Column("Census Code")) {
    if (!postTown) r.RequireColumn("Post Town");
    // "Thoroughfare & Descriptor" has the key of a separate "Thoroughfare
    // Descriptor": with a "Thoroughfare Name" column the file has the two parts.
    if (streetName) {
      streetDescriptor = r.Column("Thoroughfare Descriptor");
    } else {
      street = FirstColumn(r, {"Thoroughfare & Descriptor", "Thoroughfare and Descriptor", "Thoroughfare"});
    }
    if (depStreetName) {
      depStreetDescriptor =
          FirstColumn(r, {"Dependent Thoroughfare Descriptor", "Dependant Thoroughfare Descriptor"});
    } else {
      depStreet =
          FirstColumn(r, {"Dependent Thoroughfare & Descriptor", "Dependant Thoroughfare & Descriptor",
                          "Dependent Thoroughfare and Descriptor", "Dependant Thoroughfare and Descriptor",
                          "Dependent Thoroughfare", "Dependant Thoroughfare"});
    }
  }
  size_t postcode;
  std::optional<size_t> postTown, depLoc, dblDepLoc, streetName, depStreetName, number, building, subBuilding,
      poBox, org, dept, udprn, dps, households, type, justBuilt, aliasOrg, aliasDept, aliasProp, census;
  std::optional<size_t> street, depStreet, streetDescriptor, depStreetDescriptor;
};

// A thoroughfare from one column, or from a name and a descriptor.
std::string Thoroughfare(const CsvReader& r, std::optional<size_t> whole, std::optional<size_t> name,
                         std::optional<size_t> descriptor, bool& folded) {
  if (!name) return Stored(r.Field(whole), folded);
  std::string s(r.Field(name));
  const std::string_view d = r.Field(descriptor);
  if (!s.empty() && !d.empty()) s += ' ';
  s += d;
  return Stored(s, folded);
}

// Reads the row's fields; throws BuildError with the reason when the row
// cannot be stored. `folded` is set when letters were folded.
SourceAddress ReadAddress(const CsvReader& r, const AddressColumns& c, const std::string& postcode,
                          bool& folded) {
  SourceAddress a;
  a.line = r.Line();
  a.postcode = postcode;
  const auto S = [&](std::optional<size_t> col) { return Stored(r.Field(col), folded); };
  a.postTown = S(c.postTown);
  a.dependentLocality = S(c.depLoc);
  a.doubleDependentLocality = S(c.dblDepLoc);
  a.thoroughfare = Thoroughfare(r, c.street, c.streetName, c.streetDescriptor, folded);
  a.dependentThoroughfare = Thoroughfare(r, c.depStreet, c.depStreetName, c.depStreetDescriptor, folded);
  a.buildingNumber = ToInt(r.Field(c.number), "Building Number");
  a.buildingName = S(c.building);
  a.subBuildingName = S(c.subBuilding);
  a.poBox = S(c.poBox);
  a.organisation = S(c.org);
  a.department = S(c.dept);
  std::string_view udprn = r.Field(c.udprn);
  if (!udprn.empty()) {
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(udprn.data(), udprn.data() + udprn.size(), v);
    if (ec != std::errc() || p != udprn.data() + udprn.size() || v > 99999999)
      Bad("UDPRN \"" + std::string(udprn) + "\" is not a number of up to 8 digits");
    a.udprn = v;
  }
  a.deliveryPointSuffix = Upper(r.Field(c.dps));
  a.households = ToInt(r.Field(c.households), "Number of Households");
  a.largeUser = Upper(r.Field(c.type)) == "L";
  const std::string_view date = r.Field(c.justBuilt);
  const std::optional<std::string> ymd = NormaliseDate(date);
  if (!ymd)
    Bad("Just Built \"" + std::string(date) + "\" is not a date (YYYYMMDD, YYYY-MM-DD or DD/MM/YYYY)");
  a.justBuilt = *ymd;
  a.aliasOrganisations = S(c.aliasOrg);
  a.aliasDepartments = S(c.aliasDept);
  a.aliasProperties = S(c.aliasProp);
  a.censusCode = Upper(r.Field(c.census));
  return a;
}

// Columns of postcodes.csv that fill one attribute: the documented name
// first, then the names of the ONS Postcode Directory (newest release first).
// The first of them that is not empty in a row gives the value.
struct AttributeColumn {
  Names names;
  std::string PostcodeAttributes::*field;
};

const AttributeColumn kAttributeColumns[] = {
    {{"oseast1m"}, &PostcodeAttributes::eastingM},
    {{"osnrth1m"}, &PostcodeAttributes::northingM},
    {{"alt_oseast1m"}, &PostcodeAttributes::altEastingM},
    {{"alt_osnrth1m"}, &PostcodeAttributes::altNorthingM},
    {{"lat"}, &PostcodeAttributes::latitude},
    {{"long"}, &PostcodeAttributes::longitude},
    {{"county_name"}, &PostcodeAttributes::county},
    {{"county_abbr"}, &PostcodeAttributes::countyAbbr},
    {{"trad_county"}, &PostcodeAttributes::tradCounty},
    {{"admin_county"}, &PostcodeAttributes::adminCounty},
    {{"mailsort"}, &PostcodeAttributes::mailsort},
    {{"std_code"}, &PostcodeAttributes::stdCode},
    {{"ward_name"}, &PostcodeAttributes::wardName},
    {{"hlthau_name"}, &PostcodeAttributes::nhsName},
    {{"nhs_region_code"}, &PostcodeAttributes::nhsRegionCode},
    {{"nhs_region_name"}, &PostcodeAttributes::nhsRegionName},
    {{"pcon_name"}, &PostcodeAttributes::constituency},
    {{"tv_region"}, &PostcodeAttributes::tvRegion},
    {{"laua_name"}, &PostcodeAttributes::lauaName},
    {{"oac", "oac11", "oac01"}, &PostcodeAttributes::censusCode},
    {{"pct_name"}, &PostcodeAttributes::pctName},
    {{"eer_name"}, &PostcodeAttributes::eerName},
    {{"ur_name"}, &PostcodeAttributes::urbanRuralName},
    {{"lea_name"}, &PostcodeAttributes::leaName},
    {{"lsoa", "lsoa21", "lsoa11", "lsoa01"}, &PostcodeAttributes::soaLower},
    {{"msoa", "msoa21", "msoa11", "msoa01"}, &PostcodeAttributes::soaMiddle},
    {{"osward9"}, &PostcodeAttributes::wardCode9},
    {{"pct9"}, &PostcodeAttributes::pctCode9},
    {{"pcon9"}, &PostcodeAttributes::constituencyCode9},
    {{"eer9"}, &PostcodeAttributes::eerCode9},
    {{"laua9"}, &PostcodeAttributes::authorityCode9},
    {{"ctry_name"}, &PostcodeAttributes::subCountry},
    {{"sha"}, &PostcodeAttributes::shaCode},
    {{"dcc"}, &PostcodeAttributes::dccCode},
    {{"dcc_name"}, &PostcodeAttributes::dccName},
    {{"occupancy_type"}, &PostcodeAttributes::occupancyType},
    {{"address_type"}, &PostcodeAttributes::addressType},
};

// Columns holding a code. A 9-character statistical code goes to the
// 9-character field; any other code to the short field when it fits there,
// else to the 9-character field when it fits there. A code that fits neither
// is not stored. The name field, when the source gives no name, is named from
// the names folder.
struct CodeColumn {
  Names names;
  std::string PostcodeAttributes::*shortCode;
  size_t shortWidth;
  std::string PostcodeAttributes::*longCode;
  std::string PostcodeAttributes::*name;
  size_t nameWidth;
};

using PA = PostcodeAttributes;
constexpr size_t Width(ContextId id) { return kContextSpecs[id].size; }
constexpr size_t kLongCodeWidth = 9;

const CodeColumn kCodeColumns[] = {
    {{"osward", "ward"}, &PA::wardCode, kWardParts[0], &PA::wardCode9, &PA::wardName, kWardParts[1]},
    {{"oslaua", "laua"}, &PA::lauaCode, kLauaParts[0], &PA::authorityCode9, &PA::lauaName, kLauaParts[1]},
    {{"oshlthau", "hlthau"}, &PA::nhsCode, kNHSNameParts[0], &PA::shaCode, &PA::nhsName, kNHSNameParts[1]},
    {{"nhser"}, &PA::nhsRegionCode, kNHSRegionParts[0], nullptr, &PA::nhsRegionName, kNHSRegionParts[1]},
    {{"pct", "ccg", "sicbl"}, &PA::pctCode, kPCTParts[0], &PA::pctCode9, &PA::pctName, kPCTParts[1]},
    {{"eer"}, &PA::eerCode, kEERParts[0], &PA::eerCode9, &PA::eerName, kEERParts[1]},
    {{"pcon"}, nullptr, 0, &PA::constituencyCode9, &PA::constituency, Width(kConstituencyContext)},
    {{"ctry"}, nullptr, 0, nullptr, &PA::subCountry, kDataNov2012Parts[0]},
    {{"oscty", "cty"}, nullptr, 0, nullptr, &PA::adminCounty, Width(kAdminCountyContext)},
    {{"lea"}, &PA::leaCode, kLEAParts[0], nullptr, &PA::leaName, kLEAParts[1]},
    {{"ur_code", "ru11ind", "ur01ind"},
     &PA::urbanRuralCode,
     kUrbanRuralParts[0],
     nullptr,
     &PA::urbanRuralName,
     kUrbanRuralParts[1]},
};

// The field a code of the column goes to; null when it fits none.
std::string PostcodeAttributes::*CodeField(const CodeColumn& c, const std::string& code) {
  if (IsGssCode(code)) return c.longCode;
  if (c.shortCode && code.size() <= c.shortWidth) return c.shortCode;
  if (c.longCode && code.size() <= kLongCodeWidth) return c.longCode;
  return nullptr;
}

// The leading letters of a column name in capitals ("ru11ind" -> "RU"): the
// names files of its codes have a code column starting with them.
std::string KindOf(std::string_view column) {
  std::string kind;
  for (char c : column) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    kind += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return kind;
}

// The text cut to `width` characters, at a space when there is one near.
std::string Cut(std::string s, size_t width) {
  if (s.size() <= width) return s;
  s.resize(width);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The latitude the postcode directory gives a postcode without a grid reference.
constexpr std::string_view kNoLatitude = "99.999999";

}  // namespace

// Column indices of postcodes.csv.
struct SourceReader::PostcodeColumns {
  explicit PostcodeColumns(const CsvReader& r) {
    auto pc = FirstColumn(r, {"pcds", "pcd", "pcd2", "pcd8", "pcd7", "postcode"});
    postcode = pc ? *pc : r.RequireColumn("pcds");
    doterm = r.Column("doterm");
    gridIndicator = r.Column("osgrdind");
    notPostal = r.Column("county_not_postal");
    for (const auto& c : kAttributeColumns) {
      std::vector<size_t> cols;
      for (std::string_view n : c.names)
        if (auto k = r.Column(n)) cols.push_back(*k);
      plain.push_back(std::move(cols));
    }
    for (const auto& c : kCodeColumns) {
      std::vector<std::pair<size_t, std::string>> cols;
      for (std::string_view n : c.names)
        if (auto k = r.Column(n)) cols.emplace_back(*k, KindOf(n));
      codes.push_back(std::move(cols));
    }
    for (std::string_view n : {"oac", "oac11", "oac01"})  // as the census code attribute
      if (auto k = r.Column(n)) census.push_back(*k);
  }
  size_t postcode = 0;
  std::optional<size_t> doterm, gridIndicator, notPostal;
  std::vector<size_t> census;              // the census code: the first of them not empty
  std::vector<std::vector<size_t>> plain;  // per kAttributeColumns
  std::vector<std::vector<std::pair<size_t, std::string>>> codes;  // per kCodeColumns: column, kind
};

namespace {

std::string_view FirstValue(const CsvReader& r, const std::vector<size_t>& cols) {
  for (size_t c : cols)
    if (auto v = r.Field(c); !v.empty()) return v;
  return {};
}

// Reads a postcodes.csv row; throws BuildError with the reason when it cannot
// be stored.
PostcodeAttributes ReadAttributes(const CsvReader& r, const std::string& postcode,
                                  const SourceReader::PostcodeColumns& c, const NameTable* names,
                                  bool& folded) {
  PostcodeAttributes a;
  a.line = r.Line();
  a.postcode = postcode;
  for (size_t i = 0; i < std::size(kAttributeColumns); ++i)
    a.*(kAttributeColumns[i].field) = Stored(FirstValue(r, c.plain[i]), folded);
  std::string_view np = r.Field(c.notPostal);
  a.countyNotPostal = np == "1" || np == "Y" || np == "y";
  const bool countyGiven = !a.county.empty(), adminCountyGiven = !a.adminCounty.empty();

  for (size_t i = 0; i < std::size(kCodeColumns); ++i) {
    const CodeColumn& column = kCodeColumns[i];
    std::string code;
    std::string_view kind;
    // The first column with a real code ("E99999999" stands for none).
    for (const auto& [col, k] : c.codes[i]) {
      code = Stored(r.Field(col), folded);
      kind = k;
      if (!code.empty() && !IsPseudoCode(code)) break;
      code.clear();
    }
    if (code.empty()) continue;
    std::string PostcodeAttributes::*target = CodeField(column, code);
    if (target && (a.*target).empty()) a.*target = code;
    if (names && (a.*column.name).empty())
      a.*column.name = Cut(std::string(names->Find(code, kind)), column.nameWidth);
  }
  // The administrative county named from the county code is the county of a
  // postcode whose source gives no postal one; it is not part of the postal
  // address.
  if (!countyGiven && !adminCountyGiven && !a.adminCounty.empty()) {
    a.county = Cut(a.adminCounty, kCountyParts[1]);
    a.countyNotPostal = true;
  }

  // A postcode the directory has no grid reference for.
  if (r.Field(c.gridIndicator) == "9") a.eastingM = a.northingM = a.latitude = a.longitude = "";
  if (a.latitude == kNoLatitude) a.latitude = a.longitude = "";
  return a;
}

// The fields that make addresses one occurrence of their postcode (compared
// in place, without copies).
auto OccurrenceKey(const SourceAddress& a) {
  return std::tie(a.thoroughfare, a.dependentThoroughfare, a.dependentLocality, a.doubleDependentLocality,
                  a.postTown);
}

}  // namespace

SourceReader::SourceReader(const std::string& folder, const std::string& addressFile, SourceOptions options)
    : folder_(folder), options_(options) {
  rejects_ = options.rejects;
  if (!rejects_) {
    ownRejects_ = std::make_unique<RejectLog>();
    rejects_ = ownRejects_.get();
  }
  addresses_ = std::make_unique<CsvReader>(folder + "/" + addressFile);
  postcodes_ = std::make_unique<CsvReader>(folder + "/postcodes.csv");
  postcodeColumns_ = std::make_unique<PostcodeColumns>(*postcodes_);
  Scan();
}

SourceReader::~SourceReader() = default;

const std::string& SourceReader::AddressPath() const { return addresses_->Path(); }
const std::string& SourceReader::PostcodePath() const { return postcodes_->Path(); }

void SourceReader::RejectRow(CsvReader& r, const std::string& reason, bool postcodesFile) {
  SourceRowCounts& counts = postcodesFile ? postcodeCounts_ : addressCounts_;
  ++counts.rejected;
  if (postcodesFile && !options_.reportPostcodeRows) return;
  rejects_->Reject(r.Path(), r.Line(), reason, r.RecordText());
}

// One pass over both files: the row ranges of each sector. Rows of a sector
// must be contiguous, and postcodes within it ascending (a file sorted by
// postcode is). Rows whose postcode cannot be read are rejected here and
// left out when the sector is read.
void SourceReader::Scan() {
  std::set<std::string> census;
  auto scan = [&](CsvReader& r, size_t column, bool isAddress) {
    std::string lastSector, lastPostcode;
    std::map<std::string, bool> seenPostcode;  // of the current sector
    // Rows of terminated postcodes have a termination date.
    std::optional<size_t> doterm;
    if (!isAddress) doterm = postcodeColumns_->doterm;
    std::vector<size_t> censusColumns;
    if (auto c = r.Column("Census Code"); isAddress && c) censusColumns.push_back(*c);
    if (!isAddress) censusColumns = postcodeColumns_->census;
    SourceRowCounts& counts = isAddress ? addressCounts_ : postcodeCounts_;
    while (r.Next()) {
      ++counts.read;
      if (!r.Field(doterm).empty()) {  // a terminated postcode
        ++counts.leftOut;
        continue;
      }
      const std::optional<std::string> normal = TryNormalise(r.Field(column));
      if (!normal) {
        // No address can use a postcode row whose postcode cannot be read
        // (the address rows with the same text are refused themselves).
        if (!isAddress) {
          ++counts.leftOut;
          continue;
        }
        RejectRow(r, "\"" + std::string(r.Field(column)) + "\" is not a full postcode", false);
        continue;
      }
      const std::string& pc = *normal;
      const std::string sector = SectorCodeOf(pc);
      if (sector != lastSector) {
        auto& ranges = sectors_[sector];
        auto& list = isAddress ? ranges.addresses : ranges.postcodes;
        if (!list.empty())
          throw BuildError(r.Where() + ": rows of sector " + pc.substr(0, pc.size() - 2) +
                           " are not together; sort the file by postcode");
        list.push_back({r.RecordOffset(), r.Line(), 0});
        if (!lastSector.empty()) {
          auto& prev = sectors_[lastSector];
          (isAddress ? prev.addresses : prev.postcodes).back().end = r.RecordOffset();
        }
        lastSector = sector;
        seenPostcode.clear();
      } else if (pc != lastPostcode) {
        if (UnitOf(pc) < UnitOf(lastPostcode) || seenPostcode.count(pc))
          throw BuildError(r.Where() + ": postcode " + pc + " is out of order; sort the file by postcode");
      } else if (!isAddress) {
        // Read again with the sector, where the first row is kept.
        RejectRow(r, "postcode " + pc + " is given twice", true);
        continue;
      }
      if (isAddress) ++addressRows_;
      if (pc != lastPostcode) seenPostcode[pc] = true;  // a repeat is in already
      lastPostcode = pc;
      if (std::string code = Upper(FirstValue(r, censusColumns)); !code.empty())
        census.insert(std::move(code));
    }
    if (!lastSector.empty()) {
      auto& prev = sectors_[lastSector];
      (isAddress ? prev.addresses : prev.postcodes).back().end = r.FileSize();
    }
  };
  scan(*addresses_, addresses_->RequireColumn("Postcode"), true);
  scan(*postcodes_, postcodeColumns_->postcode, false);
  censusCodes_.assign(census.begin(), census.end());

  for (auto it = sectors_.begin(); it != sectors_.end(); ++it) {
    if (it->second.addresses.empty()) continue;  // postcodes without addresses are not written
    order_.push_back(it);
  }

  const std::string aliasPath = folder_ + "/alias_localities.csv";
  if (std::FILE* f = std::fopen(aliasPath.c_str(), "rb")) {
    std::fclose(f);
    CsvReader r(aliasPath);
    const size_t sc = r.RequireColumn("Sector");
    const size_t name = r.RequireColumn("Alias Locality");
    while (r.Next()) {
      std::string sector = Upper(r.Field(sc));
      // "AB1 2" is the sector of "AB1 2AA".
      std::string code = SectorCodeOf(NormalisePostcode(sector + "AA", r.Where()));
      aliasLocalities_[code].push_back(FoldToStored(r.Field(name)));
    }
  }
}

void SourceReader::ReadPostcodes(const SectorRanges& r, std::map<std::string, PostcodeAttributes>& out,
                                 Missing& missing) {
  const PostcodeColumns& c = *postcodeColumns_;
  for (const auto& range : r.postcodes) {
    postcodes_->SeekTo(range.offset, range.line);
    while (postcodes_->Next() && postcodes_->RecordOffset() < range.end) {
      const std::optional<std::string> pc = TryNormalise(postcodes_->Field(c.postcode));
      if (!pc) continue;  // rejected by the scan
      if (!postcodes_->Field(c.doterm).empty()) {
        missing.try_emplace(*pc, "postcode " + *pc + " is terminated (doterm) in postcodes.csv");
        continue;
      }
      if (out.count(*pc)) continue;  // a repeat, rejected by the scan
      bool folded = false;
      try {
        PostcodeAttributes a = ReadAttributes(*postcodes_, *pc, c, options_.names, folded);
        if (folded) ++postcodeCounts_.folded;
        if (rejects_->keepsGoing()) a.row = postcodes_->RecordText();
        missing.erase(*pc);
        out.emplace(*pc, std::move(a));
      } catch (const BuildError& e) {
        RejectRow(*postcodes_, e.what(), true);
        missing[*pc] = "postcode " + *pc + ": its row in postcodes.csv (line " +
                       std::to_string(postcodes_->Line()) + ") cannot be stored";
        out.emplace(*pc, PostcodeAttributes{});  // line 0: refused; a repeat cannot take its place
      }
    }
  }
}

void SourceReader::ReadAddresses(const SectorRanges& r, SourceSector& out) {
  AddressColumns columns(*addresses_);
  for (const auto& range : r.addresses) {
    addresses_->SeekTo(range.offset, range.line);
    while (addresses_->Next() && addresses_->RecordOffset() < range.end) {
      const std::optional<std::string> pc = TryNormalise(addresses_->Field(columns.postcode));
      if (!pc) continue;  // rejected by the scan
      bool folded = false;
      SourceAddress a;
      try {
        a = ReadAddress(*addresses_, columns, *pc, folded);
      } catch (const BuildError& e) {
        RejectRow(*addresses_, e.what(), false);
        continue;
      }
      if (folded) ++addressCounts_.folded;
      if (out.postcodes.empty() || out.postcodes.back().postcode != a.postcode) {
        SourcePostcode p;
        p.postcode = a.postcode;
        p.unit = UnitOf(a.postcode);
        out.postcodes.push_back(std::move(p));
      }
      auto& occurrences = out.postcodes.back().occurrences;
      auto same = [&](const SourceOccurrence& o) {
        return !a.largeUser && !o.addresses.front().largeUser &&
               OccurrenceKey(o.addresses.front()) == OccurrenceKey(a);
      };
      auto it = std::find_if(occurrences.begin(), occurrences.end(), same);
      if (it == occurrences.end()) {
        occurrences.push_back({});
        it = occurrences.end() - 1;
      }
      if (rejects_->keepsGoing()) a.row = addresses_->RecordText();
      it->addresses.push_back(std::move(a));
    }
  }
}

bool SourceReader::NextSector(SourceSector& out) {
  if (next_ >= order_.size()) return false;
  const auto& [code, ranges] = *order_[next_++];
  out = SourceSector{};
  out.code = code;
  std::map<std::string, PostcodeAttributes> attributes;
  Missing missing;
  ReadPostcodes(ranges, attributes, missing);
  ReadAddresses(ranges, out);
  std::vector<SourcePostcode> kept;
  for (auto& p : out.postcodes) {
    auto it = attributes.find(p.postcode);
    if (it == attributes.end() || it->second.line == 0) {
      auto m = missing.find(p.postcode);
      const std::string reason =
          m != missing.end() ? m->second : "postcode " + p.postcode + " has no row in postcodes.csv";
      for (const auto& o : p.occurrences)
        for (const auto& a : o.addresses) {
          ++addressCounts_.rejected;
          rejects_->Reject(addresses_->Path(), a.line, reason, a.row);
        }
      continue;
    }
    p.attributes = std::move(it->second);
    kept.push_back(std::move(p));
  }
  out.postcodes = std::move(kept);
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
