// Core Foundation bundles: directory bundles, their info dictionary,
// resources, localized strings tables, the main bundle and code loading.
#include <CoreFoundation/CFBundle.h>

#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFPlugIn.h>
#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/CFUUID.h>

#include "Runtime.h"
#include "UTF8Text.h"
#include "URLAccess.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>

// Turns a directory into a bundle object and answers the C calls from it. Construction settles the
// folder layout, reads Info.plist and ranks the .lproj folders; strings tables and the executable
// wait until they are asked for, under the bundle's own mutex. Constructed bundles enter a
// registry that the identifier and plug-in lookups walk under a lock of its own. The main bundle
// is made once, on first request, and is the one bundle created immortal.
const CFStringRef kCFBundleInfoDictionaryVersionKey = CFSTR("CFBundleInfoDictionaryVersion");
const CFStringRef kCFBundleExecutableKey = CFSTR("CFBundleExecutable");
const CFStringRef kCFBundleIdentifierKey = CFSTR("CFBundleIdentifier");
const CFStringRef kCFBundleVersionKey = CFSTR("CFBundleVersion");
const CFStringRef kCFBundleDevelopmentRegionKey = CFSTR("CFBundleDevelopmentRegion");
const CFStringRef kCFBundleNameKey = CFSTR("CFBundleName");

namespace cf {

// Parses a strings table (defined in BundleStrings.cpp). Returns a new
// dictionary, empty when the bytes are not a table.
CFDictionaryRef CreateStringsTableFromBytes(const std::string &bytes);

namespace {

class Bundle;

// Bundle objects alive in the process, oldest first (for lookup by identifier).
std::mutex gRegistryMutex;
// The pointers hold no reference. A bundle whose count has reached zero can still be listed while
// its destructor waits for the lock, so a lookup must check for that before handing a bundle out.
std::vector<Bundle *> gRegistry;

using cf::UTF8;

// True for folders as well as files, so a resource may be a folder.
bool Exists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

// Languages to try, best first, from the process's locale settings.
std::vector<std::string> PreferredLanguages() {
  std::vector<std::string> names;
  auto addLocale = [&names](std::string value) {
    // Encoding and modifier are cut off: "de_DE.UTF-8" adds "de_DE" and then the broader "de".
    // "C.UTF-8" shrinks to "C" and adds nothing.
    size_t cut = value.find_first_of(".@");
    if (cut != std::string::npos) value.resize(cut);
    if (value.empty() || value == "C" || value == "POSIX") return;
    names.push_back(value);
    size_t underscore = value.find('_');
    if (underscore != std::string::npos) names.push_back(value.substr(0, underscore));
  };
  const char *language = std::getenv("LANGUAGE");
  if (language && *language) {
    std::string list(language);
    size_t start = 0;
    // For "de:fr" start goes 0, 3, 6 and the loop ends past the size of 5. An empty item is passed
    // on too, and addLocale drops it.
    while (start <= list.size()) {
      size_t colon = list.find(':', start);
      if (colon == std::string::npos) colon = list.size();
      addLocale(list.substr(start, colon - start));
      start = colon + 1;
    }
  }
  // The first of these that is set and not empty decides, and the rest are not looked at. Its
  // languages come after those from LANGUAGE.
  for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *value = std::getenv(variable);
    if (value && *value) {
      addLocale(value);
      break;
    }
  }
  return names;
}

// The old folder names of a few languages ("English.lproj").
const char *LegacyLanguageName(const std::string &code) {
  static const struct {
    const char *code, *name;
  } kNames[] = {{"en", "English"}, {"de", "German"}, {"fr", "French"},  {"it", "Italian"},
                {"es", "Spanish"}, {"nl", "Dutch"},  {"ja", "Japanese"}};
  // Just the bare code matches. "de_DE" finds nothing here, but PreferredLanguages also lists
  // "de", which does.
  for (const auto &n : kNames)
    if (code == n.code) return n.name;
  return nullptr;
}

// The paths, info_ and localizations_ are settled in the constructor and read afterwards without a
// lock. Loading and the table cache change later and use mutex_.
class Bundle final : public Object {
 public:
  Bundle(const std::string &path, bool isMain) : Object(kTypeBundle, isMain), path_(path), isMain_(isMain) {
    // A Contents folder decides the layout. With it, /a/X.app reads its info from
    // /a/X.app/Contents and resources from /a/X.app/Contents/Resources; without it, all three
    // paths are /a/X.app.
    flat_ = !IsDirectory(path_ + "/Contents");
    contents_ = flat_ ? path_ : path_ + "/Contents";
    resources_ = flat_ ? path_ : contents_ + "/Resources";
    url_ = CreateURLForPath(path_, true);
    // The order matters: loadInfo needs contents_, and findLocalizations needs the development
    // region from info_.
    loadInfo();
    findLocalizations();
    // Registered last, so that another thread cannot find a half-built bundle.
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    gRegistry.push_back(this);
  }
  ~Bundle() override {
    {
      // The bundle leaves the registry before info_ is released, because lookups read info_ under
      // this lock. The inner scope drops the lock before the releases below.
      std::lock_guard<std::mutex> lock(gRegistryMutex);
      gRegistry.erase(std::remove(gRegistry.begin(), gRegistry.end(), this), gRegistry.end());
    }
    for (auto &table : tables_) CFRelease(table.second);
    if (info_) CFRelease(info_);
    if (url_) CFRelease(url_);
    // The executable stays loaded: code and pointers from it may be in use.
  }
  const char *typeName() const override { return "CFBundle"; }
  CFStringRef copyDescription() const override {
    return CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("CFBundle %p <%s> (%s)"),
                                    static_cast<const void *>(this), path_.c_str(),
                                    handle_ ? "executable loaded" : "not loaded");
  }

