// Receives a 16 MiB response record through PDEConnectionContext (socket
// streams, framing, UTF-16LE decoding into a string) and, in the same run,
// copies the same bytes over a plain loopback socket; prints both
// throughputs and their ratio. The goal is a ratio of at least 0.5.
#include "PDEConnectionContext.h"
#include "PDELinkConstants.h"
#include "support/LoopbackPeer.h"

#include <CFNetwork/CFNetwork.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using chroma_test::LoopbackPeer;

// The script of a peer that sends the bytes to the one client it accepts and
// holds the connection until the client has closed it.
std::function<void(int)> Sends(const std::string &bytes) {
  return [&bytes](int fd) {
    LoopbackPeer::WriteAll(fd, bytes);
    LoopbackPeer::ReadAll(fd);
  };
}

// Seconds to receive the record through the link; checks the text's length.
double ReceiveThroughLink(const std::string &record, CFIndex expectedChars) {
  LoopbackPeer sender(Sends(record));
  auto start = Clock::now();
  CFHostRef host = CFHostCreateWithName(kCFAllocatorDefault, CFSTR(kPDELinkHostName));
  CFReadStreamRef readStream = nullptr;
  CFWriteStreamRef writeStream = nullptr;
  CFStreamCreatePairWithSocketToCFHost(kCFAllocatorDefault, host, sender.port(), &readStream, &writeStream);
  CFRelease(host);
  CFWriteStreamOpen(writeStream);
  CFReadStreamOpen(readStream);
  CFStringRef text = nullptr;
  {
    PDEConnectionContext context;
    if (context.onReceive(readStream)) text = context.getReceivedXMLString();
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!text || CFStringGetLength(text) != expectedChars) {
    std::fprintf(stderr, "link receive failed\n");
    std::exit(1);
  }
  CFRelease(text);
  CFReadStreamClose(readStream);
  CFWriteStreamClose(writeStream);
  CFRelease(readStream);
  CFRelease(writeStream);
  return seconds;
}

// Seconds to copy the same bytes into one buffer over a plain socket.
double ReceivePlain(const std::string &record) {
  LoopbackPeer sender(Sends(record));
  auto start = Clock::now();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(sender.port()));
  connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  std::vector<char> buffer(record.size());
  size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n = read(fd, buffer.data() + done, buffer.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  close(fd);
  if (done != record.size()) {
    std::fprintf(stderr, "plain receive failed\n");
    std::exit(1);
  }
  return seconds;
}

// Seconds to decode the record's data into a string alone, the part of the
// link's time that the string layer takes.
double DecodeOnly(const std::string &record) {
  auto start = Clock::now();
  CFStringRef text = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(record.data()) + 32,
                                             static_cast<CFIndex>(record.size() - 32), kCFStringEncodingUTF16LE, true);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (text) CFRelease(text);
  return seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  // The largest response a record can carry with whole UTF-16 code units.
  const size_t dataBytes = 0xFFFFFE;
  // Header: hexadecimal length FFFFFE, as the application announces it.
  const char header[] = "10LLHD\r\nFFFFFE\r\n";
  std::string record;
  for (int i = 0; i < 16; ++i) {
    record.push_back(header[i]);
    record.push_back('\0');
  }
  record.reserve(32 + dataBytes);
  for (size_t i = 0; i < dataBytes / 2; ++i) {
    char16_t c = static_cast<char16_t>(u'A' + i % 26 + (i % 5 == 0 ? 0x3000 : 0));
    record.push_back(static_cast<char>(c & 0xFF));
    record.push_back(static_cast<char>(c >> 8));
  }

  const int rounds = 7;
  std::vector<double> link, plain, decode;
  for (int i = 0; i < rounds; ++i) {
    decode.push_back(DecodeOnly(record));
    plain.push_back(ReceivePlain(record));
    link.push_back(ReceiveThroughLink(record, static_cast<CFIndex>(dataBytes / 2)));
  }
  double mib = static_cast<double>(record.size()) / (1024.0 * 1024.0);
  double linkTime = Median(link), plainTime = Median(plain);
  std::printf("record: %zu bytes, %d rounds, medians\n", record.size(), rounds);
  std::printf("link (PDEConnectionContext): %.2f ms, %.0f MiB/s\n", linkTime * 1e3, mib / linkTime);
  std::printf("plain loopback socket:       %.2f ms, %.0f MiB/s\n", plainTime * 1e3, mib / plainTime);
  std::printf("of the link's time, UTF-16LE decoding alone: %.2f ms\n", Median(decode) * 1e3);
  std::printf("throughput ratio link/plain: %.2f (goal >= 0.50)\n", plainTime / linkTime);
  return 0;
}
