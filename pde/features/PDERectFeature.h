// A feature over one side of a rectangle entry of a ticket: the length
// (side 0) or the width (any other side) of the paper.
#ifndef CHROMA_PDE_RECTFEATURE_H
#define CHROMA_PDE_RECTFEATURE_H

#include "PDEFeature.h"

class PDERectFeature : public PDEFeature {
 public:
  PDERectFeature(CFStringRef featureName, CFStringRef xmlFeatureName, SInt32 jtType, UInt8 side,
                 Boolean writeToTicket);
  ~PDERectFeature() override;
  void setValueFromTicket(PMTicketRef ticket) override;
  void setValueToTicket(PMTicketRef ticket, CFStringRef clientID) override;
  CFStringRef toString() override;
  void convertFromTicketToXML() override;
  void convertFromXMLToTicket() override;

  PMRect rectValue;
  UInt8 side;
  SInt32 sizeValue;  // tenths of a millimetre, from the last conversion to XML
};

#endif
