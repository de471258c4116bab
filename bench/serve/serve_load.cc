// Load test of `qen serve` over loopback: a bounded number of requests over
// many keep-alive connections, mixing every route with queries taken from the
// data build's source files. Prints throughput, latency percentiles and the
// errors (any answer other than 200, or a failed connection), and exits 1
// when there was any.
//
//   qen_serve_load --port 8080 [--requests 20000] [--connections 64]
//                  [--seconds 120] [--source sample/]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// A flag that is not given leaves its default here. main checks the ranges once all flags are
// read: port 1 to 65535, connections 1 to 1024, requests and seconds above zero.
struct Options {
  int port = 8080;
  long requests = 20000;
  int connections = 64;
  double seconds = 120;
  std::string source = "sample";
};

// One CSV row; quoted fields may hold commas and doubled quotes.
std::vector<std::string> SplitCsv(const std::string& line) {
  // Starts with one empty field, so out.back() is valid from the first character and an empty line
  // gives one empty field. For example, a,"b,""c""", gives three fields: a, then b,"c", then an
  // empty one after the last comma.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // The doubled quote must be tested before the closing one, or the first of the pair would
      // end the quoted part. The extra ++i steps over the second quote.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') out.back() += '"', ++i;
      else if (c == '"') quoted = false;
      else out.back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.emplace_back();
    } else if (c != '\r') {
      // Dropping a carriage return outside quotes keeps it out of the last field of files with
      // CRLF line ends.
      out.back() += c;
    }
  }
  return out;
}

// A file that cannot be opened gives no rows, just like one with only a header; BuildMix treats
// both as missing data. A row is one line of the file, so quoted fields must not contain line
// breaks.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line))
    if (!line.empty()) rows.push_back(SplitCsv(line));
  return rows;
}

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values, which bytes above 127 would be where char is
  // signed.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The requests of the mix, built from the source files.
struct Mix {
  // The target is the path and query, already encoded. The body is sent for POST only, and the
  // route is the key under which requests and errors are counted.
  struct Request {
    std::string route;  // name in the report
    std::string method;
    std::string target;
    std::string body;
  };
  std::vector<Request> requests;
};

// Takes every seventh address and turns it into a round of sixteen requests, so the same source
// files give the same list in the same order. Ends the process with status 2 when either file has
// no rows.
Mix BuildMix(const std::string& source) {
  const auto postcodes = ReadCsv(source + "/postcodes.csv");
  const auto addresses = ReadCsv(source + "/addresses.csv");
  if (postcodes.empty() || addresses.empty()) {
    std::fprintf(stderr, "qen_serve_load: no postcodes.csv/addresses.csv in %s\n", source.c_str());
    std::exit(2);
  }
  auto enc = [](const std::string& s) { return httplib::detail::encode_query_param(s); };
  Mix mix;
  // Columns: postcodes.csv pcds, oseast1m, osnrth1m, alt.., alt.., lat, long;
  // addresses.csv postcode, post town, dependent locality, double dependent
  // locality, thoroughfare, dependent thoroughfare, number, ..., UDPRN (12).
  for (std::size_t i = 0; i < addresses.size(); i += 7) {
    const auto& a = addresses[i];
    // Column 12 is read below, so shorter rows are skipped, as are addresses without a
    // thoroughfare, which leave no street to query.
    if (a.size() < 13 || a[4].empty()) continue;
    const std::string& pc = a[0];
    // Moves on one postcode per step, whatever the address: i = 0, 7, 14 takes rows 0, 1, 2,
    // wrapping at the end of the file.
    const auto& p = postcodes[(i / 7) % postcodes.size()];
    const std::string street = Lower(a[4]), town = Lower(a[1]);
    const std::string number = a[6];
    // Without a space, find returns npos and the whole postcode is kept; "AB1 2CD" gives "AB1".
    const std::string outcode = pc.substr(0, pc.find(' '));
    std::string batch = "[";
    // Ten postcodes 31 rows apart: i = 7 takes rows 7, 38, 69 and so on. The modulo wraps, so a
    // short file repeats postcodes within a batch.
    for (std::size_t k = 0; k < 10; ++k)
      batch += (k ? ",\"" : "\"") + postcodes[(i + k * 31) % postcodes.size()][0] + "\"";
    batch += "]";
    // Cuts the last two letters to imitate a query still being typed: number 12 in "high street"
    // gives "12 high stre".
    const std::string typed = (number.empty() ? "" : number + " ") + street.substr(0, street.size() - 2);
    // Repeated routes set the weights: four of the sixteen are plain postcode lookups, one of them
    // in lower case and two with the same target.
    std::vector<Mix::Request> round = {
        {"postcode", "GET", "/v1/postcodes/" + enc(pc), ""},
        {"postcode", "GET", "/v1/postcodes/" + enc(p[0]), ""},
        {"postcode", "GET", "/v1/postcodes/" + enc(Lower(pc)), ""},
        {"postcode", "GET", "/v1/postcodes/" + enc(pc), ""},
        {"postcode+filter", "GET",
         "/v1/postcodes/" + enc(pc) + (number.empty() ? "" : "?filter=" + enc(number)), ""},
        {"autocomplete", "GET", "/v1/autocomplete?q=" + enc(typed), ""},
        {"autocomplete", "GET", "/v1/autocomplete?q=" + enc(street.substr(0, 4)), ""},
        {"find", "GET", "/v1/find?q=" + enc((number.empty() ? "" : number + " ") + street + ", " + town), ""},
        {"search", "GET", "/v1/search?limit=10&street=" + enc(street) + "&town=" + enc(town), ""},
        {"udprn", "GET", "/v1/udprn/" + a[12], ""},
        {"nearest", "GET", "/v1/nearest?radius=1500&lat=" + p[5] + "&lon=" + p[6], ""},
        {"nearest", "GET", "/v1/nearest?radius=500&easting=" + p[1] + "&northing=" + p[2], ""},
        {"grid", "GET", "/v1/grid/" + enc(pc), ""},
        {"outcode", "GET", "/v1/outcodes/" + outcode, ""},
        {"batch", "POST", "/v1/postcodes", batch},
        {"health", "GET", "/health", ""},
    };
    mix.requests.insert(mix.requests.end(), round.begin(), round.end());
  }
  return mix;
}

