// The job options of an external-parameters document, made as the pane makes
// them.
#include "JobParams.h"

#include <PrintCoreHost/PMHostSession.h>

#include <errno.h>
#include <expat.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "DataDocReader.h"
#include "FeatureTable.h"
#include "PDEDataFeature.h"
#include "PDEFeatureNames.h"
#include "PaneContext.h"
#include "TicketSync.h"
#include "UTF8.h"

namespace {

CFStringRef CreateWhy(const std::string &text) {
  return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

bool ReadWholeFile(const char *path, std::vector<UInt8> *bytes, int *error) {
  FILE *fp = fopen(path, "rb");
  if (!fp) {
    *error = errno;
    return false;
  }
  UInt8 buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), fp)) > 0)
    bytes->insert(bytes->end(), buffer, buffer + got);
  *error = ferror(fp) ? errno : 0;
  fclose(fp);
  return *error == 0;
}

// The file's text: UTF-16LE after a byte-order mark FF FE, else UTF-8 (a
// UTF-8 byte-order mark is dropped).
CFStringRef CreateFileText(const std::vector<UInt8> &bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
    return CFStringCreateWithBytes(kCFAllocatorDefault, bytes.data() + 2, static_cast<CFIndex>(bytes.size() - 2),
                                   kCFStringEncodingUTF16LE, false);
  size_t skip = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  return CFStringCreateWithBytes(kCFAllocatorDefault, bytes.data() + skip, static_cast<CFIndex>(bytes.size() - skip),
                                 kCFStringEncodingUTF8, false);
}

// The document's bytes in the encoding its XML declaration names (UTF-16LE
// when it names UTF-16, as the pane's documents do; UTF-8 otherwise).
CFDataRef CreateDocumentData(CFStringRef text) {
  CFRange head = CFStringFind(text, CFSTR("?>"), 0);
  CFRange declaration = CFRangeMake(0, head.location == kCFNotFound ? 0 : head.location);
  bool utf16 = CFStringFindWithOptions(text, CFSTR("UTF-16"), declaration, kCFCompareCaseInsensitive, nullptr);
  CFStringEncoding encoding = utf16 ? kCFStringEncodingUTF16LE : kCFStringEncodingUTF8;
  return CFStringCreateExternalRepresentation(kCFAllocatorDefault, text, encoding, 0);
}

// What the well-formedness check of a parameters text found.
struct XMLCheck {
  int depth = 0;
  long topElements = 0;     // elements at the top (inside the wrapper for contents)
  bool externalGroup = false;  // a GROUP NAME="KivExternalParams" anywhere
  bool wrapped = false;     // the text was put inside a wrapper element
};

void XMLCALL StartElement(void *data, const XML_Char *name, const XML_Char **attributes) {
  XMLCheck *check = static_cast<XMLCheck *>(data);
  if (check->depth == (check->wrapped ? 1 : 0))
    check->topElements++;
  check->depth++;
  if (strcmp(name, "GROUP") != 0)
    return;
  for (int i = 0; attributes[i]; i += 2)
    if (!strcmp(attributes[i], "NAME") && !strcmp(attributes[i + 1], "KivExternalParams"))
      check->externalGroup = true;
}

void XMLCALL EndElement(void *data, const XML_Char *) { static_cast<XMLCheck *>(data)->depth--; }

// The text in UTF-8, with its XML declaration (if any) blanked out so that a
// wrapper element may come before it and the lines keep their numbers.
std::string UTF8WithoutDeclaration(CFStringRef text, bool blankDeclaration) {
  std::string out = UTF8(text);
  size_t start = out.find_first_not_of(" \t\r\n");
  if (blankDeclaration && start != std::string::npos && out.compare(start, 5, "<?xml") == 0) {
    size_t end = out.find("?>", start);
    end = end == std::string::npos ? out.size() : end + 2;
    for (size_t i = start; i < end; i++)
      if (out[i] != '\n')
        out[i] = ' ';
  }
  return out;
}

