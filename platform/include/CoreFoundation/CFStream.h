/* Core Foundation read and write streams (the socket pair comes from
   CFNetwork's CFStreamCreatePairWithSocketToCFHost). */
#ifndef CHROMA_CFSTREAM_H
#define CHROMA_CFSTREAM_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFRunLoop.h>

CF_EXTERN_C_BEGIN

typedef struct __CFReadStream *CFReadStreamRef;
typedef struct __CFWriteStream *CFWriteStreamRef;

typedef enum {
  kCFStreamStatusNotOpen = 0,
  kCFStreamStatusOpening = 1, /* open called, the connection is not made yet */
  kCFStreamStatusOpen = 2,
  kCFStreamStatusReading = 3,
  kCFStreamStatusWriting = 4,
  kCFStreamStatusAtEnd = 5, /* no more bytes will come */
  kCFStreamStatusClosed = 6,
  kCFStreamStatusError = 7
} CFStreamStatus;

typedef CFOptionFlags CFStreamEventType;
enum {
  kCFStreamEventNone = 0,
  kCFStreamEventOpenCompleted = 1,
  kCFStreamEventHasBytesAvailable = 2,
  kCFStreamEventCanAcceptBytes = 4,
  kCFStreamEventErrorOccurred = 8,
  kCFStreamEventEndEncountered = 16
};

typedef CFIndex CFStreamErrorDomain;
enum {
  kCFStreamErrorDomainCustom = -1,
  kCFStreamErrorDomainPOSIX = 1, /* error is an errno value */
  kCFStreamErrorDomainMacOSStatus = 2
};

typedef struct {
  CFIndex domain;
  SInt32 error;
} CFStreamError;

typedef struct {
  CFIndex version; /* 0 */
  void *info;
  void *(*retain)(void *info);
  void (*release)(void *info);
  CFStringRef (*copyDescription)(void *info);
} CFStreamClientContext;

typedef void (*CFReadStreamClientCallBack)(CFReadStreamRef stream, CFStreamEventType type, void *clientCallBackInfo);
typedef void (*CFWriteStreamClientCallBack)(CFWriteStreamRef stream, CFStreamEventType type,
                                            void *clientCallBackInfo);

CF_EXPORT CFTypeID CFReadStreamGetTypeID(void);
CF_EXPORT CFTypeID CFWriteStreamGetTypeID(void);

/* Status. While a stream is opening, each status query looks (without
   waiting) whether the connection has been made meanwhile. */
CF_EXPORT CFStreamStatus CFReadStreamGetStatus(CFReadStreamRef stream);
CF_EXPORT CFStreamStatus CFWriteStreamGetStatus(CFWriteStreamRef stream);
/* The error that put the stream into kCFStreamStatusError; {0, 0} if none. */
CF_EXPORT CFStreamError CFReadStreamGetError(CFReadStreamRef stream);
CF_EXPORT CFStreamError CFWriteStreamGetError(CFWriteStreamRef stream);

/* Open starts the connection and returns true while it is in progress or made;
   false when it could not even be started (the stream is then in error). */
CF_EXPORT Boolean CFReadStreamOpen(CFReadStreamRef stream);
CF_EXPORT Boolean CFWriteStreamOpen(CFWriteStreamRef stream);
/* Close ends the stream (kCFStreamStatusClosed) and unschedules it. */
CF_EXPORT void CFReadStreamClose(CFReadStreamRef stream);
CF_EXPORT void CFWriteStreamClose(CFWriteStreamRef stream);

/* Read waits until at least one byte has arrived or the connection ends:
   the count read, 0 at the end of the stream, -1 on error. */
CF_EXPORT CFIndex CFReadStreamRead(CFReadStreamRef stream, UInt8 *buffer, CFIndex bufferLength);
CF_EXPORT Boolean CFReadStreamHasBytesAvailable(CFReadStreamRef stream);
/* Write waits until every byte has been handed to the connection: the count
   written (all of them), or -1 on error; when the connection fails part way
   the count of the bytes already written. */
CF_EXPORT CFIndex CFWriteStreamWrite(CFWriteStreamRef stream, const UInt8 *buffer, CFIndex bufferLength);
CF_EXPORT Boolean CFWriteStreamCanAcceptBytes(CFWriteStreamRef stream);

/* Client callbacks for the events in streamEvents; a null callback or no
   events removes the client. Events come from the run loops the stream is
   scheduled on, on their threads. kCFStreamEventHasBytesAvailable and
   kCFStreamEventCanAcceptBytes are reported once and again only after the
   client has read (or written). */
CF_EXPORT Boolean CFReadStreamSetClient(CFReadStreamRef stream, CFOptionFlags streamEvents,
                                        CFReadStreamClientCallBack clientCB, CFStreamClientContext *clientContext);
CF_EXPORT Boolean CFWriteStreamSetClient(CFWriteStreamRef stream, CFOptionFlags streamEvents,
                                         CFWriteStreamClientCallBack clientCB,
                                         CFStreamClientContext *clientContext);

CF_EXPORT void CFReadStreamScheduleWithRunLoop(CFReadStreamRef stream, CFRunLoopRef runLoop, CFRunLoopMode runLoopMode);
CF_EXPORT void CFWriteStreamScheduleWithRunLoop(CFWriteStreamRef stream, CFRunLoopRef runLoop,
                                                CFRunLoopMode runLoopMode);
CF_EXPORT void CFReadStreamUnscheduleFromRunLoop(CFReadStreamRef stream, CFRunLoopRef runLoop,
                                                 CFRunLoopMode runLoopMode);
CF_EXPORT void CFWriteStreamUnscheduleFromRunLoop(CFWriteStreamRef stream, CFRunLoopRef runLoop,
                                                  CFRunLoopMode runLoopMode);

CF_EXTERN_C_END

#endif
