// Fuzzes the text handling of the command line and the server that needs no
// data folder: lookup text as typed (its classification, postcodes, outward
// codes and sectors), CSV records of bulk files and their quoting, and the
// text written into JSON.
// Any answer is allowed; reading or writing outside a buffer is not.
//
// Input: byte 0 chooses the part (0 lookup text, 1 CSV, 2 JSON text); the
// rest is its input.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/bulk.h"
#include "app/json_output.h"
#include "app/query.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      const qen::app::Query q = qen::app::ClassifyLookup(text);
      (void)qen::app::FullPostcode(text);
      (void)qen::app::OutwardCode(text);
      (void)qen::app::Sector(text);
      (void)qen::app::Words(text);
      (void)qen::app::QueryJson(q).dump();
      break;
    }
    case 1: {
      std::istringstream in{std::string(text)};
      qen::app::CsvReader reader(in);
      std::vector<std::string> fields;
      std::string written;
      for (int rows = 0; rows < 10000 && reader.Next(fields); ++rows)
        for (const std::string& f : fields) written += qen::app::CsvField(f);
      break;
    }
    default: {
      const qen::app::Json j = qen::app::Utf8(text);
      (void)j.dump();
      break;
    }
  }
  return 0;
}
