/* Executable of the bundle the bundle tests load. */
__attribute__((visibility("default"))) int BundleTestAnswer(void) { return 42; }

/* A factory function: hands out one static instance for any type. */
static int gInstance = 7;
__attribute__((visibility("default"))) void *BundleTestFactory(const void *allocator, const void *typeUUID) {
  (void)allocator;
  return typeUUID ? &gInstance : 0;
}
