// Apple Event Manager: descriptors, Apple events with parameters, the
// application handler table, and the message form events travel in.
#include "Carbon/AppleEventsInternal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace carbon {
namespace {

struct Param {
  AEKeyword keyword;
  DescType type;
  std::vector<UInt8> bytes;
};

// What a descriptor's dataHandle points at: flat data, or for an Apple
// event its class, id and parameters.
struct Storage {
  std::vector<UInt8> bytes;
  AEEventClass eventClass = 0;
  AEEventID eventID = 0;
  std::vector<Param> params;
};

std::atomic<long> gLiveDescriptors{0};

Storage *NewStorage() {
  ++gLiveDescriptors;
  return new Storage;
}
Storage *StorageOf(const AEDesc *desc) { return reinterpret_cast<Storage *>(desc->dataHandle); }
Storage *EventStorage(const AppleEvent *event) {
  if (!event || event->descriptorType != typeAppleEvent) return nullptr;
  return StorageOf(event);
}
void SetNull(AEDesc *desc) {
  desc->descriptorType = typeNull;
  desc->dataHandle = nullptr;
}

// The application handlers, by class and id.
struct HandlerEntry {
  AEEventHandlerUPP handler;
  SRefCon refcon;
};
std::mutex gHandlersMutex;
std::map<std::pair<AEEventClass, AEEventID>, HandlerEntry> gHandlers;

void PutU32(std::vector<UInt8> *out, UInt32 v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<UInt8>(v >> (8 * i)));
}
UInt32 GetU32(const UInt8 *p) {
  return static_cast<UInt32>(p[0]) | static_cast<UInt32>(p[1]) << 8 | static_cast<UInt32>(p[2]) << 16 |
         static_cast<UInt32>(p[3]) << 24;
}

}  // namespace

long LiveAppleEventDescriptors() { return gLiveDescriptors.load(); }

bool EncodeAppleEventAs(const AppleEvent *event, AEEventClass cls, AEEventID id, std::vector<UInt8> *message) {
  const Storage *s = event ? EventStorage(event) : nullptr;
  if (event && !s) return false;
  const size_t count = s ? s->params.size() : 0;
  if (count > kMaxMessageParams) return false;
  std::vector<UInt8> body;
  PutU32(&body, kMessageMagic);
  PutU32(&body, kMessageVersion);
  PutU32(&body, cls);
  PutU32(&body, id);
  PutU32(&body, static_cast<UInt32>(count));
  for (size_t i = 0; i < count; ++i) {
    const Param &p = s->params[i];
    if (p.bytes.size() > kMaxMessageBody) return false;
    PutU32(&body, p.keyword);
    PutU32(&body, p.type);
    PutU32(&body, static_cast<UInt32>(p.bytes.size()));
    body.insert(body.end(), p.bytes.begin(), p.bytes.end());
    if (body.size() > kMaxMessageBody) return false;
  }
  message->clear();
  PutU32(message, static_cast<UInt32>(body.size()));
  message->insert(message->end(), body.begin(), body.end());
  return true;
}

bool EncodeAppleEvent(const AppleEvent *event, std::vector<UInt8> *message) {
  const Storage *s = EventStorage(event);
  return s && EncodeAppleEventAs(event, s->eventClass, s->eventID, message);
}

const char *DecodeAppleEvent(const UInt8 *body, size_t size, AppleEvent *event) {
  SetNull(event);
  if (size < 20) return "too short for a header";
  if (size > kMaxMessageBody) return "too large";
  if (GetU32(body) != kMessageMagic) return "not an Apple event message";
  if (GetU32(body + 4) != kMessageVersion) return "unknown version";
  const UInt32 count = GetU32(body + 16);
  if (count > kMaxMessageParams) return "too many parameters";
  Storage *s = NewStorage();
  s->eventClass = GetU32(body + 8);
  s->eventID = GetU32(body + 12);
  size_t at = 20;
  for (UInt32 i = 0; i < count; ++i) {
    if (size - at < 12) {
      delete s;
      --gLiveDescriptors;
      return "parameter header cut short";
    }
    Param p{GetU32(body + at), GetU32(body + at + 4), {}};
    const size_t length = GetU32(body + at + 8);
    at += 12;
    if (length > size - at) {
      delete s;
      --gLiveDescriptors;
      return "parameter data cut short";
    }
    p.bytes.assign(body + at, body + at + length);
    at += length;
    s->params.push_back(std::move(p));
  }
  if (at != size) {
    delete s;
    --gLiveDescriptors;
    return "bytes after the last parameter";
  }
  event->descriptorType = typeAppleEvent;
  event->dataHandle = reinterpret_cast<AEDataStorage>(s);
  return nullptr;
}

OSErr DispatchAppleEvent(const AppleEvent *event) {
  const Storage *s = EventStorage(event);
  if (!s) return errAEWrongDataType;
  HandlerEntry entry{nullptr, nullptr};
  {
    std::lock_guard<std::mutex> lock(gHandlersMutex);
    auto it = gHandlers.find({s->eventClass, s->eventID});
    if (it == gHandlers.end()) return errAEEventNotHandled;
    entry = it->second;
  }
  AppleEvent reply;
  SetNull(&reply);
  OSErr status = entry.handler(event, &reply, entry.refcon);
  AEDisposeDesc(&reply);
  return status;
}

}  // namespace carbon

using namespace carbon;

