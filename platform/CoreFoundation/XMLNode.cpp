// Core Foundation XML nodes: type code, string and info record of one node
// the event-driven parser reports.
#include <CoreFoundation/CFXMLNode.h>

#include "XMLNodeObject.h"

namespace cf {

// Keeps one XML node as a type code, a version, an owned string and a union of info records, where
// the code says which record is in use. A node is filled in one of two ways: assign takes over
// finished references, while assignPending only notes a source, which string and info then ask on
// the first read. settle forces both reads before the source goes away, and clear drops everything
// so the object can be filled again. The public functions at the end build nodes through assign,
// giving it references of the node's own, and read them through the same accessors, as this
// description does.
CFStringRef XMLNode::copyDescription() const {
  // Described with its string, made now if still owed.
  CFStringRef string = const_cast<XMLNode *>(this)->string();
  return CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("<CFXMLNode %p>{type = %d, string = %@}"),
                                  static_cast<const void *>(this), static_cast<int>(code_),
                                  string ? string : CFSTR("(null)"));
}

void XMLNode::clear() {
  if (string_) CFRelease(string_);
  string_ = nullptr;
  // code_ must still be the type the record was filled for: it picks the union member whose
  // references are released. That is why assign and assignPending call clear before they set the
  // new code.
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
  info_ = Info{};
  source_ = nullptr;
  stringOwed_ = false;
  infoOwed_ = false;
}

// Moves the node's single reference to the caller with no retain or release. A string still owed
// is not made for this; the answer is then null. After a successful take, string() returns null,
// since nothing is owed any more.
CFStringRef XMLNode::takeSoleString() {
  if (stringOwed_ || !string_ || ToObject(string_)->retainCount() != 1) return nullptr;
  CFStringRef taken = string_;
  string_ = nullptr;
  return taken;
}

// The old contents are released first, so string and info must not rest on references that only
// this node holds.
void XMLNode::assign(CFXMLNodeTypeCode code, CFStringRef string, const void *info, CFIndex version) {
  clear();
  code_ = code;
  version_ = version;
  string_ = string;
  if (!info) return;
  // Copies the record by value without retaining, so its references now belong to the node and the
  // caller must not release them. The record itself may be a local of the caller.
  switch (code) {
    case kCFXMLNodeTypeDocument:
      info_.document = *static_cast<const CFXMLDocumentInfo *>(info);
      break;
    case kCFXMLNodeTypeElement:
      info_.element = *static_cast<const CFXMLElementInfo *>(info);
      break;
    case kCFXMLNodeTypeProcessingInstruction:
      info_.instruction = *static_cast<const CFXMLProcessingInstructionInfo *>(info);
      break;
    case kCFXMLNodeTypeDocumentType:
      info_.documentType = *static_cast<const CFXMLDocumentTypeInfo *>(info);
      break;
    default:
      break;
  }
}

// The source is a plain pointer that the node does not own; it has to stay valid until settle or
// clear drops it. The flags are set after clear, which resets them.
void XMLNode::assignPending(CFXMLNodeTypeCode code, CFIndex version, XMLNodeSource *source) {
  clear();
  code_ = code;
  version_ = version;
  source_ = source;
  stringOwed_ = true;
  // Only an element's record is made on demand.
  infoOwed_ = code == kCFXMLNodeTypeElement;
}

// Both calls are made for their side effect, and before source_ is dropped: an owed part read
// without a source stays empty.
void XMLNode::settle() {
  string();
  info();
  source_ = nullptr;
}

CFStringRef XMLNode::string() {
  if (stringOwed_) {
    // Cleared before the call, so the source is asked once, even when it answers null. The node
    // keeps the reference it gets, and callers only borrow it.
    stringOwed_ = false;
    if (source_) string_ = source_->createNodeString();
  }
  return string_;
}

// Returns a pointer into the node itself, so it is good only until the node is cleared, refilled
// or destroyed. It depends on the type and not on the contents: a processing instruction without
// data still gives a record, with a null dataString, while a comment gives null.
const void *XMLNode::info() {
  if (infoOwed_) {
    infoOwed_ = false;
    if (source_) source_->fillElementInfo(&info_.element);
  }
  return hasInfo() ? static_cast<const void *>(&info_) : nullptr;
}

namespace {

template <class T>
T *Retained(T *ref) {
  // CFRetain does not accept null.
  if (ref) CFRetain(ref);
  return ref;
}

CFXMLNodeRef NewNode(CFXMLNodeTypeCode code, CFStringRef string, const void *info, CFIndex version) {
  XMLNode *node = new XMLNode();
  node->assign(code, string, info, version);
  return reinterpret_cast<CFXMLNodeRef>(node);
}

}  // namespace
}  // namespace cf

