// The utility's application events: open and reopen for a printer.
#include "AppEvents.h"

#include <cstdio>
#include <string>
#include <vector>

#include "ConfigUI.h"
#include "PrinterName.h"
#include "UtilityInterface.h"
#include "UtilityTrace.h"

IBNibRef sNibRef = nullptr;

namespace {

// The printer name a window is marked with, as a new string; null for a
// window without the mark.
CFStringRef CopyWindowPrinterName(WindowRef window) {
  ByteCount size = 0;
  if (GetWindowPropertySize(window, PRINTER_PROPERTY_CREATOR, PRINTER_PROPERTY_TAG, &size) != noErr) return nullptr;
  DebugMessageChar("Get Window property size result:", static_cast<int>(size));
  std::vector<UInt8> bytes(size + 2);
  ByteCount actual = 0;
  if (GetWindowProperty(window, PRINTER_PROPERTY_CREATOR, PRINTER_PROPERTY_TAG, size, &actual, bytes.data()) !=
      noErr) {
    DebugMessageChar("Failed to get window property", 0);
    return nullptr;
  }
  CFStringRef name = CFStringCreateWithBytes(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(actual),
                                             kCFStringEncodingUnicode, false);
  DebugMessageString(name);
  return name;
}

}  // namespace

// CreatePrinterNameFromAE: all bytes of 'prdt', of whatever type, as UTF-8.
CFStringRef CreatePrinterNameFromAE(const AppleEvent *event) {
  AEDesc param = {typeNull, nullptr};
  if (AEGetParamDesc(event, keyAEPrinterName, typeWildCard, &param) != noErr) {
    DebugMessageChar("No parameters found", 0);
    return nullptr;
  }
  Size size = AEGetDescDataSize(&param);
  std::vector<UInt8> bytes(static_cast<size_t>(size > 0 ? size : 0) + 1);
  CFStringRef name = nullptr;
  if (AEGetDescData(&param, bytes.data(), size) == noErr)
    name = CFStringCreateWithBytes(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(size),
                                   kCFStringEncodingUTF8, false);
  CFShow(name);
  AEDisposeDesc(&param);
  return name;
}

namespace {

// A name CUPS would refuse opens no window and never reaches the
// configuration file: the utility says so on standard error, with the
// name's control characters shown as \xNN, and in a trace line.
bool RefuseUnacceptedName(CFStringRef name) {
  const std::string refusal = PrinterNameRefusal(name);
  if (refusal.empty()) return false;
  std::fprintf(stderr, "PrinterUtility: %s. Nothing is written.\n", refusal.c_str());
  std::fflush(stderr);
  DebugMessageChar("Printer name refused, no window opened:", 0);
  return true;
}

}  // namespace

// OpenApplicationAE: a window when the event names a printer.
OSErr OpenApplicationAE(const AppleEvent *event, AppleEvent * /*reply*/, SRefCon /*refCon*/) {
  DebugMessageChar("!!!! in Open Appliction event ", 0);
  CFStringRef printerName = CreatePrinterNameFromAE(event);
  if (printerName) {
    if (!RefuseUnacceptedName(printerName)) HandleNew(printerName);
    CFRelease(printerName);
  }
  return errAEEventNotHandled;
}

// ReOpenApplicationAE: the window marked with exactly this printer name to
// the front; a new window when there is none.
OSErr ReOpenApplicationAE(const AppleEvent *event, AppleEvent * /*reply*/, SRefCon /*refCon*/) {
  CFStringRef printerName = CreatePrinterNameFromAE(event);
  DebugMessageChar("!!!! in ReOpen Appliction event ", 0);
  if (!printerName) return errAEEventNotHandled;
  if (RefuseUnacceptedName(printerName)) {
    CFRelease(printerName);
    return errAEEventNotHandled;
  }

  bool found = false;
  for (WindowRef window = GetWindowList(); window && !found; window = GetNextWindow(window)) {
    CFStringRef title = nullptr;
    CopyWindowTitleAsCFString(window, &title);
    DebugMessageString(title);
    if (title) CFRelease(title);
    CFStringRef windowPrinter = CopyWindowPrinterName(window);
    if (!windowPrinter) continue;
    if (CFStringCompare(windowPrinter, printerName, 0) == kCFCompareEqualTo) {
      BringToFront(window);
      found = true;
    }
    CFRelease(windowPrinter);
  }
  if (!found) HandleNew(printerName);
  CFRelease(printerName);
  return errAEEventNotHandled;
}

// HandleNew: the printer's ConfigUI, whose window owns it from now on.
WindowRef HandleNew(CFStringRef printerName) {
  ConfigUI *ui = new ConfigUI(printerName, sNibRef);
  WindowRef window = ui->utilityWindow;
  if (!window) {  // no window will ever close and free it
    delete ui;
    return nullptr;
  }
  RepositionWindow(window, nullptr, kWindowCascadeOnParentWindow);
  ShowWindow(window);
  return window;
}
