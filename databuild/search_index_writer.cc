/*
 * Gathers the searchable texts, dialling codes and letter triples of one sector at a time, then
 * turns them into the byte regions of the search index. AddSector interns each cleaned form with
 * its metaphone key and merges the sector's records before storing them. Finish sorts the texts,
 * passes texts and records to the list, key, STD and triple writers, and resets the builder.
 * Stored records carry no sector number: it is recovered from sectorStarts, which relies on
 * sectors arriving in ascending order. SearchSectorFrom prepares AddSector's input from a sector
 * of the main-file writer.
 */
#include "databuild/search_index_writer.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <utility>

#include "databuild/build_report.h"
#include "databuild/search_key_writer.h"
#include "databuild/search_std_writer.h"
#include "databuild/search_text_list_writer.h"
#include "databuild/search_text_table.h"
#include "databuild/search_triple_writer.h"
#include "databuild/sector_writer.h"
#include "search/metaphone.h"
#include "text/strutil.h"

namespace qen::build {
namespace {

namespace sf = qen::search_format;
namespace ixf = qen::index_format;
using qen::recType;

// Looked up by the numeric value of recType, so the order must follow that enumeration. The names
// appear in error and warning messages.
constexpr std::array<std::string_view, qen::kRecTypeCount> kTypeNames = {"organisation",
                                                                         "building",
                                                                         "sub-building",
                                                                         "street",
                                                                         "dependent street",
                                                                         "dependent locality",
                                                                         "double dependent locality",
                                                                         "town",
                                                                         "county",
                                                                         "county abbreviation",
                                                                         "alias locality"};

std::string Where(const std::string& where) { return where.empty() ? std::string("a sector") : where; }

}  // namespace

// ---- Builder -------------------------------------------------------------------

struct SearchIndexBuilder::Impl {
  // Gives each form an id; records refer to texts by that id until the key index is written with
  // text-list positions.
  TextTable texts;
  CollectedSectorRecs collected;  // in sector order
  StdCodeSectors std;             // (code, sector)
  TripleTablesBuilder triples;
  // Starts at -1 so that sector 0 passes the ascending check, and is 64 bits wide so that every
  // 32-bit sector number compares correctly.
  std::int64_t lastSector = -1;
  std::vector<std::string> warnings;
};

SearchIndexBuilder::SearchIndexBuilder() : impl_(std::make_unique<Impl>()) {}
SearchIndexBuilder::~SearchIndexBuilder() = default;

const std::vector<std::string>& SearchIndexBuilder::warnings() const { return impl_->warnings; }

void SearchIndexBuilder::AddSector(const SearchSectorInput& in) {
  Impl& m = *impl_;
  const std::string where = Where(in.where);
  // Keeps the cast to 16 bits below lossless, and leaves room for the flag that the key writer ORs
  // into the sector word.
  if (in.sectorNumber > sf::kMaxRecordSector) {
    throw BuildError(where + ": sector number " + std::to_string(in.sectorNumber) +
                     " is above the search index's limit of " + std::to_string(sf::kMaxRecordSector));
  }
  // Gaps are fine but repeats are not: 7 may follow 3, while a second 3 throws.
  if (static_cast<std::int64_t>(in.sectorNumber) <= m.lastSector) {
    throw BuildError(where + ": sector number " + std::to_string(in.sectorNumber) +
                     " does not follow sector " + std::to_string(m.lastSector));
  }
  const auto sector = static_cast<std::uint16_t>(in.sectorNumber);

  // One occurrence of a form in this sector. lo and hi both start at its own position and spread
  // when equal occurrences are merged.
  struct Temp {
    std::uint32_t text;
    std::uint16_t typeAndNo;
    std::uint16_t lo, hi;
  };
  std::vector<Temp> temp;
  SectorTriples triples;

  for (const SearchText& t : in.texts) {
    if (static_cast<int>(t.type) < 0 || static_cast<int>(t.type) >= qen::kRecTypeCount) {
      throw BuildError(where + ": field type " + std::to_string(static_cast<int>(t.type)) +
                       " is not a search field type");
    }
    // Comes after the type check, so a bad type throws even when its text is blank.
    if (qen::TrimView(t.text).empty()) continue;
    const std::string_view typeName = kTypeNames[static_cast<std::size_t>(t.type)];
    const bool postcodeType = IsPostcodeType(t.type);
    const bool streetType = IsStreetType(t.type);
    if ((postcodeType || streetType) &&
        (t.position < 0 || static_cast<std::uint32_t>(t.position) >= sf::kMaxPostcodePositions)) {
      throw BuildError(where + ": " + std::string(typeName) + " \"" + t.text + "\" has postcode position " +
                       std::to_string(t.position) + " (0 to 399 expected)");
    }
    if (streetType &&
        (t.streetNumber < 0 || static_cast<std::uint32_t>(t.streetNumber) > sf::kMaxStreetNumber)) {
      throw BuildError(where + ": " + std::string(typeName) + " \"" + t.text + "\" has street number " +
                       std::to_string(t.streetNumber) + " (0 to 511 expected)");
    }
    bool cut = false;
    const std::vector<std::string> forms = IndexForms(t.type, t.text, &cut);
    if (cut) {
      m.warnings.push_back(where + ": " + std::string(typeName) + " \"" + t.text +
                           "\" indexed under its first " + std::to_string(kMaxIndexedTextChars) +
                           " characters");
    }
    // The number packed beside the type: the postcode position, the street item number, or 0.
    // Because of the 0, a town repeated in many postcodes of the sector collapses to one record in
    // the merge below.
    const std::uint32_t no = postcodeType ? static_cast<std::uint32_t>(t.position)
                             : streetType ? static_cast<std::uint32_t>(t.streetNumber)
                                          : 0;
    // Raises the -1 of texts without a position to 0; the unsigned cast would otherwise make it
    // 65535. The merge below stores positions for street records only.
    const auto pos = static_cast<std::uint16_t>(std::max(t.position, 0));
    for (const std::string& f : forms) {
      const std::string key = qen::MetaphoneKey(f);
      if (key.empty()) continue;  // no letter: no term can find it
      const std::uint32_t id = m.texts.Intern(f, key);
      // The 1 for streets is the number of extra words, which is read back by shift and mask when
      // records are sized and written.
      temp.push_back({id, sf::TypeAndPostcodeNo(t.type, streetType ? 1 : 0, no), pos, pos});
    }
    // Triples come from the text itself rather than from the index forms, because FieldTriples
    // does its own cleaning. The empty-key test above does not affect them.
    const std::size_t table = sf::TripleTableOf(t.type);
    for (std::uint32_t tr : FieldTriples(t.type, t.text)) triples.Add(table, tr);
  }

  // Records: one per text, type and number, streets with their position range.
  m.collected.sectorStarts.emplace_back(m.collected.recs.size(), sector);
  // Sorting brings equal records together, so the loop below folds each run in one pass. A street
  // found at positions 3, 9 and 4 under one street number becomes a single record with lo 3 and hi
  // 9.
  std::sort(temp.begin(), temp.end(), [](const Temp& a, const Temp& b) {
    return a.text != b.text ? a.text < b.text : a.typeAndNo < b.typeAndNo;
  });
  for (std::size_t k = 0; k < temp.size();) {
    Temp r = temp[k];
    std::size_t j = k + 1;
    for (; j < temp.size() && temp[j].text == r.text && temp[j].typeAndNo == r.typeAndNo; ++j) {
      r.lo = std::min(r.lo, temp[j].lo);
      r.hi = std::max(r.hi, temp[j].hi);
    }
    // A non-zero extra-word count marks a street record. Its range runs from the lowest to the
    // highest position, including any between them that the street does not occupy.
    const bool hasRange = ((r.typeAndNo >> sf::kExtraWordsShift) & sf::kExtraWordsMask) != 0;
    m.collected.recs.push_back(
        {r.text, r.typeAndNo, hasRange ? sf::StreetRangeWord(r.lo, r.hi) : std::uint16_t{0}});
    k = j;
  }

  // Dialling codes.
  for (const std::string& code : in.stdCodes) {
    // Blank codes are skipped without a warning, unlike malformed ones. Repeated codes may stay,
    // since WriteStdIndex drops duplicate pairs.
    if (qen::TrimView(code).empty()) continue;
    const std::uint32_t v = ParseStdCode(code);
    if (v == 0) {
      m.warnings.push_back(where + ": dialling code \"" + code +
                           "\" is not a 0 followed by digits; not indexed");
      continue;
    }
    m.std.emplace_back(v, sector);
  }

  m.triples.AddSector(in.sectorNumber, triples);
  m.lastSector = in.sectorNumber;
}

SearchIndexOutput SearchIndexBuilder::Finish(std::uint32_t sectorCount) {
  Impl& m = *impl_;
  SearchIndexOutput out;
  // The count may exceed the highest sector number by more than one. With 9 as the last sector, 10
  // passes and 9 throws; with no sector added, even 0 passes.
  if (static_cast<std::int64_t>(sectorCount) <= m.lastSector) {
    throw BuildError("the search index has sector " + std::to_string(m.lastSector) + " but only " +
                     std::to_string(sectorCount) + " sectors were declared");
  }
  if (sectorCount > ixf::kMaxTripleSectors) {
    throw BuildError(std::to_string(sectorCount) + " sectors are more than a letter-triple table can hold (" +
                     std::to_string(ixf::kMaxTripleSectors) + ")");
  }

  // ---- Text list ----
  const std::size_t nTexts = m.texts.size();
  // Sorts ids rather than texts, since ids are what the records hold. order[k] becomes the id of
  // the k-th text in byte order, the order BuildTextList insists on.
  std::vector<std::uint32_t> order(nTexts);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return m.texts.Text(a) < m.texts.Text(b); });
  TextList list = BuildTextList(nTexts, [&](std::size_t k) { return m.texts.Text(order[k]); });
  // Turns positions listed by sorted rank into positions listed by id. If order[0] is 7,
  // textPos[7] receives list.positions[0].
  std::vector<std::int32_t> textPos(nTexts);
  for (std::size_t k = 0; k < nTexts; ++k) textPos[order[k]] = list.positions[k];
  list.positions = {};
  out.regions.id = std::move(list.id);
  out.regions.idi = std::move(list.idi);
  out.regions.idii = std::move(list.idii);
  // Must come after BuildTextList, which reads the texts through the table. From here on just the
  // keys and the number of texts are used.
  m.texts.DropTexts();
  ReleaseFreedMemory();

  // order is passed on as the full set of ids; WriteKeyIndex sorts it again by key and empties the
  // collected records.
  WriteKeyIndex(m.texts, std::move(order), std::move(textPos), m.collected, out.regions.i, out.regions.ii,
                out.regions.iii);
  WriteStdIndex(std::move(m.std), out.regions.std, out.regions.stdi);
  m.std = {};

  out.tripleTables = m.triples.Finish(sectorCount, out.warnings);

  // Puts the warnings from AddSector ahead of those the triple tables added to out.warnings.
  std::vector<std::string> warnings = std::move(m.warnings);
  warnings.insert(warnings.end(), out.warnings.begin(), out.warnings.end());
  out.warnings = std::move(warnings);
  // Resets text ids, sector order and warnings, so a new series can start at sector 0. A reference
  // obtained earlier from warnings() is no longer valid after this.
  impl_ = std::make_unique<Impl>();
  return out;
}

