// Synchronising the features with the tickets of a print session.
#include "TicketSync.h"

#include <vector>

#include "Trace.h"

// Walks a dictionary keyed by ticket name and moves values between the tickets and their features.
// SyncFeaturesAndTicket finds a ticket through PDE_GetPrintSessionTicket, then hands arrays of
// features to SetFeaturesFromToTicket, either directly or once per entry of a nested dictionary.
// The direction sets the order of the two steps on a feature: ticket read before conversion to
// XML, or conversion from XML before ticket write. A ticket that cannot be found is skipped and
// the others still run.
OSStatus PDE_GetPrintSessionTicket(PMPrintSession session, CFStringRef ticketName, PMTicketRef *ticket) {
  *ticket = nullptr;
  CFTypeRef data = nullptr;
  OSStatus status = PMSessionGetDataFromSession(session, ticketName, &data);
  if (status != noErr) return status;
  SInt32 handle = 0;
  // The session files the ticket as a CFNumber. No data, another type or a number that does not
  // fit 32 bits gives kPDENoTicketNumber, with the caller's ticket still null.
  if (!data || CFGetTypeID(data) != CFNumberGetTypeID() ||
      !CFNumberGetValue(static_cast<CFNumberRef>(data), kCFNumberSInt32Type, &handle))
    return kPDENoTicketNumber;
  *ticket = reinterpret_cast<PMTicketRef>(static_cast<intptr_t>(handle));
  return noErr;
}

OSStatus SetFeaturesFromToTicket(PMTicketRef ticket, CFArrayRef features, CFStringRef clientID, UInt8 direction) {
  CFIndex count = CFArrayGetCount(features);
  for (CFIndex i = 0; i < count; ++i) {
    PDEFeature *feature = static_cast<PDEFeature *>(const_cast<void *>(CFArrayGetValueAtIndex(features, i)));
    if (direction == kPDESyncFromTicket) {
      feature->setValueFromTicket(ticket);
      feature->convertFromTicketToXML();
    } else {
      feature->convertFromXMLToTicket();
      // The flag holds back only the ticket write; the conversion above still updates the
      // feature's own value.
      if (feature->writeToTicket) feature->setValueToTicket(ticket, clientID);
    }
  }
  return 0;
}

namespace {

// The keys are borrowed, not retained, so the dictionary must outlive the vector.
std::vector<const void *> Keys(CFDictionaryRef dict) {
  std::vector<const void *> keys(static_cast<size_t>(CFDictionaryGetCount(dict)));
  if (!keys.empty()) CFDictionaryGetKeysAndValues(dict, keys.data(), nullptr);
  return keys;
}

}  // namespace

// SyncFeaturesAndTicket: the result is the status of the last ticket lookup.
OSStatus SyncFeaturesAndTicket(CFDictionaryRef ticketFeatures, PMPrintSession session, CFStringRef clientID,
                               UInt8 direction) {
  OSStatus result = 0;
  for (const void *k : Keys(ticketFeatures)) {
    CFStringRef key = static_cast<CFStringRef>(k);
    PMTicketRef ticket = nullptr;
    result = PDE_GetPrintSessionTicket(session, key, &ticket);
    if (result != noErr) continue;
    CFTypeRef value = CFDictionaryGetValue(ticketFeatures, key);
    if (CFGetTypeID(value) == CFDictionaryGetTypeID()) {
      CFDictionaryRef subs = static_cast<CFDictionaryRef>(value);
      for (const void *s : Keys(subs)) {
        CFStringRef subKey = static_cast<CFStringRef>(s);
        PMTicketRef target = ticket;
        // A subkey equal to the ticket's own name stands for the ticket itself; any other names a
        // ticket nested in it.
        if (!CFEqual(subKey, key)) {
          result = PMTicketGetTicket(ticket, subKey, 0, &target);
          if (result != noErr) {
            PDE_DebugMessage("Failed to get Dictionary from Dictionary", result);
            PDE_DebugMessageWithCFObject("\t\t\t\tfor the key:", subKey);
            continue;
          }
        }
        SetFeaturesFromToTicket(target, static_cast<CFArrayRef>(CFDictionaryGetValue(subs, subKey)), clientID,
                                direction);
      }
    } else if (CFGetTypeID(value) == CFArrayGetTypeID()) {
      SetFeaturesFromToTicket(ticket, static_cast<CFArrayRef>(value), clientID, direction);
    }
  }
  return result;
}
