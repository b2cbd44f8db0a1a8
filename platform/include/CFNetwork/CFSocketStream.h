/* CFNetwork socket streams: a read and a write stream over one TCP connection. */
#ifndef CHROMA_CFSOCKETSTREAM_H
#define CHROMA_CFSOCKETSTREAM_H

#include <CoreFoundation/CFStream.h>
#include <CFNetwork/CFHost.h>

CF_EXTERN_C_BEGIN

/* Makes a read stream and a write stream (Create rule; either out pointer may
   be null) over one TCP connection to host:port. Nothing is connected yet:
   opening either stream resolves the name and starts a non-blocking connect;
   both streams report kCFStreamStatusOpening until the connection is made.
   With no host, the streams are null. */
CF_EXPORT void CFStreamCreatePairWithSocketToCFHost(CFAllocatorRef alloc, CFHostRef host, SInt32 port,
                                                    CFReadStreamRef *readStream, CFWriteStreamRef *writeStream);

CF_EXTERN_C_END

#endif
