// Contract tests of Bonjour service resolution, against a private mDNS
// daemon that publishes the test's own service.
#include <CFNetwork/CFNetServices.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/AvahiDaemon.h"
#include "testing/LiveObjects.h"
#include "support/CFText.h"

namespace {

CFStringRef Str(const std::string &text) {
  return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

using chroma_test::Text;

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

CFNetServiceRef MakeService(const std::string &name, const std::string &type = "_pdl-datastream._tcp",
                            const std::string &domain = "local") {
  CFStringRef d = Str(domain), t = Str(type), n = Str(name);
  CFNetServiceRef service = CFNetServiceCreate(kCFAllocatorDefault, d, t, n, 0);
  CFRelease(d);
  CFRelease(t);
  CFRelease(n);
  return service;
}

class NetServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new chroma_test::PublishedService("Chroma NetService"); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    const std::string why = chroma_test::AvahiDaemon::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(service_->error(), "");
    baseline_ = CFTestingLiveObjectCount();
  }
  void TearDown() override { EXPECT_EQ(CFTestingLiveObjectCount(), baseline_) << "CF objects leaked"; }

  static chroma_test::PublishedService *service_;
  CFIndex baseline_ = 0;
};

chroma_test::PublishedService *NetServiceTest::service_ = nullptr;

TEST_F(NetServiceTest, ResolvesAPublishedServiceToItsIPv4Address) {
  CFNetServiceRef service = MakeService(service_->name());
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(CFGetTypeID(service), CFNetServiceGetTypeID());
  EXPECT_EQ(CFNetServiceGetAddressing(service), nullptr);  // nothing before resolving
  EXPECT_EQ(Text(CFNetServiceGetName(service)), service_->name());
  EXPECT_EQ(Text(CFNetServiceGetType(service)), "_pdl-datastream._tcp");
  EXPECT_EQ(Text(CFNetServiceGetDomain(service)), "local");

  CFStreamError error = {99, 99};
  ASSERT_TRUE(CFNetServiceResolveWithTimeout(service, 2.0, &error));
  EXPECT_EQ(error.domain, 0);
  EXPECT_EQ(error.error, 0);

  CFArrayRef addresses = CFNetServiceGetAddressing(service);
  ASSERT_NE(addresses, nullptr);
  ASSERT_GE(CFArrayGetCount(addresses), 1);
  CFDataRef first = static_cast<CFDataRef>(CFArrayGetValueAtIndex(addresses, 0));
  ASSERT_EQ(CFDataGetLength(first), static_cast<CFIndex>(sizeof(struct sockaddr_in)));
  struct sockaddr_in address;
  std::memcpy(&address, CFDataGetBytePtr(first), sizeof address);
  EXPECT_EQ(address.sin_family, AF_INET);
  EXPECT_EQ(ntohs(address.sin_port), 9100);
  EXPECT_STREQ(inet_ntoa(address.sin_addr), "127.0.0.1");

  std::string host = Text(CFNetServiceGetTargetHost(service));
  EXPECT_GT(host.size(), 7u);
  EXPECT_EQ(host.substr(host.size() - 7), ".local.") << host;
  CFRelease(service);
}

TEST_F(NetServiceTest, ResolvingAgainGivesTheSameAddress) {
  CFNetServiceRef service = MakeService(service_->name());
  ASSERT_TRUE(CFNetServiceResolveWithTimeout(service, 2.0, nullptr));
  ASSERT_TRUE(CFNetServiceResolveWithTimeout(service, 2.0, nullptr));
  EXPECT_EQ(CFArrayGetCount(CFNetServiceGetAddressing(service)), 1);
  CFRelease(service);
}

// Limits too large for the clock, and none at all, wait for the answer.
TEST_F(NetServiceTest, HugeOrNoLimitStillResolves) {
  for (double timeout : {1e300, static_cast<double>(INFINITY), 0.0, -1.0}) {
    CFNetServiceRef service = MakeService(service_->name());
    CFStreamError error = {0, 0};
    EXPECT_TRUE(CFNetServiceResolveWithTimeout(service, timeout, &error)) << timeout << ": " << error.error;
    CFRelease(service);
  }
}

TEST_F(NetServiceTest, UnknownServiceTimesOutAtTheLimit) {
  CFNetServiceRef service = MakeService(chroma_test::UniqueServiceName("Chroma Absent"));
  CFStreamError error = {0, 0};
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(CFNetServiceResolveWithTimeout(service, 1.0, &error));
  // Not before the limit; how long after it depends on the machine's load.
  EXPECT_GE(Since(start), 0.95);
  EXPECT_EQ(error.domain, kCFStreamErrorDomainNetServices);
  EXPECT_EQ(error.error, kCFNetServicesErrorTimeout);
  EXPECT_EQ(CFNetServiceGetAddressing(service), nullptr);
  CFRelease(service);
}

