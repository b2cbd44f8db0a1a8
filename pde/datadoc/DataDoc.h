// Job-parameter documents: the tree of groups and typed parameters, and the
// writer that turns it into the XML text sent to the job-parameters
// application or stored in the print ticket.
#ifndef CHROMA_DATADOC_H
#define CHROMA_DATADOC_H

#include <CoreFoundation/CoreFoundation.h>

// Type codes of a parameter (also a feature's JT type).
enum {
  kDataParamTypeXML = 0,     // raw XML fragment, written as it is
  kDataParamTypeString = 1,  // "STR"; also every unknown code
  kDataParamTypeInt32 = 2,   // "I32"
  kDataParamTypeBoolean = 3, // "BLN"
  kDataParamTypeFloat = 4    // "FLT"
};

// One named value. Reference-counted; 1 at creation.
struct DataParam {
  CFStringRef name;
  CFStringRef value;
  SInt16 type;
  UInt16 refCount;
};

// One named group. The dictionaries are made on first use; their values hold
// one reference each to the children, keyed by the children's own names.
struct DataGroup {
  CFStringRef name;
  CFMutableDictionaryRef groups;
  CFMutableDictionaryRef params;
  UInt16 refCount;
};

// The root: three fixed groups. Not reference-counted.
struct DataDoc {
  DataGroup *headers;
  DataGroup *body;
  DataGroup *attachments;
};

// Value callbacks of the two dictionaries of a group. The parameter table is
// also the one of the parsed-parameters dictionary of the readers.
const void *DataGroupRetainCallBack(CFAllocatorRef allocator, const void *value);
void DataGroupReleaseCallBack(CFAllocatorRef allocator, const void *value);
CFStringRef DataGroupCopyDescriptionCallBack(const void *value);
const void *DataParamRetainCallBack(CFAllocatorRef allocator, const void *value);
void DataParamReleaseCallBack(CFAllocatorRef allocator, const void *value);
CFStringRef DataParamCopyDescriptionCallBack(const void *value);
extern const CFDictionaryValueCallBacks dataGroupDictCallbacks;
extern const CFDictionaryValueCallBacks dataParamDictCallbacks;

// Building and releasing. Names and values must be strings; private copies
// are kept.
DataDoc *CreateDataDoc(void);
void ReleaseDataDoc(DataDoc *doc);
DataGroup *CreateDataGroup(CFStringRef name);
void ReleaseDataGroup(DataGroup *group);
DataParam *CreateDataParam(CFStringRef name, SInt16 type, CFStringRef value);
void ReleaseDataParam(DataParam *param);

// Adding a child replaces a child of the same name; the node itself is
// shared, not copied. All return 0.
int AddGroupFromGroup(DataGroup *parent, DataGroup *child);
int AddParamFromParam(DataGroup *group, DataParam *param);
int AddParamFromData(DataGroup *group, CFStringRef name, SInt16 type, CFStringRef value);

// 1 for a null group or one with neither sub-groups nor parameters, else 0.
int isGroupEmpty(DataGroup *group);

// Writer. Every result is new and belongs to the caller.
CFStringRef CreateTabsString(int count);
CFStringRef DataParamToString(DataParam *param);
CFStringRef DataGroupToString(DataGroup *group, int level);
CFMutableStringRef CreateStringFromDoc(DataDoc *doc);

#endif
