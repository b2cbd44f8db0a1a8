// CFNetService: Bonjour service resolution on the Avahi client library.
//
// Each resolution opens its own client connection to the mDNS daemon on the
// system bus and runs a private poll loop until the service resolves, the
// daemon reports a failure or the time runs out, so calls on different
// threads never share state.
//
// The client library's calls on the bus block for as long as the bus allows
// (25 seconds) when the daemon does not answer, so a resolution with a limit
// runs on a worker thread of its own: the caller waits no longer than the
// limit, and a worker it gave up on finishes and cleans up by itself.
#include <CFNetwork/CFNetServices.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "CoreFoundation/Runtime.h"
#include "CoreFoundation/UTF8Text.h"

namespace {

// Longest limit kept as a limit, in seconds (some 30 years).
const double kLongestTimeout = 1e9;

class NetService final : public cf::Object {
 public:
  NetService(CFStringRef domain, CFStringRef type, CFStringRef name, SInt32 port)
      : cf::Object(cf::kTypeNetService),
        domain_(static_cast<CFStringRef>(CFRetain(domain))),
        type_(static_cast<CFStringRef>(CFRetain(type))),
        name_(static_cast<CFStringRef>(CFRetain(name))),
        port_(port) {}
  ~NetService() override {
    CFRelease(domain_);
    CFRelease(type_);
    CFRelease(name_);
    if (addressing_) CFRelease(addressing_);
    if (targetHost_) CFRelease(targetHost_);
  }
  const char *typeName() const override { return "CFNetService"; }

  CFStringRef domain_;
  CFStringRef type_;
  CFStringRef name_;
  SInt32 port_;
  CFArrayRef addressing_ = nullptr;
  CFStringRef targetHost_ = nullptr;
  bool resolving_ = false;
};

NetService *ToService(CFNetServiceRef ref) { return cf::As<NetService>(ref, cf::kTypeNetService); }

// What one resolution has found so far.
struct Resolution {
  AvahiSimplePoll *poll = nullptr;
  bool done = false;
  SInt32 error = 0;  // a CFNetServicesError, 0 on success
  std::string host;
  uint32_t address = 0;  // network byte order
  uint16_t port = 0;
};

SInt32 ErrorFromAvahi(int avahiError) {
  switch (avahiError) {
    case AVAHI_ERR_TIMEOUT:
      return kCFNetServicesErrorTimeout;
    case AVAHI_ERR_NOT_FOUND:
      return kCFNetServicesErrorNotFound;
    case AVAHI_ERR_INVALID_SERVICE_NAME:
    case AVAHI_ERR_INVALID_SERVICE_TYPE:
    case AVAHI_ERR_INVALID_DOMAIN_NAME:
      return kCFNetServicesErrorBadArgument;
    default:
      return kCFNetServicesErrorUnknown;
  }
}

void Finish(Resolution *r, SInt32 error) {
  if (r->done) return;
  r->done = true;
  r->error = error;
  avahi_simple_poll_quit(r->poll);
}

void ClientChanged(AvahiClient *client, AvahiClientState state, void *userdata) {
  if (state == AVAHI_CLIENT_FAILURE) {
    Finish(static_cast<Resolution *>(userdata), ErrorFromAvahi(avahi_client_errno(client)));
  }
}

void Resolved(AvahiServiceResolver *resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
              const char *, const char *, const char *, const char *hostName, const AvahiAddress *address,
              uint16_t port, AvahiStringList *, AvahiLookupResultFlags, void *userdata) {
  auto *r = static_cast<Resolution *>(userdata);
  if (r->done) return;
  if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET) {
    r->host = hostName ? hostName : "";
    r->address = address->data.ipv4.address;
    r->port = port;
    Finish(r, 0);
  } else if (event == AVAHI_RESOLVER_FAILURE) {
    Finish(r, ErrorFromAvahi(avahi_client_errno(avahi_service_resolver_get_client(resolver))));
  }
}

// Runs one resolution; fills r. timeout <= 0 waits for the daemon's verdict.
void Resolve(const std::string &name, const std::string &type, const std::string &domain, double timeout,
             Resolution *r) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::microseconds(static_cast<long long>(timeout > 0 ? timeout * 1e6 : 0));

  r->poll = avahi_simple_poll_new();
  if (!r->poll) {
    r->error = kCFNetServicesErrorUnknown;
    return;
  }
  int avahiError = 0;
  AvahiClient *client = avahi_client_new(avahi_simple_poll_get(r->poll), static_cast<AvahiClientFlags>(0),
                                         ClientChanged, r, &avahiError);
  AvahiServiceResolver *resolver = nullptr;
  if (!client) {
    r->error = ErrorFromAvahi(avahiError);
    r->done = true;
  } else if (!r->done) {
    resolver = avahi_service_resolver_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, name.c_str(), type.c_str(),
                                          domain.empty() ? nullptr : domain.c_str(), AVAHI_PROTO_INET,
                                          static_cast<AvahiLookupFlags>(0), Resolved, r);
    if (!resolver) Finish(r, ErrorFromAvahi(avahi_client_errno(client)));
  }
  while (!r->done) {
    int sleepMs = -1;
    if (timeout > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        Finish(r, kCFNetServicesErrorTimeout);
        break;
      }
      sleepMs = static_cast<int>(left);
    }
    if (avahi_simple_poll_iterate(r->poll, sleepMs) < 0) Finish(r, kCFNetServicesErrorUnknown);
  }
  if (resolver) avahi_service_resolver_free(resolver);
  if (client) avahi_client_free(client);
  avahi_simple_poll_free(r->poll);
  r->poll = nullptr;
}

