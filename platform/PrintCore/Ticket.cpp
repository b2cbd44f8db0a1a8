// Print tickets: typed entries by key, sub-tickets, client identifiers and
// locked items.
#include "Ticket.h"

#include "CoreFoundation/UTF8Text.h"

#include <cstring>

namespace pm {

SInt32 RegisterTicketHandle(Ticket *ticket);
void UnregisterTicketHandle(SInt32 handle);

Ticket::Ticket(CFStringRef type)
    : cf::Object(kTypeTicket), handle_(RegisterTicketHandle(this)),
      type_(type ? CFStringCreateCopy(kCFAllocatorDefault, type) : nullptr) {}

Ticket::~Ticket() {
  UnregisterTicketHandle(handle_);
  for (auto &entry : items_) {
    CFRelease(entry.first);
    if (entry.second.value) CFRelease(entry.second.value);
    if (entry.second.client) CFRelease(entry.second.client);
  }
  for (auto &type : subs_)
    for (Ticket *sub : type.second) sub->release();
  if (type_) CFRelease(type_);
}

Item *Ticket::find(CFStringRef key) {
  for (auto &entry : items_)
    if (CFEqual(entry.first, key)) return &entry.second;
  return nullptr;
}

OSStatus Ticket::store(CFStringRef client, CFStringRef key, ItemKind kind, CFTypeRef value, const PMRect *rect,
                       bool locked) {
  Item *item = find(key);
  if (item && item->locked) return kPMItemIsLocked;
  if (!item) {
    items_.emplace_back(CFStringCreateCopy(kCFAllocatorDefault, key), Item());
    item = &items_.back().second;
  }
  if (value) CFRetain(value);
  if (item->value) CFRelease(item->value);
  item->value = value;
  if (client) CFRetain(client);
  if (item->client) CFRelease(item->client);
  item->client = client;
  item->kind = kind;
  item->rect = rect ? *rect : PMRect{0, 0, 0, 0};
  item->locked = locked;
  return noErr;
}

OSStatus Ticket::remove(CFStringRef key) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (!CFEqual(it->first, key)) continue;
    if (it->second.locked) return kPMItemIsLocked;
    CFRelease(it->first);
    if (it->second.value) CFRelease(it->second.value);
    if (it->second.client) CFRelease(it->second.client);
    items_.erase(it);
    return noErr;
  }
  return kPMKeyNotFound;
}

std::vector<Ticket *> &Ticket::subTickets(CFStringRef type) { return subs_[cf::UTF8(type)]; }

namespace {

// Looks up an entry of the ticket's top level for a read.
OSStatus FindForRead(PMTicketRef ref, UInt32 node1, UInt32 node2, CFStringRef key, ItemKind kind, Item **out) {
  Ticket *ticket = TicketFromRef(ref);
  if (!ticket) return kPMInvalidTicket;
  if (!key || node1 != kPMTopLevel || node2 != kPMTopLevelIndex) return kPMInvalidParameter;
  Item *item = ticket->find(key);
  if (!item) return kPMKeyNotFound;
  if (item->kind != kind) return kPMWrongType;
  *out = item;
  return noErr;
}

OSStatus StoreValue(PMTicketRef ref, CFStringRef client, CFStringRef key, ItemKind kind, CFTypeRef value,
                    const PMRect *rect, Boolean locked) {
  Ticket *ticket = TicketFromRef(ref);
  if (!ticket) return kPMInvalidTicket;
  if (!key) return kPMInvalidParameter;
  return ticket->store(client, key, kind, value, rect, locked);
}

}  // namespace
}  // namespace pm

const CFStringRef kPMPrintSettingsTicketType = CFSTR("com.apple.print.PrintSettingsTicket");
const CFStringRef kPMPageFormatTicketType = CFSTR("com.apple.print.PageFormatTicket");
const CFStringRef kPMPaperInfoTicketType = CFSTR("com.apple.print.PaperInfoTicket");

// ---------------------------------------------------------------- PMTicketCreate
OSStatus PMTicketCreate(CFAllocatorRef, CFStringRef ticketType, PMTicketRef *newTicket) {
  if (!newTicket || !ticketType) return kPMInvalidParameter;
  pm::Ticket *ticket = new pm::Ticket(ticketType);
  *newTicket = pm::RefFromTicket(ticket);
  return noErr;
}

