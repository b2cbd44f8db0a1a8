// A feature over a string entry of a ticket.
#ifndef CHROMA_PDE_STRINGFEATURE_H
#define CHROMA_PDE_STRINGFEATURE_H

#include "PDEFeature.h"

// Holds a string entry between its ticket and its XML text; stringValue is null while unset,
// otherwise a reference the feature releases when it is replaced or destroyed.
class PDEStringFeature : public PDEFeature {
 public:
  PDEStringFeature(CFStringRef featureName, CFStringRef xmlFeatureName, SInt32 jtType, Boolean writeToTicket);
  ~PDEStringFeature() override;
  void setValueFromTicket(PMTicketRef ticket) override;
  void setValueToTicket(PMTicketRef ticket, CFStringRef clientID) override;
  CFStringRef toString() override;
  void convertFromTicketToXML() override;
  void convertFromXMLToTicket() override;

  CFStringRef stringValue;
};

#endif
