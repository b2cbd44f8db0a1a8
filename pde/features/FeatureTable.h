// The table of mirrored ticket entries: six features filed in the ticket
// feature dictionary (by ticket and sub-ticket) and the XML feature
// dictionary (by document group), and the arrays' callbacks that count a
// feature's holders.
#ifndef CHROMA_PDE_FEATURETABLE_H
#define CHROMA_PDE_FEATURETABLE_H

#include "PDEFeature.h"

struct DataGroup;

extern const CFArrayCallBacks pdeFeatureCallbacks;

const void *PDEFeatureRetainCallBack(CFAllocatorRef allocator, const void *feature);
void PDEFeatureReleaseCallBack(CFAllocatorRef allocator, const void *feature);
CFStringRef PDEFeatureCopyDescriptionCallBack(const void *feature);

OSStatus FillFeaturesDictionary(CFMutableDictionaryRef ticketFeatures, CFMutableDictionaryRef xmlFeatures);
OSStatus AddParamFromFeaturesArray(DataGroup *group, CFArrayRef features);

#endif
