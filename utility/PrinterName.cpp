// The printer names the utility accepts: CUPS's rule for queue names.
#include "PrinterName.h"

#include <cstdio>
#include <string>

namespace {

CFStringRef Reason(const char *text) {
  return CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
}

}  // namespace

Boolean IsAcceptedPrinterName(CFStringRef name, CFStringRef *reason) {
  if (reason) *reason = nullptr;
  if (!name || CFGetTypeID(name) != CFStringGetTypeID()) {
    if (reason) *reason = Reason("no printer name");
    return false;
  }
  CFIndex length = CFStringGetLength(name), bytes = 0;
  CFRange all = CFRangeMake(0, length);
  if (CFStringGetBytes(name, all, kCFStringEncodingUTF8, 0, false, nullptr, 0, &bytes) != length) {
    if (reason) *reason = Reason("the name is not valid text");
    return false;
  }
  if (bytes == 0) {
    if (reason) *reason = Reason("the name is empty");
    return false;
  }
  if (bytes > PRINTER_NAME_MAX_BYTES) {
    if (reason)
      *reason = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr,
                                         CFSTR("the name takes %ld bytes; CUPS takes at most %d"),
                                         static_cast<long>(bytes), static_cast<int>(PRINTER_NAME_MAX_BYTES));
    return false;
  }
  for (CFIndex i = 0; i < length; ++i) {
    UniChar c = CFStringGetCharacterAtIndex(name, i);
    const char *what = nullptr;
    if (c == ' ')
      what = "a space";
    else if (c < 0x20 || c == 0x7F)
      what = "a control character";
    else if (c == '/' || c == '\\')
      what = "a slash";
    else if (c == '\'' || c == '"')
      what = "a quote";
    else if (c == '?')
      what = "a question mark";
    else if (c == '#')
      what = "the pound sign (#)";
    if (what) {
      if (reason) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "the name holds %s (U+%04X at character %ld); CUPS refuses spaces, control characters, "
                      "slashes, quotes, question marks and the pound sign in a printer's name",
                      what, static_cast<unsigned>(c), static_cast<long>(i + 1));
        *reason = Reason(text);
      }
      return false;
    }
  }
  return true;
}

std::string PrinterNameRefusal(CFStringRef name) {
  CFStringRef reason = nullptr;
  if (IsAcceptedPrinterName(name, &reason)) return "";
  std::string shown;
  if (name && CFGetTypeID(name) == CFStringGetTypeID()) {
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(name), kCFStringEncodingUTF8) + 1;
    std::string utf8(static_cast<size_t>(size), '\0');
    if (CFStringGetCString(name, &utf8[0], size, kCFStringEncodingUTF8)) {
      for (const char *c = utf8.c_str(); *c; ++c) {
        unsigned char b = static_cast<unsigned char>(*c);
        if (b < 0x20 || b == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", b);
          shown += hex;
        } else {
          shown += *c;
        }
      }
    }
  }
  char text[512];
  if (!reason || !CFStringGetCString(reason, text, sizeof text, kCFStringEncodingUTF8)) text[0] = '\0';
  if (reason) CFRelease(reason);
  return "the printer name \"" + shown + "\" is refused: " + text;
}
