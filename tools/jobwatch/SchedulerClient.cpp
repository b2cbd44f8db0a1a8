// The job watcher's requests to the CUPS scheduler.
#include "SchedulerClient.h"

#include <PrintCoreHost/PMJobOptionNames.h>
#include <stdio.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

const char *const kWatchedEvents[] = {"job-created", "job-state-changed", "job-config-changed"};

namespace {

const char kServerURI[] = "ipp://localhost/";

std::string JobURI(int job) { return "ipp://localhost/jobs/" + std::to_string(job); }

ipp_t *NewRequest(ipp_op_t op, const std::string &uri, const char *uriName) {
  ipp_t *request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, uriName, nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return request;
}

// The scheduler's reason for its last refusal, in words where it is a
// matter of rights.
std::string Refusal() {
  const ipp_status_t status = cupsLastError();
  const std::string said = cupsLastErrorString() ? cupsLastErrorString() : ippErrorString(status);
  if (status == IPP_STATUS_ERROR_FORBIDDEN || status == IPP_STATUS_ERROR_NOT_AUTHORIZED ||
      status == IPP_STATUS_ERROR_NOT_AUTHENTICATED)
    return std::string("The print server does not let ") + cupsUser() +
           " change, release or cancel this job: the queue's policy refuses it (" + said + ").";
  return said;
}

// Sends the request (freed) and returns the response when the scheduler
// answered with success; null with its reason otherwise.
ipp_t *Ask(http_t *http, ipp_t *request, std::string *why) {
  ipp_t *response = cupsDoRequest(http, request, "/");
  if (cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    if (why) *why = Refusal();
    ippDelete(response);
    return nullptr;
  }
  return response;
}

bool Done(http_t *http, ipp_t *request, std::string *why) {
  ipp_t *response = Ask(http, request, why);
  ippDelete(response);
  return response != nullptr;
}

std::string Text(ipp_t *response, const char *name) {
  ipp_attribute_t *a = ippFindAttribute(response, name, IPP_TAG_ZERO);
  const char *s = a ? ippGetString(a, 0, nullptr) : nullptr;
  return s ? s : "";
}

int Integer(ipp_t *response, const char *name, int fallback) {
  ipp_attribute_t *a = ippFindAttribute(response, name, IPP_TAG_ZERO);
  if (!a) return fallback;
  if (ippGetValueTag(a) == IPP_TAG_INTEGER || ippGetValueTag(a) == IPP_TAG_ENUM) return ippGetInteger(a, 0);
  const char *s = ippGetString(a, 0, nullptr);
  return s && *s ? std::atoi(s) : fallback;
}

}  // namespace

int CreateJobEventsSubscription(http_t *http, int leaseSeconds, std::string *why) {
  ipp_t *request = NewRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS, kServerURI, "printer-uri");
  ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr, "ippget");
  ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", kWatchedEventCount, nullptr,
                kWatchedEvents);
  ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", leaseSeconds);
  ipp_t *response = Ask(http, request, why);
  if (!response) return 0;
  int id = Integer(response, "notify-subscription-id", 0);
  ippDelete(response);
  if (id == 0 && why) *why = "the scheduler made no subscription";
  return id;
}

bool RenewSubscription(http_t *http, int subscription, int leaseSeconds, std::string *why) {
  ipp_t *request = NewRequest(IPP_OP_RENEW_SUBSCRIPTION, kServerURI, "printer-uri");
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", subscription);
  ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", leaseSeconds);
  return Done(http, request, why);
}

void CancelSubscription(http_t *http, int subscription) {
  ipp_t *request = NewRequest(IPP_OP_CANCEL_SUBSCRIPTION, kServerURI, "printer-uri");
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", subscription);
  Done(http, request, nullptr);
}

