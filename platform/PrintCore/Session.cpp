// Print sessions: data entries, the current printer and the session's tickets.
#include <PrintCoreHost/PMHostSession.h>

#include "CoreFoundation/Runtime.h"
#include "Ticket.h"

#include <utility>
#include <vector>

namespace pm {
namespace {

using cf::kTypeSession;

class Session final : public cf::Object {
 public:
  Session() : cf::Object(kTypeSession) {}
  ~Session() override {
    for (auto &entry : data_) {
      CFRelease(entry.first);
      CFRelease(entry.second);
    }
    for (auto &held : tickets_) {
      CFRelease(held.first);
      PMTicketRelease(held.second);
    }
    if (printer_) CFRelease(printer_);
  }
  const char *typeName() const override { return "PMPrintSession"; }

  CFTypeRef get(CFStringRef key) const {
    for (auto &entry : data_)
      if (CFEqual(entry.first, key)) return entry.second;
    return nullptr;
  }
  void set(CFStringRef key, CFTypeRef value) {
    CFRetain(value);
    for (auto &entry : data_) {
      if (CFEqual(entry.first, key)) {
        CFRelease(entry.second);
        entry.second = value;
        return;
      }
    }
    data_.emplace_back(CFStringCreateCopy(kCFAllocatorDefault, key), value);
  }
  // Holds the ticket filed under name, letting go of the one it replaces.
  void holdTicket(CFStringRef name, PMTicketRef ticket) {
    PMTicketRetain(ticket);
    for (auto &held : tickets_) {
      if (CFEqual(held.first, name)) {
        PMTicketRelease(held.second);
        held.second = ticket;
        return;
      }
    }
    tickets_.emplace_back(CFStringCreateCopy(kCFAllocatorDefault, name), ticket);
  }
  CFTypeRef printer() const { return printer_; }
  void setPrinter(CFTypeRef printer) {
    if (printer) CFRetain(printer);
    if (printer_) CFRelease(printer_);
    printer_ = printer;
  }

 private:
  std::vector<std::pair<CFStringRef, CFTypeRef>> data_;
  std::vector<std::pair<CFStringRef, PMTicketRef>> tickets_;
  CFTypeRef printer_ = nullptr;
};

Session *AsSession(PMPrintSession session) { return cf::As<Session>(session, kTypeSession); }

}  // namespace
}  // namespace pm

const CFStringRef kPDE_PMPrintSettingsRef = CFSTR("PMPrintSettingsTicket");
const CFStringRef kPDE_PMPageFormatRef = CFSTR("PMPageFormatTicket");

// ---------------------------------------------------------------- PMCreateSession
OSStatus PMCreateSession(PMPrintSession *session) {
  if (!session) return kPMInvalidParameter;
  *session = reinterpret_cast<PMPrintSession>(new pm::Session());
  return noErr;
}

// ---------------------------------------------------------------- PMSessionRetain
OSStatus PMSessionRetain(PMPrintSession session) {
  if (!pm::AsSession(session)) return kPMInvalidParameter;
  CFRetain(session);
  return noErr;
}

// ---------------------------------------------------------------- PMSessionRelease
OSStatus PMSessionRelease(PMPrintSession session) {
  if (!pm::AsSession(session)) return kPMInvalidParameter;
  CFRelease(session);
  return noErr;
}

// ---------------------------------------------------------------- PMSessionGetDataFromSession
OSStatus PMSessionGetDataFromSession(PMPrintSession session, CFStringRef key, CFTypeRef *data) {
  pm::Session *s = pm::AsSession(session);
  if (!s || !key || !data) return kPMInvalidParameter;
  *data = s->get(key);
  return *data ? OSStatus(noErr) : OSStatus(kPMNoDataForKey);
}

// ---------------------------------------------------------------- PMSessionSetDataInSession
OSStatus PMSessionSetDataInSession(PMPrintSession session, CFStringRef key, CFTypeRef data) {
  pm::Session *s = pm::AsSession(session);
  if (!s || !key || !data) return kPMInvalidParameter;
  s->set(key, data);
  return noErr;
}

// ---------------------------------------------------------------- PMSessionGetCurrentPrinter
OSStatus PMSessionGetCurrentPrinter(PMPrintSession session, PMPrinter *currentPrinter) {
  pm::Session *s = pm::AsSession(session);
  if (!s || !currentPrinter) return kPMInvalidParameter;
  *currentPrinter = reinterpret_cast<PMPrinter>(const_cast<void *>(s->printer()));
  return *currentPrinter ? OSStatus(noErr) : OSStatus(kPMNoCurrentPrinter);
}

// ---------------------------------------------------------------- PMHostSessionSetCurrentPrinter
OSStatus PMHostSessionSetCurrentPrinter(PMPrintSession session, PMPrinter printer) {
  pm::Session *s = pm::AsSession(session);
  if (!s) return kPMInvalidParameter;
  s->setPrinter(printer);
  return noErr;
}

// ---------------------------------------------------------------- PMHostSessionSetTicket
OSStatus PMHostSessionSetTicket(PMPrintSession session, CFStringRef ticketName, PMTicketRef ticket) {
  pm::Session *s = pm::AsSession(session);
  pm::Ticket *t = pm::TicketFromRef(ticket);
  if (!s || !ticketName) return kPMInvalidParameter;
  if (!t) return kPMInvalidTicket;
  SInt32 handle = t->handle();
  CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &handle);
  s->set(ticketName, number);
  CFRelease(number);
  s->holdTicket(ticketName, ticket);
  return noErr;
}
