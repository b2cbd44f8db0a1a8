// The event-driven XML parser. The first byte of the input picks the parse
// options, whether elements named "skip" are skipped (their value NULL) and
// after how many nodes, if any, the parse is aborted; the rest is the
// document. The callbacks build a tree and check the parser's promises as
// they come (document first, addChild right after its child's create, ends
// in order, nothing after an error or an abort). A parse that succeeds is
// written out again as XML from the tree; that text must parse to the same
// tree.
#include "FuzzCheck.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct Node {
  CFXMLNodeTypeCode type = kCFXMLNodeTypeDocument;
  std::string text;  // the node's string
  std::string data;  // a processing instruction's data
  std::vector<std::pair<std::string, std::string>> attributes;  // in document order
  bool isEmpty = false;
  bool skipped = false;  // an element whose value was NULL
  bool ended = false;
  std::vector<Node *> children;
};

struct Tree {
  std::vector<std::unique_ptr<Node>> nodes;  // every node made, the document first
  std::vector<Node *> open;                  // elements and the document not yet ended
  Node *lastMade = nullptr;                  // the last value create returned
  bool addedLast = false;                    // addChild came for it
  bool skipNamed = false;
  long abortAfter = -1;  // nodes to make before aborting; -1 never
  long made = 0;
  bool stopped = false;   // error reported or abort called: no more callbacks
  int errors = 0;
  CFXMLParserStatusCode errorCode = kCFXMLStatusParseSuccessful;
  std::string error;  // the parser's description of a failure
  CFStringEncoding encoding = kCFStringEncodingUTF8;  // what the document was read in
};

bool Owns(const Tree *tree, const void *value) {
  for (const auto &n : tree->nodes)
    if (n.get() == value) return true;
  return false;
}

void *Create(CFXMLParserRef parser, CFXMLNodeRef desc, void *info) {
  Tree *tree = static_cast<Tree *>(info);
  FUZZ_CHECK(!tree->stopped);
  FUZZ_CHECK(desc != nullptr);
  // The previous node's addChild came at once, when it had a parent.
  if (tree->lastMade && !tree->nodes.empty() && tree->lastMade != tree->nodes.front().get() && !tree->open.empty())
    FUZZ_CHECK(tree->addedLast);
  CFXMLNodeTypeCode type = CFXMLNodeGetTypeCode(desc);
  FUZZ_CHECK((tree->nodes.empty()) == (type == kCFXMLNodeTypeDocument));
  if (type == kCFXMLNodeTypeDocument) {
    const auto *document = static_cast<const CFXMLDocumentInfo *>(CFXMLNodeGetInfoPtr(desc));
    FUZZ_CHECK(document != nullptr);
    tree->encoding = document->encoding;
  }
  auto node = std::make_unique<Node>();
  node->type = type;
  node->text = FuzzUTF8(CFXMLNodeGetString(desc));
  if (type == kCFXMLNodeTypeProcessingInstruction) {
    const auto *pi = static_cast<const CFXMLProcessingInstructionInfo *>(CFXMLNodeGetInfoPtr(desc));
    if (pi) node->data = FuzzUTF8(pi->dataString);
  }
  if (type == kCFXMLNodeTypeElement) {
    const CFXMLElementInfo *element = static_cast<const CFXMLElementInfo *>(CFXMLNodeGetInfoPtr(desc));
    FUZZ_CHECK(element != nullptr);
    node->isEmpty = element->isEmpty;
    CFIndex count = element->attributeOrder ? CFArrayGetCount(element->attributeOrder) : 0;
    FUZZ_CHECK(count == (element->attributes ? CFDictionaryGetCount(element->attributes) : 0));
    for (CFIndex i = 0; i < count; ++i) {
      CFStringRef name = static_cast<CFStringRef>(CFArrayGetValueAtIndex(element->attributeOrder, i));
      CFStringRef value = static_cast<CFStringRef>(CFDictionaryGetValue(element->attributes, name));
      FUZZ_CHECK(value != nullptr);
      node->attributes.emplace_back(FuzzUTF8(name), FuzzUTF8(value));
    }
  }
  ++tree->made;
  if (tree->abortAfter >= 0 && tree->made > tree->abortAfter) {
    tree->stopped = true;
    CFXMLParserAbort(parser, kCFXMLErrorMalformedDocument, CFSTR("stopped by the reader"));
    return nullptr;
  }
  if (type == kCFXMLNodeTypeElement && tree->skipNamed && node->text == "skip") {
    // Nothing inside is reported; the tree keeps a mark where it stood.
    node->skipped = true;
    node->ended = true;
    if (!tree->open.empty()) tree->open.back()->children.push_back(node.get());
    tree->nodes.push_back(std::move(node));
    tree->lastMade = nullptr;
    return nullptr;
  }
  Node *raw = node.get();
  tree->nodes.push_back(std::move(node));
  tree->lastMade = raw;
  tree->addedLast = false;
  if (type == kCFXMLNodeTypeElement || type == kCFXMLNodeTypeDocument) tree->open.push_back(raw);
  return raw;
}

