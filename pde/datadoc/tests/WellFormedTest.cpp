// An independent reader, libxml2's xmllint, checks that the documents the
// writer makes are well-formed in the UTF-16LE form in which they travel.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CaptureOutput.h"
#include "DataDoc.h"
#include "DataDocReader.h"
#include "DocText.h"

extern char **environ;

namespace {

class WellFormedTest : public LiveObjectsTest {
 protected:
  void SetUp() override {
    LiveObjectsTest::SetUp();
    const char *tmp = std::getenv("TMPDIR");
    dir_ = std::string(tmp ? tmp : "/tmp") + "/datadoc-xmllint-XXXXXX";
    ASSERT_NE(mkdtemp(dir_.data()), nullptr);
  }
  void TearDown() override {
    for (const std::string &file : files_) unlink(file.c_str());
    rmdir(dir_.c_str());
    LiveObjectsTest::TearDown();
  }

  // Writes bytes to a new file of the test's directory and runs
  // "xmllint --noout" on it; returns its exit status (0: well-formed).
  int Xmllint(const std::vector<UInt8> &bytes) {
    std::string path = dir_ + "/doc" + std::to_string(files_.size()) + ".xml";
    files_.push_back(path);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == NULL) return -1;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const char *argv[] = {"xmllint", "--noout", path.c_str(), NULL};
    pid_t pid;
    if (posix_spawnp(&pid, "xmllint", NULL, NULL, const_cast<char **>(argv), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int XmllintUTF16LE(CFStringRef text) {
    CFDataRef data = NewUTF16LEData(text);
    std::vector<UInt8> bytes(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data));
    CFRelease(data);
    // The bytes carry no byte-order mark; the first two are "<" in UTF-16LE.
    EXPECT_GE(bytes.size(), 2u);
    if (bytes.size() >= 2) {
      EXPECT_TRUE(bytes[0] == 0x3C && bytes[1] == 0x00);
    }
    return Xmllint(bytes);
  }

  std::string dir_;
  std::vector<std::string> files_;
};

// Adds a parameter whose name and value are given as UTF-8.
void AddParam(DataGroup *group, const std::string &name, SInt16 type, const std::string &value) {
  CFStringRef n = NewString(name), v = NewString(value);
  AddParamFromData(group, n, type, v);
  CFRelease(n);
  CFRelease(v);
}

DataGroup *AddGroup(DataGroup *parent, const std::string &name) {
  CFStringRef n = NewString(name);
  DataGroup *group = CreateDataGroup(n);
  CFRelease(n);
  AddGroupFromGroup(parent, group);
  ReleaseDataGroup(group);
  return group;  // still held by the parent
}

// Builds one kind of document the system writes.
using Builder = void (*)(DataDoc *doc);

void BuildEmpty(DataDoc *) {}

void BuildRequest(DataDoc *doc) {
  AddParam(doc->body, "FUNCTION", 1, "START_KIV");
  DataGroup *common = AddGroup(doc->body, "KivCommonParams");
  AddParam(common, "dmCopies", 2, "2");
  AddParam(common, "dmPaperWidth", 4, "2100");
  AddParam(common, "MacPaperSize", 1, "iso-a4");
  AddGroup(doc->body, "KivExternalParams");
  DataGroup *config = AddGroup(doc->body, "Configuration");
  AddParam(config, "VirtualPrinterName", 1, "Sales & Marketing");
  AddParam(config, "Server", 1, "A<B");
  AddParam(config, "FirstTimeCall", 3, "TRUE");
  AddParam(config, "Root", 1, "/Library/Printers/JA/Chromapane.app/Contents/Resources/");
  AddParam(config, "UnitsIsMM", 3, "FALSE");
}

void BuildHostileNames(DataDoc *doc) {
  DataGroup *group = AddGroup(doc->body, "Sales & \"Marketing\" <East>");
  AddParam(group, "A\" IT=\"BLN\"><PARAM NAME=\"ExitStatus", 1, "TRUE");
  AddParam(group, "</GROUP></GROUP><GROUP NAME=\"x", 7, "]]> & <![CDATA[");
  AddParam(doc->headers, "Quote\"", -1, "\"\"&&<<>>");
}

void BuildExternalParams(DataDoc *doc) {
  DataGroup *group = AddGroup(doc->body, "KivExternalParams");
  AddParam(group, "KivExternalParams", 0,
           "<GROUP NAME=\"Sales &amp; Marketing\" >\n"
           "\t<PARAM NAME=\"Note\" IT=\"STR\" >x &amp; y &lt; z</PARAM>\n"
           "\t<PARAM NAME=\"Raw\" ><![CDATA[<a>&</a>]]></PARAM>\n"
           "</GROUP>\n");
}

void BuildDeepAndWide(DataDoc *doc) {
  DataGroup *group = doc->attachments;
  for (int depth = 0; depth < 30; ++depth) {
    group = AddGroup(group, "Level" + std::to_string(depth));
    for (int i = 0; i < 5; ++i)
      AddParam(group, "P" + std::to_string(i), static_cast<SInt16>(i), i == 0 ? "<E/>" : "v\xC3\xA9\xF0\x9F\x96\xA8");
  }
}

TEST_F(WellFormedTest, WriterDocumentsAreWellFormedUTF16LE) {
  struct Case {
    const char *name;
    Builder build;
  };
  const Case cases[] = {
      {"new document", BuildEmpty},
      {"request with markup characters in values", BuildRequest},
      {"hostile group and parameter names", BuildHostileNames},
      {"external parameters wrapped as raw XML", BuildExternalParams},
      {"deep nesting, every type code, non-ASCII", BuildDeepAndWide},
  };
  for (const Case &c : cases) {
    DataDoc *doc = CreateDataDoc();
    c.build(doc);
    CFMutableStringRef text = CreateStringFromDoc(doc);
    ReleaseDataDoc(doc);
    EXPECT_EQ(XmllintUTF16LE(text), 0) << c.name;
    CFRelease(text);
  }
}

// The same hostile names pasted in unescaped are rejected, so the check
// above would catch a writer that forgot to escape.
TEST_F(WellFormedTest, UnescapedNamesWouldBeRejected) {
  CFStringRef naive = NewString(
      "<?xml version=\"1.0\" encoding=\"UTF-16LE\" ?>\n<DATADOC>\n\t<GROUP NAME=\"Sales & Marketing\">\n"
      "\t</GROUP>\n</DATADOC>\n");
  EXPECT_NE(XmllintUTF16LE(naive), 0);
  CFRelease(naive);
}

// A crafted name stays one parameter's name: reading the document back gives
// exactly the parameters that were written, and no injected ExitStatus.
TEST_F(WellFormedTest, CraftedNamesCannotInjectParameters) {
  DataDoc *doc = CreateDataDoc();
  AddParam(doc->body, "A\" IT=\"BLN\">x</PARAM><PARAM NAME=\"ExitStatus", 1, "TRUE");
  AddParam(doc->body, "Server", 1, "</PARAM><PARAM NAME=\"PaperSizeID\" IT=\"STR\">PB_X");
  CFMutableStringRef text = CreateStringFromDoc(doc);
  ReleaseDataDoc(doc);
  EXPECT_EQ(XmllintUTF16LE(text), 0);
  CFDataRef data = NewUTF16LEData(text);
  CFRelease(text);
  int status = -1;
  CFMutableDictionaryRef features = NULL;
  CaptureStreams([&] { features = CreateFeaturesDictionaryFromXMLData(data, &status); });
  CFRelease(data);
  ASSERT_NE(features, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(CFDictionaryGetCount(features), 2);
  EXPECT_FALSE(CFDictionaryContainsKey(features, CFSTR("ExitStatus")));
  EXPECT_FALSE(CFDictionaryContainsKey(features, CFSTR("PaperSizeID")));
  const DataParam *server = static_cast<const DataParam *>(CFDictionaryGetValue(features, CFSTR("Server")));
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(ToStd(server->value), "</PARAM><PARAM NAME=\"PaperSizeID\" IT=\"STR\">PB_X");
  CFRelease(features);
}

// What the external-parameters reader re-makes is well-formed too, once
// wrapped back into a document.
TEST_F(WellFormedTest, ReMadeExternalParametersAreWellFormed) {
  CFStringRef source = NewString(
      "<DATADOC><GROUP NAME=\"BODY\"><GROUP NAME=\"KivExternalParams\"><GROUP NAME=\"A &amp; B\">"
      "<PARAM NAME='q\"' IT=\"STR\">x &lt; y &amp; z</PARAM><PARAM NAME=\"c\"><![CDATA[<a>&</a>]]></PARAM>"
      "<E/></GROUP></GROUP></GROUP></DATADOC>");
  CFDataRef data = NewData(source, kCFStringEncodingUTF8);
  CFRelease(source);
  CFStringRef external = NULL;
  CaptureStreams([&] { external = CreateExternalParamsFromData(data); });
  CFRelease(data);
  ASSERT_NE(external, nullptr);
  EXPECT_GT(CFStringGetLength(external), 0);
  DataDoc *doc = CreateDataDoc();
  DataGroup *group = AddGroup(doc->body, "KivExternalParams");
  AddParamFromData(group, CFSTR("KivExternalParams"), 0, external);
  CFRelease(external);
  CFMutableStringRef text = CreateStringFromDoc(doc);
  ReleaseDataDoc(doc);
  EXPECT_EQ(XmllintUTF16LE(text), 0);
  CFRelease(text);
}

}  // namespace
