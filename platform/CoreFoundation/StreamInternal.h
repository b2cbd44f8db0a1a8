// Stream internals shared with the modules that provide stream transports
// (CFNetwork's socket pairs). Not a public header.
//
// A read stream and a write stream made as a pair share one transport (one
// TCP connection). The stream objects keep the CF contract (status, error,
// client callbacks, run-loop scheduling); the transport moves the bytes.
// A stream is used from one thread at a time; its callbacks come on the
// thread of the run loop it is scheduled on.
#ifndef CHROMA_CF_STREAMINTERNAL_H
#define CHROMA_CF_STREAMINTERNAL_H

#include <CoreFoundation/CFStream.h>

#include <memory>

namespace cf {

class StreamTransport {
 public:
  enum State { kIdle, kConnecting, kConnected, kFailed };

  virtual ~StreamTransport() = default;
  // Starts the connection (once for the pair; later calls report the state).
  // Returns 0, or an errno value when it cannot even be started.
  virtual int start() = 0;
  // Looks whether the connection has been made: without waiting, or waiting
  // until it is made or has failed. On kFailed, *error is the errno value.
  virtual State progress(bool wait, int *error) = 0;
  // The descriptor to poll while connecting or connected, or -1.
  virtual int descriptor() const = 0;
  // Waits until at least one byte is in or the peer has ended: the count,
  // 0 at the end, -1 with *error set.
  virtual CFIndex read(UInt8 *buffer, CFIndex length, int *error) = 0;
  // Without waiting: 1 when bytes are waiting, 0 when the peer has ended,
  // -1 on error (*error set), -2 when nothing has come yet.
  virtual int peek(int *error) = 0;
  // Waits until every byte has been written: the count, or -1 with *error
  // set when nothing could be written (a later failure returns the count so
  // far and sets *error).
  virtual CFIndex write(const UInt8 *buffer, CFIndex length, int *error) = 0;
  // Without waiting: whether a write would make progress now.
  virtual bool writable() = 0;
  // The error a broken connection reports (taking it), or 0.
  virtual int takeError() = 0;
  // One side of the pair was closed; the transport ends when both are.
  virtual void closeSide(bool readSide) = 0;
};

// New streams over a shared transport (Create rule).
CFReadStreamRef CreateReadStream(const std::shared_ptr<StreamTransport> &transport);
CFWriteStreamRef CreateWriteStream(const std::shared_ptr<StreamTransport> &transport);

}  // namespace cf

#endif
