/* Print Core printers: name, identifier, device URI and PPD file. */
#ifndef CHROMA_PMPRINTER_H
#define CHROMA_PMPRINTER_H

#include <CoreFoundation/CoreFoundation.h>
#include <PrintCore/PMDefinitions.h>

CF_EXTERN_C_BEGIN

CF_EXPORT CFTypeID PMPrinterGetTypeID(void);

/* The printer's display name; not handed over. Null for a null printer. */
CF_EXPORT CFStringRef PMPrinterGetName(PMPrinter printer);

/* The printer's identifier (its queue name); not handed over. */
CF_EXPORT CFStringRef PMPrinterGetID(PMPrinter printer);

/* A new URL of the printer's device URI ("mdns://...", "pap://...");
 * kPMGeneralError and *deviceURI null when the printer has none. */
CF_EXPORT OSStatus PMPrinterCopyDeviceURI(PMPrinter printer, CFURLRef *deviceURI);

/* A new file URL of the printer's description file of the given type (only
 * kPMPPDDescriptionType); kPMGeneralError and *fileURL null when the printer
 * has none of that type. */
CF_EXPORT OSStatus PMPrinterCopyDescriptionURL(PMPrinter printer, CFStringRef descriptionType, CFURLRef *fileURL);

CF_EXTERN_C_END

#endif
