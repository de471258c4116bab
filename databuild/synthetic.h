// A deterministic synthetic source: fictitious delivery points and postcode
// attributes with the shape of real British data, for the bundled sample, the
// tests and the country-sized benchmarks. A seed gives the same bytes with
// every compiler and on every CPU.
#ifndef QEN_DATABUILD_SYNTHETIC_H_
#define QEN_DATABUILD_SYNTHETIC_H_

#include <cstdint>
#include <functional>
#include <string>

namespace qen::build {

struct SyntheticOptions {
  uint64_t seed = 1;
  // 0: the fixed sample of about a dozen sectors covering every outward-code
  // shape, with a Welsh sector and Welsh-language rows. Otherwise about this
  // many postcodes spread over generated sectors.
  uint64_t postcodes = 0;
  double addressesPerPostcode = 16.7;  // the sample uses 6
};

struct SyntheticTotals {
  uint64_t sectors = 0, postcodes = 0, addresses = 0;
};

// Writes addresses.csv, postcodes.csv, census.csv, alias_localities.csv,
// changes.csv and welsh/addresses.csv into folder (created if needed).
// progress, when set, is called now and then with the totals so far.
SyntheticTotals WriteSyntheticSource(const std::string& folder, const SyntheticOptions& options,
                                     const std::function<void(const SyntheticTotals&)>& progress = {});

}  // namespace qen::build

#endif  // QEN_DATABUILD_SYNTHETIC_H_
