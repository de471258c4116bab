#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "serve/http_util.h"
#include "serve/queries_pool.h"
#include "serve/routes.h"
#include "serve/serve.h"

namespace qen::serve {
namespace {

// When the request being answered on this worker was read; set before
// routing, read by the access log line after the answer is written.
thread_local std::chrono::steady_clock::time_point tRequestStart;

// The request target as it can be written to a log line: printable ASCII
// only, quotes and backslashes escaped, cut at 512 characters.
std::string LogSafe(std::string_view s) {
  std::string out;
  for (unsigned char c : s.substr(0, 512)) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else {
      out += char(c);
    }
  }
  if (s.size() > 512) out += "...";
  return out;
}

void WriteAccessLine(std::FILE* log, const httplib::Request& req, const httplib::Response& res) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const double took = tRequestStart == steady_clock::time_point{}
                          ? 0.0
                          : duration<double, std::milli>(steady_clock::now() - tRequestStart).count();
  char line[1024];
  std::snprintf(line, sizeof line, "%s.%03dZ %s \"%s %s\" %d %zu %.3fms\n", stamp, int(ms),
                LogSafe(req.remote_addr).c_str(), LogSafe(req.method).c_str(),
                LogSafe(req.target.empty() ? req.path : req.target).c_str(), res.status, res.body.size(),
                took);
  std::fputs(line, log);  // one call per line: lines of parallel requests never mix
  std::fflush(log);
  tRequestStart = {};
}

}  // namespace

unsigned WorkerCount(const ServeOptions& options) {
  if (options.threads > 0) return options.threads;
  return std::max(1u, std::thread::hardware_concurrency());
}

struct Service::Impl {
  Impl(const ServeOptions& o, const QueriesFactory& factory) : options(o), pool(WorkerCount(o), factory) {}
  ServeOptions options;
  QueriesPool pool;
  httplib::Server server;
};

Service::Service(const ServeOptions& options, const QueriesFactory& factory)
    : impl_(std::make_unique<Impl>(options, factory)) {
  httplib::Server& s = impl_->server;
  const Limits& limits = impl_->options.limits;
  const unsigned workers = unsigned(impl_->pool.size());
  s.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  s.set_payload_max_length(limits.maxBodyBytes);
  s.set_read_timeout(limits.socketTimeout.count(), 0);
  s.set_write_timeout(limits.socketTimeout.count(), 0);
  s.set_keep_alive_timeout(limits.socketTimeout.count());
  s.set_keep_alive_max_count(1000);
  s.set_tcp_nodelay(true);
  const std::size_t maxTarget = limits.maxTargetChars;
  s.set_pre_routing_handler([maxTarget](const httplib::Request& req, httplib::Response& res) {
    tRequestStart = std::chrono::steady_clock::now();
    res.set_header("X-Content-Type-Options", "nosniff");
    if (req.target.size() > maxTarget) {
      SendError(res, StatusError(414), "serve");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Statuses the library sets itself (unknown route, oversize body, ...)
  // get the JSON error object too.
  s.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) SendError(res, StatusError(res.status), "serve");
        return httplib::Server::HandlerResponse::Handled;
      }));
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    SendError(res, StatusError(500), "serve");
  });
  if (std::FILE* log = impl_->options.accessLog)
    s.set_logger(
        [log](const httplib::Request& req, const httplib::Response& res) { WriteAccessLine(log, req, res); });
  AddRoutes(s, impl_->pool, limits);
}

Service::~Service() = default;

int Service::bind() {
  httplib::Server& s = impl_->server;
  const ServeOptions& o = impl_->options;
  // The library listens with a backlog of 5, too few for many clients
  // connecting at once: listen again on its socket with the system's
  // limit once it is bound.
  int socket = -1;
  s.set_socket_options([&socket](int sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    socket = sock;
  });
  int port = o.port;
  if (o.port == 0) {
    port = s.bind_to_any_port(o.host);
    if (port < 0) throw std::runtime_error("cannot bind " + o.host);
  } else if (!s.bind_to_port(o.host, o.port)) {
    throw std::runtime_error("cannot bind " + o.host + ":" + std::to_string(o.port));
  }
  if (socket >= 0) ::listen(socket, SOMAXCONN);
  return port;
}

bool Service::listen() { return impl_->server.listen_after_bind(); }

void Service::stop() { impl_->server.stop(); }

bool Service::running() const { return impl_->server.is_running(); }

unsigned Service::threads() const { return unsigned(impl_->pool.size()); }

int runServe(const ServeOptions& options, const QueriesFactory& factory) {
  // SIGTERM and SIGINT are taken by one watcher thread, never by a worker:
  // block them before any thread starts, the workers inherit the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  ::signal(SIGPIPE, SIG_IGN);
  int rc = 0;
  try {
    Service service(options, factory);
    const int port = service.bind();
    std::fprintf(stderr, "qen serve: listening on http://%s:%d (%u workers)\n", options.host.c_str(), port,
                 service.threads());
    std::atomic<bool> done{false};
    std::thread watcher([&] {
      const timespec tick{0, 100 * 1000 * 1000};
      bool stopping = false, stopped = false;
      while (!done.load()) {
        const int sig = sigtimedwait(&stopSignals, nullptr, &tick);
        if (!stopping && (sig == SIGTERM || sig == SIGINT)) {
          std::fprintf(stderr, "qen serve: stopping (%s)\n", sig == SIGTERM ? "SIGTERM" : "SIGINT");
          stopping = true;
        }
        // A stop before listen() has started would be lost: wait for it.
        if (stopping && !stopped && service.running()) {
          service.stop();
          stopped = true;
        }
      }
    });
    const bool ok = service.listen();
    done = true;
    watcher.join();
    if (!ok) {
      std::fprintf(stderr, "qen serve: the listening socket failed\n");
      rc = 1;
    } else {
      std::fprintf(stderr, "qen serve: stopped\n");
    }
  } catch (const ApiError& e) {
    std::fprintf(stderr, "qen serve: %s\n", e.what());
    rc = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qen serve: %s\n", e.what());
    rc = 1;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return rc;
}

}  // namespace qen::serve
