/* Print Core: types and status codes shared by its interfaces. */
#ifndef CHROMA_PMDEFINITIONS_H
#define CHROMA_PMDEFINITIONS_H

#include <CoreFoundation/CoreFoundation.h>

CF_EXTERN_C_BEGIN

/* Any Print Core object that PMRetain and PMRelease accept. */
typedef const void *PMObject;

#ifndef CHROMA_PMPRINTER_TYPE
#define CHROMA_PMPRINTER_TYPE
typedef struct OpaquePMPrinter *PMPrinter;
#endif

enum {
  kPMNoError = noErr,
  kPMGeneralError = -30870 /* a missing argument, or the object lacks what was asked */
};

/* The description file types PMPrinterCopyDescriptionURL knows. */
#define kPMPPDDescriptionType CFSTR("PMPPDDescriptionType")

/* Reference counting of Print Core objects (printers, sessions): the Create
 * and Copy calls hand over one reference, which the caller gives back with
 * PMRelease. kPMGeneralError for a null object. */
CF_EXPORT OSStatus PMRetain(PMObject object);
CF_EXPORT OSStatus PMRelease(PMObject object);

CF_EXTERN_C_END

#endif
