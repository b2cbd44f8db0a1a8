// The identifier each print dialog gives itself toward the job-parameters
// application.
#ifndef CHROMA_GUID_H
#define CHROMA_GUID_H

#include <CoreFoundation/CoreFoundation.h>

// A new random UUID in its 36-character upper-case text form; the caller
// releases it.
CFStringRef CreateGUIDString(void);

#endif
