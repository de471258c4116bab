// Results printed by name in the messages of failed expectations.
#ifndef QEN_TESTS_RESULT_PRINT_H_
#define QEN_TESTS_RESULT_PRINT_H_

#include <ostream>

#include "text/result.h"

namespace qen {

inline void PrintTo(Result r, std::ostream* os) { *os << resultName(r); }
inline void PrintTo(const Status& s, std::ostream* os) {
  *os << resultName(s.result());
  if (!s.reason().empty()) *os << " (" << s.reason() << ")";
}
inline void PrintTo(const Answer& a, std::ostream* os) {
  if (a.ok()) {
    *os << a.value();
  } else {
    *os << resultName(a.result());
  }
}

}  // namespace qen

#endif  // QEN_TESTS_RESULT_PRINT_H_
