// Internal model of a print ticket, shared by the ticket calls, sessions and
// the job-options conversion.
#ifndef CHROMA_PRINTCORE_TICKET_H
#define CHROMA_PRINTCORE_TICKET_H

#include <PrintCore/PMTicket.h>

#include "CoreFoundation/Runtime.h"

#include <map>
#include <string>
#include <vector>

namespace pm {

using cf::kTypeTicket;

enum class ItemKind { String, Number, Bytes, Rect };

struct Item {
  ItemKind kind = ItemKind::String;
  CFTypeRef value = nullptr;  // CFString, CFNumber or CFData; retained
  PMRect rect = {0, 0, 0, 0};
  CFStringRef client = nullptr;  // retained
  bool locked = false;
};

class Ticket final : public cf::Object {
 public:
  explicit Ticket(CFStringRef type);
  ~Ticket() override;
  const char *typeName() const override { return "PMTicket"; }

  SInt32 handle() const { return handle_; }
  CFStringRef type() const { return type_; }

  // Entries in the order they were first written.
  const std::vector<std::pair<CFStringRef, Item>> &items() const { return items_; }
  Item *find(CFStringRef key);
  // Stores a new value under key unless the entry is locked; takes over
  // nothing (retains value and client itself).
  OSStatus store(CFStringRef client, CFStringRef key, ItemKind kind, CFTypeRef value, const PMRect *rect,
                 bool locked);
  OSStatus remove(CFStringRef key);

  std::vector<Ticket *> &subTickets(CFStringRef type);
  const std::map<std::string, std::vector<Ticket *>> &allSubTickets() const { return subs_; }

 private:
  const SInt32 handle_;
  CFStringRef type_;
  std::vector<std::pair<CFStringRef, Item>> items_;
  std::map<std::string, std::vector<Ticket *>> subs_;  // by ticket type, retained
};

// The ticket a handle names, or null for an unknown or stale handle.
Ticket *TicketFromRef(PMTicketRef ref);
PMTicketRef RefFromTicket(const Ticket *ticket);


}  // namespace pm

#endif
