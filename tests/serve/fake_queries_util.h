// A Queries stand-in with canned answers, and a service running it on a free
// loopback port for the length of a test.
#ifndef QEN_TESTS_SERVE_FAKE_QUERIES_UTIL_H_
#define QEN_TESTS_SERVE_FAKE_QUERIES_UTIL_H_

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "serve/queries.h"
#include "serve/serve.h"

namespace qen::servetest {

using serve::ApiError;
using serve::Json;

// Counts the objects used by more than one request at the same time.
struct UseCounter {
  // Goes up when a call enters an object whose previous call has not finished, so zero means each
  // object served one call at a time.
  std::atomic<int> overlaps{0};
  // One per constructed FakeQueries. Objects sharing a counter are used from several service
  // threads, hence the atomics.
  std::atomic<int> made{0};
};

class FakeQueries : public serve::Queries {
 public:
  explicit FakeQueries(UseCounter& uses) : uses_(uses) { ++uses_.made; }

  // Both spellings of the known postcode answer with the spaced one, so a test can tell the
  // engine's text from the request's.
  Json postcode(std::string_view pc, std::string_view filter) override {
    Busy busy(*this);
    if (pc == "B1 7GD" || pc == "B17GD")
      return {{"postcode", "B1 7GD"}, {"filter", filter}, {"addresses", Json::array({{{"udprn", "1"}}})}};
    if (pc == "ZZ9 9ZZ") throw serve::EngineError(-2, "unknown_postcode", "unknown postcode");
    if (pc == "SLOW") {
      // Three of these in one batch take at least 450 ms, which is how a test passes a request
      // limit of 200 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      return {{"postcode", pc}};
    }
    throw serve::EngineError(-1, "invalid_postcode", "not a valid postcode");
  }
  Json udprn(std::string_view u) override {
    Busy busy(*this);
    if (u == "10000208") return {{"udprn", u}};
    throw serve::EngineError(-2, "unknown_udprn", "no address has this UDPRN");
  }
  Json find(std::string_view text, const serve::Page& page) override {
    Busy busy(*this);
    // Keeps a request under way long enough for a signal to arrive in the middle of it.
    if (text == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return Numbers(page, 30);
  }
  Json search(const serve::SearchFields& f, const serve::Page& page) override {
    Busy busy(*this);
    lastStreet = f.street;
    return Numbers(page, 5);
  }
  Json autocomplete(std::string_view, std::size_t limit) override {
    Busy busy(*this);
    // The limit becomes a page starting at 0 over twelve items, so both a limit of 3 and the
    // default of 10 cut the list.
    return Numbers(serve::Page{0, limit}, 12);
  }
  Json nearest(const serve::Place& place, double radius, const serve::Page& page) override {
    Busy busy(*this);
    Json r = Numbers(page, 3);
    r["centre"] = {{"lat_lon", place.latLon}, {"radius", radius}};
    return r;
  }
  Json outcode(std::string_view oc, const serve::Page& page) override {
    Busy busy(*this);
    Json r = Numbers(page, 150);
    r["outcode"] = oc;
    return r;
  }
  Json grid(std::string_view pc) override {
    Busy busy(*this);
    if (pc != "B1 7GD") throw serve::EngineError(-1, "invalid_postcode", "not a valid postcode");
    return {{"postcode", pc}, {"easting", 406871.0}};
  }
  Json release() override {
    Busy busy(*this);
    return {{"release", 1}};
  }

  std::string lastStreet;

 private:
  // Marks the object in use for one call and counts overlapping calls.
  struct Busy {
    // exchange sets the flag and returns its old value in one atomic step, so of two calls
    // entering together the second sees true and is counted.
    explicit Busy(FakeQueries& q) : q_(q) {
      if (q_.inUse_.exchange(true)) ++q_.uses_.overlaps;
      // Stretches each call, so that two calls sharing an object would be likely to overlap.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Runs when a call throws EngineError too, so a refused request does not leave the object
    // marked in use.
    ~Busy() { q_.inUse_ = false; }
    FakeQueries& q_;
  };

  // Items offset..offset+limit of the list 0..total-1, with the page.
  static Json Numbers(const serve::Page& page, std::size_t total) {
    Json items = Json::array();
    // Offset 25 and limit 7 of 30 give 25 to 29, and more is false as 32 is not below 30. An
    // offset at or past the total gives an empty list.
    for (std::size_t i = page.offset; i < total && i < page.offset + page.limit; ++i) items.push_back(i);
    return {{"addresses", items},
            {"page",
             {{"offset", page.offset}, {"limit", page.limit}, {"more", page.offset + page.limit < total}}}};
  }

  UseCounter& uses_;
  std::atomic<bool> inUse_{false};
};

// A service over FakeQueries on a free loopback port, stopped at the end.
class RunningService {
 public:
  // Without a counter from the caller the service counts into its own. A caller's counter must
  // outlive this object, since the factory uses it through the pointer.
  explicit RunningService(serve::ServeOptions options = Options(), UseCounter* uses = nullptr)
      : uses_(uses ? uses : &ownUses_),
        service_(options, [this] { return std::make_unique<FakeQueries>(*uses_); }) {
    // Binding comes first because the port is known only then. The wait for running() lets a test
    // send requests as soon as the constructor returns.
    port_ = service_.bind();
    thread_ = std::thread([this] { service_.listen(); });
    while (!service_.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~RunningService() {
    // stop() has to come before join(), which waits for listen() to return on the other thread.
    service_.stop();
    thread_.join();
  }

  static serve::ServeOptions Options() {
    serve::ServeOptions o;
    // Port 0 lets the system pick a free port, so tests running side by side do not collide.
    o.port = 0;
    o.threads = 4;
    o.accessLog = nullptr;
    return o;
  }

  int port() const { return port_; }
  httplib::Client Client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    return c;
  }

 private:
  // Declared before service_, so the counter and the pointer exist before the service and are
  // destroyed after it.
  UseCounter ownUses_;
  UseCounter* uses_;
  serve::Service service_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace qen::servetest

#endif  // QEN_TESTS_SERVE_FAKE_QUERIES_UTIL_H_
