// The path a print job takes: a sync stores the external parameters in the
// print-settings ticket, the printing system turns the ticket into job
// options, and the filter embeds the document in the PostScript job.
#include <gtest/gtest.h>

#include <string>

#include "PDEDataFeature.h"
#include "PrintPath.h"
#include "support/Subprocess.h"
#include "testing/LiveObjects.h"

namespace {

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
  feature_test::StoredJob job = feature_test::StoreExternalParams(External(GetParam()));
  ASSERT_EQ(noErr, job.status) << job.why;
  const std::string &optionsText = job.options;
  const std::string &document = job.document;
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
