// The data-update methods of orv.qen.Engine:
//   int NeedDataUpdate(int newVersion, int rollBack)
//   int nativeApplyUpdate()
// Both work on the data folder of the object's session (binding/session.h;
// see engine/update_install.h for the results), with the session's mutex
// held. Nothing is thrown across the interface.
#include <jni.h>

#include "binding/jni_session.h"
#include "engine/update_install.h"
#include "text/result_code.h"

extern "C" {

JNIEXPORT jint JNICALL Java_orv_qen_Engine_NeedDataUpdate(JNIEnv* env, jobject self, jint newVersion,
                                                          jint rollBack) {
  return qen::withSession(env, self, jint{0}, [&](qen::EngineSession& session) {
    return static_cast<jint>(
        session.needDataUpdate(static_cast<std::int32_t>(newVersion), static_cast<std::int32_t>(rollBack)));
  });
}

JNIEXPORT jint JNICALL Java_orv_qen_Engine_nativeApplyUpdate(JNIEnv* env, jobject self) {
  return qen::withSession(
      env, self, jint{qen::publicCode(qen::Result::writeFailed)},
      [](qen::EngineSession& session) { return static_cast<jint>(session.applyDataUpdate()); });
}

}  // extern "C"
