// Contract tests of Print Core printers and their host-side creation.
#include <ApplicationServices/ApplicationServices.h>
#include <PrintCoreHost/PMHostPrinter.h>

#include <gtest/gtest.h>

#include <string>

#include "testing/LiveObjects.h"
#include "support/CFText.h"

namespace {

using chroma_test::Text;

// Exercises the life of a printer object: creation by the host from name, identifier, device URI
// and PPD path, reading these back, and reference counting. Most tests build a printer through the
// fixture's Make, which converts C texts with Str, and end with PMRelease. Objects returned by
// Copy calls belong to the test and are released, while those from Get calls are not. The fixture
// compares live object counts around each test, so a missing release on either side makes the test
// fail.
CFStringRef Str(const char *text) { return CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8); }

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override { baseline_ = CFTestingLiveObjectCount(); }
  void TearDown() override { EXPECT_EQ(CFTestingLiveObjectCount(), baseline_) << "CF objects leaked"; }

  // A printer from C texts; null texts stay null.
  PMPrinter Make(const char *name, const char *id, const char *uri, const char *ppd) {
    CFStringRef n = name ? Str(name) : nullptr, i = id ? Str(id) : nullptr, u = uri ? Str(uri) : nullptr,
                p = ppd ? Str(ppd) : nullptr;
    PMPrinter printer = nullptr;
    EXPECT_EQ(PMHostPrinterCreate(n, i, u, p, &printer), kPMNoError);
    for (CFStringRef s : {n, i, u, p})
      if (s) CFRelease(s);
    return printer;
  }

  CFIndex baseline_ = 0;
};

TEST_F(PrinterTest, NameAndIdentifierAreTheHostsCopies) {
  // A mutable string is needed here: if the printer merely retained it, the text appended later
  // would show up in the printer's name.
  CFMutableStringRef name = CFStringCreateMutable(kCFAllocatorDefault, 0);
  CFStringAppendCString(name, "Office Colour", kCFStringEncodingUTF8);
  CFStringRef id = Str("Office_Colour");
  PMPrinter printer = nullptr;
  ASSERT_EQ(PMHostPrinterCreate(name, id, nullptr, nullptr, &printer), kPMNoError);
  ASSERT_NE(printer, nullptr);
  // Later changes to the caller's string do not reach the printer.
  CFStringAppendCString(name, " (changed)", kCFStringEncodingUTF8);
  EXPECT_EQ(Text(PMPrinterGetName(printer)), "Office Colour");
  EXPECT_EQ(Text(PMPrinterGetID(printer)), "Office_Colour");
  EXPECT_EQ(CFGetTypeID(printer), PMPrinterGetTypeID());
  CFRelease(name);
  CFRelease(id);
  EXPECT_EQ(PMRelease(printer), kPMNoError);
}

TEST_F(PrinterTest, CreationNeedsNameIdentifierAndOutSlot) {
  CFStringRef name = Str("P");
  // A non-null marker that is never dereferenced; only with it does the null check below prove
  // that a failed creation clears the out slot.
  PMPrinter printer = reinterpret_cast<PMPrinter>(1);
  EXPECT_EQ(PMHostPrinterCreate(nullptr, name, nullptr, nullptr, &printer), kPMGeneralError);
  EXPECT_EQ(printer, nullptr);
  EXPECT_EQ(PMHostPrinterCreate(name, nullptr, nullptr, nullptr, &printer), kPMGeneralError);
  EXPECT_EQ(PMHostPrinterCreate(name, name, nullptr, nullptr, nullptr), kPMGeneralError);
  CFRelease(name);
}

TEST_F(PrinterTest, DeviceURIIsANewURLOnEveryCopy) {
  PMPrinter printer = Make("P", "P", "mdns://My%20Printer._pdl-datastream._tcp.local./?bidi", nullptr);
  CFURLRef first = nullptr, second = nullptr;
  ASSERT_EQ(PMPrinterCopyDeviceURI(printer, &first), kPMNoError);
  ASSERT_EQ(PMPrinterCopyDeviceURI(printer, &second), kPMNoError);
  ASSERT_NE(first, nullptr);
  // A count of one means that neither the printer nor the second copy shares this URL, so
  // releasing both copies leaves the printer unaffected.
  EXPECT_EQ(CFGetRetainCount(first), 1);  // the caller's own reference
  EXPECT_TRUE(CFEqual(first, second));
  // The escape %20 and the empty path with its query come back exactly as they were given, neither
  // decoded nor normalised.
  EXPECT_EQ(Text(CFURLGetString(first)), "mdns://My%20Printer._pdl-datastream._tcp.local./?bidi");
  CFStringRef scheme = CFURLCopyScheme(first);
  EXPECT_EQ(Text(scheme), "mdns");
  CFRelease(scheme);
  CFRelease(first);
  CFRelease(second);
  PMRelease(printer);
}

