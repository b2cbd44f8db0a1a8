// What every fuzz target checks besides "no crash": a failed property ends
// the run with the property's text, so both the fuzzer and the corpus
// driver report it as a finding.
#ifndef CHROMA_FUZZ_FUZZCHECK_H
#define CHROMA_FUZZ_FUZZCHECK_H

#include <CoreFoundation/CoreFoundation.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/LiveObjects.h"

[[noreturn]] inline void FuzzCheckFailed(const char *what, const char *file, int line) {
  std::fprintf(stderr, "fuzz property failed: %s (%s:%d)\n", what, file, line);
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(condition) ((condition) ? (void)0 : FuzzCheckFailed(#condition, __FILE__, __LINE__))

// The live-object count on entry must be the count on exit: every object an
// input made was released.
class LiveObjectsBalance {
 public:
  LiveObjectsBalance() : start_(CFTestingLiveObjectCount()) {}
  ~LiveObjectsBalance() {
    CFIndex now = CFTestingLiveObjectCount();
    if (now != start_) {
      std::fprintf(stderr, "live objects: %ld before the input, %ld after\n", static_cast<long>(start_),
                   static_cast<long>(now));
      FuzzCheckFailed("live-object count back where it started", __FILE__, __LINE__);
    }
  }
  LiveObjectsBalance(const LiveObjectsBalance &) = delete;
  LiveObjectsBalance &operator=(const LiveObjectsBalance &) = delete;

 private:
  CFIndex start_;
};

inline CFDataRef FuzzData(const uint8_t *bytes, size_t size) {
  return CFDataCreate(kCFAllocatorDefault, bytes, static_cast<CFIndex>(size));
}

inline CFDataRef FuzzData(const std::string &bytes) {
  return FuzzData(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// The UTF-8 form of a string (U+0000 kept), for comparisons and messages.
inline std::string FuzzUTF8(CFStringRef s) {
  if (!s) return std::string();
  CFRange all = CFRangeMake(0, CFStringGetLength(s));
  CFIndex size = 0;
  CFStringGetBytes(s, all, kCFStringEncodingUTF8, 0, false, nullptr, 0, &size);
  std::string out(static_cast<size_t>(size), '\0');
  CFStringGetBytes(s, all, kCFStringEncodingUTF8, 0, false, reinterpret_cast<UInt8 *>(&out[0]), size, &size);
  out.resize(static_cast<size_t>(size));
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

#endif
