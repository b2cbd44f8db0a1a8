// JAWT_GetAWT, loading the JVM's own libjawt at run time.
//
// The JVM does not load libjawt by itself, and linking against it works only
// under the JDK's launcher (libjawt is not on the library path). So the call
// is forwarded to the libjawt of the running JVM: one already loaded (for
// example by System.loadLibrary("jawt")), else <java.home>/lib/libjawt.so.
#include <jawt.h>

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace {

typedef jboolean(JNICALL *GetAWTFunction)(JNIEnv *, JAWT *);

std::mutex gLoadMutex;
GetAWTFunction gGetAWT = nullptr;

// The JVM's java.home property, or "" when it cannot be read.
std::string JavaHome(JNIEnv *env) {
  std::string home;
  if (env->ExceptionCheck()) return home;
  jclass system = env->FindClass("java/lang/System");
  jmethodID getProperty =
      system ? env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;") : nullptr;
  jstring key = getProperty ? env->NewStringUTF("java.home") : nullptr;
  jstring value = key ? static_cast<jstring>(env->CallStaticObjectMethod(system, getProperty, key)) : nullptr;
  if (env->ExceptionCheck()) env->ExceptionClear();
  if (value) {
    const char *utf = env->GetStringUTFChars(value, nullptr);
    if (utf) {
      home = utf;
      env->ReleaseStringUTFChars(value, utf);
    }
    env->DeleteLocalRef(value);
  }
  if (key) env->DeleteLocalRef(key);
  if (system) env->DeleteLocalRef(system);
  return home;
}

// Finds JAWT_GetAWT of the JVM's libjawt; a failed search is tried again
// on the next call.
GetAWTFunction LoadGetAWT(JNIEnv *env) {
  std::lock_guard<std::mutex> guard(gLoadMutex);
  if (gGetAWT) return gGetAWT;
  void *library = dlopen("libjawt.so", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!library) {
    std::string home = JavaHome(env);
    if (!home.empty()) library = dlopen((home + "/lib/libjawt.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!library) return nullptr;
  // The library stays loaded for the life of the process.
  gGetAWT = reinterpret_cast<GetAWTFunction>(dlsym(library, "JAWT_GetAWT"));
  return gGetAWT;
}

}  // namespace

extern "C" JNIEXPORT jboolean JNICALL JAWT_GetAWT(JNIEnv *env, JAWT *awt) {
  if (!env || !awt) return JNI_FALSE;
  GetAWTFunction getAWT = LoadGetAWT(env);
  return getAWT ? getAWT(env, awt) : JNI_FALSE;
}
