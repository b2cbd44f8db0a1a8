// A feature over a number entry of a ticket (integers and Booleans).
#include "PDENumberFeature.h"

#include "DataDoc.h"
#include "Trace.h"

// Mirrors a ticket's number entry as a CFNumber and, through the base class, as XML text. Reading
// runs setValueFromTicket and then convertFromTicketToXML; writing runs convertFromXMLToTicket and
// then setValueToTicket, so numberValue is the stage between ticket and text in both directions. A
// null numberValue means no value: it clears the text one way and writes nothing the other way.
// Boolean entries differ only in their text form, TRUE or FALSE against 1 or 0.
PDENumberFeature::PDENumberFeature(CFStringRef name, CFStringRef xmlName, SInt32 type, Boolean write)
    : PDEFeature(name, xmlName, type, write), numberValue(nullptr) {}

PDENumberFeature::~PDENumberFeature() {
  if (numberValue) CFRelease(numberValue);
}

void PDENumberFeature::setValueFromTicket(PMTicketRef ticket) {
  CFNumberRef value = nullptr;
  OSStatus status = PMTicketGetCFNumber(ticket, kPMTopLevel, kPMTopLevelIndex, featureName, &value);
  if (status != noErr) PDE_DebugMessage("Feature not found", status);
  if (numberValue) CFRelease(numberValue);
  // The retain gives the feature a reference of its own, which the destructor or the next change
  // releases. After a failed read the old number is gone, not kept.
  numberValue = (status == noErr && value) ? static_cast<CFNumberRef>(CFRetain(value)) : nullptr;
}

// setValueToTicket: as a 32-bit integer; a locked entry is unlocked and the
// number itself written again. The entry is read back in any case.
void PDENumberFeature::setValueToTicket(PMTicketRef ticket, CFStringRef clientID) {
  if (!numberValue) return;
  SInt32 value = 0;
  CFNumberGetValue(numberValue, kCFNumberSInt32Type, &value);
  OSStatus status = PMTicketSetSInt32(ticket, clientID, featureName, value, false);
  if (status != noErr) PDE_DebugMessage("Failed to save value to JT", status);
  // Only a locked entry gets a second attempt; other failures are just traced, and the caller gets
  // no status.
  if (status == kPMItemIsLocked) {
    OSStatus unlock = PMTicketUnlockItem(ticket, clientID, featureName);
    if (unlock != noErr) {
      PDE_DebugMessage("failed to unlock feature", unlock);
      PDE_DebugMessage("Failed to resave value to JT", unlock);
    } else {
      OSStatus again = PMTicketSetCFNumber(ticket, clientID, featureName, numberValue, false);
      if (again != noErr) PDE_DebugMessage("Failed to resave value to JT", again);
    }
  }
  CFNumberRef back = nullptr;
  OSStatus read = PMTicketGetCFNumber(ticket, kPMTopLevel, kPMTopLevelIndex, featureName, &back);
  if (read != noErr) PDE_DebugMessage("failed to get value after set", read);
}

CFStringRef PDENumberFeature::toString() {
  if (!numberValue) return kPDEFeatureValueNotSet;
  double value = 0;
  CFNumberGetValue(numberValue, kCFNumberDoubleType, &value);
  return CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("Feature \"%@\" has value:%f"), featureName,
                                  value);
}

void PDENumberFeature::convertFromTicketToXML() {
  if (!numberValue) {
    clearXMLValue();
    return;
  }
  CFStringRef text;
  if (jtType == kDataParamTypeBoolean) {
    SInt32 value = 0;
    CFNumberGetValue(numberValue, kCFNumberSInt32Type, &value);
    // The retain balances the release below, which the formatted string of the other branch needs.
    // Only 1 counts as true, so 2 gives FALSE.
    text = static_cast<CFStringRef>(CFRetain(value == 1 ? CFSTR("TRUE") : CFSTR("FALSE")));
  } else {
    text = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%@"), numberValue);
  }
  setXMLValue(text);
  CFRelease(text);
}

void PDENumberFeature::convertFromXMLToTicket() {
  if (!xmlValue) return;
  CFStringRef text = xmlValue;
  if (jtType == kDataParamTypeBoolean)
    text = CFStringCompare(xmlValue, CFSTR("TRUE"), kCFCompareCaseInsensitive) == kCFCompareEqualTo ? CFSTR("1")
                                                                                                    : CFSTR("0");
  // Text that does not parse gives null, and the old number is dropped all the same, so a
  // following setValueToTicket writes nothing.
  CFNumberRef parsed = PDECreateIntegerFromString(text);
  CFNumberRef old = numberValue;
  numberValue = parsed;
  if (old) CFRelease(old);
}
