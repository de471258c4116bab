// The numbers of the results at the interface (qen/qen.h).
//
// Only the interface layers, src/api and src/binding, include this header:
// inside the engine a result is a name (text/result.h), and it becomes a
// number where it leaves the library.
#ifndef QEN_TEXT_RESULT_CODE_H_
#define QEN_TEXT_RESULT_CODE_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "qen/qen.h"
#include "text/result.h"

namespace qen {

namespace result_code_detail {
// In the order of Result.
inline constexpr std::array<std::int32_t, kResultCount> kCodes = {
    QEN_OK,
    QEN_ERR_INVALID_POSTCODE,
    QEN_ERR_NO_MATCH,
    QEN_ERR_INVALID_RECORD,
    QEN_ERR_OPEN,
    QEN_ERR_READ,
    QEN_ERR_SEARCH_COMPLETE,
    QEN_ERR_BAD_PACKAGE,
    QEN_ERR_WRITE,
    QEN_ERR_UPDATE_PENDING,
    1,    // installed: ApplyDataUpdate's success
    -1,   // noPackage: ApplyDataUpdate without a package
    -10,  // interrupted: the installer's step hook (tests only)
};
}  // namespace result_code_detail

// The number that the interface answers for a result.
constexpr std::int32_t publicCode(Result r) noexcept {
  const auto i = static_cast<std::size_t>(r);
  return i < kResultCount ? result_code_detail::kCodes[i] : QEN_ERR_READ;
}
constexpr std::int32_t publicCode(Status s) noexcept { return publicCode(s.result()); }
// An answer's number, or its result's code.
constexpr std::int32_t publicCode(Answer a) noexcept { return a.ok() ? a.value() : publicCode(a.result()); }
// A number an operation answers as it stands (WhatIs's field types,
// NeedDataUpdate's 1 or 0, CloseDown's 0), so that the interface can pass
// any operation's answer through publicCode.
constexpr std::int32_t publicCode(std::int32_t number) noexcept { return number; }
// The number of the lookup of a terminated postcode: 1 when it has a
// replacement, else its result's code.
constexpr std::int32_t changeCode(Status s) noexcept { return s.ok() ? 1 : publicCode(s); }

}  // namespace qen

#endif  // QEN_TEXT_RESULT_CODE_H_
