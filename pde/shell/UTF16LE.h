// The pane's documents travel as UTF-16 little-endian bytes without a
// byte-order mark: on the link and in the print-settings ticket.
#ifndef CHROMA_UTF16LE_H
#define CHROMA_UTF16LE_H

#include <CoreFoundation/CoreFoundation.h>

// The text's bytes (caller releases); every UTF-16 unit is carried as it is.
inline CFDataRef CreateUTF16LEData(CFStringRef text) {
  return CFStringCreateExternalRepresentation(kCFAllocatorDefault, text, kCFStringEncodingUTF16LE, 0);
}

#endif
