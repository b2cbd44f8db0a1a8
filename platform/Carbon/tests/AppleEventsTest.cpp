// Contract tests of descriptors, Apple events, their parameters and the
// application handler table.
#include <Carbon/AppleEvents.h>

#include "LaunchTestSupport.h"
#include "testing/AppleEventsTesting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Installing a handler opens this process's socket: keep it out of the
// user's own launch folder.
launch_test::PrivateRuntime gRuntime;

// The live descriptor count is taken first and compared again at the end, so a descriptor that
// creation allocates and disposal does not free shows up as a difference of one.
TEST(AEDesc, CreateSizeDataDispose) {
  const long before = AETestingLiveDescriptorCount();
  // The last letter takes two bytes in UTF-8, so the text is 9 characters but 10 bytes. The sizes
  // below therefore count bytes, without a terminating zero.
  const char text[] = "Drucker \xc3\xbc";
  AEDesc desc;
  ASSERT_EQ(AECreateDesc(typeUTF8Text, text, static_cast<Size>(std::strlen(text)), &desc), noErr);
  EXPECT_EQ(desc.descriptorType, static_cast<DescType>(typeUTF8Text));
  EXPECT_EQ(AETestingLiveDescriptorCount(), before + 1);
  ASSERT_EQ(AEGetDescDataSize(&desc), static_cast<Size>(std::strlen(text)));
  // The '#' filler makes an overrun visible: only 2 bytes are requested into the 3-byte buffer, so
  // the third must still be '#'.
  std::vector<char> all(std::strlen(text)), part(3, '#');
  ASSERT_EQ(AEGetDescData(&desc, all.data(), static_cast<Size>(all.size())), noErr);
  EXPECT_EQ(std::string(all.begin(), all.end()), text);
  // A short buffer gets the first bytes only.
  ASSERT_EQ(AEGetDescData(&desc, part.data(), 2), noErr);
  EXPECT_EQ(std::string(part.begin(), part.end()), "Dr#");
  // Disposal also resets the caller's descriptor to typeNull with a null handle, which is what
  // makes the second disposal below harmless and keeps the count from dropping twice.
  EXPECT_EQ(AEDisposeDesc(&desc), noErr);
  EXPECT_EQ(desc.descriptorType, static_cast<DescType>(typeNull));
  EXPECT_EQ(desc.dataHandle, nullptr);
  EXPECT_EQ(AEDisposeDesc(&desc), noErr);  // a null descriptor again
  EXPECT_EQ(AETestingLiveDescriptorCount(), before);
}

TEST(AEDesc, EmptyAndBadArguments) {
  AEDesc desc;
  // A null pointer is accepted when the size is 0 and gives a real, typed, empty descriptor. The
  // same pointer with size 4 is refused below.
  ASSERT_EQ(AECreateDesc(typeUTF8Text, nullptr, 0, &desc), noErr);
  EXPECT_EQ(AEGetDescDataSize(&desc), 0);
  AEDisposeDesc(&desc);
  EXPECT_EQ(AECreateDesc(typeUTF8Text, nullptr, 4, &desc), paramErr);
  // A failed creation leaves a null descriptor behind, so the caller has nothing to dispose of.
  EXPECT_EQ(desc.descriptorType, static_cast<DescType>(typeNull));
  EXPECT_EQ(AECreateDesc(typeUTF8Text, "x", -1, &desc), paramErr);
  EXPECT_EQ(AECreateDesc(typeUTF8Text, "x", 1, nullptr), paramErr);
  EXPECT_EQ(AEGetDescDataSize(nullptr), 0);
}

