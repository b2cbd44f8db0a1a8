// Test hooks of the Apple Event Manager and Launch Services.
#ifndef CHROMA_TESTING_APPLEEVENTSTESTING_H
#define CHROMA_TESTING_APPLEEVENTSTESTING_H

#include <Carbon/AppleEvents.h>
#include <Carbon/Files.h>

CF_EXTERN_C_BEGIN

// Apple-event descriptors alive in this process (made and not disposed of).
CF_EXPORT long AETestingLiveDescriptorCount(void);

// The socket path of the running application of the bundle, copied into
// buffer: 0, or -1 when none runs (or the buffer is too small).
CF_EXPORT int AETestingCopyApplicationSocketPath(const FSRef *bundle, char *buffer, size_t size);

// Sends the event as it stands to the running application of the bundle.
// 0, -1 when none runs, or an errno value of the send.
CF_EXPORT int AETestingSendToApplication(const FSRef *bundle, const AppleEvent *event);

// Encodes the event as the message that would travel to an application:
// its size, or -1. At most size bytes are written to buffer (may be null).
CF_EXPORT long AETestingEncodeMessage(const AppleEvent *event, void *buffer, size_t size);

CF_EXTERN_C_END

#endif
