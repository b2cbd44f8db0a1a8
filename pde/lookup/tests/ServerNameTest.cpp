// Server-name discovery against the real host resolver and a real,
// private mDNS daemon.
#include "ServerName.h"

#include <CFNetwork/CFNetServices.h>
#include <PrintCoreHost/PMHostPrinter.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/AvahiDaemon.h"
#include "support/Capture.h"
#include "testing/LiveObjects.h"
#include "support/CFText.h"

using chroma_test::CaptureTrace;

namespace {

const char kFn[] = "CreateServernameFromPrinterInfo. ";

CFStringRef Str(const std::string &text) {
  return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

using chroma_test::Text;

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The trace's lines without the pieces array, whose description may take
// more than one line; the pieces line itself stays as its text alone.
std::vector<std::string> TraceLines(const std::string &trace) {
  const std::string pieces = std::string(kFn) + "pieces ";
  std::vector<std::string> lines;
  bool inPieces = false;
  for (const std::string &line : Lines(trace)) {
    if (line.compare(0, pieces.size(), pieces) == 0) {
      lines.push_back(pieces);
      inPieces = true;
      continue;
    }
    if (inPieces && line.compare(0, std::strlen(kFn), kFn) != 0) continue;
    inPieces = false;
    lines.push_back(line);
  }
  return lines;
}

// The candidates a trace shows were looked up, in order.
std::vector<std::string> TriedCandidates(const std::string &trace) {
  const std::string marker = std::string(kFn) + "Try to resolve hostname ";
  std::vector<std::string> tried;
  for (const std::string &line : Lines(trace))
    if (line.compare(0, marker.size(), marker) == 0) tried.push_back(line.substr(marker.size()));
  return tried;
}

// What one call gave.
struct Outcome {
  OSStatus status = -1;
  std::string name;  // "<untouched>" when the out slot kept its value
  std::string trace;
};

// Runs CreateServernameFromPrinterInfo on a printer with this device URI
// (none for null).
Outcome Derive(const char *uri) {
  CFStringRef name = Str("Office"), text = uri ? Str(uri) : nullptr;
  PMPrinter printer = nullptr;
  EXPECT_EQ(PMHostPrinterCreate(name, name, text, nullptr, &printer), kPMNoError);
  CFRelease(name);
  if (text) CFRelease(text);
  Outcome out;
  CFStringRef sentinel = CFSTR("<untouched>");
  CFStringRef server = sentinel;
  out.trace = CaptureTrace([&] { out.status = CreateServernameFromPrinterInfo(printer, &server); });
  out.name = Text(server);
  if (server != sentinel) CFRelease(server);
  PMRelease(printer);
  return out;
}

class ServerNameTest : public ::testing::Test {
 protected:
  void SetUp() override { baseline_ = CFTestingLiveObjectCount(); }
  void TearDown() override { EXPECT_EQ(CFTestingLiveObjectCount(), baseline_) << "CF objects leaked"; }
  CFIndex baseline_ = 0;
};

// ---------------------------------------------------------------- LookupHostAddress
// ------------------------------------------------------

struct LookupCase {
  const char *label;
  const char *host;
  int status;
  const char *address;  // dotted decimal when found
};

class LookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, ResolvesNumericAndKnownNames) {
  const LookupCase &c = GetParam();
  struct sockaddr_in address;
  std::memset(&address, 0xAB, sizeof address);
  ASSERT_EQ(sizeof address, 16u);
  EXPECT_EQ(LookupHostAddress(c.host, &address), c.status);
  if (c.status != 0) return;
  EXPECT_EQ(address.sin_family, 2);
  EXPECT_EQ(address.sin_port, 0);
  EXPECT_STREQ(inet_ntoa(address.sin_addr), c.address);
  const unsigned char zero[8] = {0};
  EXPECT_EQ(std::memcmp(address.sin_zero, zero, sizeof zero), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, LookupTest,
    ::testing::Values(LookupCase{"Numeric", "127.0.0.1", 0, "127.0.0.1"},
                      LookupCase{"NumericShortForm", "127.1", 0, "127.0.0.1"},
                      LookupCase{"Localhost", "localhost", 0, "127.0.0.1"},
                      // Parses like a failure, so the resolver answers for it.
                      LookupCase{"AllOnes", "255.255.255.255", 0, "255.255.255.255"},
                      LookupCase{"Unknown", "no-such-host.invalid", 65, nullptr},
                      LookupCase{"Empty", "", 65, nullptr},
                      LookupCase{"EscapedBlank", "My%20Host.invalid", 65, nullptr}),
    [](const ::testing::TestParamInfo<LookupCase> &info) { return std::string(info.param.label); });

TEST(LookupHostAddressTest, MissingArguments) {
  struct sockaddr_in address;
  EXPECT_EQ(LookupHostAddress(nullptr, &address), 22);
  EXPECT_EQ(LookupHostAddress("localhost", nullptr), 22);
}

// ---------------------------------------------------------------- "pap" queues
// -------------------------------------------------------------

struct PapCase {
  const char *label;
  const char *uri;
  OSStatus status;
  const char *name;
  std::vector<std::string> tried;
};

class PapTest : public ServerNameTest, public ::testing::WithParamInterface<PapCase> {};

TEST_P(PapTest, FindsTheLongestResolvablePrefix) {
  const PapCase &c = GetParam();
  Outcome out = Derive(c.uri);
  EXPECT_EQ(out.status, c.status) << out.trace;
  EXPECT_EQ(out.name, c.name) << out.trace;
  EXPECT_EQ(TriedCandidates(out.trace), c.tried) << out.trace;
}

INSTANTIATE_TEST_SUITE_P(
    Queues, PapTest,
    ::testing::Values(
        // A_B_C where only A resolves: A_B first, then A.
        PapCase{"OnlyFirstResolves", "pap://Zone/localhost_b.invalid_c/LaserWriter", 0, "localhost",
                {"localhost_b.invalid", "localhost"}},
        PapCase{"NumericFirst", "pap://Zone/127.0.0.1_b.invalid_Queue/LaserWriter", 0, "127.0.0.1",
                {"127.0.0.1_b.invalid", "127.0.0.1"}},
        // The longest prefix that resolves wins at once.
        PapCase{"LongestResolves", "pap://Zone/127.0.0.1_Queue/LaserWriter", 0, "127.0.0.1", {"127.0.0.1"}},
        PapCase{"LongPrefixNumeric", "pap://Zone/127.0.0.1_x.invalid_Colour/LaserWriter", 0, "127.0.0.1",
                {"127.0.0.1_x.invalid", "127.0.0.1"}},
        // A_B_C where nothing resolves: A_B.
        PapCase{"NothingResolves", "pap://Zone/a.invalid_b.invalid_c/LaserWriter", 0, "a.invalid_b.invalid",
                {"a.invalid_b.invalid", "a.invalid"}},
        // No underscore: the whole name, looked up nowhere.
        PapCase{"NoUnderscore", "pap://Zone/Office.invalid/LaserWriter", 0, "Office.invalid", {}},
        PapCase{"NoUnderscoreNoType", "pap://Zone/localhost", 0, "localhost", {}},
        // A leading underscore: the empty prefix is tried last.
        PapCase{"LeadingUnderscore", "pap://Zone/_b.invalid_c/LaserWriter", 0, "_b.invalid", {"_b.invalid", ""}},
        PapCase{"OnlyLeadingUnderscore", "pap://Zone/_Office/LaserWriter", 0, "", {""}},
        // "/" alone: an empty printer name becomes the server name.
        PapCase{"SlashAlone", "pap://Zone/", 0, "", {}},
        // Escaped blanks stay escaped in every candidate.
        PapCase{"EscapedBlanks", "pap://Zone/My%20Host.invalid_Queue%20One/LaserWriter", 0, "My%20Host.invalid",
                {"My%20Host.invalid"}},
        PapCase{"EscapedBlankAfterHost", "pap://Zone/localhost_Colour%20Queue/LaserWriter", 0, "localhost",
                {"localhost"}},
        // No path segment at all: no printer name.
        PapCase{"NoPrinterName", "pap://Zone", 350, "<untouched>", {}}),
    [](const ::testing::TestParamInfo<PapCase> &info) { return std::string(info.param.label); });

TEST_F(ServerNameTest, PapTraceLines) {
  Outcome out = Derive("pap://Zone/localhost_b.invalid_c/LaserWriter");
  std::vector<std::string> lines = TraceLines(out.trace);
  ASSERT_EQ(lines.size(), 7u) << out.trace;
  EXPECT_EQ(lines[0], std::string(kFn) + "CFURL from printer info pap://Zone/localhost_b.invalid_c/LaserWriter");
  EXPECT_EQ(lines[1], std::string(kFn) + "URL path from printer info /localhost_b.invalid_c/LaserWriter");
  EXPECT_EQ(lines[2], std::string(kFn) + "pieces ");
  EXPECT_EQ(lines[3], std::string(kFn) + "Try to resolve hostname localhost_b.invalid");
  EXPECT_EQ(lines[4], std::string(kFn) + "failed to resolve hostname (65)");
  EXPECT_EQ(lines[5], std::string(kFn) + "Try to resolve hostname localhost");
  EXPECT_EQ(lines[6], std::string(kFn) + "ServerName  localhost");
}

TEST_F(ServerNameTest, PapFallbackTraceLines) {
  Outcome removed = Derive("pap://Zone/a.invalid_b.invalid_c/LaserWriter");
  EXPECT_NE(removed.trace.find(std::string(kFn) + "ServerName is taken by removing last underscore: "
                                                  "a.invalid_b.invalid\n" +
                               kFn + "ServerName  a.invalid_b.invalid\n"),
            std::string::npos)
      << removed.trace;
  Outcome whole = Derive("pap://Zone/Office.invalid/LaserWriter");
  EXPECT_NE(whole.trace.find(std::string(kFn) + "ServerName is as is from the printer name: Office.invalid\n" + kFn +
                             "ServerName  Office.invalid\n"),
            std::string::npos)
      << whole.trace;
}

TEST_F(ServerNameTest, CandidateTooLongForTheBufferIsSkipped) {
  // A 300-character prefix cannot be converted into 256 bytes; the search
  // goes on with the shorter one.
  std::string longPart(300, 'h');
  std::string uri = "pap://Zone/localhost_" + longPart + "_Queue/LaserWriter";
  Outcome out = Derive(uri.c_str());
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.name, "localhost");
  EXPECT_NE(out.trace.find(std::string(kFn) +
                           "failed to resolve hostname - cannot convert the hostname (0)\n"),
            std::string::npos)
      << out.trace;
}

// ---------------------------------------------------------------- Other queues and failures
// -------------------------------------------------

struct FailCase {
  const char *label;
  const char *uri;  // null: the printer has no device URI
  std::string lastLine;
};

class FailTest : public ServerNameTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(FailTest, GivesNoNameAnd350) {
  const FailCase &c = GetParam();
  Outcome out = Derive(c.uri);
  EXPECT_EQ(out.status, 350);
  EXPECT_EQ(out.name, "<untouched>");
  std::vector<std::string> lines = Lines(out.trace);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), c.lastLine) << out.trace;
}

