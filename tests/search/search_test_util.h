// Helpers of the search tests: opening a data folder as an opened data set,
// and search terms prepared the way the search set-up prepares them.
#ifndef QEN_TESTS_SEARCH_SEARCH_TEST_UTIL_H_
#define QEN_TESTS_SEARCH_SEARCH_TEST_UTIL_H_

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <filesystem>

#include "databuild/addon_writer.h"
#include "databuild/block_packer.h"
#include "databuild/index_writer.h"
#include "databuild/le_bytes.h"
#include "databuild/search_index_writer.h"
#include "engine/dataset_modules.h"
#include "engine/engine_dataset.h"
#include "runtime/dataset.h"
#include "runtime/engine_state.h"
#include "search/cleanup.h"
#include "search/metaphone.h"
#include "search/search_index.h"
#include "temp_folder.h"
#include "text/strutil.h"

namespace qen::searchtest {

// A data folder opened as a data set of its own (not on the global list).
struct OpenedFolder {
  std::unique_ptr<dataset> ds;
  threadMemory tm;
  std::unique_ptr<EngineDataset> dst;

  // The search's sector mask, sized like the index mask.
  std::vector<std::uint8_t> sectorMask;
};

inline std::unique_ptr<OpenedFolder> OpenFolder(const std::string& folder) {
  auto o = std::make_unique<OpenedFolder>();
  o->ds = initializeDataset(folder, "test", false);
  if (!o->ds) return nullptr;
  o->dst = openEngineDataset(*o->ds, o->tm);
  if (!o->dst) return nullptr;
  o->sectorMask.assign(o->dst->indexMaskSize, 0xFF);
  return o;
}

// The clean-up of a term's field kind.
enum class Clean { kAll, kStreet, kOrg, kBuilding, kBuilding2 };

inline std::string Cleaned(std::string s, Clean c) {
  switch (c) {
    case Clean::kAll:
      CleanupAll(s);
      Trim(s);
      return s;
    case Clean::kStreet: return CleanStreet(s);
    case Clean::kOrg: return CleanOrg(s);
    case Clean::kBuilding: return CleanBuilding(s);
    case Clean::kBuilding2: return CleanBuilding(s, true);
  }
  return s;
}

// A term as the search set-up makes it from a criterion: "$" (phonetic
// only) and "*...*" (substring) markers, the clean-up, the key set, and the
// text without punctuation and spaces.
inline searchContext Term(std::string criterion, std::uint32_t types, Clean c) {
  searchContext sc;
  sc.typesWanted = types;
  if (!criterion.empty() && criterion[0] == '$') {
    sc.metaphoneOnly = 1;
    criterion.erase(0, 1);
  } else if (criterion.size() > 1 && criterion.front() == '*' && criterion.back() == '*') {
    sc.instring = 2;
    criterion = criterion.substr(1, criterion.size() - 2);
    RemoveSpaces(criterion);
  }
  std::string text = Cleaned(criterion, c);
  if (sc.instring == 0) {
    Metaphone(text.c_str(), sc.metaphone.data(), kSearchKeyLength, true);
    RemovePunctuation(text);
    RemoveSpaces(text);
  }
  CopyText(sc.text.data(), sc.text.size(), text);
  return sc;
}

// The sectors set in a mask, below `sectors`.
inline std::vector<int> SectorsOf(MaskRef mask, std::size_t sectors) {
  std::vector<int> out;
  for (std::size_t s = 0; s < sectors; ++s) {
    if (mask.test(s)) out.push_back(static_cast<int>(s));
  }
  return out;
}

using TempFolder = test::TempFolder;

// Writes a data folder of `sectors` sectors (sector codes AB01 0, AB01 1,
// ...; a main file of empty sectors) whose index file carries `regions` and
// whose add-on file carries `tables`.
inline void WriteSearchFolder(const std::filesystem::path& dir, int sectors,
                              const build::SearchIndexRegions& regions,
                              const std::vector<build::TripleTableInput>& tables) {
  build::IndexFileInput in;
  for (int s = 0; s < sectors; ++s) {
    in.sectors.push_back({"AB" + std::to_string(10 + s / 10) + " " + std::to_string(s % 10),
                          static_cast<std::uint32_t>(10 * s), 0, 0, 0});
  }
  in.sectorDataEnd = static_cast<std::uint32_t>(10 * sectors);
  in.sectorCentres = false;
  in.search = regions;
  build::WriteIndexFile((dir / "qenmari.orv").string(), in);
  build::WriteAddonFile((dir / "qenmaro.orv").string(), tables);
  build::Bytes main(static_cast<std::size_t>(10 * sectors), 0);
  main.insert(main.end(), build::kDefaultAlphabet.begin(), build::kDefaultAlphabet.end());
  build::WriteFileBytes((dir / "qenmar.orv").string(), main);
}

}  // namespace qen::searchtest

#endif  // QEN_TESTS_SEARCH_SEARCH_TEST_UTIL_H_
