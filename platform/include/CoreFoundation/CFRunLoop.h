/* Core Foundation run loops: one per thread, serving sockets and sources. */
#ifndef CHROMA_CFRUNLOOP_H
#define CHROMA_CFRUNLOOP_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef double CFTimeInterval;

typedef struct __CFRunLoop *CFRunLoopRef;
typedef struct __CFRunLoopSource *CFRunLoopSourceRef;
typedef CFStringRef CFRunLoopMode;

/* Results of CFRunLoopRunInMode. */
enum {
  kCFRunLoopRunFinished = 1,      /* nothing is scheduled in the mode */
  kCFRunLoopRunStopped = 2,       /* CFRunLoopStop was called */
  kCFRunLoopRunTimedOut = 3,      /* the time ran out */
  kCFRunLoopRunHandledSource = 4  /* one source was served (returnAfterSourceHandled) */
};

/* The default mode, and the set of common modes (here: the default mode). A
   source scheduled in kCFRunLoopCommonModes is served in every common mode. */
CF_EXPORT const CFRunLoopMode kCFRunLoopDefaultMode;
CF_EXPORT const CFRunLoopMode kCFRunLoopCommonModes;

CF_EXPORT CFTypeID CFRunLoopGetTypeID(void);

/* The calling thread's run loop, made on first use and kept until the thread
   ends (Get rule: not retained for the caller). A run loop is a live CF object. */
CF_EXPORT CFRunLoopRef CFRunLoopGetCurrent(void);
/* The run loop of the main thread (the thread that loaded the layer). */
CF_EXPORT CFRunLoopRef CFRunLoopGetMain(void);

/* Runs the calling thread's run loop in the default mode until it is stopped
   or nothing is scheduled in it any more. */
CF_EXPORT void CFRunLoopRun(void);
/* Runs the calling thread's run loop in one mode for at most `seconds`. */
CF_EXPORT SInt32 CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds,
                                    Boolean returnAfterSourceHandled);
/* Makes the innermost run of `rl` return kCFRunLoopRunStopped; when `rl` is not
   running, its next run returns at once. Callable from any thread. */
CF_EXPORT void CFRunLoopStop(CFRunLoopRef rl);
/* Wakes `rl` out of its wait (from any thread), so it looks at its sources again. */
CF_EXPORT void CFRunLoopWakeUp(CFRunLoopRef rl);
CF_EXPORT Boolean CFRunLoopIsWaiting(CFRunLoopRef rl);

/* Version 0 sources: signalled by hand (from any thread), performed on the
   thread of the run loop they are added to. */
typedef struct {
  CFIndex version; /* 0 */
  void *info;
  const void *(*retain)(const void *info);
  void (*release)(const void *info);
  CFStringRef (*copyDescription)(const void *info);
  Boolean (*equal)(const void *info1, const void *info2);
  CFHashCode (*hash)(const void *info);
  void (*schedule)(void *info, CFRunLoopRef rl, CFRunLoopMode mode);
  void (*cancel)(void *info, CFRunLoopRef rl, CFRunLoopMode mode);
  void (*perform)(void *info);
} CFRunLoopSourceContext;

CF_EXPORT CFTypeID CFRunLoopSourceGetTypeID(void);
CF_EXPORT CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef allocator, CFIndex order,
                                                   CFRunLoopSourceContext *context);
CF_EXPORT void CFRunLoopSourceSignal(CFRunLoopSourceRef source);
CF_EXPORT void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source);
CF_EXPORT Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source);
CF_EXPORT void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);
CF_EXPORT void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);
CF_EXPORT Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);

CF_EXTERN_C_END

#endif
