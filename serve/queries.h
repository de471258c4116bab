// What the HTTP service asks of the engine: one Queries object per worker,
// each over its own engine instance. Answers are JSON values; a request the
// engine cannot answer throws ApiError.
#ifndef QEN_SERVE_QUERIES_H_
#define QEN_SERVE_QUERIES_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qen::serve {

using Json = nlohmann::ordered_json;

// An answer that is not a result: the HTTP status and the error object
// {"code", "name", "message"}; code is the engine's return code where the
// engine gave the error, else the HTTP status. `query` is the query object
// of the answer when there is one.
class ApiError : public std::runtime_error {
 public:
  ApiError(int status, std::string name, const std::string& message, std::optional<int> code = {})
      : std::runtime_error(message), status_(status), name_(std::move(name)), code_(code.value_or(status)) {}
  int status() const { return status_; }
  const std::string& name() const { return name_; }
  int code() const { return code_; }
  Json query = nullptr;

 private:
  int status_;
  std::string name_;
  int code_;
};

// The error `name` of an engine return code (qen/qen.h), with the HTTP status
// that fits the code: 400 invalid input, 404 nothing found, 503/500 data
// problems.
ApiError EngineError(int code, std::string name, const std::string& message);

// The part of a list a request asks for.
struct Page {
  std::size_t offset = 0;
  std::size_t limit = 0;
};

// Field search criteria; empty fields are not used.
struct SearchFields {
  std::string street, town, organisation, property, locality, county;
  std::string postcodeFrom, postcodeTo;
};

// A place: latitude and longitude in degrees, or a one-metre grid reference.
struct Place {
  bool latLon = true;
  double latitude = 0, longitude = 0;
  double easting = 0, northing = 0;
};

// When a request of many lookups (a batch) has to give up.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds budget) : end_(std::chrono::steady_clock::now() + budget) {}
  bool passed() const { return std::chrono::steady_clock::now() >= end_; }
  // Throws the timeout error once the time is up.
  void check() const;

 private:
  std::chrono::steady_clock::time_point end_;
};

// Answers are the JSON objects of the command line (docs/json.md); lists
// that can be long carry "page": {"offset", "limit", "more"}.
class Queries {
 public:
  virtual ~Queries() = default;
  // A postcode's attributes and its addresses, those passing `filter` when it
  // is not empty; an outward code or a sector lists its postcodes.
  virtual Json postcode(std::string_view postcode, std::string_view filter) = 0;
  // The address with this UDPRN.
  virtual Json udprn(std::string_view udprn) = 0;
  // Addresses for a free-text line.
  virtual Json find(std::string_view text, const Page& page) = 0;
  // Addresses matching field criteria.
  virtual Json search(const SearchFields& fields, const Page& page) = 0;
  // Addresses for a partly typed line, the last word taken as a prefix.
  virtual Json autocomplete(std::string_view text, std::size_t limit) = 0;
  // Postcodes within radius metres of a place, nearest first, each with its
  // distance in metres.
  virtual Json nearest(const Place& place, double radius, const Page& page) = 0;
  // A page of an outward code's postcodes, with their address counts.
  virtual Json outcode(std::string_view outcode, const Page& page) = 0;
  // A postcode's one-metre grid reference.
  virtual Json grid(std::string_view postcode) = 0;
  // The installed data release.
  virtual Json release() = 0;
};

using QueriesFactory = std::function<std::unique_ptr<Queries>()>;

}  // namespace qen::serve

#endif  // QEN_SERVE_QUERIES_H_
