// qen udprn: the address that carries a UDPRN.
#include <memory>
#include <string>

#include "app/data_folder.h"
#include "app/lookup.h"
#include "cli/command.h"
#include "cli/output.h"

namespace qen::cli {
namespace {

struct UdprnOptions {
  std::string number;
  std::string data;
  bool json = false, welsh = false, keys = false, attributes = false;
};

int RunUdprn(const UdprnOptions& o) {
  const bool lettered = !o.number.empty() && (o.number[0] == 'W' || o.number[0] == 'w');
  const std::string digits = lettered ? o.number.substr(1) : o.number;
  if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789") != std::string::npos)
    UsageError("NUMBER", "a UDPRN is up to 8 digits, optionally after W (the Welsh data)");
  app::RunOptions run;
  run.welsh = o.welsh;
  return PrintOnEngine(o.data, "udprn", o.json, {o.attributes, o.keys},
                       [&](qen_engine* engine) { return app::UdprnLookup(engine, o.number, run); });
}

void SetupUdprn(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<UdprnOptions>();
  CLI::App* c = app.add_subcommand("udprn", "the address that carries a UDPRN (exit 1 when none does)");
  c->add_option("NUMBER", o->number, "the UDPRN (W before it: the Welsh data)")->required();
  AddDataOption(c, o->data);
  c->add_flag("--json", o->json, "print JSON (docs/json.md)");
  c->add_flag("--welsh", o->welsh, "use the Welsh companion data");
  c->add_flag("--keys", o->keys, "print the UDPRN and record key after the address");
  c->add_flag("--attributes", o->attributes, "print every attribute of the postcode");
  c->callback([o, &exitCode] { exitCode = RunUdprn(*o); });
}

}  // namespace

QEN_CLI_COMMAND(SetupUdprn);

}  // namespace qen::cli
