// Opening and closing a data set with the set-up of the layers above
// (DatasetModules), with nothing above the runtime linked in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "result_print.h"
#include "runtime/dataset.h"
#include "runtime/engine_state.h"
#include "runtime/runtime_util.h"

namespace qen {
namespace {

using testing::TempDir;
using Calls = std::vector<std::string>;

// A record of a layer above: the runtime's record with state of its own.
struct LayerRecord : OpenedRecord {
  bool created = false;
};

// Records every step it is asked for; each step that can fail fails on
// request.
class RecordingSetUp final : public DatasetModules {
 public:
  bool prepareFolder(std::string_view, const threadMemory&) const override {
    calls.push_back("prepare");
    return prepares;
  }
  std::unique_ptr<OpenedRecord> newRecord() const noexcept override {
    calls.push_back("new");
    return makes ? std::make_unique<LayerRecord>() : nullptr;
  }
  bool create(OpenedRecord& record) const override {
    calls.push_back("create");
    static_cast<LayerRecord&>(record).created = true;
    return creates;
  }
  void openFiles(OpenedRecord&) const override { calls.push_back("openFiles"); }
  void closeFiles(OpenedRecord&) const noexcept override { calls.push_back("closeFiles"); }
  void release(OpenedRecord&) const noexcept override { calls.push_back("release"); }

  mutable Calls calls;
  bool prepares = true, makes = true, creates = true;
};

class DatasetSetUp : public ::testing::Test {
 protected:
  void SetUp() override { testing::writeMinimalDataFolder(dir.path(), 2); }

  TempDir dir;
  globalMemory gm;
  threadMemory tm{gm};
  RecordingSetUp setUp;
};

TEST_F(DatasetSetUp, OpeningRunsTheStepsInOrderAndClosingUndoesThem) {
  ASSERT_TRUE(loadDatasetLocal(dir.folder(), {}, tm, setUp));
  EXPECT_EQ(setUp.calls, (Calls{"prepare", "new", "create", "openFiles"}));
  ASSERT_NE(tm.currentDataset, nullptr);
  const auto* record = dynamic_cast<const LayerRecord*>(tm.currentDataset);
  ASSERT_NE(record, nullptr);  // the set-up's own record type
  EXPECT_TRUE(record->created);
  EXPECT_TRUE(record->init);
  EXPECT_EQ(record->modules, &setUp);

  // Made current again: the folder is looked at, nothing is set up again.
  setUp.calls.clear();
  ASSERT_TRUE(loadDatasetLocal(dir.folder(), {}, tm, setUp));
  EXPECT_EQ(setUp.calls, (Calls{"prepare"}));
  EXPECT_EQ(tm.currentDataset, record);

  setUp.calls.clear();
  closeDatasets(tm);
  EXPECT_EQ(setUp.calls, (Calls{"release", "closeFiles"}));
  EXPECT_EQ(tm.currentDataset, nullptr);
  EXPECT_TRUE(gm.dsList.empty());
}

TEST_F(DatasetSetUp, AFailedStepFailsTheOpeningAndUndoesWhatWasDone) {
  struct Case {
    const char* name;
    bool RecordingSetUp::*fails;
    Calls calls;
    std::string_view reason;
  };
  const Case cases[] = {
      {"folder refused", &RecordingSetUp::prepares, {"prepare"}, "an update of the folder is not complete"},
      {"no record", &RecordingSetUp::makes, {"prepare", "new"}, "no memory for the data set"},
      {"no module state",
       &RecordingSetUp::creates,
       {"prepare", "new", "create", "release", "closeFiles"},
       "the modules cannot be set up"},
  };
  for (const Case& c : cases) {
    RecordingSetUp failing;
    failing.*c.fails = false;
    const Status opened = loadDatasetLocal(dir.folder(), {}, tm, failing);
    EXPECT_EQ(opened.result(), Result::openFailed) << c.name;
    EXPECT_EQ(opened.reason(), c.reason) << c.name;
    EXPECT_EQ(failing.calls, c.calls) << c.name;
    EXPECT_EQ(tm.currentDataset, nullptr) << c.name;
    EXPECT_TRUE(tm.datasetList.empty()) << c.name;
    EXPECT_TRUE(gm.dsList.empty()) << c.name;  // the folder is listed again next time
  }
}

}  // namespace
}  // namespace qen
