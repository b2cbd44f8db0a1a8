// Launchwarden: the native methods of the job-parameters application's
// class com.quon.drune.druneutils.utils.Launchwarden.
//
// The instance marker and the published port make a running application
// findable by the pane; BringToFrontByWindowHandle raises one of its
// windows; the remaining methods are stubs that only say so. Every message
// goes to standard output, flushed.
#include "PDE_Semaphor.h"

#include <CoreFoundation/CoreFoundation.h>
#include <WindowFront/WindowFront.h>

#include <jawt.h>
#include <jni.h>

#include <cstdio>

namespace {

// A Java string's UTF-16 characters as a string object. The characters are
// held until release(), as the JNI asks for.
class JavaText {
 public:
  JavaText(JNIEnv *env, jstring text) : env_(env), text_(text), chars_(nullptr), string_(nullptr) {
    static const UniChar kNone[1] = {0};
    jsize length = 0;
    if (text_) {
      // The length first: a failed GetStringChars leaves an exception
      // pending, under which no further JNI call may be made.
      length = env_->GetStringLength(text_);
      chars_ = env_->GetStringChars(text_, nullptr);
    }
    const UniChar *characters = chars_ ? reinterpret_cast<const UniChar *>(chars_) : kNone;
    string_ = CFStringCreateWithCharacters(kCFAllocatorDefault, characters, chars_ ? length : 0);
  }
  ~JavaText() { release(); }
  CFStringRef string() const { return string_; }
  void release() {
    if (chars_) env_->ReleaseStringChars(text_, chars_);
    chars_ = nullptr;
    if (string_) CFRelease(string_);
    string_ = nullptr;
  }

 private:
  JavaText(const JavaText &) = delete;
  JavaText &operator=(const JavaText &) = delete;
  JNIEnv *env_;
  jstring text_;
  const jchar *chars_;
  CFStringRef string_;
};

void Say(const char *line) {
  fputs(line, stdout);
  fflush(stdout);
}

// A failed check of BringToFrontByWindowHandle: "<file>:<line>: failed
// assertion `<condition>'" on standard error. The method goes on.
bool FailedCheck(unsigned line, const char *condition) {
  fprintf(stderr, "PDEJavaServerJNI/Launchwarden:%u: failed assertion `%s'\n", line, condition);
  fflush(stderr);
  return false;
}

#define LAUNCHWARDEN_CHECK(condition) ((condition) ? true : FailedCheck(__LINE__, #condition))

}  // namespace

extern "C" {

// IsInstancePresent: takes the instance marker for the life of the process.
JNIEXPORT jboolean JNICALL Java_com_quon_drune_druneutils_utils_Launchwarden_IsInstancePresent(JNIEnv *env, jobject,
                                                                                                jstring name) {
  JavaText text(env, name);
  // Made on the first call only, also when first calls race; destroyed when
  // the library is finalised at process exit. Later names are not read.
  static PDE_Semaphor gSemaphor(text.string());
  jboolean present = gSemaphor.isSemaphorLocked() ? JNI_TRUE : JNI_FALSE;
  text.release();
  return present;
}

// SavePortNumber: publishes the port as PDE_PORT in the main bundle's
// Contents/Info.plist, keeping every other key. Always 1.
JNIEXPORT jint JNICALL Java_com_quon_drune_druneutils_utils_Launchwarden_SavePortNumber(JNIEnv *env, jobject,
                                                                                        jstring ppdName, jint port) {
  JavaText ppd(env, ppdName);
  CFURLRef bundleURL = nullptr, plistURL = nullptr;
  CFDataRef data = nullptr, xml = nullptr;
  CFPropertyListRef plist = nullptr;
  CFMutableDictionaryRef changed = nullptr;
  CFNumberRef number = nullptr;
  SInt32 error = 0;
  SInt32 portValue = port;

  printf("JNI: Launchwarden_SavePortNumber. portNumber2Save=%d For PPD:\n", static_cast<int>(port));
  fflush(stdout);
  CFShow(ppd.string());

  // The application's own bundle.
  CFBundleRef bundle = CFBundleGetMainBundle();
  if (!bundle) {
    Say("JNI: Launchwarden_SavePortNumber. Failed to get java server bundle object\n");
    goto done;
  }
  Say("JNI: Launchwarden_SavePortNumber. Get bundle successfully\n");

  bundleURL = CFBundleCopyBundleURL(bundle);
  if (bundleURL)
    plistURL = CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, bundleURL, CFSTR("Contents/Info.plist"),
                                                     false);
  if (!plistURL) {
    Say("JNI: Launchwarden_SavePortNumber. Failed to get java server bundle path\n");
    goto done;
  }
  CFShow(plistURL);

  // Read and parse the property list as it is on disk now.
  if (!CFURLCreateDataAndPropertiesFromResource(kCFAllocatorDefault, plistURL, &data, nullptr, nullptr, &error) ||
      !data) {
    printf("JNI: Launchwarden_SavePortNumber. Failed to get java server bundle resources data %d\n",
           static_cast<int>(error));
    goto done;
  }
  plist = CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data, kCFPropertyListImmutable, nullptr);
  // Only a dictionary can take the entry.
  if (!plist || CFGetTypeID(plist) != CFDictionaryGetTypeID()) {
    Say("JNI: Launchwarden_SavePortNumber. Failed to get java server property list dictionary\n");
    goto done;
  }

  // Replace PDE_PORT and write the whole list back as XML.
  changed = CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(plist));
  number = CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &portValue);
  if (changed && number) {
    CFDictionarySetValue(changed, CFSTR("PDE_PORT"), number);
    xml = CFPropertyListCreateXMLData(kCFAllocatorDefault, changed);
  }
  error = 0;
  if (!xml || !CFURLWriteDataAndPropertiesToResource(plistURL, xml, nullptr, &error)) {
    printf("JNI: Launchwarden_SavePortNumber. Failed to save changed in JavaServer info.plist %d\n",
           static_cast<int>(error));
  }

