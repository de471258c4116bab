// Sessions: the native side of Java Engine objects, each with its own state,
// data folder and engine instance.
#include "binding/session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "binding/accessors.h"
#include "binding/lookup.h"
#include "binding_util.h"
#include "databuild/update_package.h"
#include "engine/default_engine.h"
#include "engine/update_install.h"
#include "runtime/engine_state.h"
#include "text/result_code.h"

namespace qen {
namespace {

namespace fs = std::filesystem;

// A postcode lookup on the session and the walk to its end: every record key
// with its pick-list line, the postcode given when it was replaced, and the
// last code.
std::string Lookup(EngineSession& session, std::string_view text) {
  // The caller holds the session's mutex. prepared() is called again before each engine call,
  // while results are read through this one reference, so it has to return the same state each
  // time.
  BindingState& state = session.prepared();
  clear(state);
  setSearchLookup(state, text);
  std::int32_t rc = addressGetFirst(session.prepared(), kLookupPostcode);
  // The text starts with the first code, so a lookup that fails with -4 gives "-4", a line break
  // and "end -4".
  std::string out = std::to_string(rc);
  for (int guard = 0; rc == 0 && guard < 10000; ++guard) {
    out += "\n" + std::string(getRecordKey(state).view()) + "|" + std::string(getAddressList(state).view()) +
           "|" + std::string(getPostcodeFrom(state).view());
    rc = addressGetNext(session.prepared());
  }
  return out + "\nend " + std::to_string(rc);
}

std::string FirstPostcode(EngineSession& session, std::string_view text) {
  const std::string walk = Lookup(session, text);
  // A leading "0" line means that the lookup succeeded; otherwise the first line, the error code,
  // is the answer. On success the postcode is read after the walk, from the last result, which in
  // a postcode lookup has the same postcode as the first.
  if (walk.rfind("0\n", 0) != 0) return walk.substr(0, walk.find('\n'));
  return std::string(getPostcode(session.state()).view());
}

std::vector<std::string> SamplePostcodes() {
  std::ifstream in(fs::path(QEN_SOURCE_DIR) / "sample" / "postcodes.csv");
  std::vector<std::string> out;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) out.push_back(line.substr(0, line.find(',')));
  return out;
}

// copy_file throws when the target exists, so the destination must be a folder without files of
// these names.
void CopyFiles(const std::string& from, const std::string& to) {
  for (const auto& e : fs::directory_iterator(from))
    fs::copy_file(e.path(), fs::path(to) / e.path().filename());
}

TEST(EngineSession, StartsOnTheDefaultFolderAndTakesAFolderAsTheEngineDoes) {
  EngineSession session;
  // The lock is declared after the session, so it is released before the session and its mutex are
  // destroyed.
  std::lock_guard<std::mutex> lock(session.mutex());
  EXPECT_EQ(session.dataFolder(), "/mnt/sdcard/qendata/");
  ASSERT_TRUE(session.setDataPath("/data/a"));
  EXPECT_EQ(session.dataFolder(), "/data/a/");
  ASSERT_TRUE(session.setDataPath("/data/b/"));
  EXPECT_EQ(session.dataFolder(), "/data/b/");
  // 253 characters, which the added slash makes 254: the longest path accepted. One character more
  // is refused below.
  const std::string fits = "/" + std::string(252, 'p');
  ASSERT_TRUE(session.setDataPath(fits));
  EXPECT_EQ(session.dataFolder(), fits + "/");
  // An empty path, one that is too long, and one with a zero byte inside; the length 9 keeps that
  // byte and the "d" after it in the string. After each refusal the folder accepted last must
  // still stand.
  for (const std::string& refused :
       {std::string(), "/" + std::string(253, 'p'), std::string("/data/c\0d", 9)}) {
    EXPECT_FALSE(session.setDataPath(refused)) << refused.size();
    EXPECT_EQ(session.dataFolder(), fits + "/");
  }
}

TEST(EngineSession, LooksUpInItsOwnFolderWhateverTheDefaultInstanceUses) {
  // The default instance gets the folder without a changes file, so the same question has a
  // different answer there and a mix-up would show.
  testing::UseData(testing::NoChangesData());
  EngineSession session;
  std::lock_guard<std::mutex> lock(session.mutex());
  ASSERT_TRUE(session.setDataPath(testing::OtherChangesData()));
  EXPECT_EQ(FirstPostcode(session, "AB10 2ZZ"), "B1 7XN");
  EXPECT_EQ(std::string(getPostcodeFrom(session.state()).view()), "AB10 2ZZ");

  // The default instance, on the folder without a changes file.
  auto state = testing::NewState();
  setSearchLookup(*state, "AB10 2ZZ");
  EXPECT_EQ(addressGetFirst(*state, kLookupPostcode), QEN_ERR_NO_MATCH);
  testing::UseData(testing::SampleData());
}

TEST(EngineSession, OpensANewFolderAtTheNextLookup) {
  EngineSession session;
  std::lock_guard<std::mutex> lock(session.mutex());
  ASSERT_TRUE(session.setDataPath(testing::SampleData()));
  EXPECT_EQ(FirstPostcode(session, "AB10 2ZZ"), "AB10 2DA");
  ASSERT_TRUE(session.setDataPath(testing::OtherChangesData()));
  // setDataPath just notes the folder. engine.folder is the one that is open, and it changes when
  // the next lookup calls prepared().
  EXPECT_EQ(session.state().engine.folder, testing::SampleData()) << "not before the lookup";
  EXPECT_EQ(FirstPostcode(session, "AB10 2ZZ"), "B1 7XN");
  EXPECT_EQ(session.state().engine.folder, testing::OtherChangesData());
  ASSERT_TRUE(session.setDataPath(testing::SampleData()));
  EXPECT_EQ(FirstPostcode(session, "AB10 2ZZ"), "AB10 2DA");
}

TEST(EngineSession, AFolderThatCannotBeOpenedAnswersMinus4UntilItCan) {
  const std::string folder = testing::ScratchFolder("session_later");
  EngineSession session;
  std::lock_guard<std::mutex> lock(session.mutex());
  ASSERT_TRUE(session.setDataPath(folder));
  EXPECT_EQ(Lookup(session, "B1 7XN"), "-4\nend -4");
  // A failed attempt leaves no instance behind, and the next lookup tries again. That is how the
  // files copied below are found without another setDataPath.
  EXPECT_EQ(session.state().engine.instance, nullptr);
  CopyFiles(testing::SampleData(), folder);
  EXPECT_EQ(FirstPostcode(session, "B1 7XN"), "B1 7XN");
}

TEST(EngineSession, CloseReleasesTheInstanceAndTheState) {
  const int before = EngineSession::liveSessions();
  {
    EngineSession session;
    EXPECT_EQ(EngineSession::liveSessions(), before + 1);
    std::lock_guard<std::mutex> lock(session.mutex());
    ASSERT_TRUE(session.setDataPath(testing::SampleData()));
    EXPECT_EQ(FirstPostcode(session, "B1 7XN"), "B1 7XN");
    EXPECT_FALSE(session.isClosed());
    session.close();
    EXPECT_TRUE(session.isClosed());
    EXPECT_EQ(EngineSession::liveSessions(), before);
    // A second close must not lower the count again.
    session.close();
    EXPECT_EQ(EngineSession::liveSessions(), before);
  }
  EXPECT_EQ(EngineSession::liveSessions(), before);
  {
    EngineSession forgotten;  // never closed: its end releases it
    EXPECT_EQ(EngineSession::liveSessions(), before + 1);
  }
  EXPECT_EQ(EngineSession::liveSessions(), before);
}

TEST(EngineSession, TheDefaultSessionWorksOnTheProcessState) {
  EngineSession& session = EngineSession::processDefault();
  std::lock_guard<std::mutex> lock(session.mutex());
  EXPECT_TRUE(session.isDefault());
  // The default session shares gBinding instead of owning a state, so the folder set on it below
  // becomes the folder of the whole process.
  EXPECT_EQ(&session.state(), &gBinding);
  EXPECT_EQ(&session.prepared(), &gBinding);
  EXPECT_FALSE(gBinding.engine.ownInstance);
  // Copied before the folder changes, so that the last line can put it back.
  const std::string saved(defaultDataFolder());
  ASSERT_TRUE(session.setDataPath("/data/default"));
  EXPECT_EQ(defaultDataFolder(), "/data/default/");
  EXPECT_EQ(session.dataFolder(), "/data/default/");
  session.close();
  // Closing has no effect on the default session, which still takes a folder afterwards.
  EXPECT_FALSE(session.isClosed());
  ASSERT_TRUE(session.setDataPath(saved));
}

TEST(EngineSession, SessionsInParallelThreadsAnswerAsOneThreadDoes) {
  const std::vector<std::string> postcodes = SamplePostcodes();
  ASSERT_GT(postcodes.size(), 100u);
  using Answers = std::map<std::string, std::string>;
  // Each run has its own session and holds its mutex throughout, so the threads meet just in what
  // sessions share within the process. start rotates the order of the questions, so that threads
  // ask different ones at the same time.
  auto run = [&](const std::string& folder, std::size_t start) {
    Answers out;
    EngineSession session;
    std::lock_guard<std::mutex> lock(session.mutex());
    session.setDataPath(folder);
    for (std::size_t i = 0; i < postcodes.size(); ++i) {
      const std::string& p = postcodes[(i + start) % postcodes.size()];
      out[p] = Lookup(session, p);
    }
    // These terminated postcodes are answered through the changes file, where the two folders can
    // differ.
    for (const char* p : {"AB10 2ZZ", "B1 7ZY", "CF10 7ZZ"}) out[p] = Lookup(session, p);
    return out;
  };
  const Answers sample = run(testing::SampleData(), 0);
  const Answers other = run(testing::OtherChangesData(), 0);
  // If both folders gave the same answer, a thread reading the wrong one would go unnoticed.
  ASSERT_NE(sample.at("AB10 2ZZ"), other.at("AB10 2ZZ"));

  constexpr int kThreads = 6;
  // Sized before the threads start; each thread then writes to its own element, so no lock is
  // needed.
  std::vector<Answers> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Threads 2 and 5 use the other data and the remaining four the sample. Their starting
      // points are 41 postcodes apart, from 0 to 205, wrapped round by run.
      got[t] = run(t % 3 == 2 ? testing::OtherChangesData() : testing::SampleData(),
                   static_cast<std::size_t>(t) * 41);
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    const Answers& expected = t % 3 == 2 ? other : sample;
    ASSERT_EQ(got[t].size(), expected.size()) << "thread " << t;
    for (const auto& [question, answer] : expected) {
      ASSERT_EQ(got[t][question], answer) << "thread " << t << ", " << question;
    }
  }
}