void AddChild(CFXMLParserRef, void *parent, void *child, void *info) {
  Tree *tree = static_cast<Tree *>(info);
  FUZZ_CHECK(!tree->stopped);
  FUZZ_CHECK(Owns(tree, parent) && Owns(tree, child));
  FUZZ_CHECK(child == tree->lastMade && !tree->addedLast);
  Node *p = static_cast<Node *>(parent);
  FUZZ_CHECK(!p->ended);
  // The parent is the innermost open element (or the document).
  Node *c = static_cast<Node *>(child);
  bool childOpen = !tree->open.empty() && tree->open.back() == c;
  size_t parentAt = tree->open.size() - (childOpen ? 2 : 1);
  FUZZ_CHECK(tree->open.size() >= (childOpen ? 2u : 1u) && tree->open[parentAt] == p);
  p->children.push_back(c);
  tree->addedLast = true;
}

void End(CFXMLParserRef, void *value, void *info) {
  Tree *tree = static_cast<Tree *>(info);
  FUZZ_CHECK(!tree->stopped);
  FUZZ_CHECK(Owns(tree, value));
  Node *n = static_cast<Node *>(value);
  FUZZ_CHECK(!n->ended);
  if (n->type == kCFXMLNodeTypeElement || n->type == kCFXMLNodeTypeDocument) {
    FUZZ_CHECK(!tree->open.empty() && tree->open.back() == n);
    tree->open.pop_back();
    for (Node *c : n->children) FUZZ_CHECK(c->ended);
  } else {
    FUZZ_CHECK(n == tree->lastMade);
  }
  n->ended = true;
}

Boolean HandleError(CFXMLParserRef, CFXMLParserStatusCode error, void *info) {
  Tree *tree = static_cast<Tree *>(info);
  FUZZ_CHECK(!tree->stopped);
  FUZZ_CHECK(error > 0);
  tree->stopped = true;
  tree->errors++;
  tree->errorCode = error;
  return false;
}

// ---------------------------------------------------------------- writing the tree back
void AppendEscaped(std::string *out, const std::string &text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '\r': *out += "&#13;"; break;
      case '"': *out += attribute ? "&quot;" : "\""; break;
      case '\t': *out += attribute ? "&#9;" : "\t"; break;
      case '\n': *out += attribute ? "&#10;" : "\n"; break;
      default: *out += c;
    }
  }
}

void Write(const Node *n, std::string *out) {
  switch (n->type) {
    case kCFXMLNodeTypeDocument:
      for (const Node *c : n->children) Write(c, out);
      break;
    case kCFXMLNodeTypeElement:
      *out += "<" + n->text;
      if (!n->skipped)
        for (const auto &a : n->attributes) {
          *out += " " + a.first + "=\"";
          AppendEscaped(out, a.second, true);
          *out += "\"";
        }
      if (n->skipped || n->isEmpty) {
        *out += "/>";
        break;
      }
      *out += ">";
      for (const Node *c : n->children) Write(c, out);
      *out += "</" + n->text + ">";
      break;
    case kCFXMLNodeTypeText:
    case kCFXMLNodeTypeWhitespace:
      AppendEscaped(out, n->text, false);
      break;
    case kCFXMLNodeTypeCDATASection:
      *out += "<![CDATA[" + n->text + "]]>";
      break;
    case kCFXMLNodeTypeComment:
      *out += "<!--" + n->text + "-->";
      break;
    case kCFXMLNodeTypeProcessingInstruction:
      *out += "<?" + n->text + " " + n->data + "?>";
      break;
    default:  // the document type is not written again
      break;
  }
}

bool Same(const Node *a, const Node *b);

// A child as the written text gives it back: the document type is left out,
// and a run of text and whitespace nodes (split by markup the options skip,
// such as a comment) comes back as one node.
struct Item {
  const Node *node = nullptr;  // null for a run of text
  std::string text;
};

std::vector<Item> Written(const Node *n) {
  std::vector<Item> out;
  bool inRun = false;
  for (const Node *c : n->children) {
    if (c->type == kCFXMLNodeTypeDocumentType) continue;
    bool text = c->type == kCFXMLNodeTypeText || c->type == kCFXMLNodeTypeWhitespace;
    if (text && inRun) {
      out.back().text += c->text;
    } else if (text) {
      out.push_back({nullptr, c->text});
    } else {
      out.push_back({c, std::string()});
    }
    inRun = text;
  }
  return out;
}

bool Same(const Node *a, const Node *b) {
  if (a->type != b->type || a->text != b->text || a->data != b->data || a->skipped != b->skipped) return false;
  if (a->type == kCFXMLNodeTypeElement && !a->skipped && (a->attributes != b->attributes || a->isEmpty != b->isEmpty))
    return false;
  std::vector<Item> ca = Written(a), cb = Written(b);
  if (ca.size() != cb.size()) return false;
  for (size_t i = 0; i < ca.size(); ++i) {
    if ((ca[i].node == nullptr) != (cb[i].node == nullptr)) return false;
    if (ca[i].node ? !Same(ca[i].node, cb[i].node) : ca[i].text != cb[i].text) return false;
  }
  return true;
}

