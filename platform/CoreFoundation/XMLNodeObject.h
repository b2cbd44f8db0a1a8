// The object behind CFXMLNodeRef, shared by the node functions and the
// event-driven parser (not a public header).
//
// A node the parser reports can be made lazily: its string and its element
// info are asked of an XMLNodeSource the first time a step reads them, since
// the parser's data for a node (expat's names, the gathered text) lives only
// while the step runs. Before the parser goes on, `settle` makes whatever is
// still owed, so a node kept by a step is complete; a node nobody kept is
// emptied with `clear` and reported again as the next node.
#ifndef CHROMA_CF_XMLNODEOBJECT_H
#define CHROMA_CF_XMLNODEOBJECT_H

#include <CoreFoundation/CFXMLNode.h>

#include "Runtime.h"

namespace cf {

// Makes the parts of the node being reported that are asked for.
class XMLNodeSource {
 public:
  // The node's string: a new reference, or null.
  virtual CFStringRef createNodeString() = 0;
  // Fills an element's info with references the node takes over.
  virtual void fillElementInfo(CFXMLElementInfo *info) = 0;

 protected:
  ~XMLNodeSource() = default;
};

class XMLNode final : public Object {
 public:
  XMLNode() : Object(kTypeXMLNode) {}
  ~XMLNode() override { clear(); }
  const char *typeName() const override { return "CFXMLNode"; }
  CFStringRef copyDescription() const override;

  // Takes over string and the references in info (a record of the type's
  // kind, or null), dropping what the node held before.
  void assign(CFXMLNodeTypeCode code, CFStringRef string, const void *info, CFIndex version);
  // A node whose string (and, for an element, info) source makes when read.
  void assignPending(CFXMLNodeTypeCode code, CFIndex version, XMLNodeSource *source);
  // Makes what is still owed and lets go of the source.
  void settle();
  // Releases the string and the info's references.
  void clear();
  // The node's string handed over (the node keeps none) when the node is
  // all that holds it; null otherwise.
  CFStringRef takeSoleString();

  CFXMLNodeTypeCode code() const { return code_; }
  CFIndex version() const { return version_; }
  CFStringRef string();
  const void *info();

 private:
  // Whether the type carries an info record.
  bool hasInfo() const {
    return code_ == kCFXMLNodeTypeDocument || code_ == kCFXMLNodeTypeElement ||
           code_ == kCFXMLNodeTypeProcessingInstruction || code_ == kCFXMLNodeTypeDocumentType;
  }

  CFXMLNodeTypeCode code_ = static_cast<CFXMLNodeTypeCode>(0);
  CFIndex version_ = kCFXMLNodeCurrentVersion;
  CFStringRef string_ = nullptr;  // owned
  union Info {
    CFXMLDocumentInfo document;
    CFXMLElementInfo element;
    CFXMLProcessingInstructionInfo instruction;
    CFXMLDocumentTypeInfo documentType;
  } info_{};
  XMLNodeSource *source_ = nullptr;
  bool stringOwed_ = false;
  bool infoOwed_ = false;
};

inline XMLNode *AsXMLNode(CFTypeRef ref) { return As<XMLNode>(ref, kTypeXMLNode); }

}  // namespace cf

#endif