// ---- Mapping from the main-file writer's input -----------------------------------

SearchSectorInput SearchSectorFrom(const SectorInput& sector, std::uint32_t sectorNumber,
                                   std::span<const int> streetNumbers) {
  SearchSectorInput out;
  out.sectorNumber = sectorNumber;
  out.where = "sector \"" + sector.code + "\"";
  std::size_t records = 0;
  for (const SectorPostcode& pc : sector.postcodes) records += pc.records.size();
  // The loop below indexes streetNumbers by location record, not by postcode, so the sizes must
  // agree before it starts.
  if (records != streetNumbers.size()) {
    throw BuildError(out.where + ": " + std::to_string(streetNumbers.size()) + " street numbers for " +
                     std::to_string(records) + " location records");
  }
  int position = 0;
  for (const SectorPostcode& pc : sector.postcodes) {
    for (const SectorLocation& loc : pc.records) {
      const int street = streetNumbers[static_cast<std::size_t>(position)];
      // The default street number of -1 is for types that have none; AddSector checks that number
      // for street types alone.
      auto add = [&](recType type, const std::string& text, int streetNumber = -1) {
        if (!qen::TrimView(text).empty()) out.texts.push_back({type, text, position, streetNumber});
      };
      add(qen::streetType, loc.street, street);
      add(qen::depStreetType, loc.depStreet, street);
      add(qen::depLocType, loc.depLoc);
      add(qen::dblDepLocType, loc.dblDepLoc);
      add(qen::townType, loc.town);
      add(qen::countyType, loc.county);
      add(qen::countyAbbrType, loc.countyAbbr);
      for (const SectorAddress& a : loc.addresses) {
        add(qen::orgType, a.organisation);
        // Departments go in under the organisation type, so they are cleaned and indexed just as
        // organisation names are.
        add(qen::orgType, a.department);
        add(qen::buildingType, a.building);
        add(qen::subBuildingType, a.subBuilding);
        // Joins the trimmed parts with one space: "FLAT 2" and "ROSE HOUSE" also give "FLAT 2 ROSE
        // HOUSE".
        const std::string_view sub = qen::TrimView(a.subBuilding);
        const std::string_view building = qen::TrimView(a.building);
        if (!sub.empty() && !building.empty()) {
          add(qen::subBuildingType, std::string(sub) + " " + std::string(building));
        }
      }
      if (!qen::TrimView(loc.stdCode).empty()) out.stdCodes.push_back(loc.stdCode);
      // Advances even for a record that gave no texts, to stay in step with streetNumbers.
      ++position;
    }
  }
  // An alias belongs to the sector as a whole, hence -1 for both numbers.
  for (const std::string& alias : sector.aliasLocalities) {
    if (!qen::TrimView(alias).empty()) out.texts.push_back({qen::aliasLocalityType, alias, -1, -1});
  }
  // Dropping repeats here also means that a malformed code shared by many records is warned about
  // once for the sector, not once per record.
  std::sort(out.stdCodes.begin(), out.stdCodes.end());
  out.stdCodes.erase(std::unique(out.stdCodes.begin(), out.stdCodes.end()), out.stdCodes.end());
  return out;
}

}  // namespace qen::build
