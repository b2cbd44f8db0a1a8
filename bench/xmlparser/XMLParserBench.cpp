// CFXMLParser against expat alone on a job-parameter document of about
// 4 MiB: the cost the parser adds to expat for making nodes and calling
// the create / add-child / end steps (the callbacks here do no work).
#include <CoreFoundation/CFXMLParser.h>

#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

namespace {

const std::string &Document() {
  static const std::string doc = [] {
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DATADOC>\n<BODY>\n";
    while (d.size() < (4u << 20))
      d += "\t<GROUP NAME=\"KivCommonParams\" >\n"
           "\t\t<PARAM NAME=\"Copies\" IT=\"I32\" >12</PARAM>\n"
           "\t\t<PARAM NAME=\"Orientation\" IT=\"STR\" >Portrait &amp; more</PARAM>\n"
           "\t</GROUP>\n";
    return d + "</BODY>\n</DATADOC>\n";
  }();
  return doc;
}

// The same document as UTF-16LE without a byte-order mark, as the pane sends it.
const std::string &DocumentUTF16LE() {
  static const std::string doc = [] {
    std::string d;
    for (char c : Document()) {
      d += c;
      d += '\0';
    }
    return d;
  }();
  return doc;
}

const std::string &Bytes(const benchmark::State &state) { return state.range(0) ? DocumentUTF16LE() : Document(); }

void *Create(CFXMLParserRef, CFXMLNodeRef, void *info) { return info; }
void AddChild(CFXMLParserRef, void *, void *, void *) {}
void End(CFXMLParserRef, void *, void *) {}

void BM_CFXMLParser(benchmark::State &state) {
  const std::string &doc = Bytes(state);
  CFDataRef data = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(doc.data()),
                                static_cast<CFIndex>(doc.size()));
  CFXMLParserCallBacks callbacks = {0, Create, AddChild, End, nullptr, nullptr};
  int marker = 0;
  CFXMLParserContext context = {0, &marker, nullptr, nullptr, nullptr};
  for (auto _ : state) {
    CFXMLParserRef parser = CFXMLParserCreate(kCFAllocatorDefault, data, nullptr, kCFXMLParserSkipWhitespace,
                                              kCFXMLNodeCurrentVersion, &callbacks, &context);
    if (!CFXMLParserParse(parser)) state.SkipWithError("parse failed");
    CFRelease(parser);
  }
  CFRelease(data);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

void OnStart(void *, const XML_Char *, const XML_Char **) {}
void OnEnd(void *, const XML_Char *) {}
void OnText(void *, const XML_Char *, int) {}

void BM_Expat(benchmark::State &state) {
  const std::string &doc = Bytes(state);
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(state.range(0) ? "UTF-16LE" : "UTF-8");
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), XML_TRUE) != XML_STATUS_OK)
      state.SkipWithError("parse failed");
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

// Argument 0: UTF-8; 1: UTF-16LE.
BENCHMARK(BM_Expat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CFXMLParser)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
