// Apple-event messages as the transport receives them: the input is a
// message body (what follows the length field). A body that decodes holds
// the class, the id and every parameter it carries; encoding the event gives
// back the length field and exactly these bytes; every descriptor made is
// disposed of again.
#include "FuzzCheck.h"

#include <Carbon/Carbon.h>

#include <algorithm>
#include <vector>

#include "Carbon/AppleEventsInternal.h"
#include "testing/AppleEventsTesting.h"

namespace {

UInt32 U32(const uint8_t *p) {
  return static_cast<UInt32>(p[0]) | static_cast<UInt32>(p[1]) << 8 | static_cast<UInt32>(p[2]) << 16 |
         static_cast<UInt32>(p[3]) << 24;
}

struct Param {
  UInt32 keyword, type;
  std::vector<uint8_t> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  LiveObjectsBalance balance;
  long descriptors = AETestingLiveDescriptorCount();
  AppleEvent event;
  const char *problem = carbon::DecodeAppleEvent(data, size, &event);
  if (problem) {
    FUZZ_CHECK(*problem != '\0');
    FUZZ_CHECK(event.descriptorType == typeNull);
    FUZZ_CHECK(AETestingLiveDescriptorCount() == descriptors);
    return 0;
  }
  FUZZ_CHECK(event.descriptorType == typeAppleEvent);
  FUZZ_CHECK(size >= 20 && U32(data) == carbon::kMessageMagic);

  AEEventClass eventClass = 0;
  AEEventID eventID = 0;
  FUZZ_CHECK(AEGetEventClassAndID(&event, &eventClass, &eventID) == noErr);
  FUZZ_CHECK(eventClass == U32(data + 8) && eventID == U32(data + 12));

  // The parameters as the body lays them out.
  std::vector<Param> params;
  size_t at = 20;
  for (UInt32 i = 0, n = U32(data + 16); i < n; ++i) {
    Param p{U32(data + at), U32(data + at + 4), {}};
    size_t length = U32(data + at + 8);
    p.bytes.assign(data + at + 12, data + at + 12 + length);
    at += 12 + length;
    params.push_back(std::move(p));
  }
  FUZZ_CHECK(at == size);

  // Each keyword gives the bytes of its first occurrence, and only as its type.
  for (const Param &p : params) {
    const Param *first = &p;
    for (const Param &q : params)
      if (q.keyword == p.keyword) {
        first = &q;
        break;
      }
    AEDesc desc;
    FUZZ_CHECK(AEGetParamDesc(&event, p.keyword, typeWildCard, &desc) == noErr);
    FUZZ_CHECK(desc.descriptorType == first->type);
    // A parameter typed as an Apple event comes out as a descriptor of that
    // type, which has no flat data to give (its bytes stay in the message).
    Size length = AEGetDescDataSize(&desc);
    FUZZ_CHECK(length == (first->type == typeAppleEvent ? 0 : static_cast<Size>(first->bytes.size())));
    std::vector<uint8_t> bytes(first->bytes.size() + 1);
    if (first->type != typeAppleEvent) {
      FUZZ_CHECK(AEGetDescData(&desc, bytes.data(), static_cast<Size>(bytes.size())) == noErr);
      FUZZ_CHECK(std::equal(first->bytes.begin(), first->bytes.end(), bytes.begin()));
    }
    AEDisposeDesc(&desc);
    UInt32 other = first->type ^ 1;
    if (other != typeWildCard) {
      FUZZ_CHECK(AEGetParamDesc(&event, p.keyword, other, &desc) == errAECoercionFail);
      FUZZ_CHECK(desc.descriptorType == typeNull);
    }
  }

  // Encoding gives the message back: the length field and the same body.
  std::vector<UInt8> message;
  FUZZ_CHECK(carbon::EncodeAppleEvent(&event, &message));
  FUZZ_CHECK(message.size() == size + 4 && U32(message.data()) == size);
  FUZZ_CHECK(std::equal(message.begin() + 4, message.end(), data));
  AEDisposeDesc(&event);
  FUZZ_CHECK(event.descriptorType == typeNull);
  FUZZ_CHECK(AETestingLiveDescriptorCount() == descriptors);
  return 0;
}
