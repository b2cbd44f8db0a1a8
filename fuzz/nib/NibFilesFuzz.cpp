// Nib files of a bundle: the input is the file Contents/Resources/Fuzz.nib
// of a bundle in a private folder. The nib opens exactly when the file is a
// property-list dictionary; every window and menu bar it names is built
// (or refused with one of the statuses the window layer documents), names it
// does not hold are not found, and everything made is released again. The
// target runs without a display, so windows and menu bars are checked and
// refused before any widget is made (windowManagerInternalErr).
#include "FuzzCheck.h"

#include <HIToolbox/IBCarbonRuntime.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

namespace {

struct Bundle {
  std::string root, nib;
  CFBundleRef bundle = nullptr;
  Bundle() {
    char folder[] = "/tmp/fuzz-nib-XXXXXX";
    FUZZ_CHECK(mkdtemp(folder) != nullptr);
    root = std::string(folder) + "/Fuzz.bundle";
    for (const char *sub : {"", "/Contents", "/Contents/Resources"})
      FUZZ_CHECK(mkdir((root + sub).c_str(), 0700) == 0);
    nib = root + "/Contents/Resources/Fuzz.nib";
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(root.data()),
                                                           static_cast<CFIndex>(root.size()), true);
    bundle = CFBundleCreate(kCFAllocatorDefault, url);
    CFRelease(url);
    FUZZ_CHECK(bundle != nullptr);
  }
  // The folder goes when the run ends (the bundle object with the process).
  ~Bundle() {
    unlink(nib.c_str());
    for (const char *sub : {"/Contents/Resources", "/Contents", ""}) rmdir((root + sub).c_str());
    rmdir(root.substr(0, root.rfind('/')).c_str());
  }
};

Bundle &TheBundle() {
  static Bundle bundle;
  return bundle;
}

std::vector<CFStringRef> Keys(CFDictionaryRef d) {
  std::vector<CFStringRef> out;
  CFIndex n = CFDictionaryGetCount(d);
  std::vector<const void *> keys(static_cast<size_t>(n));
  if (n > 0) CFDictionaryGetKeysAndValues(d, keys.data(), nullptr);
  for (const void *k : keys)
    if (k && CFGetTypeID(k) == CFStringGetTypeID()) out.push_back(static_cast<CFStringRef>(k));
  return out;
}

CFDictionaryRef Section(CFTypeRef top, CFStringRef name) {
  CFTypeRef v = CFDictionaryGetValue(static_cast<CFDictionaryRef>(top), name);
  return v && CFGetTypeID(v) == CFDictionaryGetTypeID() ? static_cast<CFDictionaryRef>(v) : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // The bundle keeps the string table it looks texts up in once it has read
  // (or missed) it, and the window layer what it found of the display: one
  // window and one menu bar made before the first input.
  Bundle &b = TheBundle();
  {
    std::ofstream out(b.nib, std::ios::binary | std::ios::trunc);
    out << "<plist version=\"1.0\"><dict><key>Windows</key><dict><key>W</key><dict><key>Title</key><string>T</string>"
           "<key>Width</key><integer>10</integer><key>Height</key><integer>10</integer></dict></dict>"
           "<key>Menus</key><dict><key>M</key><array><dict><key>Title</key><string>M</string></dict></array></dict>"
           "</dict></plist>";
  }
  IBNibRef nib = nullptr;
  FUZZ_CHECK(CreateNibReferenceWithCFBundle(b.bundle, CFSTR("Fuzz"), &nib) == noErr);
  WindowRef window = nullptr;
  CreateWindowFromNib(nib, CFSTR("W"), &window);
  SetMenuBarFromNib(nib, CFSTR("M"));
  DisposeNibReference(nib);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Bundle &b = TheBundle();
  {
    std::ofstream out(b.nib, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  }
  LiveObjectsBalance balance;
  // What the file holds, read on its own.
  CFDataRef bytes = FuzzData(data, size);
  CFPropertyListRef list = CFPropertyListCreateFromXMLData(kCFAllocatorDefault, bytes, kCFPropertyListImmutable, nullptr);
  CFRelease(bytes);
  bool isDictionary = list && CFGetTypeID(list) == CFDictionaryGetTypeID();

  IBNibRef nib = nullptr;
  OSStatus status = CreateNibReferenceWithCFBundle(b.bundle, CFSTR("Fuzz"), &nib);
  if (!isDictionary) {
    FUZZ_CHECK(status == kIBCarbonRuntimeObjectNotOfRequestedType ||
               (size == 0 && status == kIBCarbonRuntimeCantFindNibFile));
    FUZZ_CHECK(nib == nullptr);
    if (list) CFRelease(list);
    return 0;
  }
  FUZZ_CHECK(status == noErr && nib != nullptr);

  if (CFDictionaryRef windows = Section(list, CFSTR("Windows"))) {
    for (CFStringRef name : Keys(windows)) {
      WindowRef window = nullptr;
      OSStatus made = CreateWindowFromNib(nib, name, &window);
      FUZZ_CHECK(made == kIBCarbonRuntimeObjectNotOfRequestedType || made == windowManagerInternalErr ||
                 (made == kIBCarbonRuntimeCantFindObject &&
                  CFGetTypeID(CFDictionaryGetValue(windows, name)) != CFDictionaryGetTypeID()));
      FUZZ_CHECK(window == nullptr);
    }
  }
  if (CFDictionaryRef menus = Section(list, CFSTR("Menus"))) {
    for (CFStringRef name : Keys(menus)) {
      OSStatus set = SetMenuBarFromNib(nib, name);
      FUZZ_CHECK(set == kIBCarbonRuntimeObjectNotOfRequestedType || set == windowManagerInternalErr);
    }
  }
  // A name the nib does not hold.
  WindowRef none = nullptr;
  CFStringRef missing = CFSTR("\x01 no such window");
  if (!Section(list, CFSTR("Windows")) || !CFDictionaryContainsKey(Section(list, CFSTR("Windows")), missing))
    FUZZ_CHECK(CreateWindowFromNib(nib, missing, &none) == kIBCarbonRuntimeCantFindObject && none == nullptr);
  if (!Section(list, CFSTR("Menus")) || !CFDictionaryContainsKey(Section(list, CFSTR("Menus")), missing))
    FUZZ_CHECK(SetMenuBarFromNib(nib, missing) == kIBCarbonRuntimeCantFindObject);

  DisposeNibReference(nib);
  CFRelease(list);
  return 0;
}
