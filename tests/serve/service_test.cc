// The HTTP layer over a stand-in engine: routes, paging, the error object for
// every kind of bad request, one engine object per request, the access log
// and the stop on SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "serve/serve.h"
#include "tests/serve/fake_queries_util.h"

namespace qen::servetest {
namespace {

// With exceptions off, a body that is not JSON gives a discarded value, for which is_object() is
// false, so the test reports it instead of throwing. The result must hold a response, as it is
// dereferenced unchecked.
Json Body(const httplib::Result& r) { return Json::parse(r->body, nullptr, false); }

// Sends one good request per route and form of input, and looks for a key that only a suitable
// answer carries.
TEST(Service, RoutesAnswerJson) {
  RunningService svc;
  auto c = svc.Client();
  struct Case {
    const char* target;
    const char* key;  // a key the answer has
  };
  // A space in the path is sent both as %20 and as +, and a place both as latitude and longitude
  // and as easting and northing.
  const Case cases[] = {
      {"/health", "status"},
      {"/v1/release", "release"},
      {"/v1/postcodes/B1%207GD", "addresses"},
      {"/v1/postcodes/B1+7GD?filter=12", "filter"},
      {"/v1/udprn/10000208", "udprn"},
      {"/v1/find?q=grove+way", "addresses"},
      {"/v1/search?street=grove+way&town=birmingham", "addresses"},
      {"/v1/autocomplete?q=gro", "addresses"},
      {"/v1/nearest?lat=52.48&lon=-1.9", "centre"},
      {"/v1/nearest?easting=406871&northing=286703&radius=500", "centre"},
      {"/v1/outcodes/B1", "outcode"},
      {"/v1/grid/B1%207GD", "easting"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.target);
    auto r = c.Get(k.target);
    // Ends the test when no response came, since the lines below dereference the result.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    const Json j = Body(r);
    ASSERT_TRUE(j.is_object()) << r->body;
    EXPECT_TRUE(j.contains(k.key)) << r->body;
  }
  EXPECT_EQ(Body(c.Get("/v1/postcodes/B1+7GD?filter=%2012%20"))["filter"], "12");
}

TEST(Service, PagesOfLongLists) {
  RunningService svc;
  auto c = svc.Client();
  Json j = Body(c.Get("/v1/find?q=x"));
  EXPECT_EQ(j["addresses"].size(), 20u);
  EXPECT_EQ(j["page"], (Json{{"offset", 0}, {"limit", 20}, {"more", true}}));
  j = Body(c.Get("/v1/find?q=x&limit=7&offset=25"));
  // 25 + 7 goes past the 30 items, so five come back and no more are announced.
  EXPECT_EQ(j["addresses"], Json::array({25, 26, 27, 28, 29}));
  EXPECT_EQ(j["page"]["more"], false);
  j = Body(c.Get("/v1/search?town=x&limit=2&offset=1"));
  EXPECT_EQ(j["addresses"], Json::array({1, 2}));
  j = Body(c.Get("/v1/autocomplete?q=x"));
  EXPECT_EQ(j["addresses"].size(), 10u);
  j = Body(c.Get("/v1/autocomplete?q=x&limit=3"));
  EXPECT_EQ(j["addresses"].size(), 3u);
  j = Body(c.Get("/v1/outcodes/B1"));
  // The default for an outcode is 100 of its 150 items, unlike the 20 of find.
  EXPECT_EQ(j["addresses"].size(), 100u);
  j = Body(c.Get("/v1/outcodes/B1?limit=1000&offset=140"));
  // Only 150 - 140 = 10 items are left, although the limit allows 1000. The next line shows that
  // 1000 is the largest limit accepted.
  EXPECT_EQ(j["addresses"].size(), 10u);
  EXPECT_EQ(c.Get("/v1/outcodes/B1?limit=1001")->status, 400);
  j = Body(c.Get("/v1/nearest?lat=52.5&lon=-1.9&radius=250"));
  EXPECT_EQ(j["centre"]["radius"], 250);
  EXPECT_EQ(j["centre"]["lat_lon"], true);
}

TEST(Service, BadRequestsGetTheErrorObject) {
  serve::ServeOptions o = RunningService::Options();
  // Short enough for the batch of three SLOW postcodes, at 150 ms each, to run out of time, while
  // the other cases answer at once.
  o.limits.requestTime = std::chrono::milliseconds(200);
  RunningService svc(o);
  auto c = svc.Client();
  struct Case {
    const char* method;
    std::string target;
    std::string body;
    int status;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"GET", "/nowhere", "", 404, "not_found"},
      {"GET", "/v1/postcodes/", "", 404, "not_found"},
      {"GET", "/v1/postcodes", "", 405, "method_not_allowed"},
      {"DELETE", "/v1/find", "", 404, "not_found"},
      {"GET", "/v1/postcodes/NOT%20A%20CODE", "", 400, "invalid_postcode"},
      {"GET", "/v1/postcodes/" + std::string(40, 'A'), "", 400, "invalid_postcode"},
      {"GET", "/v1/postcodes/ZZ9%209ZZ", "", 404, "unknown_postcode"},
      {"GET", "/v1/postcodes/B1%207GD?filer=12", "", 400, "unknown_parameter"},
      {"GET", "/v1/postcodes/B1%207GD?filter=1&filter=2", "", 400, "bad_parameter"},
      {"GET", "/v1/postcodes/B1%207GD?filter=%01", "", 400, "bad_parameter"},
      {"GET", "/v1/udprn/12a", "", 400, "invalid_udprn"},
      {"GET", "/v1/udprn/123456789", "", 400, "invalid_udprn"},
      {"GET", "/v1/udprn/99", "", 404, "unknown_udprn"},
      {"GET", "/v1/find", "", 400, "bad_parameter"},
      {"GET", "/v1/find?q=%20%20", "", 400, "bad_parameter"},
      {"GET", "/v1/find?q=" + std::string(300, 'a'), "", 400, "bad_parameter"},
      {"GET", "/v1/find?q=x&limit=0", "", 400, "bad_parameter"},
      {"GET", "/v1/find?q=x&limit=101", "", 400, "bad_parameter"},
      {"GET", "/v1/find?q=x&limit=abc", "", 400, "bad_parameter"},
      {"GET", "/v1/find?q=x&limit=5x", "", 400, "bad_parameter"},
      {"GET", "/v1/find?q=x&offset=-1", "", 400, "bad_parameter"},
      {"GET", "/v1/find?q=x&offset=99999999999999999999999", "", 400, "bad_parameter"},
      {"POST", "/v1/postcodes", R"(["SLOW", "SLOW", "SLOW"])", 503, "timeout"},
      {"GET", "/v1/search", "", 400, "bad_parameter"},
      {"GET", "/v1/search?street=", "", 400, "bad_parameter"},
      {"GET", "/v1/autocomplete?q=x&limit=51", "", 400, "bad_parameter"},
      {"GET", "/v1/nearest?lat=52", "", 400, "bad_parameter"},
      {"GET", "/v1/nearest?lat=95&lon=0", "", 400, "bad_parameter"},
      {"GET", "/v1/nearest?lat=nan&lon=0", "", 400, "bad_parameter"},
      {"GET", "/v1/nearest?lat=inf&lon=0", "", 400, "bad_parameter"},
      {"GET", "/v1/nearest?lat=52&lon=-1&easting=1&northing=1", "", 400, "bad_parameter"},
      {"GET", "/v1/nearest?lat=52&lon=-1&radius=0", "", 400, "bad_parameter"},
      {"GET", "/v1/nearest?lat=52&lon=-1&radius=1e9", "", 400, "bad_parameter"},
      {"GET", "/v1/outcodes/B1%207", "", 400, "invalid_outcode"},
      {"GET", "/v1/find?q=" + std::string(3000, 'a'), "", 414, "uri_too_long"},
      {"POST", "/v1/postcodes", "[\"B1 7GD\"", 400, "malformed_json"},
      {"POST", "/v1/postcodes", "{\"postcodes\":[]}", 400, "bad_body"},
      {"POST", "/v1/postcodes", "[\"B1 7GD\", 12]", 400, "bad_body"},
      {"POST", "/v1/postcodes", std::string(70000, '['), 413, "body_too_large"},
      {"POST", "/v1/postcodes?limit=3", "[\"B1 7GD\"]", 400, "unknown_parameter"},
  };
  for (const Case& k : cases) {
    // Some targets run to thousands of characters, so the trace shows only the first 80.
    SCOPED_TRACE(std::string(k.method) + " " + k.target.substr(0, 80));
    // A method other than GET or POST is sent as DELETE, so a case with a further method needs a
    // branch of its own.
    httplib::Result r = std::string(k.method) == "GET" ? c.Get(k.target.c_str())
                        : std::string(k.method) == "POST"
                            ? c.Post(k.target.c_str(), k.body, "application/json")
                            : c.Delete(k.target.c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    const Json j = Body(r);
    // Must hold before the fields below are read, because j is const and indexing a missing key of
    // a const object is undefined.
    ASSERT_TRUE(j.is_object() && j.contains("error")) << r->body;
    EXPECT_EQ(j["error"]["name"], k.name) << r->body;
    EXPECT_TRUE(j["error"]["message"].is_string());
    EXPECT_TRUE(j["command"].is_string());
    // The engine's code, or the HTTP status where the engine was not asked.
    const int code = j["error"]["code"];
    // Engine codes are negative, from -6 to -1, and so cannot be mistaken for an HTTP status. An
    // unknown postcode has status 404 with code -2, an unknown route has 404 in both.
    EXPECT_TRUE(code == k.status || (code < 0 && code >= -6)) << r->body;
  }
  // An engine error carries the engine's code.
  EXPECT_EQ(Body(c.Get("/v1/postcodes/NOPE"))["error"]["code"], -1);
  EXPECT_EQ(Body(c.Get("/v1/postcodes/ZZ9%209ZZ"))["error"]["code"], -2);
  // The service still answers after all of them.
  EXPECT_EQ(c.Get("/health")->status, 200);
}

// One bad postcode does not fail the batch: the answer is 200 with an entry per input, and an
// entry that failed holds its own error object.
TEST(Service, BatchAnswersInOrderWithErrorsInPlace) {
  RunningService svc;
  auto c = svc.Client();
  auto r = c.Post("/v1/postcodes", R"(["B1 7GD", "bad", "ZZ9 9ZZ", "B17GD"])", "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const Json j = Body(r);
  EXPECT_EQ(j["command"], "lookup_batch");
  // The count includes the two failed entries, so the indexes below match the positions in the
  // request.
  ASSERT_EQ(j["result_count"], 4);
  EXPECT_EQ(j["results"][0]["postcode"], "B1 7GD");
  EXPECT_EQ(j["results"][1]["error"]["name"], "invalid_postcode");
  EXPECT_EQ(j["results"][2]["error"]["code"], -2);
  // Sent as "B17GD". The spaced form shows that the entry is the engine's answer and not an echo
  // of the input.
  EXPECT_EQ(j["results"][3]["postcode"], "B1 7GD");
  // A body sent as a form (curl -d without a content type) is still JSON.
  r = c.Post("/v1/postcodes", R"(["B1 7GD"])", "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  std::string hundredAndOne = "[";
  // Runs from 0 to 100 inclusive, which makes 101 entries, with a comma before each but the first.
  for (int i = 0; i <= 100; ++i) hundredAndOne += std::string(i ? "," : "") + "\"B1 7GD\"";
  hundredAndOne += "]";
  r = c.Post("/v1/postcodes", hundredAndOne, "application/json");
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(Body(r)["error"]["name"], "too_many");
}

// Twelve clients send 40 requests each to six service threads, so requests compete for the
// engines, and the shared counter shows whether two ever met in one object.
TEST(Service, NoEngineObjectServesTwoRequestsAtOnce) {
  UseCounter uses;
  serve::ServeOptions o = RunningService::Options();
  o.threads = 6;
  {
    // The inner scope stops the service before the counts are read. The counter lives outside it
    // because the engines refer to it to the end.
    RunningService svc(o, &uses);
    std::vector<std::thread> clients;
    std::atomic<int> failures{0};
    for (int t = 0; t < 12; ++t)
      clients.emplace_back([&] {
        // Each thread has a client of its own, so the requests travel over separate connections at
        // the same time.
        auto c = svc.Client();
        for (int i = 0; i < 40; ++i) {
          auto r = c.Get(i % 2 ? "/v1/find?q=a" : "/v1/postcodes/B1%207GD");
          // Counted in an atomic and checked once after the joins, since this runs on twelve
          // threads.
          if (!r || r->status != 200) ++failures;
        }
      });
    for (auto& t : clients) t.join();
    EXPECT_EQ(failures, 0);
  }
  // Equal to o.threads: 480 requests were served by six engines, so they are reused and not made
  // per request.
  EXPECT_EQ(uses.made, 6);
  EXPECT_EQ(uses.overlaps, 0);
}

TEST(Service, AccessLogHasALinePerRequestWithItsTime) {
  // An unnamed temporary file, which the system removes when it is closed.
  std::FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  serve::ServeOptions o = RunningService::Options();
  o.accessLog = log;
  {
    // Leaving this scope joins the service thread, so the log is read only after the service has
    // stopped. The stream must stay open until then.
    RunningService svc(o);
    auto c = svc.Client();
    c.Get("/health");
    // %0d%0a is an encoded line break. Decoded into the log it would split the entry in two and
    // make four lines instead of three.
    c.Get("/v1/find?q=a%0d%0aforged%20line");
    c.Get("/nowhere");
  }
  // A stream that was written needs a repositioning call before it is read, and reading has to
  // start at the first line.
  std::rewind(log);
  std::vector<std::string> lines;
  char buf[2048];
  while (std::fgets(buf, sizeof buf, log)) lines.emplace_back(buf);
  std::fclose(log);
  ASSERT_EQ(lines.size(), 3u);
  // A line is written once its answer has gone, so requests on different
  // connections may log in either order.
  auto lineWith = [&](std::string_view what) -> std::string {
    // Gives the first line containing the text, or an empty string, which the callers test for.
    for (const std::string& l : lines)
      if (l.find(what) != std::string::npos) return l;
    return {};
  };
  const std::string health = lineWith("\"GET /health\" 200 ");
  ASSERT_FALSE(health.empty()) << lines[0] << lines[1] << lines[2];
  // The newline in the pattern ties "ms" to the end of the line, so a match elsewhere in it does
  // not count.
  EXPECT_NE(health.find("ms\n"), std::string::npos) << health;
  EXPECT_NE(health.find("Z 127.0.0.1 "), std::string::npos) << health;
  EXPECT_FALSE(lineWith("\"GET /nowhere\" 404 ").empty()) << lines[0] << lines[1] << lines[2];
  // The target is logged as it came, never decoded into the line.
  const std::string find = lineWith("GET /v1/find");
  ASSERT_FALSE(find.empty());
  EXPECT_EQ(find.find("forged line"), std::string::npos) << find;
}

TEST(Service, PageIsServed) {
  RunningService svc;
  auto c = svc.Client();
  for (const char* path : {"/", "/finder.js", "/finder.css"}) {
    auto r = c.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_FALSE(r->body.empty()) << path;
  }
  EXPECT_EQ(c.Get("/")->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // Differs from /finder.js only where the dot stands. A route pattern with an unescaped dot would
  // match it too.
  EXPECT_EQ(c.Get("/finderXjs")->status, 404);
}

// runServe in a child process: it stops on SIGTERM after answering the
// request under way, and exits 0.
TEST(Service, StopsCleanlyOnSigterm) {
  // The pipe carries the child's stderr to the parent, which learns the port and the stop messages
  // from it.
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(err[1], 2);
    ::close(err[0]);
    serve::ServeOptions o = RunningService::Options();
    // Lives in the child until runServe returns, as the factory refers to it. _exit then ends the
    // child without running the exit handlers it inherited from the test program.
    UseCounter uses;
    ::_exit(serve::runServe(o, [&uses] { return std::make_unique<FakeQueries>(uses); }));
  }
  ::close(err[1]);
  // The parent has closed its copy of the write end by now. Otherwise the last read loop would
  // never see the end of the file, even with the child gone.
  std::FILE* in = ::fdopen(err[0], "r");
  char line[256] = {};
  // Blocks until the child prints its first line, so no fixed wait for the start is needed. The
  // port was chosen by the system, and this line is where the parent finds it.
  ASSERT_TRUE(std::fgets(line, sizeof line, in));
  int port = 0;
  ASSERT_EQ(std::sscanf(line, "qen serve: listening on http://127.0.0.1:%d", &port), 1) << line;
  httplib::Client c("127.0.0.1", port);
  // Needs a thread of its own because Get blocks for the 400 ms of the slow search, and the signal
  // must be sent meanwhile.
  std::thread slow([&] {
    auto r = c.Get("/v1/find?q=slow");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  });
  // Gives the request time to reach the engine. About 250 ms of its 400 ms are then left when the
  // signal is sent, so changing either time must keep this one well below the other.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ::kill(child, SIGTERM);
  // The 200 checked in the thread shows that the signal did not cut off the request under way.
  slow.join();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by the signal itself would not count as exited, so this tells a handled SIGTERM
  // from the default action.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // What the child wrote stays in the pipe after its exit, so it can be read now up to the end of
  // the file.
  std::string rest;
  while (std::fgets(line, sizeof line, in)) rest += line;
  std::fclose(in);
  EXPECT_NE(rest.find("stopping (SIGTERM)"), std::string::npos) << rest;
  // "stopping" does not contain "stopped", so this needs a second message after the one above.
  EXPECT_NE(rest.find("stopped"), std::string::npos) << rest;
}

}  // namespace
}  // namespace qen::servetest
