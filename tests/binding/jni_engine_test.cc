// The JNI methods of orv.qen.Engine, called natively with a stand-in for the
// virtual machine's interface table: only the three string operations the
// binding uses are provided, and the test sees every call.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "binding/accessors.h"
#include "binding/binding_state.h"
#include "binding_util.h"
#include "engine/default_engine.h"
#include "qen/qen.h"
#include "runtime/engine_state.h"

extern "C" {
// Written out by hand, so names and parameters must match the binding's definitions. With C
// linkage the parameter types are not part of the symbol, and the linker would not notice a
// difference.
void Java_orv_qen_Engine_SetDataPath(JNIEnv*, jobject, jstring);
void Java_orv_qen_Engine_setSearchLookup(JNIEnv*, jobject, jstring);
void Java_orv_qen_Engine_setSearchOrganisation(JNIEnv*, jobject, jstring);
void Java_orv_qen_Engine_setSearchUDPRN(JNIEnv*, jobject, jstring);
void Java_orv_qen_Engine_setSearchGridE(JNIEnv*, jobject, jstring);
void Java_orv_qen_Engine_setSearchKm(JNIEnv*, jobject, jstring);
jstring Java_orv_qen_Engine_getTown(JNIEnv*, jobject);
jstring Java_orv_qen_Engine_getPostcodeType(JNIEnv*, jobject);
jstring Java_orv_qen_Engine_getGridN(JNIEnv*, jobject);
jstring Java_orv_qen_Engine_getStreet(JNIEnv*, jobject);
jstring Java_orv_qen_Engine_getAddressList(JNIEnv*, jobject);
jstring Java_orv_qen_Engine_getRecordKey(JNIEnv*, jobject);
jstring Java_orv_qen_Engine_errorText(JNIEnv*, jobject, jint);
void Java_orv_qen_Engine_clear(JNIEnv*, jobject);
jint Java_orv_qen_Engine_addressGetFirst(JNIEnv*, jobject, jint);
jint Java_orv_qen_Engine_addressGetNext(JNIEnv*, jobject);
jint Java_orv_qen_Engine_jumpToRecord(JNIEnv*, jobject, jstring);
}

namespace qen {
namespace {

// The stand-in virtual machine. Java strings are std::strings holding
// modified UTF-8.
struct FakeVm {
  // Entries that are not filled in stay null, so a binding that called another JNI function would
  // crash the test at once.
  JNINativeInterface_ table{};
  JNIEnv env{};
  int gets = 0, releases = 0;
  bool failGet = false, failNew = false;
  // A jstring here is the address of one of these strings. Each is allocated separately so that
  // the address stays valid when the vector grows.
  std::vector<std::unique_ptr<std::string>> strings;

  FakeVm();
  jstring Make(std::string utf) {
    strings.push_back(std::make_unique<std::string>(std::move(utf)));
    return reinterpret_cast<jstring>(strings.back().get());
  }
  static std::string Text(jstring s) { return *reinterpret_cast<std::string*>(s); }
};
// The functions in the table get no pointer to the FakeVm, so they find it here. It is set only
// while a JniEngine test runs.
FakeVm* gVm = nullptr;

const char* JNICALL FakeGet(JNIEnv*, jstring s, jboolean*) {
  // A failed request is not counted, as there are then no bytes to give back.
  if (gVm->failGet) return nullptr;
  ++gVm->gets;
  return reinterpret_cast<std::string*>(s)->c_str();
}
void JNICALL FakeRelease(JNIEnv*, jstring, const char*) { ++gVm->releases; }
// Make copies the text, so the binding's buffer need not outlive the call.
jstring JNICALL FakeNew(JNIEnv*, const char* utf) { return gVm->failNew ? nullptr : gVm->Make(utf); }

FakeVm::FakeVm() {
  table.GetStringUTFChars = FakeGet;
  table.ReleaseStringUTFChars = FakeRelease;
  table.NewStringUTF = FakeNew;
  // env points into this same object, so a FakeVm has to stay where it was constructed.
  env.functions = &table;
}

class JniEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    gVm = &vm_;
    // gBinding is the one state behind all the JNI methods. It is reset before and after each test
    // so that no input carries over.
    gBinding = BindingState{};
    savedFolder_ = defaultDataFolder().data();
  }
  void TearDown() override {
    EXPECT_EQ(vm_.gets, vm_.releases) << "every string's bytes go back to the virtual machine";
    gBinding = BindingState{};
    setDataFolder(savedFolder_);
    gVm = nullptr;
  }
  JNIEnv* env() { return &vm_.env; }
  FakeVm vm_;
  std::string savedFolder_;
};

template <std::size_t N>
std::string Bytes(const char (&field)[N]) {
  return std::string(field, N);
}