bool GetNotifications(http_t *http, int subscription, int sequence, Notifications *out, std::string *why) {
  *out = Notifications();
  out->nextSequence = sequence;
  ipp_t *request = NewRequest(IPP_OP_GET_NOTIFICATIONS, kServerURI, "printer-uri");
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids", subscription);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers", sequence);
  ippAddBoolean(request, IPP_TAG_OPERATION, "notify-wait", 1);
  ipp_t *response = cupsDoRequest(http, request, "/");
  ipp_status_t status = cupsLastError();
  if (status == IPP_STATUS_ERROR_NOT_FOUND) {
    out->gone = true;
    ippDelete(response);
    return true;
  }
  if (status > IPP_STATUS_OK_CONFLICTING || !response) {
    if (why) *why = cupsLastErrorString() ? cupsLastErrorString() : ippErrorString(status);
    ippDelete(response);
    return false;
  }
  out->interval = Integer(response, "notify-get-interval", 60);
  // One event notification group per event: its sequence number and job.
  for (ipp_attribute_t *a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    const char *name = ippGetName(a);
    if (ippGetGroupTag(a) != IPP_TAG_EVENT_NOTIFICATION || !name) continue;
    if (!std::strcmp(name, "notify-sequence-number") && ippGetInteger(a, 0) >= out->nextSequence)
      out->nextSequence = ippGetInteger(a, 0) + 1;
    else if (!std::strcmp(name, "notify-job-id"))
      out->jobs.push_back(ippGetInteger(a, 0));
  }
  ippDelete(response);
  return true;
}

std::vector<int> HeldJobsOf(const std::string &user, std::string *why) {
  ipp_t *request = NewRequest(IPP_OP_GET_JOBS, kServerURI, "printer-uri");
  ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
  const char *wanted[] = {"job-id", "job-state", "job-originating-user-name"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
  std::vector<int> held;
  ipp_t *response = Ask(CUPS_HTTP_DEFAULT, request, why);
  if (!response) return held;
  // One group per job.
  int id = 0, state = 0;
  std::string owner;
  auto take = [&] {
    if (id > 0 && state == kJobStateHeld && owner == user) held.push_back(id);
    id = state = 0;
    owner.clear();
  };
  for (ipp_attribute_t *a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    const char *name = ippGetName(a);
    if (!name) {
      take();
      continue;
    }
    if (!std::strcmp(name, "job-id")) id = ippGetInteger(a, 0);
    else if (!std::strcmp(name, "job-state")) state = ippGetInteger(a, 0);
    else if (!std::strcmp(name, "job-originating-user-name")) owner = ippGetString(a, 0, nullptr);
  }
  take();
  ippDelete(response);
  return held;
}

bool ReadJob(int job, HeldJob *out, std::string *why) {
  *out = HeldJob();
  ipp_t *request = NewRequest(IPP_OP_GET_JOB_ATTRIBUTES, JobURI(job), "job-uri");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
  ipp_t *response = Ask(CUPS_HTTP_DEFAULT, request, why);
  if (!response) return false;
  out->id = job;
  std::string printer = Text(response, "job-printer-uri");
  out->queue = printer.substr(printer.rfind('/') + 1);
  out->name = Text(response, "job-name");
  out->user = Text(response, "job-originating-user-name");
  out->state = Integer(response, "job-state", 0);
  if (ipp_attribute_t *reasons = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD))
    // A job still receiving its documents (job-incoming) is not held yet:
    // released now, the scheduler would abort it for having no files. Its
    // documents' arrival is an event of its own.
    out->holdSpecified = ippContainsString(reasons, "job-hold-until-specified") != 0 &&
                         ippContainsString(reasons, "job-incoming") == 0;
  out->carriesParameters = !Text(response, kPMExternalParamsKey).empty();
  out->holdUntil = Text(response, kPMJobHoldUntilOption);
  out->heldForParameters = Text(response, kPMHeldForParametersOption);
  out->answered = Text(response, kPMParametersAnsweredOption);
  out->copies = Integer(response, "copies", 1);
  out->orientation = Integer(response, "orientation-requested", 0);
  if (out->orientation < 3 || out->orientation > 6)
    out->orientation = ippFindAttribute(response, "landscape", IPP_TAG_ZERO) ? 4 : 3;
  out->media = Text(response, "media");
  if (out->media.empty()) out->media = Text(response, "PageSize");
  out->pages = Integer(response, "job-impressions", 0);
  ippDelete(response);
  return true;
}

