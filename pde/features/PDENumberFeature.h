// A feature over a number entry of a ticket (integers and Booleans).
#ifndef CHROMA_PDE_NUMBERFEATURE_H
#define CHROMA_PDE_NUMBERFEATURE_H

#include "PDEFeature.h"

class PDENumberFeature : public PDEFeature {
 public:
  PDENumberFeature(CFStringRef featureName, CFStringRef xmlFeatureName, SInt32 jtType, Boolean writeToTicket);
  ~PDENumberFeature() override;
  void setValueFromTicket(PMTicketRef ticket) override;
  void setValueToTicket(PMTicketRef ticket, CFStringRef clientID) override;
  CFStringRef toString() override;
  void convertFromTicketToXML() override;
  void convertFromXMLToTicket() override;

  CFNumberRef numberValue;
};

#endif
