// Reference counting of Print Core objects, which are CF objects.
#include <PrintCore/PMDefinitions.h>

/*
 * PMRetain
 */
OSStatus PMRetain(PMObject object) {
  if (!object) return kPMGeneralError;
  CFRetain(object);
  return kPMNoError;
}

/*
 * PMRelease
 */
OSStatus PMRelease(PMObject object) {
  if (!object) return kPMGeneralError;
  CFRelease(object);
  return kPMNoError;
}
