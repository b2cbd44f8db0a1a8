// Both readers of job-parameter documents, on the input as UTF-8 (with and
// without a byte-order mark) and, when it is UTF-8 text, as UTF-16LE with
// and without one. The parameters read are written into a new document by
// the writer: that text must be well-formed XML (expat says so) and read
// back to the same parameters. The external parameters read are one
// well-formed element, and the document the writer makes around them gives
// them back.
#include "FuzzCheck.h"

#include <expat.h>

#include <map>
#include <tuple>
#include <vector>

#include "DataDoc.h"
#include "DataDocReader.h"

namespace {

using Params = std::map<std::string, std::pair<int, std::string>>;  // name -> type, value

Params Snapshot(CFDictionaryRef features) {
  Params out;
  CFIndex n = CFDictionaryGetCount(features);
  std::vector<const void *> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
  if (n > 0) CFDictionaryGetKeysAndValues(features, keys.data(), values.data());
  for (size_t i = 0; i < keys.size(); ++i) {
    const DataParam *param = static_cast<const DataParam *>(values[i]);
    FUZZ_CHECK(param != nullptr && param->name && param->value);
    FUZZ_CHECK(CFEqual(param->name, keys[i]));
    FUZZ_CHECK(param->type >= kDataParamTypeString && param->type <= kDataParamTypeFloat);
    out[FuzzUTF8(param->name)] = {param->type, FuzzUTF8(param->value)};
  }
  return out;
}

std::string UTF16LE(CFStringRef s, bool mark) {
  CFRange all = CFRangeMake(0, CFStringGetLength(s));
  CFIndex size = 0;
  CFStringGetBytes(s, all, kCFStringEncodingUTF16LE, 0, false, nullptr, 0, &size);
  std::string out(static_cast<size_t>(size), '\0');
  CFStringGetBytes(s, all, kCFStringEncodingUTF16LE, 0, false, reinterpret_cast<UInt8 *>(&out[0]), size, &size);
  return mark ? std::string("\xFF\xFE", 2) + out : out;
}

// Whether the bytes are one well-formed XML document, by expat.
bool WellFormed(const std::string &bytes, const char *encoding) {
  XML_Parser parser = XML_ParserCreate(encoding);
  FUZZ_CHECK(parser != nullptr);
  bool ok = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
  if (!ok)
    std::fprintf(stderr, "expat: %s at line %lu\n", XML_ErrorString(XML_GetErrorCode(parser)),
                 static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
  XML_ParserFree(parser);
  return ok;
}

// The parameters written into BODY of a new document, as the writer's text.
CFStringRef WriteParams(CFDictionaryRef features) {
  DataDoc *doc = CreateDataDoc();
  CFIndex n = CFDictionaryGetCount(features);
  std::vector<const void *> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
  if (n > 0) CFDictionaryGetKeysAndValues(features, keys.data(), values.data());
  for (const void *value : values) AddParamFromParam(doc->body, static_cast<DataParam *>(const_cast<void *>(value)));
  CFStringRef text = CreateStringFromDoc(doc);
  ReleaseDataDoc(doc);
  return text;
}

// The external-parameters document the writer makes around ext.
CFStringRef WriteExternal(CFStringRef ext) {
  DataDoc *doc = CreateDataDoc();
  DataGroup *group = CreateDataGroup(CFSTR("KivExternalParams"));
  AddParamFromData(group, CFSTR("KivExternalParams"), kDataParamTypeXML, ext);
  AddGroupFromGroup(doc->body, group);
  ReleaseDataGroup(group);
  CFStringRef text = CreateStringFromDoc(doc);
  ReleaseDataDoc(doc);
  return text;
}

std::string WithoutSpace(const std::string &s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
  return out;
}

struct Reading {
  int status = -1;
  Params params;
  std::string external;
};

Reading Read(const std::string &bytes) {
  Reading r;
  CFDataRef data = FuzzData(bytes);
  CFMutableDictionaryRef features = CreateFeaturesDictionaryFromXMLData(data, &r.status);
  FUZZ_CHECK(features != nullptr);
  FUZZ_CHECK(r.status >= 0);
  r.params = Snapshot(features);

  if (r.status == 0 && CFDictionaryGetCount(features) > 0) {
    CFStringRef text = WriteParams(features);
    std::string written = UTF16LE(text, false);
    FUZZ_CHECK(WellFormed(written, nullptr));
    CFDataRef again = FuzzData(written);
    int status = -1;
    CFMutableDictionaryRef reread = CreateFeaturesDictionaryFromXMLData(again, &status);
    FUZZ_CHECK(status == 0);
    FUZZ_CHECK(Snapshot(reread) == r.params);
    CFRelease(reread);
    CFRelease(again);
    CFRelease(text);
  }
  CFRelease(features);

  CFStringRef ext = CreateExternalParamsFromData(data);
  FUZZ_CHECK(ext != nullptr);
  r.external = FuzzUTF8(ext);
  if (r.status == 0 && CFStringGetLength(ext) > 0) {
    FUZZ_CHECK(WellFormed("<x>" + r.external + "</x>", "UTF-8"));
    CFStringRef text = WriteExternal(ext);
    std::string written = UTF16LE(text, false);
    FUZZ_CHECK(WellFormed(written, nullptr));
    // The writer puts the tabs of its level in front of the value, so only
    // external parameters that begin with their element read back the same.
    if (CFStringGetCharacterAtIndex(ext, 0) != '<') {
      CFRelease(text);
      CFRelease(ext);
      CFRelease(data);
      return r;
    }
    CFDataRef again = FuzzData(written);
    CFStringRef ext2 = CreateExternalParamsFromData(again);
    // The first element comes back, the same up to white space (a parser
    // folds the line ends of text). A document with several groups of
    // external parameters gives what each holds (an element, and text that
    // stands in the group before it); read again, the writer's document
    // gives the first element.
    std::string again2 = FuzzUTF8(ext2);
    std::string all = WithoutSpace(r.external), first = WithoutSpace(again2);
    bool same = !first.empty() && all.compare(0, first.size(), first) == 0;
    if (!same)
      std::fprintf(stderr, "external parameters:\n%s\nread again:\n%s\n", r.external.c_str(), again2.c_str());
    FUZZ_CHECK(same);
    CFRelease(ext2);
    CFRelease(again);
    CFRelease(text);
  }
  CFRelease(ext);
  CFRelease(data);
  return r;
}

bool SameReading(const Reading &a, const Reading &b) {
  return a.status == b.status && a.params == b.params && a.external == b.external;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  LiveObjectsBalance balance;
  std::string bytes(reinterpret_cast<const char *>(data), size);
  Read(bytes);
  bool marked = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (!marked) Read("\xEF\xBB\xBF" + bytes);

  // As UTF-16LE, when the input is UTF-8 text: with and without a mark the
  // readers see the same document (when it begins as the parser recognises
  // unmarked UTF-16: with "<" or white space).
  CFStringRef text = CFStringCreateWithBytes(kCFAllocatorDefault, data, static_cast<CFIndex>(size),
                                             kCFStringEncodingUTF8, false);
  if (!text) return 0;
  if (marked) {
    CFStringRef rest = CFStringCreateWithSubstring(kCFAllocatorDefault, text, CFRangeMake(1, CFStringGetLength(text) - 1));
    CFRelease(text);
    text = rest;
  }
  Reading withMark = Read(UTF16LE(text, true));
  UniChar first = CFStringGetLength(text) > 0 ? CFStringGetCharacterAtIndex(text, 0) : 0;
  if (first == '<' || first == ' ' || first == '\t' || first == '\r' || first == '\n') {
    Reading without = Read(UTF16LE(text, false));
    FUZZ_CHECK(SameReading(withMark, without));
  }
  CFRelease(text);
  return 0;
}
