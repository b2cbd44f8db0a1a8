// Core Foundation read and write streams: status, errors, client callbacks
// and run-loop scheduling over a transport (see StreamInternal.h).
#include "StreamInternal.h"

#include "RunLoopInternal.h"
#include "Runtime.h"

#include <poll.h>

#include <cerrno>

#include <utility>
#include <vector>

namespace cf {
namespace {

// Turns a transport's connect, read, write and peek results into a stream status and client
// callbacks. Opening starts the transport, and checkOpening later moves the stream to open or
// error. The run loop asks pollDescriptor what to wait for and calls perform, which collects
// events in pending_ and hands them to the client; read and write set armed_ so that readiness can
// be reported again. The C functions at the end check the reference's type and forward to this
// class.
class Stream final : public Object, public RunLoopClient {
 public:
  Stream(bool readSide, std::shared_ptr<StreamTransport> transport)
      : Object(readSide ? kTypeReadStream : kTypeWriteStream),
        readSide_(readSide),
        transport_(std::move(transport)) {}
  ~Stream() override;
  const char *typeName() const override { return readSide_ ? "CFReadStream" : "CFWriteStream"; }

  CFStreamStatus status();
  CFStreamError error() const { return error_; }
  bool open();
  void close();
  CFIndex read(UInt8 *buffer, CFIndex length);
  CFIndex write(const UInt8 *buffer, CFIndex length);
  bool hasBytesAvailable();
  bool canAcceptBytes();
  bool setClient(CFOptionFlags events, void (*callback)(), CFStreamClientContext *context);
  void schedule(CFRunLoopRef rl, CFStringRef mode);
  void unschedule(CFRunLoopRef rl, CFStringRef mode);

  // RunLoopClient
  int pollDescriptor(short *events) override;
  // Also while opening over a connection that has failed meanwhile (seen
  // through the other stream of the pair): nothing is left to poll, so the
  // error is due at once.
  bool hasPendingWork() override {
    return pending_ != 0 || (status_ == kCFStreamStatusOpening && transport_->descriptor() < 0);
  }
  bool perform(short revents) override;
  void retainClient() override { retain(); }
  void releaseClient() override { release(); }

 private:
  // The readiness event of this side: bytes available or room to write.
  CFOptionFlags readinessEvent() const {
    return readSide_ ? kCFStreamEventHasBytesAvailable : kCFStreamEventCanAcceptBytes;
  }
  // The class has two bases, and ToObject casts the untyped reference straight to Object, so the
  // reference must hold the address of the Object part.
  CFTypeRef ref() { return static_cast<Object *>(this); }
  void fail(int error);
  // Opening: has the connection been made (or failed) meanwhile?
  void checkOpening(bool wait);
  void unscheduleAll();
  void releaseClientContext();

