/* Launch Services: starting an application bundle, or bringing the running
 * one forward. */
#ifndef CHROMA_CARBON_LAUNCHSERVICES_H
#define CHROMA_CARBON_LAUNCHSERVICES_H

#include <Carbon/AppleEvents.h>
#include <Carbon/Files.h>
#include <Carbon/Processes.h>
#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>

CF_EXTERN_C_BEGIN

typedef OptionBits LSLaunchFlags;
enum {
  kLSLaunchDefaults = 0x00000001,
  kLSLaunchDontSwitch = 0x00000200,
  kLSLaunchNoParams = 0x00000800,
  kLSLaunchNewInstance = 0x00080000
};

/* What to launch and how. version must be 0. environment and argv are not
 * carried (they must be null). initialEvent, when given, is the first Apple
 * event the new application receives, or the parameters of the reopen
 * event a running one receives; the caller keeps it. */
typedef struct LSApplicationParameters {
  CFIndex version;
  LSLaunchFlags flags;
  const FSRef *application;
  void *asyncLaunchRefCon;
  CFDictionaryRef environment;
  CFArrayRef argv;
  AppleEvent *initialEvent;
} LSApplicationParameters;

/* Statuses of Launch Services. */
enum {
  kLSUnknownErr = -10810,
  kLSNotAnApplicationErr = -10811,
  kLSApplicationNotFoundErr = -10814,
  kLSServerCommunicationErr = -10822,
  kLSNoLaunchPermissionErr = -10826,
  kLSNoExecutableErr = -10827
};

/* Starts the application bundle appParams->application names: its
 * executable, Contents/MacOS/ followed by CFBundleExecutable of its
 * Contents/Info.plist, runs as a process of its own (its own session,
 * standard input from /dev/null, no arguments, CFProcessPath set to the
 * executable) that outlives the caller.
 *
 * When an application of the bundle already runs for this user (and the
 * flags do not hold kLSLaunchNewInstance) nothing is started: the running
 * one receives the reopen event ('aevt', 'rapp') with the parameters of the
 * initial event.
 *
 * outPSN (may be null) is zero-filled, then receives the process's serial
 * number: its low word is the process id. Statuses: paramErr for bad
 * parameters; kLSApplicationNotFoundErr when the bundle is gone or is no
 * folder; kLSNotAnApplicationErr without a readable Info.plist;
 * kLSNoExecutableErr when it names no executable or the file is missing;
 * kLSNoLaunchPermissionErr when the file may not be executed; kLSUnknownErr
 * when the process could not be started; kLSServerCommunicationErr when this
 * user's launch folder (XDG_RUNTIME_DIR/chroma-launch, else
 * /tmp/chroma-launch-<uid>) is not private to the user or cannot be made.
 * A failed launch leaves no process behind. An initial event is carried up
 * to 1 MiB of parameters (paramErr beyond). */
CF_EXPORT OSStatus LSOpenApplication(const LSApplicationParameters *appParams, ProcessSerialNumber *outPSN);

/* How a process that LSOpenApplication started in this process ended, for
 * a caller that waits for it to come up. A new process runs under a keeper
 * of its own for its first minute: the keeper passes the process's error
 * output on to the caller's and, when the process ends within that minute,
 * records how (in the user's launch folder, the user's alone). *endKind is
 * then kLSProcessEndExited with the exit status in *value, or
 * kLSProcessEndSignaled with the signal's number, and *lastErrorLine (may
 * be null; Create rule; null when it wrote none) the last line it wrote to
 * its error output, which names why for most programs that give up
 * ("/usr/bin/java not found"). The record is read once. A caller that is
 * a child subreaper (prctl PR_SET_CHILD_SUBREAPER) gets its new processes
 * as its own children instead, without a keeper, and tells their end
 * itself: for it there is no record. procNotFound while
 * the process runs, when it ended later or was not started here, or when
 * no record came within a second of its end; paramErr for a null or
 * foreign serial number. Not a Mac OS X interface: its Launch Services
 * tells no exit status. */
enum { kLSProcessEndExited = 1, kLSProcessEndSignaled = 2 };
CF_EXPORT OSStatus LSCopyProcessEnd(const ProcessSerialNumber *psn, SInt32 *endKind, SInt32 *value,
                                    CFStringRef *lastErrorLine);

CF_EXTERN_C_END

#endif
