// The job watcher's requests to the CUPS scheduler (libcups; CUPS_SERVER
// or the user's default server): the subscription whose notifications it
// pulls, the jobs it reads, the attributes it sets, releasing and
// cancelling. Every request is made as the running user.
#ifndef CHROMA_TOOLS_JOBWATCH_SCHEDULERCLIENT_H
#define CHROMA_TOOLS_JOBWATCH_SCHEDULERCLIENT_H

#include <cups/cups.h>

#include <string>
#include <utility>
#include <vector>

#include "HeldJob.h"
#include "JobOptionBlocks.h"

// The subscription's events the watcher asks for.
extern const char *const kWatchedEvents[];
enum { kWatchedEventCount = 3 };

// A printer subscription for the job events of every queue, pulled with
// "ippget"; its id, or 0 with the scheduler's reason in *why.
int CreateJobEventsSubscription(http_t *http, int leaseSeconds, std::string *why);
// Renews it for leaseSeconds; false with the reason.
bool RenewSubscription(http_t *http, int subscription, int leaseSeconds, std::string *why);
void CancelSubscription(http_t *http, int subscription);

// What one Get-Notifications (notify-wait) brought: the ids of the jobs the
// events name, the next sequence number to ask for, and how long the
// scheduler asks the client to wait before it asks again.
struct Notifications {
  std::vector<int> jobs;
  int nextSequence = 1;
  int interval = 60;   // notify-get-interval, seconds
  bool gone = false;   // the subscription is no longer known
};
// false with the reason when the request failed.
bool GetNotifications(http_t *http, int subscription, int sequence, Notifications *out, std::string *why);

// The ids of the user's jobs that are held now (Get-Jobs, my-jobs).
std::vector<int> HeldJobsOf(const std::string &user, std::string *why);

// The job's attributes; false with the reason when the scheduler does not
// know it.
bool ReadJob(int job, HeldJob *out, std::string *why);

// The queue's media-default ("" when it has none).
std::string QueueDefaultMedia(const std::string &queue);
// The hold the queue gives every new job (job-hold-until-default; "" when
// it cannot be read).
std::string QueueDefaultHold(const std::string &queue);

// The document's pages when the scheduler hands the owner the document
// (CUPS-Get-Document) and it is PDF or PostScript that says; 0 otherwise.
int CountDocumentPages(int job);

// Sets the options on the held job (each as a text value); false with the
// scheduler's reason.
bool SetJobOptions(int job, const JobOptionList &options, std::string *why);
// job-hold-until=no-hold, the job marked as answered (kPMAnsweredWith or
// kPMAnsweredWithout) in the same request: the job prints, and a later
// hold of it is its owner's.
bool ReleaseJob(int job, const char *answered, std::string *why);
bool CancelHeldJob(int job, std::string *why);

// The page count of a document's bytes: PDF (its page objects) or
// PostScript (its %%Pages comment); 0 when it does not say.
int PagesOfDocument(const std::string &bytes);

#endif