  const bool readSide_;
  // Shared because both streams of a pair can use one transport; each closes just its own side.
  std::shared_ptr<StreamTransport> transport_;
  CFStreamStatus status_ = kCFStreamStatusNotOpen;
  CFStreamError error_ = {0, 0};
  CFOptionFlags clientEvents_ = 0;
  // Read and write callbacks have different types, so the pointer is kept untyped and perform
  // casts it back by readSide_ before calling.
  void (*callback_)() = nullptr;
  CFStreamClientContext context_ = {0, nullptr, nullptr, nullptr, nullptr};
  CFOptionFlags pending_ = 0;  // events due for delivery
  // Set on connection and after each read or write, cleared when readiness is reported. Without it
  // poll would return at once, again and again, while bytes lie unread.
  bool armed_ = false;         // the readiness event may be reported
  std::vector<std::pair<CFRunLoopRef, CFStringRef>> loops_;  // both retained
};

Stream::~Stream() {
  // The run loop does not own its clients, so the stream must leave every loop before its memory
  // goes.
  unscheduleAll();
  if (status_ != kCFStreamStatusNotOpen && status_ != kCFStreamStatusClosed) transport_->closeSide(readSide_);
  releaseClientContext();
}

void Stream::releaseClientContext() {
  // Clearing the context afterwards makes a second call harmless, such as the destructor's after a
  // client was removed.
  if (context_.release && context_.info) context_.release(context_.info);
  context_ = {0, nullptr, nullptr, nullptr, nullptr};
}

void Stream::fail(int error) {
  status_ = kCFStreamStatusError;
  error_ = {kCFStreamErrorDomainPOSIX, error};
  // Assigned, not added: an undelivered open or readiness event is dropped, and the error is all
  // the client still hears.
  pending_ = kCFStreamEventErrorOccurred;
}

// The way out of the opening state. Read and write pass wait as true; status, open and perform
// pass false.
void Stream::checkOpening(bool wait) {
  if (status_ != kCFStreamStatusOpening) return;
  int error = 0;
  switch (transport_->progress(wait, &error)) {
    case StreamTransport::kConnected:
      status_ = kCFStreamStatusOpen;
      // Left pending even when a plain status query notices the connection; hasPendingWork then
      // makes the run loop deliver it.
      pending_ |= kCFStreamEventOpenCompleted;
      armed_ = true;
      break;
    case StreamTransport::kFailed:
      fail(error);
      break;
    default:
      break;
  }
}

CFStreamStatus Stream::status() {
  checkOpening(false);
  return status_;
}

bool Stream::open() {
  if (status_ != kCFStreamStatusNotOpen) return false;
  if (int error = transport_->start()) {
    fail(error);
    return false;
  }
  status_ = kCFStreamStatusOpening;
  // A connection that is already made shows as open when this method returns.
  checkOpening(false);
  // A loop already waiting left this stream out, since pollDescriptor gives -1 before opening;
  // waking it makes it ask again.
  if (!loops_.empty())
    for (auto &loop : loops_) RunLoopWake(loop.first);
  // True also while the connection is still being made, so success here does not mean connected.
  return status_ != kCFStreamStatusError;
}

void Stream::close() {
  if (status_ == kCFStreamStatusClosed) return;
  // Noted before the status is overwritten: a side that was never started must not be closed on
  // the transport.
  bool started = status_ != kCFStreamStatusNotOpen;
  status_ = kCFStreamStatusClosed;
  // When a callback closes the stream, this also ends the delivery loop in perform, which tests
  // pending_ for each event.
  pending_ = 0;
  // Off the loops first, so that none still polls the descriptor when the transport closes this
  // side.
  unscheduleAll();
  if (started) transport_->closeSide(readSide_);
}

CFIndex Stream::read(UInt8 *buffer, CFIndex length) {
  if (!readSide_ || !buffer || length < 0) return -1;
  checkOpening(true);
  if (status_ == kCFStreamStatusAtEnd) return 0;
  if (status_ != kCFStreamStatusOpen) return -1;
  int error = 0;
  status_ = kCFStreamStatusReading;
  CFIndex n = transport_->read(buffer, length, &error);
  status_ = kCFStreamStatusOpen;
  armed_ = true;
  // A zero result means the end only if bytes were asked for; a read of length 0 also gives 0 and
  // leaves the stream open.
  if (n == 0 && length > 0) status_ = kCFStreamStatusAtEnd;
  if (n < 0) {
    fail(error);
    pending_ = 0;  // the caller learns it from the result
  }
  return n;
}

CFIndex Stream::write(const UInt8 *buffer, CFIndex length) {
  if (readSide_ || !buffer || length < 0) return -1;
  checkOpening(true);
  if (status_ == kCFStreamStatusAtEnd) return 0;
  if (status_ != kCFStreamStatusOpen) return -1;
  int error = 0;
  status_ = kCFStreamStatusWriting;
  CFIndex n = transport_->write(buffer, length, &error);
  status_ = kCFStreamStatusOpen;
  armed_ = true;
  // Failure is judged by error, not by the count, so n is returned as the transport gave it even
  // when the stream is now in error.
  if (error) {
    fail(error);
    pending_ = 0;
  }
  return n;
}

bool Stream::hasBytesAvailable() {
  if (status() != kCFStreamStatusOpen) return false;
  int error = 0;
  // End and failure both answer false here and leave the status alone; perform or read records
  // them.
  return transport_->peek(&error) == 1;
}

bool Stream::canAcceptBytes() { return status() == kCFStreamStatusOpen && transport_->writable(); }

bool Stream::setClient(CFOptionFlags events, void (*callback)(), CFStreamClientContext *context) {
  // Checked before the old client is released, so a refused context leaves the previous client in
  // place.
  if (callback && events && context && context->version != 0) return false;
  releaseClientContext();
  if (!callback || !events) {
    clientEvents_ = 0;
    callback_ = nullptr;
    return true;
  }
  clientEvents_ = events;
  callback_ = callback;
  if (context) context_ = *context;
  // What retain returns replaces info, and that value is later passed to the callback and to
  // release.
  if (context_.retain && context_.info) context_.info = context_.retain(context_.info);
  // The new event mask can change what pollDescriptor asks for, so waiting loops must look again.
  for (auto &loop : loops_) RunLoopWake(loop.first);
  return true;
}

void Stream::schedule(CFRunLoopRef rl, CFStringRef mode) {
  if (status_ == kCFStreamStatusClosed) return;
  // A repeated pair is ignored, which keeps one RunLoopAddClient matched by one removal. Modes
  // compare by value, so two equal strings count as the same mode.
  for (auto &loop : loops_)
    if (loop.first == rl && CFEqual(loop.second, mode)) return;
  loops_.emplace_back(static_cast<CFRunLoopRef>(const_cast<void *>(CFRetain(rl))),
                      static_cast<CFStringRef>(CFRetain(mode)));
  RunLoopAddClient(rl, this, mode);
}

void Stream::unschedule(CFRunLoopRef rl, CFStringRef mode) {
  for (auto it = loops_.begin(); it != loops_.end(); ++it) {
    if (it->first == rl && CFEqual(it->second, mode)) {
      // Copied because erase destroys the entry, while the loop and mode are still needed for the
      // removal. Their references are dropped last for the same reason.
      auto loop = *it;
      loops_.erase(it);
      RunLoopRemoveClient(loop.first, this, loop.second);
      CFRelease(loop.second);
      CFRelease(loop.first);
      return;
    }
  }
}

void Stream::unscheduleAll() {
  while (!loops_.empty()) unschedule(loops_.back().first, loops_.back().second);
}

// Asks for nothing unless the stream is opening, or is open, armed and has a client interested in
// readiness, error or end. After a bytes event, for example, armed_ is false and the result is -1
// until the client reads.
int Stream::pollDescriptor(short *events) {
  *events = 0;
  if (status_ == kCFStreamStatusOpening) {
    *events = POLLOUT;  // a socket becomes writable when its connection is made
  } else if (status_ == kCFStreamStatusOpen && armed_ &&
             (clientEvents_ & (readinessEvent() | kCFStreamEventErrorOccurred | kCFStreamEventEndEncountered))) {
    *events = readSide_ ? POLLIN : POLLOUT;
  }
  return *events ? transport_->descriptor() : -1;
}

bool Stream::perform(short revents) {
  // Comes first so one pass can do both steps: a write stream still opening that gets POLLOUT
  // becomes open and armed here, then adds the can-accept event below, and the client hears of the
  // opening first.
  checkOpening(false);
  if (revents && status_ == kCFStreamStatusOpen && armed_) {
    int error = 0;
    if (readSide_) {
      // Poll reports a socket readable at its end too, so peek decides: 1 for bytes, 0 for the
      // end, -1 for an error; other results add no event.
      switch (transport_->peek(&error)) {
        case 1:
          pending_ |= kCFStreamEventHasBytesAvailable;
          armed_ = false;  // again after the client has read
          break;
        case 0:
          status_ = kCFStreamStatusAtEnd;
          pending_ |= kCFStreamEventEndEncountered;
          break;
        case -1:
          fail(error);
          break;
        default:
          break;
      }
    } else if (revents & (POLLERR | POLLHUP)) {
      // Tested before POLLOUT because poll can report them together. If the transport has no error
      // to give, as after a bare hang-up, EPIPE stands in.
      error = transport_->takeError();
      fail(error ? error : EPIPE);
    } else if (revents & POLLOUT) {
      pending_ |= kCFStreamEventCanAcceptBytes;
      armed_ = false;  // again after the client has written
    }
  }

  // Deliver in the platform's order; the callback may close or release the
  // stream (the run loop holds a reference meanwhile).
  static const CFOptionFlags kOrder[] = {kCFStreamEventOpenCompleted, kCFStreamEventHasBytesAvailable,
                                         kCFStreamEventCanAcceptBytes, kCFStreamEventErrorOccurred,
                                         kCFStreamEventEndEncountered};
  bool delivered = false;
  for (CFOptionFlags event : kOrder) {
    if (!(pending_ & event)) continue;
    // Cleared before the call, so a callback that runs the loop again does not get the same event
    // twice.
    pending_ &= ~event;
    // An event the client did not ask for is dropped, not saved for a later client. Both fields
    // are read anew each time because a callback may change the client.
    if (!(clientEvents_ & event) || !callback_) continue;
    if (readSide_)
      reinterpret_cast<CFReadStreamClientCallBack>(callback_)(static_cast<CFReadStreamRef>(const_cast<void *>(ref())),
                                                              event, context_.info);
    else
      reinterpret_cast<CFWriteStreamClientCallBack>(callback_)(
          static_cast<CFWriteStreamRef>(const_cast<void *>(ref())), event, context_.info);
    delivered = true;
  }
  return delivered;
}

// A read stream passed to a write function, or the reverse, gives null, as a null reference does;
// the public functions then return their failure value.
Stream *AsStream(CFTypeRef ref, bool readSide) {
  return As<Stream>(ref, readSide ? kTypeReadStream : kTypeWriteStream);
}
Stream *R(CFReadStreamRef s) { return AsStream(s, true); }
Stream *W(CFWriteStreamRef s) { return AsStream(s, false); }

}  // namespace

CFReadStreamRef CreateReadStream(const std::shared_ptr<StreamTransport> &transport) {
  // The new object starts with one reference, which belongs to the caller.
  return reinterpret_cast<CFReadStreamRef>(static_cast<Object *>(new Stream(true, transport)));
}

CFWriteStreamRef CreateWriteStream(const std::shared_ptr<StreamTransport> &transport) {
  return reinterpret_cast<CFWriteStreamRef>(static_cast<Object *>(new Stream(false, transport)));
}

}  // namespace cf