const std::string kNoName = std::string(kFn) + "Failed to get Server name (0)";

INSTANTIATE_TEST_SUITE_P(
    Queues, FailTest,
    ::testing::Values(
        FailCase{"NoDeviceURI", nullptr, std::string(kFn) + "Failed to get device URL from the PMPrinter (350)"},
        // Text the platform does not take as a URL is no device URI.
        FailCase{"MalformedURI", "pap://Zone/a%ZZ_b/LaserWriter",
                 std::string(kFn) + "Failed to get device URL from the PMPrinter (350)"},
        FailCase{"NoPath", "pap:Office_Queue", std::string(kFn) + "Failed to get path from the Printer URL (350)"},
        FailCase{"MdnsWithoutHost", "mdns:///", kNoName},
        FailCase{"Ipp", "ipp://localhost:631/printers/Office", kNoName},
        FailCase{"Lpd", "lpd://localhost/queue", kNoName},
        FailCase{"Socket", "socket://127.0.0.1:9100", kNoName},
        // Schemes compare case-sensitively.
        FailCase{"PapInCapitals", "PAP://Zone/localhost_Queue/LaserWriter", kNoName},
        // Fewer than four pieces: nothing is resolved.
        FailCase{"MdnsThreePieces", "mdns://Office._pdl-datastream._tcp/", kNoName},
        FailCase{"MdnsOnePiece", "mdns://printer/", kNoName}),
    [](const ::testing::TestParamInfo<FailCase> &info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- "mdns" queues against a private mDNS daemon
// -------------------------------

class MdnsTest : public ServerNameTest {
 protected:
  static void SetUpTestSuite() { service_ = new chroma_test::PublishedService("Chroma Lookup"); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    ServerNameTest::SetUp();
    const std::string why = chroma_test::AvahiDaemon::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(service_->error(), "");
  }

  // The service name with its blanks escaped, as a device URI has it.
  static std::string Escaped(const std::string &name) {
    std::string out;
    for (char ch : name) out += ch == ' ' ? std::string("%20") : std::string(1, ch);
    return out;
  }

  static chroma_test::PublishedService *service_;
};

chroma_test::PublishedService *MdnsTest::service_ = nullptr;

TEST_F(MdnsTest, PublishedServiceGivesItsAddressInDottedDecimal) {
  std::string uri = "mdns://" + Escaped(service_->name()) + "._pdl-datastream._tcp.local./?bidi";
  Outcome out = Derive(uri.c_str());
  EXPECT_EQ(out.status, 0) << out.trace;
  EXPECT_EQ(out.name, "127.0.0.1") << out.trace;

  std::vector<std::string> lines = TraceLines(out.trace);
  ASSERT_EQ(lines.size(), 10u) << out.trace;
  EXPECT_EQ(lines[0], std::string(kFn) + "CFURL from printer info " + uri);
  EXPECT_EQ(lines[1], std::string(kFn) + "URL path from printer info /");
  // The host name as the URL gives it (with or without its escapes).
  const std::string hostLine = std::string(kFn) + "printerHostname ";
  EXPECT_EQ(lines[2].compare(0, hostLine.size(), hostLine), 0) << lines[2];
  EXPECT_NE(lines[2].find("._pdl-datastream._tcp.local."), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], std::string(kFn) + "pieces ");
  // The service is looked for under its decoded name.
  EXPECT_EQ(lines[4], std::string(kFn) + "serviceName " + service_->name());
  EXPECT_EQ(lines[5], std::string(kFn) + "serviceType _pdl-datastream._tcp");
  EXPECT_EQ(lines[6], std::string(kFn) + "serviceDomain local");
  EXPECT_EQ(lines[7], std::string(kFn) + "Service was successfully resolved (0)");
  EXPECT_EQ(lines[8], std::string(kFn) + "Service was successfully resolved 127.0.0.1");
  EXPECT_EQ(lines[9], std::string(kFn) + "ServerName  127.0.0.1");
}

// A service name with a "%" of its own, escaped as "%25" in the URI.
TEST_F(MdnsTest, ServiceNameWithAPercentSign) {
  const std::string name = chroma_test::UniqueServiceName("Chroma 100%");
  chroma_test::AvahiPublisher publisher;
  std::string error;
  ASSERT_TRUE(publisher.start(service_->environment().busAddress(), name, "_pdl-datastream._tcp", 9100, &error)) << error;
  std::string escaped;
  for (char ch : name) escaped += ch == ' ' ? std::string("%20") : ch == '%' ? std::string("%25") : std::string(1, ch);
  std::string uri = "mdns://" + escaped + "._pdl-datastream._tcp.local./";
  Outcome out = Derive(uri.c_str());
  EXPECT_EQ(out.status, 0) << out.trace;
  EXPECT_EQ(out.name, "127.0.0.1") << out.trace;
  EXPECT_NE(out.trace.find(std::string(kFn) + "serviceName " + name + "\n"), std::string::npos) << out.trace;
}

TEST_F(MdnsTest, UnknownServiceFailsWithinTheLimit) {
  std::string uri = "mdns://" + Escaped(chroma_test::UniqueServiceName("Chroma Absent")) +
                    "._pdl-datastream._tcp.local./";
  auto start = std::chrono::steady_clock::now();
  Outcome out = Derive(uri.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(out.status, 350);
  EXPECT_EQ(out.name, "<untouched>");
  // The resolution waits out its two seconds (how much longer depends on
  // the machine's load).
  EXPECT_GE(seconds, 1.9);
  std::vector<std::string> lines = Lines(out.trace);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            std::string(kFn) + "Failed to resolve Service " + strerror(kCFNetServicesErrorTimeout))
      << out.trace;
  EXPECT_EQ(lines.back(), kNoName);
}

}  // namespace
