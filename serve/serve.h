// qen serve: the HTTP JSON service and the address-finder page.
//
// Every worker thread answers with its own engine instance. Requests are
// checked before the engine sees them: unknown routes, malformed or
// oversize input and out-of-range numbers get a 4xx JSON error object.
#ifndef QEN_SERVE_SERVE_H_
#define QEN_SERVE_SERVE_H_

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "serve/queries.h"

namespace qen::serve {

struct Limits {
  std::size_t maxBodyBytes = 64 * 1024;  // request bodies
  std::size_t maxTargetChars = 2048;     // path and query string together
  std::size_t maxTextChars = 256;        // one query parameter
  std::size_t defaultPageLimit = 20;
  std::size_t maxPageLimit = 100;
  std::size_t maxOffset = 10000;
  std::size_t defaultPostcodes = 100;  // postcodes in one page of an outward code
  std::size_t maxPostcodes = 1000;
  std::size_t defaultSuggestions = 10;
  std::size_t maxSuggestions = 50;
  std::size_t maxBatch = 100;   // postcodes in one POST /v1/postcodes
  double defaultRadius = 1000;  // metres
  double maxRadius = 20000;
  std::chrono::milliseconds requestTime{5000};  // the lookups of one batch request
  std::chrono::seconds socketTimeout{5};        // reading, writing, idle keep-alive
};

struct ServeOptions {
  std::string dataFolder;
  std::string host = "127.0.0.1";
  int port = 8080;        // 0: any free port
  unsigned threads = 64;  // worker threads; 0: one per core
  Limits limits;
  std::FILE* accessLog = stderr;  // one line per request; nullptr: none
};

// The service on a socket. bind() then listen(); stop() from any thread ends
// listen() once the requests under way are answered.
class Service {
 public:
  Service(const ServeOptions& options, const QueriesFactory& factory);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds host and port; the bound port (the chosen one for port 0). Throws
  // std::runtime_error when the address cannot be bound.
  int bind();
  // Answers requests until stop(); false when the socket failed.
  bool listen();
  // Call once, while running().
  void stop();
  bool running() const;
  unsigned threads() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The worker count options.threads asks for.
unsigned WorkerCount(const ServeOptions& options);

// Runs the service on the data folder until SIGTERM or SIGINT, then stops
// taking requests, finishes those under way and returns 0. 1 when the data
// folder cannot be opened or the address cannot be bound (with a message on
// stderr).
int runServe(const ServeOptions& options);
int runServe(const ServeOptions& options, const QueriesFactory& factory);

}  // namespace qen::serve

#endif  // QEN_SERVE_SERVE_H_
