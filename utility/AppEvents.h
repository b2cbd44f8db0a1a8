// The utility's application events: open and reopen for a printer, and the
// window each printer gets.
#ifndef CHROMA_UTILITY_APPEVENTS_H
#define CHROMA_UTILITY_APPEVENTS_H

#include <Carbon/Carbon.h>

class ConfigUI;

// The nib "main", opened once at start; every window is made from it.
extern IBNibRef sNibRef;

// 'aevt'/'oapp': a window for the printer the event names. Always
// errAEEventNotHandled.
OSErr OpenApplicationAE(const AppleEvent *event, AppleEvent *reply, SRefCon refCon);
// 'aevt'/'rapp': the printer's window to the front, or a new one. Always
// errAEEventNotHandled.
OSErr ReOpenApplicationAE(const AppleEvent *event, AppleEvent *reply, SRefCon refCon);
// The printer name of the event's 'prdt' parameter (UTF-8) as a new string
// the caller releases; null when the event has none.
CFStringRef CreatePrinterNameFromAE(const AppleEvent *event);
// A new window for the printer, cascaded and shown; null when none could be
// made.
WindowRef HandleNew(CFStringRef printerName);

#endif
