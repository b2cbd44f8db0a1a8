// The path a print job takes: a sync stores the external parameters in the
// print-settings ticket, the printing system turns the ticket into job
// options, and the filter embeds the document in the PostScript job.
#include <PrintCoreHost/PMHostSession.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FeatureTable.h"
#include "PDEDataFeature.h"
#include "PDEFeatureNames.h"
#include "TicketSync.h"
#include "support/Subprocess.h"
#include "testing/LiveObjects.h"

namespace {

const CFStringRef kClient = CFSTR("com.quon.print.pde.QV850_V1");

std::string Utf8(CFStringRef s) {
  CFIndex length = CFStringGetLength(s), used = 0;
  CFStringGetBytes(s, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false, nullptr, 0, &used);
  std::string out(static_cast<size_t>(used), '\0');
  CFStringGetBytes(s, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false,
                   reinterpret_cast<UInt8 *>(&out[0]), used, &used);
  return out;
}

// External parameters of about the given size in characters.
std::string External(size_t characters) {
  std::string text = "<GROUP NAME=\"Configuration\" >\n";
  int i = 0;
  while (text.size() < characters)
    text += "\t<PARAM NAME=\"P" + std::to_string(i++) + "\" IT=\"STR\" >value &amp; more</PARAM>\n";
  return text + "</GROUP>\n";
}

const char kJob[] =
    "%!PS-Adobe-3.0\n"
    "%%Pages: 1\n"
    "%%EndComments\n"
    "%%BeginSetup\n"
    "<< /PageSize [595 842] >> setpagedevice\n"
    "%%EndSetup\n"
    "showpage\n"
    "%%EOF\n";

class FilterRoundTripTest : public ::testing::TestWithParam<size_t> {};

TEST_P(FilterRoundTripTest, FilterEmbedsExactlyTheStoredDocument) {
  CFIndex live = CFTestingLiveObjectCount();
  std::string optionsText;
  std::string document;
  {
    // The pane's features, renamed for the printer, synced toward a session.
    CFMutableDictionaryRef ticketFeatures = CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFMutableDictionaryRef xmlFeatures = CFDictionaryCreateMutable(kCFAllocatorDefault, 0,
                                                                   &kCFTypeDictionaryKeyCallBacks,
                                                                   &kCFTypeDictionaryValueCallBacks);
    FillFeaturesDictionary(ticketFeatures, xmlFeatures);
    PDEDataFeature *external = static_cast<PDEDataFeature *>(const_cast<void *>(CFArrayGetValueAtIndex(
        static_cast<CFArrayRef>(CFDictionaryGetValue(xmlFeatures, kKIV_GROUP_EXTERNAL_PARAMS)), 0)));
    external->setFeatureName(CFSTR("com.quon.print.PrintSettingsTicket.JTExtParamsOffice"));
    CFStringRef xml = CFStringCreateWithCString(kCFAllocatorDefault, External(GetParam()).c_str(),
                                                kCFStringEncodingUTF8);
    external->setXMLValue(xml);
    CFRelease(xml);

    PMPrintSession session = nullptr;
    PMTicketRef settings = nullptr;
    PMCreateSession(&session);
    PMTicketCreate(kCFAllocatorDefault, kPMPrintSettingsTicketType, &settings);
    PMHostSessionSetTicket(session, kPDE_PMPrintSettingsRef, settings);
    testing::internal::CaptureStdout();
    SyncFeaturesAndTicket(ticketFeatures, session, kClient, kPDESyncToTicket);
    testing::internal::GetCapturedStdout();
    document.assign(reinterpret_cast<const char *>(CFDataGetBytePtr(external->dataValue)),
                    static_cast<size_t>(CFDataGetLength(external->dataValue)));

    // The printing system's side: the ticket becomes job options.
    CFStringRef options = nullptr;
    CFStringRef why = nullptr;
    ASSERT_EQ(noErr, PMHostCreateJobOptions(settings, &options, nullptr, &why)) << (why ? Utf8(why) : "");
    optionsText = Utf8(options);
    CFRelease(options);
    PMTicketRelease(settings);
    PMSessionRelease(session);
    CFRelease(xmlFeatures);
    CFRelease(ticketFeatures);
  }
  EXPECT_EQ(live, CFTestingLiveObjectCount());
  size_t blocks = (document.size() + kPDEDataBlockSize - 1) / kPDEDataBlockSize;
  EXPECT_NE(std::string::npos, optionsText.find("JTExtParamsOfficeBlockCount..n.=" + std::to_string(blocks)));

  chroma_test::RunOptions run;
  run.input = kJob;
  chroma_test::ProcessResult result;
  ASSERT_EQ(0, chroma_test::RunProcess({PARAMSPLICE_PATH, "1", "user", "title", "1", optionsText}, run, &result));
  ASSERT_EQ(0, result.exitStatus) << chroma_test::Describe(result);

  std::string section = "%%BeginSetup\n%ContainKivJTData\r\n\n<< /PageSize [595 842] >> setpagedevice\n"
                        "currentfile 0 (%EndKivJTData) /SubFileDecode filter flushfile\r\n\n"
                        "%BeginKivJTData: " + std::to_string(document.size()) + " \r\n" +
                        std::string("\xFF\xFE", 2) + document + "\r\n%EndKivJTData\r\n%%EndSetup\n";
  std::string expected = std::string(kJob).replace(std::string(kJob).find("%%BeginSetup"),
                                                   std::string("%%BeginSetup\n<< /PageSize [595 842] >> "
                                                               "setpagedevice\n%%EndSetup\n").size(),
                                                   section);
  EXPECT_EQ(expected.size(), result.out.size());
  EXPECT_TRUE(expected == result.out) << "embedded section differs";
}

// One block, and documents of several blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, FilterRoundTripTest, ::testing::Values(100, 7990, 20000, 25000));

}  // namespace