// ---------------------------------------------------------------- PMTicketRetain
OSStatus PMTicketRetain(PMTicketRef ref) {
  pm::Ticket *ticket = pm::TicketFromRef(ref);
  if (!ticket) return kPMInvalidTicket;
  ticket->retain();
  return noErr;
}

// ---------------------------------------------------------------- PMTicketRelease
OSStatus PMTicketRelease(PMTicketRef ref) {
  pm::Ticket *ticket = pm::TicketFromRef(ref);
  if (!ticket) return kPMInvalidTicket;
  ticket->release();
  return noErr;
}

// ---------------------------------------------------------------- PMTicketGetType
OSStatus PMTicketGetType(PMTicketRef ref, CFStringRef *ticketType) {
  pm::Ticket *ticket = pm::TicketFromRef(ref);
  if (!ticket) return kPMInvalidTicket;
  if (!ticketType) return kPMInvalidParameter;
  *ticketType = ticket->type();
  return noErr;
}

// ---------------------------------------------------------------- strings
OSStatus PMTicketSetCFString(PMTicketRef ref, CFStringRef client, CFStringRef key, CFStringRef value,
                             Boolean locked) {
  if (!value) return kPMInvalidParameter;
  CFStringRef copy = CFStringCreateCopy(kCFAllocatorDefault, value);
  OSStatus status = pm::StoreValue(ref, client, key, pm::ItemKind::String, copy, nullptr, locked);
  CFRelease(copy);
  return status;
}

OSStatus PMTicketGetCFString(PMTicketRef ref, UInt32 node1, UInt32 node2, CFStringRef key, CFStringRef *value) {
  if (!value) return kPMInvalidParameter;
  *value = nullptr;
  pm::Item *item = nullptr;
  OSStatus status = pm::FindForRead(ref, node1, node2, key, pm::ItemKind::String, &item);
  if (status == noErr) *value = static_cast<CFStringRef>(item->value);
  return status;
}

// ---------------------------------------------------------------- numbers
OSStatus PMTicketSetCFNumber(PMTicketRef ref, CFStringRef client, CFStringRef key, CFNumberRef value,
                             Boolean locked) {
  if (!value) return kPMInvalidParameter;
  return pm::StoreValue(ref, client, key, pm::ItemKind::Number, value, nullptr, locked);
}

OSStatus PMTicketGetCFNumber(PMTicketRef ref, UInt32 node1, UInt32 node2, CFStringRef key, CFNumberRef *value) {
  if (!value) return kPMInvalidParameter;
  *value = nullptr;
  pm::Item *item = nullptr;
  OSStatus status = pm::FindForRead(ref, node1, node2, key, pm::ItemKind::Number, &item);
  if (status == noErr) *value = static_cast<CFNumberRef>(item->value);
  return status;
}

OSStatus PMTicketSetSInt32(PMTicketRef ref, CFStringRef client, CFStringRef key, SInt32 value, Boolean locked) {
  CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);
  OSStatus status = pm::StoreValue(ref, client, key, pm::ItemKind::Number, number, nullptr, locked);
  CFRelease(number);
  return status;
}

OSStatus PMTicketGetSInt32(PMTicketRef ref, UInt32 node1, UInt32 node2, CFStringRef key, SInt32 *value) {
  if (!value) return kPMInvalidParameter;
  CFNumberRef number = nullptr;
  OSStatus status = PMTicketGetCFNumber(ref, node1, node2, key, &number);
  if (status != noErr) return status;
  return CFNumberGetValue(number, kCFNumberSInt32Type, value) ? OSStatus(noErr) : OSStatus(kPMWrongType);
}

// ---------------------------------------------------------------- bytes
OSStatus PMTicketSetBytes(PMTicketRef ref, CFStringRef client, CFStringRef key, const UInt8 *data, UInt32 size,
                          Boolean locked) {
  if (!data && size) return kPMInvalidParameter;
  CFDataRef bytes = CFDataCreate(kCFAllocatorDefault, data, static_cast<CFIndex>(size));
  OSStatus status = pm::StoreValue(ref, client, key, pm::ItemKind::Bytes, bytes, nullptr, locked);
  CFRelease(bytes);
  return status;
}

