// The handle table behind PMTicketRef: tickets are named by small positive
// integers that survive a round trip through a signed 32-bit number.
#include "Ticket.h"

#include <mutex>
#include <unordered_map>

namespace pm {
namespace {

std::mutex gLock;
std::unordered_map<SInt32, Ticket *> gTickets;
SInt32 gNextHandle = 1;

}  // namespace

SInt32 RegisterTicketHandle(Ticket *ticket) {
  std::lock_guard<std::mutex> hold(gLock);
  // Handles are never reused while the process runs, so a stale handle can
  // not reach a newer ticket. After 2^31 - 1 tickets the count wraps past
  // handles still in use.
  SInt32 handle;
  do {
    handle = gNextHandle;
    gNextHandle = gNextHandle == 0x7fffffff ? 1 : gNextHandle + 1;
  } while (gTickets.count(handle));
  gTickets[handle] = ticket;
  return handle;
}

void UnregisterTicketHandle(SInt32 handle) {
  std::lock_guard<std::mutex> hold(gLock);
  gTickets.erase(handle);
}

Ticket *TicketFromRef(PMTicketRef ref) {
  intptr_t value = reinterpret_cast<intptr_t>(ref);
  if (value <= 0 || value > 0x7fffffff) return nullptr;
  std::lock_guard<std::mutex> hold(gLock);
  auto it = gTickets.find(static_cast<SInt32>(value));
  return it == gTickets.end() ? nullptr : it->second;
}

PMTicketRef RefFromTicket(const Ticket *ticket) {
  return reinterpret_cast<PMTicketRef>(static_cast<intptr_t>(ticket->handle()));
}

}  // namespace pm