namespace {

// One attribute of the queue as text ("" when it has none).
std::string QueueAttribute(const std::string &queue, const char *name) {
  ipp_t *request = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, "ipp://localhost/printers/" + queue, "printer-uri");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, name);
  ipp_t *response = Ask(CUPS_HTTP_DEFAULT, request, nullptr);
  std::string value = response ? Text(response, name) : "";
  ippDelete(response);
  return value;
}

}  // namespace

std::string QueueDefaultMedia(const std::string &queue) { return QueueAttribute(queue, "media-default"); }

std::string QueueDefaultHold(const std::string &queue) { return QueueAttribute(queue, "job-hold-until-default"); }

int PagesOfDocument(const std::string &bytes) {
  if (bytes.compare(0, 5, "%PDF-") == 0) {
    // Page objects: "/Type /Page" not followed by "s", with or without the blank.
    int pages = 0;
    for (size_t at = bytes.find("/Type"); at != std::string::npos; at = bytes.find("/Type", at + 5)) {
      size_t p = at + 5;
      while (p < bytes.size() && (bytes[p] == ' ' || bytes[p] == '\r' || bytes[p] == '\n')) ++p;
      if (bytes.compare(p, 5, "/Page") == 0 && (p + 5 >= bytes.size() || !std::isalnum(static_cast<unsigned char>(bytes[p + 5]))))
        ++pages;
    }
    return pages;
  }
  if (bytes.compare(0, 2, "%!") == 0) {
    for (size_t at = bytes.find("%%Pages:"); at != std::string::npos; at = bytes.find("%%Pages:", at + 8)) {
      int pages = std::atoi(bytes.c_str() + at + 8);
      if (pages > 0) return pages;
    }
  }
  return 0;
}

int CountDocumentPages(int job) {
  // A document is read up to this size for its page count.
  const size_t kLimit = 64u << 20;
  FILE *spool = tmpfile();
  if (!spool) return 0;
  ipp_t *request = NewRequest(IPP_OP_CUPS_GET_DOCUMENT, JobURI(job), "job-uri");
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "document-number", 1);
  ipp_t *response = cupsDoIORequest(CUPS_HTTP_DEFAULT, request, "/", -1, fileno(spool));
  bool ok = cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
  ippDelete(response);
  std::string bytes;
  if (ok) {
    rewind(spool);
    char buffer[65536];
    size_t n;
    while (bytes.size() < kLimit && (n = fread(buffer, 1, sizeof buffer, spool)) > 0) bytes.append(buffer, n);
  }
  fclose(spool);
  return PagesOfDocument(bytes);
}

bool SetJobOptions(int job, const JobOptionList &options, std::string *why) {
  ipp_t *request = NewRequest(IPP_OP_SET_JOB_ATTRIBUTES, JobURI(job), "job-uri");
  for (const auto &o : options)
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_TEXT, o.first.c_str(), nullptr, o.second.c_str());
  return Done(CUPS_HTTP_DEFAULT, request, why);
}

bool ReleaseJob(int job, const char *answered, std::string *why) {
  ipp_t *request = NewRequest(IPP_OP_SET_JOB_ATTRIBUTES, JobURI(job), "job-uri");
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, kPMParametersAnsweredOption, nullptr, answered);
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, kPMJobHoldUntilOption, nullptr, kPMJobHoldUntilNoHold);
  return Done(CUPS_HTTP_DEFAULT, request, why);
}

bool CancelHeldJob(int job, std::string *why) {
  ipp_t *request = NewRequest(IPP_OP_CANCEL_JOB, JobURI(job), "job-uri");
  return Done(CUPS_HTTP_DEFAULT, request, why);
}
