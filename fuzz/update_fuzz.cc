// Fuzzes the update installer with whole update packages over an in-memory
// data folder (the fuzz build serves data folders from memory,
// runtime/files.h). Every input installs into a fresh copy of a small old
// data set; afterwards the folder must hold the whole old set (the package
// refused) or the whole new set (installed): the old set with every file of
// the package as inflated, and the package's release number. An
// installation stopped part way, as by a killed process, must come to the
// same after the folder's recovery.
//
// Input: byte 0 = the step after which the installation is stopped (0: not
// stopped); the rest is the package "update.tmp" as it stands.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/update_install.h"
#include "qen/qen.h"
#include "runtime/files.h"
#include "runtime/update_format.h"

namespace {

namespace fmt = qen::update_format;

constexpr char kFolder[] = "/qen-update-fuzz/data";

using Files = std::map<std::string, std::string>;

const Files& OldSet() {
  static const Files files = {
      {"qenmar.orv", "old main data"},
      {"QENMARI.ORV", "old index"},
      {"grids1m.orv", "old grid"},
      {"changes.orv", "old changes"},
      {"qenrelease.orv", std::string("\x04\0\0\0", 4)},
  };
  return files;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

std::uint32_t Le32(const std::string& s, std::size_t at) {
  return static_cast<std::uint8_t>(s[at]) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3])) << 24;
}

// The files of a well-formed package in order (name as in the package,
// content) and its release; none for a package the installer must refuse
// for its form. Names are judged by the installer's own rules.
struct Parsed {
  std::int32_t release = 0;
  std::vector<std::pair<std::string, std::string>> files;
};

std::optional<Parsed> Parse(const std::string& p) {
  Parsed out;
  std::size_t at = 0;
  auto need = [&](std::size_t n) { return p.size() - at >= n; };
  if (!need(4 + fmt::kHeaderBytes)) return std::nullopt;
  out.release = static_cast<std::int32_t>(Le32(p, 0));
  at = fmt::kFirstEntryOffset;
  for (;;) {
    std::string texts[2];
    bool ended = false;
    for (std::string& t : texts) {
      if (!need(4)) return std::nullopt;
      const std::uint32_t n = Le32(p, at);
      at += 4;
      if (n == 0) {
        ended = true;
        break;
      }
      if (n > fmt::kMaxTextBytes || !need(n)) return std::nullopt;
      t = p.substr(at, n);
      at += n;
    }
    if (ended) return out;
    if (!need(fmt::kStampBytes)) return std::nullopt;
    at += fmt::kStampBytes;
    std::string content;
    for (;;) {
      if (!need(4)) return std::nullopt;
      const std::uint32_t packed = Le32(p, at);
      at += 4;
      if (packed == 0) break;
      if (!need(4)) return std::nullopt;
      const std::uint32_t size = Le32(p, at);
      at += 4;
      if (!need(packed) || size > std::uint64_t{packed} * fmt::kMaxInflateRatio) return std::nullopt;
      std::string raw(std::max<std::size_t>(size, 1), '\0');
      uLongf produced = size;
      if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &produced,
                     reinterpret_cast<const Bytef*>(p.data() + at), packed) != Z_OK ||
          produced != size)
        return std::nullopt;
      raw.resize(size);
      content += raw;
      at += packed;
    }
    out.files.emplace_back(texts[1], std::move(content));
  }
}

Files FolderNow() {
  Files now;
  for (const auto& [name, content] : qen::memoryFiles().filesIn(kFolder)) now[name] = content;
  return now;
}

// The new set after an installation that reported these files.
Files NewSet(const Parsed& parsed, const qen::UpdateReport& report) {
  Files expected = OldSet();
  Check(report.files.size() == parsed.files.size());
  for (std::size_t i = 0; i < parsed.files.size(); ++i) {
    const std::string& name = report.files[i].first;
    Check(fmt::equalsIgnoringCase(name, parsed.files[i].first));
    Check(report.files[i].second == parsed.files[i].second.size());
    expected[name] = parsed.files[i].second;
  }
  std::string release(4, '\0');
  for (int k = 0; k < 4; ++k)
    release[static_cast<std::size_t>(k)] = static_cast<char>(parsed.release >> (8 * k));
  expected[std::string(fmt::kReleaseFileName)] = release;
  return expected;
}

}  // namespace

// A fresh old set with the package beside it.
void Prepare(const std::string& package) {
  qen::MemoryFiles& memory = qen::memoryFiles();
  memory.clear();
  for (const auto& [name, content] : OldSet()) memory.put(std::string(kFolder) + "/" + name, content);
  memory.put(std::string(kFolder) + "/" + std::string(fmt::kPackageFileName), package);
}

// The data files of the folder: without the package an interruption may
// leave, and nothing of the installer's own.
Files DataFilesNow() {
  Files now = FolderNow();
  now.erase(std::string(fmt::kPackageFileName));
  for (const auto& [name, content] : now) Check(!fmt::equalsIgnoringCase(name.substr(0, 7), "qenupd."));
  return now;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int stopAt = data[0];
  const std::string package(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<Parsed> parsed = Parse(package);

  // The whole installation: the new set, or the old one untouched.
  Prepare(package);
  qen::UpdateReport report;
  const qen::Result rc = qen::applyDataUpdate(kFolder, &report);
  Check(rc == qen::Result::installed || rc == qen::Result::badPackage);  // nothing else fails in memory
  const Files after = DataFilesNow();
  if (rc == qen::Result::installed) {
    Check(parsed.has_value());
    Check(after == NewSet(*parsed, report));
  } else {
    Check(after == OldSet());
  }

  // Stopped after a step, then recovered: one of the two sets.
  if (stopAt != 0) {
    Prepare(package);
    qen::setUpdateStepHook([stopAt](int step) { return step == stopAt; });
    const qen::Result stopped = qen::applyDataUpdate(kFolder);
    qen::setUpdateStepHook({});
    Check(stopped == rc || stopped == qen::Result::interrupted);
    Check(qen::recoverDataFolder(kFolder, nullptr));
    const Files now = DataFilesNow();
    Check(now == OldSet() || now == after);
  }
  CloseDown();
  qen::memoryFiles().clear();
  return 0;
}
