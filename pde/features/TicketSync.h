// Synchronising the features with the tickets of a print session, in either
// direction: 1 from the tickets to the features, anything else toward them.
#ifndef CHROMA_PDE_TICKETSYNC_H
#define CHROMA_PDE_TICKETSYNC_H

#include "PDEFeature.h"

enum { kPDESyncFromTicket = 1, kPDESyncToTicket = 0 };
enum { kPDENoTicketNumber = -30889 };

OSStatus PDE_GetPrintSessionTicket(PMPrintSession session, CFStringRef ticketName, PMTicketRef *ticket);
OSStatus SyncFeaturesAndTicket(CFDictionaryRef ticketFeatures, PMPrintSession session, CFStringRef clientID,
                               UInt8 direction);
OSStatus SetFeaturesFromToTicket(PMTicketRef ticket, CFArrayRef features, CFStringRef clientID, UInt8 direction);

#endif