TEST(EngineSession, InstallsIntoAFolderWithoutDataAndThenUsesIt) {
  const std::string folder = testing::ScratchFolder("session_first_install");
  build::PackageOptions options;
  options.release = 3;
  // applyDataUpdate takes no path: the package has to lie in the session's folder under this name.
  build::WriteUpdatePackage(testing::SampleData(), folder + "/update.tmp", options);
  EngineSession session;
  std::lock_guard<std::mutex> lock(session.mutex());
  ASSERT_TRUE(session.setDataPath(folder));
  EXPECT_EQ(Lookup(session, "B1 7XN"), "-4\nend -4");
  // Asking for release 3 gives 1 while the folder holds no data and 0 once the package of that
  // release is installed. Both calls have to work without an open instance.
  EXPECT_EQ(session.needDataUpdate(3, 0), 1);
  EXPECT_EQ(session.applyDataUpdate(), publicCode(Result::installed));
  EXPECT_EQ(session.needDataUpdate(3, 0), 0);
  EXPECT_EQ(FirstPostcode(session, "B1 7XN"), "B1 7XN");
}

TEST(EngineSession, AnUpdateThroughAnOpenSessionIsUsedAtOnce) {
  // The package carries the data whose changes file maps AB10 2ZZ to B1 7XN.
  const std::string folder = testing::ScratchFolder("session_update");
  CopyFiles(testing::SampleData(), folder);
  build::PackageOptions options;
  options.release = 4;
  build::WriteUpdatePackage(testing::OtherChangesData(), folder + "/update.tmp", options);
  EngineSession session;
  std::lock_guard<std::mutex> lock(session.mutex());
  ASSERT_TRUE(session.setDataPath(folder));
  EXPECT_EQ(FirstPostcode(session, "AB10 2ZZ"), "AB10 2DA");
  // The update must meet an instance already open on the old files; otherwise this would be no
  // more than a first install.
  ASSERT_NE(session.state().engine.instance, nullptr);
  EXPECT_EQ(session.applyDataUpdate(), publicCode(Result::installed));
  // No setDataPath comes in between, so the session has to leave its old instance by itself.
  EXPECT_EQ(FirstPostcode(session, "AB10 2ZZ"), "B1 7XN");
  EXPECT_EQ(session.needDataUpdate(4, 0), 0);
}

