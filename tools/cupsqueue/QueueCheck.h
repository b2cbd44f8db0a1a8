// Whether the scheduler can be reached and knows a queue, asked before a
// command-line program prints or opens a dialog on it, with the reason in
// the words CUPS's own commands use.
#ifndef CHROMA_TOOLS_QUEUECHECK_H
#define CHROMA_TOOLS_QUEUECHECK_H

#include <cups/cups.h>

#include <string>

// What lp says of a destination the scheduler does not know.
#define kQueueUnknownText "The printer or class does not exist."
// What lpstat says of a scheduler it cannot connect to.
#define kSchedulerDownText "Scheduler is not running."
// A scheduler's host name that no name service knows.
#define kHostUnknownText "no host of that name is known"

enum QueueCheckStatus {
  kQueueKnown = 0,          // the scheduler knows the queue
  kQueueUnreachable = 1,    // no connection to the scheduler
  kQueueUnknown = 2         // the scheduler does not know the queue
};

// Connects to the current scheduler (cupsServer(), which -h or CUPS_SERVER
// chose) and looks the queue up. On kQueueKnown *http (when given) is the
// open connection, which the caller closes with httpClose; otherwise *why
// says what is wrong, naming the scheduler or the queue.
QueueCheckStatus CheckQueue(const std::string &queue, http_t **http, std::string *why);

#endif