TEST_F(JniEngine, SettersCopyTheDecodedTextAndGiveTheBytesBack) {
  Java_orv_qen_Engine_setSearchOrganisation(env(), nullptr, vm_.Make("Caf\xC3\xA9 \xE2\x82\xAC"));
  // The two-byte é becomes one byte and the euro sign, which Latin-1 lacks, becomes '?'. That
  // makes six characters, and the seventh byte is the zero fill.
  EXPECT_EQ(Bytes(gBinding.internalSearchRec.Org).substr(0, 7), std::string("Caf\xE9 ?\0", 7));

  Java_orv_qen_Engine_setSearchLookup(env(), nullptr, vm_.Make(std::string(5000, 'L')));
  EXPECT_EQ(std::string(gBinding.internalSearchLookup), std::string(kMaxInputText, 'L'));

  // Two-byte characters count once each against the limit.
  std::string wide;
  // 1100 characters in 2200 bytes: the cut must come at kMaxInputText characters, after decoding.
  // Counting bytes would keep only about half as many.
  for (int i = 0; i < 1100; ++i) wide += "\xC3\xA9";
  Java_orv_qen_Engine_setSearchLookup(env(), nullptr, vm_.Make(wide));
  EXPECT_EQ(std::string(gBinding.internalSearchLookup), std::string(kMaxInputText, '\xE9'));

  Java_orv_qen_Engine_setSearchUDPRN(env(), nullptr, vm_.Make("W1234567890123"));
  EXPECT_STREQ(gBinding.internalSearchUDPRN, "W123456789");
  // 408795 metres become 40879 tens of metres, five digits and a zero byte.
  Java_orv_qen_Engine_setSearchGridE(env(), nullptr, vm_.Make("408795"));
  EXPECT_EQ(Bytes(gBinding.internalSearchRec.GridE), std::string("40879\0", 6));
  Java_orv_qen_Engine_setSearchKm(env(), nullptr, vm_.Make("2.5"));
  EXPECT_EQ(Bytes(gBinding.internalSearchRec.Distance), "25.000");
  // Six setter calls, each asking for its string's bytes once.
  EXPECT_EQ(vm_.gets, 6);
}

TEST_F(JniEngine, ANullStringIsEmptyAndAMissingOneChangesNothing) {
  Java_orv_qen_Engine_setSearchOrganisation(env(), nullptr, vm_.Make("ACME"));
  // FakeGet would read through the null handle, so the setter has to take null as an empty text
  // before it asks for any bytes.
  Java_orv_qen_Engine_setSearchOrganisation(env(), nullptr, nullptr);
  EXPECT_EQ(Bytes(gBinding.internalSearchRec.Org), std::string(60, '\0'));

  Java_orv_qen_Engine_setSearchOrganisation(env(), nullptr, vm_.Make("ACME"));
  Java_orv_qen_Engine_SetDataPath(env(), nullptr, vm_.Make("/data/jni"));
  // From here on the strings cannot be read. The setters must then leave the old values in place,
  // unlike with a null string, and jumpToRecord must report an invalid record.
  vm_.failGet = true;  // the virtual machine cannot supply the bytes
  Java_orv_qen_Engine_setSearchOrganisation(env(), nullptr, vm_.Make("OTHER"));
  Java_orv_qen_Engine_SetDataPath(env(), nullptr, vm_.Make("/data/other"));
  EXPECT_EQ(Java_orv_qen_Engine_jumpToRecord(env(), nullptr, vm_.Make("B1 7XN1001")), QEN_ERR_INVALID_RECORD);
  EXPECT_EQ(Bytes(gBinding.internalSearchRec.Org).substr(0, 5), std::string("ACME\0", 5));
  EXPECT_STREQ(defaultDataFolder().data(), "/data/jni/");
  EXPECT_EQ(Java_orv_qen_Engine_jumpToRecord(env(), nullptr, nullptr), QEN_ERR_INVALID_RECORD);
}

TEST_F(JniEngine, ADataPathTooLongForTheFolderIsRefused) {
  Java_orv_qen_Engine_SetDataPath(env(), nullptr, vm_.Make("/data/jni"));
  EXPECT_STREQ(defaultDataFolder().data(), "/data/jni/");
  // SetDataPath returns nothing, so a refusal shows only in the folder staying as it was.
  Java_orv_qen_Engine_SetDataPath(env(), nullptr, vm_.Make("/" + std::string(400, 'p')));
  EXPECT_STREQ(defaultDataFolder().data(), "/data/jni/");
  // 254 characters, one too many once the "/" is added; the next path, with 253, just fits.
  Java_orv_qen_Engine_SetDataPath(env(), nullptr, vm_.Make("/" + std::string(253, 'p')));
  EXPECT_STREQ(defaultDataFolder().data(), "/data/jni/");
  Java_orv_qen_Engine_SetDataPath(env(), nullptr, vm_.Make("/" + std::string(252, 'p')));
  EXPECT_EQ(std::string(defaultDataFolder().data()), "/" + std::string(252, 'p') + "/");
  Java_orv_qen_Engine_SetDataPath(env(), nullptr, nullptr);  // an empty path is refused too
  EXPECT_EQ(std::string(defaultDataFolder().data()), "/" + std::string(252, 'p') + "/");
}

