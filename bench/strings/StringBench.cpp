// Throughput of the string calls that documents and the link lean on:
// building a document line by line with formats, turning it into UTF-16LE
// bytes and back, constant-string lookups and case-insensitive comparison.
#include <CoreFoundation/CFString.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

// A document of about `bytes` UTF-16LE bytes, one parameter line at a time.
CFMutableStringRef BuildDocument(size_t bytes) {
  CFMutableStringRef doc = CFStringCreateMutable(kCFAllocatorDefault, 0);
  int i = 0;
  // CFStringGetLength counts UTF-16 units of two bytes each. The size is tested before a line is
  // added, so the text ends on a whole line and may pass the request by less than one line; the
  // first line, with index 0, is 60 units or 120 bytes.
  while (static_cast<size_t>(CFStringGetLength(doc)) * 2 < bytes) {
    CFStringAppendFormat(doc, nullptr, CFSTR("%@<%@ %@=\"%@_%d\" IT=\"%@\">%@</%@>\n"), CFSTR("\t\t"), CFSTR("PARAM"),
                         CFSTR("NAME"), CFSTR("Param"), i++, CFSTR("STRING"), CFSTR("some value text"),
                         CFSTR("PARAM"));
  }
  return doc;
}

void BM_AppendFormatDocument(benchmark::State &state) {
  for (auto _ : state) {
    CFMutableStringRef doc = BuildDocument(static_cast<size_t>(state.range(0)));
    benchmark::DoNotOptimize(doc);
    // The string belongs to this function, and its release is timed along with the building.
    CFRelease(doc);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// The multiplier of 4 gives three sizes: 256 KiB, 1 MiB and 4 MiB.
BENCHMARK(BM_AppendFormatDocument)->RangeMultiplier(4)->Range(256 << 10, 4 << 20)->Unit(benchmark::kMillisecond);

void BM_GetBytesUTF16LE(benchmark::State &state) {
  CFMutableStringRef doc = BuildDocument(static_cast<size_t>(state.range(0)));
  CFRange all = CFRangeMake(0, CFStringGetLength(doc));
  std::vector<UInt8> buffer(static_cast<size_t>(all.length) * 2);
  for (auto _ : state) {
    CFIndex used = 0;
    // With no buffer this call only measures; the size it leaves in used is the limit for the
    // second call. Both passes are timed.
    CFStringGetBytes(doc, all, kCFStringEncodingUTF16LE, 0, false, nullptr, 0, &used);
    CFStringGetBytes(doc, all, kCFStringEncodingUTF16LE, 0, false, buffer.data(), used, &used);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * all.length * 2);
  CFRelease(doc);
}
BENCHMARK(BM_GetBytesUTF16LE)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_CreateWithBytesUTF16LE(benchmark::State &state) {
  CFMutableStringRef doc = BuildDocument(static_cast<size_t>(state.range(0)));
  CFRange all = CFRangeMake(0, CFStringGetLength(doc));
  std::vector<UInt8> bytes(static_cast<size_t>(all.length) * 2);
  CFIndex used = 0;
  // Encoding happens once, ahead of the loop, so that only decoding is timed.
  CFStringGetBytes(doc, all, kCFStringEncodingUTF16LE, 0, false, bytes.data(), all.length * 2, &used);
  for (auto _ : state) {
    CFStringRef s = CFStringCreateWithBytes(kCFAllocatorDefault, bytes.data(), used, kCFStringEncodingUTF16LE, true);
    benchmark::DoNotOptimize(s);
    CFRelease(s);
  }
  state.SetBytesProcessed(state.iterations() * used);
  CFRelease(doc);
}
BENCHMARK(BM_CreateWithBytesUTF16LE)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// Decoding a 4 MiB text from the bytes of each encoding documents and C
// strings come in: mostly 7-bit text with some accented letters, and the
// 7-bit text alone.
void BM_CreateWithBytesEncoding(benchmark::State &state) {
  const CFStringEncoding encoding = static_cast<CFStringEncoding>(state.range(0));
  const bool sevenBit = state.range(1) != 0;
  CFMutableStringRef doc = BuildDocument(4 << 20);
  if (!sevenBit) {
    // Each line holds the word once. The replacement is also four units long, but takes 6 bytes
    // instead of 4 in UTF-8 and still 4 in MacRoman.
    CFStringFindAndReplace(doc, CFSTR("some"), CFSTR("s\u00f6m\u00e9"), CFRangeMake(0, CFStringGetLength(doc)), 0);
  }
  CFRange all = CFRangeMake(0, CFStringGetLength(doc));
  CFIndex size = 0;
  // The byte count depends on the encoding, so it is measured before the buffer is made.
  CFStringGetBytes(doc, all, encoding, 0, false, nullptr, 0, &size);
  std::vector<UInt8> bytes(static_cast<size_t>(size));
  CFStringGetBytes(doc, all, encoding, 0, false, bytes.data(), size, &size);
  for (auto _ : state) {
    CFStringRef s = CFStringCreateWithBytes(kCFAllocatorDefault, bytes.data(), size, encoding, false);
    // CFRelease must not get a null string. Leaving the loop after the error still reaches the
    // release of doc below.
    if (!s) {
      state.SkipWithError("not decoded");
      break;
    }
    benchmark::DoNotOptimize(s);
    CFRelease(s);
  }
  state.SetBytesProcessed(state.iterations() * size);
  CFRelease(doc);
}
// ASCII runs with 7-bit text alone: it has no accented letters, and with a loss byte of 0 the
// conversion would stop at the first one.
BENCHMARK(BM_CreateWithBytesEncoding)
    ->ArgNames({"encoding", "7bit"})
    ->Args({kCFStringEncodingUTF8, 0})
    ->Args({kCFStringEncodingUTF8, 1})
    ->Args({kCFStringEncodingASCII, 1})
    ->Args({kCFStringEncodingMacRoman, 0})
    ->Args({kCFStringEncodingUTF16BE, 0})
    ->Unit(benchmark::kMillisecond);

void BM_ConstantStringLookup(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(CFSTR("com.quon.print.PrintSettingsTicket.JTExtParams"));
}
BENCHMARK(BM_ConstantStringLookup);

void BM_CompareCaseInsensitive(benchmark::State &state) {
  CFStringRef a = CFSTR("%QRTPPD: DFE OM_Paper_Size A4");
  CFStringRef b = CFSTR("%qrtppd: dfe om_paper_size a4");
  // The strings differ in case only, so no early mismatch ends the comparison before all 29
  // characters are seen.
  for (auto _ : state) benchmark::DoNotOptimize(CFStringCompare(a, b, kCFCompareCaseInsensitive));
}
BENCHMARK(BM_CompareCaseInsensitive);

}  // namespace

// This defines main, which must stand outside the unnamed namespace to be the program's entry
// point.
BENCHMARK_MAIN();
