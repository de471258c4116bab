// qen generate: writes a deterministic synthetic source folder.
#include <cstdio>
#include <string>

#include "cli/command.h"
#include "databuild/synthetic.h"

namespace qen::cli {
namespace {

// Turns the command line into options for the synthetic source writer, runs it and reports the
// totals it returns. Options are taken out of a copy of the arguments first, so what remains must
// be exactly the output folder. Progress and usage go to stderr and the closing summary to stdout,
// so the summary can be piped on its own.
int RunGenerate(const Args& args) {
  Args rest = args;
  build::SyntheticOptions options;
  std::string value;
  if (TakeOption(rest, "--seed", value)) options.seed = std::stoull(value);
  if (TakeOption(rest, "--postcodes", value)) options.postcodes = std::stoull(value);
  if (TakeOption(rest, "--addresses-per-postcode", value)) options.addressesPerPostcode = std::stod(value);
  const bool quiet = TakeFlag(rest, "--quiet");
  if (rest.size() != 1) {
    std::fprintf(stderr, "usage: qen generate [--seed N] [--postcodes N] OUT_DIR\n");
    return 2;
  }
  // The leading carriage return, with no newline, makes each progress report overwrite the one
  // before; the newline printed after the call ends that line.
  auto totals = build::WriteSyntheticSource(rest[0], options, [&](const build::SyntheticTotals& t) {
    if (!quiet)
      std::fprintf(stderr, "\rgenerated %llu sectors, %llu postcodes, %llu addresses",
                   (unsigned long long)t.sectors, (unsigned long long)t.postcodes,
                   (unsigned long long)t.addresses);
  });
  if (!quiet) std::fprintf(stderr, "\n");
  std::printf("wrote %s: %llu sectors, %llu postcodes, %llu addresses\n", rest[0].c_str(),
              (unsigned long long)totals.sectors, (unsigned long long)totals.postcodes,
              (unsigned long long)totals.addresses);
  return 0;
}

}  // namespace

QEN_CLI_COMMAND("generate", "[--seed N] [--postcodes N] [--addresses-per-postcode X] OUT_DIR",
                "write a synthetic source (without --postcodes: the small sample)", RunGenerate);

}  // namespace qen::cli