  CFStringRef stringValue(CFStringRef key) const {
    CFTypeRef value = info_ ? CFDictionaryGetValue(info_, key) : nullptr;
    // A borrowed reference that lives as long as info_. A value of another type counts as missing.
    return value && CFGetTypeID(value) == CFStringGetTypeID() ? static_cast<CFStringRef>(value) : nullptr;
  }

  std::string executablePath() const {
    // Set for the main bundle, where the running program is known and Info.plist need not name it.
    if (!processPath_.empty()) return processPath_;
    std::string name = UTF8(stringValue(kCFBundleExecutableKey));
    if (name.empty()) return std::string();
    std::string path = flat_ ? path_ + "/" + name : contents_ + "/MacOS/" + name;
    // A name in Info.plist without a regular file behind it gives an empty path.
    return IsRegularFile(path) ? path : std::string();
  }

  // The path of a resource, or empty.
  std::string resourcePath(const std::string &file, const std::string &subdir) const {
    std::string tail = subdir.empty() ? file : subdir + "/" + file;
    std::string path = resources_ + "/" + tail;
    // The unlocalized place wins over the language folders. For "a.txt" the order is
    // Resources/a.txt, then for example Resources/de.lproj/a.txt, in the order of localizations_.
    if (Exists(path)) return path;
    for (const std::string &lproj : localizations_) {
      path = resources_ + "/" + lproj + "/" + tail;
      if (Exists(path)) return path;
    }
    return std::string();
  }

  // The strings table of the given name, read once (a new reference).
  CFDictionaryRef copyTable(const std::string &name) {
    // Held while the file is read, so two threads asking for the same table do not both parse it.
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = tables_.find(name);
    if (found == tables_.end()) {
      std::string bytes;
      std::string path = resourcePath(name + ".strings", std::string());
      CFDictionaryRef table = nullptr;
      if (!path.empty() && ReadWholeFile(path, &bytes) == 0) table = CreateStringsTableFromBytes(bytes);
      // A missing or unreadable table is cached as an empty dictionary, so the disk is not
      // searched again for it.
      if (!table)
        table = CFDictionaryCreate(kCFAllocatorDefault, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                   &kCFTypeDictionaryValueCallBacks);
      found = tables_.emplace(name, table).first;
    }
    // The cache keeps its own reference, and the caller releases this one.
    return static_cast<CFDictionaryRef>(CFRetain(found->second));
  }

