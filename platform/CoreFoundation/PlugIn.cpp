// Core Foundation plug-ins: the registry of live instances per factory.
#include <CoreFoundation/CFPlugIn.h>

#include "testing/PlugInInstances.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>

const CFStringRef kCFPlugInFactoriesKey = CFSTR("CFPlugInFactories");
const CFStringRef kCFPlugInTypesKey = CFSTR("CFPlugInTypes");

namespace cf {
namespace {

using FactoryKey = std::array<UInt8, 16>;

std::mutex gInstancesMutex;
std::map<FactoryKey, CFIndex> gInstances;

bool KeyOf(CFUUIDRef factoryID, FactoryKey *key) {
  if (!factoryID || CFGetTypeID(factoryID) != CFUUIDGetTypeID()) return false;
  CFUUIDBytes bytes = CFUUIDGetUUIDBytes(factoryID);
  static_assert(sizeof bytes == 16, "a UUID is 16 bytes");
  std::memcpy(key->data(), &bytes, 16);
  return true;
}

}  // namespace
}  // namespace cf

// ---------------------------------------------------------------- CFPlugInAddInstanceForFactory
void CFPlugInAddInstanceForFactory(CFUUIDRef factoryID) {
  cf::FactoryKey key;
  if (!cf::KeyOf(factoryID, &key)) return;
  std::lock_guard<std::mutex> lock(cf::gInstancesMutex);
  ++cf::gInstances[key];
}

// ---------------------------------------------------------------- CFPlugInRemoveInstanceForFactory
void CFPlugInRemoveInstanceForFactory(CFUUIDRef factoryID) {
  cf::FactoryKey key;
  if (!cf::KeyOf(factoryID, &key)) return;
  std::lock_guard<std::mutex> lock(cf::gInstancesMutex);
  auto found = cf::gInstances.find(key);
  if (found == cf::gInstances.end()) return;
  if (--found->second <= 0) cf::gInstances.erase(found);
}

// ---------------------------------------------------------------- testing hooks
CFIndex CFTestingPlugInInstanceCount(CFUUIDRef factoryID) {
  cf::FactoryKey key;
  if (!cf::KeyOf(factoryID, &key)) return 0;
  std::lock_guard<std::mutex> lock(cf::gInstancesMutex);
  auto found = cf::gInstances.find(key);
  return found == cf::gInstances.end() ? 0 : found->second;
}
