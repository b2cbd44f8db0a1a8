// Which printer names the utility accepts: those the printing system (CUPS)
// accepts for a queue, so that a mistyped name never becomes an entry of
// the configuration file.
#ifndef CHROMA_UTILITY_PRINTERNAME_H
#define CHROMA_UTILITY_PRINTERNAME_H

#include <CoreFoundation/CoreFoundation.h>

#include <string>

// CUPS: at most 127 bytes (UTF-8), printable, and none of space, "/", "\",
// "'", '"', "?" and "#". Longer than that, a name is refused.
enum { PRINTER_NAME_MAX_BYTES = 127 };

// True when the name is one CUPS would accept; otherwise false with
// *reason (when given) set to a new string saying why (Create rule).
Boolean IsAcceptedPrinterName(CFStringRef name, CFStringRef *reason);

// What a program says of a name CUPS would refuse, for standard error:
// 'the printer name "<name>" is refused: <reason>', the name's control
// characters shown as \xNN; "" for a name CUPS accepts.
std::string PrinterNameRefusal(CFStringRef name);

#endif
