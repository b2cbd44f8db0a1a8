// Job-parameter document tree and its XML writer.
#include "DataDoc.h"

#include <cstdlib>

#include "Trace.h"
#include "XMLText.h"

namespace {

// A private copy of a name or value; a missing one becomes the empty string.
CFStringRef CopyText(CFStringRef text) {
  return CFStringCreateCopy(kCFAllocatorDefault, text ? text : CFSTR(""));
}

CFMutableDictionaryRef CreateChildDictionary(const CFDictionaryValueCallBacks *values) {
  return CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, values);
}

// The fixed pieces of the document text, looked up once: the writer uses
// them for every node.
struct Markup {
  CFStringRef paramOpen = CFSTR("<PARAM NAME=\"");
  CFStringRef typeOpen = CFSTR("\" IT=\"");
  CFStringRef tagClose = CFSTR("\">");
  CFStringRef paramClose = CFSTR("</PARAM>\n");
  CFStringRef groupOpen = CFSTR("<GROUP NAME=\"");
  CFStringRef groupOpenEnd = CFSTR("\">\n");
  CFStringRef groupClose = CFSTR("</GROUP>\n");
  CFStringRef str = CFSTR("STR");
  CFStringRef i32 = CFSTR("I32");
  CFStringRef bln = CFSTR("BLN");
  CFStringRef flt = CFSTR("FLT");
};

const Markup &Words() {
  static const Markup markup;
  return markup;
}

// The word of the IT attribute for a type code.
CFStringRef TypeWord(SInt16 type) {
  switch (type) {
    case kDataParamTypeInt32: return Words().i32;
    case kDataParamTypeBoolean: return Words().bln;
    case kDataParamTypeFloat: return Words().flt;
    default: return Words().str;
  }
}

// Writes one parameter: a type-0 value as it is, any other as a PARAM element
// whose name and value are escaped.
void AppendParam(CFMutableStringRef out, const DataParam *param) {
  if (param->type == kDataParamTypeXML) {
    CFStringAppend(out, param->value);
    return;
  }
  const Markup &w = Words();
  CFStringAppend(out, w.paramOpen);
  AppendXMLEscaped(out, param->name);
  CFStringAppend(out, w.typeOpen);
  CFStringAppend(out, TypeWord(param->type));
  CFStringAppend(out, w.tagClose);
  AppendXMLEscaped(out, param->value);
  CFStringAppend(out, w.paramClose);
}

void AppendGroup(CFMutableStringRef out, const DataGroup *group, int level);

struct ChildWriter {
  CFMutableStringRef out;
  int level;
};

void AppendGroupEntry(const void *, const void *value, void *context) {
  const ChildWriter *writer = static_cast<const ChildWriter *>(context);
  AppendGroup(writer->out, static_cast<const DataGroup *>(value), writer->level);
}

void AppendParamEntry(const void *, const void *value, void *context) {
  const ChildWriter *writer = static_cast<const ChildWriter *>(context);
  AppendTabs(writer->out, writer->level);
  AppendParam(writer->out, static_cast<const DataParam *>(value));
}

// Writes a group into out: opening line, sub-groups, parameters, closing
// line. The whole document is written into one string, so no child text is
// made and copied up the tree.
void AppendGroup(CFMutableStringRef out, const DataGroup *group, int level) {
  if (group == NULL) return;
  const Markup &w = Words();
  AppendTabs(out, level);
  CFStringAppend(out, w.groupOpen);
  AppendXMLEscaped(out, group->name);
  CFStringAppend(out, w.groupOpenEnd);
  ChildWriter children = {out, level + 1};
  if (group->groups != NULL) CFDictionaryApplyFunction(group->groups, AppendGroupEntry, &children);
  if (group->params != NULL) CFDictionaryApplyFunction(group->params, AppendParamEntry, &children);
  AppendTabs(out, level);
  CFStringAppend(out, w.groupClose);
}

}  // namespace

// ---------------------------------------------------------------------------
// Dictionary value callbacks

const void *DataGroupRetainCallBack(CFAllocatorRef, const void *value) {
  DataGroup *group = static_cast<DataGroup *>(const_cast<void *>(value));
  group->refCount++;
  return group;
}

void DataGroupReleaseCallBack(CFAllocatorRef, const void *value) {
  ReleaseDataGroup(static_cast<DataGroup *>(const_cast<void *>(value)));
}

CFStringRef DataGroupCopyDescriptionCallBack(const void *) {
  return CFStringCreateCopy(kCFAllocatorDefault, CFSTR(""));
}

const void *DataParamRetainCallBack(CFAllocatorRef, const void *value) {
  DataParam *param = static_cast<DataParam *>(const_cast<void *>(value));
  param->refCount++;
  return param;
}

void DataParamReleaseCallBack(CFAllocatorRef, const void *value) {
  ReleaseDataParam(static_cast<DataParam *>(const_cast<void *>(value)));
}

CFStringRef DataParamCopyDescriptionCallBack(const void *value) {
  return DataParamToString(static_cast<DataParam *>(const_cast<void *>(value)));
}

const CFDictionaryValueCallBacks dataGroupDictCallbacks = {
    0, DataGroupRetainCallBack, DataGroupReleaseCallBack, DataGroupCopyDescriptionCallBack, NULL};

const CFDictionaryValueCallBacks dataParamDictCallbacks = {
    0, DataParamRetainCallBack, DataParamReleaseCallBack, DataParamCopyDescriptionCallBack, NULL};

// ---------------------------------------------------------------------------
// Nodes