  bool load() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_) return true;
    if (isMain_) {
      // A null name opens the running program itself, which is already in memory.
      handle_ = ::dlopen(nullptr, RTLD_NOW);
      return handle_ != nullptr;
    }
    std::string path = executablePath();
    if (path.empty()) {
      std::fprintf(stderr, "CFBundleLoadExecutable: %s has no executable\n", path_.c_str());
      return false;
    }
    // RTLD_NOW makes an unresolved symbol fail here and not at some later call. RTLD_LOCAL keeps
    // the symbols from serving libraries loaded afterwards.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) std::fprintf(stderr, "CFBundleLoadExecutable: %s\n", ::dlerror());
    return handle_ != nullptr;
  }

  void unload() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The main program's handle is just forgotten. In either case a later load opens the
    // executable again.
    if (handle_ && !isMain_) ::dlclose(handle_);
    handle_ = nullptr;
  }

  bool loaded() {
    std::lock_guard<std::mutex> lock(mutex_);
    return handle_ != nullptr;
  }

  void *symbol(const std::string &name) {
    // load takes mutex_ itself and the mutex is not recursive, so it must run before the lock
    // below. The handle is tested again because an unload may slip in between.
    if (!load()) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    return handle_ ? ::dlsym(handle_, name.c_str()) : nullptr;
  }

  std::string path_;
  std::string contents_;
  std::string resources_;
  std::string processPath_;  // the main bundle's executable
  bool flat_ = false;
  bool isMain_;
  CFURLRef url_ = nullptr;
  // Owned. loadInfo puts an empty dictionary here when there is no usable Info.plist, so lookups
  // need no case for a missing file.
  CFDictionaryRef info_ = nullptr;
  std::vector<std::string> localizations_;  // "<language>.lproj" folders, best first

 private:
  void loadInfo() {
    std::string bytes;
    if (ReadWholeFile(contents_ + "/Info.plist", &bytes) == 0 && !bytes.empty()) {
      CFDataRef data = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(bytes.data()),
                                    static_cast<CFIndex>(bytes.size()));
      CFPropertyListRef list = CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data, kCFPropertyListImmutable,
                                                               nullptr);
      CFRelease(data);
      if (list && CFGetTypeID(list) == CFDictionaryGetTypeID())
        info_ = static_cast<CFDictionaryRef>(list);
      else if (list)
        CFRelease(list);
    }
    if (!info_)
      info_ = CFDictionaryCreate(kCFAllocatorDefault, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                 &kCFTypeDictionaryValueCallBacks);
  }

  void findLocalizations() {
    std::vector<std::string> present;
    if (DIR *dir = ::opendir(resources_.c_str())) {
      while (struct dirent *entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // ".lproj" has 6 characters, and the size test demands a language name in front of it.
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".lproj") == 0) present.push_back(name);
      }
      ::closedir(dir);
    }
    // Best first: the user's languages, the bundle's development region, then the fixed fallbacks.
    // readdir gives no useful order, so the ranking comes from this list alone.
    std::vector<std::string> wanted = PreferredLanguages();
    std::string region = UTF8(stringValue(kCFBundleDevelopmentRegionKey));
    if (!region.empty()) wanted.push_back(region);
    for (const char *fallback : {"en", "English", "Base"}) wanted.push_back(fallback);
    for (const std::string &language : wanted) {
      // "en" tries "en.lproj" and then "English.lproj".
      std::vector<std::string> candidates{language + ".lproj"};
      if (const char *legacy = LegacyLanguageName(language)) candidates.push_back(std::string(legacy) + ".lproj");
      for (const std::string &candidate : candidates) {
        // A folder is taken at its first, best rank and not repeated. Folders of languages nobody
        // asked for are left out, so resourcePath does not search them.
        if (std::find(present.begin(), present.end(), candidate) != present.end() &&
            std::find(localizations_.begin(), localizations_.end(), candidate) == localizations_.end())
          localizations_.push_back(candidate);
      }
    }
  }

  std::mutex mutex_;
  void *handle_ = nullptr;
  // Keyed by table name without ".strings". The map owns one reference to each table, released in
  // the destructor.
  std::map<std::string, CFDictionaryRef> tables_;
};

Bundle *AsBundle(CFBundleRef ref) { return As<Bundle>(ref, kTypeBundle); }

// Null stays null, which CFBundleGetMainBundle relies on when there is no main bundle.
CFBundleRef Ref(Bundle *b) { return reinterpret_cast<CFBundleRef>(b); }

