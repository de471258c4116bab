// Fuzzes the lookups of the command line and the server on an engine
// instance: any text looked up as people type it (postcodes, outward codes,
// sectors, filters, written addresses split into pieces, partly typed words),
// as a bulk row, and as the centre and radius of a search. The data folder is
// $QEN_FUZZ_DATA, else a folder built once from the synthetic sample.
// Any answer is allowed; reading or writing outside a buffer is not, and
// every lookup must end.
//
// Input: byte 0 = flags (bit 0 the Welsh data, bit 1 a bulk row, bit 2 a
// radius search whose centre and radius come from bytes 1 to 6); the rest is
// the text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/bulk.h"
#include "app/data_folder.h"
#include "app/json_output.h"
#include "app/lookup.h"
#include "databuild/data_build.h"
#include "databuild/synthetic.h"

namespace {

namespace fs = std::filesystem;

qen_engine* Engine() {
  static qen::app::EngineHandle engine = [] {
    std::string folder;
    if (const char* given = std::getenv("QEN_FUZZ_DATA"); given != nullptr && *given != '\0') {
      folder = given;
    } else {
      const fs::path base = fs::temp_directory_path() / ("qen_app_lookup_fuzz_" + std::to_string(::getpid()));
      fs::remove_all(base);
      qen::build::WriteSyntheticSource((base / "source").string(), {});
      qen::build::BuildDataFolder({(base / "source").string(), (base / "data").string(), {}});
      folder = (base / "data").string();
    }
    qen::app::Failure failure;
    qen::app::EngineHandle opened = qen::app::OpenEngine(folder, failure);
    if (!opened) std::abort();
    return opened;
  }();
  return engine.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 400) return 0;
  qen_engine* engine = Engine();
  qen::app::RunOptions options;
  options.limit = 50;
  options.welsh = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 4) {
    if (size < 7) return 0;
    qen::app::SearchRequest request;
    qen::app::Centre centre;
    centre.gridE = (data[1] << 12) | (data[2] << 4);
    centre.gridN = (data[3] << 12) | (data[4] << 4);
    centre.radiusMetres = 1 + ((data[5] << 8) | data[6]);
    request.centre = centre;
    request.mode = data[0] >> 6;
    if (size > 7) request.criteria.emplace_back("street", std::string(text.substr(6, 60)));
    (void)qen::app::OutcomeJson(qen::app::Search(engine, request, options), "search").dump();
  } else if (data[0] & 2) {
    (void)qen::app::RowJson(1, text, qen::app::LookupRow(engine, text, options)).dump();
  } else {
    (void)qen::app::OutcomeJson(qen::app::Lookup(engine, text, options), "lookup").dump();
  }
  return 0;
}
