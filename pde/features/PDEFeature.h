// Features: the pane's mirrors of print-ticket entries. Each holds the
// entry's value in the ticket's own type and as XML text, converts between
// the two and reads or writes its entry.
#ifndef CHROMA_PDE_FEATURE_H
#define CHROMA_PDE_FEATURE_H

#include <ApplicationServices/ApplicationServices.h>

class PDEFeature {
 public:
  PDEFeature(CFStringRef featureName, CFStringRef xmlFeatureName, SInt32 jtType, Boolean writeToTicket);
  // The virtual operations, in this order, are the same for every feature.
  virtual ~PDEFeature();
  virtual void setValueFromTicket(PMTicketRef ticket) = 0;
  virtual void setValueToTicket(PMTicketRef ticket, CFStringRef clientID) = 0;
  // A new string the caller releases.
  virtual CFStringRef toString() = 0;
  virtual void convertFromTicketToXML() = 0;
  virtual void convertFromXMLToTicket() = 0;

  PDEFeature(const PDEFeature &) = delete;
  PDEFeature &operator=(const PDEFeature &) = delete;

  CFStringRef getFeatureName() const { return featureName; }
  void setFeatureName(CFStringRef name);
  CFStringRef getXMLFeatureName() const { return xmlFeatureName; }
  CFStringRef getXMLValue() const { return xmlValue; }
  void setXMLValue(CFStringRef value);
  SInt32 getJTType() const { return jtType; }

  CFStringRef xmlValue;
  CFStringRef featureName;
  SInt32 jtType;
  CFStringRef xmlFeatureName;
  SInt32 refCount;
  Boolean writeToTicket;

 protected:
  // Drops the XML value (sets it to none).
  void clearXMLValue();
};

// The text features give when their value is not set.
#define kPDEFeatureValueNotSet CFSTR("Value not set.")

// Parses an integer with a decimal number formatter of the current locale;
// a new number, or null when the text does not parse.
CFNumberRef PDECreateIntegerFromString(CFStringRef text);

#endif
