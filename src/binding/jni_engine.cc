// The native methods of the Java class orv.qen.Engine.
//
// Each method is a thin shell over the binding's plain functions
// (binding/accessors.h, binding/lookup.h) on the session of its object
// (binding/session.h, binding/jni_session.h), run with the session's mutex
// held. It copies an incoming Java string at once into a buffer of its own
// (and gives the string back to the virtual machine) before it takes the
// lock, or makes one new Java string, after the lock, from the text a
// function returned. Beyond strings, the interface is used only for the
// object's handle field and, on a closed object, to raise
// IllegalStateException.
//
// A null String is read as the empty text. When the virtual machine cannot
// supply a string's bytes (it then has an OutOfMemoryError pending), a setter
// changes nothing and jumpToRecord answers -3; when it cannot make a result
// string, the method returns null with that error pending.
//
// The life of a session (create, release, destroy, liveSessions) is here
// too; the data update methods NeedDataUpdate and nativeApplyUpdate live in
// binding/update_jni.cc.
#include <jni.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "binding/accessors.h"
#include "binding/binding_state.h"
#include "binding/java_text.h"
#include "binding/jni_session.h"
#include "binding/lookup.h"
#include "binding/session.h"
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
using Getter = BindingText (*)(const BindingState&) noexcept;

void SetFrom(JNIEnv* env, jobject self, jstring s, Setter setter) noexcept {
  char text[kInputChars];
  if (!ReadJavaString(env, s, text, kMaxInputText)) return;
  withSession(env, self, false, [&](EngineSession& session) {
    setter(session.state(), text);
    return true;
  });
}

// What a getter reads from the object's state, as a new Java string (null
// on a closed object).
jstring GetFrom(JNIEnv* env, jobject self, Getter getter) noexcept {
  BindingText text;
  const bool read = withSession(env, self, false, [&](EngineSession& session) {
    text = getter(session.state());
    return true;
  });
  return read ? MakeString(env, text) : nullptr;
}

}  // namespace
}  // namespace qen

extern "C" {

// ---- The session of an object ----------------------------------------------------

// A new session for a new object: its address, or 0 when there is no memory
// (or the class has no handle field).
JNIEXPORT jlong JNICALL Java_orv_qen_Engine_create(JNIEnv* env, jclass engineClass) {
  if (!qen::rememberHandleField(env, engineClass)) return 0;
  try {
    return static_cast<jlong>(reinterpret_cast<std::intptr_t>(new qen::EngineSession()));
  } catch (...) {
    return 0;
  }
}

// Frees the session of an object that can no longer be reached (the
// object's cleaning action).
JNIEXPORT void JNICALL Java_orv_qen_Engine_destroy(JNIEnv*, jclass, jlong handle) {
  delete reinterpret_cast<qen::EngineSession*>(static_cast<std::intptr_t>(handle));
}

// close(): releases the object's instance and state; a closed object stays
// closed.
JNIEXPORT void JNICALL Java_orv_qen_Engine_release(JNIEnv* env, jobject self) {
  qen::EngineSession* session = qen::sessionOf(env, self);
  if (session == nullptr || session->isDefault()) return;
  try {
    std::lock_guard<std::mutex> lock(session->mutex());
    session->close();
  } catch (...) {
  }
}

JNIEXPORT jint JNICALL Java_orv_qen_Engine_liveSessions(JNIEnv*, jclass) {
  return qen::EngineSession::liveSessions();
}

// ---- Data folder ---------------------------------------------------------------

JNIEXPORT void JNICALL Java_orv_qen_Engine_SetDataPath(JNIEnv* env, jobject self, jstring path) {
  // One character more than the folder buffer holds, so that a path too long
  // for it is seen as such and refused.
  char text[qen::kQenDirChars + 1];
  if (!qen::ReadJavaString(env, path, text, qen::kQenDirChars)) return;
  qen::withSession(env, self, false, [&](qen::EngineSession& session) { return session.setDataPath(text); });
}

// ---- Setters -------------------------------------------------------------------

#define QEN_JNI_SETTER(method, ...) \
  JNIEXPORT void JNICALL Java_orv_qen_Engine_##method(JNIEnv* env, jobject self, jstring text) { \
    qen::SetFrom(env, self, text, qen::method); \
  }
QEN_BINDING_FIELD_SETTERS(QEN_JNI_SETTER)
QEN_BINDING_OTHER_SETTERS(QEN_JNI_SETTER)
#undef QEN_JNI_SETTER

// ---- Getters -------------------------------------------------------------------

#define QEN_JNI_GETTER(method, ...) \
  JNIEXPORT jstring JNICALL Java_orv_qen_Engine_##method(JNIEnv* env, jobject self) { \
    return qen::GetFrom(env, self, qen::method); \
  }
QEN_BINDING_TRIMMED_GETTERS(QEN_JNI_GETTER)
QEN_BINDING_CHAR_GETTERS(QEN_JNI_GETTER)
QEN_BINDING_STORED_GETTERS(QEN_JNI_GETTER)
QEN_BINDING_OTHER_GETTERS(QEN_JNI_GETTER)
#undef QEN_JNI_GETTER

// ---- Other methods -------------------------------------------------------------

JNIEXPORT void JNICALL Java_orv_qen_Engine_clear(JNIEnv* env, jobject self) {
  qen::withSession(env, self, false, [](qen::EngineSession& session) {
    qen::clear(session.state());
    return true;
  });
}

// The texts belong to no object: they are given on a closed object too.
JNIEXPORT jstring JNICALL Java_orv_qen_Engine_errorText(JNIEnv* env, jobject, jint errorCode) {
  return qen::MakeString(env, qen::errorText(errorCode));
}

// ---- Lookup and iteration --------------------------------------------------------

JNIEXPORT jint JNICALL Java_orv_qen_Engine_addressGetFirst(JNIEnv* env, jobject self, jint flags) {
  return qen::withSession(env, self, jint{QEN_ERR_OPEN}, [&](qen::EngineSession& session) {
    return static_cast<jint>(qen::addressGetFirst(session.prepared(), flags));
  });
}

JNIEXPORT jint JNICALL Java_orv_qen_Engine_addressGetNext(JNIEnv* env, jobject self) {
  return qen::withSession(env, self, jint{QEN_ERR_OPEN}, [](qen::EngineSession& session) {
    return static_cast<jint>(qen::addressGetNext(session.prepared()));
  });
}

JNIEXPORT jstring JNICALL Java_orv_qen_Engine_getRecordKey(JNIEnv* env, jobject self) {
  return qen::GetFrom(env, self, qen::getRecordKey);
}

JNIEXPORT jint JNICALL Java_orv_qen_Engine_jumpToRecord(JNIEnv* env, jobject self, jstring key) {
  // One character more than a key may have, so that a longer one is refused.
  char text[qen::kMaxRecordKey + 2];
  if (!qen::ReadJavaString(env, key, text, qen::kMaxRecordKey + 1)) return QEN_ERR_INVALID_RECORD;
  return qen::withSession(env, self, jint{QEN_ERR_OPEN}, [&](qen::EngineSession& session) {
    return static_cast<jint>(qen::jumpToRecord(session.prepared(), text));
  });
}

JNIEXPORT jstring JNICALL Java_orv_qen_Engine_getAddressList(JNIEnv* env, jobject self) {
  return qen::GetFrom(env, self, qen::getAddressList);
}

}  // extern "C"
