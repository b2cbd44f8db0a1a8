/* Host side of Print Core printers: the print dialog's host program makes the
 * printer objects it hands to the dialog and its extensions. */
#ifndef CHROMA_PMHOSTPRINTER_H
#define CHROMA_PMHOSTPRINTER_H

#include <PrintCore/PMPrinter.h>

CF_EXTERN_C_BEGIN

/* A new printer (release it with PMRelease). name and printerID are
 * required; deviceURI (URI text as the queue has it) and ppdPath (POSIX path
 * of its PPD file) may be null. The strings are copied. */
CF_EXPORT OSStatus PMHostPrinterCreate(CFStringRef name, CFStringRef printerID, CFStringRef deviceURI,
                                       CFStringRef ppdPath, PMPrinter *printer);

CF_EXTERN_C_END

#endif
