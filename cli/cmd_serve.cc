// qen serve: the HTTP JSON service and the address-finder page (serve/,
// docs/http.md).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/data_folder.h"
#include "cli/command.h"
#include "serve/serve.h"

namespace qen::cli {
namespace {

struct ServeCommandOptions {
  std::string data;
  serve::ServeOptions serve;
  std::string accessLog;
  bool quiet = false;
};

int RunServe(ServeCommandOptions& o) {
  o.serve.dataFolder = app::ResolveDataFolder(o.data);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(nullptr, std::fclose);
  if (o.quiet) {
    o.serve.accessLog = nullptr;
  } else if (!o.accessLog.empty()) {
    log.reset(std::fopen(o.accessLog.c_str(), "a"));
    if (!log) {
      std::fprintf(stderr, "qen serve: cannot open the access log %s: %s\n", o.accessLog.c_str(),
                   std::strerror(errno));
      return 1;
    }
    o.serve.accessLog = log.get();
  }
  return serve::runServe(o.serve);
}

void SetupServe(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<ServeCommandOptions>();
  CLI::App* c =
      app.add_subcommand("serve", "answer lookups as JSON over HTTP, with an address-finder page at /");
  AddDataOption(c, o->data);
  c->add_option("--host", o->serve.host, "address to listen on (default 127.0.0.1: this machine only)")
      ->type_name("ADDRESS");
  c->add_option("--port", o->serve.port, "port (default 8080; 0: any free port)")
      ->type_name("PORT")
      ->check(CLI::Range(0, 65535));
  c->add_option(
       "--threads", o->serve.threads,
       "worker threads, each with its own engine; also the connections answered at once (default 64)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024));
  c->add_option("--access-log", o->accessLog, "append the access log to FILE (default: standard error)")
      ->type_name("FILE");
  c->add_flag("--quiet", o->quiet, "no access log");
  c->footer("Routes, parameters and examples: docs/http.md. Stops on SIGTERM or Ctrl-C.");
  c->callback([o, &exitCode] { exitCode = RunServe(*o); });
}

}  // namespace

QEN_CLI_COMMAND(SetupServe);

}  // namespace qen::cli
