// The JNI methods on Engine objects, called natively with a stand-in for the
// virtual machine: each object's handle names its own session; a closed
// object raises IllegalStateException and changes nothing.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "binding/binding_state.h"
#include "binding/session.h"
#include "binding_util.h"

extern "C" {
// The names follow JNI's scheme for native methods of orv.qen.Engine, so the tests link straight
// to them. Functions taking a jclass belong to static Java methods; those taking a jobject belong
// to one object.
jint Java_orv_qen_Engine_jumpToRecord(JNIEnv*, jobject, jstring);
jstring Java_orv_qen_Engine_getRecordKey(JNIEnv*, jobject);
jstring Java_orv_qen_Engine_getAddressList(JNIEnv*, jobject);
jlong Java_orv_qen_Engine_create(JNIEnv*, jclass);
void Java_orv_qen_Engine_destroy(JNIEnv*, jclass, jlong);
void Java_orv_qen_Engine_release(JNIEnv*, jobject);
jint Java_orv_qen_Engine_liveSessions(JNIEnv*, jclass);
void Java_orv_qen_Engine_SetDataPath(JNIEnv*, jobject, jstring);
void Java_orv_qen_Engine_setSearchLookup(JNIEnv*, jobject, jstring);
void Java_orv_qen_Engine_setSearchOrganisation(JNIEnv*, jobject, jstring);
jstring Java_orv_qen_Engine_getPostcode(JNIEnv*, jobject);
jstring Java_orv_qen_Engine_getPostcodeFrom(JNIEnv*, jobject);
jstring Java_orv_qen_Engine_errorText(JNIEnv*, jobject, jint);
void Java_orv_qen_Engine_clear(JNIEnv*, jobject);
jint Java_orv_qen_Engine_addressGetFirst(JNIEnv*, jobject, jint);
jint Java_orv_qen_Engine_addressGetNext(JNIEnv*, jobject);
jint Java_orv_qen_Engine_NeedDataUpdate(JNIEnv*, jobject, jint, jint);
}

namespace qen {
namespace {

// The stand-in virtual machine: strings are std::strings of modified UTF-8,
// an object is a record holding its long field "handle", and a raised
// exception is noted by its class name.
struct FakeObject {
  // Zero until Create stores the value from the native create.
  jlong handle = 0;
};

// The table starts zeroed and the constructor fills in nine entries; native code that used another
// JNI function would call a null pointer.
struct FakeVm {
  JNINativeInterface_ table{};
  JNIEnv env{};
  std::mutex stringsMutex;  // strings are made on several threads
  // A jstring is the address of one of these strings. The unique_ptr keeps that address valid when
  // the vector grows, and nothing is removed while the machine lives.
  std::vector<std::unique_ptr<std::string>> strings;
  // raised keeps the whole history, while pending answers ExceptionCheck. The fake functions clear
  // neither, so a test must empty both between calls.
  std::vector<std::string> raised;
  std::string pending;

