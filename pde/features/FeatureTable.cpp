// The table of mirrored ticket entries and the feature-array callbacks.
#include "FeatureTable.h"

#include "DataDoc.h"
#include "PDEDataFeature.h"
#include "PDEFeatureNames.h"
#include "PDENumberFeature.h"
#include "PDERectFeature.h"
#include "PDEStringFeature.h"

// Adds one holder and returns the same pointer, which is what the array then stores.
const void *PDEFeatureRetainCallBack(CFAllocatorRef, const void *value) {
  PDEFeature *feature = static_cast<PDEFeature *>(const_cast<void *>(value));
  feature->refCount += 1;
  return value;
}

void PDEFeatureReleaseCallBack(CFAllocatorRef, const void *value) {
  PDEFeature *feature = static_cast<PDEFeature *>(const_cast<void *>(value));
  feature->refCount -= 1;
  // A feature filed in several arrays lives on until the last of them drops its hold.
  if (feature->refCount <= 0) delete feature;
}

// Core Foundation releases the string that this callback returns, so toString has to hand over one
// that the caller owns.
CFStringRef PDEFeatureCopyDescriptionCallBack(const void *value) {
  return static_cast<PDEFeature *>(const_cast<void *>(value))->toString();
}

// The null equality callback makes arrays compare features by pointer.
const CFArrayCallBacks pdeFeatureCallbacks = {0, PDEFeatureRetainCallBack, PDEFeatureReleaseCallBack,
                                              PDEFeatureCopyDescriptionCallBack, nullptr};

namespace {

// Files an immutable array of features under key and drops the maker's hold.
void SetFeatureArray(CFMutableDictionaryRef dict, CFStringRef key, PDEFeature *const *features, CFIndex count) {
  // There is room for eight features and no check of count; the largest call below passes five.
  const void *values[8];
  for (CFIndex i = 0; i < count; ++i) values[i] = features[i];
  CFArrayRef array = CFArrayCreate(kCFAllocatorDefault, values, count, &pdeFeatureCallbacks);
  CFDictionarySetValue(dict, key, array);
  CFRelease(array);
}

}  // namespace

// Each feature is one object filed in both dictionaries, so a value set through the XML side is
// seen through the ticket side too.
OSStatus FillFeaturesDictionary(CFMutableDictionaryRef ticketFeatures, CFMutableDictionaryRef xmlFeatures) {
  // Print settings: copies and the external parameters.
  PDEFeature *copies = new PDENumberFeature(kPDE_TICKET_COPIES, kKIV_COMMON_COPIES, kDataParamTypeInt32, false);
  PDEFeature *external = new PDEDataFeature(kPDEExternalParamsKey, kKIV_GROUP_EXTERNAL_PARAMS,
                                            kDataParamTypeXML, true);
  PDEFeature *settings[] = {copies, external};
  SetFeatureArray(ticketFeatures, kPDE_PRINT_SETTINGS_TICKET, settings, 2);

  // Page format: the paper-info sub-ticket and the page-format ticket itself.
  CFMutableDictionaryRef pageFormat = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                &kCFTypeDictionaryValueCallBacks);
  // Both features use the one paper rectangle; the index, 0 or 1, selects its length or its width.
  PDEFeature *length = new PDERectFeature(kPDE_TICKET_PAPER_RECT, kKIV_COMMON_PAPER_LEN, kDataParamTypeFloat, 0, false);
  PDEFeature *width = new PDERectFeature(kPDE_TICKET_PAPER_RECT, kKIV_COMMON_PAPER_WIDTH, kDataParamTypeFloat, 1, false);
  PDEFeature *paper = new PDEStringFeature(kPDE_TICKET_PAPER_NAME, kKIV_COMMON_LOCAL_PAPER, kDataParamTypeString, false);
  PDEFeature *paperInfo[] = {length, width, paper};
  // The order length, width, name is part of the contract: the paper size lookup goes by position
  // and refuses an array in another order.
  SetFeatureArray(pageFormat, kPDE_TICKET_PAPER_INFO, paperInfo, 3);
  PDEFeature *orientation = new PDENumberFeature(kPDE_TICKET_ORIENTATION, kKIV_COMMON_ORIENTATION, kDataParamTypeInt32, false);
  PDEFeature *format[] = {orientation};
  // The ticket's own key is used again inside its dictionary, for the features that belong to no
  // sub-ticket.
  SetFeatureArray(pageFormat, kPDE_PAGE_FORMAT_TICKET, format, 1);
  CFDictionarySetValue(ticketFeatures, kPDE_PAGE_FORMAT_TICKET, pageFormat);
  CFRelease(pageFormat);

  // Document groups.
  PDEFeature *common[] = {orientation, length, width, paper, copies};
  SetFeatureArray(xmlFeatures, kKIV_GROUP_COMMON_PARAMS, common, 5);
  PDEFeature *externals[] = {external};
  SetFeatureArray(xmlFeatures, kKIV_GROUP_EXTERNAL_PARAMS, externals, 1);
  return 0;
}

OSStatus AddParamFromFeaturesArray(DataGroup *group, CFArrayRef features) {
  CFIndex count = CFArrayGetCount(features);
  for (CFIndex i = 0; i < count; ++i) {
    PDEFeature *feature = static_cast<PDEFeature *>(const_cast<void *>(CFArrayGetValueAtIndex(features, i)));
    CFStringRef value = feature->getXMLValue();
    // A null or empty value yields no parameter, so a group can stay empty, as the external one
    // does before anything is stored.
    if (!value || CFStringGetLength(value) == 0) continue;
    DataParam *param = CreateDataParam(feature->getXMLFeatureName(), static_cast<SInt16>(feature->getJTType()), value);
    AddParamFromParam(group, param);
    // Ends this function's hold once the group has been given the parameter; without it each pass
    // would leak one.
    ReleaseDataParam(param);
  }
  return 0;
}
