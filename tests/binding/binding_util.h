// Data folders for the binding tests, built from the bundled sample source
// (once per process; removed when the tests end).
#ifndef QEN_TESTS_BINDING_BINDING_UTIL_H_
#define QEN_TESTS_BINDING_BINDING_UTIL_H_

#include <memory>
#include <string>
#include <string_view>

#include "binding/binding_state.h"

namespace qen::testing {

// The sample source built as it is.
const std::string& SampleData();

// The sample source (without its Welsh companion) with twelve more location
// records at B1 7XN, one address each on streets ROAD NUMBER 1 to 12
// (numbers 101 to 112): the postcode then has 14 location records.
const std::string& ManyLocationsData();

// The sample source whose changes file maps AB10 2ZZ to B1 7XN instead.
const std::string& OtherChangesData();

// The sample data without a changes file.
const std::string& NoChangesData();

// A fresh folder under the test's temporary root (empty, created).
std::string ScratchFolder(std::string_view name);

// Makes folder the engine's data folder and closes the open data sets, so
// that the next call reads it.
void UseData(const std::string& folder);

// A new binding state, cleared as by the Engine's clear().
std::unique_ptr<BindingState> NewState();

}  // namespace qen::testing

#endif  // QEN_TESTS_BINDING_BINDING_UTIL_H_
