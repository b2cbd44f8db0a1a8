/* Executable of the bundle the bundle tests load. */
#include <CoreFoundation/CFBundle.h>

__attribute__((visibility("default"))) int BundleTestAnswer(void) { return 42; }

/* A factory function: hands out one static instance for any type. */
static int gInstance = 7;
__attribute__((visibility("default"))) void *BundleTestFactory(const void *allocator, const void *typeUUID) {
  (void)allocator;
  return typeUUID ? &gInstance : 0;
}

/* Plug-ins may look up their bundle while they are being loaded. */
static int gFoundWhenLoaded = 0;
__attribute__((constructor)) static void BundleTestLoaded(void) {
  gFoundWhenLoaded = CFBundleGetBundleWithIdentifier(CFSTR("com.example.bundletest.pde")) != 0;
}
__attribute__((visibility("default"))) int BundleTestFoundItselfWhenLoaded(void) { return gFoundWhenLoaded; }