// ---------------------------------------------------------------- CFXMLNodeGetTypeID
CFTypeID CFXMLNodeGetTypeID(void) { return cf::kTypeXMLNode; }

// ---------------------------------------------------------------- CFXMLNodeCreate
CFXMLNodeRef CFXMLNodeCreate(CFAllocatorRef, CFXMLNodeTypeCode xmlType, CFStringRef dataString,
                             const void *additionalInfoPtr, CFIndex version) {
  using cf::Retained;
  // A copy, so that later changes to a mutable string do not reach the node.
  CFStringRef string = dataString ? CFStringCreateCopy(kCFAllocatorDefault, dataString) : nullptr;
  switch (xmlType) {
    case kCFXMLNodeTypeDocument: {
      CFXMLDocumentInfo info{};
      if (additionalInfoPtr) {
        info = *static_cast<const CFXMLDocumentInfo *>(additionalInfoPtr);
        // The assignment above copied only the pointer; this adds the reference that clear will
        // release.
        Retained(info.sourceURL);
      }
      return cf::NewNode(xmlType, string, &info, version);
    }
    case kCFXMLNodeTypeElement: {
      CFXMLElementInfo info{};
      const CFXMLElementInfo *given = static_cast<const CFXMLElementInfo *>(additionalInfoPtr);
      // An element gets both collections even when the caller gives none: they are then empty
      // instead of null. Given ones are copied, so later edits by the caller do not show in the
      // node.
      info.isEmpty = given ? given->isEmpty : false;
      info.attributes = given && given->attributes
                            ? CFDictionaryCreateCopy(kCFAllocatorDefault, given->attributes)
                            : CFDictionaryCreate(kCFAllocatorDefault, nullptr, nullptr, 0,
                                                 &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
      info.attributeOrder = given && given->attributeOrder
                                ? CFArrayCreateCopy(kCFAllocatorDefault, given->attributeOrder)
                                : CFArrayCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeArrayCallBacks);
      return cf::NewNode(xmlType, string, &info, version);
    }
    case kCFXMLNodeTypeProcessingInstruction: {
      CFXMLProcessingInstructionInfo info{};
      if (additionalInfoPtr) {
        CFStringRef data = static_cast<const CFXMLProcessingInstructionInfo *>(additionalInfoPtr)->dataString;
        info.dataString = data ? CFStringCreateCopy(kCFAllocatorDefault, data) : nullptr;
      }
      return cf::NewNode(xmlType, string, &info, version);
    }
    case kCFXMLNodeTypeDocumentType: {
      CFXMLDocumentTypeInfo info{};
      if (additionalInfoPtr) {
        info = *static_cast<const CFXMLDocumentTypeInfo *>(additionalInfoPtr);
        Retained(info.externalID.systemID);
        // info still holds the caller's pointer here, so it is replaced by a copy the node owns.
        // The system ID is a URL, which cannot change, so a retain is enough for it.
        if (info.externalID.publicID)
          info.externalID.publicID = CFStringCreateCopy(kCFAllocatorDefault, info.externalID.publicID);
      }
      return cf::NewNode(xmlType, string, &info, version);
    }
    // These types have no info record, so additionalInfoPtr is ignored.
    default:
      return cf::NewNode(xmlType, string, nullptr, version);
  }
}

// ---------------------------------------------------------------- CFXMLNodeGetTypeCode
CFXMLNodeTypeCode CFXMLNodeGetTypeCode(CFXMLNodeRef node) {
  cf::XMLNode *n = cf::AsXMLNode(node);
  // 0 is not the code of any node type, so it marks a reference that is not a node.
  return n ? n->code() : static_cast<CFXMLNodeTypeCode>(0);
}

// ---------------------------------------------------------------- CFXMLNodeGetString
CFStringRef CFXMLNodeGetString(CFXMLNodeRef node) {
  cf::XMLNode *n = cf::AsXMLNode(node);
  // On a pending node this first read makes the string. Null can mean either no node or a node
  // without a string.
  return n ? n->string() : nullptr;
}

// ---------------------------------------------------------------- CFXMLNodeGetInfoPtr
const void *CFXMLNodeGetInfoPtr(CFXMLNodeRef node) {
  cf::XMLNode *n = cf::AsXMLNode(node);
  return n ? n->info() : nullptr;
}

// ---------------------------------------------------------------- CFXMLNodeGetVersion
CFIndex CFXMLNodeGetVersion(CFXMLNodeRef node) {
  cf::XMLNode *n = cf::AsXMLNode(node);
  return n ? n->version() : 0;
}
