// URLs from strings. The input is UTF-8 text: a relative URL, or, when it
// holds a line feed, a base URL before it and a relative one after it. A URL
// that is made keeps its text, makes an equal URL from that text, resolves
// to an absolute URL that parses again to the same parts, and escaping then
// unescaping any of its strings gives the string back.
#include "FuzzCheck.h"

#include <cstring>

namespace {

CFStringRef Text(const uint8_t *bytes, size_t size) {
  return CFStringCreateWithBytes(kCFAllocatorDefault, bytes, static_cast<CFIndex>(size), kCFStringEncodingUTF8, false);
}

bool SameOrBothNull(CFTypeRef a, CFTypeRef b) { return (!a && !b) || (a && b && CFEqual(a, b)); }

// Every part of the URL can be asked for, and comes back the same twice.
void ReadParts(CFURLRef url) {
  CFStringRef (*const copiers[])(CFURLRef) = {CFURLCopyScheme,    CFURLCopyNetLocation,    CFURLCopyHostName,
                                              CFURLCopyUserName,  CFURLCopyPassword,       CFURLCopyPath,
                                              CFURLCopyResourceSpecifier, CFURLCopyLastPathComponent,
                                              CFURLCopyPathExtension};
  for (auto copier : copiers) {
    CFStringRef a = copier(url), b = copier(url);
    FUZZ_CHECK(SameOrBothNull(a, b));
    if (a) CFRelease(a);
    if (b) CFRelease(b);
  }
  CFStringRef queries[] = {CFURLCopyQueryString(url, nullptr), CFURLCopyQueryString(url, CFSTR("")),
                           CFURLCopyFragment(url, nullptr), CFURLCopyFragment(url, CFSTR(""))};
  for (CFStringRef q : queries)
    if (q) CFRelease(q);
  Boolean isAbsolute = false;
  CFStringRef strict = CFURLCopyStrictPath(url, &isAbsolute);
  if (strict) CFRelease(strict);
  CFStringRef posix = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
  if (posix) CFRelease(posix);
  (void)CFURLGetPortNumber(url);
  (void)CFURLHasDirectoryPath(url);
  (void)CFURLCanBeDecomposed(url);
  UInt8 path[1024];
  if (CFURLGetFileSystemRepresentation(url, true, path, sizeof path))
    FUZZ_CHECK(std::memchr(path, 0, sizeof path) != nullptr);
}

// Escaping a string and unescaping it again gives the string back.
void EscapeRoundTrip(CFStringRef s) {
  if (!s) return;
  CFStringRef escaped = CFURLCreateStringByAddingPercentEscapes(kCFAllocatorDefault, s, nullptr, CFSTR("/?#;:@&=+$,"),
                                                                kCFStringEncodingUTF8);
  if (!escaped) return;  // a lone surrogate has no UTF-8 form
  CFStringRef back = CFURLCreateStringByReplacingPercentEscapes(kCFAllocatorDefault, escaped, CFSTR(""));
  FUZZ_CHECK(back != nullptr);
  FUZZ_CHECK(CFEqual(back, s));
  // The escaped text is itself a legal URL string.
  CFURLRef url = CFURLCreateWithString(kCFAllocatorDefault, escaped, nullptr);
  FUZZ_CHECK(url != nullptr);
  CFRelease(url);
  CFRelease(back);
  CFRelease(escaped);
}

void CheckURL(CFURLRef url, CFStringRef text, CFURLRef base) {
  FUZZ_CHECK(CFEqual(CFURLGetString(url), text));
  // A base is kept for a relative URL only.
  FUZZ_CHECK(!CFURLGetBaseURL(url) || (base && CFEqual(CFURLGetBaseURL(url), base)));
  ReadParts(url);

  // Its own text makes an equal URL.
  CFURLRef again = CFURLCreateWithString(kCFAllocatorDefault, CFURLGetString(url), base);
  FUZZ_CHECK(again != nullptr && CFEqual(again, url));
  CFRelease(again);

  // The absolute URL stands on its own: its text parses to the same parts.
  CFURLRef absolute = CFURLCopyAbsoluteURL(url);
  FUZZ_CHECK(absolute != nullptr);
  FUZZ_CHECK(CFURLGetBaseURL(absolute) == nullptr);
  CFURLRef reparsed = CFURLCreateWithString(kCFAllocatorDefault, CFURLGetString(absolute), nullptr);
  FUZZ_CHECK(reparsed != nullptr && CFEqual(reparsed, absolute));
  CFStringRef (*const parts[])(CFURLRef) = {CFURLCopyScheme, CFURLCopyHostName, CFURLCopyPath, CFURLCopyUserName};
  for (auto part : parts) {
    CFStringRef a = part(absolute), b = part(reparsed), c = part(url);
    FUZZ_CHECK(SameOrBothNull(a, b));
    if (part != CFURLCopyPath) FUZZ_CHECK(SameOrBothNull(a, c));  // these come from the absolute URL
    if (a) CFRelease(a);
    if (b) CFRelease(b);
    if (c) CFRelease(c);
  }
  FUZZ_CHECK(CFURLGetPortNumber(absolute) == CFURLGetPortNumber(reparsed));
  FUZZ_CHECK(CFURLGetPortNumber(absolute) == CFURLGetPortNumber(url));
  ReadParts(absolute);
  CFRelease(reparsed);

  // Path edits give URLs that can be read as well.
  CFURLRef edits[] = {CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, absolute, CFSTR("Contents/Info.plist"), false),
                      CFURLCreateCopyDeletingLastPathComponent(kCFAllocatorDefault, absolute),
                      CFURLCreateCopyAppendingPathExtension(kCFAllocatorDefault, absolute, CFSTR("plist")),
                      CFURLCreateCopyDeletingPathExtension(kCFAllocatorDefault, absolute)};
  for (CFURLRef edit : edits) {
    if (!edit) continue;
    ReadParts(edit);
    CFRelease(edit);
  }
  CFRelease(absolute);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  LiveObjectsBalance balance;
  const uint8_t *newline = static_cast<const uint8_t *>(std::memchr(data, '\n', size));
  CFURLRef base = nullptr;
  CFStringRef text;
  if (newline) {
    CFStringRef baseText = Text(data, static_cast<size_t>(newline - data));
    if (baseText) {
      base = CFURLCreateWithString(kCFAllocatorDefault, baseText, nullptr);
      if (base) CheckURL(base, baseText, nullptr);
      EscapeRoundTrip(baseText);
      CFRelease(baseText);
    }
    text = Text(newline + 1, size - static_cast<size_t>(newline + 1 - data));
  } else {
    text = Text(data, size);
  }
  if (text) {
    EscapeRoundTrip(text);
    CFURLRef url = CFURLCreateWithString(kCFAllocatorDefault, text, base);
    if (url) {
      CheckURL(url, text, base);
      CFRelease(url);
    }
    CFURLRef fromBytes = CFURLCreateWithBytes(kCFAllocatorDefault, data, static_cast<CFIndex>(size),
                                              kCFStringEncodingUTF8, nullptr);
    if (fromBytes) CFRelease(fromBytes);
    CFRelease(text);
  }
  if (base) CFRelease(base);
  return 0;
}