// An absolute path without trailing slashes, or empty.
std::string AbsolutePath(std::string path) {
  if (path.empty()) return path;
  // A relative path is joined to the current folder, but "." and ".." stay as they are. The loop
  // below stops at one character, so "/" survives.
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return std::string();
    path = std::string(cwd) + "/" + path;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The process's executable, by the main-bundle rule in CFBundle.h.
std::string ProcessPath() {
  // A non-empty CFProcessPath in the environment overrides the real executable.
  const char *given = std::getenv("CFProcessPath");
  if (given && *given) return AbsolutePath(given);
  char buffer[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return std::string();
  // readlink writes no NUL. The buffer has one byte more than the limit, so this index fits even
  // for the longest result.
  buffer[n] = '\0';
  return buffer;
}

std::string MainBundlePath(const std::string &executable) {
  size_t slash = executable.rfind('/');
  if (slash == std::string::npos) return std::string();
  // "/a/X.app/Contents/MacOS/X" leads to "/a/X.app", "/usr/bin/x" to "/usr/bin", and "/x" to "/".
  // A path with no slash gives no bundle.
  std::string folder = slash == 0 ? "/" : executable.substr(0, slash);
  static const std::string kSuffix = "/Contents/MacOS";
  if (folder.size() > kSuffix.size() && folder.compare(folder.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
    return folder.substr(0, folder.size() - kSuffix.size());
  return folder;
}

// Stays null when the executable's folder cannot be determined or is not a directory.
Bundle *gMainBundle = nullptr;
std::once_flag gMainOnce;

}  // namespace
}  // namespace cf

namespace cf {

// For the plug-in host calls: the factories that live bundles list for a
// type, and the factory function of one factory for a type. Info
// dictionaries name UUIDs as strings, in either case; they are compared as
// UUIDs. Both read info dictionaries under the registry lock, which a dying
// bundle needs before it frees anything. Code is loaded outside that lock,
// with a reference on the bundle: a plug-in's initialisers may look bundles
// up or make new ones.
namespace {

bool NamesUUID(CFTypeRef text, CFUUIDRef uuid) {
  // Info.plist may hold values of any type here, so the type is checked before the cast.
  if (!text || CFGetTypeID(text) != CFStringGetTypeID()) return false;
  CFUUIDRef parsed = CFUUIDCreateFromString(kCFAllocatorDefault, static_cast<CFStringRef>(text));
  bool same = parsed && CFEqual(parsed, uuid);
  if (parsed) CFRelease(parsed);
  return same;
}

// The value of the entry of dictionary (itself a value of info) whose key
// names uuid; null when there is none.
CFTypeRef ValueForUUID(CFDictionaryRef info, CFStringRef dictionary, CFUUIDRef uuid) {
  CFTypeRef table = CFDictionaryGetValue(info, dictionary);
  if (!table || CFGetTypeID(table) != CFDictionaryGetTypeID()) return nullptr;
  CFDictionaryRef d = static_cast<CFDictionaryRef>(table);
  CFIndex n = CFDictionaryGetCount(d);
  // The entries are walked because a direct lookup compares key strings, and would miss a UUID
  // written in the other case.
  std::vector<const void *> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
  if (n > 0) CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
  for (CFIndex i = 0; i < n; ++i)
    if (NamesUUID(keys[i], uuid)) return values[i];
  return nullptr;
}

// The factory UUID strings a bundle lists for the type.
std::vector<CFStringRef> ListedFactories(Bundle *b, CFUUIDRef type) {
  std::vector<CFStringRef> factories;
  // The strings returned are borrowed from info_, so the caller must use them while the registry
  // lock keeps the bundle from freeing it.
  CFTypeRef list = ValueForUUID(b->info_, kCFPlugInTypesKey, type);
  if (!list || CFGetTypeID(list) != CFArrayGetTypeID()) return factories;
  for (CFIndex i = 0, n = CFArrayGetCount(static_cast<CFArrayRef>(list)); i < n; ++i) {
    CFTypeRef factory = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(list), i);
    if (factory && CFGetTypeID(factory) == CFStringGetTypeID()) factories.push_back(static_cast<CFStringRef>(factory));
  }
  return factories;
}

}  // namespace

std::vector<std::string> FactoriesForType(CFUUIDRef type) {
  std::vector<std::string> factories;
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  for (Bundle *b : gRegistry)
    for (CFStringRef factory : ListedFactories(b, type)) factories.push_back(UTF8(factory));
  return factories;
}

void *FactoryFunction(CFUUIDRef factory, CFUUIDRef type) {
  Bundle *owner = nullptr;
  std::string function;
  {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    for (Bundle *b : gRegistry) {
      CFTypeRef name = ValueForUUID(b->info_, kCFPlugInFactoriesKey, factory);
      if (!name || CFGetTypeID(name) != CFStringGetTypeID()) continue;
      std::vector<CFStringRef> listed = ListedFactories(b, type);
      // A bundle qualifies when it both maps the factory to a function name and lists that factory
      // for the type. One of the two is not enough.
      bool serves = std::any_of(listed.begin(), listed.end(), [&](CFStringRef f) { return NamesUUID(f, factory); });
      // A bundle that is already dying cannot be retained, so the search goes on with the next
      // one.
      if (!serves || !b->retainIfAlive()) continue;
      owner = b;
      function = UTF8(static_cast<CFStringRef>(name));
      break;
    }
  }
  if (!owner) return nullptr;
  // This loads the executable when needed and gives null if that fails or the function is missing.
  void *pointer = owner->symbol(function);
  CFRelease(Ref(owner));  // the code stays loaded
  return pointer;
}

}  // namespace cf

// ---------------------------------------------------------------- CFBundleGetTypeID
CFTypeID CFBundleGetTypeID(void) { return cf::kTypeBundle; }

// ---------------------------------------------------------------- CFBundleCreate
CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
  std::string path;
  if (!bundleURL || !cf::FileSystemPathOfURL(bundleURL, &path)) return nullptr;
  path = cf::AbsolutePath(path);
  // A bundle has to be an existing directory, but an Info.plist is not required.
  if (path.empty() || !cf::IsDirectory(path)) return nullptr;
  // Each call makes a new object, even for a path that already has one. The caller owns the
  // reference.
  return cf::Ref(new cf::Bundle(path, false));
}