TEST(EngineSession, AnUpdateByAnotherSessionLeavesThisOneOnTheSetItOpened) {
  // The replacement of a terminated postcode comes from the same set of files
  // as the data: the changes file of the set the session opened.
  const std::string folder = testing::ScratchFolder("session_update_other");
  CopyFiles(testing::SampleData(), folder);
  build::PackageOptions options;
  options.release = 5;
  build::WriteUpdatePackage(testing::OtherChangesData(), folder + "/update.tmp", options);
  EngineSession reader;
  EngineSession installer;
  // Takes both mutexes together without risk of deadlock, since the two sessions are used in turn
  // below.
  std::scoped_lock lock(reader.mutex(), installer.mutex());
  ASSERT_TRUE(reader.setDataPath(folder));
  ASSERT_TRUE(installer.setDataPath(folder));
  // Both sessions open the old files before the update. A reader that first opened the folder
  // afterwards would find the new set.
  EXPECT_EQ(FirstPostcode(reader, "AB10 2ZZ"), "AB10 2DA");
  EXPECT_EQ(FirstPostcode(installer, "AB10 2ZZ"), "AB10 2DA");
  EXPECT_EQ(installer.applyDataUpdate(), publicCode(Result::installed));
  EXPECT_EQ(FirstPostcode(installer, "AB10 2ZZ"), "B1 7XN");
  // The folder now holds the new files, yet the reader still gives the old replacement, because it
  // keeps to the set it has open.
  EXPECT_EQ(FirstPostcode(reader, "AB10 2ZZ"), "AB10 2DA");
  EXPECT_EQ(std::string(getPostcodeFrom(reader.state()).view()), "AB10 2ZZ");
}

}  // namespace
}  // namespace qen
