// Errors and progress of the data build.
#ifndef QEN_DATABUILD_BUILD_REPORT_H_
#define QEN_DATABUILD_BUILD_REPORT_H_

#include <stdexcept>
#include <string>

namespace qen::build {

// A source or limit error of the data build. The message names what is wrong
// and, where there is one, the offending source row.
class BuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace qen::build

#endif  // QEN_DATABUILD_BUILD_REPORT_H_
