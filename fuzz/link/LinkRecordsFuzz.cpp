// Link records received through a real read stream: a peer on a loopback
// TCP connection sends the input in short pieces and then closes the
// connection, or resets it. The first byte of the input picks the piece
// sizes and (its high bit) a reset; the rest is what the peer sends. Every
// record the context reads must be exactly the next record of the bytes
// sent, decoded as UTF-16LE; when the connection closed, every whole record
// is read and the read after them fails; a reset may end the reading early
// but never with a record that was not sent.
#include "FuzzCheck.h"

#include <CFNetwork/CFNetwork.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "PDEConnectionContext.h"
#include "PDELinkConstants.h"
#include "SendRecvBuffer.h"

namespace {

struct Listener {
  int fd = -1;
  int port = 0;
  ~Listener() { close(fd); }
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FUZZ_CHECK(fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(fd, 8) == 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
  }
};

// Each input has a listener of its own, so that no connection of an
// earlier input can be taken for the input's.
Listener *gListener = nullptr;

Listener &TheListener() { return *gListener; }

// The peer: accepts one connection, sends the bytes in pieces of 1 to 64
// bytes, then closes the connection or resets it.
void Peer(std::string bytes, uint8_t seed, bool reset) {
  int fd = accept4(TheListener().fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  uint32_t state = seed * 2654435761u + 1;
  size_t at = 0;
  while (at < bytes.size()) {
    state = state * 1103515245u + 12345u;
    size_t piece = 1 + (state >> 16) % 64;
    if (piece > bytes.size() - at) piece = bytes.size() - at;
    ssize_t n = send(fd, bytes.data() + at, piece, MSG_NOSIGNAL);
    if (n <= 0) break;  // the reader stopped reading and closed
    at += static_cast<size_t>(n);
    sched_yield();
  }
  // An orderly end is the end of what the peer sends (the reader sees the
  // end of the stream); the peer then waits for the reader to close. Either
  // way the connection goes with a reset, so that no side keeps it in
  // TIME_WAIT: tens of thousands of connections a minute would use up the
  // loopback's ports.
  if (!reset) {
    shutdown(fd, SHUT_WR);
    char sink[256];
    while (recv(fd, sink, sizeof sink, 0) > 0) {
    }
  }
  linger hard = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(fd);
}

// Lets a peer that waits for a connection that never came go.
void ReleasePeer() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(TheListener().port));
  for (int tries = 0; fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && tries < 1000; ++tries)
    sched_yield();
  if (fd >= 0) close(fd);
}

// What a record with this header announces, read the link's own way.
SInt32 AnnouncedLength(const std::string &header) {
  SendRecvBuffer probe(0);
  std::copy(header.begin(), header.end(), probe.header);
  probe.headerDone = kPDELinkHeaderSize;
  probe.headerComplete = true;
  return probe.GetDataSizeFromHeader();
}

// The texts of the whole records at the front of the bytes, in order; a
// record the link cannot take (no length, too long, not UTF-16) ends them.
std::vector<std::string> ExpectedRecords(const std::string &bytes) {
  std::vector<std::string> texts;
  size_t at = 0;
  while (bytes.size() - at >= static_cast<size_t>(kPDELinkHeaderSize)) {
    SInt32 length = AnnouncedLength(bytes.substr(at, kPDELinkHeaderSize));
    if (length <= 0 || length > kPDELinkReceiveCapacity) break;
    size_t data = at + kPDELinkHeaderSize;
    if (bytes.size() - data < static_cast<size_t>(length)) break;
    CFStringRef text = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(bytes.data() + data),
                                               length, kCFStringEncodingUTF16LE, true);
    if (!text) break;
    texts.push_back(FuzzUTF8(text));
    CFRelease(text);
    at = data + static_cast<size_t>(length);
  }
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  LiveObjectsBalance balance;
  bool reset = data[0] & 0x80;
  std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);
  std::vector<std::string> expected = ExpectedRecords(bytes);

  Listener listener;
  gListener = &listener;
  std::thread peer(Peer, bytes, data[0], reset);
  CFHostRef host = CFHostCreateWithName(kCFAllocatorDefault, CFSTR("127.0.0.1"));
  CFReadStreamRef read = nullptr;
  CFWriteStreamRef write = nullptr;
  CFStreamCreatePairWithSocketToCFHost(kCFAllocatorDefault, host, TheListener().port, &read, &write);
  FUZZ_CHECK(read != nullptr && write != nullptr);
  if (!CFReadStreamOpen(read)) {
    // The machine did not open the connection (no port or descriptor left
    // for it, on a machine that many share): no code of the link ran.
    int error = CFReadStreamGetError(read).error;
    std::fprintf(stderr, "connection not opened: %s\n", std::strerror(error));
    ReleasePeer();
    peer.join();
    CFRelease(read);
    CFRelease(write);
    CFRelease(host);
    return 0;
  }

  std::vector<std::string> received;
  {
    PDEConnectionContext context;
    while (received.size() <= expected.size() && context.onReceive(read)) {
      CFStringRef text = context.getReceivedXMLString();
      FUZZ_CHECK(text != nullptr);
      received.push_back(FuzzUTF8(text));
      CFRelease(text);
    }
  }
  CFReadStreamClose(read);
  CFRelease(read);
  CFRelease(write);
  CFRelease(host);
  peer.join();

  // Never a record that was not sent, and in order.
  FUZZ_CHECK(received.size() <= expected.size());
  for (size_t i = 0; i < received.size(); ++i) FUZZ_CHECK(received[i] == expected[i]);
  // A connection that closed in order gives every whole record.
  if (!reset) FUZZ_CHECK(received.size() == expected.size());
  return 0;
}
