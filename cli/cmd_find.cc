// qen find: the addresses found for a free-text line (postcodes, prefixed
// fields such as T=LEEDS, a UDPRN, a dialling code and words, separated by
// commas).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/match_output.h"
#include "cli/record_print.h"
#include "qen/qen.h"

namespace qen::cli {
namespace {

// The engine reads up to 255 characters of the line and rewrites its first
// 16; the buffer is larger than both.
constexpr std::size_t kLineBuffer = 1024;
constexpr std::size_t kLineChars = 255;
constexpr std::size_t kReportChars = 16;

int RunFind(const Args& args) {
  Args rest = args;
  const bool json = TakeFlag(rest, "--json");
  const bool welsh = TakeFlag(rest, "--welsh");
  const bool noAlias = TakeFlag(rest, "--no-alias");
  const std::string data = TakeDataFolder(rest);
  std::size_t limit = 0;
  const bool limitOk = TakeLimit(rest, limit);
  if (!limitOk || rest.empty()) {
    std::fprintf(stderr, "usage: qen find [--data DIR] [--json] [--welsh] [--no-alias] [--limit N] LINE...\n");
    return 2;
  }
  // Words given as separate arguments make one line.
  std::string line;
  for (const std::string& a : rest) line += (line.empty() ? "" : " ") + a;
  if (line.size() > kLineChars || line.find('\0') != std::string::npos) {
    std::fprintf(stderr, "qen find: the line takes at most %zu characters\n", kLineChars);
    return 2;
  }

  std::vector<char> buffer(kLineBuffer, '\0');
  std::memcpy(buffer.data(), line.data(), line.size());
  SetDataPath(data.c_str());
  const int32_t flags = welsh ? QEN_FLAG_WELSH : 0;
  const int32_t type = 0x4 | (noAlias ? 0x8 : 0);
  const int32_t sectors = InitiateSearch(reinterpret_cast<PcSearchRec*>(buffer.data()), type | flags);
  if (sectors < 0 && sectors != QEN_ERR_NO_MATCH) return ReportError(sectors, json, line);

  // A replaced postcode comes back as the old and the new postcode.
  const std::string oldPostcode = FieldText(buffer.data(), 8);
  const std::string newPostcode = FieldText(buffer.data() + 8, 8);
  const bool replaced = sectors >= 0 && !oldPostcode.empty() && !newPostcode.empty() &&
                        std::string(buffer.data(), kReportChars).find('\0') == std::string::npos;

  MatchWalk walk;
  if (sectors > 0) walk = WalkMatches(flags, limit);
  if (walk.error != 0) return ReportError(walk.error, json, line);
  if (json) {
    std::string replacedJson = "null";
    if (replaced)
      replacedJson = "{\"old\":" + JsonString(oldPostcode) + ",\"new\":" + JsonString(newPostcode) + "}";
    std::printf("{\"line\":%s,\"initiate\":%d,\"replaced\":%s,\"matched\":%zu,\"limited\":%s,\"results\":%s}\n",
                JsonString(line).c_str(), sectors, replacedJson.c_str(), walk.addresses,
                walk.cut ? "true" : "false", WalkJson(walk).c_str());
  } else {
    if (replaced)
      std::printf("%s has been replaced by %s\n", oldPostcode.c_str(), newPostcode.c_str());
    PrintWalkReadable(walk);
  }
  return walk.addresses > 0 ? 0 : 1;
}

}  // namespace

QEN_CLI_COMMAND("find", "[--data DIR] [--json] [--welsh] [--no-alias] [--limit N] LINE...",
                "print the addresses found for a free-text line, e.g. \"T=LEEDS, S=HIGH STREET\" "
                "(exit 1 when none matched)",
                RunFind);

}  // namespace qen::cli