// Whether the text is a job-parameters document (root DATADOC) or the
// external parameters themselves, as well-formed XML; null, or why not.
CFStringRef CreateWhyNotParameters(CFStringRef text, const char *path, bool *isDocument) {
  std::string utf8 = UTF8WithoutDeclaration(text, true);
  if (utf8.find_first_not_of(" \t\r\n") == std::string::npos)
    return CreateWhy(std::string(path) + " is empty: it must hold a job-parameters document or the external "
                     "parameters themselves");

  // A document is checked as it is; the contents of a group inside a
  // wrapper element, since they may be several elements side by side.
  *isDocument = utf8.find("<DATADOC") != std::string::npos;
  XMLCheck check;
  check.wrapped = !*isDocument;
  std::string input = check.wrapped ? "<KivExternalParams>" + utf8 + "</KivExternalParams>" : utf8;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &check);
  XML_SetElementHandler(parser, StartElement, EndElement);
  bool ok = XML_Parse(parser, input.data(), static_cast<int>(input.size()), 1) == XML_STATUS_OK;
  std::string error;
  if (!ok)
    error = std::string(path) + " is not well-formed XML: line " +
            std::to_string(XML_GetCurrentLineNumber(parser)) + ": " + XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  if (!ok)
    return CreateWhy(error);

  if (check.topElements == 0)
    return CreateWhy(std::string(path) + " holds no XML element: it must hold a job-parameters document or the "
                     "external parameters themselves");
  if (*isDocument && !check.externalGroup)
    return CreateWhy(std::string("the job-parameters document ") + path +
                     " has no \"KivExternalParams\" group, which holds the external parameters");
  return nullptr;
}

}  // namespace

CFStringRef CreateExternalParamsFromFile(const char *path, CFStringRef *why) {
  *why = nullptr;
  std::vector<UInt8> bytes;
  int error = 0;
  if (!ReadWholeFile(path, &bytes, &error)) {
    *why = CreateWhy(std::string("cannot read ") + path + ": " + strerror(error));
    return nullptr;
  }
  CFStringRef text = CreateFileText(bytes);
  if (!text) {
    *why = CreateWhy(std::string(path) + " is neither UTF-8 text nor UTF-16LE text with a byte-order mark");
    return nullptr;
  }
  bool isDocument = false;
  *why = CreateWhyNotParameters(text, path, &isDocument);
  if (*why) {
    CFRelease(text);
    return nullptr;
  }
  if (!isDocument)
    return text;

  // A whole document: its KivExternalParams group holds the external
  // parameters, read as the pane reads a stored document.
  CFDataRef data = CreateDocumentData(text);
  CFRelease(text);
  CFStringRef params = data ? CreateExternalParamsFromData(data) : nullptr;
  if (data)
    CFRelease(data);
  if (!params || CFStringGetLength(params) == 0) {
    if (params)
      CFRelease(params);
    *why = CreateWhy(std::string("the job-parameters document ") + path +
                     " holds no external parameters (no element in its \"KivExternalParams\" group)");
    return nullptr;
  }
  return params;
}

OSStatus CreateJobOptionsForExternalParams(CFStringRef externalParams, CFStringRef printer, CFStringRef *options,
                                           CFStringRef *why) {
  *options = nullptr;
  *why = nullptr;

  // The pane's feature table, with the external-parameters feature named for
  // the printer as the pane's initialisation names it.
  CFMutableDictionaryRef ticketFeatures = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFMutableDictionaryRef xmlFeatures = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  OSStatus status = FillFeaturesDictionary(ticketFeatures, xmlFeatures);
  CFArrayRef group = status == noErr
                         ? static_cast<CFArrayRef>(CFDictionaryGetValue(xmlFeatures, kKIV_GROUP_EXTERNAL_PARAMS))
                         : nullptr;
  if (!group || CFArrayGetCount(group) < 1) {
    CFRelease(xmlFeatures);
    CFRelease(ticketFeatures);
    *why = CreateWhy("the pane's feature table has no external-parameters feature");
    return status != noErr ? status : kPMInvalidParameter;
  }
  PDEDataFeature *feature = static_cast<PDEDataFeature *>(const_cast<void *>(CFArrayGetValueAtIndex(group, 0)));
  CFStringRef name = PDECreateExternalParamsName(printer);
  feature->setFeatureName(name);
  CFRelease(name);
  feature->setXMLValue(externalParams);

  // A sync toward a new session's print-settings ticket, as the print dialog
  // runs it, then the printing system's job options of that ticket.
  PMPrintSession session = nullptr;
  PMTicketRef settings = nullptr;
  status = PMCreateSession(&session);
  if (status == noErr)
    status = PMTicketCreate(kCFAllocatorDefault, kPMPrintSettingsTicketType, &settings);
  if (status == noErr)
    status = PMHostSessionSetTicket(session, kPDE_PMPrintSettingsRef, settings);
  // The sync's status is that of its last ticket lookup (this session has
  // no page-format ticket), not of the entries it writes; the conversion
  // below is what decides.
  if (status == noErr)
    SyncFeaturesAndTicket(ticketFeatures, session, kPDE_CLIENT_ID, kPDESyncToTicket);
  if (status == noErr) {
    CFIndex size = 0;
    status = PMHostCreateJobOptions(settings, options, &size, why);
  } else {
    *why = CreateWhy("the print settings could not be made (status " + std::to_string(status) + ")");
  }

  if (settings)
    PMTicketRelease(settings);
  if (session)
    PMSessionRelease(session);
  CFRelease(xmlFeatures);
  CFRelease(ticketFeatures);
  return status;
}