// ---------------------------------------------------------------- CFBundleGetMainBundle
CFBundleRef CFBundleGetMainBundle(void) {
  // The lambda returns normally on failure too, so the attempt is not repeated and later calls
  // keep getting null.
  std::call_once(cf::gMainOnce, [] {
    std::string executable = cf::ProcessPath();
    std::string path = cf::MainBundlePath(executable);
    if (path.empty() || !cf::IsDirectory(path)) return;
    cf::gMainBundle = new cf::Bundle(path, true);  // immortal: lives as long as the process
    cf::gMainBundle->processPath_ = executable;
  });
  return cf::Ref(cf::gMainBundle);
}

// ---------------------------------------------------------------- CFBundleGetBundleWithIdentifier
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) {
  if (!bundleID) return nullptr;
  // Makes sure the main bundle is registered. This must come before the lock, since the Bundle
  // constructor takes the same mutex.
  CFBundleGetMainBundle();
  std::lock_guard<std::mutex> lock(cf::gRegistryMutex);
  // The main bundle wins over others with the same identifier; among the rest, the oldest does.
  if (cf::gMainBundle) {
    CFStringRef id = cf::gMainBundle->stringValue(kCFBundleIdentifierKey);
    if (id && CFEqual(id, bundleID)) return cf::Ref(cf::gMainBundle);
  }
  for (cf::Bundle *b : cf::gRegistry) {
    if (b->retainCount() == 0) continue;  // being destroyed, waiting for the lock to leave the list
    CFStringRef id = b->stringValue(kCFBundleIdentifierKey);
    if (id && CFEqual(id, bundleID)) return cf::Ref(b);
  }
  return nullptr;
}

// ---------------------------------------------------------------- CFBundleGetIdentifier
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
  cf::Bundle *b = cf::AsBundle(bundle);
  return b ? b->stringValue(kCFBundleIdentifierKey) : nullptr;
}

// ---------------------------------------------------------------- CFBundleGetInfoDictionary
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) {
  cf::Bundle *b = cf::AsBundle(bundle);
  return b ? b->info_ : nullptr;
}

// ---------------------------------------------------------------- CFBundleGetValueForInfoDictionaryKey
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
  cf::Bundle *b = cf::AsBundle(bundle);
  return b && key ? CFDictionaryGetValue(b->info_, key) : nullptr;
}

