// The scheduler and the queue, looked up before printing.
#include "QueueCheck.h"

#include <string>

QueueCheckStatus CheckQueue(const std::string &queue, http_t **http, std::string *why) {
  if (http) *http = nullptr;
  why->clear();

  // The scheduler: lp reports an unreachable one as an unknown printer, so
  // the connection is made first and its failure said as it is.
  // A host name that names no host is said as such: "not running" would
  // send the user to look at a scheduler that is not the trouble.
  const char *server = cupsServer();
  // As the user gave it: a port other than IPP's own is part of the name.
  std::string shown = server;
  if (server[0] != '/' && ippPort() != IPP_PORT) shown += ":" + std::to_string(ippPort());
  if (server[0] != '/') {
    http_addrlist_t *addresses = httpAddrGetList(server, AF_UNSPEC, std::to_string(ippPort()).c_str());
    if (!addresses) {
      *why = "cannot reach the scheduler at " + shown + ": " + kHostUnknownText;
      return kQueueUnreachable;
    }
    httpAddrFreeList(addresses);
  }
  http_t *connection = httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
  if (!connection) {
    *why = "cannot reach the scheduler at " + shown + ": " + kSchedulerDownText;
    return kQueueUnreachable;
  }

  // The queue, as the scheduler names its printers and classes.
  cups_dest_t *dest = cupsGetNamedDest(connection, queue.c_str(), nullptr);
  if (!dest) {
    httpClose(connection);
    *why = queue + ": " + kQueueUnknownText;
    return kQueueUnknown;
  }
  cupsFreeDests(1, dest);
  if (http)
    *http = connection;
  else
    httpClose(connection);
  return kQueueKnown;
}
