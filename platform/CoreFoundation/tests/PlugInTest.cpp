// Contract tests of the plug-in instance registry and the COM-style types.
#include <CoreFoundation/CFPlugInCOM.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <vector>

#include "testing/LiveObjects.h"
#include "testing/PlugInInstances.h"

namespace {

// The caller owns the UUID and must release it.
CFUUIDRef UUID(CFStringRef text) { return CFUUIDCreateFromString(kCFAllocatorDefault, text); }

TEST(PlugInRegistry, CountsInstancesPerFactory) {
  // Taken before the UUIDs exist and compared after their release, so a registry that still held
  // one of them would be noticed.
  CFIndex live = CFTestingLiveObjectCount();
  CFUUIDRef a = UUID(CFSTR("1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9"));
  // The same value in lower case: parsing ignores the case of hex digits, so both name one
  // factory.
  CFUUIDRef sameAsA = UUID(CFSTR("1f2e3d4c-5b6a-4978-8695-a4b3c2d1e0f9"));
  CFUUIDRef b = UUID(CFSTR("BCB3F2A1-5F1E-4E8B-9C2F-6A7C0E1D2F30"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // A factory that was not registered counts as 0.
  EXPECT_EQ(CFTestingPlugInInstanceCount(a), 0);
  CFPlugInAddInstanceForFactory(a);
  CFPlugInAddInstanceForFactory(sameAsA);  // the factory is its UUID's value, not the object
  CFPlugInAddInstanceForFactory(b);
  EXPECT_EQ(CFTestingPlugInInstanceCount(a), 2);
  EXPECT_EQ(CFTestingPlugInInstanceCount(b), 1);
  CFPlugInRemoveInstanceForFactory(a);
  EXPECT_EQ(CFTestingPlugInInstanceCount(sameAsA), 1);
  CFPlugInRemoveInstanceForFactory(a);
  CFPlugInRemoveInstanceForFactory(a);  // one too many: stays at 0
  EXPECT_EQ(CFTestingPlugInInstanceCount(a), 0);
  // Proves the floor at 0: had the surplus removal gone to -1, this addition would give 0 and not
  // 1.
  CFPlugInAddInstanceForFactory(a);
  EXPECT_EQ(CFTestingPlugInInstanceCount(a), 1);
  CFPlugInRemoveInstanceForFactory(a);
  CFPlugInRemoveInstanceForFactory(b);
  EXPECT_EQ(CFTestingPlugInInstanceCount(b), 0);
  // A null factory is ignored, so its count remains 0.
  CFPlugInAddInstanceForFactory(nullptr);
  EXPECT_EQ(CFTestingPlugInInstanceCount(nullptr), 0);
  CFRelease(a);
  CFRelease(sameAsA);
  CFRelease(b);
  EXPECT_EQ(CFTestingLiveObjectCount(), live);
}

TEST(PlugInRegistry, ThreadsAddAndRemoveSafely) {
  CFUUIDRef factory = UUID(CFSTR("0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([factory] {
      // Each thread adds before it removes. Its own additions cover its removals, so the count
      // cannot reach the floor at 0, where a removal would have no effect and spoil the total.
      for (int i = 0; i < 2000; ++i) CFPlugInAddInstanceForFactory(factory);
      for (int i = 0; i < 1000; ++i) CFPlugInRemoveInstanceForFactory(factory);
    });
  // The count is final once all threads have ended: 4 * (2000 - 1000) = 4000.
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(CFTestingPlugInInstanceCount(factory), 4000);
  // The registry outlives this test, so the remaining instances are taken out again.
  for (int i = 0; i < 4000; ++i) CFPlugInRemoveInstanceForFactory(factory);
  EXPECT_EQ(CFTestingPlugInInstanceCount(factory), 0);
  CFRelease(factory);
}

TEST(PlugInCOM, CodesAndIUnknownIdentifier) {
  // HRESULT is signed, so the cast turns the unsigned code into a negative number; FAILED tests
  // for exactly that.
  EXPECT_EQ(E_NOINTERFACE, static_cast<HRESULT>(0x80000004u));
  EXPECT_EQ(E_UNEXPECTED, static_cast<HRESULT>(0x8000FFFFu));
  EXPECT_TRUE(FAILED(E_NOINTERFACE));
  EXPECT_TRUE(SUCCEEDED(S_OK));
  CFUUIDRef expected = UUID(CFSTR("00000000-0000-0000-C000-000000000046"));
  EXPECT_TRUE(CFEqual(IUnknownUUID, expected));
  CFRelease(expected);
  // The IUnknown table starts with a reserved slot, then the three calls.
  EXPECT_EQ(offsetof(IUnknownVTbl, QueryInterface), sizeof(void *));
  // Slot 0 is reserved, QueryInterface is 1, AddRef 2 and Release 3, which puts Release three
  // pointers from the start. Reordering the table would break callers that were compiled against
  // it.
  EXPECT_EQ(offsetof(IUnknownVTbl, Release), 3 * sizeof(void *));
}

}  // namespace
