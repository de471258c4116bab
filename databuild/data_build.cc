#include "databuild/data_build.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "databuild/addon_writer.h"
#include "databuild/build_report.h"
#include "databuild/manifest_writer.h"
#include "databuild/changes_writer.h"
#include "databuild/grid1m_writer.h"
#include "databuild/grid_writer.h"
#include "databuild/index_writer.h"
#include "databuild/search_index_writer.h"
#include "databuild/sector_writer.h"
#include "databuild/soa_writer.h"
#include "databuild/source.h"
#include "databuild/udprn_writer.h"

namespace qen::build {
namespace {

namespace fs = std::filesystem;

int Digit(const std::string& s) { return s.size() == 1 && s[0] >= '0' && s[0] <= '9' ? s[0] - '0' : 0; }

SectorGridSet GridSet(const std::string& e, const std::string& n, const std::string& lat,
                      const std::string& lon) {
  SectorGridSet g;
  if (!e.empty() && !n.empty()) g.grid = GridFromMetres(e, n);
  g.latitude = FormatCoordinate(lat);
  g.longitude = FormatCoordinate(lon);
  return g;
}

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
  if (!p.altEastingM.empty() || !p.altNorthingM.empty())
    l.alternateGrid = GridSet(p.altEastingM, p.altNorthingM, p.latitude, p.longitude);
  for (const auto& a : o.addresses) l.addresses.push_back(ToSectorAddress(a, file));
  l.where = file + " line " + std::to_string(first.line);
  return l;
}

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

// The Welsh sector: the standard sector with the postcodes that have Welsh
// rows taken from those rows, so that sector numbers and address order stay
// those of the standard data set (the SOA and UDPRN files are shared).
SourceSector WelshSector(const SourceSector& standard, const SourceSector* welsh) {
  if (!welsh) return standard;
  SourceSector out = standard;
  std::map<std::string, const SourcePostcode*> byPostcode;
  for (const auto& p : welsh->postcodes) byPostcode[p.postcode] = &p;
  for (auto& p : out.postcodes) {
    auto it = byPostcode.find(p.postcode);
    if (it != byPostcode.end()) p.occurrences = it->second->occurrences;
  }
  return out;
}

// Removes the files of a build that did not finish.
class FileSet {
 public:
  explicit FileSet(fs::path folder) : folder_(std::move(folder)) {}
  ~FileSet() {
    if (committed_) return;
    std::error_code ec;
    for (const auto& name : names_) fs::remove(folder_ / name, ec);
  }
  std::string Add(const std::string& name) {
    names_.push_back(name);
    return (folder_ / name).string();
  }
  void Commit() { committed_ = true; }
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

}  // namespace

BuildSummary BuildDataFolder(const BuildOptions& options) {
  const fs::path data(options.dataFolder);
  std::error_code ec;
  fs::create_directories(data, ec);
  if (ec) throw BuildError("cannot create " + options.dataFolder + ": " + ec.message());

  SourceReader reader(options.sourceFolder);
  const bool welsh = fs::exists(fs::path(options.sourceFolder) / "welsh" / "addresses.csv");
  std::unique_ptr<SourceReader> welshReader;
  if (welsh) welshReader = std::make_unique<SourceReader>(options.sourceFolder, "welsh/addresses.csv");

  std::vector<CensusDescription> census;
  MainFileOptions mainOptions;
  for (const auto& row : reader.CensusTable()) {
    census.push_back({row.code, row.affluence, row.lifeStage, row.additional, row.label});
    mainOptions.censusCodes.push_back(row.code);
  }
  mainOptions.censusTable = !census.empty();

  FileSet files(data);
  MainFileWriter main(files.Add("qenmar.orv"), mainOptions);
  std::optional<MainFileWriter> welshMain;
  if (welsh) welshMain.emplace(files.Add("wqenmar.orv"), mainOptions);

  IndexFileInput index;
  index.extraAddressBlocks = mainOptions.extraAddressBlocks;
  index.census = census;
  IndexFileInput welshIndex = index;
  SoaFileInput soa;
  UdprnFileWriter udprn;
  std::vector<Grid1mPostcode> grid1m;

  SearchIndexBuilder search, welshSearch;

  BuildSummary summary;
  summary.welsh = welsh;
  BuildProgress progress{0, reader.SectorCount(), 0, reader.AddressRows()};
  SourceSector sector, welshSector;
  bool welshPending = welshReader && welshReader->NextSector(welshSector);
  while (reader.NextSector(sector)) {
    const uint32_t sectorNumber = static_cast<uint32_t>(summary.sectors);
    const SectorInput input = ToSectorInput(sector, "addresses.csv");
    const WrittenSector written = main.AddSector(input);
    index.sectors.push_back(written.ToIndexSector());
    const SearchSectorInput searchInput = SearchSectorFrom(input, sectorNumber, written.streetNumbers);
    search.AddSector(searchInput);
    soa.sectorTexts.push_back(written.soaText);
    udprn.AddSector(written.udprns);
    for (const auto& p : sector.postcodes) {
      const auto& a = p.attributes;
      grid1m.push_back({p.postcode, a.eastingM, a.northingM, a.latitude, a.longitude});
    }
    if (welshMain) {
      while (welshPending && welshSector.code < sector.code) welshPending = welshReader->NextSector(welshSector);
      const bool match = welshPending && welshSector.code == sector.code;
      if (match) {
        const SectorInput welshInput = ToSectorInput(WelshSector(sector, &welshSector), "welsh/addresses.csv");
        const WrittenSector w = welshMain->AddSector(welshInput);
        welshIndex.sectors.push_back(w.ToIndexSector());
        welshSearch.AddSector(SearchSectorFrom(welshInput, sectorNumber, w.streetNumbers));
      } else {
        welshIndex.sectors.push_back(welshMain->AddCopyOfLastSector(main).ToIndexSector());
        welshSearch.AddSector(searchInput);
      }
    }
    summary.sectors++;
    summary.postcodes += static_cast<uint64_t>(written.postcodes);
    summary.locationRecords += static_cast<uint64_t>(written.records);
    summary.addresses += static_cast<uint64_t>(written.addresses);
    progress.sectorsDone = summary.sectors;
    progress.addressesDone = summary.addresses;
    if (options.progress && (summary.sectors % 64 == 0 || summary.sectors == progress.sectorsTotal))
      options.progress(progress);
  }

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
  if (welshMain) {
    welshIndex.sectorDataEnd = welshMain->Finish();
    SearchIndexOutput welshOut = welshSearch.Finish(static_cast<uint32_t>(summary.sectors));
    welshIndex.search = std::move(welshOut.regions);
    WriteIndexFile(files.Add("wqenmari.orv"), welshIndex);
    WriteAddonFile(files.Add("wqenmaro.orv"), welshOut.tripleTables);
  }
  summary.files = files.Sizes();
  std::vector<std::string> names;
  for (const auto& [name, size] : summary.files) names.push_back(name);
  WriteManifest(options.dataFolder, names);
  files.Commit();
  return summary;
}

}  // namespace qen::build
