// The exception barrier of the exported functions, where results become the
// numbers of qen/qen.h: an operation's Answer, Status or Result is answered
// as its code (publicCode, text/result_code.h), a plain number as it is; a
// failed allocation answers -4, anything else unexpected -5.
#ifndef QEN_API_GUARDED_H_
#define QEN_API_GUARDED_H_

#include <cstdint>
#include <new>

#include "qen/qen.h"
#include "text/result.h"
#include "text/result_code.h"

namespace qen {

template <class Operation>
std::int32_t guarded(Operation&& operation) noexcept {
  try {
    return publicCode(operation());
  } catch (const std::bad_alloc&) {
    return publicCode(Result::openFailed);
  } catch (...) {
    return publicCode(Result::readFailed);
  }
}

}  // namespace qen

#endif  // QEN_API_GUARDED_H_
