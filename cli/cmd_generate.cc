// qen generate: writes a deterministic synthetic source folder.
#include <cstdio>
#include <memory>
#include <string>

#include "app/json_output.h"
#include "cli/command.h"
#include "cli/output.h"
#include "databuild/synthetic.h"

namespace qen::cli {
namespace {

// Runs the synthetic source generator and reports how much it wrote. SetupGenerate binds the
// generator's options straight into the nested SyntheticOptions, so an option left out keeps the
// default declared there. RunGenerate passes them on with a progress callback and prints the
// returned totals as JSON or as one line.
struct GenerateOptions {
  std::string out;
  build::SyntheticOptions synthetic;
  bool quiet = false;
  bool json = false;
};

int RunGenerate(const GenerateOptions& o) {
  // --json silences progress as well as --quiet does. The callback is passed to the generator
  // either way and tests this flag itself.
  const bool progress = !o.quiet && !o.json;
  auto totals = build::WriteSyntheticSource(o.out, o.synthetic, [&](const build::SyntheticTotals& t) {
    if (progress)
      std::fprintf(stderr, "\rgenerated %llu sectors, %llu postcodes, %llu addresses",
                   (unsigned long long)t.sectors, (unsigned long long)t.postcodes,
                   (unsigned long long)t.addresses);
  });
  // Ends the line that the callback kept redrawing with \r, and is skipped when nothing was drawn.
  if (progress) std::fprintf(stderr, "\n");
  if (o.json) {
    PrintJson({{"command", "generate"},
               {"folder", o.out},
               {"sectors", totals.sectors},
               {"postcodes", totals.postcodes},
               {"addresses", totals.addresses}});
    return 0;
  }
  std::printf("wrote %s: %llu sectors, %llu postcodes, %llu addresses\n", o.out.c_str(),
              (unsigned long long)totals.sectors, (unsigned long long)totals.postcodes,
              (unsigned long long)totals.addresses);
  return 0;
}

void SetupGenerate(CLI::App& app, int& exitCode) {
  // Parsing writes into this object after the function has returned, so the callback shares its
  // ownership.
  auto o = std::make_shared<GenerateOptions>();
  CLI::App* c =
      app.add_subcommand("generate", "write a synthetic source (without --postcodes: the small sample)");
  c->add_option("OUT_DIR", o->out, "the source folder to write")->required();
  c->add_option("--seed", o->synthetic.seed, "seed of the generator")->type_name("N")->check(WholeNumber());
  c->add_option("--postcodes", o->synthetic.postcodes, "about this many postcodes (0: the sample)")
      ->type_name("N")
      ->check(WholeNumber());
  c->add_option("--addresses-per-postcode", o->synthetic.addressesPerPostcode, "mean addresses per postcode")
      ->type_name("X")
      ->check(NumberAbove(0, false));
  c->add_flag("--quiet", o->quiet, "no progress");
  c->add_flag("--json", o->json, "print JSON (docs/json.md)");
  c->callback([o, &exitCode] { exitCode = RunGenerate(*o); });
}

}  // namespace

// The one use of SetupGenerate, which has internal linkage and cannot be reached by name from
// another source file.
QEN_CLI_COMMAND(SetupGenerate);

}  // namespace qen::cli