// One resolution on a worker thread, shared by the worker and its caller.
struct ResolveJob {
  std::string name, type, domain;
  double timeout = 0;
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;  // under lock
  Resolution result;  // complete once done
};

void *ResolveOnWorker(void *arg) {
  // The worker's own reference: the job outlives a caller that gave up.
  std::unique_ptr<std::shared_ptr<ResolveJob>> held(static_cast<std::shared_ptr<ResolveJob> *>(arg));
  ResolveJob &job = **held;
  Resolution r;
  Resolve(job.name, job.type, job.domain, job.timeout, &r);
  std::lock_guard<std::mutex> hold(job.lock);
  job.result = r;
  job.done = true;
  job.finished.notify_all();
  return nullptr;
}

// Resolve, but returning by the deadline even when the daemon does not answer.
void ResolveWithinLimit(const std::string &name, const std::string &type, const std::string &domain, double timeout,
                        Resolution *r) {
  if (timeout <= 0) {
    Resolve(name, type, domain, timeout, r);
    return;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<long long>(timeout * 1e6));
  auto job = std::make_shared<ResolveJob>();
  job->name = name;
  job->type = type;
  job->domain = domain;
  job->timeout = timeout;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto *workerRef = new std::shared_ptr<ResolveJob>(job);
  pthread_t worker;
  int started = pthread_create(&worker, &attr, ResolveOnWorker, workerRef);
  pthread_attr_destroy(&attr);
  if (started != 0) {
    delete workerRef;
    Resolve(name, type, domain, timeout, r);
    return;
  }

  std::unique_lock<std::mutex> hold(job->lock);
  if (job->finished.wait_until(hold, deadline, [&] { return job->done; })) {
    *r = job->result;
  } else {
    r->done = true;
    r->error = kCFNetServicesErrorTimeout;
  }
}

void SetError(CFStreamError *error, SInt32 code) {
  if (!error) return;
  error->domain = code ? kCFStreamErrorDomainNetServices : 0;
  error->error = code;
}

}  // namespace

// ---------------------------------------------------------------- CFNetServiceGetTypeID
CFTypeID CFNetServiceGetTypeID(void) { return cf::kTypeNetService; }

// ---------------------------------------------------------------- CFNetServiceCreate
// A service object; nothing is looked up yet.
CFNetServiceRef CFNetServiceCreate(CFAllocatorRef, CFStringRef domain, CFStringRef serviceType, CFStringRef name,
                                   SInt32 port) {
  if (!domain || !serviceType || !name) return nullptr;
  return reinterpret_cast<CFNetServiceRef>(static_cast<cf::Object *>(new NetService(domain, serviceType, name, port)));
}

// ---------------------------------------------------------------- CFNetServiceResolveWithTimeout
// Ask the mDNS daemon for the service's
// host and IPv4 address, waiting at most timeout seconds.
Boolean CFNetServiceResolveWithTimeout(CFNetServiceRef theService, CFTimeInterval timeout, CFStreamError *error) {
  NetService *service = ToService(theService);
  if (!service) {
    SetError(error, kCFNetServicesErrorBadArgument);
    return false;
  }
  if (service->resolving_) {
    SetError(error, kCFNetServicesErrorInProgress);
    return false;
  }
  std::string name, type, domain;
  if (!cf::GetUTF8CString(service->name_, &name) || !cf::GetUTF8CString(service->type_, &type) ||
      !cf::GetUTF8CString(service->domain_, &domain)) {
    SetError(error, kCFNetServicesErrorBadArgument);
    return false;
  }
  // A limit beyond any wait (an infinite one, say) is as good as none, and
  // has no place on the clock.
  if (timeout > kLongestTimeout) timeout = 0;
  service->resolving_ = true;
  Resolution r;
  ResolveWithinLimit(name, type, domain, timeout, &r);
  service->resolving_ = false;
  if (r.error != 0) {
    SetError(error, r.error);
    return false;
  }

  // One IPv4 socket address, with the service's port.
  struct sockaddr_in sin;
  std::memset(&sin, 0, sizeof sin);
  sin.sin_family = AF_INET;
  sin.sin_port = htons(r.port);
  sin.sin_addr.s_addr = r.address;
  CFDataRef data = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(&sin), sizeof sin);
  CFMutableArrayRef addresses = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(addresses, data);
  CFRelease(data);
  if (service->addressing_) CFRelease(service->addressing_);
  service->addressing_ = addresses;

  std::string host = r.host;
  if (!host.empty() && host.back() != '.') host += '.';
  if (service->targetHost_) CFRelease(service->targetHost_);
  service->targetHost_ = CFStringCreateWithCString(kCFAllocatorDefault, host.c_str(), kCFStringEncodingUTF8);
  SetError(error, 0);
  return true;
}

CFArrayRef CFNetServiceGetAddressing(CFNetServiceRef theService) {
  NetService *service = ToService(theService);
  return service ? service->addressing_ : nullptr;
}

CFStringRef CFNetServiceGetTargetHost(CFNetServiceRef theService) {
  NetService *service = ToService(theService);
  return service ? service->targetHost_ : nullptr;
}

CFStringRef CFNetServiceGetDomain(CFNetServiceRef theService) {
  NetService *service = ToService(theService);
  return service ? service->domain_ : nullptr;
}

CFStringRef CFNetServiceGetType(CFNetServiceRef theService) {
  NetService *service = ToService(theService);
  return service ? service->type_ : nullptr;
}

CFStringRef CFNetServiceGetName(CFNetServiceRef theService) {
  NetService *service = ToService(theService);
  return service ? service->name_ : nullptr;
}
