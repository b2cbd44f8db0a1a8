// A feature over a string entry of a ticket.
#include "PDEStringFeature.h"

#include "Trace.h"

// Mirrors a ticket's string entry, with stringValue as the stage between the ticket and the XML
// text. Strings need no parsing, so both conversions only copy, and each field keeps a reference
// of its own. A null stringValue clears the text in one direction and writes nothing in the other.
PDEStringFeature::PDEStringFeature(CFStringRef name, CFStringRef xmlName, SInt32 type, Boolean write)
    : PDEFeature(name, xmlName, type, write), stringValue(nullptr) {}

PDEStringFeature::~PDEStringFeature() {
  if (stringValue) CFRelease(stringValue);
}

void PDEStringFeature::setValueFromTicket(PMTicketRef ticket) {
  CFStringRef value = nullptr;
  OSStatus status = PMTicketGetCFString(ticket, kPMTopLevel, kPMTopLevelIndex, featureName, &value);
  if (status != noErr) PDE_DebugMessage("Feature not found", status);
  if (stringValue) CFRelease(stringValue);
  // A failed read or a null string leaves no value, so an earlier string does not survive a
  // missing entry.
  stringValue = (status == noErr && value) ? CFStringCreateCopy(kCFAllocatorDefault, value) : nullptr;
}

void PDEStringFeature::setValueToTicket(PMTicketRef ticket, CFStringRef clientID) {
  if (!stringValue) return;
  OSStatus status = PMTicketSetCFString(ticket, clientID, featureName, stringValue, false);
  if (status != noErr) PDE_DebugMessage("Failed to save value to JT", status);
}

CFStringRef PDEStringFeature::toString() {
  if (!stringValue) return kPDEFeatureValueNotSet;
  return CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("Feature \"%@\" has value:%@"), featureName,
                                  stringValue);
}

void PDEStringFeature::convertFromTicketToXML() {
  if (stringValue)
    setXMLValue(stringValue);
  else
    clearXMLValue();
}

void PDEStringFeature::convertFromXMLToTicket() {
  // Without XML text the present string stays, and setValueToTicket can write it again.
  if (!xmlValue) return;
  CFStringRef copy = CFStringCreateCopy(kCFAllocatorDefault, xmlValue);
  if (stringValue) CFRelease(stringValue);
  stringValue = copy;
}
