// Property lists, XML and binary, read with each mutability option. A list
// that reads is written as XML; that text must read back equal, whatever the
// option, and every object made is released again.
#include "FuzzCheck.h"

namespace {

const CFOptionFlags kMutability[] = {kCFPropertyListImmutable, kCFPropertyListMutableContainers,
                                     kCFPropertyListMutableContainersAndLeaves};

CFPropertyListRef Read(CFDataRef data, CFOptionFlags option) {
  CFStringRef error = nullptr;
  CFPropertyListRef list = CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data, option, &error);
  // Exactly one of the two: a list, or why there is none.
  FUZZ_CHECK((list == nullptr) != (error == nullptr));
  if (error) {
    FUZZ_CHECK(CFStringGetLength(error) > 0);
    CFRelease(error);
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  LiveObjectsBalance balance;
  CFDataRef data = FuzzData(bytes, size);
  CFPropertyListRef first = nullptr;
  for (CFOptionFlags option : kMutability) {
    CFPropertyListRef list = Read(data, option);
    // Whether a list reads does not depend on the option, nor what it holds.
    if (option == kCFPropertyListImmutable) {
      first = list;
      if (!list) break;
      FUZZ_CHECK(CFPropertyListIsValid(list, kCFPropertyListXMLFormat_v1_0));
      continue;
    }
    FUZZ_CHECK(list != nullptr);
    FUZZ_CHECK(CFEqual(list, first));
    CFRelease(list);
  }
  if (first) {
    CFDataRef xml = CFPropertyListCreateXMLData(kCFAllocatorDefault, first);
    FUZZ_CHECK(xml != nullptr);
    for (CFOptionFlags option : kMutability) {
      CFPropertyListRef again = Read(xml, option);
      FUZZ_CHECK(again != nullptr);
      FUZZ_CHECK(CFEqual(again, first));
      CFRelease(again);
    }
    // The writer is a function of the value alone.
    CFPropertyListRef again = Read(xml, kCFPropertyListImmutable);
    CFDataRef xml2 = CFPropertyListCreateXMLData(kCFAllocatorDefault, again);
    FUZZ_CHECK(xml2 != nullptr && CFEqual(xml, xml2));
    CFRelease(xml2);
    CFRelease(again);
    CFRelease(xml);
    CFRelease(first);
  }
  CFRelease(data);
  return 0;
}