using cf::R;
using cf::W;

// ---------------------------------------------------------------- type identifiers
CFTypeID CFReadStreamGetTypeID(void) { return cf::kTypeReadStream; }
CFTypeID CFWriteStreamGetTypeID(void) { return cf::kTypeWriteStream; }

// ---------------------------------------------------------------- status and errors
CFStreamStatus CFReadStreamGetStatus(CFReadStreamRef s) { return R(s) ? R(s)->status() : kCFStreamStatusError; }
CFStreamStatus CFWriteStreamGetStatus(CFWriteStreamRef s) { return W(s) ? W(s)->status() : kCFStreamStatusError; }
// An invalid reference gives the same {0, 0} as a stream without an error; the status call tells
// them apart.
CFStreamError CFReadStreamGetError(CFReadStreamRef s) { return R(s) ? R(s)->error() : CFStreamError{0, 0}; }
CFStreamError CFWriteStreamGetError(CFWriteStreamRef s) { return W(s) ? W(s)->error() : CFStreamError{0, 0}; }

// ---------------------------------------------------------------- open and close
Boolean CFReadStreamOpen(CFReadStreamRef s) { return R(s) && R(s)->open(); }
Boolean CFWriteStreamOpen(CFWriteStreamRef s) { return W(s) && W(s)->open(); }
void CFReadStreamClose(CFReadStreamRef s) {
  if (R(s)) R(s)->close();
}
void CFWriteStreamClose(CFWriteStreamRef s) {
  if (W(s)) W(s)->close();
}

