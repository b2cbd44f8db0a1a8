// Core Foundation plug-ins: the registry of live instances per factory.
#include <CoreFoundation/CFPlugIn.h>

#include "testing/PlugInInstances.h"

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDictionary.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

const CFStringRef kCFPlugInFactoriesKey = CFSTR("CFPlugInFactories");
const CFStringRef kCFPlugInTypesKey = CFSTR("CFPlugInTypes");

namespace cf {

std::vector<std::string> FactoriesForType(CFUUIDRef type);
// The result is cast to CFPlugInFactoryFunction in CFPlugInInstanceCreate, and null there means
// that no instance is made.
void *FactoryFunction(CFUUIDRef factory, CFUUIDRef type);

namespace {

// The caller owns the result, which is null when the text is not valid UTF-8.
CFStringRef StringOf(const std::string &text) {
  return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

using FactoryKey = std::array<UInt8, 16>;

// Guards gInstances: hold it for every lookup or change.
std::mutex gInstancesMutex;
// Holds positive counts only. A factory without live instances has no entry, so absence means 0.
std::map<FactoryKey, CFIndex> gInstances;

// The key is the UUID's bytes, not the object's address, so separate CFUUID objects with the same
// value share one count. On false the key is left unset and must not be used.
bool KeyOf(CFUUIDRef factoryID, FactoryKey *key) {
  if (!factoryID || CFGetTypeID(factoryID) != CFUUIDGetTypeID()) return false;
  CFUUIDBytes bytes = CFUUIDGetUUIDBytes(factoryID);
  static_assert(sizeof bytes == 16, "a UUID is 16 bytes");
  std::memcpy(key->data(), &bytes, 16);
  return true;
}

}  // namespace
}  // namespace cf

// ---------------------------------------------------------------- CFPlugInGetTypeID
CFTypeID CFPlugInGetTypeID(void) { return CFBundleGetTypeID(); }

// ---------------------------------------------------------------- CFPlugInCreate
CFPlugInRef CFPlugInCreate(CFAllocatorRef allocator, CFURLRef plugInURL) {
  // A plug-in is simply a bundle here, which is why the type ID is the bundle's and
  // CFPlugInGetBundle returns its argument.
  return CFBundleCreate(allocator, plugInURL);
}

// ---------------------------------------------------------------- CFPlugInGetBundle
CFBundleRef CFPlugInGetBundle(CFPlugInRef plugIn) { return plugIn; }

// ---------------------------------------------------------------- CFPlugInFindFactoriesForPlugInType
CFArrayRef CFPlugInFindFactoriesForPlugInType(CFUUIDRef typeUUID) {
  // Created before the check so that a bad type gives an empty array rather than null. The caller
  // releases it either way.
  CFMutableArrayRef result = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  if (!typeUUID || CFGetTypeID(typeUUID) != CFUUIDGetTypeID()) return result;
  std::vector<std::string> factories = cf::FactoriesForType(typeUUID);
  for (const std::string &text : factories) {
    CFStringRef string = cf::StringOf(text);
    // A factory string that does not parse as a UUID is skipped, and the others are still
    // returned.
    CFUUIDRef factory = string ? CFUUIDCreateFromString(kCFAllocatorDefault, string) : nullptr;
    if (factory) {
      CFArrayAppendValue(result, factory);
      // The array retained the UUID through its callbacks, so the local reference is dropped.
      CFRelease(factory);
    }
    if (string) CFRelease(string);
  }
  return result;
}

// ---------------------------------------------------------------- CFPlugInInstanceCreate
void *CFPlugInInstanceCreate(CFAllocatorRef allocator, CFUUIDRef factoryUUID, CFUUIDRef typeUUID) {
  if (!factoryUUID || CFGetTypeID(factoryUUID) != CFUUIDGetTypeID()) return nullptr;
  if (!typeUUID || CFGetTypeID(typeUUID) != CFUUIDGetTypeID()) return nullptr;
  CFPlugInFactoryFunction factory =
      reinterpret_cast<CFPlugInFactoryFunction>(cf::FactoryFunction(factoryUUID, typeUUID));
  // The factory receives the type UUID and its result is passed on unchanged. The registry is not
  // touched here: counts change through the add and remove calls below.
  return factory ? factory(allocator, typeUUID) : nullptr;
}

// ---------------------------------------------------------------- CFPlugInAddInstanceForFactory
void CFPlugInAddInstanceForFactory(CFUUIDRef factoryID) {
  cf::FactoryKey key;
  if (!cf::KeyOf(factoryID, &key)) return;
  std::lock_guard<std::mutex> lock(cf::gInstancesMutex);
  // The index operator starts a missing entry at 0, so the first call for a factory leaves 1.
  ++cf::gInstances[key];
}

// ---------------------------------------------------------------- CFPlugInRemoveInstanceForFactory
void CFPlugInRemoveInstanceForFactory(CFUUIDRef factoryID) {
  cf::FactoryKey key;
  if (!cf::KeyOf(factoryID, &key)) return;
  std::lock_guard<std::mutex> lock(cf::gInstancesMutex);
  // Uses find because the index operator would create an entry for an unknown factory. Removing an
  // instance that was never added does nothing.
  auto found = cf::gInstances.find(key);
  if (found == cf::gInstances.end()) return;
  // The entry goes when its count reaches 0: after two adds, the first remove leaves 1 and the
  // second erases it.
  if (--found->second <= 0) cf::gInstances.erase(found);
}

// ---------------------------------------------------------------- testing hooks
CFIndex CFTestingPlugInInstanceCount(CFUUIDRef factoryID) {
  cf::FactoryKey key;
  if (!cf::KeyOf(factoryID, &key)) return 0;
  std::lock_guard<std::mutex> lock(cf::gInstancesMutex);
  auto found = cf::gInstances.find(key);
  // The count is copied while the lock is held, so it may be out of date once the caller sees it.
  return found == cf::gInstances.end() ? 0 : found->second;
}
