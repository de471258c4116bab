// The data-update methods of orv.qen.Engine:
//   int NeedDataUpdate(int newVersion, int rollBack)
//   int nativeApplyUpdate()
// Both work on the binding's data folder (see runtime/update_install.h for
// the results). Nothing is thrown across the interface.
#include <jni.h>

#include "api/default_engine.h"
#include "runtime/update_install.h"

extern "C" {

JNIEXPORT jint JNICALL Java_orv_qen_Engine_NeedDataUpdate(JNIEnv* env, jobject self,
                                                          jint newVersion, jint rollBack) {
  (void)env;
  (void)self;
  try {
    return static_cast<jint>(qen::defaultEngine().needDataUpdate(
        static_cast<std::int32_t>(newVersion), static_cast<std::int32_t>(rollBack)));
  } catch (...) {
    return 0;
  }
}

JNIEXPORT jint JNICALL Java_orv_qen_Engine_nativeApplyUpdate(JNIEnv* env, jobject self) {
  (void)env;
  (void)self;
  try {
    return static_cast<jint>(qen::defaultEngine().applyDataUpdate());
  } catch (...) {
    return static_cast<jint>(qen::kUpdateWriteFailed);
  }
}

}  // extern "C"
