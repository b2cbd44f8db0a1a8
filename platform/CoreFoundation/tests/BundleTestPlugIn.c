/* Executable of the bundle the bundle tests load. */
__attribute__((visibility("default"))) int BundleTestAnswer(void) { return 42; }
