// Test hooks of the Apple Event Manager and Launch Services.
#include "testing/AppleEventsTesting.h"

#include "Carbon/AppRegistry.h"
#include "Carbon/AppleEventsInternal.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------- AETestingLiveDescriptorCount
long AETestingLiveDescriptorCount(void) { return carbon::LiveAppleEventDescriptors(); }

// ---------------------------------------------------------------- AETestingCopyApplicationSocketPath
int AETestingCopyApplicationSocketPath(const FSRef *bundle, char *buffer, size_t size) {
  carbon::RunningApp app;
  // The lookup key is the bundle's path. A path whose length equals the buffer size is refused,
  // because the terminator needs a byte too: 20 characters fit in 21 bytes, not in 20.
  if (!bundle || !carbon::FindRunningApp(reinterpret_cast<const char *>(bundle->path), &app) ||
      app.socketPath.size() >= size)
    return -1;
  // The extra byte copies the string's terminating null, so the caller gets a usable C string.
  std::memcpy(buffer, app.socketPath.c_str(), app.socketPath.size() + 1);
  return 0;
}

// ---------------------------------------------------------------- AETestingSendToApplication
int AETestingSendToApplication(const FSRef *bundle, const AppleEvent *event) {
  carbon::RunningApp app;
  std::vector<UInt8> message;
  // The application is looked up first, so an event for one that isn't running is never encoded.
  // Either failure gives -1 before anything is sent.
  if (!bundle || !carbon::FindRunningApp(reinterpret_cast<const char *>(bundle->path), &app) ||
      !carbon::EncodeAppleEvent(event, &message))
    return -1;
  return carbon::SendMessageToSocket(app.socketPath, message);
}

// ---------------------------------------------------------------- AETestingEncodeMessage
long AETestingEncodeMessage(const AppleEvent *event, void *buffer, size_t size) {
  std::vector<UInt8> message;
  if (!carbon::EncodeAppleEvent(event, &message)) return -1;
  // A short buffer receives just the start of the message, while the full length is still
  // returned. A 60-byte message with a 16-byte buffer copies 16 bytes and returns 60.
  if (buffer) std::memcpy(buffer, message.data(), std::min(size, message.size()));
  return static_cast<long>(message.size());
}
