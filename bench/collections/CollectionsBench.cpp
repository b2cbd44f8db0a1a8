// Throughput of the collection calls the document model and the readers lean
// on: filling a dictionary with string keys, looking keys up by equal
// strings made elsewhere, enumerating, appending to arrays and to data. A
// std::unordered_map of std::string gives the yardstick.
#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFString.h>
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The caller owns the returned strings and hands them to ReleaseAll. Each call creates its strings
// from fresh text, so two calls with the same n give keys that are equal in content and order.
std::vector<CFStringRef> Keys(int n) {
  std::vector<CFStringRef> keys;
  for (int i = 0; i < n; ++i) {
    std::string text = "KivParam_" + std::to_string(i);
    keys.push_back(CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8));
  }
  return keys;
}

void ReleaseAll(const std::vector<CFStringRef> &keys) {
  for (CFStringRef k : keys) CFRelease(k);
}

// Creating and releasing the dictionary happen inside the timed loop, so the result covers growth
// from empty and teardown as well as the insertions. The keys are made once, outside it.
void BM_DictionarySetValue(benchmark::State &state) {
  std::vector<CFStringRef> keys = Keys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    // The key serves as its own value, which spares a second set of objects. The dictionary
    // retains it in both roles, and releasing the dictionary gives both references back.
    for (CFStringRef k : keys) CFDictionarySetValue(d, k, k);
    benchmark::DoNotOptimize(d);
    CFRelease(d);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  ReleaseAll(keys);
}
// With the library's default multiplier of 8 this runs sizes 16, 64, 512, 4096, 32768 and 65536.
BENCHMARK(BM_DictionarySetValue)->Range(16, 64 << 10);

void BM_DictionaryGetValueByEqualString(benchmark::State &state) {
  std::vector<CFStringRef> keys = Keys(static_cast<int>(state.range(0)));
  // A second set of strings makes the lookup rely on hash and content equality instead of on the
  // pointers stored in the dictionary.
  std::vector<CFStringRef> probes = Keys(static_cast<int>(state.range(0)));
  CFMutableDictionaryRef d = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks);
  for (CFStringRef k : keys) CFDictionarySetValue(d, k, k);
  for (auto _ : state)
    for (CFStringRef p : probes) benchmark::DoNotOptimize(CFDictionaryGetValue(d, p));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  CFRelease(d);
  ReleaseAll(keys);
  ReleaseAll(probes);
}
BENCHMARK(BM_DictionaryGetValueByEqualString)->Range(16, 64 << 10);

void BM_StdUnorderedMapFind(benchmark::State &state) {
  std::unordered_map<std::string, int> m;
  std::vector<std::string> probes;
  for (int i = 0; i < state.range(0); ++i) {
    // Filling the map is setup and stays outside the timed loop, so only find is measured, as in
    // the dictionary lookup above.
    m["KivParam_" + std::to_string(i)] = i;
    probes.push_back("KivParam_" + std::to_string(i));
  }
  for (auto _ : state)
    for (const std::string &p : probes) benchmark::DoNotOptimize(m.find(p));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdUnorderedMapFind)->Range(16, 64 << 10);

void BM_DictionaryApplyFunction(benchmark::State &state) {
  std::vector<CFStringRef> keys = Keys(static_cast<int>(state.range(0)));
  CFMutableDictionaryRef d = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks);
  for (CFStringRef k : keys) CFDictionarySetValue(d, k, k);
  for (auto _ : state) {
    long count = 0;
    // The lambda captures nothing, so it converts to the plain C function pointer the call
    // expects; the counter travels through the context argument instead.
    CFDictionaryApplyFunction(
        d, [](const void *, const void *, void *c) { ++*static_cast<long *>(c); }, &count);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  CFRelease(d);
  ReleaseAll(keys);
}
BENCHMARK(BM_DictionaryApplyFunction)->Range(16, 64 << 10);

// One number is appended again and again, so no object creation is timed, but each append still
// retains it and releasing the array drops those references within the timed loop.
void BM_ArrayAppendValue(benchmark::State &state) {
  int one = 1;
  CFNumberRef n = CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &one);
  for (auto _ : state) {
    CFMutableArrayRef a = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    for (int i = 0; i < state.range(0); ++i) CFArrayAppendValue(a, n);
    benchmark::DoNotOptimize(a);
    CFRelease(a);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  CFRelease(n);
}
BENCHMARK(BM_ArrayAppendValue)->Range(16, 64 << 10);

void BM_DataAppendBytes(benchmark::State &state) {
  const UInt8 chunk[32] = {};
  for (auto _ : state) {
    CFMutableDataRef d = CFDataCreateMutable(kCFAllocatorDefault, 0);
    // Appends whole 32-byte chunks: a range of 1024 gives 32 appends. The sizes registered below
    // are multiples of 32, so the division loses nothing and the byte count reported equals the
    // bytes appended.
    for (int i = 0; i < state.range(0) / 32; ++i) CFDataAppendBytes(d, chunk, sizeof chunk);
    benchmark::DoNotOptimize(d);
    CFRelease(d);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DataAppendBytes)->Range(1 << 10, 4 << 20);

}  // namespace

BENCHMARK_MAIN();