TEST_F(JniEngine, ResultsAreWellFormedModifiedUtf8) {
  std::memset(&gBinding.internalLocRec, ' ', sizeof gBinding.internalLocRec);
  std::memcpy(gBinding.internalLocRec.Town, "Caf\xE9", 4);
  // With the metre digit '5' the letter T becomes 11, giving "11" + "1234" + "5".
  std::memcpy(gBinding.internalLocRec.GridN, "T1234", 5);
  gBinding.internalLocRec.GridN6thDigit[0] = '5';
  EXPECT_EQ(FakeVm::Text(Java_orv_qen_Engine_getTown(env(), nullptr)), "Caf\xC3\xA9");
  EXPECT_EQ(FakeVm::Text(Java_orv_qen_Engine_getGridN(env(), nullptr)), "1112345");
  EXPECT_EQ(FakeVm::Text(Java_orv_qen_Engine_getPostcodeType(env(), nullptr)), " ");
  EXPECT_EQ(FakeVm::Text(Java_orv_qen_Engine_errorText(env(), nullptr, -2)), "No Matching Records Found");
  EXPECT_EQ(FakeVm::Text(Java_orv_qen_Engine_errorText(env(), nullptr, 5)), "Unexpected Error");

  // The longest list line, all of it outside 7-bit ASCII, still fits.
  for (char* line : {gBinding.formattedOrg, gBinding.formattedStreet, gBinding.formattedLocality}) {
    // One character short of the array, to leave room for the terminator set below.
    std::memset(line, '\xE9', kFormattedLineChars - 1);
    line[kFormattedLineChars - 1] = '\0';
  }
  const std::string list = FakeVm::Text(Java_orv_qen_Engine_getAddressList(env(), nullptr));
  // 13 characters of postcode field and separators, 254 of the organisation
  // line, ", ", and the street line up to the 511th character.
  EXPECT_EQ(list.size(), 13 + 2 * 254 + 2 + 2 * (kBindingTextChars - 13 - 254 - 2));
  // The blank postcode keeps its full width of eight; four spaces and a tab follow.
  EXPECT_EQ(list.substr(0, 13), std::string(8, ' ') + "    \t");

  // When the virtual machine cannot create a string, its null is passed on as the result.
  vm_.failNew = true;
  EXPECT_EQ(Java_orv_qen_Engine_getTown(env(), nullptr), nullptr);
}

TEST_F(JniEngine, ALookupThroughTheMethods) {
  testing::UseData(testing::SampleData());
  // clear() empties the lookup text, so it has to come before setSearchLookup.
  Java_orv_qen_Engine_clear(env(), nullptr);
  Java_orv_qen_Engine_setSearchLookup(env(), nullptr, vm_.Make("B1 7XN"));
  ASSERT_EQ(Java_orv_qen_Engine_addressGetFirst(env(), nullptr, 1), 0);
  EXPECT_EQ(FakeVm::Text(Java_orv_qen_Engine_getRecordKey(env(), nullptr)), "B1 7XN1001");
  EXPECT_EQ(FakeVm::Text(Java_orv_qen_Engine_getStreet(env(), nullptr)), "5 Orchard Way");
  ASSERT_EQ(Java_orv_qen_Engine_addressGetNext(env(), nullptr), 0);
  // The jump goes straight to the record with this key, wherever the address steps before it had
  // stopped.
  ASSERT_EQ(Java_orv_qen_Engine_jumpToRecord(env(), nullptr, vm_.Make("B1 7XN2003")), 0);
  EXPECT_EQ(FakeVm::Text(Java_orv_qen_Engine_getStreet(env(), nullptr)), "13 South Crescent");
  // A key far longer than any real one, and below it a key without its postcode, are both refused
  // with an error code.
  EXPECT_EQ(Java_orv_qen_Engine_jumpToRecord(env(), nullptr, vm_.Make(std::string(4000, '9'))),
            QEN_ERR_INVALID_RECORD);
  EXPECT_EQ(Java_orv_qen_Engine_jumpToRecord(env(), nullptr, vm_.Make("1001")), QEN_ERR_INVALID_RECORD);
}

}  // namespace
}  // namespace qen
