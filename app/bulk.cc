/*
 * Runs a CSV file of postcodes or addresses through the lookup engine, one row at a time. RunBulk
 * reads the header with CsvReader, settles which column to look up, then passes the text of a row
 * to LookupRow and writes the RowResult as CSV or as a line of JSON. A bare postcode is answered
 * by PostcodeRow from its location records; other text goes through Lookup and is reduced by
 * FromOutcome. A failed row is written and counted too, and the run goes on.
 */
#include "app/bulk.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/address_form.h"
#include "app/query.h"
#include "app/record_fields.h"
#include "qen/qen.h"

namespace qen::app {
namespace {

// Column names taken for the lookup text when --column is not given.
constexpr std::string_view kLookupColumns[] = {"postcode", "postcodes", "post code", "post_code",
                                               "pcd",      "pcds",      "pcd2",      "address",
                                               "query",    "lookup",    "text"};
// Most addresses counted for one written address.
constexpr std::size_t kRowAddressLimit = 1000;
// Rows between progress reports.
constexpr std::size_t kProgressRows = 4096;

// The cast to unsigned char matters: tolower is undefined for the negative values a plain char can
// hold.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The attributes and address count of a bare postcode, without its addresses.
RowResult PostcodeRow(qen_engine* engine, const Query& q, const RunOptions& options) {
  RowResult r;
  r.kind = q.kind;
  const std::int32_t flags = options.welsh ? QEN_FLAG_WELSH : 0;
  std::string postcode = q.postcode;
  PcLocRec loc = BlankLocation();
  Put(loc.Postcode, postcode);
  std::int32_t count = qen_get_postcode(engine, &loc, 1 | flags);
  // A postcode with no match gets one second try under its replacement; other errors go straight
  // to the failure below.
  if (count == QEN_ERR_NO_MATCH) {
    if (auto to = ReplacementPostcode(engine, postcode, options)) {
      // Recorded before the retry, so the row still shows the replaced postcode if the new one
      // fails as well.
      r.replaced = Replacement{postcode, *to};
      // The loop over further records below must ask for the new postcode too, not the one in the
      // query.
      postcode = *to;
      loc = BlankLocation();
      Put(loc.Postcode, postcode);
      count = qen_get_postcode(engine, &loc, 1 | flags);
    }
  }
  if (count < 0) {
    r.error = EngineFailure(count, q);
    return r;
  }
  r.postcode = Text(loc.Postcode);
  r.location = Location{loc, 1};
  r.addressCount = static_cast<std::size_t>(DeliveryPoints(loc));
  // The first call returned the number of location records. With a count of 3, records 2 and 3 are
  // read and their delivery points added to those of record 1; with 1 the loop does not run.
  for (std::int32_t n = 2; n <= count; ++n) {
    PcLocRec more = BlankLocation();
    Put(more.Postcode, postcode);
    if (qen_get_postcode(engine, &more, n | flags) < 0) break;
    r.addressCount += static_cast<std::size_t>(DeliveryPoints(more));
  }
  return r;
}

RowResult FromOutcome(const Outcome& o) {
  RowResult r;
  r.kind = o.query.kind;
  r.replaced = o.replaced;
  r.error = o.error;
  // These kinds name many postcodes, so the counts are summed and the postcode, address and
  // location of the row stay empty.
  if (o.query.kind == QueryKind::kOutward || o.query.kind == QueryKind::kSector) {
    for (const PostcodeCount& p : o.postcodes) r.addressCount += p.addresses;
    return r;
  }
  r.addressCount = o.addresses.size();
  // The first address stands for the row, while addressCount tells how many matched. With no
  // address, the three fields keep their empty defaults.
  if (!o.addresses.empty()) {
    r.address = o.addresses.front();
    r.postcode = Text(o.addresses.front().loc.Postcode);
    r.location = Location{o.addresses.front().loc, o.addresses.front().location};
  }
  return r;
}

std::string Number(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string(); }

// Writes the input fields, then the result cells in the order of kResultColumns. The two must
// change together, or values land under the wrong heading.
void WriteCsvRow(std::ostream& out, const std::vector<std::string>& fields, const RowResult& r) {
  std::string line;
  for (const std::string& f : fields) line += CsvField(f) + ",";
  const bool ok = !r.error;
  line += ok ? "ok," : "error,";
  line += r.kind ? std::string(KindName(*r.kind)) : std::string();
  line += "," + CsvField(r.postcode);
  line += "," + (r.replaced ? r.replaced->from : std::string());
  line += "," + std::to_string(r.addressCount);
  line += "," + (r.address ? CsvField(WrittenForm(*r.address)) : std::string());
  line += "," + (r.address ? Text(r.address->addr.Udprn) : std::string());
  if (r.location) {
    const PcLocRec& l = r.location->rec;
    line += "," + CsvField(Text(l.Town)) + "," + Number(GridEastMetres(l)) + "," +
            Number(GridNorthMetres(l)) + "," + Text(l.Latitude) + "," + Text(l.Longitude);
  } else {
    // The branch above writes five cells (town, two grid values, latitude, longitude), so five
    // commas keep the error in its own column.
    line += ",,,,,";
  }
  line += "," + (r.error ? CsvField(r.error->name + ": " + r.error->message) : std::string());
  line += "\n";
  out << line;
}

// RunBulk ends the header line at index 12, the last of these names, so adding a column means
// changing that index as well.
constexpr std::string_view kResultColumns[] = {
    "qen_status",   "qen_kind",      "qen_postcode",  "qen_replaced_from", "qen_address_count",
    "qen_address",  "qen_udprn",     "qen_post_town", "qen_grid_e",        "qen_grid_n",
    "qen_latitude", "qen_longitude", "qen_error"};

}  // namespace

// Reads a character at a time, with quoted telling whether commas and line ends are data or
// separators. A record can therefore span several lines of the file.
bool CsvReader::Next(std::vector<std::string>& fields) {
  fields.clear();
  std::string field;
  bool quoted = false;
  bool any = false;
  bool fieldQuoted = false;
  for (;;) {
    const int ch = in_.get();
    if (ch == std::char_traits<char>::eof()) {
      // Tells the end of the input after a finished record from a last line without a line end,
      // which is still returned as a record.
      if (!any) return false;
      fields.push_back(std::move(field));
      return true;
    }
    ++bytes_;
    any = true;
    const char c = static_cast<char>(ch);
    if (quoted) {
      if (c == '"') {
        // Two quotes inside a quoted field stand for one, so "a ""b""" is read as a "b". A single
        // one closes the quoted part.
        if (in_.peek() == '"') {
          in_.get();
          ++bytes_;
          field += '"';
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    // A quote opens a quoted part only before the field has any text; in 12" pipe it is an
    // ordinary character.
    if (c == '"' && !fieldQuoted && field.empty()) {
      quoted = true;
      fieldQuoted = true;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      // A moved-from string has an unspecified value, so it is cleared before the next field is
      // built in it.
      field.clear();
      fieldQuoted = false;
    } else if (c == '\r' && in_.peek() == '\n') {
      // The carriage return of a CRLF line end.
    } else if (c == '\n') {
      fields.push_back(std::move(field));
      return true;
    } else {
      field += c;
    }
  }
}

// Text with a comma, quote or line break is wrapped in quotes and its own quotes are doubled: 5"
// pipe becomes "5"" pipe". CsvReader undoes this.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

RowResult LookupRow(qen_engine* engine, std::string_view text, const RunOptions& options) {
  const Query q = ClassifyLookup(text);
  // The kind is left unset here, so an empty cell shows no kind in either output format.
  if (NormaliseSpaces(text).empty()) {
    RowResult r;
    r.error = Failure{QEN_ERR_INVALID_POSTCODE, "invalid_postcode", "the row has no postcode or address"};
    return r;
  }
  if (q.kind == QueryKind::kPostcode) return PostcodeRow(engine, q, options);
  RunOptions limited = options;
  // The cap applies to written addresses only; the other kinds keep the limit the caller gave. It
  // is set on a copy, so later rows are not affected.
  if (q.kind == QueryKind::kFreeText) limited.limit = kRowAddressLimit;
  return FromOutcome(Lookup(engine, text, limited));
}

Json RowJson(std::size_t row, std::string_view input, const RowResult& r) {
  Json j;
  j["row"] = row;
  j["input"] = Utf8(input);
  j["kind"] = r.kind ? Json(std::string(KindName(*r.kind))) : Json(nullptr);
  j["status"] = r.error ? "error" : "ok";
  j["postcode"] = r.postcode.empty() ? Json(nullptr) : Json(r.postcode);
  j["replaced"] = ReplacedJson(r.replaced);
  j["address_count"] = r.addressCount;
  j["address"] = r.address ? AddressJson(*r.address) : Json(nullptr);
  j["location"] = r.location ? LocationJson(r.location->rec, r.location->number) : Json(nullptr);
  j["error"] = r.error ? ErrorJson(*r.error) : Json(nullptr);
  return j;
}

std::optional<BulkSummary> RunBulk(qen_engine* engine, std::istream& in, std::ostream& out,
                                   const BulkOptions& options, const BulkProgress& progress,
                                   Failure& failure) {
  CsvReader reader(in);
  std::vector<std::string> header;
  if (!reader.Next(header)) {
    failure = Failure{QEN_ERR_NO_MATCH, "no_match", "the file is empty: it needs a header row and data rows"};
    return std::nullopt;
  }
  // An index equal to header.size() means "not found" until the checks below have run.
  std::size_t column = header.size();
  std::vector<std::string> lowered;
  for (const std::string& h : header) lowered.push_back(Lower(NormaliseSpaces(h)));
  if (!options.column.empty()) {
    const std::string want = Lower(options.column);
    // When the name is absent, find returns the end, which gives exactly the "not found" index.
    column = static_cast<std::size_t>(std::find(lowered.begin(), lowered.end(), want) - lowered.begin());
  } else {
    // The order of kLookupColumns is the order of preference: with columns address and postcode,
    // postcode is taken even though address comes first in the file.
    for (std::string_view name : kLookupColumns) {
      const auto it = std::find(lowered.begin(), lowered.end(), name);
      if (it != lowered.end()) {
        column = static_cast<std::size_t>(it - lowered.begin());
        break;
      }
    }
  }
  // A file of one column without a header: its first row is data.
  bool headerIsData = false;
  if (column == header.size() && options.column.empty() && header.size() == 1) {
    column = 0;
    // A lone column is used whatever its name. If its first cell is a full postcode, such as B1
    // 7GD, that record is looked up as row 1; otherwise it is taken as the heading.
    headerIsData = FullPostcode(header[0]).has_value();
  }
  if (column == header.size()) {
    std::string names;
    for (const std::string& h : header) names += (names.empty() ? "" : ", ") + h;
    failure =
        Failure{QEN_ERR_NO_MATCH, "no_match",
                (options.column.empty()
                     ? std::string("no column is named postcode or address: name the column with --column")
                     : "no column is named " + options.column) +
                    " (the columns are: " + names + ")"};
    return std::nullopt;
  }

  BulkSummary summary;
  summary.column = headerIsData ? "1" : header[column];
  if (options.format == BulkFormat::kCsv) {
    std::string line;
    if (headerIsData) {
      line = "input,";
    } else {
      for (const std::string& h : header) line += CsvField(h) + ",";
    }
    for (std::string_view c : kResultColumns) line += std::string(c) + (c == kResultColumns[12] ? "\n" : ",");
    out << line;
  }
  std::vector<std::string> fields = header;
  // When the header is data, the first pass uses the record already in fields instead of reading
  // another, so that row is not lost.
  bool first = headerIsData;
  for (;;) {
    if (!first && !reader.Next(fields)) break;
    // A blank line further up is still a row: its empty text gives an error, which keeps output
    // rows in step with the input.
    first = false;
    // A blank line at the end of a file is no row.
    if (fields.size() == 1 && fields[0].empty() && in.peek() == std::char_traits<char>::eof()) break;
    ++summary.rows;
    // A row too short to reach the column gives empty text, and so an error row rather than a read
    // past the end.
    const std::string text = column < fields.size() ? fields[column] : std::string();
    const RowResult r = LookupRow(engine, text, options.run);
    if (r.error) {
      ++summary.errors;
      ++summary.errorsByName[r.error->name];
    } else {
      ++summary.matched;
    }
    if (options.format == BulkFormat::kCsv) {
      WriteCsvRow(out, fields, r);
    } else {
      // The replace handler writes a substitute for bytes that are not UTF-8, where the default
      // handler would throw and end the run.
      out << RowJson(summary.rows, text, r).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
          << '\n';
    }
    if (progress && summary.rows % kProgressRows == 0) progress(summary.rows, reader.bytesRead());
  }
  // Reports the final totals, since the last rows seldom fall on a multiple of kProgressRows.
  if (progress) progress(summary.rows, reader.bytesRead());
  return summary;
}

}  // namespace qen::app
