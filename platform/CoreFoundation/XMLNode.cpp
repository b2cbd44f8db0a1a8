// Core Foundation XML nodes: type code, string and info record of one node
// the event-driven parser reports.
#include <CoreFoundation/CFXMLNode.h>

#include "Runtime.h"

namespace cf {
namespace {

class XMLNode final : public Object {
 public:
  XMLNode(CFXMLNodeTypeCode code, CFStringRef string, CFIndex version)
      : Object(kTypeXMLNode), code_(code), string_(string), version_(version) {}
  ~XMLNode() override {
    if (string_) CFRelease(string_);
    switch (code_) {
      case kCFXMLNodeTypeDocument:
        if (info_.document.sourceURL) CFRelease(info_.document.sourceURL);
        break;
      case kCFXMLNodeTypeElement:
        if (info_.element.attributes) CFRelease(info_.element.attributes);
        if (info_.element.attributeOrder) CFRelease(info_.element.attributeOrder);
        break;
      case kCFXMLNodeTypeProcessingInstruction:
        if (info_.instruction.dataString) CFRelease(info_.instruction.dataString);
        break;
      case kCFXMLNodeTypeDocumentType:
        if (info_.documentType.externalID.systemID) CFRelease(info_.documentType.externalID.systemID);
        if (info_.documentType.externalID.publicID) CFRelease(info_.documentType.externalID.publicID);
        break;
      default:
        break;
    }
  }
  const char *typeName() const override { return "CFXMLNode"; }
  CFStringRef copyDescription() const override {
    return CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("<CFXMLNode %p>{type = %d, string = %@}"),
                                    static_cast<const void *>(this), static_cast<int>(code_),
                                    string_ ? string_ : CFSTR("(null)"));
  }

  CFXMLNodeTypeCode code_;
  CFStringRef string_;  // owned
  CFIndex version_;
  union Info {
    CFXMLDocumentInfo document;
    CFXMLElementInfo element;
    CFXMLProcessingInstructionInfo instruction;
    CFXMLDocumentTypeInfo documentType;
  } info_{};

  // Whether the type carries an info record.
  bool hasInfo() const {
    return code_ == kCFXMLNodeTypeDocument || code_ == kCFXMLNodeTypeElement ||
           code_ == kCFXMLNodeTypeProcessingInstruction || code_ == kCFXMLNodeTypeDocumentType;
  }
};

XMLNode *Node(CFXMLNodeRef ref) { return As<XMLNode>(ref, kTypeXMLNode); }

template <class T>
T *Retained(T *ref) {
  if (ref) CFRetain(ref);
  return ref;
}

}  // namespace

// Used by the parser: makes a node that takes over the references in
// string and info (no copies; the parser made them for this node).
CFXMLNodeRef XMLNodeCreateTaking(CFXMLNodeTypeCode code, CFStringRef string, const void *info, CFIndex version) {
  XMLNode *node = new XMLNode(code, string, version);
  if (info) {
    switch (code) {
      case kCFXMLNodeTypeDocument:
        node->info_.document = *static_cast<const CFXMLDocumentInfo *>(info);
        break;
      case kCFXMLNodeTypeElement:
        node->info_.element = *static_cast<const CFXMLElementInfo *>(info);
        break;
      case kCFXMLNodeTypeProcessingInstruction:
        node->info_.instruction = *static_cast<const CFXMLProcessingInstructionInfo *>(info);
        break;
      case kCFXMLNodeTypeDocumentType:
        node->info_.documentType = *static_cast<const CFXMLDocumentTypeInfo *>(info);
        break;
      default:
        break;
    }
  }
  return reinterpret_cast<CFXMLNodeRef>(node);
}

}  // namespace cf

// ---------------------------------------------------------------- CFXMLNodeGetTypeID
CFTypeID CFXMLNodeGetTypeID(void) { return cf::kTypeXMLNode; }

// ---------------------------------------------------------------- CFXMLNodeCreate
CFXMLNodeRef CFXMLNodeCreate(CFAllocatorRef, CFXMLNodeTypeCode xmlType, CFStringRef dataString,
                             const void *additionalInfoPtr, CFIndex version) {
  using cf::Retained;
  CFStringRef string = dataString ? CFStringCreateCopy(kCFAllocatorDefault, dataString) : nullptr;
  switch (xmlType) {
    case kCFXMLNodeTypeDocument: {
      CFXMLDocumentInfo info{};
      if (additionalInfoPtr) {
        info = *static_cast<const CFXMLDocumentInfo *>(additionalInfoPtr);
        Retained(info.sourceURL);
      }
      return cf::XMLNodeCreateTaking(xmlType, string, &info, version);
    }
    case kCFXMLNodeTypeElement: {
      CFXMLElementInfo info{};
      const CFXMLElementInfo *given = static_cast<const CFXMLElementInfo *>(additionalInfoPtr);
      info.isEmpty = given ? given->isEmpty : false;
      info.attributes = given && given->attributes
                            ? CFDictionaryCreateCopy(kCFAllocatorDefault, given->attributes)
                            : CFDictionaryCreate(kCFAllocatorDefault, nullptr, nullptr, 0,
                                                 &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
      info.attributeOrder = given && given->attributeOrder
                                ? CFArrayCreateCopy(kCFAllocatorDefault, given->attributeOrder)
                                : CFArrayCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeArrayCallBacks);
      return cf::XMLNodeCreateTaking(xmlType, string, &info, version);
    }
    case kCFXMLNodeTypeProcessingInstruction: {
      CFXMLProcessingInstructionInfo info{};
      if (additionalInfoPtr) {
        CFStringRef data = static_cast<const CFXMLProcessingInstructionInfo *>(additionalInfoPtr)->dataString;
        info.dataString = data ? CFStringCreateCopy(kCFAllocatorDefault, data) : nullptr;
      }
      return cf::XMLNodeCreateTaking(xmlType, string, &info, version);
    }
    case kCFXMLNodeTypeDocumentType: {
      CFXMLDocumentTypeInfo info{};
      if (additionalInfoPtr) {
        info = *static_cast<const CFXMLDocumentTypeInfo *>(additionalInfoPtr);
        Retained(info.externalID.systemID);
        if (info.externalID.publicID)
          info.externalID.publicID = CFStringCreateCopy(kCFAllocatorDefault, info.externalID.publicID);
      }
      return cf::XMLNodeCreateTaking(xmlType, string, &info, version);
    }
    default:
      return cf::XMLNodeCreateTaking(xmlType, string, nullptr, version);
  }
}

// ---------------------------------------------------------------- CFXMLNodeGetTypeCode
CFXMLNodeTypeCode CFXMLNodeGetTypeCode(CFXMLNodeRef node) {
  cf::XMLNode *n = cf::Node(node);
  return n ? n->code_ : static_cast<CFXMLNodeTypeCode>(0);
}

// ---------------------------------------------------------------- CFXMLNodeGetString
CFStringRef CFXMLNodeGetString(CFXMLNodeRef node) {
  cf::XMLNode *n = cf::Node(node);
  return n ? n->string_ : nullptr;
}

// ---------------------------------------------------------------- CFXMLNodeGetInfoPtr
const void *CFXMLNodeGetInfoPtr(CFXMLNodeRef node) {
  cf::XMLNode *n = cf::Node(node);
  return n && n->hasInfo() ? static_cast<const void *>(&n->info_) : nullptr;
}

// ---------------------------------------------------------------- CFXMLNodeGetVersion
CFIndex CFXMLNodeGetVersion(CFXMLNodeRef node) {
  cf::XMLNode *n = cf::Node(node);
  return n ? n->version_ : 0;
}
