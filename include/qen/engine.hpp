// qen: a header-only C++ wrapper of the instance interface (qen/engine.h).
//
// A qen::Instance owns one qen_engine: it is opened by the constructor and
// closed by the destructor; it can be moved, not copied. Like the instance
// it wraps, it is used from one thread at a time; give each thread its own.
// The records it fills are kept inside it, and the texts it hands out are
// std::string_view into them (trailing spaces removed), valid until the next
// call that fills the same record.
//
//   qen::Instance qen("/data/qen/");             // throws qen::OpenError
//   if (qen.getPostcode("SW1A 1AA") > 0) {
//     std::cout << qen::text(qen.location().Town) << "\n";
//     for (std::int32_t k = 1; qen.getAddress(k) >= 0; ++k)
//       std::cout << qen::text(qen.address().Building) << "\n";
//   }
#ifndef QEN_ENGINE_HPP_
#define QEN_ENGINE_HPP_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "qen/engine.h"

namespace qen {

// The text of a fixed-width record field without its trailing spaces (and
// without anything from the first NUL on).
template <std::size_t N>
constexpr std::string_view text(const char (&field)[N]) noexcept {
  std::size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  return std::string_view(field, n);
}

// The data folder could not be opened; status() is the negative code.
class OpenError : public std::runtime_error {
 public:
  explicit OpenError(std::int32_t status)
      : std::runtime_error("qen: the data folder cannot be opened (" + std::to_string(status) +
                           ")"),
        status_(status) {}
  std::int32_t status() const noexcept { return status_; }

 private:
  std::int32_t status_;
};

class Instance {
 public:
  // Opens the data set of dataFolder; throws OpenError when it cannot.
  explicit Instance(const std::string& dataFolder) {
    std::int32_t status = QEN_ERR_OPEN;
    engine_ = qen_open(dataFolder.c_str(), &status);
    if (!engine_) throw OpenError(status);
    clearRecords();
  }
  ~Instance() { qen_close(engine_); }
  Instance(Instance&& other) noexcept
      : engine_(std::exchange(other.engine_, nullptr)),
        location_(other.location_),
        address_(other.address_),
        grid_(other.grid_) {}
  Instance& operator=(Instance&& other) noexcept {
    if (this != &other) {
      qen_close(engine_);
      engine_ = std::exchange(other.engine_, nullptr);
      location_ = other.location_;
      address_ = other.address_;
      grid_ = other.grid_;
    }
    return *this;
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // The wrapped instance, for the C functions.
  qen_engine* get() const noexcept { return engine_; }

  // GetPostcode: the location record recNo (flags included) of a postcode,
  // into location(). Returns the number of location records, or an error.
  std::int32_t getPostcode(std::string_view postcode, std::int32_t recNo = 1) {
    std::memset(&location_, ' ', sizeof location_);
    std::memcpy(location_.VLI, "1419", 4);
    std::memcpy(location_.Postcode, postcode.data(),
                postcode.size() < sizeof location_.Postcode ? postcode.size()
                                                            : sizeof location_.Postcode);
    return qen_get_postcode(engine_, &location_, recNo);
  }
  // GetAddress: address recNo of the current location record, into address().
  std::int32_t getAddress(std::int32_t recNo) {
    std::memset(&address_, ' ', sizeof address_);
    std::memcpy(address_.VLI, "0662", 4);
    return qen_get_address(engine_, &address_, recNo);
  }
  // LookupUdprn: the location and address of a UDPRN, into location() and
  // address().
  std::int32_t lookupUdprn(std::string_view udprn) {
    std::memset(&location_, ' ', sizeof location_);
    std::memcpy(location_.VLI, "1419", 4);
    std::memset(&address_, ' ', sizeof address_);
    std::memcpy(address_.VLI, "0662", 4);
    const std::string terminated(udprn);
    return qen_lookup_udprn(engine_, &location_, &address_, terminated.c_str());
  }
  // InitiateSearch on a search record the caller filled (see newSearch()).
  std::int32_t initiateSearch(PcSearchRec& search, std::int32_t searchType) {
    return qen_initiate_search(engine_, &search, searchType);
  }
  // A blank search record with its length prefix.
  static PcSearchRec newSearch() noexcept {
    PcSearchRec s;
    std::memset(&s, ' ', sizeof s);
    std::memcpy(s.VLI, "0546", 4);
    return s;
  }
  // GetMatch: the next match into location().
  std::int32_t getMatch(std::int32_t skipSector = 0) {
    std::memset(&location_, ' ', sizeof location_);
    std::memcpy(location_.VLI, "1419", 4);
    return qen_get_match(engine_, &location_, skipSector);
  }
  std::int32_t whatIs(const std::string& s) { return qen_what_is(engine_, s.c_str()); }

  // GetAliasLocality / GetAliasData: the text into `result` (a view into
  // this instance, empty on an error).
  std::int32_t aliasLocality(std::int32_t recNo, std::string_view& result) {
    std::memset(alias_, ' ', sizeof alias_);
    const std::int32_t rc = qen_get_alias_locality(engine_, alias_, recNo);
    result = rc >= 0 ? trimmed(alias_, 35) : std::string_view();
    return rc;
  }
  std::int32_t aliasData(std::int32_t aliasType, std::int32_t item, std::string_view& result) {
    std::memset(alias_, ' ', sizeof alias_);
    const std::int32_t rc = qen_get_alias_data(engine_, alias_, aliasType, item);
    result = rc >= 0 ? trimmed(alias_, 60) : std::string_view();
    return rc;
  }
  // LookupGrid1m: the one-metre grid reference of a postcode, into grid().
  std::int32_t lookupGrid1m(std::string_view postcode) {
    std::memset(&grid_, ' ', sizeof grid_);
    std::memcpy(grid_.Postcode, postcode.data(),
                postcode.size() < sizeof grid_.Postcode ? postcode.size() : sizeof grid_.Postcode);
    return qen_lookup_grid1m(engine_, &grid_);
  }

  // The replacement of a terminated postcode into `result` (a view into this
  // instance; empty unless the result is 1).
  std::int32_t change(std::string_view oldPostcode, std::string_view& result) {
    char old[9] = {};
    std::memcpy(old, oldPostcode.data(), oldPostcode.size() < 8 ? oldPostcode.size() : 8);
    const std::int32_t rc = qen_get_change(engine_, old, change_);
    result = rc == 1 ? trimmed(change_, 8) : std::string_view();
    return rc;
  }

  std::int32_t needDataUpdate(std::int32_t newVersion, std::int32_t rollBack = 0) {
    return qen_need_data_update(engine_, newVersion, rollBack);
  }
  std::int32_t applyDataUpdate() { return qen_apply_data_update(engine_); }

  const PcLocRec& location() const noexcept { return location_; }
  const PcAddrRec& address() const noexcept { return address_; }
  const Grid1mRec& grid() const noexcept { return grid_; }

 private:
  static std::string_view trimmed(const char* p, std::size_t n) noexcept {
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
    return std::string_view(p, n);
  }
  void clearRecords() noexcept {
    std::memset(&location_, ' ', sizeof location_);
    std::memset(&address_, ' ', sizeof address_);
    std::memset(&grid_, ' ', sizeof grid_);
  }

  qen_engine* engine_ = nullptr;
  PcLocRec location_;
  PcAddrRec address_;
  Grid1mRec grid_;
  char alias_[64] = {};
  char change_[9] = {};
};

}  // namespace qen

#endif  // QEN_ENGINE_HPP_
