// A feature over one side of a rectangle entry of a ticket.
#include "PDERectFeature.h"

#include <cmath>

#include "Trace.h"
#include "Units.h"

PDERectFeature::PDERectFeature(CFStringRef name, CFStringRef xmlName, SInt32 type, UInt8 whichSide, Boolean write)
    : PDEFeature(name, xmlName, type, write), rectValue{0, 0, 0, 0}, side(whichSide), sizeValue(0) {}

PDERectFeature::~PDERectFeature() {}

// setValueFromTicket: a missing entry reads as an empty rectangle; any other
// failure keeps the rectangle as it was.
void PDERectFeature::setValueFromTicket(PMTicketRef ticket) {
  PMRect value;
  OSStatus status = PMTicketGetPMRect(ticket, kPMTopLevel, kPMTopLevelIndex, featureName, &value);
  if (status == noErr) {
    rectValue = value;
  } else if (status == kPMKeyNotFound) {
    PDE_DebugMessage("Feature not found", status);
    rectValue = PMRect{0, 0, 0, 0};
  }
}

void PDERectFeature::setValueToTicket(PMTicketRef ticket, CFStringRef clientID) {
  PMTicketSetPMRect(ticket, clientID, featureName, &rectValue, false);
}

CFStringRef PDERectFeature::toString() {
  return CFStringCreateWithFormat(kCFAllocatorDefault, nullptr,
                                  CFSTR("Feature \"%@\" has value: top=%f left=%f bottom=%f right=%f"), featureName,
                                  rectValue.top, rectValue.left, rectValue.bottom, rectValue.right);
}

// convertFromTicketToXML: the paper's length or width, whatever the signs of
// its sides, in tenths of a millimetre.
void PDERectFeature::convertFromTicketToXML() {
  double sum = side == 0 ? std::fabs(rectValue.top) + std::fabs(rectValue.bottom)
                         : std::fabs(rectValue.left) + std::fabs(rectValue.right);
  float points = static_cast<float>(sum);
  float tenths = PointToMM(points);
  // Truncated toward zero; sizes beyond a 32-bit count (never real paper)
  // are held at its limits instead of converting out of range.
  if (std::isnan(tenths))
    sizeValue = 0;
  else if (tenths >= 2147483647.0f)
    sizeValue = 2147483647;
  else if (tenths <= -2147483648.0f)
    sizeValue = -2147483647 - 1;
  else
    sizeValue = static_cast<SInt32>(tenths);
  CFStringRef text = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%.0f"), tenths);
  if (xmlValue) CFRelease(xmlValue);
  xmlValue = text;
}

// convertFromXMLToTicket: the value lands unconverted in bottom (length) or
// right (width). A value that does not parse leaves the rectangle as it was.
void PDERectFeature::convertFromXMLToTicket() {
  if (!xmlValue) return;
  CFNumberRef number = PDECreateIntegerFromString(xmlValue);
  if (!number) return;
  double v = 0;
  CFNumberGetValue(number, kCFNumberDoubleType, &v);
  CFRelease(number);
  rectValue.top = 0;
  rectValue.left = 0;
  if (side == 0)
    rectValue.bottom = v;
  else
    rectValue.right = v;
}