// Needs ascending input. With 200 samples, p = 50 picks index 100; the min keeps p = 100 on the
// last element instead of one past it.
double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const std::size_t i = std::min(sorted.size() - 1, std::size_t(p / 100.0 * double(sorted.size())));
  return sorted[i];
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "qen_serve_load: %s needs a value\n", argv[i]);
        std::exit(2);
      }
      // Advances the loop's own i, so the value is not then parsed as a flag.
      return argv[++i];
    };
    if (a == "--port") o.port = std::atoi(value().c_str());
    else if (a == "--requests") o.requests = std::atol(value().c_str());
    else if (a == "--connections") o.connections = std::atoi(value().c_str());
    else if (a == "--seconds") o.seconds = std::atof(value().c_str());
    else if (a == "--source") o.source = value();
    else {
      std::fprintf(stderr,
                   "usage: qen_serve_load --port N [--requests N] [--connections N] [--seconds S] "
                   "[--source DIR]\n");
      return 2;
    }
  }
  if (o.port <= 0 || o.port > 65535 || o.requests <= 0 || o.connections <= 0 || o.connections > 1024 ||
      o.seconds <= 0) {
    std::fprintf(stderr, "qen_serve_load: out-of-range option\n");
    return 2;
  }
  const Mix mix = BuildMix(o.source);

  std::atomic<long> next{0};
  std::mutex mutex;
  std::vector<double> latencies;       // milliseconds
  std::map<std::string, long> errors;  // "route status" -> count
  std::map<std::string, long> perRoute;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration<double>(o.seconds);
  std::atomic<bool> outOfTime{false};

  std::vector<std::thread> workers;
  for (int t = 0; t < o.connections; ++t)
    workers.emplace_back([&] {
      // Each worker has its own client and waits for an answer before sending again, so at most
      // one request per connection is in flight.
      httplib::Client client("127.0.0.1", o.port);  // loopback only
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      client.set_read_timeout(30, 0);
      // Results stay local to the thread until it finishes, so workers do not contend for the
      // mutex while requests are being timed.
      std::vector<double> mine;
      std::map<std::string, long> myErrors, myRoutes;
      // The shared counter hands out each index once. With 3 requests and 2 workers, indexes 0 to
      // 2 are sent, and drawing 3 and 4 ends the two loops.
      for (long i; (i = next++) < o.requests;) {
        // Checked only between requests, so one already sent is still waited for. The index just
        // drawn is given up, which leaves the run short of its request count.
        if (std::chrono::steady_clock::now() > deadline) {
          outOfTime = true;
          break;
        }
        const Mix::Request& r = mix.requests[std::size_t(i) % mix.requests.size()];
        const auto t0 = std::chrono::steady_clock::now();
        httplib::Result res = r.method == "POST" ? client.Post(r.target.c_str(), r.body, "application/json")
                                                 : client.Get(r.target.c_str());
        const auto t1 = std::chrono::steady_clock::now();
        // Failed requests are timed too, so the number of latencies equals the number of requests
        // attempted.
        mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        ++myRoutes[r.route];
        // A failed connection has no response to read a status from, so it is tested first. Its
        // key omits the target, grouping such failures by route and cause, while a bad status is
        // counted per target.
        if (!res) ++myErrors[r.route + " connection: " + httplib::to_string(res.error())];
        else if (res->status != 200) ++myErrors[r.route + " " + std::to_string(res->status) + " " + r.target];
      }
      std::lock_guard lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
      for (const auto& [k, v] : myErrors) errors[k] += v;
      for (const auto& [k, v] : myRoutes) perRoute[k] += v;
    });
  for (auto& w : workers) w.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Both Percentile and the maximum, taken from back(), rely on this order.
  std::sort(latencies.begin(), latencies.end());
  long errorCount = 0;
  for (const auto& [k, v] : errors) errorCount += v;
  std::printf("requests:    %zu over %d connections in %.2f s\n", latencies.size(), o.connections, wall);
  std::printf("throughput:  %.0f requests/s\n", double(latencies.size()) / wall);
  std::printf("latency:     p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", Percentile(latencies, 50),
              Percentile(latencies, 99), latencies.empty() ? 0.0 : latencies.back());
  std::printf("mix:        ");
  for (const auto& [k, v] : perRoute) std::printf(" %s %ld", k.c_str(), v);
  std::printf("\nerrors:      %ld\n", errorCount);
  // At most 20 distinct errors are listed, in key order rather than by count; the total above
  // covers them all.
  int shown = 0;
  for (const auto& [k, v] : errors)
    if (shown++ < 20) std::printf("  %ld x %s\n", v, k.c_str());
  if (outOfTime) std::printf("stopped at the time limit of %.0f s\n", o.seconds);
  // Stopping at the time limit with requests left also gives exit status 1, even when every answer
  // was 200.
  const bool complete = long(latencies.size()) == o.requests;
  return errorCount == 0 && complete ? 0 : 1;
}
