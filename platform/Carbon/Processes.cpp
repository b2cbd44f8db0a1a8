// Process Manager: the serial number of the calling process. Bringing its
// front window forward belongs to the window layer.
#include <Carbon/Processes.h>
#include <Carbon/CarbonEvents.h>

#include <unistd.h>

/*
 * GetCurrentProcess: this process, as the process identifier in the low word.
 */
OSErr GetCurrentProcess(ProcessSerialNumber *psn) {
  if (!psn) return paramErr;
  psn->highLongOfPSN = 0;
  psn->lowLongOfPSN = static_cast<UInt32>(getpid());
  return noErr;
}