// CreateDataDoc: a root with empty HEADERS, BODY and ATTACHMENTS.
DataDoc *CreateDataDoc(void) {
  DataDoc *doc = static_cast<DataDoc *>(std::calloc(1, sizeof(DataDoc)));
  if (doc == NULL) return NULL;
  doc->headers = CreateDataGroup(CFSTR("HEADERS"));
  doc->body = CreateDataGroup(CFSTR("BODY"));
  doc->attachments = CreateDataGroup(CFSTR("ATTACHMENTS"));
  return doc;
}

// ReleaseDataDoc: drops the root's reference to each group, frees the root.
void ReleaseDataDoc(DataDoc *doc) {
  if (doc == NULL) return;
  ReleaseDataGroup(doc->headers);
  ReleaseDataGroup(doc->body);
  ReleaseDataGroup(doc->attachments);
  std::free(doc);
}

// CreateDataGroup: a named group without dictionaries, one reference.
DataGroup *CreateDataGroup(CFStringRef name) {
  DataGroup *group = static_cast<DataGroup *>(std::calloc(1, sizeof(DataGroup)));
  if (group == NULL) return NULL;
  group->name = CopyText(name);
  group->refCount = 1;
  return group;
}

// ReleaseDataGroup: the last reference destroys the group and, through the
// dictionaries, drops its references to every child.
void ReleaseDataGroup(DataGroup *group) {
  if (group == NULL) return;
  if (group->refCount > 1) {
    group->refCount--;
    return;
  }
  CFRelease(group->name);
  if (group->params != NULL) CFRelease(group->params);
  if (group->groups != NULL) CFRelease(group->groups);
  std::free(group);
}

// CreateDataParam: a named, typed value, one reference.
DataParam *CreateDataParam(CFStringRef name, SInt16 type, CFStringRef value) {
  DataParam *param = static_cast<DataParam *>(std::calloc(1, sizeof(DataParam)));
  if (param == NULL) return NULL;
  param->name = CopyText(name);
  param->value = CopyText(value);
  param->type = type;
  param->refCount = 1;
  return param;
}

// ReleaseDataParam: the last reference destroys the parameter.
void ReleaseDataParam(DataParam *param) {
  if (param == NULL) return;
  if (param->refCount > 1) {
    param->refCount--;
    return;
  }
  CFRelease(param->name);
  CFRelease(param->value);
  std::free(param);
}

// AddGroupFromGroup: parent's groups[child name] = child.
int AddGroupFromGroup(DataGroup *parent, DataGroup *child) {
  if (parent == NULL || child == NULL) {
    PDE_DebugMessage("AddGroupFromGroup. NULL group", 0);
    return 0;
  }
  if (parent->groups == NULL) parent->groups = CreateChildDictionary(&dataGroupDictCallbacks);
  CFDictionarySetValue(parent->groups, child->name, child);
  return 0;
}

// AddParamFromParam: group's params[parameter name] = parameter.
int AddParamFromParam(DataGroup *group, DataParam *param) {
  if (group == NULL || param == NULL) {
    PDE_DebugMessage("AddGroupFromGroup. NULL group", 0);
    return 0;
  }
  if (group->params == NULL) group->params = CreateChildDictionary(&dataParamDictCallbacks);
  CFDictionarySetValue(group->params, param->name, param);
  return 0;
}

// AddParamFromData: make a parameter and leave the group its only holder.
int AddParamFromData(DataGroup *group, CFStringRef name, SInt16 type, CFStringRef value) {
  DataParam *param = CreateDataParam(name, type, value);
  AddParamFromParam(group, param);
  ReleaseDataParam(param);
  return 0;
}

// isGroupEmpty: no sub-group and no parameter (or no group at all).
int isGroupEmpty(DataGroup *group) {
  if (group == NULL) return 1;
  if (group->groups != NULL && CFDictionaryGetCount(group->groups) > 0) return 0;
  if (group->params != NULL && CFDictionaryGetCount(group->params) > 0) return 0;
  return 1;
}

// ---------------------------------------------------------------------------
// Writer

// CreateTabsString: count tab characters.
CFStringRef CreateTabsString(int count) {
  CFMutableStringRef tabs = CFStringCreateMutable(kCFAllocatorDefault, 0);
  AppendTabs(tabs, count);
  return tabs;
}

// DataParamToString: the parameter's XML text.
CFStringRef DataParamToString(DataParam *param) {
  CFMutableStringRef text = CFStringCreateMutable(kCFAllocatorDefault, 0);
  if (param != NULL) AppendParam(text, param);
  return text;
}

// DataGroupToString: the group's XML text at the given nesting level.
CFStringRef DataGroupToString(DataGroup *group, int level) {
  CFMutableStringRef text = CFStringCreateMutable(kCFAllocatorDefault, 0);
  AppendGroup(text, group, level);
  return text;
}

// CreateStringFromDoc: declaration, DATADOC and the three groups at level 1.
CFMutableStringRef CreateStringFromDoc(DataDoc *doc) {
  CFMutableStringRef text = CFStringCreateMutable(kCFAllocatorDefault, 0);
  CFStringAppend(text, CFSTR("<?xml version=\"1.0\" encoding=\"UTF-16LE\" ?>\n"));
  CFStringAppend(text, CFSTR("<DATADOC>\n"));
  if (doc != NULL) {
    AppendGroup(text, doc->headers, 1);
    AppendGroup(text, doc->body, 1);
    AppendGroup(text, doc->attachments, 1);
  }
  CFStringAppend(text, CFSTR("</DATADOC>\n"));
  return text;
}