// ---------------------------------------------------------------- AECreateDesc
OSErr AECreateDesc(DescType typeCode, const void *dataPtr, Size dataSize, AEDesc *result) {
  if (!result) return paramErr;
  SetNull(result);
  if (dataSize < 0 || (dataSize > 0 && !dataPtr)) return paramErr;
  if (typeCode == typeNull && dataSize == 0) return noErr;
  Storage *s = NewStorage();
  const UInt8 *bytes = static_cast<const UInt8 *>(dataPtr);
  s->bytes.assign(bytes, bytes + dataSize);
  result->descriptorType = typeCode;
  result->dataHandle = reinterpret_cast<AEDataStorage>(s);
  return noErr;
}

// ---------------------------------------------------------------- AEDisposeDesc
OSErr AEDisposeDesc(AEDesc *theAEDesc) {
  if (!theAEDesc) return paramErr;
  if (Storage *s = StorageOf(theAEDesc)) {
    delete s;
    --gLiveDescriptors;
  }
  SetNull(theAEDesc);
  return noErr;
}

// ---------------------------------------------------------------- AEGetDescDataSize
Size AEGetDescDataSize(const AEDesc *theAEDesc) {
  if (!theAEDesc || theAEDesc->descriptorType == typeAppleEvent) return 0;
  const Storage *s = StorageOf(theAEDesc);
  return s ? static_cast<Size>(s->bytes.size()) : 0;
}

// ---------------------------------------------------------------- AEGetDescData
OSErr AEGetDescData(const AEDesc *theAEDesc, void *dataPtr, Size maximumSize) {
  if (!theAEDesc || maximumSize < 0 || (maximumSize > 0 && !dataPtr)) return paramErr;
  if (theAEDesc->descriptorType == typeAppleEvent) return errAENotAEDesc;
  const Storage *s = StorageOf(theAEDesc);
  if (!s) return noErr;
  const size_t n = std::min(s->bytes.size(), static_cast<size_t>(maximumSize));
  if (n > 0) std::memcpy(dataPtr, s->bytes.data(), n);
  return noErr;
}

// ---------------------------------------------------------------- AECreateAppleEvent
OSErr AECreateAppleEvent(AEEventClass theAEEventClass, AEEventID theAEEventID, const AEAddressDesc *,
                         AEReturnID, AETransactionID, AppleEvent *result) {
  if (!result) return paramErr;
  Storage *s = NewStorage();
  s->eventClass = theAEEventClass;
  s->eventID = theAEEventID;
  result->descriptorType = typeAppleEvent;
  result->dataHandle = reinterpret_cast<AEDataStorage>(s);
  return noErr;
}

// ---------------------------------------------------------------- AEGetEventClassAndID
OSErr AEGetEventClassAndID(const AppleEvent *theAppleEvent, AEEventClass *outClass, AEEventID *outID) {
  const Storage *s = EventStorage(theAppleEvent);
  if (!s) return errAEWrongDataType;
  if (outClass) *outClass = s->eventClass;
  if (outID) *outID = s->eventID;
  return noErr;
}

// ---------------------------------------------------------------- AEPutParamPtr
OSErr AEPutParamPtr(AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType typeCode, const void *dataPtr,
                    Size dataSize) {
  Storage *s = EventStorage(theAppleEvent);
  if (!s) return errAEWrongDataType;
  if (dataSize < 0 || (dataSize > 0 && !dataPtr)) return paramErr;
  const UInt8 *bytes = static_cast<const UInt8 *>(dataPtr);
  std::vector<UInt8> copy(bytes, bytes + dataSize);
  for (Param &p : s->params) {
    if (p.keyword == theAEKeyword) {
      p.type = typeCode;
      p.bytes.swap(copy);
      return noErr;
    }
  }
  s->params.push_back(Param{theAEKeyword, typeCode, std::move(copy)});
  return noErr;
}

// ---------------------------------------------------------------- AEGetParamDesc
OSErr AEGetParamDesc(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                     AEDesc *result) {
  if (!result) return paramErr;
  SetNull(result);
  const Storage *s = EventStorage(theAppleEvent);
  if (!s) return errAEWrongDataType;
  for (const Param &p : s->params) {
    if (p.keyword != theAEKeyword) continue;
    if (desiredType != typeWildCard && desiredType != p.type) return errAECoercionFail;
    return AECreateDesc(p.type, p.bytes.data(), static_cast<Size>(p.bytes.size()), result);
  }
  return errAEDescNotFound;
}

// ---------------------------------------------------------------- NewAEEventHandlerUPP
AEEventHandlerUPP NewAEEventHandlerUPP(AEEventHandlerProcPtr userRoutine) { return userRoutine; }

// ---------------------------------------------------------------- DisposeAEEventHandlerUPP
void DisposeAEEventHandlerUPP(AEEventHandlerUPP) {}

// ---------------------------------------------------------------- AEInstallEventHandler
OSErr AEInstallEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                            SRefCon handlerRefcon, Boolean isSysHandler) {
  if (!handler || isSysHandler) return paramErr;
  {
    std::lock_guard<std::mutex> lock(gHandlersMutex);
    gHandlers[{theAEEventClass, theAEEventID}] = HandlerEntry{handler, handlerRefcon};
  }
  StartAppleEventListener();
  return noErr;
}

// ---------------------------------------------------------------- AERemoveEventHandler
OSErr AERemoveEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                           Boolean isSysHandler) {
  if (isSysHandler) return paramErr;
  std::lock_guard<std::mutex> lock(gHandlersMutex);
  auto it = gHandlers.find({theAEEventClass, theAEEventID});
  if (it == gHandlers.end() || it->second.handler != handler) return errAEHandlerNotFound;
  gHandlers.erase(it);
  return noErr;
}