  FakeVm();
  jstring Make(std::string utf) {
    // The lock covers push_back and back() together; otherwise another thread's string could be
    // the last one by the time its address is taken.
    std::lock_guard<std::mutex> lock(stringsMutex);
    strings.push_back(std::make_unique<std::string>(std::move(utf)));
    return reinterpret_cast<jstring>(strings.back().get());
  }
  static std::string Text(jstring s) { return s ? *reinterpret_cast<std::string*>(s) : "(null)"; }
};
// JNI functions carry no context of their own, so the fakes reach the machine through this
// pointer. SetUp sets it, and TearDown clears it after the last native call.
FakeVm* gVm = nullptr;
int gClassTag = 0;  // the address stands for the Engine class
int gFieldTag = 0;  // and this one for its field "handle"

// Hands out the string's own buffer, so FakeRelease has nothing to free.
const char* JNICALL FakeGet(JNIEnv*, jstring s, jboolean*) {
  return reinterpret_cast<std::string*>(s)->c_str();
}
void JNICALL FakeRelease(JNIEnv*, jstring, const char*) {}
jstring JNICALL FakeNew(JNIEnv*, const char* utf) { return gVm->Make(utf); }
// "J" is JNI's signature for a long. Another class, name or signature gets a null ID, and no
// exception is noted.
jfieldID JNICALL FakeFieldId(JNIEnv*, jclass c, const char* name, const char* sig) {
  const bool known = c == reinterpret_cast<jclass>(&gClassTag) && std::strcmp(name, "handle") == 0 &&
                     std::strcmp(sig, "J") == 0;
  return known ? reinterpret_cast<jfieldID>(&gFieldTag) : nullptr;
}
jlong JNICALL FakeLongField(JNIEnv*, jobject o, jfieldID f) {
  EXPECT_EQ(f, reinterpret_cast<jfieldID>(&gFieldTag));
  return reinterpret_cast<FakeObject*>(o)->handle;
}
// A class found by name is a string holding that name, which FakeThrowNew casts back to learn what
// was raised.
jclass JNICALL FakeFindClass(JNIEnv*, const char* name) { return reinterpret_cast<jclass>(gVm->Make(name)); }
// As in a real machine, the native code runs on after this returns, with the exception pending.
jint JNICALL FakeThrowNew(JNIEnv*, jclass c, const char*) {
  gVm->pending = *reinterpret_cast<std::string*>(c);
  gVm->raised.push_back(gVm->pending);
  return 0;
}
jboolean JNICALL FakeExceptionCheck(JNIEnv*) { return gVm->pending.empty() ? JNI_FALSE : JNI_TRUE; }
void JNICALL FakeDeleteLocalRef(JNIEnv*, jobject) {}

FakeVm::FakeVm() {
  table.GetStringUTFChars = FakeGet;
  table.ReleaseStringUTFChars = FakeRelease;
  table.NewStringUTF = FakeNew;
  table.GetFieldID = FakeFieldId;
  table.GetLongField = FakeLongField;
  table.FindClass = FakeFindClass;
  table.ThrowNew = FakeThrowNew;
  table.ExceptionCheck = FakeExceptionCheck;
  table.DeleteLocalRef = FakeDeleteLocalRef;
  // The member functions of JNIEnv go through this pointer. It points into the same object, which
  // the mutex member keeps from being copied or moved.
  env.functions = &table;
}

class JniSession : public ::testing::Test {
 protected:
  void SetUp() override { gVm = &vm_; }
  void TearDown() override {
    // Both handles are destroyed: a zero one when the test did not create the object, and the old
    // one when the object was released.
    for (FakeObject* o : {&a_, &b_}) Java_orv_qen_Engine_destroy(env(), engineClass(), o->handle);
    gVm = nullptr;
  }
  JNIEnv* env() { return &vm_.env; }
  static jclass engineClass() { return reinterpret_cast<jclass>(&gClassTag); }
  static jobject Object(FakeObject& o) { return reinterpret_cast<jobject>(&o); }
  void Create(FakeObject& o) { o.handle = Java_orv_qen_Engine_create(env(), engineClass()); }
  std::string Postcode(FakeObject& o) {
    return FakeVm::Text(Java_orv_qen_Engine_getPostcode(env(), Object(o)));
  }
  // The flags value 1 asks for a plain postcode lookup without a filter. The result is 0 when a
  // first address was found.
  jint LookUp(FakeObject& o, const char* text) {
    Java_orv_qen_Engine_clear(env(), Object(o));
    Java_orv_qen_Engine_setSearchLookup(env(), Object(o), vm_.Make(text));
    return Java_orv_qen_Engine_addressGetFirst(env(), Object(o), 1);
  }

