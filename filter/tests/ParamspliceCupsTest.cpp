// paramsplice in a real, private cupsd: jobs submitted with the job options of
// an external-parameters document reach the queue's device with the document
// embedded byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/CupsServer.h"
#include "support/ScratchDir.h"

using namespace std::string_literals;
using chroma_test::CupsServer;
using chroma_test::JobOptions;

namespace {

const std::string kKey = "com.quon.print.PrintSettingsTicket.JTExtParams";
const size_t kBlockBytes = 16000;

const std::string kHead =
    "%!PS-Adobe-3.0\n"
    "%%Title: cupsd job\n"
    "%%Creator: chroma tests\n"
    "%%EndComments\n"
    "%%BeginProlog\n"
    "/mm {72 mul 25.4 div} def\n"
    "%%EndProlog\n"
    "%%BeginSetup\n";
const std::string kSetup = "<< /PageSize [595 842] >> setpagedevice\n";
const std::string kTail =
    "%%EndSetup\n"
    "%%Page: 1 1\n"
    "/Helvetica findfont 12 scalefont setfont\n"
    "20 mm 270 mm moveto (Job parameters) show\n"
    "showpage\n"
    "%%Trailer\n"
    "%%EOF\n";
const std::string kJob = kHead + kSetup + kTail;

// The document as the pane stores it: UTF-16LE without a byte-order mark.
std::string Utf16le(const std::u16string &text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

std::u16string Document(int params) {
  std::u16string text =
      u"<?xml version=\"1.0\" encoding=\"UTF-16LE\" ?>\n<DATADOC>\n\t<GROUP NAME=\"HEADERS\">\n\t</GROUP>\n"
      u"\t<GROUP NAME=\"BODY\">\n\t\t<GROUP NAME=\"KivExternalParams\">\n\t\t\t<GROUP NAME=\"Configuration\" >\n";
  for (int i = 0; i < params; i++)
    text += u"\t<PARAM NAME=\"Finishing" + std::u16string(1, u'A' + i % 26) +
            u"\" IT=\"STR\" >Agrafe \u00E9t\u00E9 \u20AC 1037</PARAM>\n";
  text += u"</GROUP>\n\t\t</GROUP>\n\t</GROUP>\n\t<GROUP NAME=\"ATTACHMENTS\">\n\t</GROUP>\n</DATADOC>\n";
  return text;
}

std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char b : bytes) {
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 15]);
  }
  return hex;
}

// The job options the printing system makes of the ticket entries: key name,
// block count and blocks of at most 16000 bytes (32000 digits) each.
JobOptions ExtParamsOptions(const std::string &queue, const std::string &document, size_t *blocks) {
  const std::string name = kKey + queue;
  *blocks = (document.size() + kBlockBytes - 1) / kBlockBytes;
  JobOptions options = {{kKey, name}, {name + "BlockCount..n.", std::to_string(*blocks)}};
  for (size_t i = 0; i < *blocks; i++)
    options.push_back({name + "_" + std::to_string(i) + "..D.", Hex(document.substr(i * kBlockBytes, kBlockBytes))});
  return options;
}

std::string Embedded(const std::string &document) {
  return kHead + "%ContainKivJTData\r\n\n" + kSetup +
         "currentfile 0 (%EndKivJTData) /SubFileDecode filter flushfile\r\n\n"
         "%BeginKivJTData: " + std::to_string(document.size()) + " \r\n"
         "\xFF\xFE"s + document + "\r\n%EndKivJTData\r\n" + kTail;
}