TEST_F(PrinterTest, DeviceURIMissing) {
  PMPrinter printer = Make("P", "P", nullptr, nullptr);
  // Starts as a non-null marker so that the check for null shows the failed call writing to it.
  // The two calls after that check the status only.
  CFURLRef uri = reinterpret_cast<CFURLRef>(1);
  EXPECT_EQ(PMPrinterCopyDeviceURI(printer, &uri), kPMGeneralError);
  EXPECT_EQ(uri, nullptr);
  EXPECT_EQ(PMPrinterCopyDeviceURI(printer, nullptr), kPMGeneralError);
  EXPECT_EQ(PMPrinterCopyDeviceURI(nullptr, &uri), kPMGeneralError);
  PMRelease(printer);
}

TEST_F(PrinterTest, PPDDescriptionIsAFileURLOfThePath) {
  // The blank in the file name matters: a URL has to carry it escaped, and converting back to a
  // POSIX path must restore it.
  PMPrinter printer = Make("P", "P", nullptr, "/etc/cups/ppd/Office Colour.ppd");
  CFURLRef url = nullptr;
  ASSERT_EQ(PMPrinterCopyDescriptionURL(printer, kPMPPDDescriptionType, &url), kPMNoError);
  ASSERT_NE(url, nullptr);
  CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
  EXPECT_EQ(Text(path), "/etc/cups/ppd/Office Colour.ppd");
  CFRelease(path);
  CFRelease(url);
  PMRelease(printer);
}

TEST_F(PrinterTest, DescriptionOfOtherTypeOrWithoutPPD) {
  // This printer has a PPD, so when the other type or a null type is refused, a missing
  // description cannot be the cause.
  PMPrinter withPPD = Make("P", "P", nullptr, "/tmp/x.ppd");
  PMPrinter without = Make("Q", "Q", nullptr, nullptr);
  CFStringRef other = Str("PMOtherDescriptionType");
  CFURLRef url = reinterpret_cast<CFURLRef>(1);
  EXPECT_EQ(PMPrinterCopyDescriptionURL(withPPD, other, &url), kPMGeneralError);
  EXPECT_EQ(url, nullptr);
  EXPECT_EQ(PMPrinterCopyDescriptionURL(without, kPMPPDDescriptionType, &url), kPMGeneralError);
  EXPECT_EQ(url, nullptr);
  EXPECT_EQ(PMPrinterCopyDescriptionURL(withPPD, nullptr, &url), kPMGeneralError);
  CFRelease(other);
  PMRelease(withPPD);
  PMRelease(without);
}

TEST_F(PrinterTest, RetainKeepsThePrinterUntilTheLastRelease) {
  PMPrinter printer = Make("Kept", "Kept", nullptr, nullptr);
  // Counted while the printer is alive. Retain and release take its references from one to two and
  // back, so the count must not move; the last release below destroys it, which TearDown confirms.
  CFIndex withPrinter = CFTestingLiveObjectCount();
  EXPECT_EQ(PMRetain(printer), kPMNoError);
  EXPECT_EQ(PMRelease(printer), kPMNoError);
  EXPECT_EQ(CFTestingLiveObjectCount(), withPrinter);
  EXPECT_EQ(Text(PMPrinterGetName(printer)), "Kept");
  EXPECT_EQ(PMRelease(printer), kPMNoError);
  EXPECT_EQ(PMRetain(nullptr), kPMGeneralError);
  EXPECT_EQ(PMRelease(nullptr), kPMGeneralError);
}

// Get calls return no status, so a null result is the only sign of a null printer.
TEST_F(PrinterTest, AccessorsOfANullPrinter) {
  EXPECT_EQ(PMPrinterGetName(nullptr), nullptr);
  EXPECT_EQ(PMPrinterGetID(nullptr), nullptr);
}

}  // namespace
