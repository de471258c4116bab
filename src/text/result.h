// Results: how an engine function ends, by name.
//
// Every layer answers with a `Result` where it has something to say beyond
// found / not found: the outcomes that the entry points report (a bad
// postcode, no matching record, an open or read failure, ...) and the few
// outcomes of the update installer. A reader of a data file answers with a
// `Status`, which adds to the result a fixed text saying what was wrong with
// the file ("index file shorter than its header", "block of no bytes"),
// kept for the caller that reports or tests it. An operation that answers a count
// or a record number answers an `Answer`: that number, or a result that is
// not ok.
//
// The results become the numbers of qen/qen.h only at the interface edge
// (src/api and src/binding), through publicCode() of text/result_code.h.
// This header is in the bottom layer so that every layer can use it; it
// holds no numbers.
#ifndef QEN_TEXT_RESULT_H_
#define QEN_TEXT_RESULT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qen {

// clang-format off
enum class [[nodiscard]] Result : std::uint8_t {
  ok,               // success
  invalidPostcode,  // the postcode (or postcode range) given is not a valid postcode
  noMatch,          // no postcode, sector, UDPRN, change or search criterion found anything
  invalidRecord,    // record number or key out of range, or no current record
  openFailed,       // the data set (folder or files) cannot be opened, or no memory
  readFailed,       // a data file cannot be read, or holds what it cannot hold
  searchComplete,   // the search has no more matches
  badPackage,       // an update package is malformed, ends early or names an unsafe file
  writeFailed,      // a file of an update cannot be written or moved into place
  updatePending,    // an update is committed, some of its files are not in place yet
  // Outcomes of the update installer that are not failures of the above.
  installed,        // the update package was installed
  noPackage,        // there is no update package; nothing changed
  interrupted,      // the installer was stopped by its step hook (tests only)
};
// clang-format on

inline constexpr std::size_t kResultCount = static_cast<std::size_t>(Result::interrupted) + 1;

// The name of a result, as written above ("readFailed").
constexpr std::string_view resultName(Result r) noexcept {
  constexpr std::array<std::string_view, kResultCount> names = {
      "ok",         "invalidPostcode", "noMatch",    "invalidRecord", "openFailed",
      "readFailed", "searchComplete",  "badPackage", "writeFailed",   "updatePending",
      "installed",  "noPackage",       "interrupted"};
  const auto i = static_cast<std::size_t>(r);
  return i < names.size() ? names[i] : std::string_view{"unknown"};
}

// A result with, for a file that cannot be opened or read or holds what it
// cannot hold, a fixed text saying why. The text is a literal: a Status is
// copied freely and never owns it.
class [[nodiscard]] Status {
 public:
  constexpr Status() noexcept = default;
  constexpr Status(Result result) noexcept : result_(result) {}  // NOLINT: a result is a status
  constexpr Status(Result result, const char* reason) noexcept : result_(result), reason_(reason) {}

  // A data file holding what it cannot hold, or not all it should.
  static constexpr Status corrupt(const char* reason) noexcept { return {Result::readFailed, reason}; }
  // A data file or folder that cannot be opened or is not a data set's.
  static constexpr Status unopenable(const char* reason) noexcept { return {Result::openFailed, reason}; }

  constexpr bool ok() const noexcept { return result_ == Result::ok; }
  constexpr explicit operator bool() const noexcept { return ok(); }
  constexpr Result result() const noexcept { return result_; }
  // Why, when the failure has a text; empty otherwise.
  constexpr std::string_view reason() const noexcept {
    return reason_ != nullptr ? std::string_view{reason_} : std::string_view{};
  }
  // The same reason with the result `result` (a failure to open a file
  // that is being read is a read failure).
  constexpr Status as(Result result) const noexcept { return {result, reason_}; }
  // The same failure with `reason` when it has none yet.
  constexpr Status orBecause(const char* reason) const noexcept {
    return ok() || reason_ != nullptr ? *this : Status{result_, reason};
  }

 private:
  Result result_ = Result::ok;
  const char* reason_ = nullptr;
};

// What an operation answers: a number (a count, a record number; 0 or more)
// or a result that is not ok.
class [[nodiscard]] Answer {
 public:
  constexpr Answer(Result result) noexcept : result_(result) {}           // NOLINT: a failure is an answer
  constexpr Answer(Status status) noexcept : result_(status.result()) {}  // NOLINT
  // The number `value` (0 or more) as the answer.
  static constexpr Answer of(std::int32_t value) noexcept { return Answer{value}; }

  constexpr bool ok() const noexcept { return result_ == Result::ok; }
  constexpr Result result() const noexcept { return result_; }
  // The number; 0 when the answer is a failure.
  constexpr std::int32_t value() const noexcept { return value_; }

 private:
  constexpr explicit Answer(std::int32_t value) noexcept : value_(value) {}
  Result result_ = Result::ok;
  std::int32_t value_ = 0;
};

}  // namespace qen

#endif  // QEN_TEXT_RESULT_H_
