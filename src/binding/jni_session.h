// The session of the Java object a native method was called on.
//
// An orv.qen.Engine object holds the address of its EngineSession
// (binding/session.h) in its private long field "handle", written once by
// the constructor; the field's ID is taken when the first session is made.
// A native caller that passes no object gets the process-wide default
// session.
//
// withSession runs a method's work on the session with the session's mutex
// held and returns what the work returns. On a closed object it raises
// java.lang.IllegalStateException and returns `fallback`. When the work
// throws, it returns `fallback`: no exception crosses the interface.
#ifndef QEN_BINDING_JNI_SESSION_H_
#define QEN_BINDING_JNI_SESSION_H_

#include <jni.h>

#include <mutex>

#include "binding/session.h"

namespace qen {

// Notes the ID of the handle field of the class of Engine objects. False
// when the class has no such field (the virtual machine then has an error
// pending).
bool rememberHandleField(JNIEnv* env, jclass engineClass) noexcept;

// The session of `self`: the default one when self is null; null when the
// object has no session (its handle was never set).
EngineSession* sessionOf(JNIEnv* env, jobject self) noexcept;

// Raises IllegalStateException: the Engine object is closed.
void throwClosed(JNIEnv* env) noexcept;

template <class Result, class Work>
Result withSession(JNIEnv* env, jobject self, Result fallback, Work&& work) noexcept {
  EngineSession* session = sessionOf(env, self);
  if (session == nullptr) {
    throwClosed(env);
    return fallback;
  }
  try {
    std::lock_guard<std::mutex> lock(session->mutex());
    if (!session->isClosed()) return work(*session);
  } catch (...) {
    return fallback;
  }
  throwClosed(env);  // after the lock: the virtual machine is not called with it held
  return fallback;
}

}  // namespace qen

#endif  // QEN_BINDING_JNI_SESSION_H_
