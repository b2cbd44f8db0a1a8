// Apple event internals shared by the Apple Event Manager, its transport and
// Launch Services. Not a public header.
//
// An Apple event travels between processes as one message per connection
// on the receiver's stream socket; all numbers are little-endian 32-bit:
//   length        of everything after this field (at most kMaxMessageBody)
//   magic         'CHae'
//   version       1
//   event class, event id
//   count         parameters that follow (at most kMaxMessageParams)
//   per parameter: keyword, type, size, then size bytes
// The body must end exactly after the last parameter.
#ifndef CHROMA_CARBON_APPLEEVENTSINTERNAL_H
#define CHROMA_CARBON_APPLEEVENTSINTERNAL_H

#include <Carbon/AppleEvents.h>

#include <string>
#include <vector>

namespace carbon {

constexpr UInt32 kMessageMagic = 'CHae';
constexpr UInt32 kMessageVersion = 1;
constexpr size_t kMaxMessageBody = 1u << 20;
constexpr size_t kMaxMessageParams = 256;

// The Carbon event that carries an Apple event from the socket to the main
// event queue, and the parameter holding the message body.
constexpr UInt32 kEventClassAppleEvent = 'eppc';
constexpr UInt32 kEventAppleEvent = 1;
constexpr EventParamName kEventParamAppleEventMessage = 'aemg';

// A launch hands the new process its Apple-event socket as an inherited
// descriptor, named in this environment variable as "<fd>:<socket path>".
constexpr const char *kInheritedSocketVariable = "CHROMA_APPLE_EVENT_SOCKET";

// Descriptors alive in this process (a test hook reads it).
long LiveAppleEventDescriptors();

// Encodes an Apple event as a whole message (length field included).
// False when it is not an Apple event or too large.
bool EncodeAppleEvent(const AppleEvent *event, std::vector<UInt8> *message);
// Same, with another class and id than the event's own (the reopen event
// made from the parameters of a launch's initial event). event may be null.
bool EncodeAppleEventAs(const AppleEvent *event, AEEventClass cls, AEEventID id, std::vector<UInt8> *message);

// Decodes a message body (after the length field) into a new Apple event.
// Returns null on success, or what is wrong with the body.
const char *DecodeAppleEvent(const UInt8 *body, size_t size, AppleEvent *event);

// Opens this process's Apple-event socket once (later calls do nothing):
// the one a launch handed over, else a new one registered for the main
// bundle. Called when the first application handler is installed.
void StartAppleEventListener();

// Hands an Apple event to its application handler (errAEEventNotHandled
// when there is none).
OSErr DispatchAppleEvent(const AppleEvent *event);

// Sends one message to the socket at `path` without waiting for the
// receiver to accept it. 0 or an errno value.
int SendMessageToSocket(const std::string &path, const std::vector<UInt8> &message);

}  // namespace carbon

#endif
