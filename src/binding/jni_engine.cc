// The native methods of the Java class orv.qen.Engine.
//
// Each method is a thin shell over the binding's plain functions
// (binding/accessors.h, binding/lookup.h) on the process-wide state gBinding:
// it copies an incoming Java string at once into a buffer of its own (and
// gives the string back to the virtual machine), or makes one new Java string
// from the text a function returns. Nothing else of the interface is used:
// no classes, fields or arrays are looked up and no Java exception is raised.
//
// A null String is read as the empty text. When the virtual machine cannot
// supply a string's bytes (it then has an OutOfMemoryError pending), a setter
// changes nothing and jumpToRecord answers -3; when it cannot make a result
// string, the method returns null with that error pending.
//
// The data update methods NeedDataUpdate and nativeApplyUpdate live in
// binding/update_jni.cc.
#include <jni.h>

#include <cstring>

#include "binding/accessors.h"
#include "binding/binding_state.h"
#include "binding/java_text.h"
#include "binding/lookup.h"
#include "qen/qen.h"
#include "runtime/engine_state.h"

namespace qen {
namespace {

// Room for the longest input any method takes (kMaxInputText characters).
constexpr std::size_t kInputChars = kMaxInputText + 1;
// Room for the longest result in modified UTF-8 (two bytes per character).
constexpr std::size_t kOutputBytes = 2 * kBindingTextChars + 1;

// The text of a Java string, decoded and cut at `limit` characters. False
// when the virtual machine cannot supply its bytes; a null string is empty.
bool ReadJavaString(JNIEnv* env, jstring s, char* out, std::size_t limit) noexcept {
  out[0] = '\0';
  if (s == nullptr) return true;
  if (env == nullptr) return false;
  const char* chars = env->GetStringUTFChars(s, nullptr);
  if (chars == nullptr) return false;
  FromModifiedUtf8(chars, out, limit + 1);
  env->ReleaseStringUTFChars(s, chars);
  return true;
}

jstring MakeString(JNIEnv* env, std::string_view text) noexcept {
  if (env == nullptr) return nullptr;
  char utf[kOutputBytes];
  ToModifiedUtf8(text, utf, sizeof utf);
  return env->NewStringUTF(utf);
}

using Setter = void (*)(BindingState&, std::string_view) noexcept;

void SetFrom(JNIEnv* env, jstring s, Setter setter) noexcept {
  char text[kInputChars];
  if (ReadJavaString(env, s, text, kMaxInputText)) setter(gBinding, text);
}

}  // namespace
}  // namespace qen

extern "C" {

// ---- Data folder ---------------------------------------------------------------

JNIEXPORT void JNICALL Java_orv_qen_Engine_SetDataPath(JNIEnv* env, jobject, jstring path) {
  // One character more than the folder buffer holds, so that a path too long
  // for it is seen as such and refused.
  char text[qen::kQenDirChars + 1];
  if (qen::ReadJavaString(env, path, text, qen::kQenDirChars)) qen::setDataPath(text);
}

// ---- Setters -------------------------------------------------------------------

#define QEN_JNI_SETTER(method, ...)                                                 \
  JNIEXPORT void JNICALL Java_orv_qen_Engine_##method(JNIEnv* env, jobject, jstring text) { \
    qen::SetFrom(env, text, qen::method);                                           \
  }
QEN_BINDING_FIELD_SETTERS(QEN_JNI_SETTER)
QEN_BINDING_OTHER_SETTERS(QEN_JNI_SETTER)
#undef QEN_JNI_SETTER

// ---- Getters -------------------------------------------------------------------

#define QEN_JNI_GETTER(method, ...)                                          \
  JNIEXPORT jstring JNICALL Java_orv_qen_Engine_##method(JNIEnv* env, jobject) { \
    return qen::MakeString(env, qen::method(qen::gBinding));                 \
  }
QEN_BINDING_TRIMMED_GETTERS(QEN_JNI_GETTER)
QEN_BINDING_CHAR_GETTERS(QEN_JNI_GETTER)
QEN_BINDING_STORED_GETTERS(QEN_JNI_GETTER)
QEN_BINDING_OTHER_GETTERS(QEN_JNI_GETTER)
#undef QEN_JNI_GETTER

// ---- Other methods -------------------------------------------------------------

JNIEXPORT void JNICALL Java_orv_qen_Engine_clear(JNIEnv*, jobject) { qen::clear(qen::gBinding); }

JNIEXPORT jstring JNICALL Java_orv_qen_Engine_errorText(JNIEnv* env, jobject, jint errorCode) {
  return qen::MakeString(env, qen::errorText(errorCode));
}

// ---- Lookup and iteration --------------------------------------------------------

JNIEXPORT jint JNICALL Java_orv_qen_Engine_addressGetFirst(JNIEnv*, jobject, jint flags) {
  return qen::addressGetFirst(qen::gBinding, flags);
}

JNIEXPORT jint JNICALL Java_orv_qen_Engine_addressGetNext(JNIEnv*, jobject) {
  return qen::addressGetNext(qen::gBinding);
}

JNIEXPORT jstring JNICALL Java_orv_qen_Engine_getRecordKey(JNIEnv* env, jobject) {
  return qen::MakeString(env, qen::getRecordKey(qen::gBinding));
}

JNIEXPORT jint JNICALL Java_orv_qen_Engine_jumpToRecord(JNIEnv* env, jobject, jstring key) {
  // One character more than a key may have, so that a longer one is refused.
  char text[qen::kMaxRecordKey + 2];
  if (!qen::ReadJavaString(env, key, text, qen::kMaxRecordKey + 1)) return QEN_ERR_INVALID_RECORD;
  return qen::jumpToRecord(qen::gBinding, text);
}

JNIEXPORT jstring JNICALL Java_orv_qen_Engine_getAddressList(JNIEnv* env, jobject) {
  return qen::MakeString(env, qen::getAddressList(qen::gBinding));
}

}  // extern "C"
