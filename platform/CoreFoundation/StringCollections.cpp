// Core Foundation strings as data and as arrays: external representations,
// separating a string into pieces and joining pieces into a string.
#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFData.h>

#include <vector>

#include "StringObject.h"

using cf::AsString;
using cf::UniString;

// ---------------------------------------------------------------- CFStringCreateExternalRepresentation
// The whole string as bytes in the encoding, as CFStringGetBytes makes an
// external representation (a byte-order mark for UTF-16 and UTF-32, none for
// UTF-8). Null when a character has no form in the encoding and there is no
// loss byte.
CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef alloc, CFStringRef theString, CFStringEncoding encoding,
                                               UInt8 lossByte) {
  cf::String *s = AsString(theString);
  if (!s) return nullptr;
  CFRange all = CFRangeMake(0, s->length());
  CFIndex size = 0;
  if (CFStringGetBytes(theString, all, encoding, lossByte, true, nullptr, 0, &size) != all.length) return nullptr;
  // Written straight into the data object: one copy of the text.
  CFMutableDataRef data = CFDataCreateMutable(alloc, 0);
  if (!data) return nullptr;
  CFDataSetLength(data, size);
  CFIndex used = 0;
  CFStringGetBytes(theString, all, encoding, lossByte, true, CFDataGetMutableBytePtr(data), size, &used);
  CFDataSetLength(data, used);
  return data;
}

// ---------------------------------------------------------------- CFStringCreateFromExternalRepresentation
CFStringRef CFStringCreateFromExternalRepresentation(CFAllocatorRef alloc, CFDataRef data, CFStringEncoding encoding) {
  if (!data) return nullptr;
  return CFStringCreateWithBytes(alloc, CFDataGetBytePtr(data), CFDataGetLength(data), encoding, true);
}

// ---------------------------------------------------------------- CFStringCreateArrayBySeparatingStrings
// The pieces between occurrences of separator, in order, empty pieces
// included: n separators give n + 1 pieces. A string without the separator
// (or an empty separator) gives one piece, the string itself.
CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef alloc, CFStringRef theString,
                                                  CFStringRef separatorString) {
  cf::String *s = AsString(theString);
  cf::String *sep = AsString(separatorString);
  if (!s || !sep) return nullptr;
  std::vector<CFStringRef> pieces;
  CFIndex start = 0;
  CFRange found;
  while (cf::FindIn(s->chars, sep->data(), sep->length(), CFRangeMake(start, s->length() - start), 0, &found)) {
    pieces.push_back(CFStringCreateWithSubstring(alloc, theString, CFRangeMake(start, found.location - start)));
    start = found.location + found.length;
  }
  pieces.push_back(CFStringCreateWithSubstring(alloc, theString, CFRangeMake(start, s->length() - start)));
  CFArrayRef array = CFArrayCreate(alloc, reinterpret_cast<const void **>(pieces.data()),
                                   static_cast<CFIndex>(pieces.size()), &kCFTypeArrayCallBacks);
  for (CFStringRef piece : pieces) CFRelease(piece);
  return array;
}

// ---------------------------------------------------------------- CFStringCreateByCombiningStrings
// The strings of the array joined with separator between each two.
CFStringRef CFStringCreateByCombiningStrings(CFAllocatorRef, CFArrayRef theArray, CFStringRef separatorString) {
  cf::String *sep = AsString(separatorString);
  if (!theArray || !sep) return nullptr;
  UniString text;
  CFIndex count = CFArrayGetCount(theArray);
  for (CFIndex i = 0; i < count; ++i) {
    cf::String *piece = AsString(CFArrayGetValueAtIndex(theArray, i));
    if (!piece) return nullptr;
    if (i > 0) text.insert(text.end(), sep->chars.begin(), sep->chars.end());
    text.insert(text.end(), piece->chars.begin(), piece->chars.end());
  }
  return cf::NewString(std::move(text));
}