// ---------------------------------------------------------------- read and write
CFIndex CFReadStreamRead(CFReadStreamRef s, UInt8 *buffer, CFIndex length) {
  return R(s) ? R(s)->read(buffer, length) : -1;
}
Boolean CFReadStreamHasBytesAvailable(CFReadStreamRef s) { return R(s) && R(s)->hasBytesAvailable(); }
CFIndex CFWriteStreamWrite(CFWriteStreamRef s, const UInt8 *buffer, CFIndex length) {
  return W(s) ? W(s)->write(buffer, length) : -1;
}
Boolean CFWriteStreamCanAcceptBytes(CFWriteStreamRef s) { return W(s) && W(s)->canAcceptBytes(); }

// ---------------------------------------------------------------- clients
Boolean CFReadStreamSetClient(CFReadStreamRef s, CFOptionFlags events, CFReadStreamClientCallBack cb,
                              CFStreamClientContext *context) {
  return R(s) && R(s)->setClient(events, reinterpret_cast<void (*)()>(cb), context);
}
Boolean CFWriteStreamSetClient(CFWriteStreamRef s, CFOptionFlags events, CFWriteStreamClientCallBack cb,
                               CFStreamClientContext *context) {
  return W(s) && W(s)->setClient(events, reinterpret_cast<void (*)()>(cb), context);
}

// ---------------------------------------------------------------- scheduling
void CFReadStreamScheduleWithRunLoop(CFReadStreamRef s, CFRunLoopRef rl, CFRunLoopMode mode) {
  if (R(s) && rl && mode) R(s)->schedule(rl, mode);
}
void CFWriteStreamScheduleWithRunLoop(CFWriteStreamRef s, CFRunLoopRef rl, CFRunLoopMode mode) {
  if (W(s) && rl && mode) W(s)->schedule(rl, mode);
}
void CFReadStreamUnscheduleFromRunLoop(CFReadStreamRef s, CFRunLoopRef rl, CFRunLoopMode mode) {
  // A pair that was never scheduled is ignored.
  if (R(s) && rl && mode) R(s)->unschedule(rl, mode);
}
void CFWriteStreamUnscheduleFromRunLoop(CFWriteStreamRef s, CFRunLoopRef rl, CFRunLoopMode mode) {
  if (W(s) && rl && mode) W(s)->unschedule(rl, mode);
}