class ParamspliceCups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!CupsServer::Unavailable().empty())
      return;
    server_ = new CupsServer();
    jobs_ = new chroma_test::ScratchDir("paramsplice-jobs", 0755);
    if (server_->start(&setupError_) == 0)
      server_->installFilter(PARAMSPLICE_PATH, "paramsplice", &setupError_);
  }

  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete jobs_;
    jobs_ = nullptr;
  }

  void SetUp() override {
    std::string why = CupsServer::Unavailable();
    if (!why.empty())
      GTEST_SKIP() << why;
    ASSERT_TRUE(server_->running()) << setupError_;
    ASSERT_TRUE(setupError_.empty()) << setupError_;
    ASSERT_TRUE(jobs_->ok());
  }

  // Prints data on a fresh queue with the options; gives the job's final
  // state and what reached the device.
  void Print(const std::string &queue, const std::string &data, JobOptions options, int *state,
             std::string *output) {
    std::string error;
    ASSERT_EQ(0, server_->addQueue(queue, SAMPLE_PPD_PATH, &error)) << error;

    const std::string file = jobs_->file(queue + ".ps");
    ASSERT_EQ(0, chroma_test::WriteFile(file, data));
    options.insert(options.begin(), {"document-format", "application/postscript"});
    int jobId = 0;
    ASSERT_EQ(0, server_->submitJob(queue, file, options, &jobId, &error)) << error;
    ASSERT_EQ(0, server_->waitForJob(jobId, 60, state, &error)) << error;
    if (output) {
      ASSERT_EQ(0, chroma_test::ReadFile(server_->outputPath(queue), output)) << server_->errorLog();
    }
  }

  static CupsServer *server_;
  static chroma_test::ScratchDir *jobs_;
  static std::string setupError_;
};

CupsServer *ParamspliceCups::server_ = nullptr;
chroma_test::ScratchDir *ParamspliceCups::jobs_ = nullptr;
std::string ParamspliceCups::setupError_;

TEST_F(ParamspliceCups, OneBlockDocument) {
  const std::string document = Utf16le(Document(3));
  size_t blocks = 0;
  JobOptions options = ExtParamsOptions("Laser_One", document, &blocks);
  ASSERT_EQ(1u, blocks);
  std::string output;
  int state = 0;
  Print("Laser_One", kJob, options, &state, &output);
  ASSERT_EQ(chroma_test::kJobCompleted, state) << server_->errorLog();
  EXPECT_TRUE(output == Embedded(document)) << "device received:\n" << output;
}

TEST_F(ParamspliceCups, SeveralBlocksDocument) {
  const std::string document = Utf16le(Document(300));
  size_t blocks = 0;
  JobOptions options = ExtParamsOptions("Laser_Multi", document, &blocks);
  ASSERT_EQ(3u, blocks) << document.size() << " bytes";
  ASSERT_EQ(32000u, options[2].second.size());
  std::string output;
  int state = 0;
  Print("Laser_Multi", kJob, options, &state, &output);
  ASSERT_EQ(chroma_test::kJobCompleted, state) << server_->errorLog();
  EXPECT_TRUE(output == Embedded(document)) << "device received " << output.size() << " bytes, expected "
                                            << Embedded(document).size();
}

TEST_F(ParamspliceCups, JobWithoutOptionsUnchanged) {
  std::string output;
  int state = 0;
  Print("Laser_Plain", kJob, {}, &state, &output);
  ASSERT_EQ(chroma_test::kJobCompleted, state) << server_->errorLog();
  EXPECT_EQ(kJob, output);
}

TEST_F(ParamspliceCups, PjlHeaderRemoved) {
  const std::string pjl = "\x1B%-12345X@PJL JOB NAME=\"cupsd\"\r\n@PJL ENTER LANGUAGE = POSTSCRIPT\r\n";
  std::string output;
  int state = 0;
  Print("Laser_Pjl", pjl + kJob, {}, &state, &output);
  ASSERT_EQ(chroma_test::kJobCompleted, state) << server_->errorLog();
  EXPECT_EQ(kJob, output);
}

// A job the filter cannot copy whole fails instead of printing cut short.
TEST_F(ParamspliceCups, TruncatedJobAborted) {
  int state = 0;
  Print("Laser_Cut", kHead + "%%BeginBinary: 5000\nshort", {}, &state, nullptr);
  EXPECT_TRUE(state == chroma_test::kJobStopped || state == chroma_test::kJobAborted) << "job state " << state;
  EXPECT_NE(std::string::npos, server_->errorLog().find("Early end-of-file while reading binary data"));
}

}  // namespace