done:
  if (number) CFRelease(number);
  if (changed) CFRelease(changed);
  if (xml) CFRelease(xml);
  if (plist) CFRelease(plist);
  if (data) CFRelease(data);
  if (plistURL) CFRelease(plistURL);
  if (bundleURL) CFRelease(bundleURL);
  ppd.release();
  fflush(stdout);
  return 1;
}

// BringToFrontByWindowHandle: raises the component's window above the other
// windows and makes it key. 1 when the window was raised, 0 when a check
// failed or the component is in no window (nothing is touched then).
JNIEXPORT jint JNICALL Java_com_quon_drune_druneutils_utils_Launchwarden_BringToFrontByWindowHandle(JNIEnv *env, jobject,
                                                                                                    jobject component) {
  Say("JNI: Launchwarden_BringToFrontNative before start.\n");

  JAWT awt;
  awt.version = JAWT_VERSION_1_4;
  jboolean result = JAWT_GetAWT(env, &awt);
  if (!LAUNCHWARDEN_CHECK(result != JNI_FALSE)) return 0;

  // JAWT takes a null reference for a component and dereferences it later:
  // no component has no drawing surface.
  JAWT_DrawingSurface *ds = component ? awt.GetDrawingSurface(env, component) : NULL;
  if (!LAUNCHWARDEN_CHECK(ds != NULL)) return 0;

  jint lock = ds->Lock(ds);
  if (!LAUNCHWARDEN_CHECK((lock & JAWT_LOCK_ERROR) == 0)) {
    awt.FreeDrawingSurface(ds);
    return 0;
  }

  jint raised = 0;
  JAWT_DrawingSurfaceInfo *dsi = ds->GetDrawingSurfaceInfo(ds);
  NSWindowRef window = dsi ? NSViewWindow(NSViewFromDrawingSurfacePlatformInfo(dsi->platformInfo)) : nullptr;
  if (window) {
    // The level stays raised for as long as the window exists.
    NSWindowSetLevel(window, CGWindowLevelForKey(kCGModalPanelWindowLevelKey));
    NSWindowOrderFrontRegardless(window);
    NSWindowMakeKeyAndOrderFront(window, nullptr);
    Say("JNI: Launchwarden_BringToFrontNative before end.\n");
    raised = 1;
  }

  if (dsi) ds->FreeDrawingSurfaceInfo(dsi);
  ds->Unlock(ds);
  awt.FreeDrawingSurface(ds);
  return raised;
}

// BringToFrontByTitle: only shows the title it was given.
JNIEXPORT jint JNICALL Java_com_quon_drune_druneutils_utils_Launchwarden_BringToFrontByTitle(JNIEnv *env, jobject,
                                                                                             jstring title) {
  JavaText text(env, title);
  Say("JNI: Launchwarden_BringToFrontByTitle. Received:\n");
  CFShow(text.string());
  text.release();
  return 1;
}

JNIEXPORT jint JNICALL Java_com_quon_drune_druneutils_utils_Launchwarden_BringToFront(JNIEnv *, jobject) {
  Say("JNI: Launchwarden_BringToFront. The function not implemented. Error to call\n");
  return 1;
}

JNIEXPORT jint JNICALL Java_com_quon_drune_druneutils_utils_Launchwarden_CloseApplication(JNIEnv *, jobject) {
  Say("JNI: Launchwarden_CloseApplication. The function not implemented. Error to call\n");
  return 1;
}

JNIEXPORT jint JNICALL Java_com_quon_drune_druneutils_utils_Launchwarden_IsProcessExists(JNIEnv *, jobject) {
  Say("JNI: Launchwarden_IsProcessExists. The function not implemented. Error to call\n");
  return 1;
}

JNIEXPORT jint JNICALL Java_com_quon_drune_druneutils_utils_Launchwarden_StartProcess(JNIEnv *, jobject) {
  Say("JNI: Launchwarden_StartProcess. The function not implemented. Error to call\n");
  return -1;
}

}  // extern "C"
