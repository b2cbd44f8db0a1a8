// Strings from bytes in every encoding. The first byte picks the encoding,
// the second whether the bytes are an external representation; the rest are
// the bytes. A string that is made must give its bytes back in the same
// encoding, through UTF-8, through its external representation and as a C
// string, and each of those must make an equal string again.
#include "FuzzCheck.h"

#include <cstring>
#include <vector>

namespace {

const CFStringEncoding kEncodings[] = {
    kCFStringEncodingMacRoman, kCFStringEncodingWindowsLatin1, kCFStringEncodingISOLatin1,
    kCFStringEncodingASCII,    kCFStringEncodingUTF8,          kCFStringEncodingUTF16,
    kCFStringEncodingUTF16BE,  kCFStringEncodingUTF16LE,       kCFStringEncodingUTF32,
    kCFStringEncodingUTF32BE,  kCFStringEncodingUTF32LE,
};

// The whole string in the encoding without loss, or false.
bool Encode(CFStringRef s, CFStringEncoding encoding, bool external, std::vector<UInt8> *out) {
  CFRange all = CFRangeMake(0, CFStringGetLength(s));
  CFIndex size = 0;
  CFIndex done = CFStringGetBytes(s, all, encoding, 0, external, nullptr, 0, &size);
  if (done != all.length) return false;
  out->assign(static_cast<size_t>(size), 0);
  CFIndex used = -1;
  CFIndex again = CFStringGetBytes(s, all, encoding, 0, external, out->data(), size, &used);
  FUZZ_CHECK(again == done && used == size);
  return true;
}

void ExpectSame(CFStringRef a, CFStringRef b) {
  FUZZ_CHECK(b != nullptr);
  FUZZ_CHECK(CFEqual(a, b));
  FUZZ_CHECK(CFHash(a) == CFHash(b));
  CFRelease(b);
}

void CheckString(CFStringRef s, CFStringEncoding encoding) {
  CFIndex length = CFStringGetLength(s);
  FUZZ_CHECK(length >= 0);
  FUZZ_CHECK(CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8) >= 0);

  // Back into the encoding it came from: nothing it decoded is lost. (The
  // byte-order-neutral UTF-16 and UTF-32 honour a byte-order mark even in
  // bytes that are not an external representation, so a string beginning
  // with U+FEFF or U+FFFE is written with a mark of its own in front.)
  UniChar first = length > 0 ? CFStringGetCharacterAtIndex(s, 0) : 0;
  bool leadingMark = first == 0xFEFF || first == 0xFFFE;
  bool writerMarks = encoding == kCFStringEncodingUTF16 || encoding == kCFStringEncodingUTF32;
  std::vector<UInt8> bytes;
  FUZZ_CHECK(Encode(s, encoding, leadingMark && writerMarks, &bytes));
  ExpectSame(s, CFStringCreateWithBytes(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size()),
                                        encoding, false));

  // Through UTF-8, when every unit has a UTF-8 form (a lone surrogate has none).
  std::vector<UInt8> utf8;
  if (Encode(s, kCFStringEncodingUTF8, false, &utf8)) {
    ExpectSame(s, CFStringCreateWithBytes(kCFAllocatorDefault, utf8.data(), static_cast<CFIndex>(utf8.size()),
                                          kCFStringEncodingUTF8, false));
    FUZZ_CHECK(static_cast<CFIndex>(utf8.size()) <= CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8));
  }

  // The external representation reads back. Its reader drops a leading
  // byte-order mark, so a string that begins with U+FEFF comes back whole
  // only in the encodings whose writer puts a mark of its own in front.
  if (!leadingMark || writerMarks) {
    CFDataRef external = CFStringCreateExternalRepresentation(kCFAllocatorDefault, s, encoding, 0);
    FUZZ_CHECK(external != nullptr);
    ExpectSame(s, CFStringCreateFromExternalRepresentation(kCFAllocatorDefault, external, encoding));
    CFRelease(external);
  }

  // A C string, for the encodings that have one, when no unit is NUL.
  bool eightBit = encoding == kCFStringEncodingMacRoman || encoding == kCFStringEncodingWindowsLatin1 ||
                  encoding == kCFStringEncodingISOLatin1 || encoding == kCFStringEncodingASCII ||
                  encoding == kCFStringEncodingUTF8;
  bool nul = false;
  for (CFIndex i = 0; i < length && !nul; ++i) nul = CFStringGetCharacterAtIndex(s, i) == 0;
  if (eightBit && !nul) {
    CFIndex size = CFStringGetMaximumSizeForEncoding(length, encoding) + 1;
    std::vector<char> c(static_cast<size_t>(size));
    FUZZ_CHECK(CFStringGetCString(s, c.data(), size, encoding));
    ExpectSame(s, CFStringCreateWithCString(kCFAllocatorDefault, c.data(), encoding));
    // One byte short of what it needs fails rather than cut the text.
    size_t need = std::strlen(c.data()) + 1;
    if (need > 1) FUZZ_CHECK(!CFStringGetCString(s, c.data(), static_cast<CFIndex>(need - 1), encoding));
  }

  // A mutable copy is equal, and so is the copy of a substring of it all.
  CFMutableStringRef copy = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, s);
  FUZZ_CHECK(copy && CFEqual(copy, s));
  ExpectSame(s, CFStringCreateWithSubstring(kCFAllocatorDefault, copy, CFRangeMake(0, length)));
  CFRelease(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  LiveObjectsBalance balance;
  CFStringEncoding encoding = kEncodings[data[0] % (sizeof kEncodings / sizeof kEncodings[0])];
  bool external = data[1] & 1;
  CFStringRef s = CFStringCreateWithBytes(kCFAllocatorDefault, data + 2, static_cast<CFIndex>(size - 2), encoding,
                                          external);
  if (s) {
    CheckString(s, encoding);
    CFRelease(s);
  }
  return 0;
}