TEST_F(NetServiceTest, WrongTypeIsNotThePublishedService) {
  CFNetServiceRef service = MakeService(service_->name(), "_ipp._tcp");
  CFStreamError error = {0, 0};
  EXPECT_FALSE(CFNetServiceResolveWithTimeout(service, 1.0, &error));
  EXPECT_EQ(error.error, kCFNetServicesErrorTimeout);
  CFRelease(service);
}

// Resolutions on several threads at once each get their own answer.
TEST_F(NetServiceTest, ResolvesOnSeveralThreadsAtOnce) {
  const std::string absent = chroma_test::UniqueServiceName("Chroma Absent");
  std::atomic<int> resolved{0}, timedOut{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      CFNetServiceRef service = MakeService(i % 2 ? absent : service_->name());
      CFStreamError error = {0, 0};
      if (CFNetServiceResolveWithTimeout(service, 1.5, &error))
        ++resolved;
      else if (error.error == kCFNetServicesErrorTimeout)
        ++timedOut;
      CFRelease(service);
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(resolved.load(), 3);
  EXPECT_EQ(timedOut.load(), 3);
}

// Lets a stopped daemon go on, however the test ends.
struct ResumeOnExit {
  pid_t pid;
  ~ResumeOnExit() { kill(pid, SIGCONT); }
};

// A daemon that has stopped answering (here: stopped by a signal) holds the
// client library's bus calls for far longer than the limit; the caller still
// gets its answer when the limit runs out.
TEST_F(NetServiceTest, StalledDaemonFailsAtTheLimit) {
  pid_t daemon = service_->environment().daemonPid();
  ASSERT_GT(daemon, 0);
  ASSERT_EQ(kill(daemon, SIGSTOP), 0);
  ResumeOnExit resume{daemon};

  CFNetServiceRef service = MakeService(service_->name());
  CFStreamError error = {0, 0};
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(CFNetServiceResolveWithTimeout(service, 1.0, &error));
  EXPECT_GE(Since(start), 0.95);
  EXPECT_EQ(error.domain, kCFStreamErrorDomainNetServices);
  EXPECT_EQ(error.error, kCFNetServicesErrorTimeout);
  EXPECT_EQ(CFNetServiceGetAddressing(service), nullptr);
  CFRelease(service);
}

// Once it answers again, the next resolution succeeds.
TEST_F(NetServiceTest, ResolvesAgainAfterAStall) {
  pid_t daemon = service_->environment().daemonPid();
  ASSERT_GT(daemon, 0);
  ASSERT_EQ(kill(daemon, SIGSTOP), 0);
  ResumeOnExit resume{daemon};
  CFNetServiceRef service = MakeService(service_->name());
  EXPECT_FALSE(CFNetServiceResolveWithTimeout(service, 0.5, nullptr));
  EXPECT_EQ(kill(daemon, SIGCONT), 0);
  EXPECT_TRUE(CFNetServiceResolveWithTimeout(service, 2.0, nullptr));
  CFRelease(service);
}

// Child of the test below: resolves against a bus where nothing listens and
// exits 0 when that failed with the platform's error, not the timeout.
void ResolveWithoutDaemon() {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/chroma/bus", 1);
  CFNetServiceRef service = MakeService("Chroma Nowhere");
  CFStreamError error = {0, 0};
  // A wait that ran out would end with the timeout error instead.
  bool resolved = CFNetServiceResolveWithTimeout(service, 60.0, &error);
  CFRelease(service);
  std::fprintf(stderr, "resolved=%d domain=%ld error=%d\n", resolved, static_cast<long>(error.domain),
               static_cast<int>(error.error));
  bool expected = !resolved && error.domain == kCFStreamErrorDomainNetServices &&
                  error.error == kCFNetServicesErrorUnknown;
  std::exit(expected ? 0 : 1);
}

// The bus address is read once per process, so a process of its own tries
// the bus where nothing listens.
TEST(NetServiceNoDaemonTest, FailsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ResolveWithoutDaemon(), ::testing::ExitedWithCode(0), "resolved=0");
}

TEST_F(NetServiceTest, BadArguments) {
  CFStringRef s = Str("x");
  EXPECT_EQ(CFNetServiceCreate(kCFAllocatorDefault, nullptr, s, s, 0), nullptr);
  EXPECT_EQ(CFNetServiceCreate(kCFAllocatorDefault, s, nullptr, s, 0), nullptr);
  EXPECT_EQ(CFNetServiceCreate(kCFAllocatorDefault, s, s, nullptr, 0), nullptr);
  CFRelease(s);
  CFStreamError error = {0, 0};
  EXPECT_FALSE(CFNetServiceResolveWithTimeout(nullptr, 1.0, &error));
  EXPECT_EQ(error.error, kCFNetServicesErrorBadArgument);
  EXPECT_EQ(CFNetServiceGetAddressing(nullptr), nullptr);
  EXPECT_EQ(CFNetServiceGetTargetHost(nullptr), nullptr);
}

}  // namespace
