// GUID maker of the pane.
#include "GUID.h"

// CreateGUIDString: text form of a fresh random UUID.
CFStringRef CreateGUIDString(void) {
  CFUUIDRef uuid = CFUUIDCreate(kCFAllocatorDefault);
  if (uuid == nullptr) return nullptr;
  CFStringRef text = CFUUIDCreateString(kCFAllocatorDefault, uuid);
  CFRelease(uuid);
  return text;
}