OSStatus PMTicketGetBytes(PMTicketRef ref, UInt32 node1, UInt32 node2, CFStringRef key, UInt8 *data,
                          UInt32 *size) {
  if (!size) return kPMInvalidParameter;
  pm::Item *item = nullptr;
  OSStatus status = pm::FindForRead(ref, node1, node2, key, pm::ItemKind::Bytes, &item);
  if (status != noErr) return status;
  CFDataRef bytes = static_cast<CFDataRef>(item->value);
  UInt32 length = static_cast<UInt32>(CFDataGetLength(bytes));
  if (data) {
    if (*size < length) return kPMInvalidParameter;
    if (length) std::memcpy(data, CFDataGetBytePtr(bytes), length);
  }
  *size = length;
  return noErr;
}

// ---------------------------------------------------------------- rectangles
OSStatus PMTicketSetPMRect(PMTicketRef ref, CFStringRef client, CFStringRef key, const PMRect *value,
                           Boolean locked) {
  if (!value) return kPMInvalidParameter;
  return pm::StoreValue(ref, client, key, pm::ItemKind::Rect, nullptr, value, locked);
}

OSStatus PMTicketGetPMRect(PMTicketRef ref, UInt32 node1, UInt32 node2, CFStringRef key, PMRect *value) {
  if (!value) return kPMInvalidParameter;
  pm::Item *item = nullptr;
  OSStatus status = pm::FindForRead(ref, node1, node2, key, pm::ItemKind::Rect, &item);
  if (status == noErr) *value = item->rect;
  return status;
}

// ---------------------------------------------------------------- items
namespace pm {
namespace {

OSStatus SetLocked(PMTicketRef ref, CFStringRef key, bool locked) {
  Ticket *ticket = TicketFromRef(ref);
  if (!ticket) return kPMInvalidTicket;
  Item *item = key ? ticket->find(key) : nullptr;
  if (!item) return kPMKeyNotFound;
  item->locked = locked;
  return noErr;
}

}  // namespace
}  // namespace pm

OSStatus PMTicketLockItem(PMTicketRef ref, CFStringRef, CFStringRef key) { return pm::SetLocked(ref, key, true); }

OSStatus PMTicketUnlockItem(PMTicketRef ref, CFStringRef, CFStringRef key) { return pm::SetLocked(ref, key, false); }

OSStatus PMTicketDeleteItem(PMTicketRef ref, CFStringRef, CFStringRef key) {
  pm::Ticket *ticket = pm::TicketFromRef(ref);
  if (!ticket) return kPMInvalidTicket;
  if (!key) return kPMInvalidParameter;
  return ticket->remove(key);
}

OSStatus PMTicketGetClientID(PMTicketRef ref, CFStringRef key, CFStringRef *clientID) {
  pm::Ticket *ticket = pm::TicketFromRef(ref);
  if (!ticket) return kPMInvalidTicket;
  if (!clientID) return kPMInvalidParameter;
  pm::Item *item = key ? ticket->find(key) : nullptr;
  if (!item) return kPMKeyNotFound;
  *clientID = item->client;
  return noErr;
}

// ---------------------------------------------------------------- sub-tickets
OSStatus PMTicketSetTicket(PMTicketRef ref, PMTicketRef subRef, CFIndex index) {
  pm::Ticket *ticket = pm::TicketFromRef(ref);
  pm::Ticket *sub = pm::TicketFromRef(subRef);
  if (!ticket || !sub) return kPMInvalidTicket;
  if (ticket == sub || index < 0) return kPMInvalidParameter;
  std::vector<pm::Ticket *> &list = ticket->subTickets(sub->type());
  if (static_cast<size_t>(index) > list.size()) return kPMInvalidParameter;
  sub->retain();
  if (static_cast<size_t>(index) == list.size()) {
    list.push_back(sub);
  } else {
    list[static_cast<size_t>(index)]->release();
    list[static_cast<size_t>(index)] = sub;
  }
  return noErr;
}

OSStatus PMTicketGetTicket(PMTicketRef ref, CFStringRef ticketType, CFIndex index, PMTicketRef *retTicket) {
  if (!retTicket) return kPMInvalidParameter;
  *retTicket = nullptr;
  pm::Ticket *ticket = pm::TicketFromRef(ref);
  if (!ticket) return kPMInvalidTicket;
  if (!ticketType || index < 0) return kPMInvalidParameter;
  auto &all = ticket->allSubTickets();
  auto it = all.find(cf::UTF8(ticketType));
  if (it == all.end() || static_cast<size_t>(index) >= it->second.size()) return kPMKeyNotFound;
  *retTicket = pm::RefFromTicket(it->second[static_cast<size_t>(index)]);
  return noErr;
}