TEST(AppleEvent, ParametersByKeywordAndType) {
  const long before = AETestingLiveDescriptorCount();
  AppleEvent event;
  ASSERT_EQ(AECreateAppleEvent(kCoreEventClass, kAEOpenApplication, nullptr, kAutoGenerateReturnID,
                               kAnyTransactionID, &event),
            noErr);
  AEEventClass cls = 0;
  AEEventID id = 0;
  ASSERT_EQ(AEGetEventClassAndID(&event, &cls, &id), noErr);
  // Spelling the codes out as literals pins the values behind the named constants, which the
  // handlers of other programs depend on.
  EXPECT_EQ(cls, static_cast<AEEventClass>('aevt'));
  EXPECT_EQ(id, static_cast<AEEventID>('oapp'));
  ASSERT_EQ(AEPutParamPtr(&event, keyAEPrinterName, typeUTF8Text, "first", 5), noErr);
  ASSERT_EQ(AEPutParamPtr(&event, keyAEPrinterName, typeUTF8Text, "Printer", 7), noErr);  // replaces
  ASSERT_EQ(AEPutParamPtr(&event, 'emty', typeChar, nullptr, 0), noErr);
  // The type and data columns describe the descriptor handed back, also for failing rows: there it
  // must be a null descriptor with no bytes, not leftover stack contents.
  struct Case {
    const char *name;
    AEKeyword keyword;
    DescType desired;
    OSErr status;
    DescType type;
    std::string data;
  } cases[] = {
      {"any type", 'prdt', typeWildCard, noErr, typeUTF8Text, "Printer"},
      {"its own type", 'prdt', typeUTF8Text, noErr, typeUTF8Text, "Printer"},
      {"another type", 'prdt', typeChar, errAECoercionFail, typeNull, ""},
      {"missing", 'nope', typeWildCard, errAEDescNotFound, typeNull, ""},
      {"empty data", 'emty', typeWildCard, noErr, typeChar, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    AEDesc param;
    ASSERT_EQ(AEGetParamDesc(&event, c.keyword, c.desired, &param), c.status);
    EXPECT_EQ(param.descriptorType, c.type);
    // In the failing and empty rows the size is 0, and reading 0 bytes must still succeed. That
    // lets one loop body serve all rows.
    std::string data(static_cast<size_t>(AEGetDescDataSize(&param)), '\0');
    EXPECT_EQ(AEGetDescData(&param, data.data(), static_cast<Size>(data.size())), noErr);
    EXPECT_EQ(data, c.data);
    // Each row got its own copy of the parameter and must dispose of it, or the final count would
    // be too high.
    AEDisposeDesc(&param);
  }
  // An Apple event has no flat data.
  char byte;
  EXPECT_EQ(AEGetDescData(&event, &byte, 1), errAENotAEDesc);
  AEDisposeDesc(&event);
  EXPECT_EQ(AETestingLiveDescriptorCount(), before);
}

TEST(AppleEvent, ParametersOnlyOnAppleEvents) {
  AEDesc plain;
  ASSERT_EQ(AECreateDesc(typeChar, "x", 1, &plain), noErr);
  AEDesc result;
  EXPECT_EQ(AEPutParamPtr(&plain, 'prdt', typeChar, "y", 1), errAEWrongDataType);
  EXPECT_EQ(AEGetParamDesc(&plain, 'prdt', typeWildCard, &result), errAEWrongDataType);
  // Both outputs are null here, yet the answer is the wrong data type: the kind of descriptor
  // decides the result.
  EXPECT_EQ(AEGetEventClassAndID(&plain, nullptr, nullptr), errAEWrongDataType);
  AEDisposeDesc(&plain);
}

// Two functions with the same signature, so that a removal can name a handler that is valid but
// not the installed one.
OSErr Handler(const AppleEvent *, AppleEvent *, SRefCon) { return noErr; }
OSErr OtherHandler(const AppleEvent *, AppleEvent *, SRefCon) { return noErr; }

TEST(AEInstallEventHandler, InstallAndRemove) {
  const AEEventClass cls = 'tEst';
  EXPECT_EQ(AEInstallEventHandler(cls, 'one ', nullptr, nullptr, false), paramErr);
  // Differs from the successful call below only in the last argument: a handler for the system
  // table is refused.
  EXPECT_EQ(AEInstallEventHandler(cls, 'one ', NewAEEventHandlerUPP(Handler), nullptr, true), paramErr);
  ASSERT_EQ(AEInstallEventHandler(cls, 'one ', NewAEEventHandlerUPP(Handler), nullptr, false), noErr);
  // Each of the next three removals gets one thing wrong: another function, no function, another
  // event ID. None of them may take the entry out, which the successful removal after them proves.
  EXPECT_EQ(AERemoveEventHandler(cls, 'one ', OtherHandler, false), errAEHandlerNotFound);
  EXPECT_EQ(AERemoveEventHandler(cls, 'one ', nullptr, false), errAEHandlerNotFound);
  EXPECT_EQ(AERemoveEventHandler(cls, 'two ', Handler, false), errAEHandlerNotFound);
  EXPECT_EQ(AERemoveEventHandler(cls, 'one ', Handler, false), noErr);
  EXPECT_EQ(AERemoveEventHandler(cls, 'one ', Handler, false), errAEHandlerNotFound);
}

}  // namespace