// ---------------------------------------------------------------- CFBundleGetDevelopmentRegion
CFStringRef CFBundleGetDevelopmentRegion(CFBundleRef bundle) {
  cf::Bundle *b = cf::AsBundle(bundle);
  return b ? b->stringValue(kCFBundleDevelopmentRegionKey) : nullptr;
}

// ---------------------------------------------------------------- CFBundleCopyBundleURL
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
  cf::Bundle *b = cf::AsBundle(bundle);
  // The caller gets a reference of its own to the stored URL.
  return b && b->url_ ? static_cast<CFURLRef>(CFRetain(b->url_)) : nullptr;
}

// ---------------------------------------------------------------- CFBundleCopyExecutableURL
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle) {
  cf::Bundle *b = cf::AsBundle(bundle);
  if (!b) return nullptr;
  std::string path = b->executablePath();
  return path.empty() ? nullptr : cf::CreateURLForPath(path, false);
}

// ---------------------------------------------------------------- CFBundleCopyResourcesDirectoryURL
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle) {
  cf::Bundle *b = cf::AsBundle(bundle);
  // Built from the layout alone: the folder may not exist.
  return b ? cf::CreateURLForPath(b->resources_, true) : nullptr;
}

// ---------------------------------------------------------------- CFBundleCopyResourceURL
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName) {
  cf::Bundle *b = cf::AsBundle(bundle);
  if (!b || !resourceName) return nullptr;
  std::string file = cf::UTF8(resourceName);
  std::string type = cf::UTF8(resourceType);
  // The type may come with or without its dot: "icon" with "png" or ".png" gives "icon.png".
  if (!type.empty()) file += type[0] == '.' ? type : "." + type;
  if (file.empty()) return nullptr;
  std::string path = b->resourcePath(file, cf::UTF8(subDirName));
  // The URL records whether the resource is a folder.
  return path.empty() ? nullptr : cf::CreateURLForPath(path, cf::IsDirectory(path));
}

// ---------------------------------------------------------------- CFBundleCopyLocalizedString
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value,
                                        CFStringRef tableName) {
  if (!key) return nullptr;
  cf::Bundle *b = cf::AsBundle(bundle);
  if (b) {
    std::string table = tableName && CFStringGetLength(tableName) > 0 ? cf::UTF8(tableName) : "Localizable";
    CFDictionaryRef strings = b->copyTable(table);
    CFTypeRef found = CFDictionaryGetValue(strings, key);
    // The string belongs to the table, which is released next, so the result is copied first.
    CFStringRef result = found && CFGetTypeID(found) == CFStringGetTypeID()
                             ? CFStringCreateCopy(kCFAllocatorDefault, static_cast<CFStringRef>(found))
                             : nullptr;
    CFRelease(strings);
    if (result) return result;
  }
  // The order is table entry, then a non-empty value, then the key itself, so an untranslated key
  // shows up as its own text. A null bundle comes straight here. The caller releases the result.
  if (value && CFStringGetLength(value) > 0) return CFStringCreateCopy(kCFAllocatorDefault, value);
  return CFStringCreateCopy(kCFAllocatorDefault, key);
}

// ---------------------------------------------------------------- CFBundleLoadExecutable
Boolean CFBundleLoadExecutable(CFBundleRef bundle) {
  cf::Bundle *b = cf::AsBundle(bundle);
  return b ? b->load() : false;
}

// ---------------------------------------------------------------- CFBundleIsExecutableLoaded
Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle) {
  cf::Bundle *b = cf::AsBundle(bundle);
  // Asks for the state without loading anything.
  return b ? b->loaded() : false;
}

// ---------------------------------------------------------------- CFBundleUnloadExecutable
void CFBundleUnloadExecutable(CFBundleRef bundle) {
  cf::Bundle *b = cf::AsBundle(bundle);
  if (b) b->unload();
}

// ---------------------------------------------------------------- CFBundleGetFunctionPointerForName
void *CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName) {
  cf::Bundle *b = cf::AsBundle(bundle);
  if (!b || !functionName) return nullptr;
  // Loads the executable first if that has not happened yet.
  return b->symbol(cf::UTF8(functionName));
}
