// Test hook for the Java peer: the platform layer's live-object count, read
// in the JVM that also runs Launchwarden (both share libchromaplatform).
#include "testing/LiveObjects.h"

#include <jni.h>

extern "C" JNIEXPORT jlong JNICALL Java_com_quon_drune_druneutils_utils_LiveObjects_count(JNIEnv *, jclass) {
  return static_cast<jlong>(CFTestingLiveObjectCount());
}