  FakeVm vm_;
  FakeObject a_, b_;
};

TEST_F(JniSession, EachObjectHasASessionOfItsOwn) {
  // The count covers the whole process, so the test compares with a starting value.
  const jint before = Java_orv_qen_Engine_liveSessions(env(), engineClass());
  Create(a_);
  Create(b_);
  ASSERT_NE(a_.handle, 0);
  ASSERT_NE(b_.handle, a_.handle);
  EXPECT_EQ(Java_orv_qen_Engine_liveSessions(env(), engineClass()), before + 2);

  // Empties the default state, so that the check at the end shows whether the lookups on the
  // objects wrote into it.
  gBinding = BindingState{};
  Java_orv_qen_Engine_SetDataPath(env(), Object(a_), vm_.Make(testing::SampleData()));
  Java_orv_qen_Engine_SetDataPath(env(), Object(b_), vm_.Make(testing::OtherChangesData()));
  // The two folders replace this terminated postcode differently. Both lookups run before either
  // result is read, so shared state would give both objects the same postcode.
  EXPECT_EQ(LookUp(a_, "AB10 2ZZ"), 0);
  EXPECT_EQ(LookUp(b_, "AB10 2ZZ"), 0);
  EXPECT_EQ(Postcode(a_), "AB10 2DA");
  EXPECT_EQ(Postcode(b_), "B1 7XN");
  EXPECT_EQ(FakeVm::Text(Java_orv_qen_Engine_getPostcodeFrom(env(), Object(b_))), "AB10 2ZZ");
  EXPECT_EQ(gBinding.internalSearchLookup[0], '\0') << "the objects leave the default state alone";
  EXPECT_TRUE(vm_.raised.empty());
}

TEST_F(JniSession, AClosedObjectRaisesIllegalStateAndChangesNothing) {
  Create(a_);
  // Taken with a_ already open, so the release must bring the count to before - 1.
  const jint before = Java_orv_qen_Engine_liveSessions(env(), engineClass());
  Java_orv_qen_Engine_SetDataPath(env(), Object(a_), vm_.Make(testing::SampleData()));
  ASSERT_EQ(LookUp(a_, "B1 7XN"), 0);
  Java_orv_qen_Engine_release(env(), Object(a_));
  EXPECT_EQ(Java_orv_qen_Engine_liveSessions(env(), engineClass()), before - 1);
  EXPECT_TRUE(vm_.raised.empty());

  struct Call {
    const char* what;
    // A lambda without captures converts to this plain pointer; what it needs comes in as
    // arguments.
    void (*call)(JNIEnv*, jobject, FakeVm&);
  };
  const Call calls[] = {
      {"getPostcode",
       [](JNIEnv* e, jobject o, FakeVm&) { EXPECT_EQ(Java_orv_qen_Engine_getPostcode(e, o), nullptr); }},
      {"addressGetFirst",
       [](JNIEnv* e, jobject o, FakeVm&) { EXPECT_EQ(Java_orv_qen_Engine_addressGetFirst(e, o, 1), -4); }},
      {"addressGetNext",
       [](JNIEnv* e, jobject o, FakeVm&) { EXPECT_EQ(Java_orv_qen_Engine_addressGetNext(e, o), -4); }},
      {"setSearchOrganisation",
       [](JNIEnv* e, jobject o, FakeVm& vm) {
         Java_orv_qen_Engine_setSearchOrganisation(e, o, vm.Make("ACME"));
       }},
      {"SetDataPath",
       [](JNIEnv* e, jobject o, FakeVm& vm) { Java_orv_qen_Engine_SetDataPath(e, o, vm.Make("/x")); }},
      {"clear", [](JNIEnv* e, jobject o, FakeVm&) { Java_orv_qen_Engine_clear(e, o); }},
      {"NeedDataUpdate",
       [](JNIEnv* e, jobject o, FakeVm&) { EXPECT_EQ(Java_orv_qen_Engine_NeedDataUpdate(e, o, 5, 0), 0); }},
  };
  for (const Call& c : calls) {
    // Without this the names would pile up, and the comparison with a single name would fail from
    // the second call on.
    vm_.raised.clear();
    vm_.pending.clear();
    c.call(env(), Object(a_), vm_);
    EXPECT_EQ(vm_.raised, std::vector<std::string>{"java/lang/IllegalStateException"}) << c.what;
  }
  vm_.raised.clear();
  vm_.pending.clear();
  // The text depends on the code alone, so a closed object still gives it and raises nothing.
  EXPECT_EQ(FakeVm::Text(Java_orv_qen_Engine_errorText(env(), Object(a_), -2)), "No Matching Records Found");
  Java_orv_qen_Engine_release(env(), Object(a_));  // again: nothing happens
  EXPECT_TRUE(vm_.raised.empty());
  EXPECT_EQ(Java_orv_qen_Engine_liveSessions(env(), engineClass()), before - 1);
}

TEST_F(JniSession, OneObjectUsedByTwoThreadsTakesTurns) {
  Create(a_);
  Java_orv_qen_Engine_SetDataPath(env(), Object(a_), vm_.Make(testing::SampleData()));
  // The record keys and pick-list lines of a few postcodes in different sectors.
  std::vector<std::string> keys;
  std::set<std::string> lines;
  for (const char* postcode : {"B1 7XN", "AB10 2LN", "ZE1 8DA", "CF10 7DP", "B1 7BJ"}) {
    ASSERT_EQ(LookUp(a_, postcode), 0) << postcode;
    // addressGetFirst has already made the first address current, so the body runs before the
    // first step.
    do {
      keys.push_back(FakeVm::Text(Java_orv_qen_Engine_getRecordKey(env(), Object(a_))));
      lines.insert(FakeVm::Text(Java_orv_qen_Engine_getAddressList(env(), Object(a_))));
    } while (Java_orv_qen_Engine_addressGetNext(env(), Object(a_)) == 0);
  }
  std::vector<jstring> keyStrings;
  for (const std::string& k : keys) keyStrings.push_back(vm_.Make(k));

  // Each call leaves one whole record current, whatever the other thread did
  // before it: every line read is one of the records'.
  std::vector<int> torn(2, 0);
  // Each thread adds to its own element of torn, so the counters need no lock, and they are
  // compared after both threads have ended.
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < 3000; ++i) {
        // Both threads stride through the keys by 7919, from starting points 104729 apart, modulo
        // the number of keys. The largest sum is 23853810, far from overflow.
        const std::size_t k = (i * 7919 + static_cast<std::size_t>(t) * 104729) % keys.size();
        // Even steps jump and odd steps read, so one thread's read can fall between the other's
        // jumps.
        if (i % 2 == 0) {
          if (Java_orv_qen_Engine_jumpToRecord(env(), Object(a_), keyStrings[k]) != 0) ++torn[t];
        } else if (lines.count(FakeVm::Text(Java_orv_qen_Engine_getAddressList(env(), Object(a_)))) == 0) {
          ++torn[t];
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn, (std::vector<int>{0, 0}));
  EXPECT_TRUE(vm_.raised.empty());
}

}  // namespace
}  // namespace qen
