// The exception barrier of the exported functions: a failed allocation
// answers -4, anything else unexpected -5.
#ifndef QEN_API_GUARDED_H_
#define QEN_API_GUARDED_H_

#include <cstdint>
#include <new>

#include "qen/qen.h"

namespace qen {

template <class Operation>
std::int32_t guarded(Operation&& operation) noexcept {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return QEN_ERR_OPEN;
  } catch (...) {
    return QEN_ERR_READ;
  }
}

}  // namespace qen

#endif  // QEN_API_GUARDED_H_
