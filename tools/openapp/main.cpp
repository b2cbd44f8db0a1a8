// chroma-open-utility: opens a printer's utility application for one
// printer, as the printing system does.
//
// Usage: chroma-open-utility BUNDLE PRINTER-NAME
//
// A utility that is not running is started with the open application event
// ('aevt', 'oapp'); one that runs gets the reopen event ('aevt', 'rapp').
// Either names the printer in the 'prdt' parameter, as UTF-8 text.
#include <Carbon/Carbon.h>

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] = "Usage: chroma-open-utility BUNDLE PRINTER-NAME\n";

// True when the bytes are UTF-8 text, as the utility reads the name.
bool IsUTF8(const char *text) {
  CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(text),
                                          static_cast<CFIndex>(std::strlen(text)), kCFStringEncodingUTF8, false);
  if (!s) return false;
  CFRelease(s);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  // Check the command line.
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char *bundle = argv[1], *printer = argv[2];
  if (!IsUTF8(printer)) {
    std::fprintf(stderr, "chroma-open-utility: the printer name is not UTF-8 text\n");
    return 2;
  }

  // Refer to the bundle.
  FSRef ref;
  OSStatus status = FSPathMakeRef(reinterpret_cast<const UInt8 *>(bundle), &ref, nullptr);
  if (status != noErr) {
    std::fprintf(stderr, "chroma-open-utility: cannot find the application %s (%d)\n", bundle, static_cast<int>(status));
    return 1;
  }

  // The open event naming the printer.
  AppleEvent event;
  AECreateAppleEvent(kCoreEventClass, kAEOpenApplication, nullptr, kAutoGenerateReturnID, kAnyTransactionID, &event);
  AEPutParamPtr(&event, keyAEPrinterName, typeUTF8Text, printer, static_cast<Size>(std::strlen(printer)));

  // Launch it, or reopen the running one.
  LSApplicationParameters params = {0, kLSLaunchDefaults, &ref, nullptr, nullptr, nullptr, &event};
  ProcessSerialNumber psn;
  status = LSOpenApplication(&params, &psn);
  AEDisposeDesc(&event);
  if (status != noErr) {
    std::fprintf(stderr, "chroma-open-utility: cannot open the application %s (%d)\n", bundle, static_cast<int>(status));
    return 1;
  }
  return 0;
}
