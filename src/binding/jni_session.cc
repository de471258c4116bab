/*
 * Finds the native session behind a Java object through a field ID cached for the whole process,
 * and raises the error for objects without a usable one.
 */
#include "binding/jni_session.h"

#include <atomic>
#include <cstdint>

namespace qen {
namespace {

std::atomic<jfieldID> gHandleField{nullptr};

}  // namespace

bool rememberHandleField(JNIEnv* env, jclass engineClass) noexcept {
  // Threads racing here at worst look up and store the same ID twice.
  if (gHandleField.load() != nullptr) return true;
  if (env == nullptr || engineClass == nullptr) return false;
  const jfieldID id = env->GetFieldID(engineClass, "handle", "J");
  if (id == nullptr) return false;
  gHandleField.store(id);
  return true;
}

EngineSession* sessionOf(JNIEnv* env, jobject self) noexcept {
  if (self == nullptr) return &EngineSession::processDefault();
  const jfieldID id = gHandleField.load();
  if (env == nullptr || id == nullptr) return nullptr;
  const jlong handle = env->GetLongField(self, id);
  // A handle of 0 becomes null, which withSession treats as closed.
  return reinterpret_cast<EngineSession*>(static_cast<std::intptr_t>(handle));
}

void throwClosed(JNIEnv* env) noexcept {
  // JNI forbids FindClass while an exception is pending, so the earlier one stands.
  if (env == nullptr || env->ExceptionCheck()) return;
  const jclass type = env->FindClass("java/lang/IllegalStateException");
  if (type == nullptr) return;  // FindClass left its own error pending
  env->ThrowNew(type, "this Engine is closed");
  env->DeleteLocalRef(type);
}

}  // namespace qen
