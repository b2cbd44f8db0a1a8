// Reference counts and live-object counts, in a process of one thread and
// then with threads that share objects. The tests run in this order: the
// first ones before any other thread has started.
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFString.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "testing/LiveObjects.h"

namespace {

CFStringRef NewText(const char *text) {
  return CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
}

TEST(ReferenceCount, OneThreadCountsEveryRetainAndRelease) {
  CFIndex live = CFTestingLiveObjectCount();
  CFStringRef text = NewText("counted");
  EXPECT_EQ(live + 1, CFTestingLiveObjectCount());
  for (int i = 0; i < 1000; ++i) CFRetain(text);
  EXPECT_EQ(1001, CFGetRetainCount(text));
  for (int i = 0; i < 1000; ++i) CFRelease(text);
  EXPECT_EQ(1, CFGetRetainCount(text));
  CFRelease(text);
  EXPECT_EQ(live, CFTestingLiveObjectCount());
}

// Threads retain and release one shared object, and make and destroy their
// own, all at once: no update may be lost.
TEST(ReferenceCount, ThreadsSharingObjectsLoseNoUpdate) {
  CFIndex live = CFTestingLiveObjectCount();
  CFStringRef shared = NewText("shared");
  constexpr int kThreads = 8;
  constexpr int kRounds = 100000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([shared, t] {
      for (int i = 0; i < kRounds; ++i) {
        CFRetain(shared);
        int n = t * kRounds + i;
        CFNumberRef own = CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &n);
        CFRelease(shared);
        CFRelease(own);
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(1, CFGetRetainCount(shared));
  EXPECT_EQ(live + 1, CFTestingLiveObjectCount());
  CFRelease(shared);
  EXPECT_EQ(live, CFTestingLiveObjectCount());
}

// Once threads have been, the last release by another thread still
// destroys the object exactly once.
TEST(ReferenceCount, LastReleaseOnAnotherThreadDestroysOnce) {
  CFIndex live = CFTestingLiveObjectCount();
  std::vector<CFStringRef> texts;
  for (int i = 0; i < 1000; ++i) texts.push_back(NewText("handed over"));
  std::thread other([&texts] {
    for (CFStringRef text : texts) CFRelease(text);
  });
  other.join();
  EXPECT_EQ(live, CFTestingLiveObjectCount());
}

}  // namespace