// The written text (UTF-8) in the encoding of the document it came from.
std::string Encoded(const std::string &utf8, CFStringEncoding encoding) {
  const char *prefix = "";
  CFStringEncoding to = kCFStringEncodingUTF8;
  if (encoding == kCFStringEncodingUTF16LE || encoding == kCFStringEncodingUTF16BE) {
    prefix = "\xFF\xFE";
    to = kCFStringEncodingUTF16LE;
  } else if (encoding == kCFStringEncodingISOLatin1) {
    prefix = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    to = kCFStringEncodingISOLatin1;
  }
  CFStringRef s = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(utf8.data()),
                                          static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8, false);
  FUZZ_CHECK(s != nullptr);
  CFRange all = CFRangeMake(0, CFStringGetLength(s));
  CFIndex size = 0;
  if (to == kCFStringEncodingISOLatin1 && CFStringGetBytes(s, all, to, 0, false, nullptr, 0, &size) != all.length) {
    // A character reference brought a character that ISO-8859-1 has not:
    // UTF-16 holds it, and takes the same name characters.
    prefix = "\xFF\xFE";
    to = kCFStringEncodingUTF16LE;
  }
  FUZZ_CHECK(CFStringGetBytes(s, all, to, 0, false, nullptr, 0, &size) == all.length);
  std::string out(static_cast<size_t>(size), '\0');
  CFStringGetBytes(s, all, to, 0, false, reinterpret_cast<UInt8 *>(&out[0]), size, &size);
  CFRelease(s);
  return prefix + out;
}

// Parses bytes into tree; true when the parse succeeded (and was checked).
bool Parse(CFDataRef data, CFOptionFlags options, Tree *tree) {
  CFXMLParserCallBacks callbacks = {0, Create, AddChild, End, nullptr, HandleError};
  CFXMLParserContext context = {0, tree, nullptr, nullptr, nullptr};
  CFXMLParserRef parser = CFXMLParserCreate(kCFAllocatorDefault, data, nullptr, options, 1, &callbacks, &context);
  FUZZ_CHECK(parser != nullptr);
  Boolean ok = CFXMLParserParse(parser);
  CFXMLParserStatusCode status = CFXMLParserGetStatusCode(parser);
  FUZZ_CHECK(CFXMLParserParse(parser) == ok);  // a second call only repeats the result
  if (ok) {
    FUZZ_CHECK(status == kCFXMLStatusParseSuccessful);
    FUZZ_CHECK(tree->errors == 0 && !tree->stopped);
    // Everything made was ended, the document last.
    FUZZ_CHECK(tree->open.empty());
    for (const auto &n : tree->nodes) FUZZ_CHECK(n->ended);
  } else {
    FUZZ_CHECK(status > 0);
    FUZZ_CHECK(tree->errors <= 1);
    if (tree->errors) FUZZ_CHECK(tree->errorCode == status);
    else FUZZ_CHECK(tree->abortAfter >= 0 && status == kCFXMLErrorMalformedDocument);
    CFStringRef description = CFXMLParserCopyErrorDescription(parser);
    if (description) {
      tree->error = FuzzUTF8(description);
      CFRelease(description);
    }
  }
  CFRelease(parser);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  LiveObjectsBalance balance;
  uint8_t control = data[0];
  CFOptionFlags options = (control & 1) ? kCFXMLParserSkipWhitespace : kCFXMLParserNoOptions;
  if (control & 2) options |= kCFXMLParserSkipMetaData;
  if (control & 4) options |= kCFXMLParserReplacePhysicalEntities;
  Tree tree;
  tree.skipNamed = control & 8;
  if (control & 0x80) tree.abortAfter = (control >> 4) & 7;
  CFDataRef input = FuzzData(data + 1, size - 1);
  bool ok = Parse(input, options, &tree);
  CFRelease(input);
  if (!ok || tree.abortAfter >= 0) return 0;

  // Written in the encoding it was read in: expat takes a few more name
  // characters (U+00AA, U+00B5, U+00BA) from UTF-16 and ISO-8859-1 bytes
  // than from UTF-8 ones.
  std::string text;
  Write(tree.nodes.front().get(), &text);
  std::string bytes = Encoded(text, tree.encoding);
  CFDataRef again = FuzzData(bytes);
  Tree second;
  second.skipNamed = tree.skipNamed;
  bool reread = Parse(again, options, &second);
  CFRelease(again);
  if (!reread) std::fprintf(stderr, "written again:\n%s\nrefused: %s\n", text.c_str(), second.error.c_str());
  FUZZ_CHECK(reread);
  if (!Same(tree.nodes.front().get(), second.nodes.front().get())) {
    std::string other;
    Write(second.nodes.front().get(), &other);
    std::fprintf(stderr, "first tree:\n%s\nsecond tree:\n%s\n", text.c_str(), other.c_str());
    FuzzCheckFailed("the text written from the tree parses to the same tree", __FILE__, __LINE__);
  }
  return 0;
}
