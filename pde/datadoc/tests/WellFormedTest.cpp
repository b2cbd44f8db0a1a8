// An independent reader, libxml2's xmllint, checks that the documents the
// writer makes are well-formed in the UTF-16LE form in which they travel.
#include <gtest/gtest.h>

#include <string>

#include "DataDoc.h"
#include "Xmllint.h"

namespace {

// Fills documents through the DataDoc calls, turns each into text with CreateStringFromDoc and
// lets xmllint judge the UTF-16LE bytes. A table pairs each builder with the label shown on
// failure, and one loop takes them all through the same steps. A second test feeds in hand-written
// malformed text. The fixture base counts live CF objects, so each test must release its documents
// and strings before it ends.
class WellFormedTest : public XmllintTest {};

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

// These names are chosen to break out of their markup: pasted in as they are, the first parameter
// name would close its own NAME attribute and start a second PARAM, and the next would close two
// groups.
void BuildHostileNames(DataDoc *doc) {
  DataGroup *group = AddGroup(doc->body, "Sales & \"Marketing\" <East>");
  AddParam(group, "A\" IT=\"BLN\"><PARAM NAME=\"ExitStatus", 1, "TRUE");
  AddParam(group, "</GROUP></GROUP><GROUP NAME=\"x", 7, "]]> & <![CDATA[");
  AddParam(doc->headers, "Quote\"", -1, "\"\"&&<<>>");
  AddParam(doc->headers, "Tab\tLine\nReturn\r", 1, "\r\n\t\r");
}

// The value is markup already, with its own escapes. Its inner "]]>" would end an enclosing CDATA
// section early.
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
    // Each new group becomes the parent of the next, so the last one lies 30 levels below the
    // attachments.
    group = AddGroup(group, "Level" + std::to_string(depth));
    // The index doubles as the type code. Code 0 gets a complete element; codes 1 to 4 get text
    // whose last character needs a surrogate pair in UTF-16.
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
    // The text outlives the document it was made from, so only the text has to be kept for the
    // check.
    ReleaseDataDoc(doc);
    EXPECT_EQ(XmllintUTF16LE(text), 0) << c.name;
    CFRelease(text);
  }
}

// The same hostile names pasted in unescaped are rejected, so the check
// above would catch a writer that forgot to escape.
TEST_F(WellFormedTest, UnescapedNamesWouldBeRejected) {
  // XML allows an ampersand in an attribute value only as the start of a reference, so the bare
  // one in NAME makes this text malformed.
  CFStringRef naive = NewString(
      "<?xml version=\"1.0\" encoding=\"UTF-16LE\" ?>\n<DATADOC>\n\t<GROUP NAME=\"Sales & Marketing\">\n"
      "\t</GROUP>\n</DATADOC>\n");
  EXPECT_NE(XmllintUTF16LE(naive), 0);
  CFRelease(naive);
}

}  // namespace
